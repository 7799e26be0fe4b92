// A grid bound to a dataset that code walks, edits and deletes in: what the grid shows at the end.
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace dbctrls;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// 300 customers, "Kunde 1" to "Kunde 300", each with an amount.
struct GridWalk : ::testing::Test {
    void SetUp() override {
        c = testdb::emptyDatabase();
        db::Sql::exec(&c->db, &c->tr,
                      S("CREATE TABLE POSTEN (NR INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), "
                        "BETRAG NUMERIC(15,2))"));
        c->tr.commit();
        db::Sql fill(&c->db, &c->tr);
        // The colons in the block mark its own variable I, not parameters to be bound, so the text
        // goes out raw.
        fill.setRaw(true);
        fill.setSql(S("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 300) DO BEGIN "
                      "INSERT INTO POSTEN VALUES (:I, 'Kunde ' || :I, :I * 2.5); I = I + 1; END END"));
        fill.execute();
        c->tr.commit();
        t.setDatabase(&c->db);
        t.setTransaction(&c->tr);
        t.setTableName(S("POSTEN"));
        // Ordering by NR ties rows to numbers: as long as nothing is deleted or sorted, grid row r
        // shows "Kunde r+1".
        t.setIndexFieldNames(S("NR"));
        t.open();
        source.setDataSet(&t);
        g.setDataSource(&source);
        g.setColumns({DBGridColumn(S("NR"), S("Nr."), 50), DBGridColumn(S("NAME"), S("Name"), 150),
                      DBGridColumn(S("BETRAG"), S("Betrag"), 80).sum()});
        g.resize(400, 300);
        g.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    }

    // The names in the dataset's order, read by walking it with the grid's controls disabled.
    QStringList dataSetNames() {
        // The caller's position is restored before the controls come back on, so the grid never
        // follows this walk. The tests compare the grid's current row with the dataset's
        // afterwards and depend on that.
        const db::Bookmark here = t.getBookmark();
        QStringList out;
        t.disableControls();
        for (t.first(); !t.eof(); t.next())
            out << t.value(S("NAME")).toString();
        t.gotoBookmark(here);
        t.enableControls();
        return out;
    }
    // Read from the model, so the names come in the order the grid shows, which differs from the
    // dataset's once the model is sorted.
    QStringList gridNames() const {
        QStringList out;
        for (int r = 0; r < g.gridModel()->rowCount(); ++r)
            out << g.gridModel()->text(r, 1);
        return out;
    }
    QString currentGridName() const { return g.gridModel()->text(g.currentIndex().row(), 1); }
    bool currentRowVisible() const { return g.viewport()->rect().intersects(g.visualRect(g.currentIndex())); }

    std::unique_ptr<testdb::Conn> c;
    db::Table t;
    DataSource source;
    DBGrid g;
};

} // namespace

TEST_F(GridWalk, AWalkEndsOnTheLastRowWithTheGridShowingIt) {
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "controls disabled" : "controls enabled");
        // The second round begins where the first ended, on row 300. Going to the first row while
        // the controls are still on puts the grid on "Kunde 1", the name it must keep showing
        // during the disabled walk.
        t.first();
        QCoreApplication::processEvents();
        if (disabled) t.disableControls();
        int walked = 0;
        for (t.first(); !t.eof(); t.next()) {
            ++walked;
            // The count includes the current row, so at 150 the dataset stands on NR 150.
            if (walked == 150) {
                EXPECT_EQ(currentGridName(), disabled ? S("Kunde 1") : S("Kunde 150"))
                    << "the grid waits while controls are off";
            }
        }
        if (disabled) t.enableControls();
        EXPECT_EQ(walked, 300);
        // recNo counts from 1 and grid rows from 0, hence 300 here and 299 below.
        EXPECT_EQ(t.recNo(), 300);
        EXPECT_EQ(g.currentIndex().row(), 299);
        EXPECT_EQ(currentGridName(), S("Kunde 300"));
        EXPECT_TRUE(g.selectionModel()->isRowSelected(299, {}));
        // Pending events run first, so that scrolling and layout are done before visibility is
        // measured.
        QCoreApplication::processEvents();
        EXPECT_TRUE(currentRowVisible()) << "the grid scrolled to where the walk ended";
        // The footer sums BETRAG = NR * 2.5: 1 to 300 add up to 45150, times 2.5 is 112875. It
        // must be the same after both walks.
        EXPECT_EQ(g.footerText(2), S("112.875,00"));
    }

    // the clerk's click still moves the dataset
    g.selectRow(10);
    EXPECT_EQ(t.value(S("NAME")), S("Kunde 11"));
}

