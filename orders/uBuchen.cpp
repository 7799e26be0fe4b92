/*
 * Books invoices and credit notes, cancels booked ones and copies a voucher into a new one of
 * another type. Booking stores the voucher, adds its open item, sets the status to 1 and then runs
 * the stored procedures. Cancelling either turns the voucher back in place or, for an invoice,
 * creates a credit note through the copy routine. Booking and cancelling set a savepoint, lock the
 * voucher and check its state under the lock, and a refusal goes back to that savepoint. The work
 * runs in the caller's transaction; the copy routine leaves the commit to its caller.
 */
#include "orders/uBuchen.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "orders/uBelegModell.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QDate>
#include <QSet>

#include <memory>

// The booking code only sets these flags, so an answer given for all holds for later bookings
// until the flags are cleared from outside.
TKreditlimitAntworten KreditlimitAntworten;

namespace {

using namespace vcl;
using Params = QMap<QString, QVariant>;

QString S(const char* s) {
    return QString::fromUtf8(s);
}

const char* const kGesperrt =
    "Einige Positionen werden zur Zeit von anderen Benutzern in den Verwaltungen bearbeitet";

void Fehler(const QString& text) {
    MessageDlg(text, MsgDlgType::Error, mbOK);
}

// A refusal after the lock undoes what was written since and frees the voucher row again at
// once, instead of holding it until the caller's transaction ends.
class Sicherungspunkt {
public:
    // A savepoint needs a running transaction, so one is started first. The destructor undoes
    // nothing: a refusal has to call zurueck itself.
    Sicherungspunkt(db::Database* d, db::Transaction* tr, const char* name)
        : m_db(d), m_tr(tr), m_name(QLatin1String(name)) {
        m_tr->startIfNeeded();
        db::Sql::exec(m_db, m_tr, QStringLiteral("SAVEPOINT ") + m_name);
    }
    // Takes back only what came after the savepoint; what the caller wrote earlier in the
    // transaction stays.
    void zurueck() { db::Sql::exec(m_db, m_tr, QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name); }

private:
    db::Database* m_db;
    db::Transaction* m_tr;
    QString m_name;
};

// The -1 defaults match no voucher type or status, so the header of a missing voucher fails the
// type checks even where vorhanden is not tested.
struct Kopf {
    bool vorhanden = false;
    int typ = -1, status = -1, kunde = 0;
    QDate datum;
};

Kopf KopfLesen(db::Database* d, db::Transaction* tr, int belegNr) {
    db::Sql q(d, tr);
    q.setSql(
        QStringLiteral("select BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM from BELEGE where BELEGNR = :NR"));
    q.setInt(QStringLiteral("NR"), belegNr);
    q.execute();
    Kopf k;
    if (q.next()) {
        k.vorhanden = true;
        k.typ = q.value(0).toInt();
        k.status = q.value(1).toInt();
        k.kunde = q.value(2).toInt();
        k.datum = q.value(3).toDate();
    }
    return k;
}

// Type 0 is an invoice and type 1 a credit note; status 1 is what BelegBuchen writes.
bool GebuchteRechnungOderGutschrift(int typ, int status) {
    return status == 1 && (typ == 0 || typ == 1);
}

// A day count of the customer's dunning type; 0 without one.
int ErsteMahnfrist(db::Database* d, db::Transaction* tr, const QVariant& kundenNr) {
    // The inner join finds no row for a customer without a dunning type, and the null result
    // becomes 0 through toInt.
    return db::Sql::scalar(d, tr,
                           QStringLiteral("select M.MAHNSTUFE1_FRIST from ADRESSEN A join MAHNARTEN M on "
                                          "M.MAHNARTEN_ID = A.MAHNART where A.KUNDENNR = :K"),
                           {{QStringLiteral("K"), kundenNr}})
        .toInt();
}

// Fills the row that BelegBuchen has appended; the caller posts it. za must already stand on the
// voucher's payment type, because the payment flags are read from its current record.
void OffenenPostenFuellen(db::DataSet& op, db::DataSet& beleg, db::DataSet& za, int opnr, int mahnfrist) {
    auto von = [&](const char* ziel, const char* quelle) { op.setValue(S(ziel), beleg.value(S(quelle))); };
    auto ja = [&](const char* spalte, bool wert) { op.setValue(S(spalte), wert ? S("j") : S("n")); };
    auto zaJa = [&](const char* spalte) { return za.value(S(spalte)).toString() == QLatin1String("j"); };
    op.setValue(S("OPNR"), opnr);
    von("BELEGTYP", "BELEGTYP");
    op.setValue(S("OPART"), 0);
    ja("ABGESCHLOSSEN", false);
    ja("LASTSCHRIFT", zaJa("LASTSCHRIFTEINZUG"));
    ja("ABBUCHUNG", zaJa("ABBUCHUNG"));
    ja("KREDITKARTE", zaJa("KREDITKARTE"));
    op.setValue(S("BISHERBEZAHLT"), 0);
    op.setValue(S("MAHNSTUFE"), 0);
    // A payment type without the flag dunns, as a new item does.
    ja("MAHNEN", za.value(S("MAHNEN")).toString() != QLatin1String("n"));
    ja("MAHNGEBUEHRBERECHNEN", true);
    ja("UNEINBRINGLICH", false);
    ja("RLV_BERECHNEN", true);
    ja("MAHNBESCHEID", false);
    ja("GUTHABEN_RUECKUEBERWEISUNG", false);
    for (const char* c : {"BELEGNR", "BELEGDATUM", "BELEGWAEHRUNG", "BELEGWAEHRUNG_KURSZUEURO", "KUNDENNR",
                          "KUNDENFIRMA", "KUNDENNAME", "KUNDENSTRASSE", "KUNDENPLZORT", "KUNDENLAND",
                          "KUNDENUMSTID", "ZAHLUNGSART", "SKONTOTAGE", "SKONTOSATZ"})
        von(c, c);
    von("BELEGBETRAG", "GESAMTPREIS");
    von("TAGENETTO", "NETTOTAGE");
    const QDate datum = beleg.value(S("BELEGDATUM")).toDate();
    const int netto = beleg.value(S("NETTOTAGE")).toInt();
    // With a voucher date of 1 March, NETTOTAGE 14 and a dunning period of 7 days, the item is due
    // on 15 March and the next dunning falls on 22 March. A null NETTOTAGE counts as 0, which
    // makes the item due on the voucher date. Without a valid date both columns stay unset.
    if (datum.isValid()) {
        op.setValue(S("NAECHSTEMAHNUNG"), datum.addDays(mahnfrist + netto));
        op.setValue(S("FAELLIGAM"), datum.addDays(netto));
    }
}

// The credit-limit question of an invoice; false when the clerk stops the booking.
bool KreditlimitErlaubt(db::DataSet& kunde, db::DataSet& beleg) {
    const QVariant limit = kunde.value(S("KREDITLIMIT"));
    // A customer without a credit limit has none to exceed.
    if (limit.isNull()) return true;
    // A limit of 1000 with OPS at 400 leaves 600: a voucher of exactly 600 passes, one of 600.01
    // asks. The total is taken from the home currency column, not from GESAMTPREIS.
    const double rest = limit.toDouble() - kunde.value(S("OPS")).toDouble();
    if (beleg.value(S("GESAMTPREIS_STAMM")).toDouble() <= rest) return true;
    // An earlier answer for all settles the matter without a dialog. It is looked at only after
    // the limit is found exceeded, so vouchers within the limit are still booked when the clerk
    // chose to stop all others.
    if (KreditlimitAntworten.AbbruchFuerAlle) return false;
    if (KreditlimitAntworten.BuchenFuerAlle) return true;
    QString name = kunde.value(S("FIRMA")).toString();
    if (name.trimmed().isEmpty()) name = kunde.value(S("NAME")).toString();
    const int antwort = MessageDlg(
        Format(S("Kreditlimit für KundenNr / Kunde %d / %s überschritten.\r\nAktuelles Kreditlimit: %.2f!\r\n"
                 "Abbrechen?"),
               {beleg.value(S("KUNDENNR")).toInt(), name, rest}),
        MsgDlgType::Confirmation, mbYes | mbNo | mbNoToAll | mbYesToAll);
    // The question is whether to stop, so No means book and Yes means do not book.
    switch (antwort) {
    case mrNo:
        return true;
    case mrNoToAll:
        KreditlimitAntworten.BuchenFuerAlle = true;
        return true;
    case mrYesToAll:
        KreditlimitAntworten.AbbruchFuerAlle = true;
        return false;
    default: // yes, or the question closed
        return false;
    }
}

void Prozedur(db::StoredProc* p, db::Transaction* tr, const char* param, const QVariant& wert) {
    // Ties the procedure to the booking's transaction, so that its changes are committed or rolled
    // back together with the voucher and the open item.
    p->setTransaction(tr);
    p->setParam(S(param), wert);
    p->execProc();
}

} // namespace

