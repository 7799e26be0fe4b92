/*
 * Turns billable objects (class C nets, servers, virtual hosts, domains, redirects, services, SQL
 * accounts) into positions of a document. TAbrechnungsDaten::Lesen has to run first: it loads
 * templates, discounts, traffic and, on request, the objects of a customer range. A routine then
 * wraps the current row of an object dataset in an Abrechnung. perioden writes set-up and periods
 * from it, except for one-time services, and traffic adds the months of servers and virtual hosts.
 * The position dataset is the shared cursor: the row the caller began is filled first, and
 * neuePosition posts it before opening another. The object rows are only read here, so marking
 * them as billed is left to the caller.
 */
#include "orders/uAbrechnung.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "orders/uBelegModell.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <cmath>

namespace {

// Decodes as UTF-8 because some literals passed here hold umlauts, as in "Einrichtungskosten für
// ".
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// ---- Reading -----------------------------------------------------------------------------

QString intervallSpalten(const char* alias) {
    // The alias is glued on without a dot, so a caller that needs one passes it along, as in "a.".
    // The order 0 to 8 is a contract: Lesen fetches these columns by position and stores them
    // under the same index that Rabatt later uses as the interval code.
    QStringList spalten;
    for (int i = 0; i < 9; ++i)
        spalten << QString::fromLatin1(alias) + RabattIntervallSpalte(i);
    return spalten.join(QStringLiteral(", "));
}

// One input statement over the customer range, noted in the list.
struct Leser {
    db::Database& database;
    db::Transaction* tr;
    // Both ends belong to the range, since the statements use BETWEEN.
    int von, bis;
    QStringList& anweisungen;

