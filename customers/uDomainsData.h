#pragma once
// The domain unit's data: DOMAINDATEN listed by itself (ordered by one of its two name indexes),
// with its zone row (DNSDATEN) and redirect row (REDIRECTDATEN), the top-level domains, DNS and
// redirect costs and the settings row, and every rule of a new, changed or deleted domain. The
// import writes domains through this module alone: DomainDataSource, DNSDataSource,
// DomainEndungDataSource and DBLookupComboDomainEndungExit.
#include "customers/uVertragsBasisData.h"

#include <QList>
#include <QPair>

namespace db {
class Query;
}

// The five check boxes under the list; each ticked one restricts it.
struct TDomainFilter {
    bool nurAktive = false;        // "Nur aktive anzeigen"
    bool ohneKunde = false;        // "Alle keinem Kunden zugeordneten Domains"
    bool nurReservierte = false;   // "Nur reservierte anzeigen"
    bool aktiveAusblenden = false; // "Aktive ausblenden"
    bool nurClosed = false;        // "Nur closed anzeigen"
};

// What the clerk typed into the search box; empty or unticked values take no part.
struct TDomainSuche {
    QString name; // "Name (ohne www.) (F2)": DOMAINNAME or the ASCII form starts with it
    bool mitEndung = false;
    QString endung; // the top-level domain beside its check box
    bool mitTyp = false;
    int typ = 0; // "Domaintyp (F3)": the list index
    bool mitVirtHost = false;
    int virtHostId = 0;         // "Virtueller Host (F4)"
    QString kunde;              // "Kunde (F5)": the customer's display name contains it
    QString kundenNr;           // "KundenNr (F6)": the number starts with it
    bool caseSensitive = false; // "Groß- / Kleinschreibung"
    TDomainFilter filter;
};

class TdmDomains : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmDomains(QObject* owner = nullptr);
    ~TdmDomains() override;

    db::Table* IBDomainTable; // the base's MainTable
    dbctrls::DataSource* DomainDataSource;
    db::Table* IBDNSTable;
    dbctrls::DataSource* DNSDataSource;
    db::Table* IBRedirectTable;
    dbctrls::DataSource* dsRedirect;
    db::Table* IBDomainEndungTable; // DOMAINARTEN
    dbctrls::DataSource* DomainEndungDataSource;
    db::Query* qryDNSKosten; // the current DNS price row first
    db::Table* IBDefaultSettingsTable;
    db::Query* qryVirtHosts; // VIRTUELLEHOSTS by BENUTZER, for the search and the host lookup
    dbctrls::DataSource* dsVirtHosts;

    static const QStringList& DomainTypTexte(); // "Reserviert (geparkt)" ... by DOMAINTYP

    void OpenData(bool openIndex = true) override;

    // ---- derivations ----
    // The row's ending as names use it (see ::TopLevelDomain).
    QString TopLevelDomain() const;
    // DOMAINNAME_PLUS_ENDUNG and its ASCII form from the name and the ending.
    void DeriveFullNames();
    // The top-level domain chosen: derives the domain's fields from its DOMAINARTEN row; nothing
    // unless the domain is edited and its ending is a row there.
    void DBLookupComboDomainEndungExit();
    void TakeNameserverDefaults(bool coho);
    void TakeHandleDefaults(bool coho);
    void TakeSalePricesFromTld();
    // "Dem ausgewählten Kunden stehen noch Frei-Domains zu, ..." when the quota leaves one.
    void AskFreeDomain();
    void WarnDuplicateDomain();
    // "<- Übernahme aus TLDs": the interval of the ending's term.
    void TakeIntervalFromTld();
    // "<- DNS-Abfrage": the ASCII name's IPv4 address into IP; a failed lookup raises, IP stays.
    void LookupIP();
    // The top-level domain's row is current and flagged COHO.
    bool LocateTld() const;
    bool TldIsCoho() const;

    // ---- list, filters, search ----
    int CountDomains() const;
    void SetSortByTld(bool byTld);
    static QString FilterCondition(const TDomainFilter& filter);
    static QString SearchCondition(const TDomainSuche& search);
    void SetFilters(const TDomainFilter& filter);
    void Search(const TDomainSuche& search);

    // "Preise aus Preisstaffeln reorganisieren" after the questions: false when another user holds
    // a domain (nothing changed); otherwise runs the procedure and rereads the domains.
    bool ReorganiseTierPrices();

    // The margin labels: year price and set-up price at the purchase currency's rate, the DNS
    // price at the rate of its own purchase currency (0 when none).
    double DnsPurchaseRate() const;
    static const QList<QPair<QString, QString>>& MarginColumns();

Q_SIGNALS:
    // The name-server captions follow the ending's COHO flag.
    void nameserverCaptionsChanged(bool coho);

private:
    void NewDomain(db::DataSet& ds);
    void BeginDetails();
    void BeforePostDomain();
    void PostRedirect();
    void NewRedirect();
    void AfterScrollDomain();
    void CustomerChanged();
    db::DataSet* RedirectKosten() const;
    QVariant Setting(const char* column) const;
    QVariant DnsKosten(const char* column) const;
    QVariant Tld(const char* column) const;
    QVariant Customer(const char* column) const;
    db::Table* m_redirectKosten;
    bool m_fieldRulesInstalled = false;
    bool m_deriving = false;
};

// The module the import drives: the first one alive (the original's unit variable).
extern TdmDomains* dmDomains;
