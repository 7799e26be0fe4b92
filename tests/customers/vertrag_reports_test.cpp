// The service and class-C sheets as "Drucken" prints them: each its own SQL on its report
// variable, German amounts and dates, the interval as text and the billing state.
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "platform/report/Report.h"
#include "tests/customers/VertragFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

using namespace vertrag_test;

namespace {
// A test writes one contract, then paper() prints its sheet to PDF and returns the text that
// pdftotext reads from it, which expectAll() searches for the expected pieces. SetUp points the
// program directory at a new folder, and paper() copies the report template there, so the sheet is
// loaded by the path the program itself works out. Contract data must be complete before paper()
// is called, because the report is prepared inside it.
struct ContractSheets : VertragFixture {
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    QString home;
    void SetUp() override {
        VertragFixture::SetUp();
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        // A unique folder per test, because QFile::copy refuses to overwrite a template that an
        // earlier test left behind.
        home = testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        QDir().mkpath(home + QStringLiteral("/Reports"));
    }
    // The sheet for the key as PDF, read back as text.
    QString paper(const char* file, const char* variable, int key) {
        const QString name = QString::fromLatin1(file);
        // EXPECT rather than ASSERT, as a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_TRUE(QFile::copy(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                                    QStringLiteral("/../../reports/") + name,
                                home + QStringLiteral("/Reports/") + name));
        // Commits what is still pending on this transaction before the global tables and the
        // report read the data.
        c->tr.commitRetaining();
        g = std::make_unique<TGlobalTables>(&c->db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c->db, &c->tr);
        auto r = rep->NewReport();
        r->loadFromFile(rep->ReportFileName(name));
        // The key must be set before prepare(), which runs the report's queries with it.
        r->setVariable(QLatin1String(variable), key);
        const report::PreparedReport p = r->prepare();
        EXPECT_EQ(p.pages.size(), 1u);
        const QString pdf = testdb::tempDir() + QLatin1Char('/') + name + QStringLiteral(".pdf");
        p.exportPdf(pdf, 150);
        // With QDR_KEEP_DIR set, a copy of the PDF is kept there for looking at by eye.
        if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
            QFile::copy(pdf, qEnvironmentVariable("QDR_KEEP_DIR") + QLatin1Char('/') + name +
                                 QStringLiteral(".pdf"));
        QProcess toText;
        // "-layout" keeps the columns in place and the final "-" sends the text to standard
        // output, where it is read below.
        toText.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(toText.waitForFinished(30000));
        return QString::fromUtf8(toText.readAllStandardOutput());
    }
    static void expectAll(const QString& paper, std::initializer_list<const char*> texts) {
        for (const char* expected : texts)
            EXPECT_TRUE(paper.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                     << paper.toStdString();
    }
};
} // namespace

TEST_F(ContractSheets, TheServiceSheetShowsCustomerCatalogueEntryPricesAndInterval) {
    service(5001, 1001, 802, "j", QDate(2024, 3, 15));
    // Raw values chosen to show the formatting: 1234.5 must print as "1.234,50", interval 2 as
    // "vierteljährlich" and 2024-06-30 as "30.06.2024".
    c->runCommitted(
        QStringLiteral("UPDATE DIENSTLEISTUNGSDATEN SET BEZEICHNUNG = 'Wartung Webshop', "
                       "BUCHUNGSINTERVALL = 2, ABGERECHNET_BIS = '2024-06-30', PREIS_VK_MONATLICH = "
                       "1234.5, MINDESTVERTRAGSLAUFZEIT_MONATE = 12, GEKUENDIGT = 'j', "
                       "KUENDIGUNG_DATUM = '2024-12-31' WHERE ID = 5001"));
    expectAll(paper("dienstleistungendetail.frf", "intDienstleistungsID", 5001),
              {"Vertrag", "Wartung Monatsvertrag · Wartung Webshop", "vom 15.03.2024",
               "gekündigt zum 31.12.2024", "Kunden-Nr. 1001", "O'Brien Hosting", "vierteljährlich",
               "30.06.2024", "1.234,50", "12 Monate"});
}

TEST_F(ContractSheets, TheClassCSheetShowsNetworkRouteSupplierAndPrices) {
    network(60, "Netz Nord", 1003, "10.20.30.1");
    // Here interval 4 must read "jährlich", 2500 "2.500,00" and 99.9 "99,90". The sheet shows
    // "noch nicht abgerechnet" although ABGERECHNET_BIS is filled.
    c->runCommitted(QStringLiteral(
        "UPDATE CLASSC_DATEN SET NET_IP_BIS = '10.20.30.255', NET_NETNAME = 'NORD-NET', ROUTE = "
        "'10.20.30.0/24', ROUTE_ORIGIN = 'AS64500', LIEFERANT = 3001, ZAHLUNGSINTERVALL = 4, PREIS_VK = "
        "2500, "
        "PREIS_EINRICHTUNG_VK = 99.9, EINGERICHTET_AM = '2024-02-01', ABGERECHNET_BIS = '2025-01-31' WHERE "
        "CLASSC_ID = 60"));
    expectAll(paper("class-cdetail.frf", "intClassCID", 60),
              {"Class-C Netz", "Netz Nord · 10.20.30.1 - 10.20.30.255", "Lieferant Rechenzentrum Nord",
               "Müller Söhne", "NORD-NET", "10.20.30.0/24", "AS64500", "jährlich", "2.500,00", "99,90",
               "01.02.2024", "31.01.2025", "noch nicht abgerechnet"});
}
