/*
 * Shows the buffered rows of a db::DataSet in a Qt table view and keeps the view's current row and
 * the dataset's current record in step. When the DataSource reports changed data, state or
 * dataset, sync() resets the rows, merges a change or repaints the current row, then emits
 * currentRowChanged so that followDataSet() selects that row. In the other direction
 * currentChanged() moves the dataset. m_bookmarks mirrors the dataset's rows, while m_order and
 * m_position translate between view rows and dataset rows. The flags m_syncing and m_following
 * keep the two directions from triggering each other.
 */
#include "platform/dbctrls/DBGrid.h"

#include "platform/db/DataSet.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/TextFormat.h"

#include <QCollator>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <optional>

namespace dbctrls {

namespace {
// Decides the default alignment in data(): these types go to the right unless the column sets its
// own alignment or shows valueTexts.
bool numericType(db::FieldType t) {
    return t == db::FieldType::Integer || t == db::FieldType::Int64 || t == db::FieldType::Double ||
           t == db::FieldType::Numeric;
}
// Types that rebuildOrder() sorts by collation; the others are compared as QVariant values.
bool textType(db::FieldType t) {
    return t == db::FieldType::String || t == db::FieldType::BlobText;
}
} // namespace

// --- DataSetModel ----------------------------------------------------------------------------

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

// The dataset may outlive the model, so its hooks are taken out here.
DataSetModel::~DataSetModel() {
    detach();
}

void DataSetModel::setDataSource(DataSource* s) {
    if (s == m_source) return;
    detach();
    // Without this the previous source would go on driving sync() on a model that no longer shows
    // it.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_source = s;
    if (m_source) {
        m_links << connect(m_source, &DataSource::dataChanged, this, &DataSetModel::sync);
        m_links << connect(m_source, &DataSource::stateChanged, this, &DataSetModel::sync);
        // The hooks and the field pointers in m_fields belong to the previous dataset. Hooks move
        // over first, then m_reset makes sync() resolve the fields anew instead of comparing
        // bookmarks of two different datasets.
        m_links << connect(m_source, &DataSource::dataSetChanged, this, [this] {
            detach();
            attach();
            m_reset = true;
            sync();
        });
        // A field write changes values of the current record only, so one row is repainted and no
        // rows are compared. The cached sums are dropped before the footer is told to repaint,
        // otherwise it would show the old totals.
        m_links << connect(m_source, &DataSource::fieldChanged, this, [this] {
            const int r = currentViewRow();
            m_summaryCache.clear();
            if (r >= 0) Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
            Q_EMIT summariesChanged();
        });
    }
    attach();
    m_reset = true;
    sync();
}

void DataSetModel::attach() {
    db::DataSet* ds = dataSet();
    if (!ds) return;
    m_hooked = ds;
    // A post or refresh keeps the bookmarks but may change values and order. Only noted here:
    // the dataChanged that follows (at once, or once controls are enabled again) compares.
    auto changed = [p = QPointer<DataSetModel>(this)](db::DataSet&) {
        if (p) p->m_rowsChanged = true;
    };
    // The order matters: detach() takes index 0 as the beforePost id and index 1 as the
    // beforeRefresh id.
    m_hookIds = {ds->beforePost.add(changed), ds->beforeRefresh.add(changed)};
}

void DataSetModel::detach() {
    // m_hooked is a QPointer and turns null when the dataset is destroyed first; then there is
    // nothing left to unhook and only the ids are dropped.
    if (m_hooked && m_hookIds.size() == 2) {
        m_hooked->beforePost.remove(m_hookIds[0]);
        m_hooked->beforeRefresh.remove(m_hookIds[1]);
    }
    m_hookIds.clear();
    m_hooked = nullptr;
}

void DataSetModel::setColumns(const QList<DBGridColumn>& columns) {
    m_columns = columns;
    m_sortColumn = -1; // the old sort column may be another field now
    m_reset = true;
    sync();
}

// Out of range gives a default column, with no field name and SummaryKind::None, so callers need
// no check of their own.
DBGridColumn DataSetModel::columnAt(int column) const {
    return column >= 0 && column < m_shown.size() ? m_shown.at(column) : DBGridColumn{};
}

db::Field* DataSetModel::fieldAt(int column) const {
    return column >= 0 && column < m_fields.size() ? m_fields.at(column) : nullptr;
}

// Adds exactly one entry per shown column, nullptr where the field is not found or the dataset is
// closed, so that m_fields and m_shown can share an index.
QList<db::Field*> DataSetModel::resolveFields() const {
    QList<db::Field*> out;
    db::DataSet* ds = dataSet();
    for (const DBGridColumn& c : m_shown)
        out << (ds && ds->active() ? ds->findField(c.fieldName) : nullptr);
    return out;
}

void DataSetModel::reload() {
    m_reset = true;
    sync();
}

void DataSetModel::setFetchMore(std::function<bool()> canFetch, std::function<void()> fetch) {
    m_canFetch = std::move(canFetch);
    m_fetch = std::move(fetch);
}

// A valid parent means children of a cell, which a table does not have. Both functions must be set
// before more rows are offered.
bool DataSetModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_canFetch && m_fetch && m_canFetch();
}

