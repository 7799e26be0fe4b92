/*
 * Builds the outbox window and the two newsletter dialogs and ties them to the data module. Clicks
 * go down as direct calls on dm; status, progress and newsletter steps come back as signals that
 * the constructor's lambdas turn into widget updates. Sending runs on the GUI thread and handles
 * events as it goes, so clicks and even a window close arrive in the middle of a run. For that
 * reason UpdateButtons locks buttons by dm->Sending(), and closeEvent treats a running transfer
 * apart from an idle window. CreateOnDatabase must hand over the database before OpenData can open
 * the tables.
 */
#include "customers/uEMail_Ausgang.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "platform/vcl/SysUtils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

TfmeMailAusgang* fmeMailAusgang = nullptr;

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// ---- the newsletter windows --------------------------------------------------------------------

TfmNewsletterStatus::TfmNewsletterStatus(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(QStringLiteral("fmNewsletterStatus"));
    setWindowTitle(S("Newsletter Sendestatus"));
    auto* v = new QVBoxLayout(this);
    const char* steps[3] = {"1. E-Mail Adressen sammeln", "2. Newsletter versenden", "3. Abschließen"};
    for (int i = 0; i < 3; ++i) {
        lbSteps[i] = new QLabel(S(steps[i]), this);
        v->addWidget(lbSteps[i]);
        // The bars keep QProgressBar's default range of 0 to 100, which fits the percentages that
        // newsletterProgress delivers. The third step has no bar.
        if (i == 0) v->addWidget(pbSammeln = new QProgressBar(this));
        if (i == 1) v->addWidget(pbVersenden = new QProgressBar(this));
    }
    resize(320, 180);
}

// Steps count from 1 while the labels count from 0, so step 2 makes lbSteps[1] bold and the others
// plain. A number outside 1 to 3 leaves no label bold.
void TfmNewsletterStatus::SetStep(int step) {
    for (int i = 0; i < 3; ++i) {
        QFont f = lbSteps[i]->font();
        f.setBold(i + 1 == step);
        lbSteps[i]->setFont(f);
    }
}

TfmNewsletterLog::TfmNewsletterLog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmNewsletterLog"));
    setWindowTitle(S("Newsletter-Log"));
    auto* v = new QVBoxLayout(this);
    mmLog = new QPlainTextEdit(this);
    mmLog->setReadOnly(true);
    v->addWidget(mmLog);
    btnSchliessen = new QPushButton(S("&Schließen"), this);
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(btnSchliessen);
    v->addLayout(h);
    resize(560, 360);
}

// ---- the outbox window -------------------------------------------------------------------------

