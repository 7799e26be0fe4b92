#pragma once
// The voucher editor "Auftragsbearbeitung": head, positions, journal and change log of every
// quotation, order confirmation, invoice, credit note and cancellation invoice, with the list of
// vouchers, the search group and the keyboard actions. Its data and rules are the data module
// TdmAuftragsbearbeitung's; the window shows them, enables and asks.
#include "core/uQuandrelForm.h"
#include "orders/uAuftragsbearbeitungData.h"

#include <QList>

namespace dbctrls {
class DBComboBox;
class DBEdit;
class DBGrid;
class DBGridCellKeys;
} // namespace dbctrls
class QAction;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;

class TfmAuftragsbearbeitung : public TQuandrelForm, public TAuftragsbearbeitungComponents {
    Q_OBJECT
public:
    // dataModule: the module to show (kept by its owner); none: the window makes its own.
    explicit TfmAuftragsbearbeitung(QWidget* owner = nullptr, TdmAuftragsbearbeitung* dataModule = nullptr);
    ~TfmAuftragsbearbeitung() override;

    // ---- base-form steps, in their order ----
    db::DataSet* ScriptDataSet() override;
    void SetReportVariables() override;
    void CreateOnDatabase(db::Database* database, bool openData) override;
    void OpenData() override;
    bool AllowInsertUnopened() override { return true; }
    void BeginInsertMode() override;
    void EndInsertMode() override;
    // Closing throws a pending voucher away as the base form does; a new one gives its number back.
    bool CloseQuery() override;

    // Opens the data on the vouchers of the condition ("BELEGNR = 4711").
    void OeffnenMitFilter(const QString& condition);
    // The window on one voucher, shown modally (other windows open a voucher this way).
    static void BelegZeigen(QWidget* owner, db::Database* database, int belegNr);

    // The search group's values, and the search run at once.
    TBelegSuche Suche() const;
    void SearchTimerTimer();
    // Shows or hides the search group (the window's client height 693 or 622).
    void SucheZeigen(bool on);
    // Recomputes the enabled state of every action and control.
    void UpdateActions();
    // Cancels the booked voucher shown (F6).
    void acStornoExecute();

    TdmAuftragsbearbeitung* dm;

    QTabWidget* pcBelege;
    QWidget *tsRechnungsdaten, *tsBelegPositionen, *tsJournal, *TabSheet1;
    dbctrls::DBGrid *cxgridPositionen, *dbctrlsDatenListe, *grdJournal, *grdChangeLog;
    dbctrls::DBGridCellKeys* PositionenTasten;
    dbctrls::DBComboBox *cbStatus, *cbBelegtyp;
    dbctrls::DBEdit* edBelegNr;
    QSlider* tbVorgabe;
    QLabel *lbBrutto_DM, *lbMwst1, *lbMwst2, *lbBisherBezahlt;
    QPushButton* btnKundeAuswaehlen;
    QGroupBox* gbSuchen;
    QLineEdit *edSuchBelegNr, *edSuchKundenNr, *edSuchFirma, *edSuchName;
    QCheckBox *cbDatumVon, *cbDatumBis, *cbGeschlosseneAusblenden, *cbNachDatum;
    QDateEdit *dtpDatumVon, *dtpDatumBis;
    QTimer* SearchTimer;
    QMenu *mnBeleg, *mnBuchhaltung, *mnTools;

    QAction *acInsert, *acBeginEdit, *acPost, *acCancel, *acDelete, *acFirst, *acPrior, *acNext, *acLast;
    QAction *acInsertPosition, *acDeletePosition, *acEditPosition;
    QAction *acSpeichernBuchen, *acSpeichernBuchenAusgeben, *acStorno, *acOPAbschliessen, *acBelegUebernehmen;
    QAction *acBelegNrAendern, *acShowArtikelArtListe, *acShowArtikelListe, *acSendEMail, *acSearch;
    QAction *acSearch_BelegNr, *acSearch_Datum, *acSearch_KundenNr, *acSearch_Firma, *acSearch_Name;
    QAction *acStartSearch, *acFreitextPaste, *acEinmalDrucken, *acBelegeDrucken, *acBelege_Tickets_drucken,
        *acBelegeExportieren, *acHerkunft, *acClose;
    // The window's print forms, present and disabled until they are built.
    QList<QAction*> Druckformulare;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildLayout();
    void BuildActions();
    void BuildMenus(class QVBoxLayout* root);
    void BuildFirstPage();
    void BuildPositionsPage();
    void BuildJournalPages();
    QWidget* BuildListPanel();
    void BuildSearchGroup(class QVBoxLayout* root);
    void PageShown(int index);
    void KundeAuswaehlen();
    void BelegNrAendern();
    void ArtikelartTaste();
    // Saves and books the voucher being edited; booked, insert mode ends on it (true).
    bool Buchen(bool allowZero);
    // acBelegeDrucken and acBelegeExportieren: the questions, then the module's loop.
    void BelegeDrucken();
    void BelegeExportieren();
    void Ausfuehren(const std::function<void()>& fn);
    void Geaendert();
};
