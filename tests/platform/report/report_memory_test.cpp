// Long reports streamed page by page: the same pages as kept, "Seite x von y" right on the first
// and the last page, datasets walked with their controls still and put back where they stood.
#include "platform/report/Report.h"

#include "platform/db/Query.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using report::Report;

namespace {

// Keeps the order of the items, so a comparison also notices a text that moved.
QStringList texts(const report::Page& page) {
    QStringList out;
    for (const report::PageItem& it : page.items)
        if (it.kind == report::ObjectKind::Text) out << it.text;
    return out;
}

// Records what a streamed run hands out, and how the walked dataset stood meanwhile.
struct Recorder : report::PageSink {
    std::vector<QStringList> pages;
    db::DataSet* watched = nullptr;
    bool controlsStill = true;
    void addPage(const report::PreparedReport&, const report::Page& page) override {
        pages.push_back(texts(page));
        // Once false, the flag stays false: a single page handed out with the controls live is
        // enough to fail the test. Without a watched dataset it keeps its true.
        if (watched) controlsStill = controlsStill && watched->controlsDisabled();
    }
};

// Runs pdftotext with its output on stdout and cuts that at the form feeds that end the pages.
QStringList pdfPages(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << "pdftotext must be installed";
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    // The form feed after the last page leaves an empty piece behind it; without this step a PDF
    // of 15 pages would count as 16.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

// 400 open items of three customers: a list of many pages.
struct LongReport : ::testing::Test {
    // Declared before owner, since members go in reverse order: the queries that owner holds are
    // destroyed while their connection still exists.
    std::unique_ptr<testdb::Conn> c = testdb::emptyDatabase();
    QObject owner;
    db::Query* posten = nullptr;
    void SetUp() override {
        c->run(QStringLiteral("CREATE TABLE POSTEN (NR INTEGER, KUNDE VARCHAR(20), BETRAG NUMERIC(15,2))"));
        c->run(QStringLiteral("CREATE TABLE KUNDEN (KUNDE VARCHAR(20))"));
        c->tr.commit();
        for (const QString& k :
             {QStringLiteral("Müller"), QStringLiteral("Schröder"), QStringLiteral("Weiß")})
            c->run(QStringLiteral("INSERT INTO KUNDEN VALUES (:K)"), {{QStringLiteral("K"), k}});
        // Amounts run from 2,500.01 to 2,504.00. Their sum is 400 x 2,500 plus 1 + 2 + ... + 400
        // cents, that is 1,000,000 + 802.00, the total the summary must print. The remainder by 3
        // deals the records out to the customers in turn.
        for (int i = 1; i <= 400; ++i)
            c->run(QStringLiteral("INSERT INTO POSTEN VALUES (:N, :K, :B)"),
                   {{QStringLiteral("N"), i},
                    {QStringLiteral("K"), i % 3 == 0   ? QStringLiteral("Müller")
                                          : i % 3 == 1 ? QStringLiteral("Schröder")
                                                       : QStringLiteral("Weiß")},
                    {QStringLiteral("B"), 2500 + i / 100.0}});
        c->tr.commit();
        posten = query(QStringLiteral("qryPosten"), QStringLiteral("SELECT * FROM POSTEN ORDER BY NR"));
    }
    // The object name is what a template writes in dataset= and in [name."FIELD"]. The query
    // belongs to owner, so callers must not delete the returned pointer, and it is handed back
    // unopened.
    db::Query* query(const QString& name, const QString& sql) {
        auto* q = new db::Query(&owner);
        q->setObjectName(name);
        q->setDatabase(&c->db);
        q->setTransaction(&c->tr);
        q->setSql(sql);
        return q;
    }
    std::unique_ptr<Report> report(const QString& text) {
        auto r = std::make_unique<Report>();
        r->addDataOwner(&owner);
        r->loadFromText(text, QStringLiteral("Offene Posten"));
        return r;
    }
};

// With the footer, A5 leaves 210 - 20 - 10 - 6 - 8 = 166 mm for rows, 27 of 6 mm, so 400 rows
// reach page 15. Without it 174 mm hold 29 rows and the list ends on page 14.
const QString kHeader = QStringLiteral("page size=A5 left=10 top=10 right=10 bottom=10\n"
                                       "band type=PageHeader height=10\n"
                                       "  text x=0 y=0 w=100 h=6 bold | Offene Posten\n"
                                       "band type=MasterHeader height=6 repeat\n"
                                       "  text x=0 y=0 w=20 h=5 | Nr\n");
const QString kData =
    QStringLiteral("band type=MasterData dataset=qryPosten height=6\n"
                   "  text x=0 y=0 w=20 h=5 | [qryPosten.\"NR\"]\n"
                   "  text x=20 y=0 w=40 h=5 | [qryPosten.\"KUNDE\"]\n"
                   "  text x=60 y=0 w=40 h=5 align=right | [qryPosten.\"BETRAG\" #N#,##0.00]\n"
                   "band type=Summary height=6\n"
                   "  text x=0 y=0 w=100 h=5 | Gesamt: [SUM(qryPosten.\"BETRAG\") #N#,##0.00]\n");
// The last page number is known only after the whole list is laid out, so this band is what makes
// a streamed run count first.
const QString kFooter =
    QStringLiteral("band type=PageFooter height=8\n"
                   "  text x=0 y=2 w=128 h=5 align=right | Seite [PAGE#] von [TOTALPAGES]\n");

} // namespace

TEST_F(LongReport, StreamedPagesAreTheKeptPagesWithAndWithoutTotalPages) {
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"with TOTALPAGES (counted first)", kHeader + kData + kFooter},
        {"without (one pass)", kHeader + kData},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        const report::PreparedReport kept = report(cs.text)->prepare();
        Recorder streamed;
        const int pages = report(cs.text)->stream(streamed);
        ASSERT_GT(kept.pages.size(), 10u);
        ASSERT_EQ(size_t(pages), kept.pages.size());
        ASSERT_EQ(streamed.pages.size(), kept.pages.size());
        for (size_t i = 0; i < kept.pages.size(); ++i)
            EXPECT_EQ(streamed.pages[i], texts(kept.pages[i])) << "page " << i + 1;
        EXPECT_TRUE(streamed.pages.back().contains(QStringLiteral("Gesamt: 1.000.802,00")));
    }
}

