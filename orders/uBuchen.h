#pragma once
// Booking, cancellation and take-over of vouchers, without widgets: the voucher editor and the
// invoice run call them with their own datasets and transaction. Questions go through
// vcl::MessageDlg and vcl::InputQuery.
//
// A voucher that is already stored is locked in the caller's transaction before anything is
// written (TGlobalTables::LockVoucher) and checked again under the lock, so two clerks never
// book or cancel the same voucher twice. The lock lasts until that transaction ends.
#include <QList>
#include <QString>

#include <functional>

namespace db {
class DataSet;
class Transaction;
} // namespace db

// The credit-limit answers "Nein für alle" (book all) and "Ja für alle" (abort all), kept for
// one invoice run; the run resets them when it ends or is cancelled.
struct TKreditlimitAntworten {
    bool AbbruchFuerAlle = false;
    bool BuchenFuerAlle = false;
    void Zuruecksetzen() { AbbruchFuerAlle = BuchenFuerAlle = false; }
};
extern TKreditlimitAntworten KreditlimitAntworten;

// Books the voucher `beleg` is on (an invoice or credit note): appends and posts its open item
// in `offenePosten` (the voucher's OFFENEPOSTEN rows, on the voucher's transaction), sets it
// booked, runs SP_RECHNUNG_BUCHEN or settles a credit note, writes "Beleg gebucht" and, unless
// called from the run, commits (retaining). `kunde` gives FIRMA, NAME, KREDITLIMIT and OPS;
// `zahlungsart` is moved to the voucher's ZAHLUNGSARTEN row. True when the total is not 0 or
// allowZero is set, unless the credit-limit question refused the invoice; a credit note is
// booked whatever the result. False with nothing written when the lock is refused or another
// clerk booked it meanwhile. Errors propagate: the caller rolls its transaction back.
bool BelegBuchen(db::DataSet& kunde, db::DataSet& beleg, db::DataSet& offenePosten, bool lock, bool allowZero,
                 bool fromRun, db::DataSet& zahlungsart);

// The voucher-type choice of the editor: the allowed types in, the chosen one out, or -1 when
// the clerk closed the choice.
using TBelegartWahl = std::function<int(const QList<int>& erlaubt)>;

// Raises "Beleg ist bereits übernommen worden in Beleg %d. ..." when an invoice, credit note or
// cancellation invoice was already taken over into another voucher.
void BelegUebernahmePruefen(int belegNr, db::Transaction& tr);

// Cancels the booked voucher `belegNr` in `tr`: an invoice becomes a cancellation invoice
// (type 4) or, chosen "Gutschrift", is taken over into a credit note; a credit note is reopened.
// Asks the clerk through the dialogs and `wahl`; commits (retaining) when done. True when
// something was cancelled or taken over.
bool BelegStornieren(int belegNr, db::Transaction& tr, const TBelegartWahl& wahl);

// Copies the voucher `belegNr` into a new voucher of type `zielTyp` (or, with -1, the type the
// clerk chooses: quotation → invoice or order confirmation, order confirmation → invoice).
// The new voucher keeps today's date and its currency's current rate (except for a
// cancellation invoice), gets PARENT_BELEGNR, all positions and its totals, and none of the run
// columns. Journal action 4 on the source. Returns the new number, 0 when nothing was made.
// Does not commit: the caller does.
int BelegUebernehmen(int belegNr, int zielTyp, db::Transaction& tr, const TBelegartWahl& wahl);
