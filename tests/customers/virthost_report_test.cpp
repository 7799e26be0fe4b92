// The host sheet and the SQL-account sheet as "Drucken" prints them: their own SQL on their
// variable, German amounts, domains, mailboxes and directories, logins but never a password.
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "platform/report/Report.h"
#include "tests/customers/VirtHostFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

using namespace vhost_test;

namespace {
// Fills one host and one SQL account with known values, prints each on its own report template and
// searches the text of the resulting PDF. SetUp gives the program a private directory holding the
// two templates, stores the data and only then opens the global tables and the report module.
// paper() takes a template, the variable its SQL selects by and a key, and returns the printed
// text. The test looks in that text for the expected values and for the stored secrets.
struct HostSheets : VirtHostFixture {
    // Declared before rep and therefore destroyed after it.
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    void SetUp() override {
        VirtHostFixture::SetUp();
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        // The random name keeps the runs apart, and QFile::copy below needs that, since it fails
        // when the target file exists.
        const QString home =
            testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        QDir().mkpath(home + QStringLiteral("/Reports"));
        for (const char* file : {"virthost.frf", "sql-accountsdetail.frf"})
            ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                                        QStringLiteral("/../../reports/") + QLatin1String(file),
                                    home + QStringLiteral("/Reports/") + QLatin1String(file)));
        // Both domains belong to host 71. The host then takes 270 as its main domain, which leaves
        // 271 to appear as an alias.
        domain(270, QStringLiteral("bäckerei-müller.de"), 2, 71, 1002);
        domain(271, QStringLiteral("brötchen-kiel.de"), 2, 71, 1002);
        host(71, QStringLiteral("web71"), 1002, 270, 2);
        // One password is stored encrypted and the other as plain text, so the sheet is tested
        // against both forms. The price 1234.5 has to come out as 1.234,50.
        c->runCommitted(
            QStringLiteral("UPDATE VIRTUELLEHOSTS SET SPEICHERPLATZID = 601, PREIS_VK_PRO_MONAT = 1234.5, "
                           "EINRICHTUNGSKOSTEN = 29, EINGERICHTET_AM = '2025-03-15', PASSWORT = :P, "
                           "LOGIN_FUER_STATISTIK = 'stat71', PASSWORT_FUER_STATISTIK = 'Klartext-Alt' "
                           "WHERE VIRTUELLEHOSTID = 71"),
            {{QStringLiteral("P"), EncryptSecret(QStringLiteral("Geheim99"))}});
        // The mailbox is billed to 1001 while the host belongs to 1002, so the sheet has to name a
        // second customer.
        c->runCommitted(
            QStringLiteral("INSERT INTO POP3ACCOUNTS (POP3_ID, VIRTUELLEHOSTID, BENUTZER_LOGIN, "
                           "BENUTZER_PASSWORT, WEITERLEITUNG, AUTORESPONDER, KUNDENNR) VALUES (911, 71, "
                           "'bestellung', :P, 'chef@mueller.de', 'j', 1001)"),
            {{QStringLiteral("P"), EncryptSecret(QStringLiteral("Postfach77"))}});
        c->runCommitted(
            QStringLiteral("INSERT INTO GESCHLOSSENEBENUZERGRUPPEN (VIRTUELLEHOSTID, VERZEICHNIS, USERNAME, "
                           "PASSWD, REALMNAME) VALUES (71, 'intern', 'chef', 'Zutritt55', 'Intern')"));
        // Subtracting the day of the month and adding 1 gives the first of this month, and DATEADD
        // goes back one month. On 17 May that is 30 April, then 1 May, then 1 April, so the row is
        // last month's whenever the test runs.
        c->runCommitted(
            QStringLiteral("INSERT INTO VIRTHOSTSTRAFFICDATEN (VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) "
                           "VALUES (71, DATEADD(-1 MONTH TO CURRENT_DATE - EXTRACT(DAY FROM CURRENT_DATE) "
                           "+ 1), 2048.125, 'n')"));
        sqlAccount(861, 71, "j", 2, QStringLiteral("shop_db"));
        c->runCommitted(
            QStringLiteral("UPDATE SQLDATEN SET SQL_PASSWORT = :P, PREIS_VK = 4.5 WHERE SQLID = 861"),
            {{QStringLiteral("P"), EncryptSecret(QStringLiteral("Mysql88"))}});
        c->tr.commitRetaining();
        g = std::make_unique<TGlobalTables>(&c->db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c->db, &c->tr);
    }
    // The variable must be set before prepare(), which runs the report with it. The checks in here
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    QString paper(const char* file, const char* variable, int id) {
        auto r = rep->NewReport();
        r->loadFromFile(rep->ReportFileName(QLatin1String(file)));
        r->setVariable(QLatin1String(variable), id);
        const report::PreparedReport p = r->prepare();
        EXPECT_EQ(p.pages.size(), 1u);
        const QString pdf = testdb::tempDir() + QStringLiteral("/%1-%2.pdf").arg(QLatin1String(file)).arg(id);
        p.exportPdf(pdf, 150);
        // Keeps the PDF for a look by eye. QFile::copy does not overwrite, so a file left from an
        // earlier run stays as it was.
        if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
            QFile::copy(pdf, qEnvironmentVariable("QDR_KEEP_DIR") +
                                 QStringLiteral("/%1-%2.pdf").arg(QLatin1String(file)).arg(id));
        QProcess toText;
        // The final "-" sends the text to standard output, and -layout keeps words of one printed
        // line together. If the tool is absent, waitForFinished returns false and the test fails.
        toText.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(toText.waitForFinished(30000));
        return QString::fromUtf8(toText.readAllStandardOutput());
    }
};
} // namespace

TEST_F(HostSheets, BothSheetsCarryLoginsAndNoPassword) {
    struct Case {
        const char* file;
        const char* variable;
        int id;
        QList<const char*> expected;
    };
    const QList<Case> cases = {
        {"virthost.frf",
         "intVirtHostID",
         71,
         {"Virtueller Host", "bäckerei-müller.de, web71", "auf web01", "Bäckerei Müller", "Web S",
          "vierteljährlich", "1.234,50", "29,00", "15.03.2025", "brötchen-kiel.de", "bestellung",
          "chef@mueller.de", "O'Brien Hosting", "intern", "chef", "2.048,125", "stat71"}},
        {"sql-accountsdetail.frf",
         "intSQLID",
         861,
         {"SQL-Account", "shop861, shop_db", "web71, bäckerei-müller.de", "Bäckerei Müller",
          "vierteljährlich", "wie der Host", "4,50"}},
    };
    for (const Case& k : cases) {
        const QString text = paper(k.file, k.variable, k.id);
        // The expected texts hold umlauts and are decoded as UTF-8; Latin-1 would turn each umlaut
        // into two wrong characters.
        for (const char* expected : k.expected)
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << k.file << ": " << expected << "\n"
                                                                    << text.toStdString();
        // Both sheets are searched for all five passwords from SetUp, whichever record they belong
        // to. An empty printout would pass this loop, but not the one above.
        for (const char* secret : {"Geheim99", "Postfach77", "Zutritt55", "Klartext-Alt", "Mysql88", "enc1:"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << k.file << ": " << secret;
    }
}