TfmeMailAusgang::TfmeMailAusgang(QWidget* owner) : TQuandrelForm(owner), dm(new TdmeMailAusgang(this)) {
    setObjectName(QStringLiteral("fmeMailAusgang"));
    setWindowTitle(S("e-Mail Ausgang"));
    // The form keeps its own pointers to the module's table and data source; dm owns both, so they
    // must not be deleted here.
    ibtblEMails = dm->ibtblEMails;
    dsEMailAusgang = dm->dsEMailAusgang;

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(TFormBuilder::kMargin, TFormBuilder::kMargin, TFormBuilder::kMargin, 0);
    TFormBuilder b(this, dsEMailAusgang);
    dbgEMails = b.List(dsEMailAusgang, {{"DATUM", S("Datum"), 140},
                                        {"AN", S("An"), 190},
                                        {"KUNDENNR", S("Kd.-Nr."), 60},
                                        {"EMAILART", S("E-Mail Art"), 120},
                                        {"SENDESTATUS", S("Sendestatus"), 90},
                                        {"SUBJECT", S("Betreff"), 300}});
    dbgEMails->setObjectName(QStringLiteral("dbgEMails"));
    // Kind and status as the clerk names them; other values show empty.
    QHash<QString, QString> kinds, states;
    for (int k = 0; k <= 9; ++k)
        kinds.insert(QString::number(k), TdmeMailAusgang::KindText(k));
    for (int st = 0; st <= 1; ++st)
        states.insert(QString::number(st), TdmeMailAusgang::StatusText(st));
    // columns is a copy of the model's list, so the texts take effect only when setColumns hands
    // it back below.
    QList<dbctrls::DBGridColumn> columns = dbgEMails->gridModel()->columns();
    for (dbctrls::DBGridColumn& col : columns) {
        if (col.fieldName == QLatin1String("EMAILART")) col.texts(kinds);
        if (col.fieldName == QLatin1String("SENDESTATUS")) col.texts(states);
    }
    dbgEMails->gridModel()->setColumns(columns);
    v->addWidget(dbgEMails, 1);

    acDelete = new TQdrDataSetDelete(this, dsEMailAusgang);
    acDelete->LockField = QStringLiteral("EMAILID");
    auto* buttons = new QHBoxLayout;
    btnAlleSenden = new QPushButton(S("Alle Senden"), this);
    btnSenden = new QPushButton(S("Senden"), this);
    btnLoeschen = new QPushButton(S("Löschen"), this);
    btnAlteLoeschen = new QPushButton(S("Alte löschen"), this);
    for (QPushButton* p : {btnAlleSenden, btnSenden, btnLoeschen, btnAlteLoeschen})
        buttons->addWidget(p);
    buttons->addStretch();
    cbNurUngesendete = new QCheckBox(S("Nur ungesendete eMails anzeigen"), this);
    // Ticked before toggled is connected, so no SetOnlyUnsent call results. The tick has to match
    // the unsent filter that the module sets in its constructor.
    cbNurUngesendete->setChecked(true);
    buttons->addWidget(cbNurUngesendete);
    v->addLayout(buttons);

    auto* box = new QGroupBox(S("Fortschritt"), this);
    auto* g = new QGridLayout(box);
    g->addWidget(new QLabel(S("Gesamtfortschritt:"), box), 0, 0);
    g->addWidget(pbGesamt = new QProgressBar(box), 0, 1);
    g->addWidget(lbGesamt = new QLabel(QStringLiteral("0 / 0"), box), 0, 2);
    g->addWidget(new QLabel(S("Fortschritt der E-Mail:"), box), 1, 0);
    g->addWidget(pbEMail = new QProgressBar(box), 1, 1);
    g->addWidget(lbBytes = new QLabel(QStringLiteral("0 Bytes"), box), 1, 2);
    btnAbbrechen = new QPushButton(S("Abbrechen"), box);
    btnAbbrechen->setEnabled(false);
    g->addWidget(btnAbbrechen, 0, 3, 2, 1);
    for (QProgressBar* p : {pbGesamt, pbEMail})
        p->setRange(0, 100), p->setValue(0);
    // Fixed minimum widths keep the bars from changing length as the counters grow.
    lbGesamt->setMinimumWidth(70);
    lbBytes->setMinimumWidth(90);
    v->addWidget(box);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    v->addWidget(StatusBar);

    // Sending: busy buttons, progress and status from the module.
    auto press = [this](bool all) {
        vcl::Hourglass hourglass;
        // Abbrechen is offered only for a run over all unsent mails. It has to be switched here
        // because UpdateButtons leaves this button alone.
        btnAbbrechen->setEnabled(all);
        try {
            dm->Press(all);
        } catch (...) {
            // An error still reaches the caller, but the button must not stay enabled after the
            // run has ended.
            btnAbbrechen->setEnabled(false);
            throw;
        }
        btnAbbrechen->setEnabled(false);
    };
    // press is captured by value: it is a local of the constructor, and a reference to it would
    // dangle by the time of a click.
    connect(btnSenden, &QPushButton::clicked, this, [press] { press(false); });
    connect(btnAlleSenden, &QPushButton::clicked, this, [press] { press(true); });
    // This click is handled while Press is still on the stack, because the module processes events
    // during and between mails.
    connect(btnAbbrechen, &QPushButton::clicked, this, [this] {
        dm->CancelSending();
        btnAbbrechen->setEnabled(false);
    });
    connect(btnLoeschen, &QPushButton::clicked, acDelete, &QAction::trigger);
    connect(btnAlteLoeschen, &QPushButton::clicked, this, [this] { dm->DeleteOld(); });
    connect(cbNurUngesendete, &QCheckBox::toggled, this, [this](bool on) { dm->SetOnlyUnsent(on); });
    connect(dm, &TdmeMailAusgang::status, this, [this](const QString& s) { StatusBar->showMessage(s); });
    connect(dm, &TdmeMailAusgang::overallProgress, this, [this](int percent, int done, int total) {
        pbGesamt->setValue(percent);
        lbGesamt->setText(vcl::Format(QStringLiteral("%d / %d"), {done, total}));
    });
    connect(dm, &TdmeMailAusgang::mailProgress, this, [this](qint64 bytes) {
        lbBytes->setText(vcl::Format(QStringLiteral("%d Bytes"), {bytes}));
        // The signal carries no total size, so the bar cannot show a true share: it stands at half
        // while bytes are flowing and falls to 0 when the module reports 0.
        pbEMail->setValue(bytes ? 50 : 0);
    });
    connect(dm, &TdmeMailAusgang::busyChanged, this, [this] { UpdateButtons(); });
    connect(dm, &TdmeMailAusgang::newsletterStep, this, [this](int step) {
        // Step 1 opens the status window or reuses one that is still there, and step 0 deletes it.
        // The cast holds because m_status is only ever given a TfmNewsletterStatus. Clearing the
        // pointer after the delete matters, since newsletterProgress and the next newsletter test
        // it.
        auto* w = static_cast<TfmNewsletterStatus*>(m_status);
        if (step == 1 && !w) m_status = w = new TfmNewsletterStatus(this);
        if (!w) return;
        if (step == 0) {
            delete w;
            m_status = nullptr;
            return;
        }
        w->SetStep(step);
        w->show();
    });
    connect(dm, &TdmeMailAusgang::newsletterProgress, this, [this](int collect, int send) {
        if (auto* w = static_cast<TfmNewsletterStatus*>(m_status)) {
            w->pbSammeln->setValue(collect);
            w->pbVersenden->setValue(send);
        }
    });
    // The log opens inside the module's emit, so SendNewsletter goes on to its last steps only
    // after the clerk has closed it.
    connect(dm, &TdmeMailAusgang::newsletterLogReady, this,
            [this](const QStringList& log) { ShowNewsletterLog(log); });
    connect(ibtblEMails, &db::DataSet::dataChanged, this, [this] { UpdateButtons(); });
    connect(ibtblEMails, &db::DataSet::stateChanged, this, [this] { UpdateButtons(); });
    resize(900, 520);
}

