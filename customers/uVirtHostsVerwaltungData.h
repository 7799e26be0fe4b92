#pragma once
// The virtual-host unit's data: VIRTUELLEHOSTS with its mailboxes, protected-directory users and
// monthly traffic, the domains a host owns (main domain and aliases of DOMAINDATEN), the lookups
// of the host window, and every rule of a new, changed or deleted host. The import writes hosts
// through VirtHostsDataSource, POP3DataSource, GBGDataSource, TrafficDataSource and dsIndex of
// this module alone.
#include "customers/uVertragsBasisData.h"

#include <QUrl>

#include <optional>

// What the clerk typed into the search box; empty values take no part.
struct TVirtHostSuche {
    QString login;    // "Login": BENUTZER by prefix, case-free
    QString kundenNr; // "KundenNr": the customer number starts with it
    QString domain;   // "Domain": one of the host's domains starts with it, case-free
    QString firma;    // "Firma": the customer's company contains it, case-free
    QString name;     // "Name": the customer's name contains it, case-free
};

class TdmVirtHostsVerwaltung : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmVirtHostsVerwaltung(QObject* owner = nullptr);
    ~TdmVirtHostsVerwaltung() override;

    db::Table* IBVirtHostsTable; // the base's MainTable
    dbctrls::DataSource* VirtHostsDataSource;
    db::Table *IBPOP3Table, *IBGBGTable, *IBTrafficTable;
    dbctrls::DataSource *POP3DataSource, *GBGDataSource, *TrafficDataSource;
    // Lookups: web servers, storage types, suppliers, currencies.
    db::Table *IBServerTable, *IBSpeicherplatzTable, *IBLieferantenTable, *IBWaehrungenTable;
    dbctrls::DataSource *dsServer, *dsSpeicherplatz, *dsLieferanten, *dsWaehrungenAlle;
    // The main-domain list (this host's domains and every free one), the parked domains
    // ("Freie Domains"), the host's aliases, and the traffic packages for hosts of the customer.
    db::Query *qryHauptdomain, *qryFreieDomains, *qryAliase, *qryTrafficPakete;
    dbctrls::DataSource *dsHauptdomain, *dsFreieDomains, *dsAliase, *dsTrafficPakete;

    void OpenData(bool openIndex = true) override;
    // DEFAULTSERVERADMIN of the settings row, the server admin of a new host.
    QString DefaultServerAdmin() const;

    // ---- domains (each update acts at once in the default transaction) ----
    // The main domain chosen: HAUPTDOMAIN becomes a type-2 domain of this host.
    void MainDomainChosen();
    // ">": the current parked domain becomes an alias of this host. "<": the current alias is
    // parked again. Both refresh the two lists.
    void AssignAlias();
    void RemoveAlias();
    // Rereads the main-domain, free-domain and alias lists for the current host: those open,
    // or all with open (the window shows them; a writer without window never reads them).
    void RefreshDomainLists(bool open = false);

    // ---- rules of the host being edited ----
    // The customer taken over: the customer's interval, then the sale prices of the storage type.
    void TakeCustomer(int kundenNr) override;
    // The sale prices, term and interval of the current storage type (asks unless inserting).
    void TakeSalePrices();
    // "Gekündigt ?": the family's questions; the date becomes today only for a cancelled host.
    void SetCancelled(bool ticked);
    // The customer a mailbox is billed to, when not the host's: below 1 raises "Ausgewählte
    // Person / Firma ist nicht als Kunde markiert!" (db::Error) and leaves the mailbox.
    void TakeMailboxCustomer(int kundenNr);
    // "Verzeichnisname" left while editing: the document directory follows it.
    void CopyDirectoryName();
    // The storage type's included traffic in MB (0 without storage type).
    int IncludedTraffic() const;

    // ---- list, search, filters ----
    // The list line: login, preceded by the main domain and by the customer (when there are).
    static QString ListLine(const QString& displayName, const QString& domain, const QString& login);
    QString IndexLine(db::DataSet& index) const override;
    static QString SearchCondition(const TVirtHostSuche& search, QMap<QString, QVariant>& params);
    void Search(const TVirtHostSuche& search);
    // "Aktive ausblenden": the list shows the inactive hosts only.
    void HideActive(bool on);

    // "Reorganisieren der Preise aus den Speicherplatzarten" after the questions: runs the
    // procedure under a lock of every host and rereads. Another user holding a host raises
    // "VHosts werden gerade von einem anderen Benutzer bearbeitet!" (db::Error), nothing changes.
    void ReorganisePrices();

    // "FTP-Client starten": ftp to the main domain with the login as user name, never a
    // password. Nothing for a main domain that gives no valid host (*error says why).
    std::optional<QUrl> FtpUrl(const QString& mainDomain, QString* error = nullptr) const;

    // The margin labels: monthly and set-up purchase and sale columns.
    static const QList<QPair<QString, QString>>& MarginColumns();

Q_SIGNALS:
    // The mailbox rows changed (the window rewrites "Anzahl POP3").
    void mailboxesChanged();

private:
    void NewHost(db::DataSet& ds);
    void NewMailbox(db::DataSet& ds);
    void BeginDetails();
    void StorageTypeChosen();
    void ReopenTrafficPackages();
    void FollowCoupledAccounts();
    void SetDomain(int domainId, int hostId, int type);
    bool Inserting() const;
    bool Ask(const QString& question) const;
    bool m_fieldRulesInstalled = false;
};

// The module the import drives: the first one alive.
extern TdmVirtHostsVerwaltung* dmVirtHostsVerwaltung;
