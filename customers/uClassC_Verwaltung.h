#pragma once
// "Class-C Netze": networks rented to customers with their network and route objects, on the
// contract-window base. Data and rules are TdmClassC_Netze's.
#include "customers/uClassC_VerwaltungData.h"
#include "customers/uVertragsBasis.h"

class TfmClassC_Netze : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmClassC_Netze(QWidget* owner = nullptr);

    // No search box: the list is short.
    void RunSearch() override {}
    void UpdateControls() override;
    // What "Whois Abfrage starten" will search for: the first-address edit's text.
    QString WhoisSearchText() const;

    TdmClassC_Netze* dm;
    dbctrls::DataSource* ClassCDataSource;
    dbctrls::DBEdit* edNetIPVon = nullptr;
    dbctrls::DBComboBox *comboZahlungsintervall = nullptr, *comboLieferant_Zahlungsintervall = nullptr;
    QAction* acWhois = nullptr;
    QList<QLabel*> lbMargen;

private:
    void BuildPages();
};
