/*
 * Checks the special cell editors for months and pick lists by driving a column's delegate
 * directly, without showing a window or sending keys. The fixture binds a table with one row to an
 * editable grid; each test then installs its column kind, which needs the grid's columns to be set
 * already. The edit helper carries a value from the grid's model into the editor, lets the test
 * change it and writes it back, after which the test reads the table's field.
 */
#include "platform/db/Table.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/dbctrls/GridEditors.h"
#include "tests/support/TestDb.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QDateEdit>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include <gtest/gtest.h>

using namespace dbctrls;

namespace {

struct Traffic : ::testing::Test {
    // Opened by the initializer, so the connection exists before SetUp runs. Declared first, it is
    // destroyed last, after the table that holds pointers into it.
    std::unique_ptr<testdb::Conn> c = testdb::emptyDatabase();
    db::Table t;
    DataSource ds;
    DBGrid grid;

    void SetUp() override {
        c->script(
            {"CREATE TABLE TRAFFIC (NR INTEGER NOT NULL PRIMARY KEY, MONAT DATE, ABGERECHNET CHAR(1))"});
        c->script({"INSERT INTO TRAFFIC VALUES (1, '2024-03-01', 'n')"});
        t.setDatabase(&c->db);
        t.setTransaction(&c->tr);
        t.setTableName(QStringLiteral("TRAFFIC"));
        t.open();
        ds.setDataSet(&t);
        grid.setDataSource(&ds);
        // This order fixes the column indexes used by the tests: 1 is MONAT, 2 is ABGERECHNET.
        grid.setColumns({DBGridColumn(QStringLiteral("NR")), DBGridColumn(QStringLiteral("MONAT")),
                         DBGridColumn(QStringLiteral("ABGERECHNET"))});
        grid.setEditable(true);
    }

    // The clerk's edit of one cell: the editor the column gives, changed, written back.
    template <class Editor, class Change> Editor* edit(int column, Change change) {
        const QModelIndex cell = grid.gridModel()->index(0, column);
        QAbstractItemDelegate* d = grid.itemDelegateForColumn(column);
        // A column without its own delegate, or an editor of another type, gives nullptr, which
        // fails the caller's ASSERT_TRUE.
        if (!d) return nullptr;
        auto* editor = qobject_cast<Editor*>(d->createEditor(&grid, QStyleOptionViewItem(), cell));
        if (!editor) return nullptr;
        // Loading comes before the change, so that the callback sees the stored value and its own
        // change is not overwritten.
        d->setEditorData(editor, cell);
        change(*editor);
        d->setModelData(editor, grid.gridModel(), cell);
        return editor;
    }
};

} // namespace

TEST_F(Traffic, AMonthIsShownAndEnteredAsMonthAndYearAndStoredAsItsFirstDay) {
    // The lower-case name has to find the column MONAT, so the lookup ignores case.
    ASSERT_TRUE(SetMonthColumn(grid, QStringLiteral("monat")));
    QAbstractItemDelegate* d = grid.itemDelegateForColumn(1);
    ASSERT_NE(d, nullptr);
    const QModelIndex cell = grid.gridModel()->index(0, 1);
    EXPECT_EQ(static_cast<QStyledItemDelegate*>(d)->displayText(cell.data(Qt::EditRole), QLocale()),
              QString::fromUtf8("März 2024"));
    QDate shown;
    ASSERT_TRUE(edit<QDateEdit>(1, [&](QDateEdit& e) {
        shown = e.date();
        EXPECT_EQ(e.displayFormat(), QStringLiteral("MMMM yyyy"));
        // A day in mid-month shows that the day is dropped on writing: 17 May goes in, 1 May is
        // stored.
        e.setDate(QDate(2024, 5, 17));
    }));
    EXPECT_EQ(shown, QDate(2024, 3, 1));
    EXPECT_EQ(t.fieldByName(QStringLiteral("MONAT"))->asDate(), QDate(2024, 5, 1));
}

TEST_F(Traffic, APickListOffersOnlyItsItemsAndStoresTheChosenOne) {
    ASSERT_TRUE(
        SetPickListColumn(grid, QStringLiteral("ABGERECHNET"), {QStringLiteral("j"), QStringLiteral("n")}));
    QStringList offered;
    QString current;
    ASSERT_TRUE(edit<QComboBox>(2, [&](QComboBox& box) {
        for (int i = 0; i < box.count(); ++i)
            offered << box.itemText(i);
        current = box.currentText();
        EXPECT_FALSE(box.isEditable());
        // findText gives -1 for a missing item, which would clear the selection, so this relies on
        // "j" being offered.
        box.setCurrentIndex(box.findText(QStringLiteral("j")));
    }));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("j"), QStringLiteral("n")}));
    EXPECT_EQ(current, QStringLiteral("n"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("ABGERECHNET"))->asString(), QStringLiteral("j"));
    // An unknown field is reported by the return value, not by an exception.
    EXPECT_FALSE(SetPickListColumn(grid, QStringLiteral("GIBTESNICHT"), {QStringLiteral("j")}));
}
