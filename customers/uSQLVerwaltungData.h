#pragma once
// The SQL-account unit's data: SQLDATEN with the account's virtual host and that host's
// customer, the host lookup, and the rules of a new, changed or saved account. An account
// follows its host's payment interval while it is coupled ("An VHost binden").
#include "customers/uVertragsBasisData.h"

// What the clerk typed into the search box; empty values take no part.
struct TSQLSuche {
    QString login;     // "Login (F2)": SQL_LOGIN by prefix, case-free
    QString datenbank; // "Datenbank (F3)": SQL_DATENBANK by prefix, case-free
    QString virtHost;  // "VirtHost (F4)": the host's login by prefix, case-free
};

class TdmSQLAccountsVerwalten : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmSQLAccountsVerwalten(QObject* owner = nullptr);

    db::Table* IBSQLTable; // the base's MainTable
    dbctrls::DataSource* SQLDataSource;
    // The account's host (its customer is the base's IBKundeTable) and every host by login.
    db::Table *IBVHostTable, *IBVHostsLookup;
    dbctrls::DataSource *dsVHost, *dsVHostsLookup;

    // The list line: "%s, %s, %s" of the host's login, SQL_LOGIN and SQL_DATENBANK.
    static QString ListLine(const QString& host, const QString& login, const QString& datenbank);
    QString IndexLine(db::DataSet& index) const override;
    static QString SearchCondition(const TSQLSuche& search, QMap<QString, QVariant>& params);
    void Search(const TSQLSuche& search);

    // A click on "Zahlungspflichtig", "Account aktiv ?" or "Einrichtung abgerechnet ?" while
    // editing: a billed account not yet billed up to today is billed from now on.
    void BillingClicked();
    // "Gekündigt ?": the family's rule, with KOSTEN_BERECHNEN as the billed flag.
    void SetCancelled(bool ticked);
    // The interval of the account's own host (null without host).
    QVariant HostInterval() const;

private:
    void NewAccount(db::DataSet& ds);
};
