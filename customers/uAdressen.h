#pragma once
// The address window: customers, suppliers and resellers in one table (ADRESSEN), with the
// index list, the search panel, the defaults and checks of a new or changed address, and the
// picker mode other windows use to choose a customer.
#include "core/uQuandrelForm.h"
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
class DBGrid;
class DBEdit;
class DBLookupComboBox;
} // namespace dbctrls
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class TQdrDataSetPost;
class TQdrDataSetDelete;

class TfmAdressen : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmAdressen(QWidget* owner = nullptr);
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
    // "Select Count(AdressNr) from Adressen", shown in lbAnzahl; 0 without database.
    int CountAddresses();
    // Rebuilds MATCHCODE of the row being edited (see MatchCode).
    void DeriveMatchCode();
    // The search: rewrites the index list's WHERE clause from the search fields and reopens it.
    void SearchTimerTimer();
    // The combined search condition with its parameters (none when all fields are empty).
    QString SearchCondition(QMap<QString, QVariant>& params) const;
    // Why the current address may not be deleted; empty when it may.
    QString DeleteRefusal() const;
    // Empty COCO fields of the row being edited take the address's values.
    void FillCOCO();
    // Offers the newsletter categories the address has not got (resellers: all of them).
    void FilterNewsletterCategories();
    // Assigns the category to the address being edited and posts the row at once (the offered
    // list is the caller's to refilter).
    void AssignCategory(int categoryId);
    // Customer credit into credit notes ("-> auszahlen", "Guthaben auszahlen...").
    void PayOutCredit();
    void PayOutCredits();
    // Shows or hides the search panel (acSearch).
    void ShowSearchPanel(bool on);
    // Reopens the index list with the condition it has, on the given address if listed.
    void ReopenIndexOn(int adressNr);

    // ---- pure rules ----
    // The match code after the derivation: `current` stays unless it is empty or a four-letter
    // code equal (ignoring case) to the name part.
    static QString MatchCode(const QString& current, const QString& firmaOrName, const QString& ort);
    // "Amex", "VISA", "Euro-/Mastercard" or "Nicht bekannt"; empty for an empty number.
    static QString CardType(const QString& number);
    // All but the last four digits as '*'.
    static QString MaskCardNumber(const QString& number);
    // The complaint about a typed card month (empty: accepted); *clear: the field is emptied.
    static QString CardMonthError(const QString& text, bool* clear = nullptr);
    static QString CardYearError(const QString& text, bool* clear = nullptr);
    // First name and surname of a COCO contact from the address's name.
    static QPair<QString, QString> SplitName(const QString& name);

    // ---- components ----
    db::Query* ibqryIndey;
    dbctrls::DataSource* dsIndex;
    db::Table* IBAdressenTable;
    dbctrls::DataSource* AdressenDataSource;
    db::Table *IBZahlungsartenTable, *IBWaehrungenTable, *IBBranchenTable, *IBBenutzerTable,
        *IBResellerTable;
    db::Query *ibqryMahnarten, *ibqryUrsprung;
    dbctrls::DataSource *dsZahlungsarten, *dsWaehrungen, *dsBranchen, *dsBenutzer, *dsReseller,
        *dsMahnarten;
    db::Table *IBRIPETable, *IBCOCOTable, *IBDenicHandleTable, *IBZugeordneteNLKatsTable, *IBNewsletterKatTable,
        *IBNLKatAlleTable;
    dbctrls::DataSource *dsRIPE, *dsCOCO, *dsDenicHandle, *dsZugeordneteNLKats, *NewsletterKatDataSource;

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
    QComboBox *cbZahlungsintervall, *cbStatus;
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

private:
    void BuildLayout();
    void NewRecord(db::DataSet& ds);
    void BeforePost(db::DataSet& ds);
    void AfterScroll();
    void StateChanged();
    void FillCardExpiry();
    void ShowCardType();
    void SetIndexCondition(const QString& condition, const QMap<QString, QVariant>& params);
    void ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params = {});
    void InstallFieldRules(db::DataSet& ds);
    void InstallCompanionRules();
    void PageShown(int index);
    void UpdateActions();
    void BuildHandlePages();
    db::Field* F(const QString& name) const;

    bool m_fieldRulesInstalled = false;
    QString m_reportDirectory;

    int m_savedAdressNr = 0;
    bool m_pickerMode = false;
};

// The window global callers assign (the original's unit variable).
extern TfmAdressen* fmAdressen;
