/*
 * Runs the report engine, the preview, the designer and the two own-report features against a real
 * copy of the database and the report templates. The fixture builds a private program folder and
 * an open transaction for each test, and the tests add their vouchers, addresses or open items in
 * that transaction. Most results are checked by exporting a PDF and reading its text back with the
 * pdftotext and pdfinfo programs, so layout and number formats are covered too. Dialogs never wait
 * for a user: a modal handler answers them, and tests that need a real answer install their own.
 */
#include "core/uEigeneReports.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>

using db::Sql;

namespace {

// Runs a program to its end and returns its standard output. The checks are EXPECTs because a
// function that returns a value can't use ASSERT. After a failed start or a timeout the caller
// therefore still gets a string, possibly empty, and its own checks fail as well.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
QString pdfText(const QString& file) {
    // -layout keeps table columns on one line, which lets a test compare a label together with its
    // amount. The final "-" sends the text to standard output instead of a file.
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
}
int pdfPages(const QString& file) {
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    for (const QString& l : info.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("Pages:"))) return l.mid(6).trimmed().toInt();
    // No "Pages:" line was found. -1 can't equal a real page count, so the comparison in the test
    // fails.
    return -1;
}
// Runs of blanks collapsed, so layout columns compare as words.
QString squeeze(QString s) {
    // Line breaks are not in the class on purpose: the text stays split into lines, so an expected
    // string matches only if it was printed on one line.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return s.replace(blanks, QStringLiteral(" "));
}

// QDR_KEEP_DIR=folder keeps the test's PDFs for a look at them.
void keep(const QString& file) {
    if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
        QFile::copy(file,
                    qEnvironmentVariable("QDR_KEEP_DIR") + QLatin1Char('/') + QFileInfo(file).fileName());
}

struct Form : TQuandrelForm {
    explicit Form(QWidget* owner) : TQuandrelForm(owner) { setObjectName(QStringLiteral("fmAdressen")); }
    int variablesSet = 0;
    void SetReportVariables() override { ++variablesSet; }
};