    // Runs a statement to its end and calls zeile once per row; the row is valid only inside that
    // call. The range is bound only when the statement names VON, because the statements on
    // ARTIKELARTEN, DEFAULTSETTINGS and TRAFFICKOSTEN have no customer range.
    template <typename F> void lesen(const QString& text, F&& zeile) {
        anweisungen << text;
        db::Sql q(&database, tr);
        q.setSql(text);
        if (q.paramNames().contains(QStringLiteral("VON"), Qt::CaseInsensitive)) {
            q.setInt(QStringLiteral("VON"), von);
            q.setInt(QStringLiteral("BIS"), bis);
        }
        q.execute();
        while (q.next())
            zeile(q);
    }
    // Unlike lesen, this leaves the dataset open for the caller to walk through. It is closed
    // first so that a second Lesen can swap database, transaction and text on the same query.
    void oeffnen(db::Query& ds, const QString& text) {
        anweisungen << text;
        ds.close();
        ds.setDatabase(&database);
        ds.setTransaction(tr);
        ds.setReadOnly(true);
        ds.setSql(text);
        // The test is on the literal ":VON", in capitals, so a statement for this method must
        // spell the parameter that way to get its range.
        if (text.contains(QStringLiteral(":VON"))) {
            ds.setParam(QStringLiteral("VON"), von);
            ds.setParam(QStringLiteral("BIS"), bis);
        }
        ds.open();
    }
};

// Collects the unbilled months per object. The join passed in must give the owning table the alias
// o, because the customer range is tested on o.KUNDE; the traffic rows themselves are only reached
// through it.
void trafficLesen(Leser& l, const char* tabelle, const char* objektSpalte, const char* join,
                  QHash<int, QVector<TTrafficMonat>>& ziel) {
    ziel.clear();
    l.lesen(
        QStringLiteral("SELECT t.%2, t.TRAFFICID, t.MONAT, t.ANZAHLMB FROM %1 t %3 "
                       "WHERE o.KUNDE BETWEEN :VON AND :BIS AND t.ABGERECHNET = 'n' "
                       "ORDER BY t.%2, t.MONAT, t.TRAFFICID")
            .arg(QLatin1String(tabelle), QLatin1String(objektSpalte), QLatin1String(join)),
        [&](db::Sql& q) {
            // Rows arrive sorted by object and month, so appending keeps a vector in month order,
            // and traffic later writes its positions in that order.
            ziel[q.value(0).toInt()].append({q.value(1).toInt(), q.value(2).toDate(), q.value(3).toDouble()});
        });
}

// ---- The object row ----------------------------------------------------------------------

QVariant wert(db::DataSet& ds, const char* spalte) {
    // A nullptr column name and a column the dataset lacks both give an invalid value, which reads
    // as 0, an empty text or an invalid date. The type table relies on this for the columns a type
    // does not have.
    db::Field* f = spalte ? ds.findField(S(spalte)) : nullptr;
    return f ? f->value() : QVariant();
}
// A null or absent column equals neither 'j' nor 'n'. It therefore matters which letter a caller
// tests: a null set-up flag bills no set-up, while a null VERTRAG counts as a contract.
bool ist(db::DataSet& ds, const char* spalte, const char* jn) {
    return wert(ds, spalte).toString() == QLatin1String(jn);
}
QString text(db::DataSet& ds, const char* spalte) {
    return wert(ds, spalte).toString();
}
// The short date format, "15.01.2025". Written directly: FormatDateTime goes through a local
// date-time for every call, a cost the run pays twice per period position.
QString datumText(const QDate& d) {
    // The fill character for the padding, so that 5 March 2025 reads "05.03.2025".
    const QChar null(QLatin1Char('0'));
    return QStringLiteral("%1.%2.%3")
        .arg(d.day(), 2, 10, null)
        .arg(d.month(), 2, 10, null)
        .arg(d.year(), 4, 10, null);
}
QString zeitraum(const QDate& von, const QDate& bis) {
    return vcl::Format(QStringLiteral("%s bis %s"), {datumText(von), datumText(bis)});
}

// ---- The per-type table ------------------------------------------------------------------

enum class Einrichtung {
    Immer,    // regardless of the active test
    NurAktiv, // only while the object is active (virtual hosts)
    NachGate, // the active and date gate comes first (SQL accounts)
    Keine,    // never (redirects)
};

// Describes an object type by its column names, so that perioden can serve them all without
// knowing the table behind the dataset. Pass the constants below by reference and do not copy
// them, as perioden recognises the service row by its address.
struct TObjektArt {
    const char* code;
    const char* schluessel;
    const char* aktiv; // column that must be 'j'; nullptr: always active
    const char* einrichtungPreis;
    const char* einrichtungPreisReseller; // nullptr: no reseller price
    const char* einrichtungFlag;
    const char* periodenPreis;
    const char* periodenPreisReseller;
    int preisMonate; // months the period price is stated for (a domain's yearly price: 12)
    const char* anker;
    const char* intervall;
    const char* rabattArt;
    Einrichtung einrichtung;
};

// clang-format off
// code, key, active column, set-up price (reseller), set-up flag, period price (reseller), months
// of the period price, anchor, interval, discount type, set-up rule
const TObjektArt kClassC{"CLC", "CLASSC_ID", "AKTIV", "PREIS_EINRICHTUNG_VK", "PREIS_EINRICHTUNG_RESELLER",
    "EINRICHTUNG_ABGERECHNET", "PREIS_VK", "PREIS_VK_RESELLER", 1, "EINGERICHTET_AM", "ZAHLUNGSINTERVALL", "CLC",
    Einrichtung::Immer};
// Servers and virtual hosts both look up their discounts under WSP, with the storage type as the
// specific key, so a discount on a storage type reaches both.
const TObjektArt kServer{"SRV", "SERVERID", "SERVER_AKTIV", "PREIS_EINRICHTUNG_VK", "PREIS_EINRICHTUNG_RESELLER",
    "EINRICHTUNG_ABGERECHNET", "PREIS_VK", "PREIS_VK_RESELLER", 1, "EINGERICHTET_AM", "ZAHLUNGSINTERVALL", "WSP",
    Einrichtung::Immer};
const TObjektArt kVirtHost{"VHS", "VIRTUELLEHOSTID", "ACCOUNTAKTIV", "EINRICHTUNGSKOSTEN", nullptr,
    "EINRICHTUNG_ABGERECHNET", "PREIS_VK_PRO_MONAT", nullptr, 1, "EINGERICHTET_AM", "ZAHLUNGSINTERVALL", "WSP",
    Einrichtung::NurAktiv};
// Active means AKTIV 'j' and CLOSE 'n' (set by DomainAbrechnen).
const TObjektArt kDomain{"DOM", "DOMAINID", nullptr, "EINRICHTUNGSKOSTEN", nullptr,
    "EINRICHTUNG_ABGERECHNET", "PREIS_VK_PRO_JAHR", nullptr, 12, "EINGERICHTET_AM", "ZAHLUNGSINTERVALL", "DOM",
    Einrichtung::Immer};
// No set-up columns at all: Einrichtung::Keine keeps perioden from reading them, and the nullptr
// price counts as 0.
const TObjektArt kRedirect{"RED", "DOMAINID", "AKTIV", nullptr, nullptr,
    nullptr, "PREIS_VK_PRO_MONAT", nullptr, 1, "EINGERICHTETAM", "ZAHLUNGSINTERVALL", "RED",
    Einrichtung::Keine};
// The set-up columns carry the lump sum here. The flag EINMALIG_ABGERECHNET serves twice: as the
// set-up flag of a contract, and as the gate of a one-time service in DienstleistungAbrechnen.
const TObjektArt kDienstleistung{"DLS", "ID", nullptr, "PAUSCHALPREIS", nullptr,
    "EINMALIG_ABGERECHNET", "PREIS_VK_MONATLICH", nullptr, 1, "DATUM", "BUCHUNGSINTERVALL", "DLS",
    Einrichtung::Immer};
const TObjektArt kSQLAccount{"SQL", "SQLID", "AKTIV", "PREIS_EINRICHTUNG_VK", nullptr,
    "EINRICHTUNG_ABGERECHNET", "PREIS_VK", nullptr, 1, "EINGERICHTET_AM", "ZAHLUNGSINTERVALL", "SQL",
    Einrichtung::NachGate};
// clang-format on

// One call of a routine: the object, what the type's table says, and the texts' arguments.
struct Abrechnung {
    // Holds references to the datasets, the type row and the data, so an Abrechnung must not
    // outlive the routine that builds it. A type without an active column starts as active;
    // DomainAbrechnen overrides this afterwards.
    Abrechnung(db::DataSet& b, db::DataSet& p, db::DataSet& o, const TObjektArt& t,
               const TAbrechnungsDaten& d, const QDate& bis, bool r, QVariantList args)
        : beleg(b), pos(p), obj(o), art(t), daten(d), abrechnenBis(bis), reseller(r),
          argumente(std::move(args)), aktiv(!t.aktiv || ist(o, t.aktiv, "j")) {}
    db::DataSet& beleg;
    db::DataSet& pos;
    db::DataSet& obj;
    const TObjektArt& art;
    const TAbrechnungsDaten& daten;
    QDate abrechnenBis;
    bool reseller = false;
    QVariantList argumente;
    // The master-data key for a customer's specific discount. Left empty, as for class C nets,
    // redirects and SQL accounts, it makes Rabatt skip that source.
    QString rabattId;
    bool aktiv;
    int stueck = 1; // quantity of the lump sum and the periods

