/*
 * Turns the editing windows' commands into dataset calls with the lock and transaction work around
 * them. A trigger reaches Execute through Triggered, which shows errors and then recomputes the
 * enabled state; signals of the data source recompute it too. Edit and delete lock the record by
 * the value of LockField, and post, delete and cancel release it. Post and cancel also hook a
 * dataset event, where m_executing tells their own call from one made elsewhere. The last part
 * turns typed text into web and mail addresses and opens them through one replaceable opener.
 */
#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"

#include "core/uQuandrelControls.h"
#include "core/uQuandrelForm.h"
#include "core/uQuandrelLib.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include <utility>

namespace {
const QString& cancelQuestion() {
    static const QString s = QStringLiteral("Wirklich abbrechen?");
    return s;
}

bool askYesNo(const QString& text) {
    return vcl::MessageDlg(text, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
}

// Refreshes with the controls held still, returning to the same record when it still exists.
void refreshQuietly(db::DataSet& ds) {
    if (!ds.active()) return;
    ds.disableControls();
    try {
        ds.refresh();
    } catch (...) {
        // Needed on the error path too: a disable without its enable would leave the controls
        // frozen.
        ds.enableControls();
        throw;
    }
    ds.enableControls();
}

// Focus on the first field of the first page after an insert.
void focusFirstField(TQuandrelForm& w) {
    // The first page control, also one inside a splitter.
    auto* pages = w.findChild<QTabWidget*>();
    if (!pages || pages->count() == 0) return;
    pages->setCurrentIndex(0);
    QWidget* page = pages->widget(0);
    QWidget* target = nullptr;
    for (QObject* o : page->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // isHidden is true only for a control hidden explicitly, not for one whose window is not
        // shown yet. A group box counts even if it takes no focus itself.
        if (c && !c->isHidden() && (qobject_cast<QGroupBox*>(c) || c->focusPolicy() != Qt::NoFocus)) {
            target = c;
            break;
        }
    }
    if (auto* gb = qobject_cast<QGroupBox*>(target)) {
        target = nullptr;
        for (auto* c : gb->findChildren<QWidget*>()) {
            if (c->focusPolicy() == Qt::NoFocus || c->isHidden()) continue;
            if (!c->isEnabled()) {
                // Only the first visible control that takes focus is considered. If it is
                // disabled, the whole group is made editable and the control checked again after
                // pending events; if still disabled, the focus stays where it was.
                SetControlsEditable(gb, true);
                QCoreApplication::processEvents();
            }
            if (c->isEnabled()) target = c;
            break;
        }
    }
    if (target) target->setFocus();
}
} // namespace

// ---- TQdrDataSetAction ---------------------------------------------------------------------

TQdrDataSetAction::TQdrDataSetAction(QObject* owner, const QString& caption, const QKeySequence& shortcut)
    : QAction(caption, owner) {
    if (!shortcut.isEmpty()) setShortcut(shortcut);
    if (auto* w = qobject_cast<QWidget*>(owner)) w->addAction(this);
    connect(this, &QAction::triggered, this, &TQdrDataSetAction::Triggered);
    // Stays off until SetDataSource computes the real state; ComputeEnabled is pure here and
    // cannot be called from this constructor.
    setEnabled(false);
}

void TQdrDataSetAction::SetDataSource(dbctrls::DataSource* source) {
    // Only the links made here are cut; a connection that a derived class adds to the source is
    // left alone.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_source = source;
    if (source) {
        m_links << connect(source, &dbctrls::DataSource::stateChanged, this,
                           &TQdrDataSetAction::UpdateEnabled);
        m_links << connect(source, &dbctrls::DataSource::dataChanged, this,
                           &TQdrDataSetAction::UpdateEnabled);
        m_links << connect(source, &dbctrls::DataSource::dataSetChanged, this,
                           &TQdrDataSetAction::UpdateEnabled);
    }
    UpdateEnabled();
}

db::DataSet* TQdrDataSetAction::DataSet() const {
    return m_source ? m_source->dataSet() : nullptr;
}

// Searches upwards from the owner and takes the nearest form. Null when the action lives outside
// such a window, so callers have to check.
TQuandrelForm* TQdrDataSetAction::Window() const {
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* w = qobject_cast<TQuandrelForm*>(o)) return w;
    return nullptr;
}

void TQdrDataSetAction::UpdateEnabled() {
    db::DataSet* ds = DataSet();
    setEnabled(ds && m_source->enabled() && ComputeEnabled(*ds));
}

