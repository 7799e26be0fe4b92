/*
 * Runs report templates over a small booking table and compares the printed texts, as well as a
 * PDF, a rendered page and the preview window. A template text goes through loadFromText() and
 * prepare(), which finds the data by object name under the data owner and returns pages of items
 * placed in mm. The fixture fills the table and names the query; run() does the usual steps, while
 * tests that need variables, denied fields or their own queries set up a Report themselves.
 * pdftotext must be installed.
 */
#include "platform/report/Report.h"

#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Modal.h"
#include "tests/support/TestDb.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using report::Report;
using report::ReportError;

namespace {

// Joins the texts of one page in item order, so an expected string fixes content and order at
// once. The index must be below pages.size(), which is not checked here.
QString pageText(const report::PreparedReport& p, int page) {
    QStringList out;
    for (const report::PageItem& it : p.pages[size_t(page)].items)
        if (it.kind == report::ObjectKind::Text) out << it.text;
    return out.join(QLatin1Char('|'));
}

QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Twenty-five bookings of three customers, amounts with cents.
struct BookingsReport : ::testing::Test {
    // Must stay above owner: members are destroyed in reverse order, so the query goes before its
    // connection.
    std::unique_ptr<testdb::Conn> c = testdb::emptyDatabase();
    QObject owner;
    db::Query* q = nullptr;
    void SetUp() override {
        c->script({"CREATE TABLE BUCHUNG (NR INTEGER, KUNDE VARCHAR(20), BETRAG NUMERIC(15,2), "
                   "DATUM DATE, GEHEIM VARCHAR(20))"});
        // Ten bookings each for Müller and Schmidt and five for Weiß at 1,234.50 give the sums
        // 12,345.00, 12,345.00 and 6,172.50, together 30,862.50. Later tests count on these
        // numbers.
        for (int i = 1; i <= 25; ++i)
            c->run(QStringLiteral("INSERT INTO BUCHUNG VALUES (:N, :K, :B, :D, 'x')"),
                   {{QStringLiteral("N"), i},
                    {QStringLiteral("K"), i <= 10   ? QStringLiteral("Müller")
                                          : i <= 20 ? QStringLiteral("Schmidt")
                                                    : QStringLiteral("Weiß")},
                    {QStringLiteral("B"), 1234.5},
                    {QStringLiteral("D"), QDate(2026, 12, 21)}});
        c->commit();
        q = new db::Query(&owner);
        q->setObjectName(QStringLiteral("qryBuchung"));
        q->setDatabase(&c->db);
        q->setTransaction(&c->tr);
        // The customer comes first in the order because a group ends where the value of its
        // condition changes; customers in mixed order would give several groups with partial sums.
        q->setSql(QStringLiteral("SELECT * FROM BUCHUNG ORDER BY KUNDE, NR"));
    }
    report::PreparedReport run(const QString& text) {
        Report r;
        r.addDataOwner(&owner);
        r.setDatabase(&c->db, &c->tr);
        r.loadFromText(text, QStringLiteral("test"));
        return r.prepare();
    }
};

// Inside the quoted condition a quote is written twice, so the group breaks on qryBuchung."KUNDE".
// Amounts get their format in two ways: format= for the text object, or #N# after an expression
// within the brackets.
const QString kList =
    QStringLiteral("# Buchungsliste\n"
                   "page size=A5 left=10 top=10 right=10 bottom=10\n"
                   "band type=PageHeader height=10\n"
                   "  text x=0 y=0 w=100 h=6 bold | Buchungen\n"
                   "band type=MasterHeader height=6 repeat\n"
                   "  text x=0 y=0 w=20 h=5 | Nr\n"
                   "band type=GroupHeader height=6 condition=\"qryBuchung.\"\"KUNDE\"\"\"\n"
                   "  text x=0 y=0 w=60 h=5 | Kunde [qryBuchung.\"KUNDE\"]\n"
                   "band type=MasterData dataset=qryBuchung height=6\n"
                   "  text x=0 y=0 w=20 h=5 | [qryBuchung.\"NR\"]\n"
                   "  text x=20 y=0 w=30 h=5 | [qryBuchung.\"DATUM\"]\n"
                   "  text x=60 y=0 w=40 h=5 align=right format=#,##0.00 | [qryBuchung.\"BETRAG\"]\n"
                   "band type=GroupFooter height=6\n"
                   "  text x=0 y=0 w=100 h=5 | Summe [qryBuchung.\"KUNDE\"]: [SUM(qryBuchung.\"BETRAG\") "
                   "#N#,##0.00] ([COUNT(qryBuchung)] Buchungen)\n"
                   "band type=Summary height=6\n"
                   "  text x=0 y=0 w=100 h=5 | Gesamt: [SUM(qryBuchung.\"BETRAG\") #N#,##0.00]\n"
                   "band type=PageFooter height=8\n"
                   "  text x=0 y=2 w=128 h=5 align=right | Seite [PAGE#] von [TOTALPAGES]\n");

} // namespace

