#pragma once
// "SQL Accounts verwalten": the databases of virtual hosts, billed on their own, on the
// contract-window base. Data and rules are TdmSQLAccountsVerwalten's.
#include "customers/uSQLVerwaltungData.h"
#include "customers/uVertragsBasis.h"

class TfmSQLAccountsVerwalten : public TfmVertragsBasis {
    Q_OBJECT
public:
    explicit TfmSQLAccountsVerwalten(QWidget* owner = nullptr);

    void RunSearch() override;
    void UpdateControls() override;
    TSQLSuche Suche() const;

    TdmSQLAccountsVerwalten* dm;
    dbctrls::DataSource* SQLDataSource;
    QLineEdit *edSuchLogin = nullptr, *edSuchDatenbank = nullptr, *edSuchVirtHost = nullptr;
    dbctrls::DBComboBox* comboZahlungsintervall = nullptr;
    dbctrls::DBCheckBox *cbKostenBerechnen = nullptr, *cbKoppeln = nullptr;
    QWidget *tsSQLAccount = nullptr, *tsBemerkungen = nullptr, *edPreisVK = nullptr;
};