TEST_F(GridWalk, RowsInsertedAndDeletedDuringAWalkShowRight) {
    struct Case {
        const char* name;
        bool disabled;
        bool sorted;
    };
    // The cases share one table and build on each other: the first deletes the multiples of 7, so
    // the later ones find none and only insert.
    const Case cases[] = {{"controls enabled", false, false},
                          {"controls disabled", true, false},
                          {"sorted by name", false, true}};
    // Never reset between the cases, so keys stay unique: 1000 to 1004, then 1005 to 1009, then
    // 1010 to 1014. Numbers from 1000 up also mark new rows, which the loop neither deletes nor
    // uses as a place to insert.
    int nextNr = 1000;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        if (cs.sorted) g.gridModel()->sort(1, Qt::AscendingOrder);
        // The spies are created anew for each case and after the sort, so they count only what the
        // walk and the checks cause.
        QSignalSpy resets(g.gridModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(g.gridModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(g.gridModel(), &QAbstractItemModel::rowsRemoved);
        // A row inserted ahead of the current one leaves that row still to come, so the walk can
        // meet the same number again. The list keeps it from inserting there once more, without
        // end.
        QList<int> insertedBefore;
        if (cs.disabled) t.disableControls();
        t.first();
        while (!t.eof()) {
            const int nr = t.value(S("NR")).toInt();
            if (nr < 1000 && nr % 7 == 0) {
                // No next() after a removal, or the row that moved up would be skipped.
                t.remove(); // onto the next row, which is looked at next
                continue;
            }
            if (nr < 1000 && nr % 50 == 25 && !insertedBefore.contains(nr)) {
                insertedBefore << nr;
                t.insert();
                t.setValue(S("NR"), nextNr);
                // The number is raised only here, after NR has used it, so key and name agree.
                t.setValue(S("NAME"), S("Neukunde %1").arg(nextNr++));
                t.setValue(S("BETRAG"), 1000);
                t.post();
            }
            t.next();
        }
        if (cs.disabled) t.enableControls();
        const QStringList names = dataSetNames();
        ASSERT_EQ(g.gridModel()->rowCount(), names.size());
        // Compared by name, because in the sorted case the grid's row index is not the dataset's
        // position.
        EXPECT_EQ(currentGridName(), t.value(S("NAME")).toString());
        if (cs.sorted) {
            // Sorting both copies compares the content alone; the order is checked by the first
            // name, as "Kunde 1" comes before "Kunde 10" and all the others.
            QStringList shown = gridNames(), expected = names;
            shown.sort();
            expected.sort();
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(gridNames().first(), S("Kunde 1"));
        } else {
            EXPECT_EQ(gridNames(), names);
            EXPECT_EQ(g.currentIndex().row(), names.size() - 1);
            if (cs.disabled) {
                // dataSetNames() has switched the controls off and on again by now, so this also
                // shows that a walk without changes causes no further reset.
                EXPECT_EQ(resets.count(), 1) << "one resync at enableControls";
            } else {
                EXPECT_EQ(resets.count(), 0) << "rows are told to the view, it keeps its place";
                // 25, 75, 125, 175, 225 and 275 leave remainder 25, but 175 is also 7 * 25, so
                // five inserts remain.
                EXPECT_EQ(inserted.count(), 5) << "175 is deleted first";
                EXPECT_GT(removed.count(), 0);
            }
        }
        EXPECT_TRUE(names.contains(S("Neukunde %1").arg(nextNr - 1)));
        EXPECT_FALSE(names.contains(S("Kunde 14")));
        QCoreApplication::processEvents();
        EXPECT_TRUE(currentRowVisible());
    }
    // what the database holds: the first round deleted every seventh row, each added five
    EXPECT_EQ(c->scalar(S("SELECT COUNT(*) FROM POSTEN")).toInt(), 300 - 42 + 15);
}
