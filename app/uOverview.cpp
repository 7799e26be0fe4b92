/*
 * Builds a tab widget of read-only lists over open items, addresses and expiring services, and
 * turns the row under the cursor into a request to open another window. TabDefs supplies each
 * tab's statement, shown columns and row key; the constructor makes a query, data source and grid
 * from them but opens no query. Activating a tab runs TabChanged, which asks for a parameter on
 * two of the tabs and then reads the first page; the grid's fetch-more callbacks lead to ReadMore,
 * which raises the row limit and refreshes. Double-click and Enter go through NavigationFor or
 * CustomerNavigationFor to Navigate, which hands the target to the OnNavigate callback. A tab's
 * index ties together its statement, caption, query and row limit, so these must stay in the same
 * order.
 */
#include "app/uOverview.h"

#include "core/uQuandrelLib.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QTabBar>

using namespace vcl;

// The text is held twice: as a UTF-8 std::string behind what(), and unchanged as a QString in
// m_message.
EOverviewConvertError::EOverviewConvertError(const QString& text)
    : std::runtime_error(text.toStdString()), m_message(text) {}

namespace {
// The grid's code-to-text map of one of the shared lists.
QHash<QString, QString> TextsOf(const QStringList& texts) {
    // The key is the list position written as text, so the first entry answers to "0" and the
    // second to "1". Reordering a shared list would therefore relabel the codes stored in the
    // database.
    QHash<QString, QString> map;
    for (int i = 0; i < texts.size(); ++i)
        map.insert(QString::number(i), texts[i]);
    return map;
}
} // namespace

// --- the tabs ---