// Only runs the reader; it does not touch m_bookmarks. Rows enter the model through sync(), by a
// merge or a reset.
void DataSetModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) runGuarded(m_fetch);
}

// Runs at every move of the dataset; costs the same at any row count unless the rows changed.
void DataSetModel::sync() {
    {
        // Covers the block only: while rows are reread, currentChanged() must not pass the view's
        // own moves on to the dataset. The flag is back to its former value before
        // currentRowChanged is emitted below.
        QScopedValueRollback<bool> busy(m_syncing, true);
        db::DataSet* ds = dataSet();
        const bool active = ds && ds->active();
        const db::DataSetState state = active ? ds->state() : db::DataSetState::Inactive;
        // True for opening and for closing alike. On closing, resetRows() finds no active dataset
        // and leaves the model with zero rows.
        const bool opened =
            (state == db::DataSetState::Inactive) != (m_lastState == db::DataSetState::Inactive);
        const bool stateChanged = state != m_lastState;
        const bool editing = active && ds->isEditing();
        m_lastState = state;
        bool rowsChanged = false;
        if (m_reset || opened) {
            resetRows();
            rowsChanged = true;
        } else if (active) {
            // recNo() counts from 1, so a record number of 0 gives -1 and skips the bookmark test.
            // The count is compared before that, so the index is used only when the model and the
            // dataset have the same number of rows.
            const int cur = ds->recNo() - 1;
            rowsChanged = m_rowsChanged || ds->recordCount() != rows() ||
                          (cur >= 0 && ds->bookmarkAt(cur).id != m_bookmarks[size_t(cur)]);
            if (rowsChanged) mergeRows();
        }
        // values of the current row change with an edit, a cancel and a post
        if (!rowsChanged && (stateChanged || editing)) {
            const int r = currentViewRow();
            if (r >= 0) Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
        }
        // A plain move to another record gets past this without touching the cache, so scrolling
        // does not add up the sums again.
        if (rowsChanged || stateChanged || editing) {
            m_summaryCache.clear();
            Q_EMIT summariesChanged();
        }
    }
    Q_EMIT currentRowChanged(currentViewRow());
}

void DataSetModel::resetRows() {
    db::DataSet* ds = dataSet();
    const bool active = ds && ds->active();
    const int n = active ? ds->recordCount() : 0;
    beginResetModel();
    // The steps build on each other: resolveFields() walks m_shown, and rebuildOrder() needs the
    // fields as well as the new number of bookmarks. All of it stays between beginResetModel() and
    // endResetModel(), since the view may not read a half-filled model.
    m_shown = m_columns;
    if (m_shown.isEmpty() && active) {
        for (db::Field* f : ds->fields())
            if (f->visible()) m_shown << DBGridColumn(f->fieldName());
    }
    m_fields = resolveFields();
    m_bookmarks.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        m_bookmarks[size_t(i)] = ds->bookmarkAt(i).id;
    rebuildOrder();
    m_reset = m_rowsChanged = false;
    endResetModel();
}

