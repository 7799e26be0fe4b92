// The outbox window: what the clerk sees of the list, the buttons and the progress, and the
// newsletter log shown after sending.
#include "tests/customers/MailOutboxFixture.h"

#include "core/uCustomActions.h"
#include "core/uQuandrelLib.h"
#include "customers/uEMail_Ausgang.h"
#include "platform/db/Field.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Modal.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

using namespace outbox_test;

namespace {
// Adds the outbox window to the mail fixture. It is a member, not a local, so that TearDown can
// destroy it before the base fixture takes down the database it works on.
struct OutboxWindow : MailOutboxFixture {
    std::unique_ptr<TfmeMailAusgang> w;
    // Gives up the fixture's dm before the window is built on the same database. Rows queued
    // through dm must therefore be queued before open(); afterwards w->dm is the module to set up
    // and listen to.
    void open() {
        dm.reset();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmeMailAusgang>(nullptr, &c->db, true));
    }
    // Reads the display text, not the stored number, of the row the table currently stands on.
    // Callers locate the row first.
    QString shown(const char* field) {
        return w->ibtblEMails->fieldByName(QLatin1String(field))->displayText();
    }
    void TearDown() override {
        w.reset();
        MailOutboxFixture::TearDown();
    }
};
} // namespace

TEST_F(OutboxWindow, TheListNamesKindsAndStatusAndTheBoxFollowsTheTickedFilter) {
    const QDateTime day(QDate(2026, 11, 2), QTime(9, 0));
    // Pairs stored numbers with the text the list must show. Status 2 and kind 12 expect an empty
    // text, so a number without a name shows blank rather than as a digit. Three of the five rows
    // have status 0, which gives the counts 3 and 5 below.
    const struct {
        int kind;
        int status;
        const char* kindText;
        const char* statusText;
    } cases[] = {{0, 0, "Rechnung", "Ungesendet"},
                 {2, 1, "Newsletter", "Gesendet"},
                 {6, 0, "Auftragsbestätigung", "Ungesendet"},
                 {9, 2, "Stornorechnung", ""},
                 {12, 0, "", "Ungesendet"}};
    // The kind's text is also stored as SUBJECT, so the row can be found again later. This needs
    // the five texts to differ; just one of them may be empty.
    for (const auto& tc : cases)
        c->runCommitted(
            QStringLiteral("INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT) "
                           "VALUES (:D, :K, :S, 'a@example.org', :T)"),
            {{QStringLiteral("D"), day},
             {QStringLiteral("K"), tc.kind},
             {QStringLiteral("S"), tc.status},
             {QStringLiteral("T"), QString::fromUtf8(tc.kindText)}});
    open();
    EXPECT_EQ(w->windowTitle(), S("e-Mail Ausgang"));
    EXPECT_EQ(w->ibtblEMails->recordCount(), 3) << "unsent only at start";
    w->cbNurUngesendete->setChecked(false);
    EXPECT_EQ(w->ibtblEMails->recordCount(), 5);
    // Runs while the box is unticked. With the filter on, the rows of status 1 and 2 would not be
    // in the list and locate would fail.
    for (const auto& tc : cases) {
        ASSERT_TRUE(w->ibtblEMails->locate(QStringLiteral("SUBJECT"), QString::fromUtf8(tc.kindText)));
        EXPECT_EQ(shown("EMAILART"), QString::fromUtf8(tc.kindText));
        EXPECT_EQ(shown("SENDESTATUS"), QString::fromUtf8(tc.statusText));
    }
    EXPECT_TRUE(w->btnSenden->isEnabled());
    EXPECT_TRUE(w->btnAlleSenden->isEnabled());
    EXPECT_FALSE(w->btnAbbrechen->isEnabled());
    w->cbNurUngesendete->setChecked(true);
    EXPECT_EQ(w->ibtblEMails->recordCount(), 3);
}

TEST_F(OutboxWindow, SendingAllShowsItsProgressAndTheNewsletterLog) {
    startMail();
    const int kat = category(QStringLiteral("Kunden-Info"));
    address(940001, QStringLiteral("leser@example.org"), kat);
    // For a newsletter row, AN holds the category's name and the category id leads to the readers.
    // With one address in the category, this row produces one mail.
    c->runCommitted(
        QStringLiteral(
            "INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, BODY, "
            "NEWSLETTERKATID) VALUES (CURRENT_TIMESTAMP, 1, 0, 'Kunden-Info', 'News', 'Text', :K)"),
        {{QStringLiteral("K"), kat}});
    c->runCommitted(
        QStringLiteral("INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, BODY) "
                       "VALUES (CURRENT_TIMESTAMP, 3, 0, 'kunde@example.org', 'Mahnung', 'Text')"));
    open();
    // Set after open(), because the window brings its own mail module, and before the click that
    // connects.
    w->dm->CaFile = mail->caFile;
    QString logShown, logCaption;
    // Stands in for the clerk at the modal log window: it reads caption and text and returns at
    // once, so the click below is not held up. The handler refers to locals of this test, hence
    // the restore right after the click.
    const auto previous = vcl::SetModalHandler([&](QDialog& d) {
        logCaption = d.windowTitle();
        if (auto* memo = d.findChild<QPlainTextEdit*>()) logShown = memo->toPlainText();
        return int(QDialog::Accepted);
    });
    QStringList boldSteps;
    // The status window is gone once sending ends, so its labels have to be read from inside the
    // signal. Bold text marks the current step. Three entries in the result mean one bold label
    // per step, with no step reported twice.
    QObject::connect(w->dm, &TdmeMailAusgang::newsletterStep, w.get(), [&](int step) {
        if (auto* st = w->findChild<TfmNewsletterStatus*>(); st && step > 0)
            for (QLabel* l : st->lbSteps)
                if (l->font().bold()) boldSteps << l->text();
    });
    w->btnAlleSenden->click();
    vcl::SetModalHandler(previous);
    EXPECT_EQ(boldSteps, (QStringList{S("1. E-Mail Adressen sammeln"), S("2. Newsletter versenden"),
                                      S("3. Abschließen")}));
    // One newsletter mail for the single reader plus one Mahnung make two.
    EXPECT_EQ(mail->messages().size(), 2) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(logCaption, S("Newsletter-Log"));
    EXPECT_EQ(logShown, S("Sende Newsletter an leser@example.org\n=>OK"));
    EXPECT_EQ(w->lbGesamt->text(), QStringLiteral("0 / 0"));
    EXPECT_EQ(w->pbGesamt->value(), 0);
    EXPECT_EQ(w->StatusBar->currentMessage(), S("Verbindung getrennt"));
    // The unsent filter is still ticked, so rows that were sent drop out of the list. The empty
    // list is what switches the button off.
    EXPECT_TRUE(w->ibtblEMails->isEmpty());
    EXPECT_FALSE(w->btnSenden->isEnabled()) << "nothing left to send";
    EXPECT_FALSE(w->findChild<TfmNewsletterStatus*>()) << "the status window is gone";
}