namespace {

using K = OverviewColumnKind;

// key: what keeps a row's bookmark when a longer page is read.
struct TabDef {
    // Must end in a form that still accepts a row limit, because the constructor appends " ROWS
    // :zeilen" directly to it. A closing semicolon would break the statement.
    QString sql;
    // Only what the grid shows. The statement may return more fields, such as OPNR or ADRESSNR,
    // which NavigationFor reads from the current row.
    std::vector<OverviewColumn> columns;
    // Qualified with the table alias where the statement joins tables, as in O.OPNR, and two
    // fields where one number alone does not identify a row.
    QStringList key;
};

// Returns a fresh vector on each call, so the tabs for new customers and for credit can add a
// column of their own without changing the other address tabs.
std::vector<OverviewColumn> AddressColumns() {
    return {{QStringLiteral("KUNDENNR"), QStringLiteral("Kunden-Nr.")},
            {QStringLiteral("RESELLERNR"), QStringLiteral("Reseller-Nr.")},
            {QStringLiteral("DISPLAYNAME"), QStringLiteral("Name / Firma")},
            {QStringLiteral("EMAIL"), QStringLiteral("eMail")},
            {QStringLiteral("TELEFON1"), QStringLiteral("Telefon")}};
}

// The trailing blank matters, since each address tab appends its WHERE clause directly.
// ERSTKONTAKT and GUTHABENKONTO_BETRAG are selected for all of these tabs although just one tab
// each displays them; ADRESSNR is never displayed but serves as row key and navigation target.
const QString kAddressSelect =
    QStringLiteral("SELECT ADRESSNR, KUNDENNR, RESELLERNR, DISPLAYNAME, EMAIL, TELEFON1, ERSTKONTAKT, "
                   "GUTHABENKONTO_BETRAG FROM ADRESSEN ");

// The positions filled here must match TabCaptions and the tab constants: TabChanged sets :datum
// and :guthaben by tab constant, and NavigationFor expects certain fields per tab.
std::vector<TabDef> TabDefs() {
    const OverviewColumn kunde{QStringLiteral("KUNDENNR"), QStringLiteral("Kunden-Nr.")};
    const OverviewColumn datum{QStringLiteral("BELEGDATUM"), QStringLiteral("Datum")};
    const OverviewColumn belegnr{QStringLiteral("BELEGNR"), QStringLiteral("Beleg-Nr.")};
    const OverviewColumn belegart{QStringLiteral("BELEGTYP"), QStringLiteral("Belegart"), K::VoucherType};
    const OverviewColumn za{QStringLiteral("ZAHLUNGSART"), QStringLiteral("ZA")};
    const OverviewColumn betrag{QStringLiteral("BELEGBETRAG"), QStringLiteral("Betrag"), K::Amount};
    const OverviewColumn bezahlt{QStringLiteral("BISHERBEZAHLT"), QStringLiteral("Bezahlt"), K::Amount};
    const OverviewColumn waehrung{QStringLiteral("BELEGWAEHRUNG"), QStringLiteral("Währung")};
    // Shared by four tabs, each adding its own WHERE after the trailing blank. OPNR is needed in
    // the result even though no column shows it.
    const QString opSelect = QStringLiteral(
        "SELECT OPNR, KUNDENNR, BELEGDATUM, BELEGNR, BELEGTYP, ZAHLUNGSART, BELEGBETRAG, BISHERBEZAHLT, "
        "BELEGWAEHRUNG, MAHNSTUFE FROM OFFENEPOSTEN ");
    const QStringList op{QStringLiteral("OPNR")};
    const QStringList adresse{QStringLiteral("ADRESSNR")};

    std::vector<TabDef> t(TcxOverwiew::TabCount);
    // Level 0 and a missing level both count as not yet reminded. The next tab takes the rest,
    // because in SQL a NULL fails "<> 0" as well: NULL and 0 land here, 2 lands there, and no item
    // appears in both.
    t[0] = {opSelect + QStringLiteral("WHERE FAELLIGAM <= CURRENT_DATE AND ABGESCHLOSSEN = 'n' "
                                      "AND (MAHNSTUFE = 0 OR MAHNSTUFE IS NULL) ORDER BY FAELLIGAM DESC"),
            {kunde, datum, belegnr, belegart, za, betrag, bezahlt, waehrung},
            op};
    t[1] = {opSelect + QStringLiteral("WHERE FAELLIGAM <= CURRENT_DATE AND ABGESCHLOSSEN = 'n' "
                                      "AND MAHNSTUFE <> 0 ORDER BY FAELLIGAM DESC"),
            {kunde,
             datum,
             belegnr,
             belegart,
             za,
             betrag,
             bezahlt,
             waehrung,
             {QStringLiteral("MAHNSTUFE"), QStringLiteral("MS")}},
            op};
    // Does not look at MAHNSTUFE, so a due direct-debit item also appears in one of the two tabs
    // before.
    t[2] = {opSelect + QStringLiteral("WHERE FAELLIGAM <= CURRENT_DATE AND ABGESCHLOSSEN = 'n' "
                                      "AND (LASTSCHRIFT = 'j' OR ABBUCHUNG = 'j') ORDER BY FAELLIGAM DESC"),
            {kunde, belegnr, belegart, datum, betrag, bezahlt, waehrung},
            op};
    // The limit comes from the customer's own reminder type: with MAXIMALE_MAHNSTUFE 3, items at
    // level 3 or above are listed. Both joins are inner, so an item whose customer or reminder
    // type is not found drops out. The due date plays no part here.
    t[3] = {QStringLiteral(
                "SELECT O.OPNR, O.KUNDENNR, O.BELEGNR, O.MAHNSTUFE, O.BELEGTYP, O.BELEGDATUM, O.BELEGBETRAG, "
                "O.BISHERBEZAHLT, O.BELEGWAEHRUNG FROM OFFENEPOSTEN O "
                "JOIN ADRESSEN A ON A.KUNDENNR = O.KUNDENNR "
                "JOIN MAHNARTEN M ON M.MAHNARTEN_ID = A.MAHNART "
                "WHERE O.MAHNSTUFE >= M.MAXIMALE_MAHNSTUFE AND O.UNEINBRINGLICH = 'n' "
                "AND O.ABGESCHLOSSEN = 'n' ORDER BY O.BELEGDATUM DESC"),
            {kunde,
             belegnr,
             {QStringLiteral("MAHNSTUFE"), QStringLiteral("Stufe")},
             belegart,
             datum,
             betrag,
             bezahlt,
             waehrung},
            {QStringLiteral("O.OPNR")}};
    // Two amounts stand side by side: BELEGBETRAG from the open item and BETRAG from the payment
    // row, each with its own currency field. KUNDENNR and the document's amount come from the
    // joined item, and Z.OPNR lets a row lead back to it.
    t[4] = {QStringLiteral(
                "SELECT Z.ZAHLUNGSID, Z.OPNR, Z.DATUM, O.KUNDENNR, O.BELEGBETRAG, O.BELEGWAEHRUNG, Z.BETRAG, "
                "Z.WAEHRUNG FROM ZAHLUNGEN Z JOIN OFFENEPOSTEN O ON O.OPNR = Z.OPNR "
                "WHERE Z.BUCHUNGSTYP = 'RLV' AND Z.DATUM BETWEEN CURRENT_DATE - 60 AND CURRENT_DATE "
                "ORDER BY Z.DATUM DESC"),
            {{QStringLiteral("DATUM"), QStringLiteral("Datum")},
             kunde,
             betrag,
             waehrung,
             {QStringLiteral("BETRAG"), QStringLiteral("Zurückgebucht"), K::Amount},
             {QStringLiteral("WAEHRUNG"), QStringLiteral("Währung")}},
            {QStringLiteral("Z.ZAHLUNGSID")}};
    // An end date of today still counts; from the next day the row disappears by itself. The
    // ascending order puts the blocks that end soonest at the top.
    t[5] = {kAddressSelect + QStringLiteral("WHERE NICHTABRECHNEN_BIS IS NOT NULL AND NICHTABRECHNEN_BIS >= "
                                            "CURRENT_DATE ORDER BY NICHTABRECHNEN_BIS"),
            AddressColumns(), adresse};
    t[6] = {opSelect + QStringLiteral("WHERE NICHTMAHNEN_BIS IS NOT NULL AND NICHTMAHNEN_BIS >= CURRENT_DATE "
                                      "ORDER BY NICHTMAHNEN_BIS"),
            {belegnr, belegart, datum, betrag, bezahlt, waehrung, kunde},
            op};
    t[7] = {kAddressSelect + QStringLiteral("WHERE POSTANSCHRIFT_FALSCH = 'j' ORDER BY DISPLAYNAME"),
            AddressColumns(), adresse};
    // Three selects merged into one list, so they must agree in number, order and type of columns,
    // hence the casts. The result takes its field names from the first select: KUNDE of a server
    // or service arrives as KUNDENNR, and BUCHUNGSINTERVALL as ZAHLUNGSINTERVALL. ORDER BY 5 sorts
    // the whole union by ABGERECHNET_BIS. The NOT EXISTS leaves out a domain that is the main
    // domain of a hosting package which already includes its ending. MAJORID belongs to the key
    // because a domain and a server may both have number 7.
    t[8] = {
        QStringLiteral(
            "SELECT CAST('DOM' AS CHAR(3)) AS MAJORID, D.DOMAINID AS MINORID, "
            "CAST(SUBSTRING(D.DOMAINNAME_PLUS_ENDUNG FROM 1 FOR 60) AS VARCHAR(60)) AS BEZEICHNUNG, "
            "CAST('' AS VARCHAR(100)) AS BEZEICHNUNG2, D.ABGERECHNET_BIS, D.ZAHLUNGSINTERVALL, "
            "D.KUNDENNR FROM DOMAINDATEN D "
            "WHERE D.ZAHLUNGSINTERVALL <> 0 AND D.ABGERECHNET_BIS IS NOT NULL "
            "AND D.ABGERECHNET_BIS <> DATE '1899-12-30' AND D.ABGERECHNET_BIS <= :datum "
            "AND D.\"CLOSE\" = 'n' AND D.ZAHLUNGSPFLICHTIG = 'j' AND D.EIGENBEDARF = 'n' AND D.AKTIV = 'j' "
            "AND NOT EXISTS (SELECT 1 FROM VIRTUELLEHOSTS V "
            "JOIN SPEICHERPLATZSORTEN S ON S.SPEICHERPLATZID = V.SPEICHERPLATZID "
            "WHERE V.HAUPTDOMAIN = D.DOMAINID AND S.INKL_DOMAIN = 'j' AND S.DOMAINENDUNG = D.DOMAINENDUNG) "
            "UNION ALL "
            "SELECT CAST('SRV' AS CHAR(3)), S.SERVERID, CAST(SUBSTRING(S.SERVERNAME FROM 1 FOR 60) AS "
            "VARCHAR(60)), "
            "CAST(SUBSTRING(P.BEZEICHNUNG FROM 1 FOR 100) AS VARCHAR(100)), S.ABGERECHNET_BIS, "
            "S.ZAHLUNGSINTERVALL, S.KUNDE "
            "FROM SERVER S LEFT JOIN SPEICHERPLATZSORTEN P ON P.SPEICHERPLATZID = S.SPEICHERPLATZID "
            "WHERE S.ZAHLUNGSINTERVALL <> 0 AND S.ABGERECHNET_BIS <= :datum AND S.GEKUENDIGT = 'n' "
            "AND S.ZAHLUNGSPFLICHTIG = 'j' AND S.EIGENBEDARF = 'n' "
            "UNION ALL "
            "SELECT CAST('SVC' AS CHAR(3)), L.ID, CAST(SUBSTRING(DL.BEZEICHNUNG FROM 1 FOR 60) AS "
            "VARCHAR(60)), "
            "CAST(SUBSTRING(L.BEZEICHNUNG FROM 1 FOR 100) AS VARCHAR(100)), L.ABGERECHNET_BIS, "
            "L.BUCHUNGSINTERVALL, L.KUNDE "
            "FROM DIENSTLEISTUNGSDATEN L "
            "LEFT JOIN DIENSTLEISTUNGEN DL ON DL.DIENSTLEISTUNGSID = L.DIENSTLEISTUNG "
            "WHERE L.BUCHUNGSINTERVALL <> 0 AND L.ABGERECHNET_BIS <= :datum AND L.GEKUENDIGT = 'n' "
            "AND L.ZAHLUNGSPFLICHTIG = 'j' AND L.EIGENBEDARF = 'n' "
            "ORDER BY 5"),
        {kunde,
         {QStringLiteral("MAJORID"), QStringLiteral("Typ")},
         {QStringLiteral("BEZEICHNUNG"), QStringLiteral("Bezeichnung")},
         {QStringLiteral("BEZEICHNUNG2"), QStringLiteral("Bezeichnung 2")},
         {QStringLiteral("ABGERECHNET_BIS"), QStringLiteral("Abgerechnet Bis")},
         {QStringLiteral("ZAHLUNGSINTERVALL"), QStringLiteral("Zahlungsintervall"), K::PaymentInterval}},
        {QStringLiteral("MAJORID"), QStringLiteral("MINORID")}};
    std::vector<OverviewColumn> neu = AddressColumns();
    // Placed first, ahead of the usual address columns, while the list itself stays sorted by
    // name.
    neu.insert(neu.begin(), {QStringLiteral("ERSTKONTAKT"), QStringLiteral("Erstkontakt")});
    t[9] = {kAddressSelect + QStringLiteral("WHERE ERSTKONTAKT BETWEEN CURRENT_DATE - 30 AND CURRENT_DATE "
                                            "ORDER BY DISPLAYNAME"),
            neu, adresse};
    std::vector<OverviewColumn> guthaben = AddressColumns();
    guthaben.push_back({QStringLiteral("GUTHABENKONTO_BETRAG"), QStringLiteral("Guthaben"), K::Amount});
    // :guthaben has no value until TabChanged has asked for it, so this query must not be opened
    // by another route first.
    t[10] = {kAddressSelect +
                 QStringLiteral("WHERE GUTHABENKONTO_BETRAG IS NOT NULL AND GUTHABENKONTO_BETRAG "
                                ">= :guthaben ORDER BY DISPLAYNAME"),
             guthaben, adresse};
    return t;
}

// A column's share of the grid's width by what it holds: names wide, codes narrow.
int ColumnWidth(const QString& field) {
    // Relative figures, as the constructor lets the columns fit the grid. A field not listed, such
    // as BELEGDATUM or BELEGBETRAG, gets 100.
    static const QHash<QString, int> widths = {
        {QStringLiteral("MAJORID"), 40},
        {QStringLiteral("ZAHLUNGSART"), 40},
        {QStringLiteral("MAHNSTUFE"), 45},
        {QStringLiteral("BELEGWAEHRUNG"), 60},
        {QStringLiteral("WAEHRUNG"), 60},
        {QStringLiteral("KUNDENNR"), 75},
        {QStringLiteral("RESELLERNR"), 75},
        {QStringLiteral("BELEGNR"), 75},
        {QStringLiteral("ZAHLUNGSINTERVALL"), 120},
        {QStringLiteral("TELEFON1"), 130},
        {QStringLiteral("ABGERECHNET_BIS"), 115},
        {QStringLiteral("ERSTKONTAKT"), 105},
        {QStringLiteral("EMAIL"), 200},
        {QStringLiteral("BEZEICHNUNG2"), 180},
        {QStringLiteral("BEZEICHNUNG"), 260},
        {QStringLiteral("DISPLAYNAME"), 260},
    };
    return widths.value(field, 100);
}

// Null becomes an empty string, which the navigation methods take as "no target". Trimming removes
// the blanks that pad fixed-length CHAR fields, which would otherwise spoil the comparison with
// codes like "DOM".
QString IdText(const QVariant& v) {
    return v.isNull() ? QString() : v.toString().trimmed();
}

// Tabs on the left with their captions written across, as a list the clerk reads.
class HorizontalWestTabs : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_TabBarTab) {
            // For tabs on the left Qt passes a size meant for rotated text, tall and narrow.
            // Swapping the sides gives a flat tab: 24 x 180 becomes 180 x 24, then 192 x 30 after
            // the extra width and the minimum height.
            s.transpose();
            s.rwidth() += 12;
            s.setHeight(qMax(s.height(), 30));
        }
        return s;
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_TabBarTabLabel) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                // The option is const, so a copy is altered. Calling the tab a northern one makes
                // the base style draw the label unrotated; only the label goes this way, and the
                // tab's frame keeps its western shape. The return prevents a second, rotated label
                // on top.
                QStyleOptionTab opt(*tab);
                opt.shape = QTabBar::RoundedNorth;
                QProxyStyle::drawControl(element, &opt, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

const QStringList& TcxOverwiew::TabCaptions() {
    // Needs an entry for each index below TabCount, since the constructor reads it by position.
    // The 60 and 30 days named here are also written into the statements, so change both together.
    static const QStringList captions = {
        QStringLiteral("Überfällige Rechnungen / ungemahnt"),
        QStringLiteral("Fällige Rechnungen / gemahnt"),
        QStringLiteral("Fällige Posten / DTA"),
        QStringLiteral("OP letzte Mahnstufe"),
        QStringLiteral("RLVs 60 Tage"),
        QStringLiteral("Kunden / nicht abrechnen"),
        QStringLiteral("OP / nicht mahnen"),
        QStringLiteral("Kunden / Anschrift falsch"),
        QStringLiteral("Auslaufende Leistungen"),
        QStringLiteral("Neukunden 30 Tage"),
        QStringLiteral("Kunden mit Guthaben über"),
    };
    return captions;
}

TcxOverwiew::TcxOverwiew(QWidget* parent, db::Database* database, db::Transaction* transaction)
    : QTabWidget(parent) {
    setObjectName(QStringLiteral("cxOverwiew"));
    setTabPosition(QTabWidget::West);
    auto* style = new HorizontalWestTabs;
    // QWidget::setStyle does not take ownership, so the parent is what deletes the style. It is
    // set on the tab bar alone, leaving the grids with the normal style.
    style->setParent(this);
    tabBar()->setStyle(style);
    std::vector<TabDef> defs = TabDefs();
    // All queries share the given database and transaction, and the objects made here are children
    // of this widget. Nothing is read yet, so creating the overview costs no statement for tabs
    // the clerk never visits.
    for (int i = 0; i < TabCount; ++i) {
        View v;
        v.query = new db::Query(this);
        v.query->setObjectName(QStringLiteral("ibqryOverview%1").arg(i));
        v.query->setDatabase(database);
        v.query->setTransaction(transaction);
        // the first rows only; the rest when the clerk scrolls to them
        v.query->setSql(defs[size_t(i)].sql + QStringLiteral(" ROWS :zeilen"));
        v.query->setKeyLinks(defs[size_t(i)].key); // a longer page keeps the rows read before
        v.query->setReadOnly(true);                // the overview never edits
        v.source = new dbctrls::DataSource(this, v.query);
        v.source->setAutoEdit(false);
        v.grid = new dbctrls::DBGrid(this);
        v.grid->setObjectName(QStringLiteral("cxOverwiewView%1").arg(i));
        v.grid->setDataSource(v.source);
        QList<dbctrls::DBGridColumn> cols;
        for (const OverviewColumn& c : defs[size_t(i)].columns) {
            dbctrls::DBGridColumn col(c.field, c.caption, ColumnWidth(c.field));
            // The kind decides how a raw value is shown: amounts with two decimals, voucher types
            // and payment intervals as text looked up by their code. Plain columns keep the value
            // as it is.
            if (c.kind == OverviewColumnKind::Amount) col.format(QStringLiteral(",0.00;-,0.00"));
            if (c.kind == OverviewColumnKind::VoucherType) col.texts(TextsOf(VoucherTypeTexts()));
            if (c.kind == OverviewColumnKind::PaymentInterval) col.texts(TextsOf(PaymentIntervalTexts()));
            cols << col;
        }
        v.grid->setColumns(cols);
        v.grid->setColumnsFit(true);
        // The grid holds just the rows read so far, so sorting those would not give the order of
        // the full result. The order comes from each statement's ORDER BY.
        v.grid->setSortByHeader(false);
        // The index is captured by value, so each grid keeps asking about its own tab rather than
        // the one currently shown.
        v.grid->gridModel()->setFetchMore([this, i] { return CanReadMore(i); }, [this, i] { ReadMore(i); });
        v.grid->setAlternatingRowColors(true);
        v.grid->verticalHeader()->setDefaultSectionSize(v.grid->fontMetrics().height() + 8);
        connect(v.grid, &dbctrls::DBGrid::recordDoubleClicked, this, [this] { RowActivated(); });
        // Enter acts as a double-click; Ctrl+Enter is acCustOpen's key, also when the grid sees it
        connect(v.grid, &dbctrls::DBGrid::enterPressed, this, [this](Qt::KeyboardModifiers m) {
            if (m & Qt::ControlModifier)
                CustomerOfRow();
            else
                RowActivated();
        });
        addTab(v.grid, TabCaptions()[i]);
        m_views.push_back(v);
        // Pushed once per tab along with the view, so m_rowLimits has the same indexes as the
        // tabs. The :zeilen parameter itself is set later, by OpenFirstPage.
        m_rowLimits.push_back(m_pageRows);
    }
    // Connected after the loop on purpose of order: adding the first tab already emits
    // currentChanged, which would otherwise start a query during construction. Tab 0 therefore
    // stays closed until TabChanged is called for it.
    connect(this, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab >= 0) TabChanged(tab);
    });
}