// The dataset's rows against those last read: the same rows (values may differ), one run of
// rows inserted or removed, or anything else (a reset). Told to the view as such, so that it
// keeps its place and the clerk's selection.
void DataSetModel::mergeRows() {
    // Finds the common start p and the common end s of the old and new bookmarks; what lies
    // between them is the change. Old 1,2,3,4 and new 1,2,9,3,4 give p = 2 and s = 2, which
    // together cover the shorter list, so one run was inserted at row 2. Old 1,2,3,4 and new 1,4
    // give p = 1 and s = 1, so rows 1 to 2 were removed.
    db::DataSet* ds = dataSet();
    const size_t b = size_t(ds->recordCount()), a = m_bookmarks.size();
    std::vector<qint64> fresh(b);
    for (size_t i = 0; i < b; ++i)
        fresh[i] = ds->bookmarkAt(int(i)).id;
    m_rowsChanged = false;
    size_t p = 0;
    while (p < a && p < b && m_bookmarks[p] == fresh[p])
        ++p;
    size_t s = 0;
    // The end may only use rows the common start left over, so no row is counted in both.
    while (s < a - p && s < b - p && m_bookmarks[a - 1 - s] == fresh[b - 1 - s])
        ++s;
    // With a sort active an inserted row can land anywhere in the view, so the insert and remove
    // branch is closed to it and resetRows() sorts again.
    const bool sorted = !m_order.empty();
    const int last = columnCount() - 1;
    if (a == b && p == a) {
        if (sorted) {
            beginResetModel(); // a post may move the row
            rebuildOrder();
            endResetModel();
        } else if (b > 0) {
            Q_EMIT dataChanged(index(0, 0), index(int(b) - 1, last));
        }
    } else if (!sorted && p + s == qMin(a, b) && p + s > 0) {
        if (b > a) {
            // Qt wants the announcement before the row count changes. rows() is the size of
            // m_bookmarks, so the vector is replaced between begin and end. The last row is
            // inclusive: p = 2, a = 4 and b = 5 give 2 to 2.
            beginInsertRows({}, int(p), int(p + b - a) - 1);
            m_bookmarks = std::move(fresh);
            endInsertRows();
        } else {
            beginRemoveRows({}, int(p), int(p + a - b) - 1);
            m_bookmarks = std::move(fresh);
            endRemoveRows();
        }
        // a row inserted empty and posted with values, or a refresh that also changed rows
        if (!m_bookmarks.empty()) Q_EMIT dataChanged(index(0, 0), index(rows() - 1, last));
    } else {
        resetRows(); // also the fields: the dataset may have been reopened while controls were off
    }
}

