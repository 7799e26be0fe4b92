// The server sheet as the window's "Drucken" prints it: its own SQL on intServerID, German
// amounts, the IPs and traffic, logins but never a password.
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "platform/report/Report.h"
#include "tests/customers/ServerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

using namespace server_test;

namespace {
// Each test gets a program directory of its own with the real template in it, plus one fully
// filled virtual server, 11, on the dedicated server 10. The tests load a template through rep,
// give it its variable and prepare it. Members go in reverse order, so rep is destroyed before g,
// and both before the connection held by the fixture.
struct ServerSheet : ServerFixture {
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    void SetUp() override {
        ServerFixture::SetUp();
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        // The random directory name matters because QFile::copy does not overwrite: a second test
        // copying to the same place would fail here.
        const QString home =
            testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        QDir().mkpath(home + QStringLiteral("/Reports"));
        // The template is found relative to this source file, so the sheet tested is the one in
        // reports. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                                    QStringLiteral("/../../reports/serverdetail.frf"),
                                home + QStringLiteral("/Reports/serverdetail.frf")));
        server(10, QStringLiteral("ded-kiel"), "n", {});
        // One password goes in encrypted and one as plain text, so the sheet is tested against
        // both forms a column can hold.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, DEDSERVER, KUNDE, "
                "SPEICHERPLATZID, "
                "SERVER_AKTIV, INDIVIDUALPREIS, ZAHLUNGSINTERVALL, ZAHLUNGSPFLICHTIG, PREIS_VK, "
                "PREIS_VK_RESELLER, "
                "PREIS_EINRICHTUNG_VK, EINGERICHTET_AM, ABGERECHNET_BIS, LOGIN_ROBOTER, PASSWORT_ROBOTER, "
                "PASSWORT_TELNET) VALUES (11, 'vs-kiel-01', 'j', 10, 1001, 502, 'j', 'n', 2, 'j', 1234.5, "
                "12, 49, "
                "'2024-03-15', '2024-06-14', 'robot', :R, 'Klartext-Alt')"),
            {{QStringLiteral("R"), EncryptSecret(QStringLiteral("Geheim99"))}});
        for (const char* ip : {"10.0.0.21", "10.0.0.22"})
            c->runCommitted(QStringLiteral("INSERT INTO SERVERIPS (SERVERID, IP) VALUES (11, :IP)"),
                            {{QStringLiteral("IP"), QString::fromLatin1(ip)}});
        // The month is the first day of the previous one: on 17 May, 17 - 17 + 1 gives 1 May, and
        // one month back is 1 April.
        c->runCommitted(
            QStringLiteral("INSERT INTO SERVERTRAFFICDATEN (SERVER, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
                           "(11, DATEADD(-1 MONTH TO CURRENT_DATE - EXTRACT(DAY FROM CURRENT_DATE) + 1), "
                           "2048.125, 'n')"));
        c->tr.commitRetaining();
        g = std::make_unique<TGlobalTables>(&c->db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c->db, &c->tr);
    }
};
} // namespace

// Reads the text back out of the exported PDF, so amounts and dates are compared as printed:
// 1234.5 must come out as 1.234,50 and interval 2 as its word.
TEST_F(ServerSheet, NameIPsGermanAmountsAndNoPassword) {
    auto r = rep->NewReport();
    r->loadFromFile(rep->ReportFileName(QStringLiteral("serverdetail.frf")));
    r->setVariable(QStringLiteral("intServerID"), 11);
    const report::PreparedReport p = r->prepare();
    ASSERT_EQ(p.pages.size(), 1u);
    const QString pdf = testdb::tempDir() + QStringLiteral("/serverdetail-11.pdf");
    p.exportPdf(pdf, 150);
    QProcess toText;
    toText.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // False as well when pdftotext cannot be started, so the test needs that tool on the path.
    ASSERT_TRUE(toText.waitForFinished(30000));
    const QString paper = QString::fromUtf8(toText.readAllStandardOutput());
    for (const char* expected : {"Serverdatenblatt", "vs-kiel-01", "virtueller Webserver auf ded-kiel",
                                 "O'Brien Hosting", "Web L mit Domain", "vierteljährlich", "1.234,50",
                                 "49,00", "15.03.2024", "10.0.0.21", "10.0.0.22", "2.048,125", "robot"})
        EXPECT_TRUE(paper.contains(QString::fromUtf8(expected))) << expected << "\n" << paper.toStdString();
    // The prefix enc1: is looked for too, since printing the encrypted form would also be a leak.
    for (const char* secret : {"Geheim99", "Klartext-Alt", "enc1:"})
        EXPECT_FALSE(paper.contains(QLatin1String(secret))) << secret;
    if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
        QFile::copy(pdf, qEnvironmentVariable("QDR_KEEP_DIR") + QStringLiteral("/serverdetail-11.pdf"));
}

// The column is selected under the alias K, so a check on the names of the result columns would
// not notice it. The refusal is expected from prepare, as loading stands outside the try, and its
// message must name the real column.
TEST_F(ServerSheet, ATemplateNamingAServerPasswordIsRefused) {
    for (const char* column :
         {"PASSWORT_TELNET", "PASSWORT_SUPERUSER", "PASSWORT_WEBMIN", "PASSWORT_ROBOTER"}) {
        auto r = rep->NewReport();
        r->loadFromText(QStringLiteral("dataset name=qryK | SELECT %1 AS K FROM SERVER\n"
                                       "band type=ReportTitle\n text x=0 | [qryK.\"K\"]\n")
                            .arg(QLatin1String(column)));
        try {
            r->prepare();
            ADD_FAILURE() << column;
        } catch (const report::ReportError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(column))) << e.message().toStdString();
        }
    }
}