// Called from the catch blocks, so errors from a query or callback end here instead of passing
// through Qt's event handling.
void TcxOverwiew::report(const std::exception& e) {
    if (OnError)
        OnError(e);
    else
        ShowException(e);
}

// A tab without a parameter is read on its first visit and keeps its rows when the clerk returns.
// The two tabs with a parameter ask again and read anew on each activation.
void TcxOverwiew::TabChanged(int tab) {
    if (tab < 0 || tab >= TabCount) return;
    db::Query* q = query(tab);
    try {
        if (tab == tabGuthaben) {
            // Closed before asking, so that cancelling leaves an empty grid and not the rows of an
            // earlier limit. It also makes the active() test below open the query again.
            q->close();
            QString text;
            if (!InputQuery(QStringLiteral("Guthaben-Grenze"), QStringLiteral("Kunden mit Guthaben über"),
                            text))
                return;
            double limit = 0;
            // Text that is not a number ends quietly with an empty tab, whereas the day count
            // below reports it.
            if (!TryStrToFloat(text, limit)) return;
            q->setParam(QStringLiteral("guthaben"), limit);
        } else if (tab == tabAuslaufend) {
            q->close();
            QString text = QStringLiteral("14");
            if (!InputQuery(QStringLiteral("Tageszahl"), QStringLiteral("Wieviele Tage im voraus"), text) ||
                text.isEmpty())
                return;
            int days = 0;
            // Thrown to the catch block of this same method, so the message goes through report
            // and the tab stays empty. An empty entry has already returned without a message.
            if (!TryStrToInt(text, days))
                throw EOverviewConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
            // The entry becomes a fixed date: 14 entered on 1 March gives 15 March, and services
            // billed up to that day or earlier are listed.
            q->setParam(QStringLiteral("datum"), QDate::currentDate().addDays(days));
        }
        // Created after the input boxes, so the wait cursor covers the reading and not the clerk's
        // typing.
        Hourglass h;
        if (!q->active()) OpenFirstPage(tab);
    } catch (const std::exception& e) {
        report(e);
    }
}

