#pragma once
// The address window: customers, suppliers and resellers in one table (ADRESSEN), with the
// index list, the search panel, the defaults and checks of a new or changed address, and the
// picker mode other windows use to choose a customer.
#include "core/uQuandrelForm.h"
#include "platform/db/Database.h"

#include <QMap>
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

    // Picker mode: shows the window modally (on the customer numbers starting with
    // customerNumber unless it is 0); true when the clerk took over an address. The caller then
    // reads the columns of AdressenDataSource's dataset.
    bool SelectAddress(int customerNumber);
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
    QAction *acStartSearch, *acApplySelect, *acCancelSelect, *acNurLieferanten, *acClose;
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
    void ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params = {});
    db::Field* F(const QString& name) const;

    int m_savedAdressNr = 0;
    bool m_pickerMode = false;
};

// The window global callers assign (the original's unit variable).
extern TfmAdressen* fmAdressen;
