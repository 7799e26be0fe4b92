/*
 * Lists the invoice runs and takes back the newest one. LaufStornieren asks the clerk, starts a
 * fresh transaction and calls Rueckgaengig, which takes the locks, reads the list again, checks
 * the run, deletes its vouchers and commits. A return or an exception before that commit leaves
 * the transaction open, and LaufStornieren then rolls it back through Abbrechen. Locks, checks and
 * deletes share m_transaction, while the list of runs reads on the database's default one. The
 * locks must come before the list and the checks are read, or another user could change what they
 * found.
 */
#include "orders/uRechnungslaeufeVerwaltenData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "orders/uRechnungsLaufData.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QMap>

namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

using Params = QMap<QString, QVariant>;

// The run's own lock name: the run holds this LOCKS row while it bills.
const char* const kLaufTabelle = "RECHNUNGSLAEUFE";

// A statement of the undo: a row held elsewhere is told as the clerk knows it.
void Schreiben(db::Database* d, db::Transaction* tr, const char* sql, const Params& p) {
    try {
        db::Sql::exec(d, tr, S(sql), p);
    } catch (const db::Error& e) {
        // Just the text is replaced; the SQL code and the server's codes travel on with the new
        // error.
        if (isLockConflict(e))
            throw db::Error(S("Fehler beim Sperren eines Datensatzes!"), e.sqlCode(), e.gdsCodes());
        throw;
    }
}

// Rows of two voucher numbers, grouped by the first: "Beleg 700001: 700010, 700011".
QStringList Gruppiert(db::Database* d, db::Transaction* tr, const char* sql, const Params& p) {
    db::Sql q(d, tr);
    q.setSql(S(sql));
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
    QMap<int, QStringList> gruppen;
    // The map sorts by number, so the order in which the query delivered the groups is kept beside
    // it.
    QList<int> reihenfolge;
    while (q.next()) {
        // The rows (700001, 700010), (700001, 700011) and (700002, 700012) make two groups, and
        // the second becomes "Beleg 700002: 700012".
        const int nr = q.value(0).toInt();
        if (!gruppen.contains(nr)) reihenfolge << nr;
        gruppen[nr] << QString::number(q.value(1).toInt());
    }
    QStringList zeilen;
    for (int nr : reihenfolge)
        zeilen << vcl::Format(S("Beleg %d: %s"), {nr, gruppen.value(nr).join(QStringLiteral(", "))});
    return zeilen;
}

} // namespace

TdmRechnungslaeufeVerwalten::TdmRechnungslaeufeVerwalten(QObject* owner)
    : QObject(owner), m_transaction(new db::Transaction(nullptr, this)) {
    setObjectName(QStringLiteral("dmRechnungslaeufeVerwalten"));
    // With nowait a row held by another transaction raises a lock conflict at once instead of
    // blocking the window. With read_committed a later statement of the same transaction sees what
    // others have committed in the meantime.
    m_transaction->setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});

    IBRechnungsLaeufeQuery = new db::Query(this);
    IBRechnungsLaeufeQuery->setObjectName(QStringLiteral("IBRechnungsLaeufeQuery"));
    // The descending order carries meaning: Rueckgaengig takes the first row as the run to undo. A
    // run without a voucher of BELEGTYP 0 drops out through the inner join and so cannot be
    // chosen.
    IBRechnungsLaeufeQuery->setSql(
        S("select R.RECHNUNGSLAUFID, R.SACHBEARBEITER, R.DATUM, R.ABGERECHNETBIS, R.GESAMTSUMME, "
          "count(B.BELEGNR) as B_COUNT from RECHNUNGSLAEUFE R "
          "join BELEGE B on B.RECHNUNGSLAUFID = R.RECHNUNGSLAUFID and B.BELEGTYP = 0 "
          "group by R.RECHNUNGSLAUFID, R.SACHBEARBEITER, R.DATUM, R.ABGERECHNETBIS, R.GESAMTSUMME "
          "order by R.RECHNUNGSLAUFID desc"));
    IBRechnungsLaeufeQuery->setReadOnly(true);
    // The fields are made when the query opens, so the format can be set no earlier than in
    // afterOpen.
    IBRechnungsLaeufeQuery->afterOpen.add(
        [](db::DataSet& ds) { ds.fieldByName(S("GESAMTSUMME"))->setDisplayFormat(S("###########0.00")); });
    dsRechnungsLaeufe = new dbctrls::DataSource(this, IBRechnungsLaeufeQuery);
    dsRechnungsLaeufe->setObjectName(QStringLiteral("dsRechnungsLaeufe"));

    ibtblRechnungen = new db::Query(this);
    ibtblRechnungen->setObjectName(QStringLiteral("ibtblRechnungen"));
    ibtblRechnungen->setTransaction(m_transaction);
    ibtblRechnungen->setSql(
        S("select * from BELEGE where RECHNUNGSLAUFID = :RECHNUNGSLAUFID order by BELEGNR"));
    ibtblRechnungen->setReadOnly(true);
    // The statement names :RECHNUNGSLAUFID itself, so the list's current value is bound to that
    // parameter and no further condition is added.
    ibtblRechnungen->setMasterSource(IBRechnungsLaeufeQuery, S("RECHNUNGSLAUFID"), S("RECHNUNGSLAUFID"));
    dsRechnungen = new dbctrls::DataSource(this, ibtblRechnungen);
    dsRechnungen->setObjectName(QStringLiteral("dsRechnungen"));
}

