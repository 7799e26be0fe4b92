#pragma once
// The voucher model every writer of vouchers shares: the position price rule, the totals in the
// voucher and the home currency, the copy of a customer into the head, and the filling of a
// position from the article catalogue. The routines work on the head (BELEGE) and positions
// (BELEGPOSITIONEN) datasets, never on controls, so a data module alone drives them.
//
// Amounts are computed exactly (integer fractions of cents) and rounded with RoundTo2's rule,
// nearest cent, ties to even, only where the rule rounds; the columns receive the results.
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <vector>

namespace db {
class DataSet;
}

// A voucher rule refused its work (no home currency, a home currency without a rate).
class EBelegError : public std::runtime_error {
public:
    explicit EBelegError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// ---- Pure arithmetic -----------------------------------------------------------------------

// What the price rule reads of one position; a null discount or VAT rate counts as 0.
struct PositionsWerte {
    QVariant preis; // PREIS: unit price, net, home currency; null gives a null total
    double stueck = 0;
    double rabatt = 0;
    double mwst = 0;
};

// What the totals read of the head. Rates are per euro; a null voucher rate counts as 0.
struct BelegKopfWerte {
    bool bruttobeleg = false; // BRUTTOBELEG = 'j'
    bool ohneMwst = false;    // OHNEMWST = 'j'
    double mwst = 0;          // the voucher's main rate
    double gesamtRabatt = 0;
    double kursBeleg = 0;  // BELEGWAEHRUNG_KURSZUEURO
    double kursStamm = 0;  // KURSZUEURO of the home currency
    QString waehrungStamm; // its code, for the message
};

// The eight total columns; `berechnet` is false when the voucher rate is 0 (nothing to write).
struct BelegSummen {
    bool berechnet = false;
    double nettoFremd = 0, bruttoFremd = 0, mwst1 = 0, mwst2 = 0;           // voucher currency
    double nettoStamm = 0, bruttoStamm = 0, mwst1Stamm = 0, mwst2Stamm = 0; // home currency
};

// GESAMTPREIS of a position: net voucher Stück × (100 − Rabatt) / 100 × Round(Preis × 100) / 100,
// gross voucher Stück × (100 − Rabatt) / 100 × Round(Preis × (100 + m)) / (100 + m).
QVariant PositionsPreis(const PositionsWerte& position, bool bruttobeleg);
// The totals of a voucher over its positions. Raises EBelegError for a home rate of 0.
BelegSummen BelegSummenRechnen(const BelegKopfWerte& kopf, const std::vector<PositionsWerte>& positionen);
// The gross total as the old currency's hidden label shows it: G × 1.95583, "1.955,83 DM".
QString BruttoDMText(double brutto);

// ---- Routines over the head and positions datasets -------------------------------------------

// Set while BelegSummenBerechnen walks the positions, and while ArtikelEinfuegen fills one:
// the editor's change handlers do not start either again meanwhile.
extern bool SummenBerechnungLaeuft;
extern bool ArtikelFuellungLaeuft;

// Recomputes GESAMTPREIS of the current position; nothing unless the positions are in Edit or
// Insert. A value the rule leaves as it is is not assigned again.
void PositionsPreisBerechnen(db::DataSet& beleg, db::DataSet& positionen);
// Walks all positions (each put into Edit, priced, posted; an unchanged one is not written) and
// writes the eight total columns of the head when it is in Edit or Insert. Raises EBelegError
// when no home currency is set or its rate is 0. A failed write leaves the head's totals as they
// were; the positions always return to their record and state.
void BelegSummenBerechnen(db::DataSet& beleg, db::DataSet& positionen);
// Step 9 of the totals: the editor's form fills it (hidden label lbBrutto_DM with BruttoDMText,
// the two VAT labels visible exactly when mwstSichtbar); without an editor nothing happens.
extern std::function<void(const QString& bruttoDm, bool mwstSichtbar)> BelegSummenAnzeigen;

// Copies a customer into the head, field by field (the head's change handlers run): numbers,
// names with salutation, address, currency, mail and print flags, VAT, payment, bank data, the
// clerk. Texts are cut to the head's column widths. `adresse` is the ADRESSEN row of the head's
// KUNDENNR (a query with parameter KUNDENNR is reread when it shows another customer).
void KundeInBelegUebernehmen(db::DataSet& beleg, db::DataSet& adresse, int kundenNr);

// BESCHREIBUNG of an article type (the template text of billing positions); "" when unknown.
QString ArtikelartBeschreibung(const QString& artikelart);

// The head and positions that the article routines below work on: the voucher editor registers
// its pair when its positions open; a hidden writer registers its own.
struct TBelegEditorDaten {
    QPointer<db::DataSet> Beleg;
    QPointer<db::DataSet> Positionen;
};
extern TBelegEditorDaten AktuellerBelegEditor;

// Fills the current position from the unlocked article nr (text, type, VAT, commission, the
// customer's discount, the tier price, the fee position, the description lines) and warns about
// the stock. False for an empty number, a locked or unknown article, or while a fill runs.
bool ArtikelEinfuegen(const QVariant& artikelNr);
// Sets PREIS of the current position for the quantity (tier and reseller prices) and keeps the
// article's advance-booking-fee position right after it. False when the article does not exist.
bool StaffelpreisSetzen(const QVariant& artikelNr, double stueck);
// Whether LAGERDATEN holds an unlocked article of the type.
bool ArtikelartHatArtikel(const QString& artikelart);
// Warns (through MessageDlgOrLog) when the quantity exceeds the stock of a stock-kept article.
void LagerbestandPruefen(const QVariant& artikelNr, double stueck);