TEST_F(OutboxWindow, DeletingAsksForThePdfAndAReadOnlyOutboxSendsNothing) {
    const QString file = pdfFile(QStringLiteral("RE_77.pdf"));
    dm->QueueEMail(0, QStringLiteral("kunde@example.org"), S("Rechnung"), S("Text"),
                   QStringLiteral("RE_77.pdf"), QDateTime::currentDateTime(), 0, 0, 0, QString(), false);
    c->commit();
    open();
    w->btnLoeschen->click();
    EXPECT_TRUE(dialogs.saw(S("Zugehörige PDF Datei löschen ?")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(w->ibtblEMails->isEmpty());
    // Destroyed here on purpose: open() would build the second window before its reset() destroys
    // the first.
    w.reset();

    c->runCommitted(QStringLiteral("INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT) "
                                   "VALUES (CURRENT_TIMESTAMP, 3, 0, 'kunde@example.org', 'Mahnung')"));
    LoadReadOnlyTables(c->db, QStringLiteral("NUR_LESEN"));
    // Without this check, a list that failed to load would show up below as a puzzling button
    // error.
    ASSERT_TRUE(IsTableReadOnly(QStringLiteral("EMAIL_AUSGANG")));
    open();
    // An unsent row is waiting, so the disabled buttons come from the read-only table and not from
    // an empty list.
    EXPECT_FALSE(w->btnSenden->isEnabled());
    EXPECT_FALSE(w->btnAlleSenden->isEnabled());
    // Changing the filter refreshes the list, and that must not switch the buttons back on.
    w->cbNurUngesendete->setChecked(false);
    w->cbNurUngesendete->setChecked(true);
    EXPECT_FALSE(w->btnSenden->isEnabled()) << "for good";
    // The read-only list is not part of the window or the fixture, so it is loaded again for the
    // tests that follow.
    LoadReadOnlyTables(c->db, QStringLiteral("SYSDBA"));
}

TEST_F(OutboxWindow, ClosingMidTransferEndsItQuietly) {
    startMail();
    // The long body makes the transfer report progress before the mail is complete, which is when
    // the close must strike.
    const int id =
        dm->QueueEMail(3, QStringLiteral("kunde@example.org"), S("Mahnung"), QString(20000, QLatin1Char('x')),
                       QString(), QDateTime::currentDateTime(), 0, 0, 0, QString(), false);
    c->commit();
    open();
    w->dm->CaFile = mail->caFile;
    // Closes the window from within its own sending, while click() is still running. close() must
    // not delete it, since w->dm is read afterwards.
    QObject::connect(w->dm, &TdmeMailAusgang::mailProgress, w.get(), [this](qint64 bytes) {
        if (bytes > 0) w->close();
    });
    w->btnSenden->click();
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(mail->messages().isEmpty());
    // The row keeps status 0 and so remains unsent.
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 0);
    EXPECT_FALSE(w->dm->Connected());
}

TEST_F(OutboxWindow, AbbrechenStopsSendingAllAfterTheCurrentRow) {
    startMail();
    const QDateTime day(QDate(2026, 11, 2), QTime(9, 0));
    // Dates one day apart give the rows a fixed order, with "Mahnung 0" the earliest.
    for (int i = 0; i < 3; ++i)
        dm->QueueEMail(3, QStringLiteral("kunde@example.org"), S("Mahnung %1").arg(i), S("Text"), QString(),
                       day.addDays(i), 0, 0, 0, QString(), false);
    c->commit();
    open();
    w->dm->CaFile = mail->caFile;
    QObject::connect(w->dm, &TdmeMailAusgang::overallProgress, w.get(), [this](int, int done, int) {
        // Reads as "if one is done, the button is enabled". A click on a disabled button would do
        // nothing, and the test would then fail further down for a less obvious reason.
        EXPECT_TRUE(w->btnAbbrechen->isEnabled() || done != 1);
        if (done == 1) w->btnAbbrechen->click();
    });
    w->btnAlleSenden->click();
    ASSERT_EQ(mail->messages().size(), 1);
    EXPECT_EQ(mail->messages()[0].header(QStringLiteral("Subject")), S("Mahnung 0"));
    // Of three rows one went out, so two still have status 0.
    EXPECT_EQ(count("SENDESTATUS = 0"), 2);
    EXPECT_FALSE(w->btnAbbrechen->isEnabled());
}