// Member order matters: c opens the file named by path, and g and rep are built on pointers into
// c. Destruction runs backwards, so rep and g are gone before the connection closes.
struct ReportsFixture : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    std::unique_ptr<TGlobalTables> g;
    std::unique_ptr<TfmReport> rep;
    QString reportDir;
    vcl::ModalHandler oldModal;

    void SetUp() override {
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        GlobalSettings.PrinterIndex = 100000; // no such printer: output goes to PDF
        // A new folder name for each test keeps them apart: some write templates or save over a
        // copied one, and the next test must start from the originals again.
        const QString home =
            testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        reportDir = home + QStringLiteral("/Reports");
        QDir().mkpath(reportDir + QStringLiteral("/Unterreports"));
        // The templates are looked up relative to this source file, two folders up and then in
        // reports, so the working directory doesn't matter as long as __FILE__ is an absolute
        // path.
        const QDir src(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../reports"));
        for (const QString& f : src.entryList({QStringLiteral("*.frf")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(f), reportDir + QLatin1Char('/') + f));
        c.tr.start();
        // These values reappear in the expected texts. The PDF folder is stored relative and with
        // a backslash; the print and preview tests expect it to come out as ExeDir plus "PDF/".
        c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Netzwerk Muster GmbH', FIRMASTRASSE = "
                             "'Hafenstraße 12', FIRMAORT = '20457 Hamburg', FIRMATELEFON = '040 123456', "
                             "FIRMAEMAIL = 'buchhaltung@muster.de', FIRMAUSTID = 'DE123456789', "
                             "DEFAULTPDFVERZEICHNIS = 'PDF\\', EMAIL_PASSWORT = 'geheim'"));
        c.run(QStringLiteral(
            "INSERT INTO EIGENEBANKDATEN (BEZEICHNUNG, BANKLEITZAHL, BANKNAME, KONTO_NR) VALUES "
            "('Haupt', '20050550', 'Hamburger Sparkasse', '1234567890')"));
        // The settings are committed before g opens its tables, since g is given only the database
        // and not this transaction. The transaction started next stays open for the test. rep is
        // given that one, which is why it can read rows that voucher() inserts and never commits.
        c.tr.commit();
        c.tr.start();
        g = std::make_unique<TGlobalTables>(&c.db);
        g->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c.db, &c.tr);
        // By default every dialog is answered with Rejected at once, so an unexpected one can't
        // block the run.
        oldModal = vcl::SetModalHandler([](QDialog&) { return int(QDialog::Rejected); });
    }
    // The handler is global to the process, and the ones set by tests capture that test's local
    // variables by reference. Putting the old one back keeps a later dialog from reaching
    // variables that no longer exist.
    void TearDown() override { vcl::SetModalHandler(oldModal); }

    // Creates one voucher with its positions and then computes its totals in SQL from the inserted
    // rows. It needs at least one position: with none the sums would be NULL, and so would the
    // total. Nothing is committed.
    void voucher(int nr, int positions) {
        c.run(QStringLiteral(
                  "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGDATUM, KUNDENNR, KUNDENFIRMA, "
                  "KUNDENNAME, KUNDENSTRASSE, KUNDENPLZORT, KUNDENLAND, ZAHLUNGSART, NETTOTAGE, "
                  "KUNDENUMSTID, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, MWST) VALUES (:N, 0, 0, "
                  "'2026-12-21', "
                  "10001, 'Bäckerei Schröder KG', 'Frau Anna Schröder', 'Lindenweg 3', '22767 Hamburg', 'D', "
                  "'ELV', 14, 'DE987654321', 'EUR', 1, 19)"),
              {{QStringLiteral("N"), nr}});
        c.run("UPDATE WAEHRUNGEN SET SYMBOL = '€' WHERE KUERZEL = 'EUR'");
        for (int i = 1; i <= positions; ++i) {
            // Every third position is a book at 7 % for 10.00, the others are at 19 %: the first
            // costs 1234.50, the rest 19.90 each. Both VAT rates therefore appear from three
            // positions on.
            const bool books = i % 3 == 0;
            const double price = i == 1 ? 1234.5 : books ? 10.0 : 19.9;
            // The position number is the voucher number times 10000 plus the index, for example
            // 47110001 for the first of voucher 4711. That keeps the numbers unique across
            // vouchers as long as one voucher has fewer than 10000 positions.
            c.run(QStringLiteral(
                      "INSERT INTO BELEGPOSITIONEN (POSITIONSID, BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, "
                      "STUECK, GESAMTPREIS, ARTIKELNUMMER, MWST) VALUES (:P, :N, 'WEB', :B, :PR, 1, :PR, "
                      ":A, :M)"),
                  {{QStringLiteral("P"), nr * 10000 + i},
                   {QStringLiteral("N"), nr},
                   {QStringLiteral("B"), i == 1  ? QStringLiteral("Webhosting Business, Laufzeit 12 Monate "
                                                                   "(01.01.2027 - 31.12.2027) inkl. 5 Domains")
                                         : books ? QStringLiteral("Handbuch Webhosting")
                                                 : QStringLiteral("Domain schroeder-backwaren.de")},
                   {QStringLiteral("PR"), price},
                   {QStringLiteral("A"), books ? 4242 : 1000 + i},
                   {QStringLiteral("M"), books ? 7.0 : 19.0}});
        }
        // For four positions: net 1234.50 + 19.90 + 10.00 + 19.90 = 1284.30. VAT at 19 % on
        // 1274.30 is 242.117, rounded to 242.12 by the cast, and 7 % on 10.00 is 0.70. With fewer
        // than three positions there is no 7 % row, so MWST2 becomes NULL.
        c.run(QStringLiteral(
                  "UPDATE BELEGE B SET NETTOSUMME_FREMD = (SELECT SUM(GESAMTPREIS) FROM BELEGPOSITIONEN P "
                  "WHERE P.BELEGNR = B.BELEGNR), MWST1 = (SELECT CAST(SUM(GESAMTPREIS) * 0.19 AS "
                  "NUMERIC(18,2)) FROM BELEGPOSITIONEN P WHERE P.BELEGNR = B.BELEGNR AND MWST = 19), "
                  "MWST2 = (SELECT CAST(SUM(GESAMTPREIS) * 0.07 AS NUMERIC(18,2)) FROM BELEGPOSITIONEN P "
                  "WHERE P.BELEGNR = B.BELEGNR AND MWST = 7) WHERE BELEGNR = :N"),
              {{QStringLiteral("N"), nr}});
        // A second statement, because it adds up the columns the one before has just filled.
        // COALESCE keeps a missing 7 % part from turning the whole total into NULL. With four
        // positions: 1284.30 + 242.12 + 0.70 = 1527.12.
        c.run(QStringLiteral("UPDATE BELEGE SET GESAMTPREIS = NETTOSUMME_FREMD + MWST1 + COALESCE(MWST2, 0) "
                             "WHERE BELEGNR = :N"),
              {{QStringLiteral("N"), nr}});
    }
};

} // namespace

