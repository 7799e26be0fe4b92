#pragma once
// The window every contract window derives from. It builds what the family shares around the
// member's pages: the object menu with the dataset actions and "Fenster schließen", an optional
// "Tools" menu, the tool bar, the index list with its navigation bar on the right, the tab widget
// `pcVertrag` for the member's pages, the search box "gbSuchen" with its timer and Shift+F-key
// focus actions, the tab "Änderungen", "Drucken", and the enabling while editing.
//
// A member:
//   class TfmServerVerwaltung : public TfmVertragsBasis {
//       TfmServerVerwaltung(QWidget* owner) : TfmVertragsBasis(owner, new TdmServerVerwaltung(...),
//                                                             "Server") {
//           TFormBuilder b(this, dm->MainDataSource);
//           b.Page(pcVertrag, "Server"); ... CustomerBox(b, 0, 0); IntervalCombo(b, ...); ...
//           AddSearchField("Servername (F2)", Qt::Key_F2); ...
//           FinishLayout(642, 690);    // the change-log page last, heights of the window
//       }
//       void RunSearch() override;     // reads its search fields into its module's search
//   };
// Behaviour with a business rule belongs to the member's data module.
#include "core/uQuandrelForm.h"

#include <QList>
#include <QPair>
#include <QString>

#include <tuple>

class QAction;
class QCheckBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class TFormBuilder;
class TdmVertragsBasis;
class TQdrDataSetPost;
class TQdrDataSetEdit;
class TQdrDataSetDelete;
class TQdrDatasetCancel;
class TQdrDatasetInsert;
namespace dbctrls {
class DBCheckBox;
class DBComboBox;
class DBEdit;
class DBGrid;
class DataSource;
class TDBDateTimePicker;
} // namespace dbctrls

class TfmVertragsBasis : public TQuandrelForm {
    Q_OBJECT
public:
    // dm: the member's module (made with this window as owner); objectMenu: "Server", "Domain" ...
    TfmVertragsBasis(QWidget* owner, TdmVertragsBasis* dm, const QString& objectMenu);
    ~TfmVertragsBasis() override;

    // ---- base-form steps, the same in every member ----
    void CreateOnDatabase(db::Database* database, bool openData) override;
    db::DataSet* ScriptDataSet() override;
    void SetReportVariables() override;
    void OpenData() override;

    // The list restricted to a condition of the index query ("S.SERVERID = 12"), data opened.
    void OpenOn(const QString& condition);
    // The member's search: reads its fields into its module (called by SearchTimer).
    virtual void RunSearch() = 0;
    // The timer's handler: stops it and searches unless a record is being edited.
    void SearchTimerTimer();
    // acSearch: shows the box and searches, or hides it and lists every row.
    void ShowSearch(bool on);
    // "Drucken": the report variable set, the member's detail template previewed.
    void Print();
    // Enabling and edit looks (the action-list update); members add theirs and call this.
    virtual void UpdateControls();

    TdmVertragsBasis* dmBasis;
    QTabWidget* pcVertrag;
    dbctrls::DBGrid* dbgIndex;
    QGroupBox* gbSuchen;
    QTimer* SearchTimer;
    QMenu *mnObjekt, *mnTools = nullptr;
    TQdrDatasetInsert* acInsert;
    TQdrDataSetEdit* acBeginEdit;
    TQdrDataSetPost* acPost;
    TQdrDatasetCancel* acCancel;
    TQdrDataSetDelete* acDelete;
    QAction *acFirst, *acPrior, *acNext, *acLast;
    QAction *acSearch, *acDrucken, *acClose, *acKundeWaehlen = nullptr;
    QWidget* tsAenderungen = nullptr;
    dbctrls::DBGrid* dbgAenderungen = nullptr;
    // The customer box's texts.
    QLabel *lbKundeNr = nullptr, *lbKundeFirma = nullptr, *lbKundeName = nullptr, *lbKundeAnschrift = nullptr;
    QCheckBox* cbGekuendigt = nullptr;

protected:
    // ---- pieces a member puts on its pages ----
    // The "Kunde" group at (row, column) of the page: number, company, name, address and
    // "Kunde wählen..." (enabled only while editing).
    void CustomerBox(TFormBuilder& b, int row, int column);
    // The payment-interval list bound to its column (the column holds the item index).
    dbctrls::DBComboBox* IntervalCombo(TFormBuilder& b, const char* field, const char* name);
    // The margin label of a sale over a purchase price column, kept current.
    QLabel* MarginLabel(const QString& purchaseField, const QString& saleField);
    // The group "Abrechnung" at (row, column): set up, billed until, billed at all, the payment
    // interval (returned, named comboZahlungsintervall), set-up billed and cancelled.
    dbctrls::DBComboBox* BillingGroup(TFormBuilder& b, int row, int column);
    // One row per margin pair: the sale column's edit under its caption, "Marge:" and the
    // margin label (lbMarge1, lbMarge2 ...) over the purchase column; returns the labels.
    QList<QLabel*> MarginPriceRows(TFormBuilder& b, const QList<QPair<QString, QString>>& margins,
                                   const QStringList& captions);
    // "Gekündigt ?" with the date beside it.
    QWidget* CancelledRow(TFormBuilder& b);
    // "Einrichtung abgerechnet ?" and its date (enabled only while ticked and editing).
    QWidget* SetupBilledRow(TFormBuilder& b);
    // A secret column in a field that masks its text, with "Anzeigen" to read it out.
    QWidget* SecretEdit(TFormBuilder& b, const char* field);
    // An action named for the window's menus and tests.
    static QAction* NamedAction(QObject* owner, const QString& caption, const char* name);
    // An action on a detail table (append, edit or remove a row), its error shown, not thrown.
    static QAction* RowAction(QObject* owner, const QString& caption, const char* name, db::DataSet* table,
                              void (db::DataSet::*op)());
    // The page "Traffic" (ended): the months of a traffic table in a grid whose month is
    // entered as month and year and "Abgerechnet" as j or n, the traffic package from packages,
    // and the buttons to add, edit and remove a month.
    struct TTrafficPage {
        QWidget* page;
        QAction *insert, *edit, *remove;
        dbctrls::DBGrid* grid;
    };
    TTrafficPage TrafficPage(TFormBuilder& b, db::DataSet* traffic, dbctrls::DataSource* source,
                             dbctrls::DataSource* packages);
    // A search field in gbSuchen whose label names its key; Shift+key focuses it.
    QLineEdit* AddSearchField(const QString& caption, const char* name, Qt::Key key);
    // The two questions before a price reorganisation ("Haben Sie eine Sicherheitskopie ..." and
    // "Wollen Sie wirklich ALLE VK-Preise neu erstellen?"): true when both were answered Yes.
    static bool ConfirmPriceReorganisation();
    // A menu "Tools" made on first use.
    QMenu* ToolsMenu();
    // Adds the change-log page, sizes the window (client heights without and with the search box).
    void FinishLayout(int height, int heightWithSearch);
    // The template "Drucken" previews and the report variable holding the key.
    QString m_reportFile, m_reportVariable;

private:
    void BuildFrame(const QString& objectMenu);
    void ShowCustomer();
    void ShowMargins();
    void PickCustomer();
    QGridLayout* m_searchGrid = nullptr;
    int m_searchFields = 0;
    int m_height = 0, m_heightWithSearch = 0;
    QList<std::tuple<QLabel*, QString, QString>> m_margins;
    QList<QPair<QCheckBox*, dbctrls::TDBDateTimePicker*>> m_setupBilled;
};
