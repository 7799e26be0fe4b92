/*
 * Runs the life of an editing window from binding its datasets to committing on close.
 * CreateOnDatabase starts the own transaction, opens the data if asked, wires search edits and
 * menus and enters the window in the live list. Typing restarts the window's search timer, while
 * Enter runs its handler at once; both open the data if they are still closed. Closing passes
 * through CloseQuery, which discards pending edits after a question and, for a window owned by
 * something other than a TQuandrelForm, commits the main transaction and marks the live windows
 * stale. A stale window calls OpenData when next shown through ShowModal or ShowModeless.
 */
#include "core/uQuandrelForm.h"

#include "core/uCustomActions.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

std::function<void()> TQuandrelForm::OverviewRefresh;
std::function<void(TQuandrelForm&, QMenu&)> TQuandrelForm::OwnReportsMenuBuilder;
std::function<void(TQuandrelForm&, QMenu&)> TQuandrelForm::EmailScriptsMenuBuilder;

namespace {
// Not owning: a window leaves the list when it is destroyed.
QList<TQuandrelForm*>& liveWindows() {
    // Entries are appended as the last step of CreateOnDatabase, which gives the creation order.
    static QList<TQuandrelForm*> list;
    return list;
}

bool isEnter(const QKeyEvent* k) {
    return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
}

// The data source a data-aware control names in its "dataSource" property, if any.
dbctrls::DataSource* dataSourceOf(const QObject* control) {
    const QVariant v = control->property("dataSource");
    return v.isValid() ? qobject_cast<dbctrls::DataSource*>(v.value<QObject*>()) : nullptr;
}
} // namespace

TQuandrelForm::TQuandrelForm(QWidget* owner)
    : QDialog(owner), m_transaction(new db::Transaction(nullptr, this)) {
    // With rec_version a read returns the latest committed version of a record even while another
    // transaction holds an uncommitted change to it.
    m_transaction->setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version")});
}

TQuandrelForm::~TQuandrelForm() {
    liveWindows().removeAll(this);
    // The own transaction is committed with the window; a dead attachment has nothing to commit.
    try {
        // The transaction is a child object and is deleted later by the QObject base, so it is
        // still valid here. An exception leaving a destructor would end the program, hence the
        // catch.
        if (m_transaction->inTransaction()) m_transaction->commit();
    } catch (const std::exception&) {
    }
}

QList<TQuandrelForm*> TQuandrelForm::LiveWindows() {
    // The caller gets a copy and can go through it while windows are being destroyed, though its
    // pointers may then be stale.
    return liveWindows();
}

db::Transaction* TQuandrelForm::MainTransaction() const {
    // The database pointer is a QPointer and turns null when the database object is deleted.
    return m_database ? m_database->defaultTransaction() : nullptr;
}

void TQuandrelForm::CreateOnDatabase(db::Database* database, bool openData) {
    m_database = database;
    m_transaction->setDatabase(database);
    // The own transaction must be bound and running before OpenData opens datasets on it.
    if (database && database->connected()) m_transaction->startIfNeeded();
    if (FormBorderStyle() == TFormBorderStyle::bsSingle)
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    m_stale = false;
    if (openData) OpenData();
    PrepareComponents();
    // Comes last, so a window whose OpenData throws is not listed.
    liveWindows().append(this);
}