TEST_F(BookingsReport, BandsBreakPagesRepeatHeadersSumGroupsAndNumberPages) {
    const report::PreparedReport p = run(kList);
    // A5: 210 - 20 margins - 8 footer = 182 mm; 10 header + 6 column header leave room for 27 bands.
    ASSERT_EQ(p.pages.size(), 2u);
    // Müller and Schmidt take 12 bands each (header, 10 rows, footer), which leaves 3 of the 27
    // for the header of Weiß and two of its rows. Three rows, the group footer and the summary go
    // to page 2, so the sum of Weiß spans the page break.
    const QString first = pageText(p, 0), second = pageText(p, 1);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Buchungen|Nr|Kunde Müller|1|21.12.2026|1.234,50")));
    EXPECT_TRUE(first.contains(QStringLiteral("Summe Müller: 12.345,00 (10 Buchungen)")));
    EXPECT_TRUE(first.contains(QStringLiteral("Seite 1 von 2")));
    EXPECT_TRUE(second.startsWith(QStringLiteral("Buchungen|Nr|"))); // header and column header again
    EXPECT_TRUE(second.contains(QStringLiteral("Summe Weiß: 6.172,50 (5 Buchungen)")));
    EXPECT_TRUE(second.contains(QStringLiteral("Gesamt: 30.862,50")));
    EXPECT_TRUE(second.contains(QStringLiteral("Seite 2 von 2")));
    EXPECT_FALSE(first.contains(QStringLiteral("Gesamt")));
    // The group footer shows the group it closes, not the next one.
    EXPECT_TRUE((first + second).contains(QStringLiteral("Summe Schmidt: 12.345,00 (10 Buchungen)")));
    // Every item lies inside the page.
    for (const auto& page : p.pages)
        for (const auto& it : page.items)
            EXPECT_LE(it.rect.bottom(), 210 - 10 + 1e-6);
}

TEST_F(BookingsReport, PdfExportHoldsGermanAmountsAndDates) {
    const report::PreparedReport p = run(kList);
    const QString file = testdb::tempDir() + QStringLiteral("/liste.pdf");
    p.exportPdf(file, 150);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
    // pdftotext finds only characters stored as text, so amounts drawn as a picture would fail
    // here.
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("1.234,50"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("21.12.2026")));
    EXPECT_TRUE(text.contains(QStringLiteral("Summe Müller: 12.345,00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Seite 2 von 2")));
}

TEST_F(BookingsReport, MissingTemplateNamesTheFullFile) {
    Report r;
    const QString name = testdb::tempDir() + QStringLiteral("/fehlt/Rechnung.frf");
    try {
        r.loadFromFile(name);
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Report Datei %1 kann nicht geladen werden (wahrscheinlich ist der Pfad "
                                 "und/oder der Dateiname falsch!)!")
                      .arg(name));
    }
}

