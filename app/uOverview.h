#pragma once
#include "platform/db/Query.h"
#include "platform/dbctrls/DBGrid.h"

#include <QAbstractTableModel>
#include <QTabWidget>

#include <functional>
#include <stdexcept>
#include <vector>

namespace db {
class Database;
class Transaction;
} // namespace db

// What a double-click on the overview asks for: the window to open, the dataset of that
// window to restrict and the condition ("BELEGNR = 4711"). whereClause: the condition is the
// query's where clause (SetWhereClause), else the table's filter.
struct OverviewNavigation {
    QString window;
    QString dataSet;
    QString condition;
    bool whereClause = false;
};

// A text for Tageszahl that is not an integer: the runtime's conversion error.
class EOverviewConvertError : public std::runtime_error {
public:
    explicit EOverviewConvertError(const QString& text);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// How an overview column shows its value.
enum class OverviewColumnKind { Text, Amount, VoucherType, PaymentInterval };

struct OverviewColumn {
    QString field;
    QString caption;
    OverviewColumnKind kind = OverviewColumnKind::Text;
};

// The overview grid: one tab per view, tabs on the left.
class TcxOverwiew : public QTabWidget {
    Q_OBJECT
public:
    enum Tab {
        tabUeberfaellig = 0,
        tabGemahnt = 1,
        tabDTA = 2,
        tabLetzteMahnstufe = 3,
        tabRLV = 4,
        tabNichtAbrechnen = 5,
        tabNichtMahnen = 6,
        tabAnschriftFalsch = 7,
        tabAuslaufend = 8,
        tabNeukunden = 9,
        tabGuthaben = 10,
        TabCount = 11
    };

    TcxOverwiew(QWidget* parent, db::Database* database, db::Transaction* transaction);

    struct View {
        db::Query* query;
        dbctrls::DataSource* source;
        dbctrls::DBGrid* grid;
    };
    const View& view(int tab) const { return m_views[size_t(tab)]; }
    db::Query* query(int tab) const { return m_views[size_t(tab)].query; }
    dbctrls::DBGrid* grid(int tab) const { return m_views[size_t(tab)].grid; }

    // The tab became active: asks for the parameter of tabs 8 and 10, opens the query.
    void TabChanged(int tab);
    // F5: closes and reopens the active tab's query, keeping its parameter.
    void Refresh();
    // Double-click or Enter on the current row of the active tab.
    void RowActivated();
    // Ctrl+Enter: the customer of the current row.
    void CustomerOfRow();
    // The navigation for the current row of a tab; window empty when there is nothing to open.
    OverviewNavigation NavigationFor(int tab) const;
    OverviewNavigation CustomerNavigationFor(int tab) const;

    // Receives every navigation; the target windows consume it.
    std::function<void(const OverviewNavigation&)> OnNavigate;
    // Errors of the tab change and the navigation; the application's error dialog by default.
    std::function<void(const std::exception&)> OnError;

    static const QStringList& TabCaptions();

    // A tab reads this many rows when it opens and as many again, then twice as many, when the
    // clerk scrolls to its last row. Login costs the same however many items are due.
    int PageRows() const { return m_pageRows; }
    void SetPageRows(int rows) { m_pageRows = qMax(1, rows); }
    // Whether the active statement of a tab may hold rows beyond those read, and reading them.
    bool CanReadMore(int tab) const;
    void ReadMore(int tab);

private:
    void report(const std::exception& e);
    // Hands a row's navigation on; nothing for an empty one.
    void Navigate(const OverviewNavigation& n);
    // A field of the tab's current record; null when the tab is closed or empty.
    QVariant currentValue(int tab, const QString& field) const;
    void OpenFirstPage(int tab);
    void SetRowLimit(int tab, int rows);
    std::vector<View> m_views;
    std::vector<int> m_rowLimits; // per tab, the rows its statement may give now
    int m_pageRows = 500;
};