    QString vorlage() const { return daten.Vorlage(QLatin1String(art.code)); }
    // The arguments fill the placeholders of the template from ARTIKELARTEN by position, so their
    // order in the routines has to match the stored text.
    QString bezeichnung() const { return vcl::Format(vorlage(), argumente); }
    int schluessel() const { return wert(obj, art.schluessel).toInt(); }
    int kunde() const { return beleg.value(QStringLiteral("KUNDENNR")).toInt(); }
    int intervall() const { return wert(obj, art.intervall).toInt(); }
    // The reseller price applies only where the type names a column for it; otherwise a reseller
    // pays the sale price. A named column that is null gives 0 and does not fall back.
    double preis(const char* spalte, const char* resellerSpalte) const {
        return wert(obj, reseller && resellerSpalte ? resellerSpalte : spalte).toDouble();
    }
    void setze(const char* spalte, const QVariant& v) const { pos.setValue(S(spalte), v); }
    // Takes the interval code, not the number of months. A discount of 0 is stored as null, so the
    // position shows no discount instead of a zero.
    void rabatt(int intervallCode) const {
        const double r = daten.Rabatt(QLatin1String(art.rabattArt), rabattId, kunde(), intervallCode);
        setze("RABATT", r == 0 ? QVariant() : QVariant(r));
    }
    // Posts the filled position (through InsertAfterCurrent) and starts the next one.
    void neuePosition(const char* code) const {
        // The row the caller began never passes through here, so its ARTIKELART must already be
        // set; rows opened here get theirs on the next line.
        InsertAfterCurrent(pos);
        setze("ARTIKELART", S(code));
    }
    void abschliessen() const { PositionsPreisBerechnen(beleg, pos); }
    // Only a row still in insert state is dropped, so a position that was already posted stays.
    void verwerfen() const {
        if (pos.state() == db::DataSetState::Insert) pos.cancel();
    }
    // A set-up or one-time position: no period dates, the discount of interval −1.
    void einmalig(const QString& bezeichnung, const QVariant& preis, const QVariant& menge) const {
        setze("INTERNENR", schluessel());
        setze("EINRICHTUNGSPOSITION", S("j"));
        setze("BEZEICHNUNG", bezeichnung);
        setze("PREIS", preis);
        setze("STUECK", menge);
        // The code -1 lies outside 0 to 8, so Rabatt leaves both interval discounts out and only
        // the customer's own discounts can count.
        rabatt(-1);
    }
    [[noreturn]] void ablehnen(const char* muster, const QVariantList& argumente) const {
        throw EAbrechnungError(vcl::Format(S(muster), argumente));
    }
};

// The last day already billed, inclusive; invalid for an object that was never billed.
QDate abgerechnetBis(db::DataSet& obj) {
    return wert(obj, "ABGERECHNET_BIS").toDate();
}

// Steps 1 to 4 of the period types: set-up, gate, periods. True when the periods ran.
bool perioden(Abrechnung& a) {
    const TObjektArt& art = a.art;
    const QDate bis = abgerechnetBis(a.obj);
    // Due means active and not yet billed up to abrechnenBis. With ABGERECHNET_BIS 31.01.2025, a
    // run up to 31.01.2025 finds nothing due, while a run up to 28.02.2025 does.
    const bool faellig = a.aktiv && !(bis.isValid() && bis >= a.abrechnenBis);
    // These two types stop here when nothing is due. The others go on, because their set-up can be
    // owed even though no period is.
    if (art.einrichtung == Einrichtung::NachGate || art.einrichtung == Einrichtung::Keine) {
        if (!faellig) {
            a.verwerfen();
            return false;
        }
    }
    const double einrichtungPreis =
        art.einrichtungPreis ? a.preis(art.einrichtungPreis, art.einrichtungPreisReseller) : 0;
    // The flag must be exactly 'n'. A price of 0 creates no set-up position, and a virtual host
    // also has to be active.
    const bool einrichtung = art.einrichtung != Einrichtung::Keine && ist(a.obj, art.einrichtungFlag, "n") &&
                             einrichtungPreis != 0 && (art.einrichtung != Einrichtung::NurAktiv || a.aktiv);

    // Refused before anything is written: a null anchor would bill every month since 1899.
    const QDate anker = wert(a.obj, art.anker).toDate();
    // An object with neither set-up nor periods to bill may lack the date; it simply yields no
    // position.
    if ((einrichtung || faellig) && !anker.isValid())
        a.ablehnen("Kein Einrichtungsdatum bei %s %d, das Objekt kann nicht abgerechnet werden!",
                   {S(art.code), a.schluessel()});
    const int monate = PaymentIntervalMonths(a.intervall());
    // Checked only when periods follow, so an unusable interval does not block a set-up on its
    // own. It stands before the set-up is written, so a refusal leaves no half-billed object
    // behind.
    if (faellig && monate < 1)
        a.ablehnen("Ungültiges Zahlungsintervall %d bei %s %d!",
                   {a.intervall(), S(art.code), a.schluessel()});

    if (einrichtung) {
        // A service's lump sum reads as the service itself and carries no date.
        const bool dienstleistung = &art == &kDienstleistung;
        // The quantity is a.stueck, so a service contract with an ANZAHL_VERTRAEGE of 3 is charged
        // its lump sum three times.
        a.einmalig((dienstleistung ? QString() : S("Einrichtungskosten für ")) + a.bezeichnung(),
                   einrichtungPreis, a.stueck);
        if (!dienstleistung) a.setze("ZEITRAUM", datumText(anker));
        a.abschliessen();
        a.neuePosition(art.code);
        // Puts the day before the anchor into the new row, which the loop reads back as its
        // starting point: with an anchor of 15.01.2025 it holds 14.01.2025, and the first period
        // starts on 15.01.2025.
        a.setze("ALTESABGERECHNETBIS", anker.addDays(-1));
    } else if (anker.isValid()) {
        // Picks the later of the two starting points. With an anchor of 15.01.2025 and billing
        // done up to 31.03.2025, the next period starts on 01.04.2025; with an anchor of
        // 01.06.2025 it starts there and leaves the gap unbilled.
        a.setze("ALTESABGERECHNETBIS", !bis.isValid() || anker > bis ? anker.addDays(-1) : bis);
    }
    // After a set-up this drops the empty row neuePosition has just opened; without one it drops
    // the row the caller began.
    if (!faellig) {
        a.verwerfen();
        return false;
    }

    const double periodenPreis = a.preis(art.periodenPreis, art.periodenPreisReseller);
    // Compares pointers, not text, which works because art is one of the constants above. For the
    // other types the DNS price stays 0 and the extra row is skipped.
    const double dns = art.code == kDomain.code ? wert(a.obj, "PREIS_DNS_VK").toDouble() : 0;
    // The field written just above is the only carrier of the starting point, so both branches
    // must have set it before this line.
    QDate start = a.pos.value(QStringLiteral("ALTESABGERECHNETBIS")).toDate();
    for (;;) {
        // start holds the last billed day at this point, in the first round and in later ones, and
        // moves to the first day of the new period.
        start = start.addDays(1);
        a.setze("INTERNENR", a.schluessel());
        a.setze("EINRICHTUNGSPOSITION", S("n"));
        a.setze("STUECK", a.stueck);
        a.rabatt(a.intervall());
        // The end is part of the period, since the next one starts the day after it.
        const QDate ende = BillingPeriodEnd(monate, start, anker);
        a.setze("ABGERECHNETBIS", ende);
        a.setze("BEZEICHNUNG", a.bezeichnung());
        a.setze("ZEITRAUM", zeitraum(start, ende));
        // Brings the stated price to the interval: a domain at 120 per year, billed every 3
        // months, costs 120 * 3 / 12 = 30, and a server at 10 per month costs 10 * 3 / 1 = 30. The
        // dates play no part, so a period is charged for the full interval whatever its start and
        // end.
        a.setze("PREIS", periodenPreis * monate / art.preisMonate);
        a.abschliessen();
        if (dns != 0) {
            // Posts the period first, so the DNS row comes directly after the period it belongs to
            // and repeats its dates.
            a.neuePosition(kDomain.code);
            a.setze("INTERNENR", a.schluessel());
            a.setze("EINRICHTUNGSPOSITION", S("n"));
            a.setze("STUECK", 1);
            a.setze("BEZEICHNUNG", S("DNS-Kosten für ") + a.bezeichnung());
            a.setze("ABGERECHNETBIS", ende);
            a.setze("ALTESABGERECHNETBIS", start.addDays(-1));
            a.setze("ZEITRAUM", zeitraum(start, ende));
            // This price is taken per month and is not divided by preisMonate: 0.50 over 3 months
            // gives 1.50, even though the domain's own price is yearly.
            a.setze("PREIS", dns * monate);
            a.setze("RABATT", QVariant());
            a.abschliessen();
        }
        // Tested after writing, so a due object gets at least one period, and the last one may
        // reach past abrechnenBis. With period ends of 31.01., 28.02. and 31.03. and a run up to
        // 15.03., three periods are written.
        if (ende >= a.abrechnenBis) break;
        a.neuePosition(art.code);
        // Later rows keep the object's ABGERECHNET_BIS from before the run, or null, and not the
        // end of the preceding period. That is why start is carried on in the local variable and
        // not read back from the row.
        a.setze("ALTESABGERECHNETBIS", bis.isValid() ? QVariant(bis) : QVariant());
        start = ende;
    }
    return true;
}

// One position per unbilled traffic month, after the periods in every case.
void traffic(Abrechnung& a, const QVector<TTrafficMonat>& monate, double frei, const QString& objektText,
             const char* objektWort) {
    const QString vorlage = a.daten.Vorlage(QStringLiteral("TRF"));
    // The package is stored on the server or virtual host itself; without one, TrafficKlasse finds
    // no class.
    const QVariant paket = wert(a.obj, "TRAFFICPAKET");
    for (const TTrafficMonat& m : monate) {
        // Negative when the month stayed below the free amount. Such a month still gets a
        // position, with a price of 0.
        double abrechenbar = m.mb - frei;
        a.neuePosition("TRF");
        // The class is chosen by the whole megabytes before rounding up, so rounding cannot push a
        // month into the next class.
        const TTrafficKlasse* klasse = a.daten.TrafficKlasse(paket, int(std::trunc(abrechenbar)));
        // The message does not stop the run: the position is still written, at price 0.
        if (!klasse && abrechenbar > 0)
            vcl::MessageDlg(vcl::Format(S("Konnte keine Preisklasse für einen Traffic von %.2f MB für einen "
                                          "%s finden!"),
                                        {abrechenbar, S(objektWort)}),
                            vcl::MsgDlgType::Error, vcl::mbOK);
        // Up to the next multiple of the unit; a month within the free amount stays as it is.
        if (klasse && klasse->volumeneinheitMb != 0 && abrechenbar > 0) {
            // Example with a unit of 1024 and 1500.5 MB: ganz is 1500, the remainder is 476 + 0.5
            // = 476.5, and adding 547.5 gives 2048. The fraction is added separately so that it
            // also starts a new unit; an exact 2048 has remainder 0 and stays.
            const double u = klasse->volumeneinheitMb;
            const double ganz = std::trunc(abrechenbar);
            const double r = std::fmod(ganz, u) + (abrechenbar - ganz);
            if (r != 0) abrechenbar += u - r;
        }
        const double proGb = klasse ? (a.reseller ? klasse->preisResellerProGb : klasse->preisProGb) : 0;
        // The class price is per 1024 MB: the 2048 MB from the example above cost twice proGb.
        a.setze("PREIS", abrechenbar > 0 ? proGb * abrechenbar / 1024 : 0);
        // Points to the traffic row and not to the server or host, so the position can be traced
        // to its month.
        a.setze("INTERNENR", m.trafficId);
        a.setze("ARTIKELART", S("TRF"));
        a.setze("EINRICHTUNGSPOSITION", S("n"));
        a.setze("STUECK", 1);
        a.setze("RABATT", QVariant());
        // The text shows the rounded billable amount plus the free amount: 2048 and 5000 free read
        // as "7048.00". For a month within the free amount this is the measured traffic.
        a.setze("BEZEICHNUNG", vcl::Format(vorlage, {objektText, vcl::Format(S("%.2f"), {abrechenbar + frei}),
                                                     vcl::FloatToStr(frei)}));
        a.setze("ZEITRAUM", vcl::FormatDateTime(S("mmmm yyyy"), m.monat));
        a.abschliessen();
    }
}

} // namespace

