/*
 * Calculates a voucher's totals, copies a customer into its head and fills its positions from
 * articles. The arithmetic works on plain values in exact fractions; the dataset functions read
 * those values from the fields, call it and write the results back. BelegSummenBerechnen walks all
 * positions, refreshes their totals and then sets the head's sums. The article functions work on
 * the datasets registered in AktuellerBelegEditor: ArtikelEinfuegen fills the current position,
 * has StaffelpreisSetzen price it and finally checks the stock. Two global flags mark a running
 * calculation and a running article fill.
 */
#include "orders/uBelegModell.h"

#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/SysUtils.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

// True from before the first post in BelegSummenBerechnen until the cursor is back, so code
// reacting to those posts and moves can tell them from the clerk's own.
bool SummenBerechnungLaeuft = false;
// Keeps ArtikelEinfuegen from running inside itself.
bool ArtikelFuellungLaeuft = false;
// Optional display hook: receives the DM text and whether OHNEMWST is "n". It is tested before the
// call, so it may stay empty.
std::function<void(const QString&, bool)> BelegSummenAnzeigen;
// Beleg and Positionen must both be set before an article is inserted or priced; plain article
// lookups also work without them.
TBelegEditorDaten AktuellerBelegEditor;

namespace {

// ---- Exact fractions ---------------------------------------------------------------------------
// Stored values are doubles; each is read as the decimal it stands for (prices to cents by the
// rule, quantities to 3 places, percentages and rates to more), and from there on every product
// and sum is an exact fraction, so no cent depends on how binary floating point rounds.

using i128 = __int128;

// The result has no sign, and gcd(0, n) is n, which makes `of` store zero as 0/1.
i128 gcd(i128 a, i128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const i128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Raises instead of wrapping around, since a wrapped product would give a plausible but wrong
// amount.
i128 mul(i128 a, i128 b) {
    i128 r;
    if (__builtin_mul_overflow(a, b, &r))
        throw EBelegError(QStringLiteral("Der Betrag ist zu groß, um ihn genau zu rechnen."));
    return r;
}

// Kept with a positive denominator and, when built by `of`, in lowest terms. Cent and the VAT rate
// comparison depend on the sign rule; reducing keeps the numbers far from overflow.
struct Bruch {
    i128 z = 0, n = 1;
    static Bruch of(i128 z, i128 n) {
        if (n < 0) z = -z, n = -n;
        const i128 g = gcd(z, n);
        return g > 1 ? Bruch{z / g, n / g} : Bruch{z, n};
    }
    friend Bruch operator*(const Bruch& a, const Bruch& b) {
        // Cancels crosswise before multiplying, so the intermediate products stay small: 199/100 ×
        // 100/1 becomes 199/1 × 1/1.
        const i128 g1 = gcd(a.z, b.n), g2 = gcd(b.z, a.n);
        const i128 d1 = g1 > 1 ? g1 : 1, d2 = g2 > 1 ? g2 : 1;
        return of(mul(a.z / d1, b.z / d2), mul(a.n / d2, b.n / d1));
    }
    // The divisor must not be zero, as its numerator becomes the denominator. BelegSummenRechnen
    // leaves before dividing when a rate is 0.
    friend Bruch operator/(const Bruch& a, const Bruch& b) { return a * of(b.n, b.z); }
    friend Bruch operator+(const Bruch& a, const Bruch& b) {
        // Uses the least common denominator: for 1/4 + 1/6, g is 2, n is 12 and the sum is (3 +
        // 2)/12.
        const i128 g = gcd(a.n, b.n);
        const i128 n = mul(a.n / g, b.n);
        return of(mul(a.z, b.n / g) + mul(b.z, a.n / g), n);
    }
    friend Bruch operator-(const Bruch& a, const Bruch& b) { return a + Bruch{-b.z, b.n}; }
    bool isZero() const { return z == 0; }
    double toDouble() const { return double(static_cast<long double>(z) / static_cast<long double>(n)); }
};

Bruch ganz(qint64 v) {
    return Bruch{v, 1};
}

// A stored double as the decimal with `places` decimals it stands for.
Bruch dezimal(double v, int places) {
    qint64 scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    // Rounding to the scaled integer drops the binary error: 1.195 with 3 places becomes
    // 1195/1000, reduced to 239/200. The scaled value must fit 64 bits, which at 9 places allows
    // about 9.2 billion.
    return Bruch::of(std::llround(v * double(scale)), scale);
}

// Whole cents of an exact amount in currency units: to the nearest cent, ties to even, the
// rule of RoundTo2.
qint64 Cent(const Bruch& betrag) {
    const Bruch c = betrag * ganz(100);
    i128 q = c.z / c.n, r = c.z % c.n;
    // C++ division truncates towards zero, so a negative remainder is moved up and the quotient
    // down. -1.125 gives -112 rest -1/2, then -113 rest 1/2.
    if (r < 0) r += c.n, --q; // floor
    const i128 twice = 2 * r;
    // 1.125 is 112.5 cents and stays at the even 112, while 1.135 is 113.5 and goes up to 114. The
    // test is != 0 because an odd negative q leaves -1.
    if (twice > c.n || (twice == c.n && (q % 2 != 0))) ++q;
    return qint64(q);
}

Bruch ausCent(qint64 cent) {
    return Bruch::of(cent, 100);
}

// The rule's exact position total in home-currency units, and the gross amount the gross unit
// price stands for (the same before VAT is taken out).
struct PositionsBetrag {
    Bruch netto;
    Bruch brutto; // only for a gross voucher
};

PositionsBetrag positionsBetrag(const PositionsWerte& p, bool bruttobeleg) {
    // The quantity after discount, unrounded: 3 pieces at 10 % discount count as 2.7.
    const Bruch menge = dezimal(p.stueck, 3) * (ganz(100) - dezimal(p.rabatt, 6)) / ganz(100);
    const double preis = p.preis.toDouble();
    // RoundTo2 returns a double that may lie just beside the cent; times 100 and llround recover
    // the whole number of cents.
    if (!bruttobeleg) return {menge * ausCent(std::llround(RoundTo2(preis) * 100)), {}};
    const Bruch m = dezimal(p.mwst, 4);
    // Round(Preis × (100 + m)) / (100 + m): the gross unit price is kept to the cent.
    const Bruch brutto = menge * ausCent(std::llround(RoundTo2(preis * (100 + p.mwst) / 100) * 100));
    // With net price 1.99, 19 % and 3 pieces, the gross unit price is 2.37, the gross total 7.11
    // and the net 7.11 × 100 / 119, about 5.9748 rather than 5.97.
    return {brutto * ganz(100) / (ganz(100) + m), brutto};
}

// Only a lower-case "j" counts as yes; null, "n" and anything else count as no.
bool istJa(const QVariant& v) {
    return v.toString() == QLatin1String("j");
}

} // namespace

// ---- Pure arithmetic ---------------------------------------------------------------------------

QVariant PositionsPreis(const PositionsWerte& position, bool bruttobeleg) {
    // No price is not a price of 0: the total stays null and the voucher sum skips the position.
    if (position.preis.isNull()) return QVariant();
    return positionsBetrag(position, bruttobeleg).netto.toDouble();
}

BelegSummen BelegSummenRechnen(const BelegKopfWerte& kopf, const std::vector<PositionsWerte>& positionen) {
    BelegSummen s;
    if (kopf.kursStamm == 0)
        throw EBelegError(
            QStringLiteral("Die Standardwährung %1 hat keinen Kurs zum Euro! Bitte in den Einstellungen "
                           "ihren Kurs eintragen!")
                .arg(kopf.waehrungStamm));
    // Without a rate for the voucher's currency the result goes back before `berechnet` is set,
    // and BelegSummenBerechnen then leaves the head's amounts alone. A missing home rate raises
    // instead.
    if (kopf.kursBeleg == 0) return s;
    // Multiplying by k turns home currency into voucher currency, dividing turns it back. With
    // rates 2 and 1, k is 2 and 10.00 at home becomes 20.00.
    const Bruch k = dezimal(kopf.kursBeleg, 9) / dezimal(kopf.kursStamm, 9);
    // A gross voucher without VAT is summed as a net one.
    const bool g = kopf.bruttobeleg && !kopf.ohneMwst;
    const Bruch kopfMwst = dezimal(kopf.mwst, 4);
    Bruch N, G, V1, V2;
    for (const PositionsWerte& p : positionen) {
        if (p.preis.isNull()) continue; // a null total adds nothing
        // Takes the bare gross flag, not g, so that the amount matches the GESAMTPREIS that
        // PositionsPreis yields for the same position.
        const PositionsBetrag betrag = positionsBetrag(p, kopf.bruttobeleg);
        const Bruch m = dezimal(p.mwst, 4);
        // Compares the rates exactly by cross-multiplying. Positions at the head's rate go to V1,
        // all others together to V2: with a head at 19, both 7 and 0 end up in V2.
        Bruch& v = m.z * kopfMwst.n == kopfMwst.z * m.n ? V1 : V2;
        if (g) {
            // b = RoundTo2((m/100 + 1) × GESAMTPREIS × k); (m/100 + 1) × GESAMTPREIS is the gross amount
            const Bruch b = ausCent(Cent(betrag.brutto * k));
            // Takes the VAT out of the gross amount: 119.00 at 19 % holds 19 × 119 / 119 = 19.00.
            v = v + m * b / (m + ganz(100));
            G = G + b;
            continue;
        }
        // Each position is rounded to the cent in voucher currency before summing, while its VAT
        // stays exact until the end.
        const Bruch a = ausCent(Cent(betrag.netto * k));
        N = N + a;
        if (!kopf.ohneMwst) v = v + m * a / ganz(100);
    }
    // The head discount applies to the sums, not to single positions; 10 % leaves 9/10.
    const Bruch rest = (ganz(100) - dezimal(kopf.gesamtRabatt, 6)) / ganz(100);
    const qint64 n = Cent(rest * N), v1 = Cent(rest * V1), v2 = Cent(rest * V2);
    const qint64 gb = g ? Cent(rest * G) : n + v1 + v2;
    // One figure is always derived, so that net and VAT add up to gross. For 10.00 gross at 19 %,
    // the VAT 1.5966 rounds to 1.60 and the net is the remaining 8.40.
    const qint64 nf = g ? gb - v1 - v2 : n;
    // Home amounts come from the already rounded voucher amounts, so they convert the figures the
    // voucher shows.
    const qint64 n2 = Cent(ausCent(nf) / k), g2 = Cent(ausCent(gb) / k);
    const qint64 v12 = Cent(ausCent(v1) / k), v22 = Cent(ausCent(v2) / k);
    s.berechnet = true;
    s.nettoFremd = double(nf) / 100;
    s.bruttoFremd = double(gb) / 100;
    s.mwst1 = double(v1) / 100;
    s.mwst2 = double(v2) / 100;
    s.mwst1Stamm = double(v12) / 100;
    s.mwst2Stamm = double(v22) / 100;
    // Derived again rather than converted, so the home figures add up too. With k = 3, net 1.00
    // and VAT 0.19 give 0.33 + 0.06 = 0.39, where 1.19 / 3 alone would round to 0.40.
    s.bruttoStamm = double(g ? g2 : n2 + v12 + v22) / 100;
    s.nettoStamm = double(g ? g2 - v12 - v22 : n2) / 100;
    return s;
}

QString BruttoDMText(double brutto) {
    // 1.95583 is the fixed number of DM to the euro; 100.00 comes to 195.58.
    return vcl::FormatFloat(QStringLiteral("#,##0.00"), brutto * 1.95583) + QStringLiteral(" DM");
}

// ---- Over the datasets -------------------------------------------------------------------------

namespace {

// Latin-1 is enough for the plain ASCII column names used here; texts with umlauts go through
// QStringLiteral.
QString S(const char* name) {
    return QString::fromLatin1(name);
}

PositionsWerte positionsWerte(const db::DataSet& positionen) {
    PositionsWerte p;
    // The price stays a variant to keep null apart from 0; null in the other fields reads as 0.
    p.preis = positionen.value(S("PREIS"));
    p.stueck = positionen.value(S("STUECK")).toDouble();
    p.rabatt = positionen.value(S("RABATT")).toDouble();
    p.mwst = positionen.value(S("MWST")).toDouble();
    return p;
}

void setzeWennAnders(db::DataSet& ds, const char* name, const QVariant& v) {
    db::Field* f = ds.fieldByName(S(name));
    const QVariant old = f->value();
    // Null and 0 count as different. An equal value is not written, which lets checkBrowseMode in
    // BelegSummenBerechnen drop the edit without a post.
    if (old.isNull() != v.isNull() || (!v.isNull() && old.toDouble() != v.toDouble())) f->setValue(v);
}

db::Table& stammWaehrung() {
    if (!GlobalTables || !GlobalTables->IBDefaultWaehrungTable->active() ||
        GlobalTables->IBDefaultWaehrungTable->isEmpty())
        throw EBelegError(QStringLiteral("Keine Währungsvorgabe vorhanden! Bitte in den Einstellungen eine "
                                         "Standardwährung festlegen!"));
    return *GlobalTables->IBDefaultWaehrungTable;
}

} // namespace

void PositionsPreisBerechnen(db::DataSet& beleg, db::DataSet& positionen) {
    // Does nothing outside an edit, so a caller walking through the rows has to open each one
    // first.
    if (!positionen.isEditing()) return;
    const bool brutto = istJa(beleg.value(S("BRUTTOBELEG")));
    setzeWennAnders(positionen, "GESAMTPREIS", PositionsPreis(positionsWerte(positionen), brutto));
}

void BelegSummenBerechnen(db::DataSet& beleg, db::DataSet& positionen) {
    // Fetched before the state checks, so a missing default currency raises even when the voucher
    // is not being edited.
    db::Table& waehrung = stammWaehrung();
    if (!beleg.isEditing() || !positionen.active()) return;

    const int recNo = positionen.recNo();
    const bool warBearbeitet = positionen.isEditing();
    SummenBerechnungLaeuft = true;
    positionen.disableControls();
    // The order matters: the cursor returns while the flag is still up and the controls are off,
    // then both are released, and only then is the clerk's edit reopened. The row count is checked
    // because posting may have left fewer rows.
    auto zurueck = [&] {
        if (recNo > 0 && positionen.recordCount() >= recNo) positionen.setRecNo(recNo);
        SummenBerechnungLaeuft = false;
        positionen.enableControls();
        if (warBearbeitet && !positionen.isEditing()) positionen.edit();
    };
    // Kept apart from the main try because the two failures end differently: here the clerk's open
    // edit must survive, in the loop the edit is cancelled.
    try {
        if (positionen.isEditing()) positionen.post();
    } catch (...) {
        zurueck(); // the clerk's refused position stays as it is
        throw;
    }
    try {
        positionen.first();
        BelegKopfWerte kopf;
        kopf.bruttobeleg = istJa(beleg.value(S("BRUTTOBELEG")));
        kopf.ohneMwst = istJa(beleg.value(S("OHNEMWST")));
        kopf.mwst = beleg.value(S("MWST")).toDouble();
        kopf.gesamtRabatt = beleg.value(S("GESAMTRABATT")).toDouble();
        kopf.kursBeleg = beleg.value(S("BELEGWAEHRUNG_KURSZUEURO")).toDouble();
        kopf.kursStamm = waehrung.value(S("KURSZUEURO")).toDouble();
        kopf.waehrungStamm = waehrung.value(S("KUERZEL")).toString().trimmed();
        std::vector<PositionsWerte> werte;
        // With a rate missing no position is touched; BelegSummenRechnen then raises or returns an
        // uncalculated result.
        if (kopf.kursBeleg != 0 && kopf.kursStamm != 0) {
            for (; !positionen.eof(); positionen.next()) {
                positionen.edit();
                PositionsPreisBerechnen(beleg, positionen);
                positionen.checkBrowseMode(); // an unchanged position is not written again
                // Read after the new total is settled and before moving on, one entry per row.
                werte.push_back(positionsWerte(positionen));
            }
        }
        const BelegSummen s = BelegSummenRechnen(kopf, werte);
        // Also called when nothing was calculated. The flag needs an explicit "n", so a null
        // OHNEMWST passes false although the calculation treats it as with VAT.
        if (BelegSummenAnzeigen)
            BelegSummenAnzeigen(BruttoDMText(s.bruttoFremd),
                                beleg.value(S("OHNEMWST")).toString() == QLatin1String("n"));
        // The voucher's state is asked again because the position posts and the display hook ran
        // in between.
        if (s.berechnet && beleg.isEditing()) {
            // In the head GESAMTPREIS is the gross sum in voucher currency; in a position the same
            // name holds the net total in home currency.
            beleg.setValue(S("GESAMTPREIS"), s.bruttoFremd);
            beleg.setValue(S("MWST1"), s.mwst1);
            beleg.setValue(S("MWST2"), s.mwst2);
            beleg.setValue(S("NETTOSUMME_FREMD"), s.nettoFremd);
            beleg.setValue(S("NETTOSUMME_STAMM"), s.nettoStamm);
            beleg.setValue(S("MWST1_STAMM"), s.mwst1Stamm);
            beleg.setValue(S("MWST2_STAMM"), s.mwst2Stamm);
            beleg.setValue(S("GESAMTPREIS_STAMM"), s.bruttoStamm);
        }
    } catch (...) {
        // The refused position gives up its edit, so going back does not try to write it again.
        if (positionen.isEditing()) positionen.cancel();
        zurueck();
        throw;
    }
    zurueck();
}

// ---- Customer copy -----------------------------------------------------------------------------

void KundeInBelegUebernehmen(db::DataSet& beleg, db::DataSet& adresse, int kundenNr) {
    beleg.setValue(S("KUNDENNR"), kundenNr);
    if (adresse.value(S("KUNDENNR")).toInt() != kundenNr || adresse.isEmpty()) {
        // The address is read again only when it stands on another customer and is a query with a
        // KUNDENNR parameter; any other dataset must already be on the right row.
        if (auto* q = qobject_cast<db::Query*>(&adresse); q && q->paramNames().contains(S("KUNDENNR"))) {
            q->close();
            q->setParam(S("KUNDENNR"), kundenNr);
            q->open();
        }
    }
    auto text = [&](const char* column) { return adresse.value(S(column)).toString(); };
    auto cut = [&](const char* column, const QString& value) {
        SetFieldTextCut(*beleg.fieldByName(S(column)), value);
    };
    cut("KUNDENFIRMA", text("FIRMA"));
    cut("KUNDENFIRMA2", text("FIRMA2"));
    QString name = text("NAME");
    cut("KUNDENNAME", name);
    const QString anrede = text("ANREDE");
    // "Herr" and "Meier" give "Herrn Meier", the form used in an address; "Frau" gives "Frau
    // Meier". "Firma" or an empty salutation leaves the plain name written above.
    if (!name.isEmpty() && !anrede.isEmpty() && anrede != QLatin1String("Firma")) {
        name = anrede == QLatin1String("Herr") ? QStringLiteral("Herrn ") + name
                                               : anrede + QLatin1Char(' ') + name;
        cut("KUNDENNAME", name);
    }
    cut("KUNDENSTRASSE", text("STRASSE"));
    cut("KUNDENPLZORT", text("PLZ") + QLatin1Char(' ') + text("ORT"));
    cut("KUNDENLAND", text("LANDESKENNZAHL"));
    beleg.setValue(S("BELEGWAEHRUNG"), adresse.value(S("WAEHRUNG_VK")));
    cut("KUNDENUMSTID", text("USTID"));
    beleg.setValue(S("VERSANDPERMAIL"), adresse.value(S("RECHNUNGPERMAIL")));
    // A postal address marked as wrong switches printing off whatever the customer's own setting
    // says; the mail flag is not affected.
    beleg.setValue(S("VERSANDPERDRUCK"), istJa(adresse.value(S("POSTANSCHRIFT_FALSCH")))
                                             ? QVariant(QStringLiteral("n"))
                                             : adresse.value(S("RECHNUNGPERDRUCK")));
    beleg.setValue(S("OHNEMWST"), adresse.value(S("OHNEMWST")));
    beleg.setValue(S("ZAHLUNGSART"), adresse.value(S("ZAHLUNGSART")));
    for (const char* bank : {"BANKDATEN_BANKNAME", "BANKDATEN_KONTONR", "BANKDATEN_BLZ", "BANKDATEN_INHABER"})
        cut(bank, text(bank));
    beleg.setValue(S("BELEGWAEHRUNG"), adresse.value(S("WAEHRUNG_VK")));
    // This flag and OHNEMWST change how the voucher is summed, and nothing is recalculated here,
    // so BelegSummenBerechnen has to run afterwards.
    beleg.setValue(S("BRUTTOBELEG"), adresse.value(S("BRUTTOBELEGE")));
    // The login is matched without regard to case; when no user matches, SACHBEARBEITER is set to
    // an empty text.
    const QVariant sachbearbeiter = db::Sql::scalar(
        beleg.database(), beleg.transaction(),
        QStringLiteral("select Name from PROGRAMMBENUTZER where upper(Benutzer) = upper(:BENUTZER)"),
        {{S("BENUTZER"), GlobalSettings.UserName}});
    cut("SACHBEARBEITER", sachbearbeiter.toString());
}

// ---- Articles ----------------------------------------------------------------------------------

namespace {

db::DataSet& positionenDesEditors() {
    // Tests Beleg too although only Positionen is returned: kundeDesBelegs dereferences it
    // unchecked, so this function has to be called first.
    if (!AktuellerBelegEditor.Positionen || !AktuellerBelegEditor.Beleg)
        throw EBelegError(QStringLiteral("Kein Beleg zum Bearbeiten geöffnet."));
    return *AktuellerBelegEditor.Positionen;
}

db::Database* hauptDatenbank() {
    // The editor's own database comes first; the main one serves lookups made with no voucher
    // open.
    if (AktuellerBelegEditor.Positionen) return AktuellerBelegEditor.Positionen->database();
    if (!GlobalTables) throw EBelegError(QStringLiteral("Keine Datenbank für die Artikeldaten geöffnet."));
    return GlobalTables->IBMainDatabase();
}

db::Transaction* lesenIn() {
    // With an open editor, lookups read in its transaction and see the same state as the
    // positions.
    return AktuellerBelegEditor.Positionen ? AktuellerBelegEditor.Positionen->transaction() : nullptr;
}

// One row of an article as column -> value; empty when none.
QMap<QString, QVariant> artikelZeile(const QString& columns, const QVariant& nr, const QString& extra = {}) {
    db::Sql q(hauptDatenbank(), lesenIn());
    // Columns and the extra condition become part of the SQL text, so callers pass fixed strings;
    // the article number is bound as a parameter.
    q.setSql(QStringLiteral("select %1 from LAGERDATEN where ArtikelNummer = :NR%2").arg(columns, extra));
    q.setParam(S("NR"), nr);
    q.execute();
    QMap<QString, QVariant> row;
    if (q.next())
        for (int i = 0; i < q.columnCount(); ++i)
            row.insert(q.columns()[i].name.toUpper(), q.value(i));
    q.close();
    return row;
}

bool leer(const QVariant& nr) {
    return nr.isNull() || nr.toString().trimmed().isEmpty();
}

// A new position right after the current one, of the same voucher, with its id drawn.
void positionDanach(db::DataSet& positionen) {
    // Read before the insert, which makes the new, empty row the current one.
    const QVariant belegNr = positionen.value(S("BELEGNR"));
    InsertAfterCurrent(positionen);
    // Voucher number and id are filled only while still null, so values the insert has already set
    // are kept and no generator number is wasted.
    if (positionen.value(S("BELEGNR")).isNull()) positionen.setValue(S("BELEGNR"), belegNr);
    if (positionen.value(S("POSITIONSID")).isNull())
        positionen.setValue(S("POSITIONSID"), GenId(*positionen.database(), S("G_POSITIONSID"), 1));
}

int kundeDesBelegs() {
    return AktuellerBelegEditor.Beleg->value(S("KUNDENNR")).toInt();
}

} // namespace

QString ArtikelartBeschreibung(const QString& artikelart) {
    return db::Sql::scalar(hauptDatenbank(), lesenIn(),
                           QStringLiteral("select BESCHREIBUNG from Artikelarten where ArtikelArt = :ART"),
                           {{S("ART"), artikelart}})
        .toString();
}

bool ArtikelartHatArtikel(const QString& artikelart) {
    // One unblocked article is enough. The column is upper-cased to match the search form of the
    // argument, and a null Gesperrt does not count as unblocked.
    return !db::Sql::scalar(hauptDatenbank(), lesenIn(),
                            QStringLiteral("select first 1 1 from LAGERDATEN where upper(ArtikelArt) = :ART "
                                           "and Gesperrt = 'n'"),
                            {{S("ART"), UpperCaseForSearch(artikelart)}})
                .isNull();
}

bool StaffelpreisSetzen(const QVariant& artikelNr, double stueck) {
    db::DataSet& pos = positionenDesEditors();
    if (!pos.isEditing()) pos.edit();
    const bool reseller =
        IsCustomerFlagSet(*hauptDatenbank(), kundeDesBelegs(), S("KUNDENNR"), S("ResellerPreise"));
    const auto a = artikelZeile(
        S("Staffelpreise, Stueck_Stufe_2, Stueck_Stufe_3, Stueck_Stufe_4, Stueck_Stufe_5, Stueck_Stufe_6, "
          "Preis_Netto_VK, Preis_Netto_Vk_Stufe_2, Preis_Netto_Vk_Stufe_3, Preis_Netto_Vk_Stufe_4, "
          "Preis_Netto_Vk_Stufe_5, Preis_Netto_Vk_Stufe_6, Preis_Reseller_VK, Preis_Reseller_Vk_Stufe_2, "
          "Preis_Reseller_Vk_Stufe_3, Preis_Reseller_Vk_Stufe_4, Preis_Reseller_Vk_Stufe_5, "
          "Preis_Reseller_Vk_Stufe_6, VVG_MWST, VVG_ABSOLUT"),
        artikelNr);
    // The lookup does not ask for Gesperrt, so a blocked article that is already on the voucher
    // can still be priced again.
    if (a.isEmpty()) return false;
    auto schwelle = [&](int t) { return a.value(QStringLiteral("STUECK_STUFE_%1").arg(t)).toDouble(); };
    int t = 1;
    if (istJa(a.value(S("STAFFELPREISE"))) && stueck >= 2 && !(schwelle(2) > stueck)) {
        t = 2;
        // Climbs while the next threshold is set and reached; a 0 ends the ladder. With thresholds
        // 10, 50 and 0 for levels 2 to 4, 60 pieces stop at level 3.
        while (t < 6 && !(schwelle(t + 1) > stueck || schwelle(t + 1) == 0))
            ++t;
    }
    const QString art = reseller ? S("RESELLER") : S("NETTO");
    // Level 1 has no suffix in its column name: PREIS_NETTO_VK, but PREIS_NETTO_VK_STUFE_3 for
    // level 3.
    pos.setValue(S("PREIS"), a.value(t == 1 ? QStringLiteral("PREIS_%1_VK").arg(art)
                                            : QStringLiteral("PREIS_%1_VK_STUFE_%2").arg(art).arg(t)));
    const double vvg = a.value(S("VVG_ABSOLUT")).toDouble();
    if (vvg != 0) {
        // The fee row is recognised by its text alone, the article's name plus " VVG". It is built
        // here because the cursor is about to leave the article row.
        const QString gebuehr = pos.value(S("BEZEICHNUNG")).toString() + QStringLiteral(" VVG");
        if (pos.isEditing()) pos.post();
        const bool weiter = pos.moveBy(1) == 1;
        // An existing fee row just gets the new quantity, so changing the quantity repeatedly does
        // not pile up fee rows.
        if (weiter && pos.value(S("BEZEICHNUNG")).toString() == gebuehr) {
            pos.edit();
            pos.setValue(S("STUECK"), stueck);
        } else {
            // Steps back to the article, or the fee would be inserted below the next position
            // instead of directly under its article.
            if (weiter) pos.prior();
            positionDanach(pos);
            pos.setValue(S("STUECK"), stueck);
            pos.setValue(S("ARTIKELART"), S("VVG"));
            pos.setValue(S("BEZEICHNUNG"), gebuehr);
            pos.setValue(S("PREIS"), vvg);
            pos.setValue(S("MWST"), a.value(S("VVG_MWST")));
        }
        pos.post();
        pos.refresh();
        // Nothing here moves back to the article row, so a caller must have written the article's
        // own fields before calling.
        pos.edit();
    }
    return true;
}

void LagerbestandPruefen(const QVariant& artikelNr, double stueck) {
    if (leer(artikelNr)) return;
    const auto a = artikelZeile(S("MIT_BESTAND, BESTAND"), artikelNr);
    // A warning only; the position is kept. Stock equal to the quantity passes, and an unknown
    // article or one without stock keeping stays silent.
    if (istJa(a.value(S("MIT_BESTAND"))) && a.value(S("BESTAND")).toDouble() < stueck)
        MessageDlgOrLog(QStringLiteral("Die angegebene Stückzahl überschreitet den Artikelbestand im Lager!"),
                        vcl::MsgDlgType::Warning, vcl::mbOK);
}

bool ArtikelEinfuegen(const QVariant& artikelNr) {
    // Returns before `ende` exists, so a nested call does not lower the outer call's flag.
    if (ArtikelFuellungLaeuft) return false;
    ArtikelFuellungLaeuft = true;
    // Lowers the flag on every way out, including exceptions; left up, it would block all later
    // inserts.
    struct Ende {
        ~Ende() { ArtikelFuellungLaeuft = false; }
    } ende;
    db::DataSet& pos = positionenDesEditors();
    if (leer(artikelNr)) {
        // A blank number clears just this field; text, price and discount of the position stay.
        pos.fieldByName(S("ARTIKELNUMMER"))->clear();
        return false;
    }
    const auto a = artikelZeile(S("ArtikelArt, Bezeichnung, MwSt, Provision_Prozent, Beschreibung_Drucken, "
                                  "Beschreibung"),
                                artikelNr, S(" and Gesperrt = 'n'"));
    // An unknown or blocked article leaves the position unchanged.
    if (a.isEmpty()) return false;
    const QString art = a.value(S("ARTIKELART")).toString();
    pos.setValue(S("ARTIKELNUMMER"), artikelNr);
    pos.setValue(S("ARTIKELART"), art);
    SetFieldTextCut(*pos.fieldByName(S("BEZEICHNUNG")), a.value(S("BEZEICHNUNG")).toString());
    pos.setValue(S("MWST"), a.value(S("MWST")));
    pos.setValue(S("PROVISION_PROZENT"), a.value(S("PROVISION_PROZENT")));
    const double rabatt = GlobalTables->GetDiscount(art, QString(), kundeDesBelegs(), -1);
    // A discount of 0 is stored as null, which also removes the one left by a previous article.
    if (rabatt != 0)
        pos.setValue(S("RABATT"), rabatt);
    else
        pos.fieldByName(S("RABATT"))->clear();
    // Read now because StaffelpreisSetzen may leave the cursor on a fee row, and the description
    // lines move it further.
    const double stueck = pos.value(S("STUECK")).toDouble();
    StaffelpreisSetzen(artikelNr, stueck);
    if (istJa(a.value(S("BESCHREIBUNG_DRUCKEN")))) {
        const QStringList zeilen =
            a.value(S("BESCHREIBUNG")).toString().split(QRegularExpression(S("\r\n|\n|\r")));
        for (const QString& zeile : zeilen) {
            if (zeile.isEmpty()) continue;
            // Each line goes below the row inserted before it, which keeps the text in order and
            // puts it after a fee row. No price is set, and a null price adds nothing to the sums.
            positionDanach(pos);
            pos.setValue(S("ARTIKELART"), art);
            SetFieldTextCut(*pos.fieldByName(S("BEZEICHNUNG")), zeile);
        }
    }
    LagerbestandPruefen(artikelNr, stueck);
    return true;
}
