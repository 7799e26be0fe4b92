#pragma once
// A voucher leaving the firm: on paper through its customer's print template, or as a PDF
// queued in the outbox. No widgets: the voucher editor and the invoice run call these with
// their own datasets; the report holder reads the voucher in the voucher dataset's transaction
// and the outbox row is written there, so it lands with the caller's commit.
#include <QString>

#include <stdexcept>

namespace db {
class DataSet;
} // namespace db

// A voucher that cannot be mailed as its customer stands (no voucher e-mail address).
class EBelegAusgabeError : public std::runtime_error {
public:
    explicit EBelegAusgabeError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Prints the current voucher of `beleg` with the print template `kunde` (the voucher's customer
// row of ADRESSEN) has chosen for its type, then the itemised dial-in record when there is one.
// kopien 0: the customer's preset for the type. Raises when a template cannot be loaded.
void BelegDrucken(db::DataSet& beleg, db::DataSet& kunde, int kopien);

// Renders the current voucher with the customer's mail template, queues an outbox e-mail for
// the customer's voucher address and writes the PDF (and the itemised record's) into the PDF
// folder. Raises on any failure; a queued row is removed again before it raises.
void BelegPerMailVersenden(db::DataSet& beleg, db::DataSet& kunde);

// The range print with tickets: the voucher with its presets, then "ticket.frf" when it holds
// exchangeable event tickets and "Packschein.frf" when an article of it lies in a store.
void BelegMitTicketsDrucken(db::DataSet& beleg, db::DataSet& kunde);

// The voucher's print template laid out and written into `ordner` as customer number, "-",
// voucher number and ".pdf" and/or ".html" (files of that name are overwritten).
void BelegExportieren(db::DataSet& beleg, db::DataSet& kunde, const QString& ordner, bool pdf, bool html);

// The name of the voucher's mailed PDF: "4711-20071.pdf", "Storno_4711-20071.pdf" for type 4.
QString BelegPdfDateiName(db::DataSet& beleg);