// Leaves both maps empty when there is no sort column or its field is missing, and recordRow() and
// viewRow() then return the row unchanged. Needs m_fields and m_bookmarks to be current; callers
// wrap it in a model reset, as view rows change their meaning.
void DataSetModel::rebuildOrder() {
    const int n = rows();
    m_order.clear();
    m_position.clear();
    db::Field* f = fieldAt(m_sortColumn);
    db::DataSet* ds = dataSet();
    if (!f || !ds) return;
    m_order.resize(size_t(n));
    std::iota(m_order.begin(), m_order.end(), 0);
    if (n > 1) {
        // Each value is read from the dataset once here, not again at every comparison of the
        // sort.
        std::vector<QVariant> keys(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            keys[size_t(i)] = ds->valueAt(i, f);
        const bool desc = m_sortOrder == Qt::DescendingOrder;
        if (textType(f->dataType())) {
            // Sort keys carry the German collation without regard to case, and are made once per
            // row because comparing keys is cheaper than collating the strings each time.
            QCollator coll{QLocale(QLocale::German, QLocale::Germany)};
            coll.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<QCollatorSortKey> sk;
            sk.reserve(size_t(n));
            for (int i = 0; i < n; ++i)
                sk.push_back(coll.sortKey(keys[size_t(i)].toString()));
            // The sort is stable, and descending uses a strict "greater" rather than a reversed
            // result, so rows with equal keys keep the dataset's order in both directions.
            std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
                const int c = sk[size_t(a)].compare(sk[size_t(b)]);
                return desc ? c > 0 : c < 0;
            });
        } else {
            std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
                const QVariant& x = keys[size_t(a)];
                const QVariant& y = keys[size_t(b)];
                // NULL sorts first, as the server sorts ascending
                if (x.isNull() || y.isNull()) {
                    // Two NULLs count as equal; answering true for both orders of the pair would
                    // break the strict ordering std::stable_sort relies on. Descending puts NULL
                    // last.
                    if (x.isNull() == y.isNull()) return false;
                    return desc ? y.isNull() : x.isNull();
                }
                const QPartialOrdering o = QVariant::compare(x, y);
                return desc ? o == QPartialOrdering::Greater : o == QPartialOrdering::Less;
            });
        }
    }
    // The inverse of m_order: an order of 2,0,1 gives positions 1,2,0, so dataset row 2 is shown
    // at view row 0.
    m_position.assign(size_t(n), -1);
    for (int v = 0; v < n; ++v)
        m_position[size_t(m_order[size_t(v)])] = v;
}

// Any column past the end, like -1, means the dataset's own order. The dataset's record does not
// move, but its view row may, and the reset makes the view lose its selection; the signal at the
// end lets the grid select the record again.
void DataSetModel::sort(int column, Qt::SortOrder order) {
    if (column >= columnCount()) column = -1;
    m_sortColumn = column;
    m_sortOrder = order;
    beginResetModel();
    rebuildOrder();
    endResetModel();
    Q_EMIT currentRowChanged(currentViewRow());
}

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows();
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

int DataSetModel::recordRow(int viewRow) const {
    if (viewRow < 0 || viewRow >= rows()) return -1;
    return m_order.empty() ? viewRow : m_order[size_t(viewRow)];
}

int DataSetModel::viewRow(int recordRow) const {
    if (recordRow < 0 || recordRow >= rows()) return -1;
    return m_position.empty() ? recordRow : m_position[size_t(recordRow)];
}

// Takes 1 off since recNo() counts from 1 and view rows from 0; a record number of 0 ends as -1.
int DataSetModel::currentViewRow() const {
    db::DataSet* ds = dataSet();
    if (!ds || !ds->active()) return -1;
    return viewRow(ds->recNo() - 1);
}

QString DataSetModel::text(int row, int column) const {
    db::Field* f = fieldAt(column);
    db::DataSet* ds = dataSet();
    const int rec = recordRow(row);
    if (!f || !ds || rec < 0) return {};
    const QVariant v = ds->valueAt(rec, f);
    const DBGridColumn& c = m_shown.at(column);
    if (!c.valueTexts.isEmpty() && !v.isNull()) {
        // The lookup key is the value's trimmed plain text, so padding around a stored code does
        // not prevent a match. NULL never reaches the table.
        const auto it = c.valueTexts.constFind(db::variantAsString(v, f->dataType()).trimmed());
        if (it != c.valueTexts.constEnd()) return *it;
    }
    // The first mask that is not empty wins: the column's, the field's, then the default for the
    // field.
    QString mask = c.displayFormat.isEmpty() ? f->displayFormat() : c.displayFormat;
    if (mask.isEmpty()) mask = defaultMask(*f);
    return fieldText(*f, v, mask);
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::EditRole: {
        db::Field* f = fieldAt(index.column());
        db::DataSet* ds = dataSet();
        if (!f || !ds) return {};
        // The empty mask keeps the column's and the field's display formats out of the editor,
        // since setData() hands the edited text to setAsString().
        return fieldText(*f, ds->valueAt(recordRow(index.row()), f), QString());
    }
    case Qt::TextAlignmentRole: {
        const DBGridColumn& c = m_shown.at(index.column());
        if (c.alignment) return int(c.alignment | Qt::AlignVCenter);
        db::Field* f = fieldAt(index.column());
        // A number shown through valueTexts reads as words and so stays on the left.
        const bool right = f && numericType(f->dataType()) && c.valueTexts.isEmpty();
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= m_shown.size()) return {};
    if (role == Qt::DisplayRole) {
        const DBGridColumn& c = m_shown.at(section);
        if (!c.caption.isEmpty()) return c.caption;
        db::Field* f = fieldAt(section);
        return f ? f->displayLabel() : c.fieldName;
    }
    if (role == Qt::TextAlignmentRole) {
        const DBGridColumn& c = m_shown.at(section);
        if (c.alignment) return int(c.alignment | Qt::AlignVCenter);
    }
    return {};
}