void TQuandrelForm::PrepareComponents() {
    const QList<QObject*> all = findChildren<QObject*>();
    for (QObject* o : all) {
        if (auto* cb = qobject_cast<QCheckBox*>(o); cb && IsDataAwareControl(cb)) {
            // Its text stands in a separate label.
            cb->setText(QStringLiteral(" "));
            cb->setFixedWidth(19);
        } else if (auto* tb = qobject_cast<QToolButton*>(o)) {
            QAction* a = tb->defaultAction();
            // The button shows the action's icon text; a menu keeps the plain caption.
            if (a && !a->shortcut().isEmpty() && !a->property("qdrCaptionDone").toBool()) {
                // Shortcut F5 and text "Suchen" give "F5 Suchen". The mark sits on the action
                // because several buttons can share it.
                a->setIconText(a->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(' ') +
                               a->text());
                a->setProperty("qdrCaptionDone", true);
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
            // A search edit is a writable, plain edit whose direct parent is named "gbSuchen"; one
            // nested deeper is not wired.
            if (e->isReadOnly() || IsDataAwareControl(e) || !e->parentWidget() ||
                e->parentWidget()->objectName() != QLatin1String("gbSuchen"))
                continue;
            connect(e, &QLineEdit::textChanged, this, [this, e] { SearchEditChange(e); });
            e->installEventFilter(this);
            e->setProperty("qdrSearchEdit", true);
        }
    }
    BuildMenus();
    // Actions made before the window's overrides were in place see them now.
    for (auto* a : findChildren<TQdrDataSetAction*>())
        a->UpdateEnabled();
}

void TQuandrelForm::BuildMenus() {
    auto* bar = findChild<QMenuBar*>();
    if (!bar) return;
    auto* reports = new QMenu(QStringLiteral("Eigene Reports"), bar);
    reports->setObjectName(QStringLiteral("Eigene Reports"));
    bar->addMenu(reports);
    if (OwnReportsMenuBuilder) OwnReportsMenuBuilder(*this, *reports);
    auto* scripts = new QMenu(QStringLiteral("Email-Skripte"), bar);
    scripts->setObjectName(QStringLiteral("Email-Skripte"));
    bar->addMenu(scripts);
    // Without a script dataset, or while the scripts' window is not in the program, the
    // window offers no e-mail scripts.
    const bool withScripts = EmailScriptsMenuBuilder && ScriptDataSet();
    // The entry in the bar is the menu's action, so that is what gets hidden.
    scripts->menuAction()->setVisible(withScripts);
    if (withScripts) EmailScriptsMenuBuilder(*this, *scripts);
}

void TQuandrelForm::OpenData() {
    for (db::DataSet* ds : db::DataSet::dataSets(this)) {
        // A dataset on the own transaction that is already open is left open on a repeated call,
        // whereas the tables of the other branch are closed and opened again each time.
        const bool own = ds->transaction() == m_transaction && m_transaction;
        if (own) {
            if (m_database && ds->database() != m_database) ds->setDatabase(m_database);
            if (!ds->active() && ds->tag() != 0) continue;
            if (!ds->active()) ds->open();
        } else if (auto* t = qobject_cast<db::Table*>(ds)) {
            // Database, transaction and read-only flag are set while the table is closed and take
            // effect with the open below.
            t->close();
            t->setDatabase(m_database);
            t->setTransaction(nullptr);
            t->setReadOnly(IsTableReadOnly(t->tableName()));
            t->open();
        }
    }
    InstallGridHandlers();
    // Reached only when no open threw; otherwise the next search input tries again.
    m_dataOpened = true;
}

void TQuandrelForm::InstallGridHandlers() {
    for (auto* v : findChildren<QAbstractItemView*>()) {
        if (!IsDataAwareControl(v) || v->editTriggers() == QAbstractItemView::NoEditTriggers) continue;
        // OpenData can run many times; the mark keeps a grid from being set up twice.
        if (v->property("qdrGridEnter").toBool()) continue;
        v->installEventFilter(this);
        v->setProperty("qdrGridEnter", true);
    }
}

bool TQuandrelForm::GridEnterKeyDown(QWidget* grid) {
    auto* v = qobject_cast<QAbstractItemView*>(grid);
    if (!v || !v->model()) return false;
    const QModelIndex cur = v->currentIndex();
    const int columns = v->model()->columnCount();
    // With 4 columns, columns 0 to 2 move one to the right and column 3 goes on to the next
    // record. Without a current cell the first cell is chosen.
    if (!cur.isValid() || cur.column() < columns - 1) {
        v->setCurrentIndex(
            v->model()->index(cur.isValid() ? cur.row() : 0, cur.isValid() ? cur.column() + 1 : 0));
        return true;
    }
    // Last column: the next record, a new one at the end, and the first column.
    if (auto* src = dataSourceOf(v); src && src->dataSet() && src->dataSet()->active()) {
        db::DataSet* ds = src->dataSet();
        ds->next();
        if (ds->eof()) ds->append();
        // Record numbers count from 1 and rows from 0, so record 5 is row 4; qMax turns a record
        // number of 0 or less into row 0.
        v->setCurrentIndex(v->model()->index(qMax(0, ds->recNo() - 1), 0));
    } else if (cur.row() + 1 < v->model()->rowCount()) {
        v->setCurrentIndex(v->model()->index(cur.row() + 1, 0));
    }
    return true;
}

QTimer* TQuandrelForm::SearchTimer() const {
    // The timer is found by its object name; a window without one has no search, and both search
    // handlers then do nothing.
    return findChild<QTimer*>(QStringLiteral("SearchTimer"));
}

void TQuandrelForm::SearchEditChange(QLineEdit* edit) {
    const int len = GlobalSettings.SearchLength;
    if (len <= 0) return;
    const QString text = edit->text();
    // With a length of 3, "ab" is ignored and "abc" starts the timer. An emptied edit passes too,
    // so clearing it also searches. A length of 0 or less turns off search while typing, but not
    // the Enter key.
    if (!text.isEmpty() && text.size() < len) return;
    QTimer* t = SearchTimer();
    if (!t) return;
    // Each change begins the interval anew, so the search waits for a pause in typing.
    t->stop();
    t->start();
    if (!m_dataOpened) OpenData();
}

void TQuandrelForm::SearchEditKeyPress(QLineEdit*) {
    if (!SearchTimer()) return;
    // The search handler runs before OpenData here, so on the first Enter it may meet closed
    // datasets. When typing, the data are opened before the timer can fire.
    RunSearchNow();
    if (!m_dataOpened) OpenData();
}

void TQuandrelForm::RunSearchNow() {
    // The caller must have checked that the timer exists. Stopping it keeps a pending timeout from
    // running the same search again.
    QTimer* t = SearchTimer();
    t->stop();
    // The window's search is the timer's handler: run it at once.
    QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
}

bool TQuandrelForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        // Enter must not travel on, because QDialog would press its default button.
        if (auto* e = qobject_cast<QLineEdit*>(watched); e && e->property("qdrSearchEdit").toBool()) {
            SearchEditKeyPress(e);
            return true; // the key is swallowed
        }
        if (watched->property("qdrGridEnter").toBool()) {
            // While a cell is edited its editor has the keys, not the grid.
            if (auto* v = qobject_cast<QAbstractItemView*>(watched)) return GridEnterKeyDown(v);
        }
    }
    return QDialog::eventFilter(watched, event);
}

