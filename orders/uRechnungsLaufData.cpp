/*
 * The code bills all customers of a run one after the other and then prints and mails the invoices
 * made. The customer list is read once, their objects in slices; each due object adds a position
 * to the customer's invoice, whose head is created only when the first one turns up. Every
 * customer ends with a commit or a rollback of its own in m_tr, so an ordinary error costs one
 * invoice and not the run, while a severe one ends it. The run lock lives in two further
 * transactions that must stay open as long as the run. Output uses only the numbers of committed
 * invoices and commits voucher by voucher.
 */
#include "orders/uRechnungsLaufData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "orders/uBelegAusgabe.h"
#include "orders/uBelegModell.h"
#include "orders/uBuchen.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <functional>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kSperrTabelle = "RECHNUNGSLAEUFE";
// The run hands its lock from one row to the other at every slice, taking the new row before it
// gives the old one back, so it always holds one. A transaction left open for the whole run
// would keep the engine from removing old record versions, and bookings would slow down with
// every invoice.
const char* const kSperrWechsel = "RECHNUNGSLAEUFE_W";
// Position numbers are drawn from the generator this many at a time; those left over at the end of
// a run are not used.
constexpr int kPositionsBlock = 100;
// A head whose number keeps colliding fails its customer after this many new numbers.
constexpr int kKopfVersuche = 3;

// The comparison is exact, and an empty column matches neither "j" nor "n". A test for "n" is
// therefore not the opposite of a test for "j".
bool ist(db::DataSet& ds, const char* spalte, const char* jn) {
    return ds.value(S(spalte)).toString() == QLatin1String(jn);
}

// Billed until before the billing date; a never billed object counts as due.
bool vor(db::DataSet& ds, const char* spalte, const QDate& bis) {
    const QDate d = ds.value(S(spalte)).toDate();
    // The comparison is strict: an object billed until 31 March is not due with a billing date of
    // 31 March, but is with 1 April.
    return !d.isValid() || d < bis;
}

// The day of the month, or its last day when the month is shorter.
QDate tagImMonat(int jahr, int monat, int tag) {
    const QDate erster(jahr, monat, 1);
    // For February 2023, day 31 becomes 28 and day 0 becomes 1, so the date is valid for whatever
    // day the customer record holds.
    return QDate(jahr, monat, qBound(1, tag, erster.daysInMonth()));
}

// A lost connection or an internal fault: the run cannot go on.
bool schwer(const std::exception& e) {
    // A database error is judged by its codes alone. One that matches none of them fails only its
    // customer, as other exceptions do that are neither bad_alloc nor logic_error.
    if (const auto* d = dynamic_cast<const db::Error*>(&e))
        return d->sqlCode() == -902 || d->hasGds(db::gds::network_error) || d->hasGds(db::gds::io_error);
    return dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::logic_error*>(&e);
}

// The three own error types carry their text as a QString and are asked for it before the general
// what(). Lock conflicts get one common text, because the engine's message would tell the clerk
// little.
QString meldung(const std::exception& e) {
    if (const auto* d = dynamic_cast<const db::Error*>(&e)) {
        if (isLockConflict(*d) || d->sqlCode() == -901) return S("Fehler beim Sperren eines Datensatzes!");
        return d->message();
    }
    if (const auto* b = dynamic_cast<const EBelegError*>(&e)) return b->message();
    if (const auto* a = dynamic_cast<const EAbrechnungError*>(&e)) return a->message();
    return QString::fromUtf8(e.what());
}

// A domain ending with or without its dot (".de" and "de" are written both ways).
QString endung(const QString& e) {
    const QString t = e.trimmed();
    return t.startsWith(QLatin1Char('.')) ? t.mid(1) : t;
}

// One pass over the rows gives, for each key, the row numbers in the order of the dataset, counted
// from 0; setRecNo() counts from 1, hence the + 1 where they are used. The index holds only as
// long as the dataset is neither reread nor sorted, so ScheibeLesen() builds it anew after each
// reading.
QHash<int, QVector<int>> indexNach(db::DataSet& ds, const char* spalte) {
    QHash<int, QVector<int>> index;
    int zeile = 0;
    for (ds.first(); !ds.eof(); ds.next())
        index[ds.value(S(spalte)).toInt()].append(zeile++);
    return index;
}

} // namespace

// ---- The run lock ------------------------------------------------------------------------------

namespace {

// False when another transaction holds the row.
bool sperren(db::Transaction& tr, const char* name) {
    // The lock belongs to `tr`, so the transaction is started here and left open in both cases. A
    // caller that gets false has to end it.
    tr.startIfNeeded();
    try {
        return db::Sql::scalar(tr.database(), &tr, S("SELECT RESULT FROM SP_LOCK_TABLE(:T)"),
                               {{S("T"), S(name)}})
                   .toString() == QLatin1String("j");
    } catch (const db::Error& e) {
        // Only a lock conflict means that the row is taken; other errors go on to the caller
        // instead of looking like a running invoice run.
        if (isLockConflict(e)) return false;
        throw;
    }
}

void freigeben(db::Transaction& tr, const char* name) {
    // Without a transaction there is no lock to give back, so calling this twice does no harm.
    if (!tr.inTransaction()) return;
    db::Sql::exec(tr.database(), &tr, S("EXECUTE PROCEDURE SP_UNLOCK_TABLE :T"), {{S("T"), S(name)}});
}

// Whether the row is free now, tried in a transaction of its own that ends at once.
bool frei(db::Database& d, const char* name) {
    db::Transaction probe(&d);
    // With nowait the attempt fails at once on a held row instead of waiting until the other run
    // lets it go.
    probe.setParams({S("write"), S("read_committed"), S("rec_version"), S("nowait")});
    const bool ok = sperren(probe, name);
    probe.rollback();
    return ok;
}

} // namespace

bool RechnungsLaufSperren(db::Transaction& tr) {
    // A run holds one of the two rows at any moment: only both free means that none runs.
    if (!sperren(tr, kSperrTabelle)) return false;
    // If a run holds the second row, the first one can be taken above but this attempt fails. The
    // first is then given back, or it would block that run's next change of rows.
    if (frei(*tr.database(), kSperrWechsel)) return true;
    freigeben(tr, kSperrTabelle);
    return false;
}

