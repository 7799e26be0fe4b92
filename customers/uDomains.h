#pragma once
#include <functional>
// "Domains verwalten": domains with their registry data, name servers, zone and redirect rows,
// prices and billing, on the contract-window base. Data and rules are TdmDomains'.
#include "customers/uDomainsData.h"
#include "customers/uVertragsBasis.h"

class QComboBox;
namespace dbctrls {
class DBLookupComboBox;
}

// "Browser": the default browser on http, "www." and the full name's ASCII form; a name that gives
// no valid host is refused with the reason.
void OpenDomainInBrowser(const QString& fullName);

class TfmDomains : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmDomains(QWidget* owner = nullptr);

    void RunSearch() override;
    void UpdateControls() override;
    void OpenData() override;
    TDomainSuche Suche() const;
    TDomainFilter Filter() const;

    // The top-level domain chosen in its lookup (the import calls it too).
    void DBLookupComboDomainEndungExit();
    // "Nameserver COHO1".."4" with the fourth shown, or "Nameserver1".."3".
    void SetNameserverCaptions(bool coho);
    // "Speichern": the lookup's pending choice is committed first (focus to the IP edit).
    void Post();
    void OpenBrowser();
    void CopyAsciiName();
    void LookupIP();
    void OpenVirtHost();
    // The host window, set by the shell: it lives in its own unit, which opens domains too.
    static std::function<void(TfmDomains& owner, int virtHostId)> OpenVirtHostHook;
    // A new domain for a host of that customer, begun from the host window: type "Virtueller
    // Host", the host set, the customer fixed.
    void NewForVirtHost(int virtHostId, int kundenNr);
    // "Preise aus Preisstaffeln reorganisieren": both questions, the lock, the run, "Fertig".
    void ReorganiseTierPrices();
    void ShowCount();

    TdmDomains* dm;
    // The import's way in.
    dbctrls::DataSource *DomainDataSource, *DNSDataSource, *DomainEndungDataSource;
    dbctrls::DBComboBox *comboZahlungsintervall = nullptr, *comboDomaintyp = nullptr;
    dbctrls::DBLookupComboBox *DBLookupComboDomainEndung = nullptr, *DBLookupComboVirtHost = nullptr;
    dbctrls::DBEdit *edDomainName = nullptr, *edIP = nullptr;
    QLabel* lbAnzahlDomains = nullptr;
    QLabel* lbNameserver[4] = {};
    QWidget* edNameserver4 = nullptr;
    QCheckBox *cbNachTLDs = nullptr, *cbNurAktive = nullptr, *cbOhneKunde = nullptr,
              *cbNurReservierte = nullptr, *cbAktiveAusblenden = nullptr, *cbNurClosed = nullptr;
    // The search box.
    QLineEdit *edSuchName = nullptr, *edSuchKunde = nullptr, *edSuchKundenNr = nullptr;
    QCheckBox *cbSuchEndung = nullptr, *cbSuchTyp = nullptr, *cbSuchVirtHost = nullptr,
              *cbGrossKlein = nullptr;
    QComboBox *cbxSuchEndung = nullptr, *cbxSuchTyp = nullptr, *cbxSuchVirtHost = nullptr;
    QAction *acDNSAbfrage = nullptr, *acUebernahmeTLD = nullptr, *acBrowser = nullptr,
            *acZwischenablage = nullptr, *acVHostOeffnen = nullptr, *acWhois = nullptr,
            *acReorgPreise = nullptr;

private:
    bool m_customerFixed = false;
    void BuildPages();
    void BuildListPanel();
    void BuildSearch();
    void FillSearchLists();
    void FiltersClicked();
    QLabel* m_dnsMargin = nullptr;
};