// Books the voucher on the current record of beleg. For an invoice, false means that nothing was
// booked. A credit note that gets past the lock is booked in either case, and the result then only
// tells whether its total was non-zero or allowZero was set.
bool BelegBuchen(db::DataSet& kunde, db::DataSet& beleg, db::DataSet& offenePosten, bool lock, bool allowZero,
                 bool fromRun, db::DataSet& zahlungsart) {
    db::Database* d = beleg.database();
    db::Transaction* tr = beleg.transaction();
    const int typ = beleg.value(S("BELEGTYP")).toInt();
    // Null is tested separately because toInt turns it into 0, which is the invoice type.
    if (beleg.fieldByName(S("BELEGTYP"))->isNull() || (typ != 0 && typ != 1))
        throw EBelegError(S("Belegtyp ist weder Rechnung noch Gutschrift"));
    const QString za = beleg.value(S("ZAHLUNGSART")).toString().trimmed();
    // The payment type dataset is moved only when it stands on another record. It has to end up on
    // the voucher's type, since its flags steer the credit check and the open item below.
    if (za.isEmpty() || !zahlungsart.active() ||
        (zahlungsart.value(S("ZAHLUNGSART")).toString().trimmed() != za &&
         !zahlungsart.locate(S("ZAHLUNGSART"), za)))
        throw EBelegError(S("Keine Zahlungsart angegeben! Vorgang wird abgebrochen"));

    const int nr = beleg.value(S("BELEGNR")).toInt();
    // Set before the lock, so that going back to it also gives up the row lock.
    Sicherungspunkt punkt(d, tr, "QDR_BUCHEN");
    // Before anything is written: a stale window must not write status 0 over a colleague's
    // booking. A voucher not stored yet is seen by nobody else.
    if (lock && beleg.state() != db::DataSetState::Insert) {
        int gTyp = -1, gStatus = -1;
        if (!GlobalTables->LockVoucher(nr, tr, &gTyp, &gStatus)) {
            punkt.zurueck();
            Fehler(S(kGesperrt));
            return false;
        }
        // What counts is the stored row, not the dataset, which may be out of date. A type still
        // at -1 passes; otherwise the row must be an invoice or credit note with status 0.
        if (gTyp != -1 && !((gTyp == 0 || gTyp == 1) && gStatus == 0)) {
            punkt.zurueck();
            Fehler(S("Beleg wurde bereits von einem anderen Benutzer gebucht!"));
            return false;
        }
    }

    const int kontext = GlobalTables->EnterChangelogContext(S("Beleg/Buchen"), tr);
    bool result = allowZero || beleg.value(S("GESAMTPREIS")).toDouble() != 0;
    // The limit is asked about only for invoices, and not when the payment type books items as
    // paid. Testing result first keeps a zero-total invoice that is refused anyway from raising
    // the question.
    if (typ == 0 && result && zahlungsart.value(S("OPALSGEZAHLTBUCHEN")).toString() != QLatin1String("j"))
        result = KreditlimitErlaubt(kunde, beleg);
    // An invoice the limit or its zero total stops is not booked at all.
    if (typ == 0 && !result) {
        punkt.zurueck();
        return false;
    }

    // The voucher first: a new one must be stored before its item names it.
    if (beleg.isEditing()) beleg.post();
    const int opnr = GenId(*d, S("G_OFFENEPOSTENID"), 1);
    offenePosten.append();
    OffenenPostenFuellen(offenePosten, beleg, zahlungsart, opnr,
                         ErsteMahnfrist(d, tr, beleg.value(S("KUNDENNR"))));
    offenePosten.post();

    // Storing the voucher can leave the dataset on another record, so the number taken at the
    // start decides which row gets the status.
    if (beleg.value(S("BELEGNR")).toInt() != nr && !beleg.locate(S("BELEGNR"), nr))
        throw EBelegError(
            S("Konnte Belegstatus nicht setzen (Beleg wurde nicht gefunden)! Bitte verständigen Sie "
              "unseren Support!"));
    // The status is stored before the procedures below run, so they find the voucher already
    // booked.
    beleg.edit();
    beleg.setValue(S("BELEGSTATUS"), 1);
    beleg.post();

    if (typ == 1) {
        // Yes sets REST_ZUZAHLEN to 0 and passes the open item to the credit procedure; No leaves
        // the whole total to be paid out. For a credit note of 50 that means 0 or 50.
        const bool einbehalt =
            MessageDlg(
                S("Soll die Gutschrift durch Einbehalt beglichen werden? Das entspricht einer Buchung auf "
                  "das Guthabenkonto"),
                MsgDlgType::Confirmation, mbYes | mbNo) == mrYes;
        beleg.edit();
        beleg.setValue(S("REST_ZUZAHLEN"), einbehalt ? QVariant(0) : beleg.value(S("GESAMTPREIS")));
        beleg.post();
        if (einbehalt) Prozedur(GlobalTables->SP_GuthabenAusGutschrift, tr, "OPNR", opnr);
    } else {
        Prozedur(GlobalTables->SP_RechnungBuchen, tr, "BELEGNR", nr);
    }
    GlobalTables->AddJournalEntry(S("Beleg gebucht"), S("VOU"), nr, 2, tr);
    GlobalTables->LeaveChangelogContext(kontext, tr);
    // The procedures changed both rows behind the datasets.
    beleg.refreshRecord();
    offenePosten.refreshRecord();
    // In a run the caller commits, so several bookings can share one transaction. A single booking
    // is committed here, before the voucher is unlocked, so that the next clerk finds it finished.
    if (!fromRun) tr->commitRetaining();
    if (lock) GlobalTables->UnlockVoucher(nr, tr);
    return result;
}