void RechnungsLaufFreigeben(db::Transaction& tr) {
    freigeben(tr, kSperrTabelle);
}

// ---- Output and due test -------------------------------------------------------------------------

void IRechnungsLaufAnzeige::Drucken(db::DataSet& beleg, db::DataSet& kunde) {
    // Used for real output too: Ausgeben() falls back on this class when no display is set, and a
    // display that does not override the method inherits it.
    BelegDrucken(beleg, kunde, 0);
}

void IRechnungsLaufAnzeige::PerMail(db::DataSet& beleg, db::DataSet& kunde) {
    BelegPerMailVersenden(beleg, kunde);
}

// Says whether a new payment interval has to be billed and sets `ende` to its last day, the day
// before a billing day. `ende` stays untouched when nothing is due.
bool IntervallFaellig(int abrechnungstag, int zahlungsintervall, const QDate& abrechnungBis,
                      const QDate& heute, QDate& ende) {
    const int monate = PaymentIntervalMonths(zahlungsintervall);
    // Less than one month must not get through: with 0 months the loop below would never move the
    // date and never end.
    if (monate < 1)
        throw EAbrechnungError(
            vcl::Format(S("Ungültiges Zahlungsintervall %d des Kunden!"), {zahlungsintervall}));
    // Never billed before: with today 10 January, billing day 15 and one month, the target is 15
    // February and `ende` becomes 14 February.
    if (!abrechnungBis.isValid()) {
        const QDate m = heute.addMonths(monate);
        ende = tagImMonat(m.year(), m.month(), abrechnungstag).addDays(-1);
        return true;
    }
    // Billed until today or later means that the current interval is already paid for.
    if (abrechnungBis >= heute) return false;
    const QDate danach = abrechnungBis.addDays(1);
    QDate e = tagImMonat(danach.year(), danach.month(), abrechnungstag);
    // Missed intervals are caught up in one invoice. Billed until 14 January, with today 20 March,
    // billing day 15 and one month, the date moves from 15 January to 15 February, 15 March and 15
    // April; `ende` is 14 April.
    while (heute >= e)
        e = e.addMonths(monate);
    ende = e.addDays(-1);
    return true;
}

// The clerk's windows read all their rows when they open, so the main transaction can end for
// real: retained, it would keep its first snapshot, and with it every old record version, for
// as long as the program runs.
void HauptCommit(db::Transaction& haupt) {
    haupt.commit();
    haupt.start();
}

// ---- The module --------------------------------------------------------------------------------

TdmRechnungsLauf::TdmRechnungsLauf(db::Database* database, QObject* owner)
    : QObject(owner), m_db(database), m_tr(database), m_sperre(database), m_sperreNeu(database) {
    // The run reads from a snapshot, so changes made by clerks meanwhile do not alter the figures
    // within a slice. With nowait, a record held by someone else fails the customer at once
    // instead of stopping the run.
    m_tr.setParams({S("write"), S("concurrency"), S("nowait")});
    for (db::Transaction* t : {&m_sperre, &m_sperreNeu})
        t->setParams({S("write"), S("read_committed"), S("rec_version"), S("nowait")});
    Oeffnen(m_beleg, S("SELECT * FROM BELEGE WHERE BELEGNR = :NR"), "BELEGNR");
    Oeffnen(m_pos, S("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :NR ORDER BY POSITIONSID"),
            "POSITIONSID");
    Oeffnen(m_op, S("SELECT * FROM OFFENEPOSTEN WHERE BELEGNR = :NR AND BELEGTYP = 0"), "OPNR");
    Oeffnen(m_za, S("SELECT * FROM ZAHLUNGSARTEN ORDER BY ZAHLUNGSART"), "ZAHLUNGSART");
    // The statement stays empty here, because Kunden() builds it for each run from the customer
    // number and today's date.
    Oeffnen(m_kunden, {}, "KUNDENNR");
    m_pos.onNewRecord.add([this](db::DataSet& p) {
        // Drawn in blocks: a statement per position would cost the run a round trip each.
        if (m_naechstePosition > m_letztePosition) {
            // The generator returns the last number of the block: if it stood at 500, it answers
            // 600, and the block runs from 501 to 600.
            m_letztePosition = GenId(*m_db, S("G_POSITIONSID"), kPositionsBlock);
            m_naechstePosition = m_letztePosition - kPositionsBlock + 1;
        }
        p.setValue(S("POSITIONSID"), m_naechstePosition++);
        // Number and tax rate are copied at the moment of the append, so the head must have its
        // final number and its rate before a position is added.
        p.setValue(S("BELEGNR"), m_beleg.value(S("BELEGNR")));
        p.setValue(S("EINRICHTUNGSPOSITION"), S("n"));
        p.setValue(S("STUECK"), 1);
        p.setValue(S("MWST"), m_beleg.value(S("MWST")));
    });
}

TdmRechnungsLauf::~TdmRechnungsLauf() {
    // A run that was cut short may leave transactions open; nothing uncommitted is kept, and
    // ending the lock transactions frees the run lock.
    for (db::Transaction* t : {&m_sperre, &m_sperreNeu})
        if (t->inTransaction()) t->rollback();
    if (m_tr.inTransaction()) m_tr.rollback();
}

// Only prepares the query and leaves it closed, whatever the name says. With a key it is also tied
// to the database, the run's transaction and its key column; nullptr changes the statement alone
// and an empty statement leaves the old one.
void TdmRechnungsLauf::Oeffnen(db::Query& q, const QString& sql, const char* key) {
    if (key) {
        q.setDatabase(m_db);
        q.setTransaction(&m_tr);
        q.setKeyLinks({S(key)});
    }
    q.close();
    if (!sql.isEmpty()) q.setSql(sql);
}

// Reopens a query of the run on one voucher.
void TdmRechnungsLauf::Auf(db::Query& q, int belegNr) {
    q.close();
    q.setParam(S("NR"), belegNr);
    q.open();
}