// ---- TAbrechnungsDaten -----------------------------------------------------------------------

void TAbrechnungsDaten::Lesen(db::Database& database, db::Transaction* transaction, int vonKunde,
                              int bisKunde, bool objekte) {
    // Loads all look-up data for the range, clearing the containers first so that nothing of an
    // earlier range survives. Without objekte it stops after the storage types and leaves the
    // object datasets as they are.
    m_anweisungen.clear();
    Leser l{database, transaction, vonKunde, bisKunde, m_anweisungen};

    m_artikelarten.clear();
    l.lesen(QStringLiteral("SELECT ARTIKELART, BESCHREIBUNG, %1 FROM ARTIKELARTEN").arg(intervallSpalten("")),
            [this](db::Sql& q) {
                // The nine interval discounts follow the two text columns, hence the offset of 2
                // below.
                Artikelart& a = m_artikelarten[q.value(0).toString()];
                a.vorlage = q.value(1).toString();
                for (int i = 0; i < 9; ++i)
                    a.intervall[size_t(i)] = q.value(2 + i).toDouble();
            });
    m_einstellung = {};
    l.lesen(QStringLiteral("SELECT %1 FROM DEFAULTSETTINGS").arg(intervallSpalten("")), [this](db::Sql& q) {
        for (int i = 0; i < 9; ++i)
            m_einstellung[size_t(i)] = q.value(i).toDouble();
    });
    // Must be cleared before both statements that follow, since they fill the same customer
    // entries: first the general settings, then the individual discounts.
    m_kunden.clear();
    l.lesen(QStringLiteral("SELECT KUNDENNR, GENERELLER_RABATT, HAT_RABATTE FROM ADRESSEN "
                           "WHERE KUNDENNR BETWEEN :VON AND :BIS"),
            [this](db::Sql& q) {
                Kunde& k = m_kunden[q.value(0).toInt()];
                k.generell = q.value(1).toDouble();
                // Only an explicit 'n' switches discounts off; a null counts as having them.
                k.hatRabatte = q.value(2).toString() != QLatin1String("n");
            });
    l.lesen(QStringLiteral("SELECT KUNDENNR, ARTIKELART, STAMMDATEN_ID, RABATT FROM KUNDENRABATTE "
                           "WHERE KUNDENNR BETWEEN :VON AND :BIS ORDER BY RABATT_ID"),
            [this](db::Sql& q) {
                Kunde& k = m_kunden[q.value(0).toInt()];
                const QString art = q.value(1).toString();
                // The look-up reads the first row it finds, so later rows never count.
                if (q.value(2).isNull())
                    k.proArt.insert(art, k.proArt.value(art, q.value(3).toDouble()));
                else {
                    // The line break keeps type and id apart, so that two different pairs cannot
                    // run together into one key. Rabatt builds its key in the same way, and the
                    // two must stay alike.
                    const QString key = art + QLatin1Char('\n') + q.value(2).toString();
                    // value() returns the entry already present and the new discount only if there
                    // is none, so the insert writes an earlier row back unchanged.
                    k.spezifisch.insert(key, k.spezifisch.value(key, q.value(3).toDouble()));
                }
            });
    trafficLesen(l, "SERVERTRAFFICDATEN", "SERVER", "JOIN SERVER o ON o.SERVERID = t.SERVER",
                 m_serverTraffic);
    trafficLesen(l, "VIRTHOSTSTRAFFICDATEN", "VIRTHOSTID",
                 "JOIN VIRTUELLEHOSTS o ON o.VIRTUELLEHOSTID = t.VIRTHOSTID", m_virtHostTraffic);
    m_klassen.clear();
    l.lesen(QStringLiteral("SELECT TRAFFICKOSTEN_ID, TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
                           "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB FROM TRAFFICKOSTEN "
                           "ORDER BY TRAFFICPAKET, TRAFFICKOSTEN_ID"),
            [this](db::Sql& q) {
                // The two limits stay QVariant because null has a meaning of its own in
                // TrafficKlasse; as numbers they would turn into 0. The sort by id decides which
                // class wins when two overlap.
                m_klassen[q.value(1).toInt()].append({q.value(0).toInt(), q.value(2), q.value(3),
                                                      q.value(4).toDouble(), q.value(5).toDouble(),
                                                      q.value(6).toInt()});
            });
    m_ersteDomain.clear();
    l.lesen(QStringLiteral("SELECT d.VIRTHOSTID, d.DOMAINNAME_PLUS_ENDUNG FROM DOMAINDATEN d "
                           "JOIN VIRTUELLEHOSTS o ON o.VIRTUELLEHOSTID = d.VIRTHOSTID "
                           "WHERE o.KUNDE BETWEEN :VON AND :BIS ORDER BY d.VIRTHOSTID, d.DOMAINID"),
            [this](db::Sql& q) {
                // Rows come sorted by DOMAINID, so the check keeps the domain with the lowest id
                // for a host.
                if (!m_ersteDomain.contains(q.value(0).toInt()))
                    m_ersteDomain.insert(q.value(0).toInt(), q.value(1).toString());
            });
    // Opened before the exit below, so the storage types are available to a caller that brings its
    // own object datasets.
    l.oeffnen(Speicherplatz, QStringLiteral("SELECT * FROM SPEICHERPLATZSORTEN ORDER BY SPEICHERPLATZID"));
    if (!objekte) return;

    // This and the other object queries sort by customer first, which keeps the objects of one
    // customer together.
    l.oeffnen(ClassC, QStringLiteral("SELECT * FROM CLASSC_DATEN WHERE KUNDE BETWEEN :VON AND :BIS "
                                     "ORDER BY KUNDE, CLASSC_ID"));
    l.oeffnen(Server, QStringLiteral("SELECT * FROM SERVER WHERE KUNDE BETWEEN :VON AND :BIS "
                                     "ORDER BY KUNDE, SERVERID"));
    // VirtHostAbrechnen and HauptdomainErmitteln look for the aliases HAUPTDOMAINNAME and
    // SPEICHERPLATZARTBESCHREIBUNG by name. The left joins keep a host that has no main domain or
    // storage type; an inner join would drop it from billing.
    l.oeffnen(VirtHosts,
              QStringLiteral("SELECT v.*, d.DOMAINNAME_PLUS_ENDUNG AS HAUPTDOMAINNAME, "
                             "sp.BEZEICHNUNG AS SPEICHERPLATZARTBESCHREIBUNG, "
                             "sp.INKL_TRAFFIC_PRO_MONAT_IN_MB, sp.INKL_DOMAIN "
                             "FROM VIRTUELLEHOSTS v "
                             "LEFT JOIN DOMAINDATEN d ON d.DOMAINID = v.HAUPTDOMAIN "
                             "LEFT JOIN SPEICHERPLATZSORTEN sp ON sp.SPEICHERPLATZID = v.SPEICHERPLATZID "
                             "WHERE v.KUNDE BETWEEN :VON AND :BIS ORDER BY v.KUNDE, v.VIRTUELLEHOSTID"));
    // An SQL account has its customer only through its virtual host, so that join is an inner one,
    // while a missing main domain is tolerated.
    l.oeffnen(SQLAccounts,
              QStringLiteral("SELECT q.*, v.KUNDE, d.DOMAINNAME_PLUS_ENDUNG AS DOMAIN FROM SQLDATEN q "
                             "JOIN VIRTUELLEHOSTS v ON v.VIRTUELLEHOSTID = q.VIRTUELLERHOST "
                             "LEFT JOIN DOMAINDATEN d ON d.DOMAINID = v.HAUPTDOMAIN "
                             "WHERE v.KUNDE BETWEEN :VON AND :BIS "
                             "ORDER BY v.KUNDE, q.VIRTUELLERHOST, q.SQLID"));
    l.oeffnen(Domains, QStringLiteral("SELECT * FROM DOMAINDATEN WHERE KUNDENNR BETWEEN :VON AND :BIS "
                                      "ORDER BY KUNDENNR, DOMAINID"));
    // The customer comes from the redirected domain, and the alias DOMAIN feeds the text in
    // RedirectAbrechnen.
    l.oeffnen(Redirects,
              QStringLiteral("SELECT r.*, d.DOMAINNAME_PLUS_ENDUNG AS DOMAIN, d.KUNDENNR "
                             "FROM REDIRECTDATEN r JOIN DOMAINDATEN d ON d.DOMAINID = r.DOMAINID "
                             "WHERE d.KUNDENNR BETWEEN :VON AND :BIS ORDER BY d.KUNDENNR, r.DOMAINID"));
    // The alias keeps the catalogue name apart from the service's own BEZEICHNUNG;
    // DienstleistungAbrechnen puts both into the text.
    l.oeffnen(Dienstleistungen,
              QStringLiteral("SELECT dl.*, s.BEZEICHNUNG AS DLS_BEZEICHNUNG FROM DIENSTLEISTUNGSDATEN dl "
                             "LEFT JOIN DIENSTLEISTUNGEN s ON s.DIENSTLEISTUNGSID = dl.DIENSTLEISTUNG "
                             "WHERE dl.KUNDE BETWEEN :VON AND :BIS ORDER BY dl.KUNDE, dl.ID"));
}

