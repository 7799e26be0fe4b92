#pragma once
// The data module every contract window's module derives from (servers, domains, virtual hosts,
// service contracts ...). It owns what the family shares:
//   - the main table (main transaction) and, when the member lists its rows through an index
//     query, `ibqryIndex` as the main table's master on the contract key;
//   - the contract's customer (`IBKundeTable`, ADRESSEN as a detail on the customer column), the
//     purchase currency (`IBWaehrungEKTable`, WAEHRUNGEN as a detail on the currency column) and
//     the change log (`qryChangelog` over V_CHANGELOG, a detail on the key);
//   - keeping the position over posts, deletes and refreshes;
//   - the search: prefix pairs and other conditions into the index query's WHERE clause (or the
//     main table's filter), every typed text bound or quoted;
//   - the rules that need no widget: the customer taken over, set-up billed, the cancelled flag,
//     the margins, the first dates of a new contract.
// A member passes a TVertragsArt to the constructor, adds its details and lookups in its own
// constructor and its defaults and before-post rules as handlers of MainTable (see
// TdmServerVerwaltung). Imports create the member alone, without a window.
#include "core/uQuandrelLib.h"

#include <QDate>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace db {
class Database;
class DataSet;
class Field;
class Query;
class Table;
} // namespace db
namespace dbctrls {
class DataSource;
}

// What a member tells the base about its table.
struct TVertragsArt {
    QString tableName;     // "SERVER"
    QString keyField;      // "SERVERID"
    QString customerField; // "KUNDE" or "KUNDENNR"
    QString changelogName; // TABLENAME of its change-log rows ("Server")
    // The index query, ordered ("select S.SERVERID ... ORDER BY S.SERVERNAME"); empty: the member
    // lists the main table itself.
    QString indexSql;
    // The purchase currency column; empty: no purchase prices.
    QString purchaseCurrencyField = QStringLiteral("WAEHRUNG_EK");
};

class TdmVertragsBasis : public QObject {
    Q_OBJECT
public:
    TdmVertragsBasis(QObject* owner, const TVertragsArt& art);
    ~TdmVertragsBasis() override;

    const TVertragsArt& Art() const { return m_art; }
    db::Database* Database() const { return m_database; }
    // Binds every dataset to the database (closed).
    void SetDatabase(db::Database* database);
    // Opens the tables (read-only where the user may not write) and, with openIndex, the index.
    virtual void OpenData(bool openIndex = true);
    bool DataOpened() const { return m_dataOpened; }

    db::Query* ibqryIndex = nullptr; // none when the member lists the main table
    dbctrls::DataSource* dsIndex = nullptr;
    db::Table* MainTable;
    dbctrls::DataSource* MainDataSource;
    db::Table* IBKundeTable;
    dbctrls::DataSource* dsKunde;
    db::Table* IBWaehrungEKTable = nullptr;
    dbctrls::DataSource* dsWaehrungEK = nullptr;
    db::Query* qryChangelog;
    dbctrls::DataSource* dsChangelog;

    // ---- the position ----
    // The current contract key (0 without a record).
    int CurrentKey() const;
    void RememberKey() { m_rememberedKey = CurrentKey(); }
    int RememberedKey() const { return m_rememberedKey; }
    void ForgetKey() { m_rememberedKey = 0; }
    // Reopens the list (the index query, else the main table) and locates the remembered key;
    // a closed index query stays closed (a writer that opened without it, OpenData(false)).
    void ReopenOnRememberedKey();

    // ---- the search ----
    // Prefix pairs (BuildStartingWithCondition) followed by the other conditions, joined by
    // " and "; empty when there is nothing to search for.
    static QString JoinSearch(const SearchConditions& prefixes, const QStringList& others,
                              bool caseSensitive);
    // Applies the condition with its parameters to the list, with the main table's controls
    // disabled meanwhile (enabled again also on failure), then runs its after-scroll once.
    void ApplySearch(const QString& condition, const QMap<QString, QVariant>& params = {});
    // The list without any condition, on the current contract.
    void ClearSearch();

    // ---- rules of the contract being edited ----
    // The number a picker returned: below 1 raises "Ausgewählte Person / Firma ist nicht als Kunde
    // markiert!" (db::Error) and leaves the customer; else writes it and rereads the customer.
    virtual void TakeCustomer(int kundenNr);
    // "Einrichtung abgerechnet ?": the flag and, when ticked, the billed date to now.
    void SetSetupBilled(bool ticked);
    // "Gekündigt ?" changed to `ticked`: asks through ConfirmCancelledChange. A reactivation that
    // is declined keeps flag and date; otherwise the date becomes today.
    void SetCancelled(bool ticked);
    bool CancelGuard() const { return m_cancelGuard; }
    // The margin of the sale over the purchase price column, at the purchase currency's rate.
    double Margin(const QString& purchaseField, const QString& saleField) const;
    // KURSZUEURO of the purchase currency (0 when none) and of the home currency (1 when none).
    double PurchaseRate() const;
    double DefaultRateToEuro() const;
    // The customer box's address line: "%s\r\n%s-%s %s" of STRASSE, LANDESKENNZAHL, PLZ, ORT.
    QString CustomerAddressText() const;

    // A price reorganisation under the main table's lock: runs the procedure in the default
    // transaction, rereads the main table and releases the lock (also on failure).
    void RunProcedureUnlocking(const QString& procedure);

    // The index list's line for its current row (the list's column "LISTTEXT"); the base: the
    // second column of the index query.
    virtual QString IndexLine(db::DataSet& index) const;

    // The interval names beside PaymentIntervalMonths, as every interval combo offers them.
    static const QStringList& IntervalTexts() { return PaymentIntervalTexts(); }

Q_SIGNALS:
    // The customer row was reread or moved (the window rewrites its box).
    void customerChanged();
    // The purchase currency or a price changed (the window recomputes its margin labels).
    void marginsChanged();

protected:
    // For the members' new-record handlers: set-up today, billed until the day before, billed,
    // set-up not billed, not cancelled (under the guard), own use off.
    void SetNewContractDefaults(db::DataSet& ds, const QDateTime& now);
    // A read-only lookup table of the module (suppliers, currencies ...) ordered by a column,
    // with its data source in src.
    db::Table* LookupTable(const char* table, const char* name, const char* order, dbctrls::DataSource*& src);
    // A detail table of the contract itself (not of the index list, so a new contract's rows
    // take its new key): detailField holds the contract's key; its data source in src, named
    // sourceName when given.
    db::Table* DetailTable(const char* table, const char* name, const char* detailField,
                           dbctrls::DataSource*& src, const char* sourceName = nullptr);
    db::Field* F(const QString& name) const;
    db::DataSet* ListDataSet() const;
    // A traffic detail table: amounts to three decimals, the month shown "März 2024" and kept as
    // its first day.
    static void DeclareTrafficTable(db::DataSet& traffic);

private:
    TVertragsArt m_art;
    QPointer<db::Database> m_database;
    bool m_dataOpened = false;
    bool m_cancelGuard = false;
    int m_rememberedKey = 0;
    double m_defaultRate = 0;
};