TfmeMailAusgang::~TfmeMailAusgang() {
    // dm is a child object and is destroyed later, by the QObject base, so it can still be used
    // here.
    dm->DisconnectServers();
}

void TfmeMailAusgang::CreateOnDatabase(db::Database* database, bool openData) {
    // The module gets its database before the base class runs, so any opening done there already
    // finds the tables connected.
    dm->SetDatabase(database);
    // Sending writes the outbox: a user who may not write it never gets the send buttons.
    m_readOnly = IsTableReadOnly(QStringLiteral("EMAIL_AUSGANG"));
    TQuandrelForm::CreateOnDatabase(database, openData);
    UpdateButtons();
}

void TfmeMailAusgang::OpenData() {
    dm->OpenData();
    TQuandrelForm::OpenData();
    // The handlers change only the text a field shows. The module compares the stored numbers and
    // must go on reading those.
    ibtblEMails->fieldByName(QStringLiteral("EMAILART"))->onGetText = [](const db::Field& f) {
        return TdmeMailAusgang::KindText(f.value());
    };
    ibtblEMails->fieldByName(QStringLiteral("SENDESTATUS"))->onGetText = [](const db::Field& f) {
        return TdmeMailAusgang::StatusText(f.value());
    };
    UpdateButtons();
}

void TfmeMailAusgang::UpdateButtons() {
    const bool busy = dm->Sending();
    // isEmpty is asked only of an open table.
    const bool rows = ibtblEMails->active() && !ibtblEMails->isEmpty();
    btnSenden->setEnabled(!m_readOnly && !busy && rows);
    btnAlleSenden->setEnabled(!m_readOnly && !busy && rows);
    // This can only switch the action off; when nothing is being sent it keeps the state it
    // already has.
    acDelete->setEnabled(!busy && acDelete->isEnabled());
    btnLoeschen->setEnabled(!busy && rows && ibtblEMails->canModify());
    // Needs no visible row: with only unsent mails listed the view may be empty while old sent
    // ones exist, and DeleteOld sets a filter of its own. An edit in progress blocks it because
    // that filter and the deletions move the current row.
    btnAlteLoeschen->setEnabled(!busy && ibtblEMails->active() && !ibtblEMails->isEditing());
}

void TfmeMailAusgang::ShowNewsletterLog(const QStringList& log) {
    // The dialog lives on the stack, so ShowModal must not return before it is closed.
    TfmNewsletterLog w(this);
    w.mmLog->setPlainText(log.join(QLatin1Char('\n')));
    vcl::ShowModal(w);
}

void TfmeMailAusgang::closeEvent(QCloseEvent* e) {
    // A transfer under way ends through its progress callback before the window goes.
    // The press under way disconnects when it unwinds: the mail library is still inside its call.
    if (dm->Sending()) {
        // Both calls are needed: one ends the run over the list, the other the mail being
        // transferred. Press keeps quiet about a transfer error once an abort was asked for, so
        // closing brings up no message.
        dm->CancelSending();
        dm->AbortTransfer();
    } else {
        dm->DisconnectServers();
    }
    TQuandrelForm::closeEvent(e);
}