void BelegUebernahmePruefen(int belegNr, db::Transaction& tr) {
    db::Database* d = tr.database();
    const Kopf k = KopfLesen(d, &tr, belegNr);
    // Only these three types are limited to one follow-up voucher; other types may be taken over
    // repeatedly. A missing voucher has type -1 and passes without an error.
    if (k.typ != 0 && k.typ != 1 && k.typ != 4) return;
    const QVariant kind = db::Sql::scalar(
        d, &tr,
        QStringLiteral("select first 1 BELEGNR from BELEGE where PARENT_BELEGNR = :NR order by BELEGNR"),
        {{QStringLiteral("NR"), belegNr}});
    if (!kind.isNull())
        throw EBelegError(Format(
            S("Beleg ist bereits übernommen worden in Beleg %d. Bitte Löschen sie diesen Beleg zuerst!"),
            {kind.toInt()}));
}

namespace {

// A later booked invoice of the customer bills one of this invoice's contract objects again:
// a later date, or the same date to a later period end.
bool NeuererBelegVorhanden(db::Database* d, db::Transaction* tr, int belegNr, const Kopf& k) {
    // Q is a position of this invoice, P one on another voucher with the same ARTIKELART and
    // INTERNENR; both must be without an article number. If both vouchers are dated 1 March, Q is
    // billed to 31 March and P to 30 April, P counts as newer. A null result means that there is
    // no such voucher.
    return !db::Sql::scalar(
                d, tr,
                QStringLiteral(
                    "select first 1 B.BELEGNR from BELEGPOSITIONEN Q "
                    "join BELEGPOSITIONEN P on P.ARTIKELART = Q.ARTIKELART and P.INTERNENR = Q.INTERNENR "
                    "and P.BELEGNR <> Q.BELEGNR "
                    "join BELEGE B on B.BELEGNR = P.BELEGNR "
                    "where Q.BELEGNR = :NR and Q.ARTIKELNUMMER is null and Q.INTERNENR is not null "
                    "and P.ARTIKELNUMMER is null and B.KUNDENNR = :K and B.BELEGTYP = 0 and B.BELEGSTATUS = "
                    "1 "
                    "and (B.BELEGDATUM > :D or (B.BELEGDATUM = :D and P.ABGERECHNETBIS > Q.ABGERECHNETBIS))"),
                {{QStringLiteral("NR"), belegNr},
                 {QStringLiteral("K"), k.kunde},
                 {QStringLiteral("D"), k.datum}})
                .isNull();
}

// The latest of booked (2), cancelled (3) and exported (5, 6) in the voucher's journal.
int LetzteBuchungsaktion(db::Database* d, db::Transaction* tr, int belegNr) {
    // BelegBuchen writes action 2 and BelegStornieren action 3. The takeover entry, action 4, is
    // left out so that it cannot hide an earlier export. The journal id decides between entries
    // with the same time, and -1 means that none was found.
    const QVariant a = db::Sql::scalar(
        d, tr,
        QStringLiteral("select first 1 \"action_type\" from JOURNAL where \"object_majorid\" = 'VOU' and "
                       "\"object_minorid\" = :NR and \"action_type\" in (2, 3, 5, 6) "
                       "order by \"occured_at\" desc, \"journal_id\" desc"),
        {{QStringLiteral("NR"), belegNr}});
    return a.isNull() ? -1 : a.toInt();
}

} // namespace

