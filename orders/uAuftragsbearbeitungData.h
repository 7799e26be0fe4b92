#pragma once
// The voucher editor's data: heads (BELEGE) with their positions, customer, currency, VAT set,
// open item, journal and change log, all in the module's own no-wait transaction; and every rule
// of a new, edited, saved, cancelled, deleted or renumbered voucher, the head's and positions'
// change handlers and the list's search. The window binds its controls to the sources here; the
// import creates this module alone and gets the same dataset events, its notices in the log.
#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "orders/uBuchen.h"

#include <functional>
#include <utility>

namespace db {
class Database;
class DataSet;
class Field;
class Query;
class Table;
class Transaction;
} // namespace db
namespace dbctrls {
class DataSource;
}

// What the clerk typed into the search group; empty values and unticked dates take no part.
struct TBelegSuche {
    QString belegNr, kundenNr, firma, name;
    bool mitDatumVon = false, mitDatumBis = false;
    QDate datumVon, datumBis;
};

struct TAuftragsbearbeitungComponents {
    db::Table* IBBelegeTable;
    dbctrls::DataSource* BelegeDataSource;
    db::Query* IBBelegePositionenTable;
    dbctrls::DataSource* BelegPositionenDataSource;
    db::Query* IBAdressenTable;
    dbctrls::DataSource* AdressenDataSource;
    db::Query* IBBelegwaehrungTable;
    dbctrls::DataSource* BelegwaehrungDataSource;
    db::Table* IBWaehrungenTable;
    dbctrls::DataSource* WaehrungsDataSource;
    db::Table* IBOffenePostenTable;
    dbctrls::DataSource* OffenePostenDataSource;
    db::Table* IBZahlungsartenTable;
    dbctrls::DataSource* ZahlungsartenDataSource;
    db::Query* IBMehrwertStTable;
    dbctrls::DataSource* MehrwertStSaetzeDataSource;
    db::Table* ibtblBelegUrsprung;
    dbctrls::DataSource* dsUrsprung;
    db::Query* ibqryJournal;
    dbctrls::DataSource* dsJournal;
    db::Query* ibqryChangeLog;
    dbctrls::DataSource* dsChangeLog;
};

class TdmAuftragsbearbeitung : public QObject, public TAuftragsbearbeitungComponents {
    Q_OBJECT
public:
    explicit TdmAuftragsbearbeitung(QObject* owner = nullptr);
    ~TdmAuftragsbearbeitung() override;

    db::Database* Database() const { return m_database; }
    // The module's own transaction (read committed, no wait): a locked voucher refuses at once.
    db::Transaction* Transaction() const { return m_transaction; }
    void SetDatabase(db::Database* database);
    // Opens every dataset but the journal and the change log (their pages open them).
    void OpenData();
    bool DataOpened() const { return m_dataOpened; }
    void OpenJournal();
    void OpenChangeLog();

    // ---- window state ----
    int VorgabeBelegtyp = -1; // a preset type for the next new voucher, -1: the clerk chooses
    int GespeicherteBelegNr = 0;
    int AngezeigteBelegNr = 0;
    bool NummerRecyceln = false;
    int AbbruchBelegNr = 0;
    int AbbruchBelegTyp = 0;
    bool ArtikelartBehandelt = false;
    // Positions may be changed (the head is being edited, or its new row written).
    bool PositionenEditierbar() const;
    bool KopfInBearbeitung() const;
    // The head was written during its insert (the positions page was shown).
    bool KopfGeschrieben() const { return m_kopfGeschrieben; }

    // ---- the voucher's life ----
    // A new voucher (the type from VorgabeBelegtyp or the type dialog; a cancelled choice
    // inserts nothing and raises db::Abort).
    void Neu();
    // The positions page shown during an insert: the head is written in the transaction.
    void PositionenSeiteGezeigt();
    // The rules before an edit, the lock, then the edit; false when refused with a message.
    bool Bearbeiten();
    // Posts a pending position, totals, posts the head (a duplicate number asks for a new one),
    // commits. False when the clerk kept editing after the duplicate question.
    bool Speichern();
    // Cancels the head's edit and rolls back; a new voucher not yet written gives its number back.
    void Abbrechen();
    // Gives the number of the voucher cancelled last (AbbruchBelegNr, AbbruchBelegTyp) back.
    void NummerZurueckgeben();
    // The rules before a delete (the type-4 question included) and the delete; false when refused.
    // rueckfrage: the window's general question, asked after the rules (No stops).
    bool Loeschen(const std::function<bool()>& rueckfrage = {});
    // Renumbers the voucher shown: the lock, the row and what refers to it, then commit.
    void BelegNrAendern(const QString& neueNummer);
    // The customer chosen in the address window (its KUNDENNR) into the head.
    void KundeUebernehmen(int kundenNr);

