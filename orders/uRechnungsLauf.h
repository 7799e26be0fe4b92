#pragma once
// "Automatischer Rechnungslauf": the options of the invoice run, its log and progress. The run
// itself is TdmRechnungsLauf; the window shows what it logs and lets window messages through
// between customers, so "Abbrechen" is read after each one.
#include "core/uQuandrelForm.h"
#include "orders/uRechnungsLaufData.h"

class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
namespace dbctrls {
class DataSource;
class DBCheckBox;
} // namespace dbctrls

class TfmRechnungsLauf : public TQuandrelForm, public IRechnungsLaufAnzeige {
    Q_OBJECT
public:
    explicit TfmRechnungsLauf(QWidget* owner = nullptr);
    ~TfmRechnungsLauf() override;
    void CreateOnDatabase(db::Database* database, bool openData) override;
    void OpenData() override;

    TdmRechnungsLauf* dm = nullptr;
    QDateEdit* dtpAbrechnungBis;
    QLabel* lbVorlauf;
    QLineEdit* edKundenNr;
    QPushButton* btnKundenNr;
    QCheckBox *cbRechnungenBuchen, *cbRechnungenDrucken, *cbNullRechnungenLoeschen;
    dbctrls::DBCheckBox *cbRechnungenZahlungsintervall, *cbZahlungsintervall_Bis_Datum;
    dbctrls::DataSource* dsEinstellungen = nullptr;
    QAction *acStart, *acClose;
    QPushButton* btnAbbrechen;
    QPlainTextEdit* memoLog;
    QProgressBar* ProgressBar;

    // The run with the window's options (acStart).
    void acStartExecute();
    // The options as the controls show them.
    TRechnungsLaufOptionen Optionen() const;
    // The enabling of the four boxes.
    void BoxenFreigeben();

    // The log, progress and messages of the run.
    void Protokoll(const QString& zeile) override;
    void Fortschritt(int prozent) override;
    void Nachrichten() override;

    // No closing while a run is going.
    bool FormCloseQuery() override;

private:
    void VorlaufZeigen();
    void EinstellungSpeichern();
    void KundeWaehlen();
    bool m_laufend = false;
};