// A db::Abort is dropped silently before the general handler could show it. The state is
// recomputed after such errors as well, since a failed call may already have changed the dataset.
void TQdrDataSetAction::Triggered() {
    try {
        Execute();
    } catch (const db::Abort&) {
    } catch (const std::exception& e) {
        vcl::ShowException(e);
    }
    UpdateEnabled();
}

// ---- locks -----------------------------------------------------------------------------------

TQdrLockingDataSetAction::~TQdrLockingDataSetAction() {
    // The hooked function refers to this object, so it must leave the dataset before the object
    // goes.
    Unhook();
}

void TQdrLockingDataSetAction::SetDataSource(dbctrls::DataSource* source) {
    TQdrDataSetAction::SetDataSource(source);
    Rehook();
    if (source)
        connect(source, &dbctrls::DataSource::dataSetChanged, this, &TQdrLockingDataSetAction::Rehook,
                Qt::UniqueConnection);
}

// The old hook is removed while m_event still names the event it sits on. Without a source Rehook
// finds no dataset and adds nothing; SetDataSource makes up for it later.
void TQdrLockingDataSetAction::Hook(DataSetEvent event, std::function<void(db::DataSet&)> fn) {
    Unhook();
    m_event = event;
    m_hookFn = std::move(fn);
    Rehook();
}

void TQdrLockingDataSetAction::Rehook() {
    // Runs on each dataset change of the source; an unchanged dataset keeps its handler, so it is
    // not added twice.
    if (!m_event || (m_hooked && m_hooked == DataSet())) return;
    Unhook();
    m_hooked = DataSet();
    if (m_hooked) m_hookId = ((*m_hooked).*m_event).add(m_hookFn);
}

void TQdrLockingDataSetAction::Unhook() {
    if (m_hooked && m_event) ((*m_hooked).*m_event).remove(m_hookId);
    m_hooked = nullptr;
    m_hookId = 0;
}

bool TQdrLockingDataSetAction::IsMainTable() const {
    auto* t = qobject_cast<db::Table*>(DataSet());
    return t && t->database() && t->transaction() == t->database()->defaultTransaction();
}

// Not the plain opposite of IsMainTable: a query in the default transaction gives false for both,
// and a transaction without a database counts as own.
bool TQdrLockingDataSetAction::HasOwnTransaction() const {
    db::DataSet* ds = DataSet();
    return ds && ds->transaction() &&
           (!ds->database() || ds->transaction() != ds->database()->defaultTransaction());
}

QString TQdrLockingDataSetAction::LockKey() const {
    db::DataSet* ds = DataSet();
    if (LockField.isEmpty() || !ds) return {};
    return ds->fieldByName(LockField)->asString();
}

bool TQdrLockingDataSetAction::Lock(const QString& key) {
    // No lock is needed without a key field, for a row that has no key yet, or outside the main
    // transaction; the edit may then go ahead.
    if (LockField.isEmpty() || key.isEmpty() || !IsMainTable()) return true;
    auto* t = static_cast<db::Table*>(DataSet());
    // Kept once taken, as the window may switch tables under the source later.
    if (TableName.isEmpty()) TableName = t->tableName();
    return LockRecord(*t->database(), TableName, LockField, key);
}

// False means that nothing was committed here and the caller may have to do it. An empty key is
// refused only when LockField is set: a main table without LockField still goes through
// UnlockRecord.
bool TQdrLockingDataSetAction::Unlock(const QString& key) {
    if (!LockField.isEmpty() && key.isEmpty()) return false;
    if (!IsMainTable()) return false;
    auto* t = static_cast<db::Table*>(DataSet());
    return UnlockRecord(*t->database(), TableName.isEmpty() ? t->tableName() : TableName, key);
}

void TQdrLockingDataSetAction::RollbackAfterCancel(bool refresh) {
    db::DataSet* ds = DataSet();
    if (!ds) return;
    if (HasOwnTransaction()) {
        // Retaining keeps the transaction context open, so datasets working in it need not be
        // opened again.
        if (ds->transaction()->inTransaction()) ds->transaction()->rollbackRetaining();
        return;
    }
    db::Transaction* main = ds->database() ? ds->database()->defaultTransaction() : nullptr;
    if (main && main->inTransaction()) main->rollbackRetaining();
    if (refresh) refreshQuietly(*ds);
}

// ---- navigation ------------------------------------------------------------------------------

