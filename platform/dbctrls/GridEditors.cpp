/*
 * Gives single grid columns their own editor: a fixed list or a month with its year. The two
 * public functions look up the column by field name and set a delegate on it, which then takes
 * precedence over the grid's general one. Values travel as text through the model's edit role in
 * both directions.
 */
#include "platform/dbctrls/GridEditors.h"
#include "platform/dbctrls/DBGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QStyledItemDelegate>

namespace dbctrls {

namespace {

const QLocale& german() {
    static const QLocale l(QLocale::German, QLocale::Germany);
    return l;
}

int columnOf(const DBGrid& grid, const QString& fieldName) {
    const DataSetModel* m = grid.gridModel();
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->columnAt(c).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

class PickListDelegate : public QStyledItemDelegate {
public:
    PickListDelegate(const QStringList& items, QObject* parent)
        : QStyledItemDelegate(parent), m_items(items) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->addItems(m_items);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        // findText() gives -1 for text that is not in the list, and the first item is then
        // selected. The match is exact, so "J" does not find "j".
        box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::EditRole).toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    QStringList m_items;
};

// The cell's text as a date, whatever mask the field shows it with.
QDate parseDate(const QString& text) {
    const QString t = text.trimmed();
    // The masks are tried in order and the first valid date wins. A mask without a day yields the
    // first of the month: "03.2024" fails the two full dates and the month name, then becomes 1
    // March 2024.
    for (const QString& mask :
         {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("MMMM yyyy"),
          QStringLiteral("MM.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate d = german().toDate(t, mask);
        if (d.isValid()) return d;
    }
    return {};
}

class MonthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale&) const override {
        const QDate d = parseDate(value.toString());
        // Text that is no date, an empty cell included, is shown as it stands.
        return d.isValid() ? german().toString(d, QStringLiteral("MMMM yyyy")) : value.toString();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QDateEdit(parent);
        edit->setLocale(german());
        edit->setDisplayFormat(QStringLiteral("MMMM yyyy"));
        return edit;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QDate d = parseDate(index.data(Qt::EditRole).toString());
        // An empty or unreadable cell opens at the current month.
        static_cast<QDateEdit*>(editor)->setDate(d.isValid() ? d : QDate::currentDate());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        const QDate d = static_cast<QDateEdit*>(editor)->date();
        // The editor shows no day but keeps the one it was given, so the day is set to 1 here:
        // 17.03.2024 is stored as "01.03.2024".
        model->setData(index, QDate(d.year(), d.month(), 1).toString(QStringLiteral("dd.MM.yyyy")),
                       Qt::EditRole);
    }
};

} // namespace

bool SetPickListColumn(DBGrid& grid, const QString& fieldName, const QStringList& items) {
    const int c = columnOf(grid, fieldName);
    if (c < 0) return false;
    // The delegate is bound to the column's position, not to its field, so it does not follow a
    // later change of columns. The grid is its parent because the view takes no ownership.
    grid.setItemDelegateForColumn(c, new PickListDelegate(items, &grid));
    return true;
}

bool SetMonthColumn(DBGrid& grid, const QString& fieldName) {
    const int c = columnOf(grid, fieldName);
    if (c < 0) return false;
    grid.setItemDelegateForColumn(c, new MonthDelegate(&grid));
    return true;
}

} // namespace dbctrls
