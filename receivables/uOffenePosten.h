#pragma once
// The window "Offene Posten Verwalten": the open items with their payments and dunning log, the
// search panel, and the credit-note booking onto the customer's credit account. Data and rules
// are the data module's; the window shows them and asks.
#include "core/uQuandrelForm.h"
#include "platform/db/Database.h"
#include "receivables/uOffenePostenData.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;
namespace dbctrls {
class DBGrid;
}

class TfmOffenePostenVerwaltung : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmOffenePostenVerwaltung(QWidget* owner = nullptr);
    ~TfmOffenePostenVerwaltung() override;

    void CreateOnDatabase(db::Database* database, bool openData) override;
    void OpenData() override;
    db::DataSet* ScriptDataSet() override;
    // The overview's and the address window's way in: only the item of this number.
    void OpenOn(const QString& condition);

    TdmOffenePostenVerwaltung* dm;
    db::Table* IBOffenePostenTable;
    QAction *acDelete, *acDeleteZahlung, *acGuthabenKonto, *acSearch;
    QTabWidget* pcOP;
    dbctrls::DBGrid *dbgOP, *dbgZahlungen, *dbgMahnprotokoll;
    QLabel* lbSkonto;
    QPushButton* btnKunde;
    QWidget* dtpGezahltAm;
    QWidget* pnSearch;
    QLineEdit *edBelegNr, *edFirma, *edName, *edKundenNr;
    QCheckBox *cbDatum, *cbAbgeschlosseneAusblenden;
    QDateEdit* dtpDatum;
    QTimer* SearchTimer;

    void btnKundeWaehlenClick();
    void SearchTimerTimer();
    void MahnprotokollDoubleClick();

private:
    void BuildPages();
    void BuildSearchPanel();
    void ShowSearchPanel(bool on);
    void UpdateActions();
};