// A valid Heute takes the place of the system date, for the due tests as well as for the voucher
// date.
QDate TdmRechnungsLauf::HeuteOderJetzt() const {
    return Heute.isValid() ? Heute : QDate::currentDate();
}

// Each entry is followed by an empty line, in the kept log and in the display alike. Without a
// display the log is still kept.
void TdmRechnungsLauf::Protokollieren(const QString& text) {
    m_log << text << QString();
    if (Anzeige) {
        Anzeige->Protokoll(text);
        Anzeige->Protokoll(QString());
    }
}

void TdmRechnungsLauf::InklDomainMerken(const QString& endung, int virtHostId, int kundenNr,
                                        int hauptdomainId) {
    // The braces take the main domain before the customer number, the reverse of the parameters.
    // Both are int, so a mix-up would go unnoticed by the compiler.
    m_inklDomains.append({endung, virtHostId, hauptdomainId, kundenNr});
}

// True means that the domain is billed. The first remembered host that fits by host, domain and
// customer decides; a domain that is no such main domain is billed without a question.
bool TdmRechnungsLauf::InklDomainPruefen(db::DataSet& domain) {
    const int host = domain.value(S("VIRTHOSTID")).toInt();
    const int id = domain.value(S("DOMAINID")).toInt();
    const int kunde = domain.value(S("KUNDENNR")).toInt();
    for (const TInklDomain& d : m_inklDomains) {
        if (d.VirtHostId != host || d.HauptdomainId != id || d.KundenNr != kunde) continue;
        // An ending that fits the included one is free of charge. This comes before the answers
        // for all, so "yes to all" does not bill a domain that is included.
        if (endung(domain.value(S("DOMAINENDUNG")).toString())
                .compare(endung(d.Endung), Qt::CaseInsensitive) == 0)
            return false;
        if (m_inklJaFuerAlle) return true;
        if (m_inklNeinFuerAlle) return false;
        const int antwort = vcl::MessageDlg(
            vcl::Format(S("Domain %s ist Hauptdomain für einen virtuellen Host, dessen Speicherplatz eine %s "
                          "Domain als inkl. vorsieht!\r\nDomain normal abrechnen?"),
                        {domain.value(S("DOMAINNAME_PLUS_ENDUNG")).toString(), d.Endung}),
            vcl::MsgDlgType::Error, vcl::mbYes | vcl::mbNo | vcl::mbNoToAll | vcl::mbYesToAll);
        // Kept until the end of the run, so the clerk is asked no more for later customers either.
        if (antwort == vcl::mrYesToAll) m_inklJaFuerAlle = true;
        if (antwort == vcl::mrNoToAll) m_inklNeinFuerAlle = true;
        return antwort == vcl::mrYes || antwort == vcl::mrYesToAll;
    }
    return true;
}

bool TdmRechnungsLauf::TabellenSperren() {
    // False means that the run holds the row kSperrTabelle, which is the one
    // RechnungsLaufSperren() takes.
    m_sperreWechsel = false;
    m_gehalten = &m_sperre;
    if (RechnungsLaufSperren(m_sperre)) return true;
    // The refused attempt left its transaction open. Once it is ended, SperreErneuern() finds
    // nothing held and does nothing.
    m_sperre.rollback();
    ShowTableLocked();
    return false;
}

// The other row first, then the old one given back. Refused (someone is asking just now): the
// run keeps the row it has and tries again at the next slice.
void TdmRechnungsLauf::SperreErneuern() {
    if (!m_gehalten || !m_gehalten->inTransaction()) return;
    db::Transaction* andere = m_gehalten == &m_sperre ? &m_sperreNeu : &m_sperre;
    // The flag tells which row is held now: false asks for the second row, true for the first. The
    // two transactions take turns in the same way.
    if (!sperren(*andere, m_sperreWechsel ? kSperrTabelle : kSperrWechsel)) {
        if (andere->inTransaction()) andere->rollback();
        return;
    }
    m_gehalten->rollback();
    m_gehalten = andere;
    m_sperreWechsel = !m_sperreWechsel;
}

void TdmRechnungsLauf::TabellenFreigeben() {
    // The rows were never committed: ending their transactions ends the lock.
    for (db::Transaction* t : {&m_sperre, &m_sperreNeu})
        if (t->inTransaction()) t->rollback();
}

// ---- The run -------------------------------------------------------------------------------------

void TdmRechnungsLauf::Kunden() {
    // Reads what stays fixed for the whole run: the customers, the payment terms, the tax rate
    // valid today for each currency, and the exchange rates. It runs before the lock is taken, so
    // a wrong customer number ends the run before its row is written.
    const QDate heute = HeuteOderJetzt();
    // NICHTABRECHNEN_BIS counts including its day: a customer with today's date there is left out
    // today and taken again tomorrow.
    QString sql = S("SELECT * FROM ADRESSEN WHERE KUNDE = 'j' AND COALESCE(LIEFERSPERRE, 'n') = 'n' "
                    "AND (NICHTABRECHNEN_BIS IS NULL OR NICHTABRECHNEN_BIS < :HEUTE)");
    int nur = 0;
    const QString nr = Optionen.KundenNr.trimmed();
    if (!nr.isEmpty()) {
        if (!vcl::TryStrToInt(nr, nur))
            throw EBelegError(vcl::Format(S("'%s' ist kein gültiger Integerwert"), {nr}));
        sql += S(" AND KUNDENNR = :NR");
    }
    // The order by customer number is needed by ScheibeLesen(), which reads the objects of a slice
    // as a range from its first to its last number.
    Oeffnen(m_kunden, sql + S(" ORDER BY KUNDENNR"), nullptr);
    m_kunden.setReadOnly(true);
    m_kunden.setParam(S("HEUTE"), heute);
    if (!nr.isEmpty()) m_kunden.setParam(S("NR"), nur);
    m_kunden.open();

    m_za.close();
    m_za.setReadOnly(true);
    m_za.open();
    m_mwst.clear();
    m_kurs.clear();
    db::Sql q(m_db, &m_tr);
    q.setSql(S("SELECT WAEHRUNG, VORGABE, MWST1, MWST2, MWST3, MWST4 FROM MEHRWERTSTSAETZE "
               "WHERE GUELTIG_VON <= :H AND GUELTIG_BIS >= :H"));
    q.setDate(S("H"), heute);
    q.execute();
    while (q.next()) {
        // VORGABE chooses the column: 0 takes MWST1 and 3 takes MWST4, while values outside are
        // moved to the nearest of these.
        const int vorgabe = qBound(0, q.value(1).toInt(), 3);
        // When several rows of a currency are valid today, the first one read counts.
        if (!m_mwst.contains(q.value(0).toString()))
            m_mwst.insert(q.value(0).toString(), q.value(2 + vorgabe).toString());
    }
    db::Sql w(m_db, &m_tr);
    w.setSql(S("SELECT KUERZEL, KURSZUEURO FROM WAEHRUNGEN"));
    w.execute();
    while (w.next())
        m_kurs.insert(w.value(0).toString(), w.value(1).toDouble());
    // No slice is read yet, so the very first customer, index 0, makes KundeAbrechnen() read one.
    m_scheibeBis = -1;
}