// Follows one invoice from the database rows to the text in the PDF. The amounts are the totals
// worked out in voucher(), in German notation, and the due date is the voucher date plus the 14
// days in NETTOTAGE: 21.12.2026 becomes 04.01.2027.
TEST_F(ReportsFixture, InvoiceShowsHeadPositionsVatLinesAndTotals) {
    voucher(4711, 4);
    rep->OpenVoucherReportData(4711);
    auto r = rep->NewReport();
    r->loadFromFile(rep->ReportFileName(QStringLiteral("Rechnung.frf")));
    const report::PreparedReport p = r->prepare();
    // Fatal, because the text "Seite 1 von 1" expected below makes sense only for a single page.
    ASSERT_EQ(p.pages.size(), 1u);
    const QString file = testdb::tempDir() + QStringLiteral("/Rechnung4711.pdf");
    p.exportPdf(file, 150);
    const QString text = squeeze(pdfText(file));
    for (const QString& expected : {QStringLiteral("Netzwerk Muster GmbH"),
                                    QStringLiteral("Hafenstraße 12 · 20457 Hamburg"),
                                    QStringLiteral("Bäckerei Schröder KG"),
                                    QStringLiteral("Lindenweg 3"),
                                    QStringLiteral("22767 Hamburg"),
                                    QStringLiteral("Rechnung Nr. 4711"),
                                    QStringLiteral("21.12.2026"),
                                    QStringLiteral("10001"),
                                    QStringLiteral("DE987654321"),
                                    QStringLiteral("Webhosting Business"),
                                    QStringLiteral("1.234,50"),
                                    QStringLiteral("19,90"),
                                    QStringLiteral("4242"),
                                    QStringLiteral("Handbuch Webhosting"),
                                    QStringLiteral("Nettobetrag 1.284,30"),
                                    QStringLiteral("zzgl. 19 % MwSt. 242,12"),
                                    QStringLiteral("zzgl. 7 % MwSt. 0,70"),
                                    QStringLiteral("Rechnungsbetrag 1.527,12 €"),
                                    QStringLiteral("Lastschrift"),
                                    QStringLiteral("zahlbar bis 04.01.2027 ohne Abzug"),
                                    QStringLiteral("Hamburger Sparkasse"),
                                    QStringLiteral("Seite 1 von 1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    keep(file);
}

// The time is only printed, never checked, so a slow machine can't fail this test. What it does
// check is the page break: number of pages, page numbering and the header repeated on later pages.
TEST_F(ReportsFixture, ThousandPositionsBreakIntoNumberedPagesAndAreTimed) {
    voucher(4712, 1000);
    rep->OpenVoucherReportData(4712);
    QElapsedTimer t;
    t.start();
    auto r = rep->NewReport();
    r->loadFromFile(rep->ReportFileName(QStringLiteral("Rechnung.frf")));
    const report::PreparedReport p = r->prepare();
    const QString file = testdb::tempDir() + QStringLiteral("/Rechnung4712.pdf");
    p.exportPdf(file, 300);
    keep(file);
    // Covers loading, preparing and exporting, plus the copy made by keep() if that is switched
    // on. Inserting the positions and opening the voucher data happen before the clock starts.
    const double secs = double(t.elapsed()) / 1000;
    const int pages = int(p.pages.size());
    std::cout << "Rechnung mit 1000 Positionen: " << pages << " Seiten in " << secs
              << " s = " << (secs > 0 ? pages / secs : 0) << " Seiten/s" << std::endl;
    ASSERT_GT(pages, 20);
    // The page count of the prepared report and that of the written PDF come from different
    // sources, so a page lost in the export shows up here.
    EXPECT_EQ(pdfPages(file), pages);
    const QString text = squeeze(pdfText(file));
    // Page 2 already names the total, so the number of pages has to be known before the text of
    // the early pages is final.
    EXPECT_TRUE(text.contains(QStringLiteral("Seite 2 von %1").arg(pages)));
    EXPECT_TRUE(text.contains(QStringLiteral("Rechnung Nr. 4712 vom 21.12.2026"))); // header of later pages
    EXPECT_TRUE(text.contains(QStringLiteral("Rechnungsbetrag")));
}

// SetUp chose a printer index that doesn't exist, which sends the job to a PDF. Three positions
// fit on one page, so two copies must give one file with two pages.
TEST_F(ReportsFixture, PrintWithoutPrinterWritesEveryCopyToPdf) {
    voucher(4713, 3);
    rep->OpenVoucherReportData(4713);
    rep->PrintReport(QStringLiteral("Rechnung.frf"), 2);
    ASSERT_FALSE(rep->LastPrintFile.isEmpty());
    EXPECT_TRUE(rep->LastPrintFile.startsWith(GlobalSettings.ExeDir + QStringLiteral("PDF/")));
    EXPECT_EQ(pdfPages(rep->LastPrintFile), 2);
}

TEST_F(ReportsFixture, MissingOrBrokenTemplatesRaiseAndNamesStayInTheReportFolder) {
    const QString full = GlobalTables->ReportDirectory() + QStringLiteral("fehlt.frf");
    const QString expected =
        QStringLiteral("Report Datei %1 kann nicht geladen werden (wahrscheinlich ist der Pfad "
                       "und/oder der Dateiname falsch!)!")
            .arg(full);
    // The unary plus turns each lambda into a plain function pointer. Without it the two lambdas
    // would have different types and could not share one initializer list.
    for (auto op : {+[](TfmReport& r) { r.PrintReport(QStringLiteral("fehlt.frf"), 1); },
                    +[](TfmReport& r) { r.PreviewReport(QStringLiteral("fehlt.frf")); }}) {
        try {
            op(*rep);
            ADD_FAILURE() << "no error";
        } catch (const report::ReportError& e) {
            EXPECT_EQ(e.message(), expected);
        }
    }
    // A template that fails to prepare is not printed either.
    QFile bad(reportDir + QStringLiteral("/Unterreports/kaputt.frf"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The template loads, but it names a field that doesn't exist in its dataset, so the error
    // comes only while the report is being prepared.
    bad.write("band type=ReportTitle\n text x=0 | [ibqryBeleg.\"GIBTESNICHT\"]\n");
    bad.close();
    // A marker value: if it is still there after the exception, PrintReport failed before it
    // recorded any output file.
    rep->LastPrintFile = QStringLiteral("unverändert");
    EXPECT_THROW(rep->PrintReport(QStringLiteral("Unterreports\\kaputt.frf"), 1), report::ReportError);
    EXPECT_EQ(rep->LastPrintFile, QStringLiteral("unverändert"));

    // Backslashes in a stored name are accepted and turned into slashes, so subfolders work with
    // either spelling.
    EXPECT_EQ(rep->ReportFileName(QStringLiteral("Unterreports\\kaputt.frf")),
              reportDir + QStringLiteral("/Unterreports/kaputt.frf"));
    // A name must lead to a file below the report folder. Refused are steps to a parent, absolute
    // paths, drive letters, the empty name, and a path that enters a subfolder but leaves again:
    // Unterreports\..\..\x.frf goes down one level and up two.
    for (const char* name : {"..\\quandrel.ini", "../../etc/passwd", "/etc/passwd", "C:\\Reports\\x.frf",
                             "Unterreports\\..\\..\\x.frf", ""}) {
        try {
            rep->ReportFileName(QString::fromUtf8(name));
            ADD_FAILURE() << "accepted " << name;
        } catch (const report::ReportError& e) {
            // The start of the message is compared so that a plain "file not found" error, which
            // is a ReportError too, doesn't count as a refusal.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Der Reportname")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("außerhalb des Reportverzeichnisses")));
        }
    }
}

// Two different answers are expected. A password column exists but is withheld, with or without
// the "GlobalTables." prefix, and the message names the field. A stored procedure isn't offered as
// a dataset at all, so the message names the dataset just as the template wrote it.
TEST_F(ReportsFixture, TemplatesReachNoSecretsAndNoStoredProcedures) {
    voucher(4714, 1);
    rep->OpenVoucherReportData(4714);
    struct Case {
        const char* expr;
        const char* message;
    } cases[] = {
        {"IBDefaultSettingsTable.\"EMAIL_PASSWORT\"",
         "Feld \"EMAIL_PASSWORT\" steht Reports nicht zur Verfügung"},
        {"GlobalTables.IBDefaultSettingsTable.\"UPDATE_PROXY_PWD\"",
         "Feld \"UPDATE_PROXY_PWD\" steht Reports nicht zur Verfügung"},
        {"IBDefaultSettingsTable.\"EMAILIMPORT_PASSWORT\"",
         "Feld \"EMAILIMPORT_PASSWORT\" steht Reports nicht zur Verfügung"},
        {"ibqryBelegKunde.\"SUPPORTPASSWORT\"", "Feld \"SUPPORTPASSWORT\" steht Reports nicht zur Verfügung"},
        {"SP_RechnungBuchen.\"X\"", "Datenset \"SP_RechnungBuchen\" nicht gefunden"},
        {"GlobalTables.Sp_Guthaben_Gutschriften.\"X\"",
         "Datenset \"GlobalTables.Sp_Guthaben_Gutschriften\" nicht gefunden"},
    };
    for (const Case& cs : cases) {
        auto r = rep->NewReport();
        r->loadFromText(
            QStringLiteral("band type=ReportTitle\n text x=0 | [%1]\n").arg(QString::fromUtf8(cs.expr)));
        try {
            r->prepare();
            ADD_FAILURE() << cs.expr;
        } catch (const report::ReportError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(cs.message));
        }
    }
    // The rest of the settings row is there.
    auto r = rep->NewReport();
    r->loadFromText(QStringLiteral(
        "band type=ReportTitle\n text x=0 | [GlobalTables.IBDefaultSettingsTable.\"FIRMANAME\"]\n"));
    // The template has one band with one text, so that text is the first item of the first page
    // and can be read without going through a PDF.
    EXPECT_EQ(r->prepare().pages[0].items[0].text, QStringLiteral("Netzwerk Muster GmbH"));
}

TEST_F(ReportsFixture, TemplateSqlNamingASecretColumnAnywhereIsRefused) {
    // Gives the queries on ADRESSEN a row to work on, also the permitted one at the end, whose
    // text can only be printed if the query returns something.
    c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, NAME, KREDITKARTENNR) VALUES "
                         "(9001, 9001, 'j', 'Muster', '4111111111111234')"));
    // Each query gives its result the harmless name K or uses the column only to filter or sort,
    // so looking at the result's field names would not be enough. The variants cover a function
    // call, lower case with an alias, a quoted name, another table, and a name that follows a
    // comment.
    const char* refused[] = {
        "SELECT TRIM(KREDITKARTENNR) AS K FROM ADRESSEN",
        "SELECT a.kreditkartennr || '' AS K FROM ADRESSEN a",
        "SELECT NAME AS K FROM ADRESSEN WHERE \"KREDITKARTENNR\" STARTING WITH '4'",
        "SELECT SUBSTRING(EMAIL_PASSWORT FROM 1 FOR 3) AS K FROM DEFAULTSETTINGS",
        "SELECT NAME AS K FROM ADRESSEN ORDER BY /* x */ KREDITKARTENNR",
    };
    for (const char* sql : refused) {
        auto r = rep->NewReport();
        r->loadFromText(
            QStringLiteral("dataset name=qryK | %1\nband type=ReportTitle\n text x=0 | [qryK.\"K\"]\n")
                .arg(QString::fromUtf8(sql)));
        try {
            r->prepare();
            ADD_FAILURE() << sql;
        } catch (const report::ReportError& e) {
            // Only the fixed parts around the field name are compared, so the spelling in which
            // the message repeats it is left open.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Feld \"")) &&
                        e.message().endsWith(QStringLiteral("\" steht Reports nicht zur Verfügung")))
                << sql << ": " << e.message().toStdString();
        }
    }
    // The name in a text or a comment is no column.
    auto r = rep->NewReport();
    r->loadFromText(
        QStringLiteral("dataset name=qryK | SELECT 'KREDITKARTENNR' AS K FROM ADRESSEN -- KREDITKARTENNR\n"
                       "band type=ReportTitle\n text x=0 | [qryK.\"K\"]\n"));
    EXPECT_EQ(r->prepare().pages[0].items[0].text, QStringLiteral("KREDITKARTENNR"));
}

