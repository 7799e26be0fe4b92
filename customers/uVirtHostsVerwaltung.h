#pragma once
// "Virtuelle Hosts Verwaltung": web-space contracts with their domains, mailboxes, protected
// directories, statistics, prices and traffic, on the contract-window base. Data and rules are
// TdmVirtHostsVerwaltung's. Opened with its data closed: the first search or "Neu" reads them.
#include "customers/uVertragsBasis.h"
#include "customers/uVirtHostsVerwaltungData.h"

#include <functional>

class TfmVirtHostsVerwaltung : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmVirtHostsVerwaltung(QWidget* owner = nullptr);

    // ---- base-form steps ----
    void SetReportVariables() override;
    void OpenData() override;
    bool AllowInsertUnopened() override { return true; }
    void BeginInsertMode() override;
    void EndInsertMode() override;

    void RunSearch() override;
    void UpdateControls() override;
    TVirtHostSuche Suche() const;
    // "Suchen (Strg+Enter)": searches at once, opening the data the first time.
    void StartSearch();
    // "Reorganisieren der Preise aus den Speicherplatzarten": both questions, then the module's run.
    void ReorganisePrices();
    // "FTP-Client starten" and "OpenBrowser" on the main domain shown.
    void StartFtpClient();
    void OpenBrowser();
    // The mailbox grid's customer button: a customer for the current mailbox.
    void PickMailboxCustomer();

    // The domain window lives in another unit: the shell installs how an alias is opened
    // (a double click, the domain's id) and how a new domain is made for a host ("Neue Domain
    // anlegen und zuordnen...", the host's id and customer). Unset: the actions do nothing.
    static std::function<void(TfmVirtHostsVerwaltung& owner, int domainId)> OpenDomainHook;
    static std::function<void(TfmVirtHostsVerwaltung& owner, int hostId, int kundenNr)> NewDomainHook;

    TdmVirtHostsVerwaltung* dm;
    // The import's way in.
    dbctrls::DataSource *VirtHostsDataSource, *POP3DataSource, *GBGDataSource, *TrafficDataSource, *dsIndex;
    QLineEdit *edSuchLogin = nullptr, *edSuchKundenNr = nullptr, *edSuchDomain = nullptr,
              *edSuchFirma = nullptr, *edSuchName = nullptr;
    dbctrls::DBComboBox *comboZahlungsintervall = nullptr, *comboStatIntervall = nullptr,
                        *comboLieferant_Zahlungsintervall = nullptr;
    dbctrls::DBGrid *dbgPOP3 = nullptr, *dbgGBG = nullptr, *dbgTraffic = nullptr, *dbgFreieDomains = nullptr,
                    *dbgAliase = nullptr;
    QAction *acStartSearch, *acAktiveAusblenden, *acReorgPreise, *acFtpClient, *acOpenBrowser;
    QAction *acAliasHinzufuegen = nullptr, *acAliasEntfernen = nullptr, *acNeueDomain = nullptr;
    QAction *acPOP3Einfuegen = nullptr, *acPOP3Bearbeiten = nullptr, *acPOP3Loeschen = nullptr,
            *acPOP3KundeWaehlen = nullptr;
    QAction *acGBGEinfuegen = nullptr, *acGBGLoeschen = nullptr;
    QAction *acTrafficEinfuegen = nullptr, *acTrafficBearbeiten = nullptr, *acTrafficLoeschen = nullptr;
    QWidget *tsBenutzer = nullptr, *tsVirtHost = nullptr, *tsAliase = nullptr, *tsPOP3 = nullptr,
            *tsGBG = nullptr, *tsStatistik = nullptr, *tsKosten = nullptr, *tsTraffic = nullptr,
            *tsBemerkungen = nullptr;
    QGroupBox *gbVirtuellerHost = nullptr, *gbFremdbezug = nullptr;
    QLabel *lbAnzahlPOP3 = nullptr, *lbInklTraffic = nullptr;
    dbctrls::DBCheckBox* cbFremdbezug = nullptr;
    QWidget *edHauptdomain = nullptr, *edVerzeichnisname = nullptr;
    QList<QWidget*> m_supplierFields;

private:
    void BuildPages();
    void BuildDomainPages(TFormBuilder& b);
    void BuildDetailPages(TFormBuilder& b);
    QString MainDomainText() const;
    void ShowMailboxCount();
};