void TdmRechnungsLauf::ScheibeLesen(int index) {
    // With a slice of 50 and 120 customers, index 0 reads up to 49 and index 100 up to 119. A
    // slice size below 1 counts as 1.
    const int letzter = qMin(index + qMax(1, Scheibe), m_kunden.recordCount()) - 1;
    m_kunden.setRecNo(letzter + 1);
    const int bis = m_kunden.value(S("KUNDENNR")).toInt();
    m_kunden.setRecNo(index + 1);
    const int von = m_kunden.value(S("KUNDENNR")).toInt();
    // A new snapshot per slice, its objects read in it: the versions the engine keeps for a
    // snapshot (every customer's context and run-row update) stay bounded by the slice, so the
    // run keeps its pace over thousands of customers. The previous customer is committed.
    if (index > 0) {
        m_tr.commit();
        m_tr.start();
        SperreErneuern();
    }
    m_daten.Lesen(*m_db, &m_tr, von, bis, true);
    // The objects of the whole slice lie in one dataset per kind. These indexes find a customer's
    // rows without another statement; SQL accounts hang on their virtual host and redirects on
    // their domain.
    m_dls = indexNach(m_daten.Dienstleistungen, "KUNDE");
    m_srv = indexNach(m_daten.Server, "KUNDE");
    m_clc = indexNach(m_daten.ClassC, "KUNDE");
    m_vhs = indexNach(m_daten.VirtHosts, "KUNDE");
    m_sql = indexNach(m_daten.SQLAccounts, "VIRTUELLERHOST");
    m_dom = indexNach(m_daten.Domains, "KUNDENNR");
    m_red = indexNach(m_daten.Redirects, "DOMAINID");
    m_scheibeBis = letzter;
    // KundeAbrechnen() goes on reading the customer from the current row, so the cursor has to
    // stand on `index` again.
    m_kunden.setRecNo(index + 1);
}

void TdmRechnungsLauf::acStartExecute() {
    // Step 1: what the clerk's windows hold is committed before the run's snapshot starts.
    if (db::Transaction* haupt = m_db->defaultTransaction(); haupt && haupt->inTransaction())
        HauptCommit(*haupt);
    if (!Optionen.AbrechnungBis.isValid()) Optionen.AbrechnungBis = HeuteOderJetzt().addDays(14);
    m_abgebrochen = false;
    m_laeuft = true;
    m_laufId = 0;
    m_gesamt = 0;
    m_rechnungen.clear();
    m_inklDomains.clear();
    m_inklJaFuerAlle = m_inklNeinFuerAlle = false;
    m_log.clear();
    // A transaction left from an earlier run would still have its old snapshot and would miss what
    // was just committed.
    if (m_tr.inTransaction()) m_tr.rollback();
    m_tr.start();
    m_kontext = 0;
    try {
        Kunden();
        m_kontext = GlobalTables->EnterChangelogContext(S("Rechnungslauf"), &m_tr);
        // When the lock is refused, the clerk has already been told. The method then goes straight
        // to the normal clean-up at its end, with no run row and no invoice.
        if (TabellenSperren()) {
            m_laufId = GenId(*m_db, S("g_RechnungsLaufID"), 1);
            db::Sql::exec(
                m_db, &m_tr,
                S("INSERT INTO RECHNUNGSLAEUFE (RECHNUNGSLAUFID, DATUM, SACHBEARBEITER, ABGERECHNETBIS, "
                  "GESAMTSUMME) VALUES (:ID, :D, USER, :BIS, 0)"),
                {{S("ID"), m_laufId}, {S("D"), HeuteOderJetzt()}, {S("BIS"), Optionen.AbrechnungBis}});
            // The run row must be stored before the first customer, whose rollback would otherwise
            // take it away, while later invoices refer to its number.
            m_tr.commitRetaining();
            const int anzahl = m_kunden.recordCount();
            for (int i = 0; i < anzahl && !m_abgebrochen; ++i) {
                m_kunden.setRecNo(i + 1);
                int belegNr = 0;
                try {
                    KundeAbrechnen(i);
                    // m_kopf is still set only when an invoice was made and kept; a customer with
                    // nothing due, or with a deleted invoice, gives 0.
                    belegNr = m_kopf ? m_beleg.value(S("BELEGNR")).toInt() : 0;
                    if (Anzeige) {
                        Anzeige->Fortschritt(int((i + 1) * 100LL / anzahl));
                        // A click on cancel is read here. The loop tests it before the next
                        // customer, so the current invoice is still committed below.
                        Anzeige->Nachrichten();
                    }
                    if (db::Transaction* haupt = m_db->defaultTransaction(); haupt && haupt->inTransaction())
                        HauptCommit(*haupt);
                    m_tr.commitRetaining();
                    // Only after the commit, so that the output never meets a number whose invoice
                    // was rolled back.
                    if (m_kopf) m_rechnungen.append(belegNr);
                } catch (const db::Abort&) {
                    // An Abort adds no line to the log here; where the head is refused for lack of
                    // a tax rate, the reason has been logged before the throw.
                    KundeZuruecksetzen(m_kopf ? m_beleg.value(S("BELEGNR")).toInt() : 0);
                } catch (const std::exception& e) {
                    if (schwer(e)) {
                        try {
                            // After a lost connection the rollback may fail as well. That second
                            // error is dropped, so the caller gets the one that ended the run.
                            m_tr.rollback();
                        } catch (const std::exception&) {
                        }
                        Protokollieren(S("Schwerer Fehler, breche Rechnungslauf ab..."));
                        throw;
                    }
                    Protokollieren(S("Fehler: ") + meldung(e));
                    // The number has to be read now, because the reset closes the query that holds
                    // it.
                    KundeZuruecksetzen(m_kopf && m_beleg.active() && !m_beleg.isEmpty()
                                           ? m_beleg.value(S("BELEGNR")).toInt()
                                           : 0);
                    Protokollieren(S("Rechnung wurde nicht gebucht und wird gelöscht!"));
                }
            }
            if (!m_abgebrochen) {
                if (!m_rechnungen.isEmpty() && Optionen.Drucken && Optionen.Buchen) Ausgabe();
                if (!m_abgebrochen) {
                    // A run without a single invoice leaves no run row behind. After a cancel this
                    // point is not reached and the row stays.
                    if (m_rechnungen.isEmpty()) {
                        db::Sql::exec(m_db, &m_tr,
                                      S("DELETE FROM RECHNUNGSLAEUFE WHERE RECHNUNGSLAUFID = :ID"),
                                      {{S("ID"), m_laufId}});
                        m_tr.commitRetaining();
                    }
                    Protokollieren(S("Fertig."));
                }
            }
        }
    } catch (...) {
        // Step 11 below, then the error goes on to the caller.
        try {
            TabellenFreigeben();
        } catch (const std::exception&) {
        }
        KreditlimitAntworten.Zuruecksetzen();
        try {
            // The old transaction may be unusable after the error, so the changelog context is
            // left in a new one and committed there.
            if (m_tr.inTransaction()) m_tr.rollback();
            m_tr.start();
            if (m_kontext) GlobalTables->LeaveChangelogContext(m_kontext, &m_tr);
            m_tr.commit();
        } catch (const std::exception&) {
        }
        // Must be reset before the error goes on, or Laeuft() would refuse every later start.
        m_laeuft = false;
        throw;
    }
    TabellenFreigeben();
    KreditlimitAntworten.Zuruecksetzen();
    if (m_kontext) GlobalTables->LeaveChangelogContext(m_kontext, &m_tr);
    m_tr.commit();
    m_laeuft = false;
}