TEST_F(BookingsReport, FaultyTemplatesAndUnreachableDataRaise) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"page size=A4\nfoo x=1\n", "Zeile 2: unbekanntes Schlüsselwort \"foo\""},
        {"text x=0 y=0 w=1 h=1 | a\n", "Zeile 1: Objekt außerhalb eines Bandes"},
        {"band type=Titel\n", "Zeile 1: unbekannter Bandtyp \"Titel\""},
        {"band type=ReportTitle\n text x=0 | [qryFehlt.\"A\"]\n", "Datenset \"qryFehlt\" nicht gefunden"},
        {"band type=ReportTitle\n text x=0 | [qryBuchung.\"FEHLT\"]\n",
         "Feld \"FEHLT\" in Datenset \"qryBuchung\" nicht gefunden"},
        {"band type=ReportTitle\n text x=0 | [qryBuchung.\"GEHEIM\"]\n",
         "Feld \"GEHEIM\" steht Reports nicht zur Verfügung"},
        {"band type=ReportTitle\n text x=0 | [intUnbekannt]\n", "Unbekannte Variable \"intUnbekannt\""},
        {"band type=ReportTitle\n text x=0 | [1 +]\n", "Ausdruck \"1 +\" ist fehlerhaft (Position 4)"},
        {"band type=ReportTitle\n text x=0 | [qryHidden.\"NR\"]\n", "Datenset \"qryHidden\" nicht gefunden"},
    };
    // This query does exist under the owner, so "nicht gefunden" has to come from hideDataSets():
    // a hidden dataset is reported like an unknown one. The denied field GEHEIM, also present in
    // the table, has a message of its own.
    auto* hidden = new db::Query(&owner);
    hidden->setObjectName(QStringLiteral("qryHidden"));
    // Gives the part before the dot in the pattern Owner.qryH*, which takes in qryHidden but
    // leaves qryBuchung visible.
    owner.setObjectName(QStringLiteral("Owner"));
    for (const Case& cs : cases) {
        Report r;
        r.addDataOwner(&owner);
        r.setDeniedFields({QStringLiteral("GEHEIM")});
        r.hideDataSets(QStringLiteral("Owner.qryH*"));
        try {
            r.loadFromText(QString::fromUtf8(cs.text));
            r.prepare();
            ADD_FAILURE() << "no error for " << cs.text;
        } catch (const ReportError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(cs.message)) << cs.text;
        }
    }
}

