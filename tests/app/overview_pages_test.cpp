// The overview reads a page of rows per tab and the next ones when the clerk scrolls to them.
#include "app/uOverview.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// 230 overdue items, the newest first by their number (10001 is due yesterday), and some that
// are not due or closed; 40 addresses whose postal address is wrong, named "Firma 001" to
// "Firma 040"; 7 servers billed up to 1 to 7 days before today.
const char* const kRows[] = {
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 230) DO BEGIN "
    "INSERT INTO OFFENEPOSTEN (OPNR, BELEGTYP, BELEGNR, KUNDENNR, BELEGBETRAG, BISHERBEZAHLT, ABGESCHLOSSEN, "
    "LASTSCHRIFT, ABBUCHUNG, MAHNSTUFE, FAELLIGAM, UNEINBRINGLICH) VALUES (10000 + :I, 0, 20000 + :I, 50001, "
    "119, 0, 'n', 'n', 'n', 0, CURRENT_DATE - :I, 'n'); I = I + 1; END END",
    "INSERT INTO OFFENEPOSTEN (OPNR, BELEGTYP, BELEGNR, KUNDENNR, BELEGBETRAG, BISHERBEZAHLT, ABGESCHLOSSEN, "
    "LASTSCHRIFT, ABBUCHUNG, MAHNSTUFE, FAELLIGAM, UNEINBRINGLICH) VALUES (19001, 0, 29001, 50001, 10, 0, "
    "'n', "
    "'n', 'n', 0, CURRENT_DATE + 3, 'n')",
    "INSERT INTO OFFENEPOSTEN (OPNR, BELEGTYP, BELEGNR, KUNDENNR, BELEGBETRAG, BISHERBEZAHLT, ABGESCHLOSSEN, "
    "LASTSCHRIFT, ABBUCHUNG, MAHNSTUFE, FAELLIGAM, UNEINBRINGLICH) VALUES (19002, 0, 29002, 50001, 10, 10, "
    "'j', 'n', 'n', 0, CURRENT_DATE - 2, 'n')",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 40) DO BEGIN "
    "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, POSTANSCHRIFT_FALSCH) VALUES (30000 + :I, 'j', "
    "60000 + :I, 'Firma ' || LPAD(41 - :I, 3, '0'), 'j'); I = I + 1; END END",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 7) DO BEGIN "
    "INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
    "EIGENBEDARF, GEKUENDIGT) VALUES (40000 + :I, 'srv' || :I, 50001, CURRENT_DATE - :I, 'j', 2, 'n', 'n'); "
    "I = I + 1; END END",
};

// Gives the expected keys as text, because Column returns strings. A negative step counts down:
// Numbers(40007, 7, -1) is 40007, 40006 and so on to 40001.
QStringList Numbers(int from, int count, int step = 1) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(from + i * step);
    return out;
}

// The rows are written over a connection of their own, which is closed before the overview gets
// the second one. The input responder is shared by the whole process, so SetUp keeps the previous
// one and TearDown puts it back.
struct OverviewPages : ::testing::Test {
    void SetUp() override {
        const QString path = testdb::copyOf();
        {
            testdb::Conn fill(path);
            for (const char* s : kRows) {
                db::Sql q(&fill.db, &fill.tr);
                q.setRaw(true);
                q.setSql(S(s));
                q.execute();
            }
            // Without the commit the second connection would not see these rows.
            fill.commit();
        }
        c = std::make_unique<testdb::Conn>(path);
        c->tr.start();
        ov = std::make_unique<TcxOverwiew>(nullptr, &c->db, &c->tr);
        previousInput = vcl::SetInputResponder([](const QString&, const QString&, QString& value) {
            value = S("0"); // Tageszahl: today
            return true;
        });
    }
    void TearDown() override {
        // The overview holds pointers to the database and transaction in c, so it has to go first.
        ov.reset();
        vcl::SetInputResponder(previousInput);
    }
    // A field over the rows the tab's grid shows.
    QStringList Column(int tab, const char* field) const {
        // Walks the rows of the grid's model and maps them to records with recordRow, so the
        // result has the order the clerk sees, not that of the data set. Values are trimmed to
        // compare equal to the plain expected text.
        QStringList out;
        db::DataSet* ds = ov->query(tab);
        const db::Field* f = ds->fieldByName(S(field));
        const dbctrls::DataSetModel* m = ov->grid(tab)->gridModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << ds->valueAt(m->recordRow(r), f).toString().trimmed();
        return out;
    }
    std::unique_ptr<testdb::Conn> c;
    std::unique_ptr<TcxOverwiew> ov;
    vcl::InputResponder previousInput;
};

} // namespace