// Undoes the current customer after an error. Pending edits are cancelled and the queries closed
// before the rollback, so that none of them still shows rows the database no longer has.
void TdmRechnungsLauf::KundeZuruecksetzen(int belegNr) {
    for (db::Query* q : {&m_pos, &m_op, &m_beleg})
        if (q->active() && q->isEditing()) q->cancel();
    for (db::Query* q : {&m_pos, &m_op, &m_beleg})
        q->close();
    m_tr.rollbackRetaining();
    m_kopf = false;
    if (belegNr == 0) return;
    // After the rollback, which would undo this entry too, and with a commit of its own, so that
    // an error of the next customer cannot take it back.
    NummerZurueckgeben(belegNr);
    m_tr.commitRetaining();
}

// A number drawn from the generator goes to the recycler; a recycled one, or one whose stored
// voucher was deleted (the delete trigger), is back there already.
void TdmRechnungsLauf::NummerZurueckgeben(int belegNr) {
    if (db::Sql::scalar(m_db, &m_tr, S("SELECT COUNT(*) FROM BELEGNRRECYCLER WHERE BELEGNR = :NR"),
                        {{S("NR"), belegNr}})
            .toInt() == 0)
        GlobalTables->RecycleVoucherNumber(belegNr, 0, true, &m_tr);
}

// Makes the invoice of one customer, or none. On return m_kopf says which: it is set only when an
// invoice was kept, and the caller commits in either case.
void TdmRechnungsLauf::KundeAbrechnen(int index) {
    if (index > m_scheibeBis) ScheibeLesen(index);
    db::DataSet& k = m_kunden;
    QDate bis = Optionen.AbrechnungBis;
    m_intervall = false;
    m_kopf = false;
    // A customer exempted from interval billing is billed up to the date of the window, like
    // everyone when the option is off.
    if (Optionen.Zahlungsintervall && !ist(k, "NICHT_INTERVALLABRECHNEN", "j")) {
        QDate ende;
        if (!IntervallFaellig(k.value(S("ABRECHNUNGSTAG")).toInt(), k.value(S("ZAHLUNGSINTERVALL")).toInt(),
                              k.value(S("ABRECHNUNG_BIS")).toDate(), HeuteOderJetzt(), ende))
            return;
        m_intervall = true;
        m_intervallEnde = ende;
        // With the second option on, the window's date stays the limit for the objects; the
        // interval's end is still written into the head. With it off, both are the interval's end.
        if (!Optionen.ZahlungsintervallBisDatum) bis = ende;
    }
    // No voucher has the number -1, so both queries open empty and are ready for an append.
    Auf(m_beleg, -1);
    Auf(m_pos, -1);
    ObjekteAbrechnen(bis, ist(k, "RESELLERPREISE", "j"));
    // No object was due, so no number was drawn and there is nothing to delete.
    if (!m_kopf) return;
    if (!RechnungAbschliessen()) {
        RechnungLoeschen();
        m_kopf = false;
    }
}