// Cancels a booked voucher after the clerk confirms. The first checks and questions run before the
// lock, so the row is not held while those dialogs are open; the state is therefore checked again
// under the lock. False means that nothing was cancelled, and a blank reason or an existing
// follow-up voucher raises EBelegError.
bool BelegStornieren(int belegNr, db::Transaction& tr, const TBelegartWahl& wahl) {
    db::Database* d = tr.database();
    const QString bereitsStorniert = S("Beleg wurde bereits von einem anderen Benutzer storniert!");
    Kopf k = KopfLesen(d, &tr, belegNr);
    if (!k.vorhanden) return false;
    if (!GebuchteRechnungOderGutschrift(k.typ, k.status)) {
        // A cancelled invoice has become type 4 and a cancelled credit note is type 1 with status
        // 0, so both end up here and get the message. An unbooked invoice or another type is
        // refused silently.
        if (k.typ == 4 || k.typ == 1) Fehler(bereitsStorniert);
        return false;
    }
    BelegUebernahmePruefen(belegNr, tr);
    const bool ausgebucht = LetzteBuchungsaktion(d, &tr, belegNr) == 5;
    const int frage =
        ausgebucht ? MessageDlg(S("Beleg wurde bereits ausgebucht, wirklich fortfahren?"),
                                MsgDlgType::Warning, mbYes | mbNo)
                   : MessageDlg(S("Beleg wirklich stornieren?"), MsgDlgType::Confirmation, mbYes | mbNo);
    if (frage != mrYes) return false;
    int ziel = 1;
    // An invoice can be answered with a new credit note (1) or be turned into a cancellation
    // invoice itself (4). Without a chooser the value is -1 and the routine ends. A credit note
    // has no choice and keeps 1.
    if (k.typ == 0) {
        ziel = wahl ? wahl({1, 4}) : -1;
        if (ziel != 1 && ziel != 4) return false;
    }

    Sicherungspunkt punkt(d, &tr, "QDR_STORNO");
    auto abbrechen = [&](const QString& meldung) {
        punkt.zurueck();
        if (!meldung.isEmpty()) Fehler(meldung);
        return false;
    };
    int gTyp = -1, gStatus = -1;
    if (!GlobalTables->LockVoucher(belegNr, &tr, &gTyp, &gStatus)) return abbrechen(S(kGesperrt));
    // Under the lock: what another clerk did meanwhile is seen now.
    if (gTyp != k.typ || !GebuchteRechnungOderGutschrift(gTyp, gStatus)) return abbrechen(bereitsStorniert);
    // Customer and date are read again under the lock, because the search for a newer voucher
    // depends on them.
    k = KopfLesen(d, &tr, belegNr);
    // Another clerk may have taken the voucher over while the questions were open. The savepoint
    // is restored before the error goes on, so the row does not stay locked.
    try {
        BelegUebernahmePruefen(belegNr, tr);
    } catch (...) {
        punkt.zurueck();
        throw;
    }
    // This path leaves type and status of the invoice alone. The credit note it creates has status
    // 0 and still has to be booked.
    if (k.typ == 0 && ziel == 1) {
        const int neu = BelegUebernehmen(belegNr, 1, tr, wahl);
        tr.commitRetaining();
        return neu != 0;
    }
    if (k.typ == 0 && NeuererBelegVorhanden(d, &tr, belegNr, k))
        return abbrechen(
            S("Es existiert bereits ein neuerer gebuchter Beleg, der Positionen von diesem Beleg "
              "enthält!"));
    // A closed open item stops the cancellation of a credit note outright, while for an invoice
    // the clerk may go on after a second question. Without an open item the result is null and
    // counts as not closed.
    const bool abgeschlossen =
        db::Sql::scalar(
            d, &tr,
            QStringLiteral("select first 1 ABGESCHLOSSEN from OFFENEPOSTEN where BELEGNR = :NR and "
                           "BELEGTYP = :T"),
            {{QStringLiteral("NR"), belegNr}, {QStringLiteral("T"), k.typ}})
            .toString() == QLatin1String("j");
    if (abgeschlossen && k.typ == 1)
        return abbrechen(
            S("Gebuchte Gutschrift, die bereits abgeschlossen ist, kann nicht storniert werden"));
    if (abgeschlossen &&
        MessageDlg(S("Beleg ist bereits als bezahlt eingestuft in den offenen Posten, wirklich stornieren?"),
                   MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
        return abbrechen({});

    QString grund;
    // Closing the input silently frees the voucher, whereas confirming a blank reason raises an
    // error after the same undo.
    if (!InputQuery(S("Stornogrund"), S("Bitte geben Sie den Stornogrund ein!"), grund)) return abbrechen({});
    if (grund.trimmed().isEmpty()) {
        punkt.zurueck();
        throw EBelegError(S("Es muss ein Stornogrund eingegeben werden, um fortzufahren!"));
    }

    const int kontext = GlobalTables->EnterChangelogContext(S("Beleg/Storno"), &tr);
    const Params nr{{QStringLiteral("NR"), belegNr}};
    // The invoice keeps its number and becomes type 4; a credit note keeps its type and only drops
    // back to status 0, which makes it bookable again.
    if (k.typ == 0)
        db::Sql::exec(d, &tr,
                      QStringLiteral("update BELEGE set BELEGTYP = 4, BELEGSTATUS = 0 where BELEGNR = :NR"),
                      nr);
    else
        db::Sql::exec(d, &tr, QStringLiteral("update BELEGE set BELEGSTATUS = 0 where BELEGNR = :NR"), nr);
    // The reason, cut to 100 characters, is the text of the journal entry with action 3, which
    // LetzteBuchungsaktion reads later.
    GlobalTables->AddJournalEntry(grund.left(100), S("VOU"), belegNr, 3, &tr);
    // The open item of a credit note is deleted here, so booking it again can create a new one.
    // For an invoice the follow-up work is left to ExecuteCancellation.
    if (k.typ == 1)
        db::Sql::exec(d, &tr, QStringLiteral("delete from OFFENEPOSTEN where BELEGNR = :NR and BELEGTYP = 1"),
                      nr);
    else
        GlobalTables->ExecuteCancellation(belegNr, &tr);
    GlobalTables->LeaveChangelogContext(kontext, &tr);
    tr.commitRetaining();
    GlobalTables->UnlockVoucher(belegNr, &tr);
    return true;
}

// Copies head and positions into a new unbooked voucher and returns its number, or 0 when the
// source is missing or no target type was chosen. The caller must commit.
int BelegUebernehmen(int belegNr, int zielTyp, db::Transaction& tr, const TBelegartWahl& wahl) {
    db::Database* d = tr.database();
    BelegUebernahmePruefen(belegNr, tr);
    const Kopf k = KopfLesen(d, &tr, belegNr);
    if (!k.vorhanden) return 0;
    // With -1 the chooser picks the target: type 2 may become 0 or 3, type 3 only 0. Other source
    // types need an explicit target, otherwise the result is 0.
    if (zielTyp == -1) {
        if (k.typ == 2)
            zielTyp = wahl ? wahl({0, 3}) : -1;
        else if (k.typ == 3)
            zielTyp = wahl ? wahl({0}) : -1;
        if (zielTyp < 0) return 0;
    }

    auto query = [&](const char* sql, const char* key) {
        auto q = std::make_unique<db::Query>();
        q->setDatabase(d);
        q->setTransaction(&tr);
        q->setSql(S(sql));
        q->setKeyLinks({S(key)});
        return q;
    };
    auto quelle = query("SELECT * FROM BELEGE WHERE BELEGNR = :NR", "BELEGNR");
    auto quellPos =
        query("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :NR ORDER BY POSITIONSID", "POSITIONSID");
    auto neu = query("SELECT * FROM BELEGE WHERE BELEGNR = :NR", "BELEGNR");
    auto neuPos =
        query("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :NR ORDER BY POSITIONSID", "POSITIONSID");
    quelle->setParam(S("NR"), belegNr);
    quellPos->setParam(S("NR"), belegNr);
    quelle->open();
    quellPos->open();

    // The number is needed before the target queries open: they select by it, so the appended rows
    // belong to the voucher they show.
    const int nr = GlobalTables->NextVoucherNumber(zielTyp, &tr, false);
    neu->setParam(S("NR"), nr);
    neuPos->setParam(S("NR"), nr);
    neu->open();
    neuPos->open();

    // The run columns stay with the run's own invoice: its undo must never reach the copy.
    QSet<QString> ohne{S("BELEGNR"),        S("BELEGTYP"),
                       S("BELEGSTATUS"),    S("RECHNUNGSLAUFID"),
                       S("REST_ZUZAHLEN"),  S("REGELMAESSIG_ABGERECHNET_BIS"),
                       S("PARENT_BELEGNR"), S("REGELMAESSIGE_RECHNUNG")};
    // A cancellation invoice keeps the date and exchange rate of its source. Other targets get
    // today's date and the current rate further down.
    if (zielTyp != 4) ohne += {S("BELEGDATUM"), S("BELEGWAEHRUNG_KURSZUEURO")};
    neu->append();
    for (db::Field* f : quelle->fields())
        if (!ohne.contains(f->fieldName())) neu->setValue(f->fieldName(), f->value());
    neu->setValue(S("BELEGNR"), nr);
    neu->setValue(S("BELEGTYP"), zielTyp);
    neu->setValue(S("BELEGSTATUS"), 0);
    neu->setValue(S("PARENT_BELEGNR"), belegNr);
    neu->setValue(S("REGELMAESSIGE_RECHNUNG"), S("n"));
    if (zielTyp != 4) {
        neu->setValue(S("BELEGDATUM"), QDate::currentDate());
        neu->setValue(S("BELEGWAEHRUNG_KURSZUEURO"),
                      db::Sql::scalar(d, &tr,
                                      QStringLiteral("select KURSZUEURO from WAEHRUNGEN where KUERZEL = :W"),
                                      {{QStringLiteral("W"), quelle->value(S("BELEGWAEHRUNG"))}}));
    }
    // The head is stored before the positions that refer to its number.
    neu->post();

    for (quellPos->first(); !quellPos->eof(); quellPos->next()) {
        neuPos->append();
        for (db::Field* f : quellPos->fields())
            if (f->fieldName() != QLatin1String("POSITIONSID")) neuPos->setValue(f->fieldName(), f->value());
        // Each copy needs a key of its own. The keys are drawn in the order of the source, so
        // sorting by POSITIONSID keeps the positions in sequence.
        neuPos->setValue(S("POSITIONSID"), GenId(*d, S("G_POSITIONSID"), 1));
        neuPos->setValue(S("BELEGNR"), nr);
        neuPos->post();
    }
    // BelegSummenBerechnen writes the head's totals only while the head is in Edit or Insert. The
    // copied totals are worked out again because the exchange rate may have changed.
    neu->edit();
    BelegSummenBerechnen(*neu, *neuPos);
    neu->post();
    // The entry goes to the source voucher and names the new one.
    GlobalTables->AddJournalEntry(S("Beleg wurde übernommen in Beleg ") + QString::number(nr), S("VOU"),
                                  belegNr, 4, &tr);
    return nr;
}