// Covers the life of the own-reports menu: building it for one window, running an entry, adding
// one through the dialogs and running that. The expected order of the entries is the order of
// insertion and not alphabetical, since "Kundenblatt" comes before "Etiketten".
TEST_F(ReportsFixture, OwnReportsMenuListsRowsAndAddsOneCommitted) {
    c.run(QStringLiteral(
        "INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('b.frf', 'Zweiter', "
        "'fmDomains')"));
    c.run(QStringLiteral("INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('kunde.frf', "
                         "'Kundenblatt', 'fmAdressen')"));
    c.run(QStringLiteral("INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('fehlt.frf', "
                         "'Etiketten', 'fmAdressen')"));
    // The form is created on the database alone, without this transaction, so the rows have to be
    // committed to be visible to it.
    c.tr.commit();
    InstallOwnReportsMenu();
    Form* f = TQuandrelForm::CreateOnDatabase<Form>(nullptr, &c.db, false);
    // The form has no parent widget that would delete it, so the test takes ownership here.
    std::unique_ptr<Form> owner(f);
    QMenu menu;
    BuildOwnReportsMenu(*f, menu);
    // Reads the menu anew at each call, because AddOwnReport changes it. Separators show as "-" so
    // that their position is compared as well.
    auto captions = [&] {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Kundenblatt"), QStringLiteral("Etiketten"),
                                       QStringLiteral("-"), QStringLiteral("Neuen Report hinzufügen")}));
    // The files are in the order of the menu entries, and RunOwnReport takes the index in this
    // list: 1 stands for fehlt.frf, which was registered but doesn't exist on disk.
    EXPECT_EQ(OwnReportFiles(menu), (QStringList{QStringLiteral("kunde.frf"), QStringLiteral("fehlt.frf")}));

    // Clicking an entry whose file is missing: variables set, then the loading error.
    EXPECT_THROW(RunOwnReport(*f, menu, 1), report::ReportError);
    EXPECT_EQ(f->variablesSet, 1);

    // Add one from a subfolder: file dialog and description answered.
    QFile tpl(reportDir + QStringLiteral("/Unterreports/liste.frf"));
    ASSERT_TRUE(tpl.open(QIODevice::WriteOnly));
    tpl.write("band type=ReportTitle\n text x=0 w=50 | Liste\n");
    tpl.close();
    QStringList asked;
    // Replaces the handler from SetUp and answers each dialog by its type. The object names are
    // collected in asked, which later shows which dialogs a click has opened.
    vcl::SetModalHandler([&](QDialog& d) {
        asked << d.objectName();
        if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
            // canonicalPath resolves symbolic links, so the comparison also holds where the
            // temporary folder is reached through one.
            EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(reportDir).canonicalPath());
            EXPECT_TRUE(fd->nameFilters().join(QString()).contains(QStringLiteral("*.frf")));
            fd->selectFile(reportDir + QStringLiteral("/Unterreports/liste.frf"));
            return int(QDialog::Accepted);
        }
        if (auto* in = qobject_cast<QInputDialog*>(&d)) {
            EXPECT_EQ(in->windowTitle(), QStringLiteral("Beschreibung"));
            // The suggested description is the chosen file relative to the report folder, with
            // slashes. The same relative form is what must be stored in DATEINAME.
            EXPECT_EQ(in->textValue(), QStringLiteral("Unterreports/liste.frf"));
            in->setTextValue(QStringLiteral("Kundenliste"));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected); // the preview
    });
    AddOwnReport(*f, menu);
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Kundenblatt"), QStringLiteral("Etiketten"),
                                       QStringLiteral("Kundenliste"), QStringLiteral("-"),
                                       QStringLiteral("Neuen Report hinzufügen")}));
    // The action carries its index in the list of files. The new entry is the third, placed before
    // the separator, so it gets 2.
    EXPECT_EQ(menu.actions()[2]->data().toInt(), 2);
    // Committed at once: another attachment sees the row.
    testdb::Conn other(path);
    other.tr.start();
    EXPECT_EQ(
        other
            .scalar(QStringLiteral("SELECT COUNT(*) FROM EIGENEREPORTS WHERE FORMULAR = 'fmAdressen' AND "
                                   "DATEINAME = 'Unterreports/liste.frf' AND BESCHREIBUNG = 'Kundenliste'"))
            .toInt(),
        1);
    other.tr.commit();
    // And the new entry runs its template in the preview.
    asked.clear();
    menu.actions()[2]->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("frPreview")});
    // One call from the entry with the missing file and one from this click. Adding the report did
    // not ask the window for variables.
    EXPECT_EQ(f->variablesSet, 2);
}