TdmRechnungslaeufeVerwalten::~TdmRechnungslaeufeVerwalten() {
    // The detail closes first. Closing the list notifies its open details, and this one would be
    // opened again just to be closed.
    ibtblRechnungen->close();
    IBRechnungsLaeufeQuery->close();
    if (m_transaction->inTransaction()) m_transaction->rollback();
}

void TdmRechnungslaeufeVerwalten::SetDatabase(db::Database* database) {
    m_database = database;
    m_transaction->setDatabase(database);
    IBRechnungsLaeufeQuery->setDatabase(database);
    ibtblRechnungen->setDatabase(database);
}

void TdmRechnungslaeufeVerwalten::OpenData() {
    // Closed before the list for the same reason as in the destructor, and opened last, so it is
    // read once, for the run on the first row.
    ibtblRechnungen->close();
    IBRechnungsLaeufeQuery->close();
    IBRechnungsLaeufeQuery->open();
    IBRechnungsLaeufeQuery->first();
    ibtblRechnungen->open();
}

bool TdmRechnungslaeufeVerwalten::LaeufeVorhanden() const {
    // Also answers false before the list was ever opened, so the window may ask at any time.
    return IBRechnungsLaeufeQuery->active() && !IBRechnungsLaeufeQuery->isEmpty();
}

QList<int> TdmRechnungslaeufeVerwalten::Belege(int laufId) {
    db::Sql q(m_database, m_transaction);
    // Takes the run's vouchers of whatever BELEGTYP, while the list counts those of type 0. Locks
    // and deletes work from this result, so they cover the other types as well.
    q.setSql(S("select BELEGNR from BELEGE where RECHNUNGSLAUFID = :L order by BELEGNR"));
    q.setParam(S("L"), laufId);
    q.execute();
    QList<int> belege;
    while (q.next())
        belege << q.value(0).toInt();
    return belege;
}

// False means the runs are held elsewhere, whether the lock call says so by its result or by a
// lock conflict. Other database errors rise. The table lock is tried only once the run's row is
// held.
bool TdmRechnungslaeufeVerwalten::Sperren() {
    // The run's LOCKS row first: a run billing now is refused before its row is touched, so
    // its next customer never meets our lock. Then the rows, against a second undo.
    bool laufFrei = false;
    try {
        laufFrei = RechnungsLaufSperren(*m_transaction);
    } catch (const db::Error& e) {
        if (!isLockConflict(e)) throw;
    }
    return laufFrei && LockTable(*m_database, S(kLaufTabelle), S("RECHNUNGSLAUFID"), m_transaction);
}

bool TdmRechnungslaeufeVerwalten::BelegeSperren(const QList<int>& belege) {
    // Stops at the first voucher that is refused. Those locked before it stay locked until the
    // caller releases them or rolls back.
    for (int nr : belege)
        if (!GlobalTables->LockVoucher(nr, m_transaction)) return false;
    return true;
}

void TdmRechnungslaeufeVerwalten::BelegeFreigeben(const QList<int>& belege) {
    // After a refusal the caller passes the whole list, so it can name vouchers whose lock was
    // never reached.
    for (int nr : belege)
        GlobalTables->UnlockVoucher(nr, m_transaction);
}