void TdmRechnungsLauf::ObjekteAbrechnen(const QDate& bis, bool reseller) {
    const int kunde = m_kunden.value(S("KUNDENNR")).toInt();
    // One object: a head (at the first), a position of the code, the routine, and the pending
    // position posted.
    auto eines = [&](const char* code, const std::function<void()>& abrechnen) {
        // Creates the head at the first object. After this call an empty position is waiting in
        // m_pos for the billing routine to fill.
        RechnungsKopfAnlegen();
        m_pos.setValue(S("ARTIKELART"), S(code));
        abrechnen();
        // Posts only what is still pending; a position the routine has posted or dropped itself is
        // left alone.
        if (m_pos.state() == db::DataSetState::Insert) m_pos.post();
    };
    // Each object of the key that `faellig` admits.
    auto jedes = [&](const QHash<int, QVector<int>>& index, int schluessel, db::DataSet& ds, const char* code,
                     const std::function<bool()>& faellig, const std::function<void()>& abrechnen) {
        for (int z : index.value(schluessel)) {
            ds.setRecNo(z + 1);
            if (faellig()) eines(code, abrechnen);
        }
    };
    auto zahlt = [](db::DataSet& ds) { return ist(ds, "ZAHLUNGSPFLICHTIG", "j"); };
    // Dial-in accounts wait for their billing routine.

    db::DataSet& dls = m_daten.Dienstleistungen;
    jedes(
        m_dls, kunde, dls, "DLS",
        [&] {
            // A service is due when its one-off fee is still open, or when it runs under a
            // contract and is billed until before the limit.
            return zahlt(dls) && (ist(dls, "EINMALIG_ABGERECHNET", "n") ||
                                  (vor(dls, "ABGERECHNET_BIS", bis) && ist(dls, "VERTRAG", "j")));
        },
        [&] { DienstleistungAbrechnen(m_beleg, m_pos, dls, bis, m_daten); });
    db::DataSet& srv = m_daten.Server;
    jedes(
        m_srv, kunde, srv, "SRV", [&] { return zahlt(srv); },
        [&] { ServerAbrechnen(m_beleg, m_pos, srv, srv, reseller, bis, m_daten); });
    db::DataSet& clc = m_daten.ClassC;
    jedes(
        m_clc, kunde, clc, "CLC",
        [&] {
            return zahlt(clc) && (ist(clc, "EINRICHTUNG_ABGERECHNET", "n") ||
                                  (vor(clc, "ABGERECHNET_BIS", bis) && ist(clc, "AKTIV", "j")));
        },
        [&] { ClassCAbrechnen(m_beleg, m_pos, clc, reseller, bis, m_daten); });

    db::DataSet& vhs = m_daten.VirtHosts;
    db::DataSet& sql = m_daten.SQLAccounts;
    auto kostet = [&](db::DataSet& ds) {
        return ist(ds, "KOSTEN_BERECHNEN", "j") && vor(ds, "ABGERECHNET_BIS", bis);
    };
    jedes(
        m_vhs, kunde, vhs, "VHS", [&] { return zahlt(vhs); },
        [&] {
            VirtHostAbrechnen(m_beleg, m_pos, vhs, vhs, reseller, bis, m_daten);
            if (m_pos.state() == db::DataSetState::Insert) m_pos.post();
            const int host = vhs.value(S("VIRTUELLEHOSTID")).toInt();
            // Remembers the main domain whose ending the host's storage package includes. The
            // domains are billed after all hosts, so InklDomainPruefen() finds the list complete
            // for this customer.
            if (ist(vhs, "INKL_DOMAIN", "j") &&
                m_daten.Speicherplatz.locate(S("SPEICHERPLATZID"), vhs.value(S("SPEICHERPLATZID"))))
                InklDomainMerken(m_daten.Speicherplatz.value(S("DOMAINENDUNG")).toString(), host, kunde,
                                 vhs.value(S("HAUPTDOMAIN")).toInt());
            jedes(
                m_sql, host, sql, "SQL", [&] { return kostet(sql); },
                [&] { SQLAccountAbrechnen(m_beleg, m_pos, sql, bis, m_daten); });
        });

    db::DataSet& dom = m_daten.Domains;
    db::DataSet& red = m_daten.Redirects;
    for (int z : m_dom.value(kunde)) {
        dom.setRecNo(z + 1);
        if (!zahlt(dom) || !(ist(dom, "EINRICHTUNG_ABGERECHNET", "n") || vor(dom, "ABGERECHNET_BIS", bis)))
            continue;
        const int typ = dom.value(S("DOMAINTYP")).toInt();
        // Only type 2 can be included in a virtual host's price and is checked for it; the other
        // types are billed directly.
        if (typ != 2 || InklDomainPruefen(dom))
            eines("DOM", [&] { DomainAbrechnen(m_beleg, m_pos, dom, bis, m_daten); });
        // Redirects follow their domain and are looked at only when the domain itself passed the
        // test above, each with its own billing date.
        if (typ == 1)
            jedes(
                m_red, dom.value(S("DOMAINID")).toInt(), red, "RED", [&] { return kostet(red); },
                [&] { RedirectAbrechnen(m_beleg, m_pos, red, bis, m_daten); });
        if (Anzeige) Anzeige->Nachrichten();
    }
}

