/*
 * Sets up the outbox module with fixed sender settings and, on request, mail servers to talk to.
 * SetUp creates the module but starts no servers, so tests that just queue mails can do without
 * them. A test that sends or fetches calls startMail() first, which starts the servers and writes
 * their ports and login into the settings. Mails go in through queue(), whose result is the id
 * that column() and openOn() use to find the row again.
 */
#pragma once
// The outbox module on a copy of the test database, with the company's mail account on loopback
// servers and a PDF folder of its own.
#include "customers/uEMail_AusgangData.h"

#include "core/uSecrets.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/MailServers.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace outbox_test {

inline QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct MailOutboxFixture : ::testing::Test {
    const QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;
    // Null until startMail() has run, and setAccount() reads ports and user from it, so it cannot
    // be called earlier.
    std::unique_ptr<testmail::Servers> mail;
    std::unique_ptr<TdmeMailAusgang> dm;
    QString pdf;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        // The random id gives the test a folder of its own, so files from other tests, even ones
        // running at the same time, do not turn up in it.
        pdf = testdb::tempDir() + QStringLiteral("/pdf-") + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(pdf);
        // These settings are in place before the module is created. A test that needs another
        // value changes the single column with setting().
        c->runCommitted(QStringLiteral("UPDATE DEFAULTSETTINGS SET DEFAULTPDFVERZEICHNIS = :P, "
                                       "EMAIL_ADRESSE = 'info@hoster.example', EMAIL_ABSENDERNAME = :NAME, "
                                       "EMAIL_ANTWORTADRESSE = 'antwort@hoster.example', "
                                       "EMAIL_ANTWORT_AN_NEWSLETTER = 'leser@hoster.example', "
                                       "EMAIL_BELEGKOPIEADRESSE = NULL, EMAIL_BELEGE_OHNEANHANG = 'n', "
                                       "NEWSLETTER_BCCZAHL = 50"),
                        {{QStringLiteral("P"), pdf}, {QStringLiteral("NAME"), S("Hoster Köln")}});
        dm = std::make_unique<TdmeMailAusgang>();
        dm->SetDatabase(&c->db);
    }
    // Drops the module while the servers and the connection it was given still exist.
    void TearDown() override { dm.reset(); }

    // Starts the servers and points the company's account at them.
    void startMail(testmail::Options options = {}, const QString& smtpAuth = QStringLiteral("j")) {
        mail = std::make_unique<testmail::Servers>(options);
        // A failed assertion leaves startMail() but not the test that called it, so the account
        // stays unset and the test runs on. A caller that must stop there can wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(mail->ok);
        // Set together with the account, so certificate file, ports and login come from the same
        // set of servers, also after a second startMail().
        dm->CaFile = mail->caFile;
        setAccount(mail->password, smtpAuth);
    }
    void setAccount(const QString& password, const QString& smtpAuth = QStringLiteral("j")) {
        c->runCommitted(
            QStringLiteral("UPDATE DEFAULTSETTINGS SET EMAIL_SMTPSERVER = :SMTP, EMAIL_POP3SERVER = :POP, "
                           "EMAIL_LOGIN = :U, EMAIL_PASSWORT = :PW, SMTP_AUTH = :AUTH"),
            {{QStringLiteral("SMTP"), QStringLiteral("127.0.0.1:%1").arg(mail->smtpPort)},
             {QStringLiteral("POP"), QStringLiteral("127.0.0.1:%1").arg(mail->pop3Port)},
             {QStringLiteral("U"), mail->user},
             {QStringLiteral("PW"), EncryptSecret(password)},
             {QStringLiteral("AUTH"), smtpAuth}});
    }
    // The assignment becomes part of the SQL text, so it may name several columns separated by
    // commas; values with quotes or umlauts are better bound, as in "EMAIL_ABSENDERNAME = :N". All
    // rows of the table are changed.
    void setting(const char* assignment, const testdb::Params& params = {}) {
        c->runCommitted(QStringLiteral("UPDATE DEFAULTSETTINGS SET ") + QString::fromUtf8(assignment),
                        params);
    }
    // A file in the PDF folder (or below it).
    QString pdfFile(const QString& name, const QByteArray& data = "%PDF-1.4 test") {
        const QString p = pdf + QLatin1Char('/') + name;
        // Creates the folder part of the path, so a name such as "neu/a.pdf" works without
        // preparing "neu".
        QDir().mkpath(QFileInfo(p).path());
        // An existing file of that name is overwritten. The destructor closes the file on return,
        // so its content is written out before the caller uses the path.
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return p;
    }
    // The default for when is evaluated on every call, so a mail queued without it gets the time
    // of that call.
    int queue(int kind, const QString& an, const QString& subject, const QString& attachment = {},
              const QString& sender = {}, const QDateTime& when = QDateTime::currentDateTime()) {
        // Body text, the three zeros and the final false are the same for all mails queued here; a
        // test that needs others calls QueueEMail() directly.
        return dm->QueueEMail(kind, an, subject, S("Sehr geehrte Damen und Herren"), attachment, when, 0, 0,
                              0, sender, false);
    }
    // A column name cannot be bound as a parameter, so it is inserted into the SQL text, while the
    // id is bound.
    QVariant column(int id, const char* name) {
        return c->scalar(
            QStringLiteral("SELECT %1 FROM EMAIL_AUSGANG WHERE EMAILID = :ID").arg(QLatin1String(name)),
            {{QStringLiteral("ID"), id}});
    }
    // The default condition is true for every row, which keeps the WHERE clause valid and counts
    // the whole table.
    int count(const char* where = "1=1") {
        return c->scalar(QStringLiteral("SELECT COUNT(*) FROM EMAIL_AUSGANG WHERE ") + QLatin1String(where))
            .toInt();
    }
    // A newsletter category with its sender.
    int category(const QString& name, const QString& sender = QStringLiteral("news@hoster.example")) {
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO NEWSLETTERKATHEGORIEN (BESCHREIBUNG, SMTP_ABSENDERNAME, "
                "SMTP_ABSENDERADRESSE, RESELLER, VORGEBEN) VALUES (:B, 'Hoster News', :S, 'n', 'n')"),
            {{QStringLiteral("B"), name}, {QStringLiteral("S"), sender}});
        // The INSERT names no id, so the new one is read back as the highest. This holds as long
        // as ids rise and nothing else adds categories to this test's copy.
        return c->scalar(QStringLiteral("SELECT MAX(NEWSLETTERKATID) FROM NEWSLETTERKATHEGORIEN")).toInt();
    }
    // An address with its e-mail, assigned to the category when given.
    void address(int nr, const QString& email, int categoryId = 0, const char* beleg = nullptr) {
        // Without beleg the column becomes NULL; an empty string is stored as empty text, which is
        // a different case.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
                "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, EMAIL, BELEG_EMAILADRESSE) "
                "VALUES (:NR, 'Firma', 'Name', 'Firma', 'j', :NR, 'j', 'n', 'n', 0, :E, :BE)"),
            {{QStringLiteral("NR"), nr},
             {QStringLiteral("E"), email},
             {QStringLiteral("BE"), beleg ? QVariant(QString::fromUtf8(beleg)) : QVariant()}});
        // 0 means no category. The address row is written first, so the assignment refers to one
        // that exists.
        if (categoryId)
            c->runCommitted(
                QStringLiteral(
                    "INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (:A, :K)"),
                {{QStringLiteral("A"), nr}, {QStringLiteral("K"), categoryId}});
    }
    // Opens the list on the row.
    void openOn(int id) {
        if (!dm->ibtblEMails->active()) dm->OpenData();
        // The list may have been open before the mail was queued; without the refresh, locate()
        // could miss the new row.
        dm->ibtblEMails->refresh();
        ASSERT_TRUE(dm->ibtblEMails->locate(QStringLiteral("EMAILID"), id)) << id;
    }
};

} // namespace outbox_test
