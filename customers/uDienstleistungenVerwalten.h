#pragma once
// "Dienstleistungen / Verträge": services and contracts of customers from the service
// catalogue, on the contract-window base. Data and rules are TdmDienstleistungVerwalten's.
#include "customers/uDienstleistungenVerwaltenData.h"
#include "customers/uVertragsBasis.h"

class QDateEdit;

class TfmDienstleistungVerwalten : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmDienstleistungVerwalten(QWidget* owner = nullptr);

    void RunSearch() override;
    void UpdateControls() override;
    TDienstleistungSuche Suche() const;

    TdmDienstleistungVerwalten* dm;
    dbctrls::DataSource* DienstleistungenDataSource;
    QCheckBox* cbSuchDatum = nullptr;
    QDateEdit* dtpSuchDatum = nullptr;
    QLineEdit *edSuchKunde = nullptr, *edSuchDienstleistung = nullptr, *edSuchKundenNr = nullptr;
    QAction* acNurVertraege = nullptr;
    dbctrls::DBComboBox* comboBuchungsintervall = nullptr;
    // Set once the pages are built (the base asks for updates before).
    QWidget *edPreisVKMonatlich = nullptr, *edPreisVKProStunde = nullptr, *edPreisVKProTag = nullptr,
            *edAnzahlStunden = nullptr, *edAnzahlTage = nullptr, *dtpKuendigungDatum = nullptr,
            *dtpLieferantZuletztBezahlt = nullptr;

private:
    void BuildPages();
    void BuildSearch();
};
