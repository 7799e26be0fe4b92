#pragma once
// "Redirects verwalten": the redirect rows with their domain and its customer, on the
// contract-window base. New rows come from the domain window, so there is no "Neu" here.
#include "customers/uRedirectsVerwaltenData.h"
#include "customers/uVertragsBasis.h"

class TfmRedirectsVerwalten : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmRedirectsVerwalten(QWidget* owner = nullptr);

    void RunSearch() override;
    void UpdateControls() override;
    void OpenBrowser();

    TdmRedirectsVerwalten* dm;
    QLineEdit* edSuchDomainname = nullptr;
    dbctrls::DBComboBox* comboZahlungsintervall = nullptr;
    QLabel *lbDomainname = nullptr, *lbDomainendung = nullptr;
    QAction* acBrowser = nullptr;

private:
    void ShowDomain();
};