// An unknown type gives an empty template and no error.
QString TAbrechnungsDaten::Vorlage(const QString& artikelart) const {
    return m_artikelarten.value(artikelart).vorlage;
}

double TAbrechnungsDaten::Rabatt(const QString& artikelart, const QString& stammdatenId, int kundenNr,
                                 int intervall) const {
    // Only gathers the candidates; RabattNachReihenfolge picks among them. A customer outside the
    // range read by Lesen adds nothing, so the customer fields keep their defaults.
    RabattQuellen q;
    const auto k = m_kunden.constFind(kundenNr);
    if (k != m_kunden.cend()) {
        q.hatRabatte = k->hatRabatte;
        q.generell = k->generell;
        if (!stammdatenId.isEmpty()) {
            const auto s = k->spezifisch.constFind(artikelart + QLatin1Char('\n') + stammdatenId);
            if (s != k->spezifisch.cend()) q.spezifisch = *s;
        }
        const auto p = k->proArt.constFind(artikelart);
        if (p != k->proArt.cend()) q.proArt = *p;
    }
    // Also guards the array access below, which has nine entries. The -1 of set-up and one-time
    // positions skips both interval sources here.
    if (intervall >= 0 && intervall <= 8) {
        q.artikelart = m_artikelarten.value(artikelart).intervall[size_t(intervall)];
        q.einstellung = m_einstellung[size_t(intervall)];
    }
    return RabattNachReihenfolge(q);
}

