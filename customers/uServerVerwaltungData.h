#pragma once
// The server unit's data: SERVER with its IP addresses and monthly traffic, the lookups of the
// server window, and every rule of a new, changed or deleted server. The import writes servers
// through ServerDataSource, IPDataSource and TrafficDataSource of this module alone.
#include "customers/uVertragsBasisData.h"

#include <QList>
#include <QPair>

// What the clerk typed into the search box; empty values take no part.
struct TServerSuche {
    QString servername; // "Servername (F2)", by prefix, case-free
    QString kundenNr;   // "Kunden-Nr (F3)", the number starts with it
    QString ip;         // "IP (F4)": one of the server's addresses starts with it
    QString aufServer;  // "Auf Server (F5)": the dedicated server's name starts with it, case-free
};

class TdmServerVerwaltung : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmServerVerwaltung(QObject* owner = nullptr);
    ~TdmServerVerwaltung() override;

    db::Table* IBServerTable; // the base's MainTable
    dbctrls::DataSource* ServerDataSource;
    db::Table* IBServerIPsTable;
    dbctrls::DataSource* IPDataSource;
    db::Table* IBTrafficTable;
    dbctrls::DataSource* TrafficDataSource;
    // Lookups: suppliers by company, clerks, dedicated servers ("Auf Server"), storage types,
    // class-C networks, and the traffic packages of the current customer.
    db::Table *IBLieferantenTable, *IBBenutzerTable, *IBDedServerTable, *IBSpeicherplatzTable, *IBClassCTable,
        *IBWaehrungenTable;
    dbctrls::DataSource *dsLieferanten, *dsBenutzer, *dsDedServer, *dsSpeicherplatz, *dsClassC,
        *dsWaehrungenAlle;
    db::Query* qryTrafficPakete;
    dbctrls::DataSource* dsTrafficPakete;

    void OpenData(bool openIndex = true) override;

    // The combined search condition with its parameters (empty when all values are empty).
    static QString SearchCondition(const TServerSuche& search, QMap<QString, QVariant>& params);
    void Search(const TServerSuche& search);
    // "Virtuelle Server ausblenden" and "Aktive ausblenden" on the server table.
    void SetFilters(bool hideVirtual, bool hideActive);
    // The customer taken over: also the customer's default payment interval.
    void TakeCustomer(int kundenNr) override;
    // "Reorganisieren der Preise aus den Stammdaten" after the questions: runs the procedure,
    // rereads the servers and commits the main transaction (also on failure).
    void ReorganisePrices();
    // The list line: the name, ", " and the customer's display name (when there is one).
    static QString ListLine(const QString& serverName, const QString& displayName);
    QString IndexLine(db::DataSet& index) const override;
    // The margin labels: purchase and sale columns, monthly, set-up, reseller, reseller set-up.
    static const QList<QPair<QString, QString>>& MarginColumns();

private:
    void NewServer(db::DataSet& ds);
    void BeginDetails();
    void CheckIP(db::DataSet& ips);
    void StorageTypeChosen();
    void ReopenTrafficPackages();
    bool m_fieldRulesInstalled = false;
};

// The module the import drives: the first one alive (the original's unit variable).
extern TdmServerVerwaltung* dmServerVerwaltung;