TEST_F(OverviewPages, ATabReadsPageByPageInItsOwnOrder) {
    struct Case {
        int tab;
        int page;
        const char* key;
        QList<int> reads; // rows held after opening and after each further read
        QStringList all;
    };
    QStringList names;
    for (int i = 1; i <= 40; ++i)
        names << S("Firma %1").arg(i, 3, 10, QLatin1Char('0'));
    // The rows held double with a further read until they run out: 50, 100, 200, then 230 instead
    // of 400. The addresses were inserted with their names descending (30001 is "Firma 040"), so
    // insertion order would fail here. Server 40007 is billed up to the earliest day and comes
    // first.
    const Case cases[] = {
        {TcxOverwiew::tabUeberfaellig, 50, "OPNR", {50, 100, 200, 230}, Numbers(10001, 230)},
        {TcxOverwiew::tabAnschriftFalsch, 15, "DISPLAYNAME", {15, 30, 40}, names},
        {TcxOverwiew::tabAuslaufend, 3, "MINORID", {3, 6, 7}, Numbers(40007, 7, -1)},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.tab);
        // The page size has to be set before TabChanged, which already reads the first page.
        ov->SetPageRows(cs.page);
        ov->TabChanged(cs.tab);
        QList<int> reads{ov->query(cs.tab)->recordCount()};
        EXPECT_EQ(Column(cs.tab, cs.key), cs.all.mid(0, cs.page)) << "the first page";
        // Comparing the list of counts afterwards also checks the number of reads: one too many or
        // too few changes its length.
        while (ov->CanReadMore(cs.tab)) {
            ov->ReadMore(cs.tab);
            reads << ov->query(cs.tab)->recordCount();
        }
        EXPECT_EQ(reads, cs.reads);
        EXPECT_EQ(Column(cs.tab, cs.key), cs.all) << "every row once, in the tab's order";

        // F5 starts again from the first page
        ov->setCurrentIndex(cs.tab);
        // Refresh takes no tab, so the tab under test is made the current one first.
        ov->Refresh();
        EXPECT_EQ(Column(cs.tab, cs.key), cs.all.mid(0, cs.page));
    }
}

TEST_F(OverviewPages, ScrollingToTheEndReadsMoreAndKeepsTheClerksRow) {
    ov->SetPageRows(50);
    ov->resize(900, 500);
    ov->show();
    // The scroll bar needs a laid-out window to have a range; without one, its maximum could be 0
    // and the scroll below would do nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ov.get()));
    ov->TabChanged(TcxOverwiew::tabUeberfaellig);
    dbctrls::DBGrid* g = ov->grid(TcxOverwiew::tabUeberfaellig);
    db::Query* q = ov->query(TcxOverwiew::tabUeberfaellig);
    ASSERT_EQ(g->gridModel()->rowCount(), 50);
    // Rows count from 0, so row 7 is the eighth item: 10001 + 7 = 10008.
    g->selectRow(7);
    ASSERT_EQ(q->value(S("OPNR")).toInt(), 10008);
    // Created after the first page is in, so that the reset of opening the tab is not counted.
    QSignalSpy resets(g->gridModel(), &QAbstractItemModel::modelReset);

    QScrollBar* bar = g->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Lets work that the scroll has queued run before the rows are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(g->gridModel()->rowCount(), 100) << "the view asked for the next rows";
    EXPECT_EQ(resets.count(), 0) << "the rows come below the others";
    EXPECT_EQ(q->value(S("OPNR")).toInt(), 10008) << "the clerk's row stays current";
    EXPECT_EQ(g->currentIndex().row(), 7);
    EXPECT_GT(bar->value(), 0) << "and the grid stays where the clerk scrolled";

    // a row read later leads to its voucher like any other
    g->selectRow(99);
    EXPECT_EQ(ov->NavigationFor(TcxOverwiew::tabUeberfaellig).condition, S("BELEGNR = 20100"));
    // Two more reads go from 100 to 200 and then 230; the remaining passes check that scrolling at
    // the end adds nothing.
    for (int i = 0; i < 5; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(g->gridModel()->rowCount(), 230);
    EXPECT_FALSE(ov->CanReadMore(TcxOverwiew::tabUeberfaellig));
}