// The one place that changes a limit, keeping the stored number equal to :zeilen. CanReadMore
// compares the row count with the stored number, so a difference would stop paging too early or
// continue it for nothing.
void TcxOverwiew::SetRowLimit(int tab, int rows) {
    m_rowLimits[size_t(tab)] = rows;
    query(tab)->setParam(QStringLiteral("zeilen"), rows);
}

// Returns to the first page size even if the clerk had scrolled far down. The limit has to be set
// before open, as the statement cannot run without :zeilen.
void TcxOverwiew::OpenFirstPage(int tab) {
    db::Query* q = query(tab);
    q->close();
    SetRowLimit(tab, m_pageRows);
    q->open();
}

bool TcxOverwiew::CanReadMore(int tab) const {
    const db::Query* q = query(tab);
    // a page read full: the statement may hold more
    return q->active() && q->recordCount() >= m_rowLimits[size_t(tab)];
}

void TcxOverwiew::ReadMore(int tab) {
    try {
        Hourglass h;
        // twice as many each time: a row is read at most twice however far the clerk goes
        SetRowLimit(tab, 2 * m_rowLimits[size_t(tab)]);
        // Runs the whole statement again with the larger limit rather than fetching only the
        // missing rows; the key links set in the constructor let the clerk stay on the same row.
        query(tab)->refresh();
    } catch (const std::exception& e) {
        report(e);
    }
}

