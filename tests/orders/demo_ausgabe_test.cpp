// The demo's vouchers go out as a clerk would show them: each of the five types through its
// customer's form, the invoice of two pages, the dial-in invoice with its itemised record.
// QDR_KEEP_DIR=folder keeps the PDFs for a look.
#include "tests/orders/DemoDaten.h"
#include "tests/orders/RechnungPdf.h"

#include "core/uGlobalTables.h"
#include "core/uSecrets.h"
#include "customers/uDialIn_AccountsData.h"
#include "platform/db/Sql.h"

namespace {

using beleg_test::pdfText;

// Texts here hold umlauts and dashes, so they are read as UTF-8 and match the PDF text character
// for character.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Member order matters: c opens the database at path, and tables and rep hold pointers into c.
// Destruction runs in reverse, so both are gone before the connection closes. Each test gets a
// fresh fixture and so prints from its own data and program folder.
struct DemoAusgabe : ::testing::Test {
    const QString path = testdb::copyOf();
    testdb::Conn c{path};
    std::unique_ptr<TGlobalTables> tables;
    std::unique_ptr<TfmReport> rep;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        beleg_test::DemoDatenLaden(c);
        // tables is given only the database and not c.tr, so the demo rows have to be committed
        // before it reads them. Retaining keeps c.tr usable for the report and the queries below.
        c.commitRetaining();
        // A fresh UUID gives each test an empty folder; QFile::copy refuses to overwrite, so a
        // reused one would fail the copies below.
        const QString home =
            testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
        SetExeDir(GlobalSettings, home);
        QDir().mkpath(home + QStringLiteral("/Reports"));
        const QDir src(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../reports"));
        // A failed assertion here leaves SetUp early, and the test body is then skipped, so the
        // null tables and rep are never used.
        for (const QString& f : src.entryList({QStringLiteral("*.frf")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(f), home + QStringLiteral("/Reports/") + f));
        tables = std::make_unique<TGlobalTables>(&c.db);
        tables->OpenGlobalTables();
        rep = std::make_unique<TfmReport>(&c.db, &c.tr);
    }
    // The voucher through the print form its customer chose for its type; its pages.
    QString drucken(int nr, const QString& vorlage, int& seiten, bool evn = false) {
        // The voucher's data is opened and the variables are set before prepare(), which lays out
        // the pages from them. seiten comes from the prepared pages, not from the PDF.
        rep->OpenVoucherReportData(nr);
        auto r = rep->NewReport();
        r->setVariable(L("intBelegNr"), nr);
        r->setVariable(L("EVN_perDruck"), true);
        r->setVariable(L("EVN_perMail"), false);
        r->loadFromFile(rep->ReportFileName(vorlage));
        const report::PreparedReport p = r->prepare();
        seiten = int(p.pages.size());
        // evn changes only the file name: voucher 12 gives Demo-12.pdf, or Demo-EVN-12.pdf for its
        // record, so one does not overwrite the other.
        const QString file =
            testdb::tempDir() + QStringLiteral("/Demo-%1%2.pdf").arg(evn ? L("EVN-") : L("")).arg(nr);
        p.exportPdf(file, 150);
        if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
            QFile::copy(file,
                        qEnvironmentVariable("QDR_KEEP_DIR") + QLatin1Char('/') + QFileInfo(file).fileName());
        // A phrase may break across lines in the PDF; with blanks for line ends, contains() still
        // finds it.
        return pdfText(file).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
};

TEST_F(DemoAusgabe, EveryTypeHasAVoucherThatReadsAsItsDocument) {
    const char* titel[] = {"Rechnung Nr.", "Gutschrift Nr.", "Angebot Nr.", "Auftragsbestätigung Nr.",
                           "Stornorechnung Nr."};
    // Both arrays are indexed by BELEGTYP. Type 4, the cancellation, prints through the invoice
    // form of type 0 but must carry its own title.
    const char* spalte[] = {"REPORT_RECHNUNG", "REPORT_GUTSCHRIFT", "REPORT_ANGEBOT",
                            "REPORT_AUFTRAGSBESTAETIGUNG", "REPORT_RECHNUNG"};
    for (int typ = 0; typ < 5; ++typ) {
        SCOPED_TRACE(typ);
        db::Sql q(&c.db, &c.tr);
        // A column name cannot be a bound parameter, so it is put in from the fixed list above:
        // type 2 reads A.REPORT_ANGEBOT. The voucher with the highest number of the type is taken.
        q.setSql(
            L("SELECT FIRST 1 B.BELEGNR, A.%1 FROM BELEGE B JOIN ADRESSEN A ON A.KUNDENNR = B.KUNDENNR WHERE "
              "B.BELEGTYP = :T ORDER BY B.BELEGNR DESC")
                .arg(L(spalte[typ])));
        q.setInt(L("T"), typ);
        q.execute();
        ASSERT_TRUE(q.next());
        int seiten = 0;
        const QString text = drucken(q.value(0).toInt(), q.value(1).toString(), seiten);
        EXPECT_TRUE(text.contains(L(titel[typ]))) << text.toStdString();
        EXPECT_TRUE(text.contains(L("Hamburger Sparkasse"))) << text.toStdString();
    }
}

TEST_F(DemoAusgabe, TheLongInvoiceHasTwoPagesAndTheDialInInvoiceItsItemisedRecord) {
    // The long invoice is found as the voucher with the most positions, so no number is fixed
    // here.
    const int lang =
        c.scalar("SELECT FIRST 1 BELEGNR FROM BELEGPOSITIONEN GROUP BY BELEGNR ORDER BY COUNT(*) DESC")
            .toInt();
    int seiten = 0;
    const QString text = drucken(lang, L("Rechnung.frf"), seiten);
    EXPECT_EQ(seiten, 2);
    EXPECT_TRUE(text.contains(L("Übertrag"))) << text.toStdString();
    const int einwahl =
        c.scalar("SELECT FIRST 1 BELEGNR FROM BELEGPOSITIONEN WHERE ARTIKELART = 'DIN'").toInt();
    EXPECT_TRUE(HasItemisedDialInAccounts(c.db, einwahl, &c.tr));
    EXPECT_TRUE(HasMailedItemisedDialInAccounts(c.db, einwahl, &c.tr));
    drucken(einwahl, L("Rechnung.frf"), seiten);
    // The same voucher goes through a second form, and the record's lines and sum are checked in
    // German notation with a decimal comma.
    const QString evn = drucken(einwahl, L("EVN.frf"), seiten, true);
    EXPECT_TRUE(evn.contains(L("Account mueller-dsl – DSL Büro Domstraße"))) << evn.toStdString();
    EXPECT_TRUE(evn.contains(L("Summe (6 Verbindungen) 412,50"))) << evn.toStdString();
    // a voucher without dial-in positions has no itemised record
    EXPECT_FALSE(HasItemisedDialInAccounts(c.db, lang, &c.tr));
}

} // namespace