void TdmRechnungsLauf::RechnungsKopfAnlegen() {
    db::DataSet& k = m_kunden;
    const int kunde = k.value(S("KUNDENNR")).toInt();
    const QString waehrung = k.value(S("WAEHRUNG_VK")).toString();
    // Checked before the number is drawn, so a customer without a valid tax rate uses up none. A
    // customer billed without tax needs no rate.
    if (!m_mwst.contains(waehrung) && !ist(k, "OHNEMWST", "j")) {
        Protokollieren(vcl::Format(S("Kann Rechnung für Kunden (KundenNr: %d) nicht erstellen: %s"),
                                   {kunde, S("Keine passende Mehrwertsteuer vorhanden! Überprüfen Sie "
                                             "gegebenenfalls das Gültigkeitsdatum!")}));
        throw db::Abort();
    }
    if (!m_kopf) {
        db::DataSet& b = m_beleg;
        b.append();
        b.setValue(S("BELEGTYP"), 0);
        b.setValue(S("BELEGNR"), GlobalTables->NextVoucherNumber(0, &m_tr, true));
        // Set as soon as the number is drawn. If a later step fails, the error handling sees from
        // it that a number has to be given back.
        m_kopf = true;
        b.setValue(S("BELEGSTATUS"), 0);
        b.setValue(S("BELEGDATUM"), HeuteOderJetzt());
        b.setValue(S("GESAMTRABATT"), 0);
        b.setValue(S("OHNEMWST"), S("n"));
        b.setValue(S("VERSANDPERMAIL"), S("n"));
        b.setValue(S("VERSANDPERDRUCK"), S("j"));
        b.setValue(S("BRUTTOBELEG"), S("n"));
        b.setValue(S("BELEGVERSION"), 2);
        db::DataSet* settings = GlobalTables->IBDefaultSettingsTable;
        if (settings && settings->active()) b.setValue(S("URSPRUNG"), settings->value(S("DEFAULTURSPRUNG")));
        // Fills in the customer's data, among them the payment type that is looked up below, so it
        // has to come before that.
        KundeInBelegUebernehmen(b, k, kunde);
        b.setValue(S("BELEGWAEHRUNG"), waehrung);
        const double mwst = vcl::StrToFloatDef(m_mwst.value(waehrung), 0);
        // Without a rate for the currency the field stays NULL, which is reached only by a
        // customer billed without tax.
        b.setValue(S("MWST"), m_mwst.contains(waehrung) ? QVariant(mwst) : QVariant());
        const QString za = b.value(S("ZAHLUNGSART")).toString().trimmed();
        // The search also leaves m_za on the row of this payment type. Porto() and BelegBuchen()
        // rely on it later for the same customer.
        if (za.isEmpty() || !m_za.locate(S("ZAHLUNGSART"), za))
            throw EBelegError(S("Keine Zahlungsart angegeben! Vorgang wird abgebrochen"));
        b.setValue(S("NETTOTAGE"),
                   m_za.value(S("NETTOTAGE")).isNull() ? QVariant(0) : m_za.value(S("NETTOTAGE")));
        b.setValue(S("SKONTOTAGE"), m_za.value(S("SKONTOTAGE")));
        b.setValue(S("SKONTOSATZ"), m_za.value(S("SKONTOSATZ")));
        b.setValue(S("BELEGWAEHRUNG_KURSZUEURO"), m_kurs.value(waehrung));
        b.setValue(S("RECHNUNGSLAUFID"), m_laufId);
        b.setValue(S("REGELMAESSIGE_RECHNUNG"), m_intervall ? S("j") : S("n"));
        if (m_intervall) b.setValue(S("REGELMAESSIG_ABGERECHNET_BIS"), m_intervallEnde);
        // Stored before the first position, because a collision may still change the number here
        // and positions copy it when they are appended.
        KopfPosten();
        // Back into edit mode, since the totals and the booking still write to the head.
        b.edit();
    }
    // The position of the previous object may still be waiting; it has to be stored before a new
    // row begins.
    if (m_pos.state() == db::DataSetState::Insert) m_pos.post();
    m_pos.append();
}

void TdmRechnungsLauf::KopfPosten() {
    const int kunde = m_kunden.value(S("KUNDENNR")).toInt();
    // Three posts at most: after the first and the second failure a new number is tried, and the
    // third failure goes on to the caller.
    for (int versuch = 1;; ++versuch) {
        try {
            m_beleg.post();
            return;
        } catch (const db::Error& e) {
            Protokollieren(vcl::Format(S("Kann Rechnung für Kunden (KundenNr: %d) nicht erstellen: %s"),
                                       {kunde, e.message()}));
            // Only these two errors can be cured by another number. Others would come back with
            // each attempt and are passed on at once.
            const bool behebbar = e.hasGds(db::gds::unique_key_violation) || e.hasGds(db::gds::lock_conflict);
            if (!behebbar || versuch >= kKopfVersuche) throw;
            Protokollieren(S("-> Versuche den Fehler zu beheben"));
            m_beleg.setValue(S("BELEGNR"), GlobalTables->NextVoucherNumber(0, &m_tr, true));
        }
    }
}

void TdmRechnungsLauf::Porto() {
    // Postage is added only when the invoice is sent in print, the customer is not exempt and the
    // payment type charges it.
    if (!ist(m_beleg, "VERSANDPERDRUCK", "j") || !ist(m_kunden, "PORTO_NICHTBERECHNEN", "n") ||
        !ist(m_za, "PORTO_BERECHNEN", "j"))
        return;
    m_pos.append();
    m_pos.setValue(S("ARTIKELART"), m_za.value(S("PORTO_ARTIKELART")));
    m_pos.setValue(S("BEZEICHNUNG"), m_za.value(S("PORTO_BEZEICHNUNG")));
    // Replaces the tax rate the new row took from the head, since postage has a rate of its own.
    // The quantity stays at the preset 1.
    m_pos.setValue(S("MWST"), m_za.value(S("PORTO_MWST")));
    m_pos.setValue(S("PREIS"), m_za.value(S("PORTO_PREIS")));
    PositionsPreisBerechnen(m_beleg, m_pos);
    m_pos.post();
}

// Steps 7.5.1 to 7.5.5: false when the invoice is to be deleted.
bool TdmRechnungsLauf::RechnungAbschliessen() {
    if (m_pos.state() == db::DataSetState::Insert) m_pos.post();
    // A head that ended without positions is no invoice; the caller deletes it and returns its
    // number.
    if (m_pos.isEmpty()) return false;
    const int kunde = m_kunden.value(S("KUNDENNR")).toInt();
    // Postage has to be in before the totals are computed, or it would be missing from the sum.
    Porto();
    BelegSummenBerechnen(m_beleg, m_pos);
    Protokollieren(vcl::Format(
        S("Rechnung erstellt für Kundennr %d, Gesamtsumme: %.2f %s"),
        {kunde, m_beleg.value(S("GESAMTPREIS")).toDouble(), m_beleg.value(S("BELEGWAEHRUNG")).toString()}));
    const int nr = m_beleg.value(S("BELEGNR")).toInt();
    if (Optionen.Buchen) {
        Auf(m_op, nr);
        // The flags mean: no voucher lock, since this uncommitted invoice is known to no one else;
        // a total of 0 is refused, so zero invoices are deleted; and no commit inside, because the
        // run commits per customer.
        if (!BelegBuchen(m_kunden, m_beleg, m_op, false, false, true, m_za)) {
            Protokollieren(S("Rechnung wurde nicht gebucht und wird gelöscht!"));
            return false;
        }
    } else {
        // Without booking, the totals just computed are still pending in the head and are stored
        // here.
        if (m_beleg.isEditing()) m_beleg.post();
        if (Optionen.NullLoeschen && m_beleg.value(S("GESAMTPREIS_STAMM")).toDouble() == 0) {
            Protokollieren(S("Rechnung war Null und wird gelöscht!"));
            return false;
        }
    }
    const double summe = m_beleg.value(S("GESAMTPREIS_STAMM")).toDouble();
    // Reached only by invoices that are kept. The sum is updated in the customer's transaction, so
    // a rollback takes it back together with the invoice.
    db::Sql::exec(m_db, &m_tr,
                  S("UPDATE RECHNUNGSLAEUFE SET GESAMTSUMME = COALESCE(GESAMTSUMME, 0) + :S "
                    "WHERE RECHNUNGSLAUFID = :ID"),
                  {{S("S"), summe}, {S("ID"), m_laufId}});
    m_gesamt += summe;
    return true;
}