    // ---- booking, cancellation, take-over ----
    // Saves and books the voucher being edited (with the voucher lock; allowZero: a zero total
    // is booked too). Booked: the head leaves editing and the module commits. Any error rolls
    // the transaction back, throws the edit away and is raised again. False while the clerk
    // keeps editing (the credit limit, a zero total without allowZero, a refused lock).
    bool SpeichernBuchen(bool allowZero);
    // Cancels the booked voucher shown; `wahl` is the type choice (empty: the dialog). True when
    // something was cancelled or taken over; the list then shows the voucher again.
    bool Stornieren(const TBelegartWahl& wahl = {});
    // Takes the voucher shown over into a new one of `zielTyp` (-1: the clerk chooses), commits
    // and shows it. The new number, 0 when nothing was made.
    int Uebernehmen(int zielTyp = -1, const TBelegartWahl& wahl = {});
    // The enabling of the three: a voucher being edited that is an invoice or credit note; a
    // booked one shown; a quotation or order confirmation shown.
    bool BuchenMoeglich() const;
    bool StornoMoeglich() const;
    bool UebernahmeMoeglich() const;

    // ---- output ----
    // After "Speichern && Buchen && Ausgeben": the booked voucher shown printed (VERSANDPERDRUCK
    // 'j', the presets) and mailed (VERSANDPERMAIL 'j'), each with its journal row, committed.
    void Ausgeben();
    // "Als e-Mail versenden": the voucher shown mailed, journal action 0, committed.
    void PerMailVersenden();
    // The smallest and largest number of the open vouchers (0, 0 without any).
    std::pair<int, int> OffenerBelegNrBereich() const;
    // The range prints: the list filtered to the numbers, walked from its last voucher to its
    // first, its filter restored afterwards (also after an error). einmal: one copy each, else
    // the customer's presets.
    void BelegeDrucken(int von, int bis, bool einmal);
    void BelegeTicketsDrucken(int von, int bis);
    // Every voucher of the list from the first into the folder, the list standing still meanwhile.
    void BelegeExportieren(const QString& ordner, bool pdf, bool html);

    // ---- rules, also for the window's enabling ----
    // Why the journal refuses a change of the voucher; empty: none.
    QString StornoExportFehler() const;
    // The rule over the journal's actions in their order.
    static bool StornoNichtExportiert(const QList<int>& aktionen);
    // Raises the take-over refusal for types 0, 1 and 4 with a child voucher.
    void UebernahmePruefen() const;

    // ---- head handlers the window drives ----
    // The VAT track bar (0..3): the head's MWST from the valid set.
    void MwstVorgabeSetzen(int index);
    int MwstVorgabe() const { return m_mwstVorgabe; }
    // The rate of the valid set (1..4), read as a German number; null without a set or text.
    QVariant MwstSatz(int nummer) const;

    // ---- positions ----
    void VertragspositionEinfuegen(bool listeErzwingen);
    // Opens the article picker for the current position (positions in Edit or Insert only).
    void ArtikelAuswahlOeffnen();
    // One "SON" position per line of the text, empty lines included.
    void FreitextEinfuegen(const QString& text);
    // The gross calculator on the current position's price; a cancel keeps it.
    void PreisAusBruttoRechner();

    // ---- list ----
    // The condition of the search values ("" for none); typed values as quoted literals.
    static QString SuchBedingung(const TBelegSuche& suche);
    void SucheAnwenden(const TBelegSuche& suche);
    void GeschlosseneAusblenden(bool ausblenden);
    void NachDatumSortieren(bool nachDatum);
    // Shows only the voucher (the filter "BELEGNR = " and the number).
    void AufBelegFiltern(int belegNr);

Q_SIGNALS:
    // The track bar follows the valid set's default.
    void mwstVorgabeChanged(int index);
    // The head entered or left editing, or the positions' editability changed.
    void bearbeitungChanged();

private:
    void InstallHandlers();
    void NeuerKopf(db::DataSet& ds);
    void NeuePosition(db::DataSet& ds);
    void PositionVorPost(db::DataSet& ds);
    void WaehrungGeaendert();
    void MwstSatzAktualisieren();
    void ZahlungsartGeaendert();
    void ArtikelnummerGeaendert();
    void ArtikelartGeaendert();
    // The dummy update of the head in the own transaction; a refusal is told to the clerk.
    bool Sperren();
    void Freigeben();
    // The head is stored: editing ends and the transaction commits.
    void Gespeichert();
    // After a booking, a cancellation or a take-over: the list shows the committed state on `nr`.
    void Zeigen(int nr);
    bool Gezeigt() const;
    void SetPositionenEditierbar(bool on);
    // The list filtered to the range and walked upwards; the filter comes back whatever happens.
    void BereichAbgehen(int von, int bis, const std::function<void()>& jeBeleg);
    // One output of the voucher shown and its journal row, committed; nothing of it stays on an error.
    void AusgabeProtokollieren(const std::function<void()>& ausgabe, const QString& text, int aktion);
    int Typ() const;
    db::Field* K(const char* name) const;
    db::Field* P(const char* name) const;

    QPointer<db::Database> m_database;
    db::Transaction* m_transaction;
    bool m_dataOpened = false;
    bool m_handlersInstalled = false;
    bool m_positionenEditierbar = false;
    bool m_kopfGeschrieben = false;
    bool m_stornoZuRechnung = false;
    bool m_artikelartwahlLaeuft = false;
    int m_mwstVorgabe = 0;
    QString m_suchFilter;
};

// Unit state of the editor's handlers.
extern bool BruttoWechselLaeuft;
extern bool NeueNummerLaeuft;
extern bool FilterWechselLaeuft;