namespace {
const QVector<TTrafficMonat>& monateVon(const QHash<int, QVector<TTrafficMonat>>& traffic, int objekt) {
    // Static, so that an object without traffic can be answered with a reference that stays valid.
    // Both branches of the return are lvalues, so no vector is copied.
    static const QVector<TTrafficMonat> keine;
    const auto it = traffic.constFind(objekt);
    return it == traffic.cend() ? keine : *it;
}
} // namespace

const QVector<TTrafficMonat>& TAbrechnungsDaten::ServerTraffic(int serverId) const {
    return monateVon(m_serverTraffic, serverId);
}

const QVector<TTrafficMonat>& TAbrechnungsDaten::VirtHostTraffic(int virtHostId) const {
    return monateVon(m_virtHostTraffic, virtHostId);
}

// Returns a pointer into m_klassen, which is valid until the next Lesen, or nullptr when no class
// fits.
const TTrafficKlasse* TAbrechnungsDaten::TrafficKlasse(const QVariant& paket, int mb) const {
    if (paket.isNull()) return nullptr; // "TRAFFICPAKET = null" matches no row
    const auto it = m_klassen.constFind(paket.toInt());
    if (it == m_klassen.cend()) return nullptr;
    // The lower limit belongs to the class, the upper one does not: with classes 0 to 1000 and
    // 1000 to null, 1000 MB falls into the second. A null upper limit is open-ended, and a class
    // with a null lower limit is passed over.
    for (const TTrafficKlasse& k : *it)
        if (!k.ab.isNull() && mb >= k.ab.toDouble() && (k.bis.isNull() || mb < k.bis.toDouble())) return &k;
    return nullptr;
}