// A cell is editable only when the model, the field and the dataset all allow it and the dataset
// is already editing or the source may start an edit by itself. Columns with valueTexts stay
// read-only. A dataset is only ever obtained through m_source, so m_source is set once ds is.
Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    db::Field* f = fieldAt(index.column());
    db::DataSet* ds = dataSet();
    if (m_editable && f && ds && !f->readOnly() && !f->isCalculated() && ds->canModify() &&
        m_shown.at(index.column()).valueTexts.isEmpty() && (ds->isEditing() || m_source->autoEdit()))
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Passing the flags test also guarantees that the dataset, the field and the source exist,
    // which the code below relies on.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    db::DataSet* ds = dataSet();
    db::Field* f = fieldAt(index.column());
    const int rec = recordRow(index.row());
    return runGuarded([&] {
        // The field write names no row, so the edited row must be the dataset's current record
        // before the edit begins. If edit() refuses, the throw leaves the lambda before anything
        // is written.
        if (ds->recNo() != rec + 1) ds->setRecNo(rec + 1);
        if (!m_source->edit()) throw db::Abort();
        f->setAsString(value.toString());
    });
}

// Computes on first use and keeps the result until a change clears m_summaryCache; new code that
// changes values must clear it too. Rows are read in dataset order, as a sort does not alter a
// total. NULLs add nothing to a sum (10, NULL and 2.5 give 12.5) but their rows do count in Count.
double DataSetModel::summaryValue(int column) const {
    const auto it = m_summaryCache.constFind(column);
    if (it != m_summaryCache.constEnd()) return *it;
    double result = 0;
    const DBGridColumn c = columnAt(column);
    db::Field* f = fieldAt(column);
    db::DataSet* ds = dataSet();
    const int n = rows();
    if (c.summary == SummaryKind::Count) {
        result = n;
    } else if (c.summary == SummaryKind::Sum && f && ds) {
        for (int i = 0; i < n; ++i) {
            const QVariant v = ds->valueAt(i, f);
            if (!v.isNull()) result += v.toDouble();
        }
    }
    m_summaryCache.insert(column, result);
    return result;
}

QString DataSetModel::summaryText(int column) const {
    const DBGridColumn c = columnAt(column);
    if (c.summary == SummaryKind::None) return {};
    const double v = summaryValue(column);
    // Printed as an integer because QString::number() of a double would show 1234567 as
    // 1.23457e+06.
    if (c.summary == SummaryKind::Count) return QString::number(qint64(v));
    db::Field* f = fieldAt(column);
    QString mask = c.summaryFormat;
    if (mask.isEmpty()) mask = c.displayFormat;
    if (mask.isEmpty() && f) mask = f->displayFormat();
    if (mask.isEmpty() && f) mask = defaultMask(*f);
    return formatValue(v, db::FieldType::Double, mask);
}

// --- DBGrid ----------------------------------------------------------------------------------