int TQuandrelForm::ShowModal() {
    // The stale mark is cleared after the load, so a failed OpenData is tried again at the next
    // showing.
    if (m_stale) OpenData();
    m_stale = false;
    return vcl::ShowModal(*this);
}

void TQuandrelForm::ShowModeless() {
    if (m_stale) OpenData();
    m_stale = false;
    show();
}

void TQuandrelForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centring and fixing the size happen at the first showing only; later ones keep the place the
    // user chose.
    if (m_centred) return;
    m_centred = true;
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
    if (FormBorderStyle() == TFormBorderStyle::bsSingle) setFixedSize(size());
}

bool TQuandrelForm::CloseQuery() {
    if (!FormCloseQuery()) return false;
    bool asked = false;
    for (auto* src : findChildren<dbctrls::DataSource*>()) {
        db::DataSet* ds = src->dataSet();
        // Only datasets attached to a data source below the window are checked for pending edits.
        if (!ds || !ds->isEditing()) continue;
        // The question comes before anything is discarded, so No leaves all edits intact, and one
        // Yes covers every dataset.
        if (!asked) {
            asked = true;
            if (vcl::MessageDlg(
                    QStringLiteral("Bitte bestätigen oder verwerfen sie erst den jetzigen Eintrag! "
                                   "Wollen Sie Ihn jetzt verwerfen?"),
                    vcl::MsgDlgType::Error, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
                return false;
        }
        m_discarding = true;
        try {
            // The rollback undoes all uncommitted work of that transaction, posted records
            // included, and keeps it running. A dataset still in an edit state is then cancelled;
            // a second source on the same dataset finds nothing left to do.
            if (db::Transaction* tr = ds->transaction(); tr && tr->inTransaction()) tr->rollbackRetaining();
            if (ds->isEditing()) ds->cancel();
        } catch (...) {
            m_discarding = false;
            throw;
        }
        m_discarding = false;
    }
    auto* owner = parentWidget();
    // A window owned by another TQuandrelForm, or by nobody, closes without committing the main
    // transaction.
    if (owner && !qobject_cast<TQuandrelForm*>(owner)) CommitMainAfterClose();
    return true;
}

void TQuandrelForm::CommitMainAfterClose() {
    if (db::Transaction* main = MainTransaction(); main && m_database && m_database->connected()) {
        // The order matters: commit, start again, then reopen the global tables in the new
        // transaction. An error in these steps passes out through CloseQuery, so the window stays
        // open and no window is marked stale.
        if (main->inTransaction()) main->commit();
        main->start();
    }
    if (GlobalTables) GlobalTables->OpenGlobalTables();
    if (GlobalSettings.DefaultView != -1 && OverviewRefresh) {
        try {
            OverviewRefresh();
        } catch (const std::exception&) {
            // The overview reloads when next shown; closing must not fail for it.
        }
    }
    // The closing window is still listed and is marked as well, so it reloads if it is shown
    // again.
    for (TQuandrelForm* w : liveWindows())
        w->m_stale = true;
}

void TQuandrelForm::done(int r) {
    // Accept, reject and Escape all end here; a refusal leaves the dialog open and its result
    // unset.
    if (!CloseQuery()) return;
    QDialog::done(r);
}

void TQuandrelForm::closeEvent(QCloseEvent* e) {
    // For a visible window QDialog::closeEvent calls reject, which leads to done and its
    // CloseQuery; asking here too would put the question and the commit twice.
    if (isVisible()) {
        QDialog::closeEvent(e);
        return;
    }
    // A hidden window (driven by another) closes without a modal loop to end.
    if (CloseQuery())
        e->accept();
    else
        e->ignore();
}