// First checks one telling text in selected templates, then makes sure that each template in the
// folder can be prepared on this schema, so a renamed column is noticed here.
TEST_F(ReportsFixture, ShippedListTemplatesRunOnTheSchema) {
    voucher(4715, 2);
    // 1234.50 less 234.50 already paid leaves 1000.00, the amount expected in the account
    // statement below.
    c.run(QStringLiteral(
        "INSERT INTO OFFENEPOSTEN (OPNR, OPART, BELEGTYP, BELEGNR, KUNDENNR, KUNDENFIRMA, BELEGDATUM, "
        "BELEGBETRAG, BISHERBEZAHLT, ABGESCHLOSSEN) VALUES (1, 0, 0, 4715, 10001, 'Bäckerei Schröder "
        "KG', '2026-12-21', 1234.5, 234.5, 'n')"));
    // The map of global variables is static and would carry over into later tests, which is why
    // the entry is removed at the end.
    report::Report::globalVariables().insert(QStringLiteral("INTKUNDENNR"), 10001);
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"offeneposten.frf", "Bäckerei Schröder KG"},
        {"zahlungsarten.frf", "Lastschrift"},
        {"kundenhistorie.frf", "4715"},
        {"Kontoauszug.frf", "1.000,00"},
    };
    for (const Case& cs : cases) {
        auto r = rep->NewReport();
        r->loadFromFile(rep->ReportFileName(QString::fromUtf8(cs.file)));
        const report::PreparedReport p = r->prepare();
        const QString file =
            testdb::tempDir() + QLatin1Char('/') + QString::fromUtf8(cs.file) + QStringLiteral(".pdf");
        p.exportPdf(file, 150);
        keep(file);
        EXPECT_TRUE(squeeze(pdfText(file)).contains(QString::fromUtf8(cs.expected))) << cs.file;
    }
    // every other shipped template reads the real schema and renders at least one page
    const QDir dir(GlobalTables->ReportDirectory());
    // The loop also reaches Rechnung.frf, although no voucher was opened with
    // OpenVoucherReportData here. A template must therefore give a page even when its dataset has
    // not been set up for a voucher.
    for (const QString& name : dir.entryList({QStringLiteral("*.frf")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        auto r = rep->NewReport();
        r->loadFromFile(rep->ReportFileName(name));
        EXPECT_GE(r->prepare().pages.size(), 1u);
    }
    report::Report::globalVariables().remove(QStringLiteral("INTKUNDENNR"));
}

// The chain under test: the send button in the preview asks for a file name, the PDF is written
// there, and MailHandler receives the path and a subject, here the template name without its
// extension.
TEST_F(ReportsFixture, PreviewShowsPagesAndTheSendButtonAndSavesThePdfForMailing) {
    voucher(4716, 2);
    rep->OpenVoucherReportData(4716);
    QString sentFile, sentSubject;
    rep->MailHandler = [&](const QString& f, const QString& s) {
        sentFile = f;
        sentSubject = s;
    };
    const QString target = testdb::tempDir() + QStringLiteral("/versand.pdf");
    int pages = 0;
    bool sendVisible = false;
    vcl::SetModalHandler([&](QDialog& d) {
        if (d.objectName() == QLatin1String("frPreview")) {
            pages = int(d.findChildren<QLabel*>(QRegularExpression(QStringLiteral("^page\\d+$"))).size());
            auto* send = d.findChild<QPushButton*>(QStringLiteral("btSendMail"));
            // isHidden() asks whether the button itself was hidden. isVisible() would also be
            // false just because the dialog around it has not been shown.
            sendVisible = send && !send->isHidden();
            // The click opens the file dialog while this handler is still running, so the handler
            // is entered a second time and answers that dialog in the branch below before click()
            // returns.
            if (send) send->click();
            return int(QDialog::Rejected);
        }
        if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
            EXPECT_EQ(QDir(fd->directory()).absolutePath(),
                      QDir(GlobalSettings.ExeDir + QStringLiteral("PDF")).absolutePath());
            fd->selectFile(target);
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    });
    rep->PreviewReport(QStringLiteral("Rechnung.frf"));
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(sendVisible);
    EXPECT_EQ(sentFile, target);
    EXPECT_EQ(sentSubject, QStringLiteral("Rechnung"));
    EXPECT_TRUE(squeeze(pdfText(target)).contains(QStringLiteral("Rechnung Nr. 4716")));
}

TEST_F(ReportsFixture, DesignerEditsATemplateWithLivePreviewAndSavesInTheReportFolder) {
    rep->SetDesignerDirectories();
    EXPECT_EQ(rep->DesignerDirectory(), GlobalTables->ReportDirectory());
    QString status;
    // Plays the user of the designer: changes the text, waits for the preview, reads the status
    // and saves. The order counts, since the status has to be read after the wait and while the
    // dialog still exists.
    vcl::SetModalHandler([&](QDialog& d) {
        if (d.objectName() != QLatin1String("frDesigner")) return int(QDialog::Rejected);
        auto* ed = d.findChild<QPlainTextEdit*>(QStringLiteral("edTemplate"));
        EXPECT_TRUE(ed->toPlainText().contains(QStringLiteral("Zahlungsarten")));
        ed->setPlainText(ed->toPlainText() +
                         QStringLiteral("band type=Summary height=5\n text x=0 w=50 | Ende\n"));
        // qWait keeps the event loop running, which a plain sleep would not, so a delayed update
        // can take place. The wait has to stay longer than the delay of the preview.
        QTest::qWait(900); // the live preview follows the text
        status = d.findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
        d.findChild<QPushButton*>(QStringLiteral("btSave"))->click();
        return int(QDialog::Rejected);
    });
    rep->ShowDesigner(QStringLiteral("zahlungsarten.frf"));
    EXPECT_EQ(status, QStringLiteral("1 Seite(n)"));
    QFile saved(reportDir + QStringLiteral("/zahlungsarten.frf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file saved is the copy in this test's own folder, so the original template is not
    // changed.
    EXPECT_TRUE(saved.readAll().endsWith("| Ende\n"));
}

TEST_F(ReportsFixture, OwnReportsWindowEditsTheRegistrationsOrderedByWindowAndCaption) {
    // The rows go in as z, b, a, the reverse of the expected order, so a table that merely
    // returned them as inserted would fail. They are sorted by FORMULAR first and by BESCHREIBUNG
    // within it.
    c.run(QStringLiteral(
        "INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('z.frf', 'Zettel', "
        "'fmDomains')"));
    c.run(QStringLiteral(
        "INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('b.frf', 'Blatt', "
        "'fmAdressen')"));
    c.run(QStringLiteral(
        "INSERT INTO EIGENEREPORTS (DATEINAME, BESCHREIBUNG, FORMULAR) VALUES ('a.frf', 'Adressliste', "
        "'fmAdressen')"));
    c.tr.commit();
    std::unique_ptr<TfmEigeneReports> w(
        TQuandrelForm::CreateOnDatabase<TfmEigeneReports>(nullptr, &c.db, true));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Eigene Reports"));
    db::Table& t = *w->ibtblEigeneReports;
    ASSERT_TRUE(t.active());
    QStringList rows;
    for (t.first(); !t.eof(); t.next())
        rows << t.value(QStringLiteral("FORMULAR")).toString() + QLatin1Char('/') +
                    t.value(QStringLiteral("BESCHREIBUNG")).toString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("fmAdressen/Adressliste"), QStringLiteral("fmAdressen/Blatt"),
                                 QStringLiteral("fmDomains/Zettel")}));
    QStringList headers;
    for (int i = 0; i < w->cxGrid->model()->columnCount(); ++i)
        if (!w->cxGrid->isColumnHidden(i))
            headers << w->cxGrid->model()->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("Formular"), QStringLiteral("Beschreibung"),
                                    QStringLiteral("Dateiname")}));
    // Deleting asks nothing.
    testdb::DialogRecorder dialogs;
    // The loop above left the table at its end. Moving to the first row gives the delete button a
    // current record, and three rows become two.
    t.first();
    w->findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.last().toStdString();
    EXPECT_EQ(t.recordCount(), 2);
}

