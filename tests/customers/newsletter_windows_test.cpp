// The newsletter composer and the category list.
#include "tests/customers/MailOutboxFixture.h"

#include "core/uCustomActions.h"
#include "customers/uCreateNewsletter.h"
#include "customers/uNewsletterkathegorien.h"
#include "platform/dbctrls/DBCtrls.h"

#include <QComboBox>
#include <QPushButton>
#include <QUrl>

using namespace outbox_test;

namespace {
// Adds nothing to the mail fixture; the type gives these tests a suite name of their own.
struct NewsletterWindows : MailOutboxFixture {};
} // namespace

TEST_F(NewsletterWindows, TheComposerQueuesKindOneOrTwoForTheCategoryAndClosingLeavesNoRow) {
    const int kat = category(QStringLiteral("Kunden-Info"));
    // The index in the type box is one less than the stored kind: index 0 queues EMAILART 1, index
    // 1 queues EMAILART 2.
    for (int type : {0, 1}) {
        std::unique_ptr<TfmCreateNewsletter> w(
            TQuandrelForm::CreateOnDatabase<TfmCreateNewsletter>(nullptr, &c->db, true));
        EXPECT_EQ(w->windowTitle(), S("Neues Newletter"));
        w->ibtblEMail->setValue(QStringLiteral("NEWSLETTERKATID"), kat);
        w->ibtblEMail->setValue(QStringLiteral("SUBJECT"), S("Neuigkeiten für Sie"));
        w->ibtblEMail->setValue(QStringLiteral("BODY"), S("<p>Grüße</p>"));
        w->cbEMailTyp->setCurrentIndex(type);
        // The window is not shown here, so isVisible() would be false in both rounds. isVisibleTo
        // asks whether the button would appear along with its window.
        EXPECT_EQ(w->btnPreview->isVisibleTo(w.get()), type == 1);
        w->btnEinstellen->click();
        EXPECT_EQ(w->result(), int(QDialog::Accepted));
    }
    // LIST joins the rows into one text of kind, recipient, category and status. With a category
    // id of 5 it reads "1:Kunden-Info:5:0|2:Kunden-Info:5:0"; arg() fills both %1 with the same
    // id.
    EXPECT_EQ(
        c->scalar(QStringLiteral("SELECT LIST(EMAILART || ':' || AN || ':' || NEWSLETTERKATID || ':' || "
                                 "SENDESTATUS, '|') FROM EMAIL_AUSGANG"))
            .toString(),
        QStringLiteral("1:Kunden-Info:%1:0|2:Kunden-Info:%1:0").arg(kat));

    // "Schließen", and a queue press without category, leave nothing behind.
    std::unique_ptr<TfmCreateNewsletter> w(
        TQuandrelForm::CreateOnDatabase<TfmCreateNewsletter>(nullptr, &c->db, true));
    w->ibtblEMail->setValue(QStringLiteral("SUBJECT"), S("Entwurf"));
    w->btnEinstellen->click();
    EXPECT_EQ(dialogs.last(), S("Bitte wählen Sie eine Kategorie!"));
    // The refused press leaves the window open with its unsaved draft, and closing has to drop it.
    // The count is taken after the window is destroyed and must still be the two rows from the
    // loop.
    w->btnSchliessen->click();
    w.reset();
    EXPECT_EQ(count(), 2);
}

TEST_F(NewsletterWindows, ThePreviewOpensAPrivateCopyOfTheBody) {
    std::unique_ptr<TfmCreateNewsletter> w(
        TQuandrelForm::CreateOnDatabase<TfmCreateNewsletter>(nullptr, &c->db, true));
    // Index 1 is the type for which the preview button appears.
    w->cbEMailTyp->setCurrentIndex(1);
    w->mmText->setPlainText(S("<h1>Grüße</h1>"));
    QUrl opened;
    // Catches the address instead of opening a viewer. It writes to a local of this test, so the
    // previous opener is put back right after the click.
    const auto previous = SetUrlOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    w->btnPreview->click();
    SetUrlOpener(previous);
    ASSERT_TRUE(opened.isLocalFile());
    EXPECT_TRUE(opened.toLocalFile().endsWith(QLatin1String("/qdrnewsletterpreview.htm")));
    QFile f(opened.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), S("<h1>Grüße</h1>"));
    // Looks at the folder that holds the file, not at the file: other users may neither read nor
    // write there.
    EXPECT_EQ(QFileInfo(QFileInfo(f).path()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
}

TEST_F(NewsletterWindows, ANewCategoryTakesTheCompanysSender) {
    // Stored before the window opens, so that the new record can pick it up.
    setting("EMAIL_SMTPSERVER = 'mail.hoster.example'");
    std::unique_ptr<TfmNewsletterKats> w(
        TQuandrelForm::CreateOnDatabase<TfmNewsletterKats>(nullptr, &c->db, true));
    EXPECT_EQ(w->windowTitle(), S("Newsletter-Kategorien"));
    w->acInsert->trigger();
    db::Table& t = *w->IBTable;
    ASSERT_EQ(t.state(), db::DataSetState::Insert);
    // Nothing has been typed yet; these values come from starting the insert.
    EXPECT_EQ(t.value(QStringLiteral("RESELLER")).toString(), QStringLiteral("n"));
    EXPECT_EQ(t.value(QStringLiteral("VORGEBEN")).toString(), QStringLiteral("n"));
    EXPECT_EQ(t.value(QStringLiteral("SMTP_SERVER")).toString(), QStringLiteral("mail.hoster.example"));
    EXPECT_EQ(t.value(QStringLiteral("SMTP_ABSENDERADRESSE")).toString(),
              QStringLiteral("info@hoster.example"));
    EXPECT_EQ(t.value(QStringLiteral("SMTP_ABSENDERNAME")).toString(), S("Hoster Köln"));
    t.setValue(QStringLiteral("BESCHREIBUNG"), S("Störungsmeldungen"));
    w->acPost->trigger();
    EXPECT_EQ(t.state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // STARTING WITH 'St' finds "Störungsmeldungen" without an umlaut in the SQL text.
    EXPECT_EQ(
        c->scalar(
             "SELECT SMTP_ABSENDERADRESSE FROM NEWSLETTERKATHEGORIEN WHERE BESCHREIBUNG STARTING WITH 'St'")
            .toString(),
        QStringLiteral("info@hoster.example"));
}