void TcxOverwiew::Refresh() {
    db::Query* q = query(currentIndex());
    if (!q) return;
    // a tab whose parameter box was cancelled stays empty until it is activated again
    if (!q->active()) return;
    try {
        Hourglass h;
        // Parameters given earlier remain set, so no box appears. On the expiring services tab the
        // date also stays the one worked out when the days were entered.
        OpenFirstPage(currentIndex());
    } catch (const std::exception& e) {
        report(e);
    }
}

// An invalid tab, a closed or empty query and an unknown field all give an invalid QVariant, so
// callers need no checks of their own before asking for a field.
QVariant TcxOverwiew::currentValue(int tab, const QString& field) const {
    if (tab < 0 || tab >= TabCount) return {};
    const db::Query* q = query(tab);
    if (!q->active() || q->isEmpty()) return {};
    const db::Field* f = q->findField(field);
    return f ? f->value() : QVariant();
}

// Picks the target window, its dataset and a filter from the current row, for example "OPNR =
// 812". An empty result means there is nowhere to go, and Navigate then does nothing.
OverviewNavigation TcxOverwiew::NavigationFor(int tab) const {
    if (tab < 0 || tab >= TabCount) return {};
    auto id = [&](const char* field) { return IdText(currentValue(tab, QLatin1String(field))); };
    switch (tab) {
    case tabUeberfaellig:
    case tabGemahnt: {
        // Both numbers must be present although only BELEGNR enters the filter; an item without a
        // document number leads nowhere.
        if (id("OPNR").isEmpty() || id("BELEGNR").isEmpty()) return {};
        return {QStringLiteral("TfmAuftragsbearbeitung"), QStringLiteral("IBBelegeTable"),
                QStringLiteral("BELEGNR = ") + id("BELEGNR"), false};
    }
    case tabDTA:
    case tabLetzteMahnstufe:
    case tabRLV:
    case tabNichtMahnen: {
        const QString op = id("OPNR");
        if (op.isEmpty()) return {};
        return {QStringLiteral("TfmOffenePostenVerwaltung"), QStringLiteral("IBOffenePostenTable"),
                QStringLiteral("OPNR = ") + op, false};
    }
    case tabNichtAbrechnen:
    case tabAnschriftFalsch:
    case tabNeukunden:
    case tabGuthaben: {
        const QString a = id("ADRESSNR");
        if (a.isEmpty()) return {};
        return {QStringLiteral("TfmAdressen"), QStringLiteral("ibqryIndey"),
                QStringLiteral("ADRESSNR = ") + a, true};
    }
    case tabAuslaufend: {
        // MINORID alone is ambiguous, since it comes from three tables; MAJORID tells which window
        // and key field it belongs to. These codes must match the literals in the union statement.
        const QString major = id("MAJORID"), minor = id("MINORID");
        if (major.isEmpty() || minor.isEmpty()) return {};
        if (major == QLatin1String("DOM"))
            return {QStringLiteral("TfmDomains"), QStringLiteral("IBDomainTable"),
                    QStringLiteral("DOMAINID = ") + minor, false};
        if (major == QLatin1String("SVC"))
            return {QStringLiteral("TfmDienstleistungVerwalten"), QStringLiteral("ibqryIndex"),
                    QStringLiteral("D.ID = ") + minor, true};
        if (major == QLatin1String("SRV"))
            return {QStringLiteral("TfmServerVerwaltung"), QStringLiteral("ibqryIndex"),
                    QStringLiteral("S.SERVERID = ") + minor, true};
        return {};
    }
    default:
        return {};
    }
}

// Works for every tab because each statement returns a KUNDENNR field, including the union, where
// it stands for the server's or service's KUNDE.
OverviewNavigation TcxOverwiew::CustomerNavigationFor(int tab) const {
    const QString k = IdText(currentValue(tab, QStringLiteral("KUNDENNR")));
    if (k.isEmpty()) return {};
    return {QStringLiteral("TfmAdressen"), QStringLiteral("ibqryIndey"), QStringLiteral("KUNDENNR = ") + k,
            true};
}

void TcxOverwiew::RowActivated() {
    Navigate(NavigationFor(currentIndex()));
}

void TcxOverwiew::CustomerOfRow() {
    Navigate(CustomerNavigationFor(currentIndex()));
}

void TcxOverwiew::Navigate(const OverviewNavigation& n) {
    // A default-constructed target has an empty window name, which is how the two methods above
    // say that the row offers no target. Without a callback the click is ignored.
    if (n.window.isEmpty() || !OnNavigate) return;
    try {
        Hourglass h;
        OnNavigate(n);
    } catch (const std::exception& e) {
        report(e);
    }
}