namespace {
// Open items of customer 10001 as booking, payment entry and the credit account leave them.
void statementItems(ReportsFixture& f) {
    // The address carries the salutation for the greeting and is tied to the open items by
    // customer number 10001.
    f.c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, FIRMA, NAME, STRASSE, PLZ, ORT, "
                           "BRIEFANREDE) VALUES (1, 10001, 'j', 'Bäckerei Schröder KG', 'Anna Schröder', "
                           "'Lindenweg 3', '22767', 'Hamburg', 'Sehr geehrte Frau Schröder')"));
    // Only the partly paid invoice and the credit note not yet paid out count as open for the
    // customer: 1000.00 - 50.00 = 950.00. Each other item is there to be left out for a reason of
    // its own.
    struct Item {
        int opart, type;
        double amount, paid;
        const char* closed;
    } items[] = {
        {0, 0, 1234.5, 234.5, "n"}, // invoice, partly paid: 1.000,00 open
        {0, 1, 120, 0, "j"},        // credit note settled into the credit account
        {0, 1, 50, 0, "n"},         // credit note still to be paid out: -50,00
        {0, 0, 80, 80, "j"},        // paid invoice
        {1, 0, 999, 0, "n"},        // a supplier's item under the same number
    };
    int nr = 1;
    for (const Item& it : items) {
        f.c.run(
            QStringLiteral("INSERT INTO OFFENEPOSTEN (OPNR, OPART, BELEGTYP, BELEGNR, KUNDENNR, KUNDENFIRMA, "
                           "BELEGDATUM, FAELLIGAM, BELEGBETRAG, BISHERBEZAHLT, ABGESCHLOSSEN, "
                           "BELEGWAEHRUNG_KURSZUEURO) VALUES (:N, :A, :T, :N, 10001, 'Bäckerei Schröder KG', "
                           "'2026-12-01', '2026-12-15', :B, :P, :C, 1)"),
            {{QStringLiteral("N"), nr++},
             {QStringLiteral("A"), it.opart},
             {QStringLiteral("T"), it.type},
             {QStringLiteral("B"), it.amount},
             {QStringLiteral("P"), it.paid},
             {QStringLiteral("C"), QString::fromLatin1(it.closed)}});
    }
}
// Renders a template to a PDF named after it and returns the text. A second call for the same
// template writes to the same path, which does no harm because the text of the first has already
// been read.
QString reportText(ReportsFixture& f, const char* file) {
    auto r = f.rep->NewReport();
    r->loadFromFile(f.rep->ReportFileName(QString::fromUtf8(file)));
    const QString pdf =
        testdb::tempDir() + QLatin1Char('/') + QString::fromUtf8(file) + QStringLiteral(".pdf");
    r->prepare().exportPdf(pdf, 150);
    keep(pdf);
    return squeeze(pdfText(pdf));
}
} // namespace

