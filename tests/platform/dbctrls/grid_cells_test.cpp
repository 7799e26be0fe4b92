// Typing into an editable grid: Enter to the next cell and to a new row, and the "..." cells.
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DBGridCells.h"
#include "platform/dbctrls/DataSource.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace dbctrls;

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Two positions with a number, a text and a price.
struct Zellen : ::testing::Test {
    // The CREATE TABLE is committed before the inserts because Firebird lets statements use a new
    // table only once its DDL is committed. The window is waited for last, since key presses and
    // focus need a shown window; if that ASSERT fails, the test body does not run.
    void SetUp() override {
        c = testdb::emptyDatabase();
        db::Sql::exec(
            &c->db, &c->tr,
            S("CREATE TABLE POS (NR INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(30), PREIS NUMERIC(15,2))"));
        c->tr.commit();
        c->run("INSERT INTO POS VALUES (1, 'Eins', 1)");
        c->run("INSERT INTO POS VALUES (2, 'Zwei', 2)");
        c->commitRetaining();
        t.setDatabase(&c->db);
        t.setTransaction(&c->tr);
        t.setTableName(S("POS"));
        t.setIndexFieldNames(S("NR"));
        // NR is a NOT NULL key without a default, so a row appended by Enter gets its number here.
        // With two rows stored the result is at least 12, which cannot meet the keys 1 and 2.
        t.onNewRecord.add([](db::DataSet& ds) { ds.setValue(S("NR"), ds.recordCount() + 10); });
        t.open();
        source.setDataSet(&t);
        g.setDataSource(&source);
        g.setColumns({DBGridColumn(S("NR"), S("Nr."), 50), DBGridColumn(S("TEXT"), S("Text"), 150),
                      DBGridColumn(S("PREIS"), S("Preis"), 80)});
        g.setEditable(true);
        keys = new DBGridCellKeys(&g);
        keys->setEditButtonFields({S("PREIS")});
        g.resize(400, 300);
        g.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    }
    std::pair<int, int> zelle() const { return {g.currentIndex().row(), g.currentIndex().column()}; }

    // Members are destroyed from the bottom up: the grid and the source go before the table, and
    // the table before the connection whose database and transaction it points to.
    std::unique_ptr<testdb::Conn> c;
    db::Table t;
    DataSource source;
    DBGrid g;
    DBGridCellKeys* keys;
};

TEST_F(Zellen, EnterWalksTheCellsAndAppendsPastTheLastRow) {
    g.setCurrentIndex(g.gridModel()->index(0, 1));
    // From (0, 1) five Enters go right, wrap from the last column to column 0 of the next row, and
    // end in row 2, which did not exist before.
    const QList<std::pair<int, int>> weg{{0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    for (const auto& erwartet : weg) {
        QTest::keyClick(&g, Qt::Key_Return);
        EXPECT_EQ(zelle(), erwartet);
    }
    EXPECT_EQ(t.state(), db::DataSetState::Insert);
    // The new row is still unposted but already counted; the cancel below brings the count back to
    // 2.
    EXPECT_EQ(t.recordCount(), 3);

    // Without typing into editing, Enter stops at the last row.
    t.cancel();
    source.setAutoEdit(false);
    g.setCurrentIndex(g.gridModel()->index(1, 2));
    keys->nextCell();
    EXPECT_EQ(zelle(), (std::pair<int, int>{1, 2}));
    EXPECT_EQ(t.recordCount(), 2);
}

TEST_F(Zellen, TypedTextIsCommittedByEnterAndTheEllipsisIsTold) {
    g.setCurrentIndex(g.gridModel()->index(0, 1));
    g.edit(g.currentIndex());
    // edit() returns nothing, so the open editor is taken from the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Selecting everything makes the typed text replace "Eins" instead of being inserted into it.
    editor->selectAll();
    QTest::keyClicks(editor, S("Erste"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(t.value(S("TEXT")).toString(), S("Erste"));
    EXPECT_EQ(zelle(), (std::pair<int, int>{0, 2}));

    QStringList geklickt;
    QObject::connect(keys, &DBGridCellKeys::editButtonClicked, [&](const QString& f) { geklickt << f; });
    g.edit(g.currentIndex());
    QApplication::processEvents();
    auto* button = g.findChild<QToolButton*>(S("btnEllipsis"));
    ASSERT_NE(button, nullptr);
    auto* preis = button->parentWidget()->findChild<QLineEdit*>();
    // No Enter follows, so the click alone has to carry the text into the field. The decimal comma
    // is read as such: "7,5" becomes 7.5.
    preis->setText(S("7,5"));
    button->click();
    EXPECT_EQ(geklickt, QStringList{S("PREIS")});
    EXPECT_EQ(t.value(S("PREIS")).toDouble(), 7.5);
}

} // namespace