namespace {
// Paints one summary per visible column. Holds no values: every paint asks the model, whose cache
// keeps that cheap.
class Footer : public QWidget {
public:
    explicit Footer(DBGrid* grid) : QWidget(grid), m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().mid().color());
        p.drawLine(0, 0, width(), 0);
        p.setPen(palette().windowText().color());
        DataSetModel* m = m_grid->gridModel();
        for (int c = 0; c < m->columnCount(); ++c) {
            if (m_grid->isColumnHidden(c)) continue;
            const QString text = m->summaryText(c);
            if (text.isEmpty()) continue;
            // Positions are relative to the viewport, and they fit here because updateGeometries()
            // gives the footer the viewport's left edge. A column at 100 with width 80 gets its
            // text from x = 103 over 74 pixels; y starts below the line at 0.
            const QRect cell(m_grid->columnViewportPosition(c) + 3, 1, m_grid->columnWidth(c) - 6,
                             height() - 2);
            p.drawText(cell, Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

private:
    DBGrid* m_grid;
};
} // namespace

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent), m_model(new DataSetModel(this)), m_footer(new Footer(this)) {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    m_footer->hide();
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DBGrid::headerClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(m_model, &DataSetModel::currentRowChanged, this, &DBGrid::followDataSet);
    connect(m_model, &DataSetModel::summariesChanged, m_footer, qOverload<>(&QWidget::update));
    // Connected after setModel(), so the view and its header have handled the reset before widths
    // and hidden columns are applied; slots run in the order they were connected.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DBGrid::applyColumns);
}

void DBGrid::setColumns(const QList<DBGridColumn>& columns) {
    m_model->setColumns(columns);
    // The model has dropped its sort column, so the arrow in the header must go too.
    horizontalHeader()->setSortIndicatorShown(false);
}

void DBGrid::setColumnsFit(bool f) {
    m_fit = f;
    setHorizontalScrollBarPolicy(f ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    applyColumns();
}

void DBGrid::fitColumns() {
    // Setting widths can lead to a resize of the viewport and from there back into this method;
    // m_fitting ends that loop.
    if (!m_fit || m_fitting) return;
    m_fitting = true;
    QList<int> cols;
    double total = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (isColumnHidden(c)) continue;
        cols << c;
        const int w = m_model->columnAt(c).width;
        // Kept as a double so that the share below is not an integer division. Three columns of
        // width 100 in 400 pixels get 133, 133 and, as the remainder, 134.
        total += w > 0 ? w : horizontalHeader()->defaultSectionSize();
    }
    const int avail = viewport()->width();
    int used = 0;
    for (int i = 0; i < cols.size(); ++i) {
        const int c = cols.at(i);
        const int w = m_model->columnAt(c).width > 0 ? m_model->columnAt(c).width
                                                     : horizontalHeader()->defaultSectionSize();
        // the last column takes what rounding left over
        const int share = i + 1 == cols.size() ? avail - used : int(avail * (w / total));
        setColumnWidth(c, qMax(share, 10));
        used += share;
    }
    m_fitting = false;
}

void DBGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    fitColumns();
}

void DBGrid::setSortByHeader(bool s) {
    m_sortByHeader = s;
    // Clicks can no longer undo a sort once the header is off, so the dataset's order is restored
    // now.
    if (!s) {
        horizontalHeader()->setSortIndicatorShown(false);
        m_model->sort(-1);
    }
}

void DBGrid::setFooterVisible(bool v) {
    // Must be set before updateGeometries(), which positions the footer only while this flag is
    // true.
    m_footerVisible = v;
    m_footer->setVisible(v);
    updateGeometries();
}

void DBGrid::setEditable(bool e) {
    m_model->setEditable(e);
    setEditTriggers(e ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed
                      : QAbstractItemView::NoEditTriggers);
}

void DBGrid::applyColumns() {
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const DBGridColumn col = m_model->columnAt(c);
        // Runs after every model reset, as the header then starts over with its sections. Widths
        // are set here only without fitting; otherwise fitColumns() has the last word, and it
        // needs to know which columns are hidden.
        setColumnHidden(c, !col.visible);
        if (!m_fit && col.width > 0) setColumnWidth(c, col.width);
    }
    fitColumns();
    m_footer->update();
}

