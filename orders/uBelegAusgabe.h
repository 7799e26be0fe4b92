#pragma once
// A voucher leaving the firm: on paper through its customer's print template, or as a PDF
// queued in the outbox. No widgets: the voucher editor and the invoice run call these with
// their own datasets; the outbox row is written in the voucher dataset's transaction, so it
// lands with the caller's commit.
namespace db {
class DataSet;
} // namespace db

// Prints the current voucher of `beleg` with the print template `kunde` (the voucher's customer
// row of ADRESSEN) has chosen for its type, then the itemised dial-in record when there is one.
// kopien 0: the customer's preset for the type. Raises when a template cannot be loaded.
void BelegDrucken(db::DataSet& beleg, db::DataSet& kunde, int kopien);

// Renders the current voucher with the customer's mail template, queues an outbox e-mail for
// the customer's voucher address and writes the PDF (and the itemised record's) into the PDF
// folder. Raises on any failure; a queued row is removed again before it raises.
void BelegPerMailVersenden(db::DataSet& beleg, db::DataSet& kunde);