// Removes an invoice that was made without an error, with plain deletes and no rollback. The
// customer's commit in acStartExecute() then makes the deletion final.
void TdmRechnungsLauf::RechnungLoeschen() {
    for (db::Query* q : {&m_pos, &m_op, &m_beleg})
        if (q->active() && q->isEditing()) q->cancel();
    // Read before the queries are closed, as the deletes and the recycling need it.
    const int nr = m_beleg.value(S("BELEGNR")).toInt();
    for (db::Query* q : {&m_pos, &m_op, &m_beleg})
        q->close();
    if (nr == 0) return;
    DeleteVoucherPositions(*m_db, nr, &m_tr);
    db::Sql::exec(m_db, &m_tr, S("DELETE FROM BELEGE WHERE BELEGNR = :NR"), {{S("NR"), nr}});
    // Only after the voucher is deleted, because the delete trigger may have returned the number
    // already; the check for an existing entry then sees it.
    NummerZurueckgeben(nr);
}

// ---- Output ------------------------------------------------------------------------------------

void TdmRechnungsLauf::Zeigen(int belegNr) {
    Auf(m_beleg, belegNr);
    // The output routines take the customer as well, and m_kunden still stands on the last one
    // billed.
    m_kunden.locate(S("KUNDENNR"), m_beleg.value(S("KUNDENNR")));
}

void TdmRechnungsLauf::Ausgabe() {
    Drucken();
    if (!m_abgebrochen) Mails();
}

void TdmRechnungsLauf::Drucken() {
    Protokollieren(S("Beginne Druck..."));
    // 0 means no packets: everything is sent without a pause.
    int paket = 0;
    if (vcl::MessageDlg(
            S("Wollen Sie in Paketen drucken? Auf den meisten Systemen kann eine Überlastung der "
              "Druckerwarteschlage das System verlangsamen oder zu einem Absturz führen! Wenn Sie "
              "alles auf einmal drucken wollen, drücken Sie \"nein\"."),
            vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes) {
        QString wert = S("20");
        // A cancelled box answers its default, as the input box always did.
        if (!vcl::InputQuery(S("Anzahl Druckaufträge / Paket"), S("Wieviele Druckaufträge / Paket?"), wert))
            wert = S("20");
        // A packet size that is no number or is below 1 ends the run with an error. The invoices
        // stay, since each was committed with its customer.
        if (!vcl::TryStrToInt(wert, paket) || paket < 1)
            throw EBelegError(vcl::Format(S("'%s' ist kein gültiger Integerwert"), {wert}));
    }
    Ausgeben("VERSANDPERDRUCK", 1, "Ausgedruckt",
             "Beim Drucken von Rechnung %d für Kunden %d trat folgender Fehler auf: %s",
             [&](int position, IRechnungsLaufAnzeige& a) {
                 // `position` is the place in the list of invoices, counted from 1 and including
                 // those not meant for print. With 20, the pause comes at place 20, before that
                 // invoice is sent, and again at 40.
                 if (paket > 0 && position % paket == 0)
                     vcl::MessageDlg(S("Drücken Sie \"Ok\", wenn alle Druckaufträge ausgedruckt wurden!"),
                                     vcl::MsgDlgType::Information, vcl::mbOK);
                 a.Drucken(m_beleg, m_kunden);
             });
}

void TdmRechnungsLauf::Mails() {
    Protokollieren(S("Erstelle eMails..."));
    Ausgeben("VERSANDPERMAIL", 0, "Ausgegeben per eMail",
             "Bei der eMail-Erstellung von Rechnung %d für Kunden %d trat folgender Fehler auf: %s",
             [&](int, IRechnungsLaufAnzeige& a) { a.PerMail(m_beleg, m_kunden); });
}

// The common loop of print and mail: `flag` names the column that must hold "j", `aktion` and
// `journal` go into the journal, and `fehler` takes the voucher number, the customer number and
// the message.
void TdmRechnungsLauf::Ausgeben(const char* flag, int aktion, const char* journal, const char* fehler,
                                const std::function<void(int, IRechnungsLaufAnzeige&)>& ausgeben) {
    IRechnungsLaufAnzeige standard;
    // A cancel takes effect between two invoices; what has gone out by then is already committed.
    for (int i = 0; i < m_rechnungen.size() && !m_abgebrochen; ++i) {
        const int nr = m_rechnungen[i];
        Zeigen(nr);
        if (!ist(m_beleg, flag, "j")) continue;
        // What went out and its journal entry (with a mail its outbox row) commit together.
        try {
            ausgeben(i + 1, Anzeige ? *Anzeige : standard);
            GlobalTables->AddJournalEntry(S(journal), S("VOU"), nr, aktion, &m_tr);
            m_tr.commitRetaining();
        } catch (const std::exception& e) {
            // A severe error leaves the loop and ends the run. Another one undoes only this
            // invoice's output entries, is logged, and the next invoice follows.
            if (schwer(e)) throw;
            m_tr.rollbackRetaining();
            Protokollieren(vcl::Format(S(fehler), {nr, m_beleg.value(S("KUNDENNR")).toInt(), meldung(e)}));
        }
        if (Anzeige) Anzeige->Nachrichten();
    }
}