QString TAbrechnungsDaten::ErsteDomain(int virtHostId) const {
    return m_ersteDomain.value(virtHostId);
}

// Tries the joined main domain, then the host's domain with the lowest id, then a fixed text, so
// the position text is never left without a name.
QString HauptdomainErmitteln(const TAbrechnungsDaten& daten, db::DataSet& virtHost) {
    QString name = text(virtHost, "HAUPTDOMAINNAME");
    if (name.isEmpty()) name = daten.ErsteDomain(wert(virtHost, "VIRTUELLEHOSTID").toInt());
    return name.isEmpty() ? S("(keine)") : name;
}

// ---- The routines --------------------------------------------------------------------------

void ClassCAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& classC, bool reseller,
                     const QDate& abrechnenBis, const TAbrechnungsDaten& daten) {
    Abrechnung a{beleg, positionen,   classC,   kClassC,
                 daten, abrechnenBis, reseller, {text(classC, "NET_NETNAME")}};
    perioden(a);
}

void ServerAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& server,
                     db::DataSet& speicherplatz, bool reseller, const QDate& abrechnenBis,
                     const TAbrechnungsDaten& daten) {
    const QString name = text(server, "SERVERNAME");
    // Anything but an explicit 'n' in VIRTUELLER_WEBSERVER puts "virt. " before the name,
    // including a null.
    Abrechnung a{beleg,    positionen,
                 server,   kServer,
                 daten,    abrechnenBis,
                 reseller, {ist(server, "VIRTUELLER_WEBSERVER", "n") ? QString() : S("virt. "), name}};
    // Read from the current row of speicherplatz, so the caller must have placed that dataset on
    // the server's storage type.
    a.rabattId = text(speicherplatz, "SPEICHERPLATZID");
    perioden(a);
    // Formats the server template again with an empty first argument, so the traffic text names
    // the server without "virt. ".
    traffic(a, daten.ServerTraffic(a.schluessel()), wert(server, "FREITRAFFIC").toDouble(),
            vcl::Format(daten.Vorlage(S("SRV")), {QString(), name}), "Server");
}

void VirtHostAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& virtHost,
                       db::DataSet& speicherplatz, bool reseller, const QDate& abrechnenBis,
                       const TAbrechnungsDaten& daten) {
    QString speicherplatzName = text(virtHost, "SPEICHERPLATZARTBESCHREIBUNG");
    // The second source is used when the column is missing from the dataset, not when it is empty:
    // a host without storage type keeps an empty name.
    if (!virtHost.findField(S("SPEICHERPLATZARTBESCHREIBUNG")))
        speicherplatzName = text(speicherplatz, "BEZEICHNUNG");
    // Set-up and periods at the sale price; the reseller flag only chooses the traffic price.
    Abrechnung a{beleg, positionen,   virtHost, kVirtHost,
                 daten, abrechnenBis, false,    {speicherplatzName, HauptdomainErmitteln(daten, virtHost)}};
    a.rabattId = text(speicherplatz, "SPEICHERPLATZID");
    perioden(a);
    // Has to come after perioden and before traffic, since both read this one flag.
    a.reseller = reseller;
    // The free amount comes from the storage type row the caller has selected, where a server
    // carries its own FREITRAFFIC.
    traffic(a, daten.VirtHostTraffic(a.schluessel()),
            wert(speicherplatz, "INKL_TRAFFIC_PRO_MONAT_IN_MB").toDouble(), a.bezeichnung(), "Virt. Host");
}

void DomainAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& domain,
                     const QDate& abrechnenBis, const TAbrechnungsDaten& daten) {
    Abrechnung a{beleg, positionen,   domain, kDomain,
                 daten, abrechnenBis, false,  {text(domain, "DOMAINNAME_PLUS_ENDUNG")}};
    // The specific discount of a domain hangs on its ending, so it covers all domains of the
    // customer with that ending.
    a.rabattId = text(domain, "DOMAINENDUNG");
    // The type row names no active column because two columns decide here. This must be set before
    // perioden, which reads it for the due test.
    a.aktiv = ist(domain, "AKTIV", "j") && ist(domain, "CLOSE", "n");
    perioden(a);
}

void RedirectAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& redirect,
                       const QDate& abrechnenBis, const TAbrechnungsDaten& daten) {
    Abrechnung a{beleg, positionen,   redirect, kRedirect,
                 daten, abrechnenBis, false,    {text(redirect, "DOMAIN")}};
    perioden(a);
}

void DienstleistungAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& dienstleistung,
                             const QDate& abrechnenBis, const TAbrechnungsDaten& daten) {
    db::DataSet& d = dienstleistung;
    Abrechnung a{beleg, positionen,   d,     kDienstleistung,
                 daten, abrechnenBis, false, {text(d, "DLS_BEZEICHNUNG"), text(d, "BEZEICHNUNG")}};
    a.rabattId = text(d, "DIENSTLEISTUNG");
    if (!ist(d, "VERTRAG", "n")) {
        // A contract without a count is billed as one, since a quantity of 0 would make its
        // positions worthless.
        const int vertraege = wert(d, "ANZAHL_VERTRAEGE").toInt();
        if (vertraege != 0) a.stueck = vertraege;
        perioden(a);
        return;
    }
    // A one-time service: lump sum, hours and days, no period dates; once billed, untouched.
    if (!ist(d, "EINMALIG_ABGERECHNET", "n")) return;
    const double pauschal = wert(d, "PAUSCHALPREIS").toDouble();
    // From here on this local hides the function text(), so further columns in this routine have
    // to be read through wert().
    const QString text = a.bezeichnung();
    if (pauschal != 0) {
        a.einmalig(text, pauschal, 1);
        a.abschliessen();
    } else {
        // Without a lump sum the caller's row has no use. Hours and days below open rows of their
        // own, so it has to go first.
        a.verwerfen();
    }
    const QVariant stunden = wert(d, "ANZAHL_GEBRAUCHTER_STUNDEN");
    // Hours and days come on top of the lump sum and of each other, with up to three positions in
    // all.
    if (stunden.toDouble() > 0) {
        a.neuePosition(kDienstleistung.code);
        // The quantity is the number of hours and the price the hourly rate, so the total comes
        // from abschliessen and not from here.
        a.einmalig(vcl::Format(S("%s: %f Stunden"), {text, stunden.toDouble()}),
                   wert(d, "PREIS_VK_PRO_STUNDE"), stunden);
        a.abschliessen();
    }
    const int tage = wert(d, "ANZAHL_GEBRAUCHTER_TAGE").toInt();
    if (tage != 0) {
        a.neuePosition(kDienstleistung.code);
        a.einmalig(vcl::Format(S("%s: %d Tage"), {text, tage}), wert(d, "PREIS_VK_PRO_TAG"), tage);
        a.abschliessen();
    }
}

void SQLAccountAbrechnen(db::DataSet& beleg, db::DataSet& positionen, db::DataSet& sqlAccount,
                         const QDate& abrechnenBis, const TAbrechnungsDaten& daten) {
    // The template receives the database name first and the login second. An inactive or already
    // billed account gets no set-up either, because its type passes the due test first.
    Abrechnung a{
        beleg, positionen,   sqlAccount, kSQLAccount,
        daten, abrechnenBis, false,      {text(sqlAccount, "SQL_DATENBANK"), text(sqlAccount, "SQL_LOGIN")}};
    perioden(a);
}