QStringList TdmRechnungslaeufeVerwalten::Pruefungen(int laufId) {
    const Params lauf{{S("L"), laufId}};
    QStringList fehler;
    // A check with no lines adds nothing. All three checks run, so the clerk reads the reasons
    // together instead of one per attempt.
    auto pruefen = [&](const char* text, const QStringList& zeilen) {
        if (!zeilen.isEmpty()) fehler << S(text) + S("\r\n") + zeilen.join(S("\r\n"));
    };
    // A later booked invoice of the customer, not of this run, billed one of the contract objects
    // again: cancelling would set the object back over a period billed since.
    pruefen("Es existiert bereits ein neuerer gebuchter Beleg, der Positionen von diesem Beleg enthält!",
            Gruppiert(m_database, m_transaction,
                      "select distinct R.BELEGNR, B.BELEGNR from BELEGE R "
                      "join BELEGPOSITIONEN Q on Q.BELEGNR = R.BELEGNR "
                      "join BELEGPOSITIONEN P on P.ARTIKELART = Q.ARTIKELART and P.INTERNENR = Q.INTERNENR "
                      "and P.BELEGNR <> Q.BELEGNR "
                      "join BELEGE B on B.BELEGNR = P.BELEGNR "
                      "where R.RECHNUNGSLAUFID = :L and R.BELEGTYP = 0 and R.BELEGSTATUS = 1 "
                      "and Q.ARTIKELNUMMER is null and Q.INTERNENR is not null and P.ARTIKELNUMMER is null "
                      "and B.KUNDENNR = R.KUNDENNR and B.BELEGTYP = 0 and B.BELEGSTATUS = 1 "
                      "and B.RECHNUNGSLAUFID is distinct from :L "
                      "and (B.BELEGDATUM > R.BELEGDATUM or (B.BELEGDATUM = R.BELEGDATUM "
                      "and P.ABGERECHNETBIS > Q.ABGERECHNETBIS)) "
                      "order by 1, 2",
                      lauf));
    // The accounting already has them: the latest of booked, cancelled and exported is an export.
    QStringList exportiert;
    {
        db::Sql q(m_database, m_transaction);
        q.setSql(S("select J.\"object_minorid\", J.\"action_type\" from JOURNAL J "
                   "join BELEGE B on B.BELEGNR = J.\"object_minorid\" "
                   "where J.\"object_majorid\" = 'VOU' and B.RECHNUNGSLAUFID = :L "
                   "and J.\"action_type\" in (2, 3, 5, 6) "
                   "order by 1, J.\"occured_at\" desc, J.\"journal_id\" desc"));
        q.setParam(S("L"), laufId);
        q.execute();
        int letzte = 0;
        while (q.next()) {
            const int nr = q.value(0).toInt();
            // The rows come by voucher, newest entry first, so the first row of a number decides
            // and the rest are skipped. Types 5, 2 for voucher 700001 put it on the list; types 3,
            // 5 do not, as the newest entry is 3.
            if (nr == letzte) continue;
            letzte = nr;
            if (q.value(1).toInt() == 5) exportiert << vcl::Format(S("Beleg %d"), {nr});
        }
    }
    pruefen("Folgende Rechnungen des Rechnungslaufs wurden bereits per FiBu-Export ausgebucht. Bitte "
            "stornieren Sie diese zuerst in der Belegverwaltung!",
            exportiert);
    // Deleting the invoice would leave the voucher made from it without its origin.
    pruefen(
        "Folgende Rechnungen des Rechnungslaufs wurden bereits in andere Belege übernommen. Bitte "
        "löschen Sie diese Belege zuerst!",
        Gruppiert(m_database, m_transaction,
                  "select R.BELEGNR, B.BELEGNR from BELEGE B join BELEGE R on R.BELEGNR = B.PARENT_BELEGNR "
                  "where R.RECHNUNGSLAUFID = :L and B.RECHNUNGSLAUFID is distinct from :L order by 1, 2",
                  lauf));
    return fehler;
}

QStringList TdmRechnungslaeufeVerwalten::BezahlteRechnungen(int laufId) {
    db::Sql q(m_database, m_transaction);
    // The inner joins leave out invoices without a payment, so an empty result means there is
    // nothing to ask. Several payments are added up: 20 and 30 on one invoice give one line with
    // 50.
    q.setSql(S("select B.BELEGNR, sum(Z.BETRAG) from BELEGE B "
               "join OFFENEPOSTEN O on O.BELEGNR = B.BELEGNR and O.BELEGTYP = 0 "
               "join ZAHLUNGEN Z on Z.OPNR = O.OPNR "
               "where B.RECHNUNGSLAUFID = :L and B.BELEGTYP = 0 and B.BELEGSTATUS = 1 "
               "group by B.BELEGNR order by B.BELEGNR"));
    q.setParam(S("L"), laufId);
    q.execute();
    QStringList bezahlt;
    while (q.next())
        bezahlt << vcl::Format(S("Beleg %d (%s)"),
                               {q.value(0).toInt(), vcl::FormatFloat(S("#,##0.00"), q.value(1).toDouble())});
    return bezahlt;
}