TEST_F(BookingsReport, OwnQueriesVariablesExpressionsAndPictures) {
    QImage logo(200, 100, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    const QString logoFile = testdb::tempDir() + QStringLiteral("/logo.png");
    ASSERT_TRUE(logo.save(logoFile));
    Report r;
    r.setDatabase(&c->db, &c->tr);
    // Becomes the parameter AB, so qryAb covers NR 21 to 25: 5 bookings with 6,172.50, printed
    // doubled as 12,345.00, and 5 > 4 picks 'viele'.
    r.setVariable(QStringLiteral("intKundenNr"), 21);
    // Stored in capitals though the template writes strFirma, so the name must be found regardless
    // of case. The map is not tied to one report, which is why the entry is removed again after
    // prepare().
    Report::globalVariables().insert(QStringLiteral("STRFIRMA"), QStringLiteral("Muster GmbH"));
    r.loadFromText(
        QStringLiteral(
            "variable name=strTitel | 'Auszug'\n"
            "dataset name=qryAb param.AB=[intKundenNr] sql=\"SELECT COUNT(*) AS ANZAHL, SUM(BETRAG) AS "
            "SUMME FROM BUCHUNG WHERE NR >= :AB\"\n"
            "band type=ReportTitle height=30\n"
            "  picture x=0 y=0 w=40 h=20 | %1\n"
            "  text x=50 y=0 w=100 h=5 | [strTitel] [strFirma]: [qryAb.\"ANZAHL\"] Buchungen, "
            "[qryAb.\"SUMME\" * 2 #N#,##0.00] EUR, [IIF(qryAb.\"ANZAHL\" > 4, 'viele', 'wenige')]\n"
            "  text x=50 y=6 w=100 h=5 hidezero format=0.00 | Rabatt [0]|[FORMATFLOAT('0.0', 2.25)]\n")
            .arg(logoFile));
    const report::PreparedReport p = r.prepare();
    Report::globalVariables().remove(QStringLiteral("STRFIRMA"));
    ASSERT_EQ(p.pages.size(), 1u);
    // In the Rabatt line only the first bar separates the text from its attributes; the second is
    // printed. hidezero turns [0] into nothing, and 2.25 with one decimal is rounded up to 2,3.
    EXPECT_EQ(pageText(p, 0),
              QStringLiteral("Auszug Muster GmbH: 5 Buchungen, 12.345,00 EUR, viele|Rabatt |2,3"));
    const auto& items = p.pages[0].items;
    ASSERT_EQ(items[0].kind, report::ObjectKind::Picture);
    EXPECT_FALSE(items[0].picture.isEmpty());
    const QImage img = p.pageImage(0, 4);
    // At 4 dots per mm this is dot (85, 65), 5 dots in from the picture's top left corner at (80,
    // 60).
    EXPECT_EQ(img.pixelColor(20 * 4 + 5, 15 * 4 + 5), QColor(Qt::darkBlue)); // margins 20/15
}

TEST_F(BookingsReport, WrappedTextGrowsItsBand) {
    const report::PreparedReport p =
        run(QStringLiteral("band type=MasterData dataset=qryBuchung height=5\n"
                           "  text x=0 y=0 w=30 h=5 wrap | Ein recht langer Positionstext, der mehrere "
                           "Zeilen braucht [qryBuchung.\"NR\"]\n"));
    const auto& items = p.pages[0].items;
    ASSERT_GE(items.size(), 2u);
    EXPECT_GT(items[0].rect.height(), 10);
    // The text of the second record begins where the first ends, so the band has to grow along
    // with its text instead of letting the rows overlap.
    EXPECT_NEAR(items[1].rect.top(), items[0].rect.bottom(), 1.0);
}

TEST_F(BookingsReport, NestedGroupsKeepTheirOwnSums) {
    // Footers pair with headers from the inside out: the first GroupFooter closes the customer,
    // the second the block of NR up to 20. The data band has no texts, so only sums are printed.
    const report::PreparedReport p = run(QStringLiteral(
        "page size=A4\n"
        "band type=GroupHeader height=5 condition=\"IIF(qryBuchung.\"\"NR\"\" <= 20, 'A', 'B')\"\n"
        "band type=GroupHeader height=5 condition=\"qryBuchung.\"\"KUNDE\"\"\"\n"
        "band type=MasterData dataset=qryBuchung height=4\n"
        "band type=GroupFooter height=5\n"
        "  text x=0 y=0 w=100 h=5 | Kunde [qryBuchung.\"KUNDE\"]: [SUM(qryBuchung.\"BETRAG\") #N#,##0.00]\n"
        "band type=GroupFooter height=5\n"
        "  text x=0 y=0 w=100 h=5 | Block [IIF(qryBuchung.\"NR\" <= 20, 'A', 'B')]: "
        "[SUM(qryBuchung.\"BETRAG\") #N#,##0.00]\n"));
    ASSERT_EQ(p.pages.size(), 1u);
    // Record 21 ends both groups at once, and the inner footer comes first. The footers must still
    // see record 20, or the first block would be called B. Block A adds two customers, 12,345.00 +
    // 12,345.00 = 24,690.00.
    EXPECT_EQ(pageText(p, 0),
              QStringLiteral("Kunde Müller: 12.345,00|Kunde Schmidt: 12.345,00|Block A: 24.690,00|"
                             "Kunde Weiß: 6.172,50|Block B: 6.172,50"));
}

TEST_F(BookingsReport, AnEmptyListShowsItsHeadingsAndItsNoDataLineButNoSums) {
    q->setSql(QStringLiteral("SELECT * FROM BUCHUNG WHERE KUNDE = 'Niemand' ORDER BY NR"));
    const QString bands =
        QStringLiteral("band type=MasterHeader height=6 repeat\n"
                       "  text x=0 y=0 w=20 h=5 | Nr\n"
                       "band type=GroupHeader height=6 condition=\"qryBuchung.\"\"KUNDE\"\"\"\n"
                       "  text x=0 y=0 w=60 h=5 | Kunde [qryBuchung.\"KUNDE\"]\n"
                       "band type=MasterData dataset=qryBuchung height=6\n"
                       "  text x=0 y=0 w=20 h=5 | [qryBuchung.\"NR\"]\n"
                       "band type=GroupFooter height=6\n"
                       "  text x=0 y=0 w=100 h=5 | Summe [SUM(qryBuchung.\"BETRAG\") #N#,##0.00]\n"
                       "band type=MasterFooter height=6\n"
                       "  text x=0 y=0 w=100 h=5 | Gesamt [SUM(qryBuchung.\"BETRAG\") #N#,##0.00]\n"
                       "%1"
                       "band type=Summary height=6\n"
                       "  text x=0 y=0 w=100 h=5 | Ende\n");
    EXPECT_EQ(pageText(run(bands.arg(QStringLiteral("band type=NoData height=6\n"
                                                    "  text x=0 y=0 w=100 h=5 | Keine Buchungen\n"))),
                       0),
              QStringLiteral("Nr|Keine Buchungen|Ende"));
    // Without a NoData band the column header goes too, and only the summary, which belongs to the
    // report and not to the list, remains.
    EXPECT_EQ(pageText(run(bands.arg(QString())), 0), QStringLiteral("Ende"))
        << "without one: nothing of the list";

    // with records the line is not printed
    q->setSql(QStringLiteral("SELECT * FROM BUCHUNG WHERE NR = 1"));
    EXPECT_EQ(pageText(run(bands.arg(QStringLiteral("band type=NoData height=6\n"
                                                    "  text x=0 y=0 w=100 h=5 | Keine Buchungen\n"))),
                       0),
              QStringLiteral("Nr|Kunde Müller|1|Summe 1.234,50|Gesamt 1.234,50|Ende"));
}

TEST_F(BookingsReport, PreviewOpensAtPageWidthSoALandscapeListShowsEveryColumn) {
    // A landscape A4 page is 297 mm wide; the right column ends at 15 + 250 + 20 = 285 mm, exactly
    // at the right margin, so a page cut off on the right would lose it.
    const report::PreparedReport p =
        run(QStringLiteral("page size=A4 orientation=landscape left=15 top=12 right=12 bottom=10\n"
                           "band type=MasterData dataset=qryBuchung height=6\n"
                           "  text x=0 y=0 w=20 h=5 | [qryBuchung.\"NR\"]\n"
                           "  text x=250 y=0 w=20 h=5 align=right | [qryBuchung.\"KUNDE\"]\n"));
    struct Seen {
        QString zoom;
        int pageWidth = 0, viewWidth = 0;
    };
    QList<Seen> seen;
    // The handler takes the place of the modal loop, so it shows the window itself and ends it by
    // returning a result. It writes to seen by reference and has to run before ShowPreview
    // returns.
    const auto previous = vcl::SetModalHandler([&](QDialog& d) {
        d.show();
        auto* zoom = d.findChild<QComboBox*>(QStringLiteral("cbZoom"));
        auto* view = d.findChild<QScrollArea*>(QStringLiteral("pvPages"));
        for (const QString& choice : {QString(), QStringLiteral("100%")}) {
            if (!choice.isEmpty()) zoom->setCurrentText(choice);
            QTest::qWait(150); // the fit follows the laid-out window
            const auto* page = d.findChild<QLabel*>(QStringLiteral("page1"));
            seen << Seen{zoom->currentText(), page->pixmap().width(), view->viewport()->width()};
        }
        return int(QDialog::Rejected);
    });
    report::ShowPreview(p, {});
    // Put back so that later tests do not run this lambda, whose captured list is gone by then.
    vcl::SetModalHandler(previous);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].zoom, QStringLiteral("Seitenbreite"));
    EXPECT_LE(seen[0].pageWidth, seen[0].viewWidth) << "the whole width of the page is in view";
    EXPECT_GT(seen[0].pageWidth, seen[0].viewWidth * 8 / 10) << "and not shrunk below it";
    // 297 mm at 96 dots per inch are 1122.5 dots, cut to 1122.
    EXPECT_EQ(seen[1].pageWidth, int(297 * 96 / 25.4)) << "100 % is the page at screen size";
}