namespace {
QString navigationCaption(TQdrDataSetNavigation::TNavigation kind) {
    using N = TQdrDataSetNavigation::TNavigation;
    switch (kind) {
    case N::First:
        return QStringLiteral("E&rster");
    case N::Prior:
        return QStringLiteral("&Vorheriger");
    case N::Next:
        return QStringLiteral("&Nächster");
    case N::Last:
        break;
    }
    return QStringLiteral("Let&zter");
}
} // namespace

TQdrDataSetNavigation::TQdrDataSetNavigation(QObject* owner, dbctrls::DataSource* source, TNavigation kind)
    : TQdrDataSetAction(owner, navigationCaption(kind)), m_kind(kind) {
    SetDataSource(source);
}

void TQdrDataSetNavigation::Execute() {
    db::DataSet* ds = DataSet();
    if (!ds) return;
    switch (m_kind) {
    case TNavigation::First:
        ds->first();
        break;
    case TNavigation::Prior:
        ds->prior();
        break;
    case TNavigation::Next:
        ds->next();
        break;
    case TNavigation::Last:
        ds->last();
        break;
    }
}

bool TQdrDataSetNavigation::ComputeEnabled(db::DataSet& ds) const {
    const bool backwards = m_kind == TNavigation::First || m_kind == TNavigation::Prior;
    // First and Prior go by the beginning, Next and Last by the end; where both flags are set, as
    // in an empty dataset, all four are off.
    return ds.active() && !(backwards ? ds.bof() : ds.eof());
}

// ---- insert --------------------------------------------------------------------------------

TQdrDatasetInsert::TQdrDatasetInsert(QObject* owner, dbctrls::DataSource* source)
    : TQdrDataSetAction(owner, QStringLiteral("&Neu"), QKeySequence(Qt::Key_F2)) {
    SetDataSource(source);
}

bool TQdrDatasetInsert::ComputeEnabled(db::DataSet& ds) const {
    if (ds.isEditing()) return false;
    if (ds.active()) return ds.canModify();
    // A closed dataset knows its write target only once opened.
    TQuandrelForm* w = Window();
    return !ds.readOnly() && w && w->AllowInsertUnopened();
}

void TQdrDatasetInsert::Execute() {
    db::DataSet* ds = DataSet();
    if (!ds) return;
    TQuandrelForm* w = Window();
    if (!ds->active() && w) {
        // Insert mode comes first so that OpenData already runs in it. Without a window a closed
        // dataset goes straight to insert.
        w->BeginInsertMode();
        w->OpenData();
    }
    ds->insert();
    if (!w) return;
    try {
        focusFirstField(*w);
    } catch (const std::exception&) {
        // Only the focus is lost; the new record stands.
    }
}

// ---- edit ----------------------------------------------------------------------------------

TQdrDataSetEdit::TQdrDataSetEdit(QObject* owner, dbctrls::DataSource* source)
    : TQdrLockingDataSetAction(owner, QStringLiteral("&Bearbeiten"), QKeySequence(Qt::Key_F3)) {
    SetDataSource(source);
}

bool TQdrDataSetEdit::ComputeEnabled(db::DataSet& ds) const {
    return ds.active() && ds.canModify() && !ds.isEditing();
}

void TQdrDataSetEdit::Execute() {
    db::DataSet* ds = DataSet();
    if (!ds) return;
    // The lock comes before the refresh: the other way round, another clerk's save could fall
    // between reading the record and editing it.
    if (!Lock(LockKey())) {
        ShowRecordLocked();
        return;
    }
    // The window may show the record as it was before another clerk saved it.
    if (ds->active() && !ds->isEditing() && !ds->isEmpty()) ds->refreshRecord();
    ds->edit();
}

// ---- post ----------------------------------------------------------------------------------

TQdrDataSetPost::TQdrDataSetPost(QObject* owner, dbctrls::DataSource* source)
    : TQdrLockingDataSetAction(owner, QStringLiteral("S&peichern"), QKeySequence(Qt::Key_F4)) {
    Hook(&db::DataSet::afterPost, [this](db::DataSet& ds) { ForeignAfterPost(ds); });
    SetDataSource(source);
}

bool TQdrDataSetPost::ComputeEnabled(db::DataSet& ds) const {
    return ds.isEditing();
}

