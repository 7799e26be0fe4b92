#pragma once
// "Server-Verwaltung": dedicated and virtual servers with their IP addresses, traffic and access
// data, on the contract-window base. Data and rules are TdmServerVerwaltung's.
#include "customers/uServerVerwaltungData.h"
#include "customers/uVertragsBasis.h"

class TfmServerVerwaltung : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmServerVerwaltung(QWidget* owner = nullptr);

    void RunSearch() override;
    void UpdateControls() override;
    // "Reorganisieren der Preise aus den Stammdaten": both questions, then the module's run.
    void ReorganisePrices();
    TServerSuche Suche() const;

    TdmServerVerwaltung* dm;
    // The import's way in.
    dbctrls::DataSource *ServerDataSource, *IPDataSource, *TrafficDataSource;
    QLineEdit *edSuchServername = nullptr, *edSuchKundenNr = nullptr, *edSuchIP = nullptr,
              *edSuchAufServer = nullptr;
    dbctrls::DBComboBox *comboZahlungsintervall = nullptr, *comboLieferant_Zahlungsintervall = nullptr;
    dbctrls::DBGrid *dbgIPs = nullptr, *dbgTraffic = nullptr;
    QAction *acIPHinzufuegen = nullptr, *acIPLoeschen = nullptr, *acTrafficEinfuegen = nullptr,
            *acTrafficBearbeiten = nullptr, *acTrafficLoeschen = nullptr;
    QAction *acVirtuelleAusblenden = nullptr, *acAktiveAusblenden = nullptr, *acReorgPreise = nullptr;
    // Set once the pages are built (the base asks for updates before).
    QGroupBox* gbSpeicherplatzart = nullptr;
    QLabel *lbAnzahlMB = nullptr, *lbInklTraffic = nullptr;
    dbctrls::DBCheckBox *cbFremdbezug = nullptr, *cbVirtuell = nullptr;
    QWidget *edLieferant = nullptr, *edWaehrungEK = nullptr, *edPreisEK = nullptr,
            *edPreisEinrichtungEK = nullptr, *edAufServer = nullptr, *edSpeicherplatz = nullptr;

private:
    void BuildPages();
    void ShowStorageType();
};