void TdmRechnungslaeufeVerwalten::Ausfuehren(int laufId, const QList<int>& belege) {
    for (int nr : belege) {
        const Params beleg{{S("NR"), nr}};
        // Read here, under the voucher's lock, and not taken from an earlier query.
        const int status = db::Sql::scalar(m_database, m_transaction,
                                           S("select BELEGSTATUS from BELEGE where BELEGNR = :NR"), beleg)
                               .toInt();
        // The cancellation works from the voucher's number, so it must run while the row still
        // exists. A voucher with another status is deleted without one.
        if (status == 1) GlobalTables->ExecuteCancellation(nr, m_transaction);
        Schreiben(m_database, m_transaction, "delete from BELEGE where BELEGNR = :NR", beleg);
    }
    const Params lauf{{S("L"), laufId}};
    // The run row goes after its vouchers, so at no point does a voucher name a run that is gone.
    Schreiben(m_database, m_transaction, "delete from RECHNUNGSLAEUFE where RECHNUNGSLAUFID = :L", lauf);
    Schreiben(m_database, m_transaction, "delete from EMAIL_AUSGANG where RECHNUNGSLAUFID = :L", lauf);
}

void TdmRechnungslaeufeVerwalten::Abbrechen() {
    // Does nothing when no transaction is running. That lets LaufStornieren call it after success
    // as well as after a refusal that has already rolled back.
    if (m_transaction->inTransaction()) m_transaction->rollback();
}

bool TdmRechnungslaeufeVerwalten::LaufStornieren() {
    using namespace vcl;
    if (MessageDlg(S("Rechnungslauf wirklich rückgängig machen?"), MsgDlgType::Confirmation, mbYes | mbNo) !=
        mrYes)
        return false;
    // Whatever the module's transaction read before, the undo starts on a fresh one.
    ibtblRechnungen->close();
    Abbrechen();
    // Rueckgaengig expects a running transaction and ends it itself only by a commit or on some
    // refusals.
    m_transaction->start();
    bool fertig = false;
    try {
        fertig = Rueckgaengig();
    } catch (...) {
        Abbrechen();
        // The list and the vouchers are loaded again before the error rises, so the window shows
        // what is stored and not the state from before the attempt.
        OpenData();
        throw;
    }
    // After a commit this finds nothing to do. After a quiet refusal, such as a No to the
    // payments, it drops the locks.
    Abbrechen();
    OpenData();
    return fertig;
}

bool TdmRechnungslaeufeVerwalten::Rueckgaengig() {
    using namespace vcl;
    // A refusal gives every lock back before the clerk reads why.
    auto ablehnen = [this](const QString& text) {
        Abbrechen();
        MessageDlg(text, MsgDlgType::Error, mbOK);
        return false;
    };
    if (!Sperren()) {
        Abbrechen();
        ShowTableLocked();
        return false;
    }
    // Read again now that the locks are held: since the clerk opened the window the latest run may
    // have been undone, or a newer one added.
    IBRechnungsLaeufeQuery->close();
    IBRechnungsLaeufeQuery->open();
    IBRechnungsLaeufeQuery->first();
    // Nothing is left to undo; the locks go with the rollback in LaufStornieren.
    if (IBRechnungsLaeufeQuery->isEmpty()) return false;
    const int laufId = IBRechnungsLaeufeQuery->value(S("RECHNUNGSLAUFID")).toInt();
    const QList<int> belege = Belege(laufId);
    if (!BelegeSperren(belege)) {
        BelegeFreigeben(belege);
        return ablehnen(
            S("Einige Positionen werden zur Zeit von anderen Benutzern in den Verwaltungen bearbeitet"));
    }
    // The reasons are joined with a blank line between them, as one reason may span several lines.
    if (const QStringList fehler = Pruefungen(laufId); !fehler.isEmpty())
        return ablehnen(fehler.join(S("\r\n\r\n")));
    // Asked last, once nothing else stands in the way. The locks stay held while the question is
    // open, because a Yes goes straight on to the deletes.
    if (const QStringList bezahlt = BezahlteRechnungen(laufId);
        !bezahlt.isEmpty() &&
        MessageDlg(S("Zu folgenden Rechnungen des Rechnungslaufs sind bereits Zahlungen "
                     "erfasst, die mit dem Storno gelöscht werden:\r\n") +
                       bezahlt.join(S("\r\n")) + S("\r\nTrotzdem fortfahren?"),
                   MsgDlgType::Warning, mbYes | mbNo) != mrYes)
        return false;
    Ausfuehren(laufId, belege);
    // The voucher locks are given back inside the transaction, so their release is committed
    // together with the deletes.
    BelegeFreigeben(belege);
    // Taken and given back in this transaction: the LOCKS row never becomes visible.
    RechnungsLaufFreigeben(*m_transaction);
    // This is the one commit of the undo; whatever leaves the method above it writes nothing.
    m_transaction->commit();
    return true;
}
