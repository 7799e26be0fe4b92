// The domain sheet as the window's "Drucken" prints it: its own SQL on intDomainID, the
// registry data, name servers, zone and redirect rows, German amounts, never the auth code.
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "platform/report/Report.h"
#include "tests/customers/DomainsFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

using namespace domains_test;

namespace {
// Prints the domain sheet from start to end: SetUp() builds a program folder with the template and
// one domain with zone and redirect rows, the test prepares the report, exports it to PDF and
// searches the text taken from it. The global settings must point to that folder, and the global
// tables must be open, before the report is made.
struct DomainSheet : DomainsFixture {
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    void SetUp() override {
        DomainsFixture::SetUp();
        GlobalSettings.UserName = u8("SYSDBA");
        // A new random folder for each run, so no test meets the Reports folder of another.
        const QString home = testdb::tempDir() + u8("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        QDir().mkpath(home + u8("/Reports"));
        // The template is found relative to this source file, so the test needs the source tree at
        // the path it was compiled from.
        ASSERT_TRUE(
            QFile::copy(QFileInfo(u8(__FILE__)).absolutePath() + u8("/../../reports/domaindetails.frf"),
                        home + u8("/Reports/domaindetails.frf")));
        domain(11, "müller-bäckerei", ".de", 1001, 1);
        c->runCommitted(
            u8("UPDATE DOMAINDATEN SET ADMIN_C = 'DENIC-1001', NAMESERVER1 = 'ns1.kunde.de', "
               "PREIS_VK_PRO_JAHR = 1234.5, PREIS_DNS_VK = 1.25, ZAHLUNGSINTERVALL = 5, AUTH_CODE = :A "
               "WHERE DOMAINID = 11"),
            {{u8("A"), EncryptSecret(u8("Geheim-4711"))}});
        c->runCommitted(
            u8("UPDATE DNSDATEN SET MAILEXCHANGER1 = 'mx.müller-bäckerei.de' WHERE DOMAINID = 11"));
        c->runCommitted(
            u8("INSERT INTO REDIRECTDATEN (DOMAINID, ZIEL, PREIS_VK_PRO_MONAT, EINGERICHTETAM) VALUES "
               "(11, 'http://www.baeckerei-mueller.example/', 2.5, '2024-07-01')"));
        c->tr.commitRetaining();
        g = std::make_unique<TGlobalTables>(&c->db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c->db, &c->tr);
    }
};
} // namespace

TEST_F(DomainSheet, NameRegistryZoneRedirectAndPricesButNoAuthCode) {
    auto r = rep->NewReport();
    r->loadFromFile(rep->ReportFileName(u8("domaindetails.frf")));
    // Has to be set before prepare(), which runs the SQL that selects by it.
    r->setVariable(u8("intDomainID"), 11);
    const report::PreparedReport p = r->prepare();
    ASSERT_EQ(p.pages.size(), 1u);
    const QString pdf = testdb::tempDir() + u8("/domaindetails-11.pdf");
    p.exportPdf(pdf, 150);
    QProcess toText;
    // Needs pdftotext on the search path; "-" sends the text to standard output. If it cannot
    // start, waitForFinished() returns false and the test stops.
    toText.start(u8("pdftotext"), {u8("-layout"), pdf, u8("-")});
    ASSERT_TRUE(toText.waitForFinished(30000));
    const QString paper = QString::fromUtf8(toText.readAllStandardOutput());
    // Stored 1234.5 must print as 1.234,50, interval 5 as "alle 2 Jahre" and 2024-07-01 as
    // 01.07.2024.
    for (const char* expected :
         {"Domaindatenblatt", "müller-bäckerei.de", "xn--mller-bckerei-hfb76a.de", "Redirect",
          "Bäckerei Müller", "DENIC-1001", "ns1.kunde.de", "mx.müller-bäckerei.de", "1.234,50", "1,25",
          "alle 2 Jahre", "http://www.baeckerei-mueller.example/", "2,50", "01.07.2024"})
        EXPECT_TRUE(paper.contains(u8(expected))) << expected << "\n" << paper.toStdString();
    // Looking for the clear text alone would miss a sheet that prints the column as it is stored.
    for (const char* secret : {"Geheim-4711", "enc1:"})
        EXPECT_FALSE(paper.contains(QLatin1String(secret))) << secret;
    // QFile::copy() does not overwrite, so a sheet already kept there stays.
    if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
        QFile::copy(pdf, qEnvironmentVariable("QDR_KEEP_DIR") + u8("/domaindetails-11.pdf"));
}
