#pragma once
// The address window: customers, suppliers and resellers in one table (ADRESSEN), with the
// index list, the search panel and the picker mode other windows use to choose a customer.
// Its data and rules are the data module TdmAdressen's; the window shows them and asks.
#include "core/uQuandrelForm.h"
#include "customers/uAdressenData.h"
#include "platform/db/Database.h"

#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

namespace db {
class Query;
class Table;
class Field;
} // namespace db
namespace dbctrls {
class DataSource;
class DBComboBox;
class DBGrid;
class DBEdit;
class DBLookupComboBox;
} // namespace dbctrls
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QComboBox;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class TQdrDataSetPost;
class TQdrDataSetDelete;

class TfmAdressen : public TQuandrelForm, public TAdressenComponents {
    Q_OBJECT
public:
    // dataModule: the module to show (kept by its owner); none: the window makes its own.
    explicit TfmAdressen(QWidget* owner = nullptr, TdmAdressen* dataModule = nullptr);
    ~TfmAdressen() override;

    // ---- base-form steps ----
    void CreateOnDatabase(db::Database* database, bool openData) override;
    db::DataSet* ScriptDataSet() override;
    void OpenData() override;
    bool AllowInsertUnopened() override { return true; }
    void BeginInsertMode() override;
    void EndInsertMode() override;
    void SetReportVariables() override;

    // Picker mode: shows the window modally (on the customer numbers starting with
    // customerNumber unless it is 0); true when the clerk took over an address. The caller then
    // reads the columns of AdressenDataSource's dataset.
    bool SelectAddress(int customerNumber);
    // The picker as other windows use it: a window of its own (no owner, data opened) starting
    // on the customer number; true when one was taken, with its KUNDENNR (0 when not a customer).
    static bool PickCustomer(db::Database* database, int start, int& kundenNr);
    // Opens the data with the index list on the addresses of the condition ("ADRESSNR = 12").
    void OpenOn(const QString& condition);
    // The number of addresses, shown in lbAnzahl.
    int CountAddresses();
    // The search panel's values.
    TAdressSuche Suche() const;
    // The search: rewrites the index list's WHERE clause from the search fields and reopens it.
    void SearchTimerTimer();
    // The combined search condition of the search fields with its parameters.
    QString SearchCondition(QMap<QString, QVariant>& params) const;
    // "Guthaben auszahlen...": asks for the limit, then pays out.
    void PayOutCredits();
    // Shows or hides the search panel (acSearch).
    void ShowSearchPanel(bool on);
    // Reopens the index list with the condition it has, on the given address if listed.
    void ReopenIndexOn(int adressNr);

    // ---- components (the datasets and sources are the module's) ----
    TdmAdressen* dm;

    dbctrls::DBGrid* dbctrlsDatenListe;
    QTabWidget* pcAdressen;
    QGroupBox* gbSuchen;
    QTimer* SearchTimer;
    QLineEdit *edSuchMatchcode, *edSuchKundenNr, *edSuchResellerNr, *edSuchLieferantenNr, *edSuchPLZ,
        *edSuchOrt, *edSuchSachbearbeiter, *edSuchName, *edSuchFirma, *edSuchTelefon, *edSuchRIPE,
        *edSuchCOCO, *edSuchEmail;
    QCheckBox* cbGrossKlein;
    QLabel *lbAnzahl, *lbKreditkartenTyp;
    QLineEdit *edKKMonat, *edKKJahr;
    dbctrls::DBComboBox *cbZahlungsintervall, *cbStatus;
    dbctrls::DBEdit *edMatchcode, *edKreditkartenNr, *edBLZ, *edKontoNr;

    QMenu* mnAdresse;
    QAction *acStartSearch, *acApplySelect, *acCancelSelect, *acNurLieferanten, *acClose, *acSearch;
    QAction *acNeuesRIPE, *acRIPELoeschen, *acNeuesHandle, *acHandleLoeschen, *acNeuesCOCO, *acCOCOLoeschen;
    QAction *acNLKatAdd, *acNLKatDelete, *acGuthabenEinzelauszahlung, *acGuthabenAuszahlen, *acBranchen,
        *acUrsprung;
    QWidget *tsCOCO, *tsNewsletter;
    QComboBox* cbNLKategorie;
    dbctrls::DBEdit* edPartnerNr;
    TQdrDataSetPost* acPost;
    TQdrDataSetDelete* acDelete;
    QToolButton *btnApplySelect, *btnCancelSelect;
    QWidget* sepAfterKontoauszug;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildLayout();
    void BuildToolBar(class QVBoxLayout* root);
    void BuildPages();
    void BuildHandlePages();
    void BuildSearchPanel(class QVBoxLayout* root);
    void ShowCardExpiry();
    void ShowCardType();
    void StateChanged();
    void ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params = {});
    void PageShown(int index);
    void UpdateActions();
    void FillCategoryBox();
    db::Field* F(const QString& name) const;

    QString m_reportDirectory;
    bool m_pickerMode = false;
    bool m_showingExpiry = false;
};

// The window global callers assign (the original's unit variable).
extern TfmAdressen* fmAdressen;