TEST_F(LongReport, TheStreamedPdfNumbersItsFirstAndLastPageOfAll) {
    const QString file = testdb::tempDir() + QStringLiteral("/offene_posten.pdf");
    QFile::remove(file);
    const int pages = report(kHeader + kData + kFooter)->exportPdf(file, 150);
    const QStringList pdf = pdfPages(file);
    ASSERT_EQ(pdf.size(), pages);
    ASSERT_GT(pages, 10);
    const QString total = QString::number(pages);
    EXPECT_TRUE(pdf.first().contains(QStringLiteral("Seite 1 von ") + total)) << pdf.first().toStdString();
    EXPECT_TRUE(pdf.last().contains(QStringLiteral("Seite %1 von %1").arg(total)))
        << pdf.last().toStdString();
    // The amounts of records 1 and 400: the first and last page must hold the ends of the list as
    // well as the right page numbers.
    EXPECT_TRUE(pdf.first().contains(QStringLiteral("2.500,01")));
    EXPECT_TRUE(pdf.last().contains(QStringLiteral("2.504,00")));
}

TEST_F(LongReport, AFieldFailingHalfWayLeavesNoPdf) {
    const QString file = testdb::tempDir() + QStringLiteral("/halb.pdf");
    // A file left by an earlier run would make the check for absence fail.
    QFile::remove(file);
    // The condition first holds at NR 301. At 29 rows a page this record is on page 11, so the
    // unknown field is named in a branch that the first 300 records do not choose.
    const QString failing = QStringLiteral("band type=MasterData dataset=qryPosten height=6\n"
                                           "  text x=0 y=0 w=60 h=5 | [IIF(qryPosten.\"NR\" > 300, "
                                           "qryPosten.\"GIBTESNICHT\", qryPosten.\"NR\")]\n");
    EXPECT_THROW(report(kHeader + failing)->exportPdf(file), report::ReportError);
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(LongReport, AWalkedDatasetKeepsItsControlsStillAndItsRecord) {
    posten->open();
    posten->setRecNo(7);
    int changes = 0;
    // Connected after the move to record 7, so only signals of the report's own run are counted.
    QObject::connect(posten, &db::DataSet::dataChanged, [&] { ++changes; });
    Recorder streamed;
    streamed.watched = posten;
    report(kHeader + kData + kFooter)->stream(streamed);
    EXPECT_TRUE(streamed.controlsStill);
    EXPECT_FALSE(posten->controlsDisabled());
    EXPECT_EQ(posten->recNo(), 7);
    EXPECT_EQ(posten->value(QStringLiteral("NR")).toInt(), 7);
    EXPECT_LE(changes, 1) << "a grid follows once at the end, not for each of 400 records";
    // Kept the same way.
    posten->setRecNo(12);
    // prepare() must put the dataset back as stream() does; record 12 differs from 7 so that a
    // position left over from the first run would show.
    report(kHeader + kData)->prepare();
    EXPECT_EQ(posten->recNo(), 12);
    EXPECT_FALSE(posten->controlsDisabled());
}

TEST_F(LongReport, DetailsFollowTheirMasterWhileItsControlsAreStill) {
    db::Query* kunden =
        query(QStringLiteral("qryKunden"), QStringLiteral("SELECT * FROM KUNDEN ORDER BY KUNDE"));
    db::Query* posten2 =
        query(QStringLiteral("qryKundenPosten"),
              QStringLiteral("SELECT * FROM POSTEN WHERE KUNDE = :KUNDE AND NR <= 9 ORDER BY NR"));
    kunden->open();
    // KUNDE of the current master record fills the parameter :KUNDE. With NR <= 9 there are three
    // details per customer: Müller gets 3, 6 and 9, Schröder 1, 4 and 7, Weiß 2, 5 and 8.
    posten2->setMasterSource(kunden, QStringLiteral("KUNDE"), QStringLiteral("KUNDE"));
    posten2->open();
    const report::PreparedReport p =
        report(QStringLiteral(
                   "band type=MasterData dataset=qryKunden height=6\n"
                   "  text x=0 y=0 w=60 h=5 | [qryKunden.\"KUNDE\"]\n"
                   "band type=DetailData dataset=qryKundenPosten height=6\n"
                   "  text x=0 y=0 w=60 h=5 | [qryKundenPosten.\"NR\"] [qryKundenPosten.\"KUNDE\"]\n"))
            ->prepare();
    ASSERT_EQ(p.pages.size(), 1u);
    EXPECT_EQ(texts(p.pages[0]).join(QLatin1Char('|')),
              QStringLiteral("Müller|3 Müller|6 Müller|9 Müller|Schröder|1 Schröder|4 Schröder|7 Schröder|"
                             "Weiß|2 Weiß|5 Weiß|8 Weiß"));
    // The master opened on its first record, Müller by the sort order, and must stand there again
    // although the run ended on Weiß.
    EXPECT_EQ(kunden->value(QStringLiteral("KUNDE")).toString(), QStringLiteral("Müller"));
    EXPECT_FALSE(kunden->controlsDisabled());
}
