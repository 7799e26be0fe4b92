#pragma once
#include "platform/dbctrls/DataSource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <vector>

namespace dbctrls {

enum class SummaryKind { None, Sum, Count };

// One column of a grid. Empty caption: the field's display label; empty displayFormat: the
// field's. valueTexts shows a value as text ("0" -> "offen"), keyed by the value's plain text;
// values not listed show as usual. Built in a chain:
//   DBGridColumn(u"BETRAG"_s, u"Betrag"_s, 80).format(u",0.00;-,0.00"_s).sum()
struct DBGridColumn {
    QString fieldName;
    QString caption;
    int width = 0;                // pixels; 0 leaves the view's default
    Qt::Alignment alignment = {}; // none: numbers right, the rest left
    QString displayFormat;        // a FormatFloat or FormatDateTime mask
    QHash<QString, QString> valueTexts;
    bool visible = true;
    SummaryKind summary = SummaryKind::None;
    QString summaryFormat; // mask of the footer value; empty: the column's

    DBGridColumn() = default;
    explicit DBGridColumn(const QString& field, const QString& caption = {}, int width = 0)
        : fieldName(field), caption(caption), width(width) {}
    DBGridColumn& align(Qt::Alignment a) {
        alignment = a;
        return *this;
    }
    DBGridColumn& format(const QString& mask) {
        displayFormat = mask;
        return *this;
    }
    DBGridColumn& texts(const QHash<QString, QString>& map) {
        valueTexts = map;
        return *this;
    }
    DBGridColumn& hidden() {
        visible = false;
        return *this;
    }
    DBGridColumn& sum(const QString& mask = {}) {
        summary = SummaryKind::Sum;
        summaryFormat = mask;
        return *this;
    }
    DBGridColumn& count() {
        summary = SummaryKind::Count;
        return *this;
    }
};

// The rows of a data source's dataset as a table. Reads the dataset's buffer (no SQL of its
// own), follows reopen, refresh, post, insert and delete, and sorts on the buffered rows:
// view rows map to dataset rows through an order of its own, the dataset keeps its order.
// Scrolling costs the same at any row count: the rows are compared only when their number, the
// current row's bookmark or a post or refresh say they changed, and then told to the view as
// rows inserted or removed where that is what happened.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* s);
    db::DataSet* dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

    // Without columns the grid shows every visible field.
    void setColumns(const QList<DBGridColumn>& columns);
    const QList<DBGridColumn>& columns() const { return m_columns; }
    DBGridColumn columnAt(int column) const;
    db::Field* fieldAt(int column) const;
    void setEditable(bool e) { m_editable = e; }
    bool editable() const { return m_editable; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // column -1: the dataset's own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The text a cell shows.
    QString text(int row, int column) const;
    // Dataset row (0-based) of a view row and back; -1 when none.
    int recordRow(int viewRow) const;
    int viewRow(int recordRow) const;
    // The view row of the dataset's current record, -1 when none.
    int currentViewRow() const;
    // True while the rows are being reread: the view's own moves are not the clerk's.
    bool syncing() const { return m_syncing; }

    // The footer value of a column: the sum or count of its rows, formatted.
    QString summaryText(int column) const;
    double summaryValue(int column) const;

    // Rereads the dataset's rows now.
    void reload();

    // For a dataset that holds only the first rows of its statement: whether more can be read,
    // and what reads them. The view asks when the clerk scrolls to the last row read.
    void setFetchMore(std::function<bool()> canFetch, std::function<void()> fetch);
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // The dataset's current record moved (or the rows were reread).
    void currentRowChanged(int viewRow);
    void summariesChanged();

private:
    void attach();
    void detach();
    void sync();
    void resetRows();
    void mergeRows();
    void rebuildOrder();
    int rows() const { return int(m_bookmarks.size()); }
    QList<db::Field*> resolveFields() const;
    QPointer<DataSource> m_source;
    QPointer<db::DataSet> m_hooked;
    QList<int> m_hookIds;
    QList<QMetaObject::Connection> m_links;
    QList<DBGridColumn> m_columns;
    QList<DBGridColumn> m_shown;     // the columns in use (given or made from the fields)
    QList<db::Field*> m_fields;      // per shown column, nullptr when the dataset lacks it
    std::vector<qint64> m_bookmarks; // per dataset row, as last read
    std::vector<int> m_order;        // view row -> dataset row; empty: the dataset's order
    std::vector<int> m_position;     // dataset row -> view row; empty: the dataset's order
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_reset = true;        // columns or dataset changed: everything is read again
    bool m_rowsChanged = false; // a post or refresh may have changed values or rows
    bool m_syncing = false;
    db::DataSetState m_lastState = db::DataSetState::Inactive;
    std::function<bool()> m_canFetch;
    std::function<void()> m_fetch;
    bool m_editable = false;
    mutable QHash<int, double> m_summaryCache;
};

// The grid of the windows: a table view over a DataSetModel with whole-row selection. The
// selection follows the dataset's current record and moves it; a header click sorts (again:
// descending; a third time: the dataset's order). Enter and double-click are told to the window.
class DBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
public:
    explicit DBGrid(QWidget* parent = nullptr);

    DataSetModel* gridModel() const { return m_model; }
    DataSource* dataSource() const { return m_model->dataSource(); }
    void setDataSource(DataSource* s) { m_model->setDataSource(s); }
    void setColumns(const QList<DBGridColumn>& columns);
    // Columns share the width of the grid in the proportions of their widths.
    bool columnsFit() const { return m_fit; }
    void setColumnsFit(bool f);
    bool sortByHeader() const { return m_sortByHeader; }
    void setSortByHeader(bool s);
    // A footer row under the columns with their summaries.
    bool footerVisible() const { return m_footerVisible; }
    void setFooterVisible(bool v);
    QString footerText(int column) const { return m_model->summaryText(column); }
    // Lets cells be edited (through the data source, autoEdit applies); off by default.
    void setEditable(bool e);

Q_SIGNALS:
    void recordDoubleClicked();
    void enterPressed(Qt::KeyboardModifiers modifiers);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void followDataSet(int viewRow);
    void applyColumns();
    void fitColumns();
    void headerClicked(int section);
    DataSetModel* m_model;
    QWidget* m_footer;
    bool m_fit = false;
    bool m_sortByHeader = true;
    bool m_footerVisible = false;
    bool m_following = false;
    bool m_fitting = false;
    bool m_scrollPending = false;
};

} // namespace dbctrls