void TQdrDataSetPost::Execute() {
    db::DataSet* ds = DataSet();
    // While set, ForeignAfterPost ignores the event this very post raises; otherwise it would
    // commit as well. Each way out clears the flag, or later posts from a grid would go unnoticed.
    m_executing = true;
    try {
        if (ds) {
            // Read before the post, since afterwards the dataset may stand on another record.
            m_key = LockKey();
            ds->post();
        }
    } catch (const db::FieldError& e) {
        m_executing = false;
        // the message names the field by its caption and page, and the clerk is taken there
        if (TQuandrelForm* w = Window()) NameFieldInError(w, e);
        throw;
    } catch (...) {
        m_executing = false;
        throw;
    }
    m_executing = false;
    if (!ds) throw std::runtime_error("TacQdrDataSetPost: no Datasource specified!");
    // Empties m_key at once, so an error in the commit leaves no old key behind. Insert mode ends
    // only after the commit has succeeded.
    const QString key = std::exchange(m_key, QString());
    CommitPosted(*ds, key);
    if (TQuandrelForm* w = Window()) w->EndInsertMode();
}

// Three cases. A main table with key "17": Unlock commits and the work is done. A new main-table
// row with LockField set but no key: Unlock returns false and the default transaction is committed
// here. A dataset with its own transaction: Unlock returns false too, and that transaction is
// committed instead.
void TQdrDataSetPost::CommitPosted(db::DataSet& ds, const QString& key) {
    if (Unlock(key)) return;
    if (HasOwnTransaction()) {
        ds.transaction()->commitRetaining();
    } else if (db::Transaction* main = ds.database() ? ds.database()->defaultTransaction() : nullptr;
               main && main->inTransaction()) {
        main->commitRetaining();
    }
}

void TQdrDataSetPost::ForeignAfterPost(db::DataSet& ds) {
    if (m_executing || &ds != DataSet()) return;
    CommitPosted(ds, LockKey());
    TQuandrelForm* w = Window();
    auto* t = qobject_cast<db::Table*>(&ds);
    const bool detailTable = t && t->masterSource() && !HasOwnTransaction();
    // Deferred: the dataset is still finishing its post.
    if (w && w->isVisible() && !detailTable) {
        // The dataset may be gone when the queued call runs, hence the QPointer, or already be
        // editing again, when the refresh is left out. With this as context the call is dropped if
        // the action itself is destroyed.
        QPointer<db::DataSet> p(&ds);
        QMetaObject::invokeMethod(
            this,
            [p] {
                if (p && !p->isEditing()) refreshQuietly(*p);
            },
            Qt::QueuedConnection);
    }
}

// ---- delete --------------------------------------------------------------------------------

TQdrDataSetDelete::TQdrDataSetDelete(QObject* owner, dbctrls::DataSource* source)
    : TQdrLockingDataSetAction(owner, QStringLiteral("&Löschen"), QKeySequence(Qt::Key_F8)) {
    SetDataSource(source);
}

bool TQdrDataSetDelete::ComputeEnabled(db::DataSet& ds) const {
    return ds.active() && ds.canModify() && !ds.isEmpty();
}

void TQdrDataSetDelete::Execute() {
    db::DataSet* ds = DataSet();
    if (!ds) return;
    // Asked before locking, so this action holds no lock while the question waits for an answer.
    if (!askYesNo(QStringLiteral("Soll der Datensatz wirklich gelöscht werden?"))) return;
    // Kept from before the removal: afterwards the current record is a different one or none, and
    // LockKey would give the wrong value.
    m_key = LockKey();
    if (!Lock(m_key)) {
        m_key.clear();
        ShowRecordLocked();
        return;
    }
    try {
        ds->remove();
    } catch (...) {
        Unlock(m_key);
        m_key.clear();
        throw;
    }
    Unlock(m_key);
    m_key.clear();
}

// ---- cancel --------------------------------------------------------------------------------

TQdrDatasetCancel::TQdrDatasetCancel(QObject* owner, dbctrls::DataSource* source)
    : TQdrLockingDataSetAction(owner, QStringLiteral("&Abbrechen"), QKeySequence(Qt::Key_F10)) {
    Hook(&db::DataSet::beforeCancel, [this](db::DataSet& ds) { ForeignBeforeCancel(ds); });
    SetDataSource(source);
}

bool TQdrDatasetCancel::ComputeEnabled(db::DataSet& ds) const {
    return ds.isEditing();
}

void TQdrDatasetCancel::Execute() {
    db::DataSet* ds = DataSet();
    if (!ds || !askYesNo(cancelQuestion())) return;
    const QString key = LockKey();
    m_executing = true;
    try {
        ds->cancel();
    } catch (...) {
        m_executing = false;
        throw;
    }
    m_executing = false;
    // Rollback before Unlock: unlocking commits the main transaction and would otherwise make
    // permanent what the clerk has just given up.
    RollbackAfterCancel(true);
    Unlock(key);
}