TEST_F(ReportsFixture, AccountStatementShowsWhatIsOpenAsTheOpenItemsListDoesAndGreetsByTheSalutation) {
    statementItems(*this);
    report::Report::globalVariables().insert(QStringLiteral("INTKUNDENNR"), 10001);
    const QString statement = reportText(*this, "Kontoauszug.frf");
    const QString list = reportText(*this, "offeneposten.frf");
    // Each row string joins amount, paid and open part, so it also proves that the three figures
    // stand on the same line. A credit note counts as negative.
    for (const char* expected : {"Sehr geehrte Frau Schröder,", "Rechnung 1.234,50 234,50 1.000,00",
                                 "Gutschrift -50,00 0,00 -50,00", "Saldo 950,00 €"})
        EXPECT_TRUE(statement.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                     << statement.toStdString();
    // The settled and foreign items must not show up with their amounts, and the general greeting
    // must not appear when the address has a salutation.
    for (const char* settled : {"120,00", "80,00", "999,00", "Damen und Herren"})
        EXPECT_FALSE(statement.contains(QString::fromUtf8(settled))) << settled;
    // the list's sum for the customer is the statement's balance
    EXPECT_TRUE(list.contains(QStringLiteral("2 Posten 950,00"))) << list.toStdString();
    EXPECT_FALSE(list.contains(QStringLiteral("999,00"))) << "suppliers are in their own list";

    // without a salutation of its own, and with nothing open
    c.run(QStringLiteral("UPDATE ADRESSEN SET BRIEFANREDE = NULL"));
    c.run(QStringLiteral("UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j'"));
    const QString settled = reportText(*this, "Kontoauszug.frf");
    for (const char* expected :
         {"Sehr geehrte Damen und Herren,", "Zurzeit sind keine Posten offen.", "Saldo 0,00 €"})
        EXPECT_TRUE(settled.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                   << settled.toStdString();
    report::Report::globalVariables().remove(QStringLiteral("INTKUNDENNR"));
}

// No voucher is created here, so the statistics have nothing to add up. A sum over no rows could
// easily print as a line of zeros; the note about missing bookings has to stand in its place.
TEST_F(ReportsFixture, StatisticsWithoutBookedVouchersPrintHeadingsAndSayNothingIsBooked) {
    for (const char* file : {"gesamtumsatzstatistik.frf", "umsatzstatistik.frf", "kundenhitliste.frf",
                             "artikelarthitliste.frf", "rechnungsausgangsbuch.frf"}) {
        SCOPED_TRACE(file);
        const QString text = reportText(*this, file);
        EXPECT_TRUE(text.contains(QStringLiteral("Brutto €")) || text.contains(QStringLiteral("Umsatz")))
            << "the column headings\n"
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("es sind noch keine Rechnungen oder Gutschriften gebucht")));
        EXPECT_FALSE(text.contains(QStringLiteral("0,00"))) << "no row of zeros";
    }
}

TEST_F(ReportsFixture, AddressListWrapsLongTownsInsteadOfCuttingThem) {
    c.run(
        QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, FIRMA, STRASSE, LANDESKENNZAHL, PLZ, ORT, "
                       "EMAIL) VALUES (1, 10001, 'Serverteile Direkt GmbH', 'Gewerbering 12', 'D', '70771', "
                       "'Leinfelden-Echterdingen bei Stuttgart', 'bestellung@serverteile-direkt.example')"));
    const QString text = reportText(*this, "adressen.frf");
    // the town's last word goes onto a second line of its row
    for (const char* part : {"Serverteile Direkt GmbH", "D-70771 Leinfelden-Echterdingen", "Stuttgart",
                             "bestellung@serverteile-direkt.example"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
}