void DBGrid::headerClicked(int section) {
    if (!m_sortByHeader) return;
    // ascending, descending, then the dataset's own order again
    if (m_model->sortColumn() != section) {
        m_model->sort(section, Qt::AscendingOrder);
    } else if (m_model->sortOrder() == Qt::AscendingOrder) {
        m_model->sort(section, Qt::DescendingOrder);
    } else {
        m_model->sort(-1);
    }
    horizontalHeader()->setSortIndicatorShown(m_model->sortColumn() >= 0);
    // Read back from the model rather than from the click, so the arrow shows the sort actually in
    // force; a third click has left column -1.
    horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

void DBGrid::followDataSet(int viewRow) {
    // Selecting a row calls currentChanged(), which would move the dataset again; m_following
    // blocks that and any nested call.
    if (m_following) return;
    m_following = true;
    if (viewRow < 0) {
        selectionModel()->clear();
    } else if (currentIndex().row() != viewRow || !selectionModel()->isRowSelected(viewRow, {})) {
        // Keeps the column the clerk was in; without a current cell the first column is taken.
        const int col = qMax(0, currentIndex().column());
        const QModelIndex idx = m_model->index(viewRow, col);
        // Scrolled once the event loop runs again: code walking the dataset moves the selection
        // at every row, the picture need only show where the walk ended.
        const bool autoScrolls = hasAutoScroll();
        // The view scrolls by itself when its current index changes, which would defeat the
        // delayed scroll below. The former setting is put back right after.
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(idx,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        setAutoScroll(autoScrolls);
        // One timer serves any number of moves: a walk over 500 records scrolls once, to the index
        // current when the timer fires. With the grid as context the timer does nothing after the
        // grid is gone.
        if (!m_scrollPending) {
            m_scrollPending = true;
            QTimer::singleShot(0, this, [this] {
                m_scrollPending = false;
                if (currentIndex().isValid()) scrollTo(currentIndex());
            });
        }
    }
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // the view moves its current row itself when rows go: the dataset's record stays
    if (m_following || m_model->syncing() || !current.isValid()) return;
    db::DataSet* ds = m_model->dataSet();
    const int rec = m_model->recordRow(current.row());
    // Nothing to do when the dataset is already on the record; this also avoids a needless move
    // when only the column changed.
    if (!ds || !ds->active() || rec < 0 || ds->recNo() == rec + 1) return;
    if (!runGuarded([&] { ds->setRecNo(rec + 1); }))
        followDataSet(m_model->currentViewRow()); // the dataset stayed: so does the selection
}

void DBGrid::keyPressEvent(QKeyEvent* e) {
    // While a cell editor is open, Enter and Escape are left to the view's own handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState) {
        Q_EMIT enterPressed(e->modifiers());
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape && state() != EditingState) {
        db::DataSet* ds = m_model->dataSet();
        // Escape cancels a pending edit of the record; with none pending it goes on to the base
        // class.
        if (ds && ds->isEditing()) {
            runGuarded([ds] { ds->cancel(); });
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    // A double-click on the empty area below the rows has no index and is not reported.
    if (indexAt(e->position().toPoint()).isValid()) Q_EMIT recordDoubleClicked();
}

void DBGrid::updateGeometries() {
    const int h = m_footerVisible ? verticalHeader()->defaultSectionSize() + 2 : 0;
    setViewportMargins(0, horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height(), 0, h);
    QTableView::updateGeometries();
    if (m_footerVisible) {
        const QRect vp = viewport()->geometry();
        m_footer->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), h);
        m_footer->raise();
        m_footer->update();
    }
}

void DBGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Only sideways scrolling moves the columns under the footer; its totals cover all rows and do
    // not depend on the vertical position.
    if (dx) m_footer->update();
}

} // namespace dbctrls
