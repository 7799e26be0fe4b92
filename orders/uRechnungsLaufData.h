#pragma once
// The invoice run without widgets: every due contract object of the selected customers into one
// invoice per customer, booked, printed and mailed as the options say. The window, the fault
// driver and the bench drive it alone.
//
// Transactions: the run works in a snapshot transaction of its own (no wait) and reads each
// slice of customers' objects in it just before billing them, so a clerk's change after that
// read fails the customer with an update conflict instead of billing from stale rows. Each
// customer ends with a commit retaining, so its head, positions, open item, journal, object
// updates and the run row's total land together or not at all; a failed customer is rolled
// back to the previous customer's commit and the run goes on. Each slice starts a new snapshot.
//
// The run lock is a LOCKS row that is never committed: it lives as long as the transaction that
// took it, so a killed client's lock ends with its connection.
#include "orders/uAbrechnung.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace db {
class Database;
class DataSet;
} // namespace db

// Takes the invoice-run lock in `tr` (started when needed): false when another transaction holds
// it. The lock lasts until `tr` ends; a caller that commits `tr` releases it first with
// RechnungsLaufFreigeben.
bool RechnungsLaufSperren(db::Transaction& tr);
// Removes the lock row taken in `tr` within `tr`, so committing `tr` leaves no lock behind.
void RechnungsLaufFreigeben(db::Transaction& tr);

// The window's options, with its defaults.
struct TRechnungsLaufOptionen {
    QDate AbrechnungBis;                    // invalid: today + 14 days
    QString KundenNr;                       // empty: every customer
    bool Buchen = true;                     // cbRechnungenBuchen
    bool Drucken = false;                   // cbRechnungenDrucken, only with booking
    bool NullLoeschen = false;              // cbNullRechnungenLoeschen, only without booking
    bool Zahlungsintervall = false;         // cbRechnungenZahlungsintervall
    bool ZahlungsintervallBisDatum = false; // cbZahlungsintervall_Bis_Datum
};

// Log, progress and output of a run; the window shows them, tests record them.
class IRechnungsLaufAnzeige {
public:
    virtual ~IRechnungsLaufAnzeige() = default;
    virtual void Protokoll(const QString& zeile) { (void)zeile; }
    virtual void Fortschritt(int prozent) { (void)prozent; }
    // Lets window messages through (the cancel button is read after each customer).
    virtual void Nachrichten() {}
    // The two outputs of an invoice; the defaults are the voucher output's.
    virtual void Drucken(db::DataSet& beleg, db::DataSet& kunde);
    virtual void PerMail(db::DataSet& beleg, db::DataSet& kunde);
};

// An included domain remembered for one run (TInklDomain).
struct TInklDomain {
    QString Endung;
    int VirtHostId = 0;
    int HauptdomainId = 0;
    int KundenNr = 0;
};

// The due test of interval mode: billing day, interval code, the customer's regular billing
// until (invalid: never). Due: `ende` is the interval end. An interval of no months raises
// EAbrechnungError; a billing day the month lacks falls on its last day.
bool IntervallFaellig(int abrechnungstag, int zahlungsintervall, const QDate& abrechnungBis,
                      const QDate& heute, QDate& ende);

class TdmRechnungsLauf : public QObject {
    Q_OBJECT
public:
    explicit TdmRechnungsLauf(db::Database* database, QObject* owner = nullptr);
    ~TdmRechnungsLauf() override;

    TRechnungsLaufOptionen Optionen;
    // The run's "today" (invalid: the current date).
    QDate Heute;
    IRechnungsLaufAnzeige* Anzeige = nullptr;
    // Customers read and billed together.
    int Scheibe = 200;

    QDate HeuteOderJetzt() const;
    // The run, steps 1 to 11. Raises only what ends the run (a fatal error, a package size that
    // is no number); the lock and the context are released in any case.
    void acStartExecute();
    // Between customers and invoices the run ends.
    void Abbrechen() { m_abgebrochen = true; }
    bool Laeuft() const { return m_laeuft; }

    // The lines logged so far, with the empty line after each.
    const QStringList& Log() const { return m_log; }
    int RechnungsLaufId() const { return m_laufId; }
    // The invoices kept in this run, in their order.
    const QVector<int>& Rechnungen() const { return m_rechnungen; }

    // Adds a log line and an empty line.
    void Protokollieren(const QString& text);
    void InklDomainMerken(const QString& endung, int virtHostId, int kundenNr, int hauptdomainId);
    // True when the domain is to be billed.
    bool InklDomainPruefen(db::DataSet& domain);
    // Takes the run lock; false (and the clerk told) when another run holds it.
    bool TabellenSperren();
    void SperreErneuern();
    void TabellenFreigeben();

    db::Transaction* Transaction() { return &m_tr; }

private:
    void Kunden();
    void KundeAbrechnen(int index);
    void ObjekteAbrechnen(const QDate& bis, bool reseller);
    void RechnungsKopfAnlegen();
    void KopfPosten();
    bool RechnungAbschliessen();
    void Porto();
    void RechnungLoeschen();
    void KundeZuruecksetzen(int belegNr);
    void NummerZurueckgeben(int belegNr);
    void ScheibeLesen(int index);
    void Ausgabe();
    void Drucken();
    void Mails();
    // One output over the run's invoices whose flag is set; `ausgeben` gets the invoice's place
    // in the run's list (from 1).
    void Ausgeben(const char* flag, int aktion, const char* journal, const char* fehler,
                  const std::function<void(int, IRechnungsLaufAnzeige&)>& ausgeben);
    void Zeigen(int belegNr);
    // Binds a query to the run (with its key) and sets its statement.
    void Oeffnen(db::Query& q, const QString& sql, const char* key);
    void Auf(db::Query& q, int belegNr);

    db::Database* m_db;
    db::Transaction m_tr;
    db::Transaction m_sperre, m_sperreNeu; // the lock row held, and the next one
    db::Transaction* m_gehalten = nullptr; // the one of the two holding the run's row
    bool m_sperreWechsel = false;          // the held row is the second one
    db::Query m_kunden, m_beleg, m_pos, m_op, m_za;
    TAbrechnungsDaten m_daten;
    // Rows of the slice's object datasets by customer (SQL accounts by host, redirects by domain).
    QHash<int, QVector<int>> m_dls, m_srv, m_clc, m_vhs, m_sql, m_dom, m_red;
    // The valid VAT rate and the rate to the euro of each currency, read at the start.
    QHash<QString, QString> m_mwst;
    QHash<QString, double> m_kurs;
    int m_scheibeBis = -1; // index of the last customer of the slice read
    QVector<TInklDomain> m_inklDomains;
    bool m_inklJaFuerAlle = false, m_inklNeinFuerAlle = false;
    QVector<int> m_rechnungen;
    QStringList m_log;
    int m_laufId = 0;
    int m_naechstePosition = 1, m_letztePosition = 0;
    int m_kontext = 0;
    bool m_abgebrochen = false;
    bool m_laeuft = false;
    bool m_kopf = false;
    double m_gesamt = 0;
    QDate m_intervallEnde;
    bool m_intervall = false;
};