// Handles a cancel the action did not start. It asks when the window is visible or the action's
// owner is no widget; a widget's action without a visible window lets the cancel pass with no
// question, rollback or unlock.
void TQdrDatasetCancel::ForeignBeforeCancel(db::DataSet& ds) {
    if (m_executing || &ds != DataSet()) return;
    TQuandrelForm* w = Window();
    // The window throws its edits away on close after asking once itself.
    if (w && w->Discarding()) return;
    const bool ownerIsWindow = qobject_cast<QWidget*>(parent()) != nullptr;
    if (!((w && w->isVisible()) || !ownerIsWindow)) return;
    // Thrown out of beforeCancel, this stops the cancel, so the edit goes on; db::Abort brings up
    // no message.
    if (!askYesNo(cancelQuestion())) throw db::Abort();
    Unlock(LockKey());
    ds.disableControls();
    try {
        // No refresh here: the dataset is still in the middle of its cancel.
        RollbackAfterCancel(false);
    } catch (...) {
        ds.enableControls();
        throw;
    }
    ds.enableControls();
}

// ---- web and mail addresses ------------------------------------------------------------------

namespace {
UrlOpener& urlOpener() {
    // Created at first use, so it is ready even for a call made while other static objects are
    // being set up.
    static UrlOpener opener;
    return opener;
}
} // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
    return std::exchange(urlOpener(), std::move(opener));
}

bool OpenUrl(const QUrl& url) {
    if (urlOpener()) return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

std::optional<QUrl> WebAddressUrl(const QString& text, QString* error) {
    const QString t = text.trimmed();
    auto fail = [&](const QString& msg) -> std::optional<QUrl> {
        if (error) *error = msg;
        return std::nullopt;
    };
    if (t.isEmpty()) return fail(QStringLiteral("Es ist keine Adresse eingetragen."));
    // A scheme is letters before ':'; "host.tld:8080" and "localhost:8080" name a port instead.
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression portRe(QStringLiteral("^[0-9]+(/.*)?$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    QString full = t;
    const auto m = schemeRe.match(t);
    const bool hasScheme =
        m.hasMatch() && !m.captured(1).contains(QLatin1Char('.')) && !portRe.match(m.captured(2)).hasMatch();
    if (hasScheme) {
        const QString scheme = m.captured(1).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return fail(
                QStringLiteral(
                    "Die Adresse \"%1\" wird nicht geöffnet: nur http- und https-Adressen sind erlaubt.")
                    .arg(t));
    } else {
        full = QStringLiteral("http://") + t;
    }
    // StrictMode rejects malformed text instead of repairing it. The host check is needed besides:
    // "http:abc" parses, but abc is its path and the host is empty.
    const QUrl url(full, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("\"%1\" ist keine gültige Internetadresse.").arg(t));
    return url;
}

QUrl MailAddressUrl(const QString& address) {
    // Reserved characters except @ are encoded, so a ? in the text becomes %3F and cannot begin a
    // subject or other header. fromEncoded takes the percent signs as they are and does not encode
    // them again.
    return QUrl::fromEncoded(QByteArrayLiteral("mailto:") + QUrl::toPercentEncoding(address.trimmed(), "@"));
}

TInternetLaunchAction::TInternetLaunchAction(QObject* owner, QLineEdit* edit) : QAction(owner) {
    connect(this, &QAction::triggered, this, &TInternetLaunchAction::Execute);
    SetEdit(edit);
}

void TInternetLaunchAction::SetEdit(QLineEdit* edit) {
    // Harmless at the first call, when m_link is still empty. Without it a replaced edit would go
    // on switching the action.
    disconnect(m_link);
    m_edit = edit;
    if (edit)
        m_link =
            connect(edit, &QLineEdit::textChanged, this, [this] { setEnabled(!m_edit->text().isEmpty()); });
    setEnabled(edit && !edit->text().isEmpty());
}

void TInternetLaunchURLAction::Execute() {
    // Checked again because Execute can be called while the action is disabled. Blanks alone pass
    // and get WebAddressUrl's message.
    if (!Edit() || Edit()->text().isEmpty()) return;
    QString error;
    if (const auto url = WebAddressUrl(Edit()->text(), &error))
        OpenUrl(*url);
    else
        vcl::MessageDlg(error, vcl::MsgDlgType::Warning, vcl::mbOK);
}

void TInternetLaunchMailAddrAction::Execute() {
    // Blanks enable the action, as SetEdit does not trim, but nothing is opened for them.
    if (!Edit() || Edit()->text().trimmed().isEmpty()) return;
    OpenUrl(MailAddressUrl(Edit()->text()));
}
