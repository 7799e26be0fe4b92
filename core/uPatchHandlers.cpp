/*
 * Carries out the data work that follows certain schema patches and cannot be left to the patch
 * itself. BindAfterPatchHandlers hangs the functions on the patches by version number, so it must
 * run before the patcher applies them. They work in the database's default transaction: the two
 * conversions start it if needed and leave their updates uncommitted, while the commit and
 * reconnect handlers end with a freshly started one. Progress goes to the patcher's current log.
 */
#include "core/uPatchHandlers.h"

#include "core/IBPatcher.h"
#include "core/uDomainNames.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"

namespace {
// Does nothing while no update log is current, so the conversions can also run without one.
void log(const QString& s) {
    if (IUpdateLog* l = TIBPatcher::CurrentLog()) l->Append(s);
}

// More than two decimals left when written as "###########0.00###".
bool HasMoreThanTwoDecimals(double price) {
    // Writes five decimals and strips the zeros at the end: 12.345 becomes "12.34500", then
    // "12.345" with three decimals, which is true; 12.3 leaves one and is false. The point is
    // there with five decimals, so stripping stops at it and 100 does not shrink to 1.
    QString s = QString::number(price, 'f', 5);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    return dot >= 0 && s.size() - dot - 1 > 2;
}

struct Position {
    double total, vat, price;
};
} // namespace

// Recomputes the totals of each voucher from its positions, in the voucher's currency and in the
// home currency. One position price with more than two decimals marks the voucher as gross. In a
// gross voucher the total leads and the net sum is derived, in a net voucher the reverse, so that
// net plus both VAT amounts gives the total. A stored total that differs wins over the computed
// one.
void ConvertVoucherTotals(db::Database* database) {
    db::Transaction* tr = database->defaultTransaction();
    tr->startIfNeeded();
    const double homeRate =
        db::Sql::scalar(database, tr,
                        QStringLiteral("select waehrungen.kurszueuro from Waehrungen, defaultsettings "
                                       "where waehrungen.kuerzel = defaultsettings.defaultwaehrung;"))
            .toDouble();

    db::Sql vouchers(database, tr);
    vouchers.setSql(
        QStringLiteral("select Belege.belegnr, Belege.belegwaehrung_kurszueuro, Belege.gesamtrabatt, "
                       "Belege.gesamtpreis, Belege.mwst, Belege.Ohnemwst from Belege;"));
    vouchers.execute();
    db::Sql positions(database, tr);
    positions.setSql(
        QStringLiteral("select GESAMTPREIS, MWST, PREIS from BELEGPOSITIONEN where BELEGNR = :BELEGNR"));
    db::Sql update(database, tr);
    update.setSql(QStringLiteral(
        "update BELEGE set GESAMTPREIS = :GESAMTPREIS, MWST1 = :MWST1, MWST2 = :MWST2, "
        "NETTOSUMME_FREMD = :NETTOSUMME_FREMD, NETTOSUMME_STAMM = :NETTOSUMME_STAMM, "
        "GESAMTPREIS_STAMM = :GESAMTPREIS_STAMM, MWST1_STAMM = :MWST1_STAMM, MWST2_STAMM = :MWST2_STAMM, "
        "BRUTTOBELEG = :BRUTTOBELEG where BELEGNR = :BELEGNR"));

    while (vouchers.next()) {
        const QVariant nr = vouchers.value(0);
        try {
            // Thrown inside the try, so the voucher is reported and left unchanged before the
            // division by the home rate.
            if (homeRate == 0) throw db::Error(QStringLiteral("Der Kurs der Standardwährung ist 0."), 0, {});
            // Factor from home to voucher currency: with a voucher rate of 2 and a home rate of 1,
            // f is 2 and a position of 50 counts as 100. Dividing by f leads back.
            const double f = vouchers.value(1).toDouble() / homeRate;
            const double discount = vouchers.value(2).toDouble();
            const double storedTotal = vouchers.value(3).toDouble();
            const double voucherVat = vouchers.value(4).toDouble();
            const bool noVat = vouchers.value(5).toString() == QLatin1String("j");

            QList<Position> pos;
            positions.setParam(QStringLiteral("BELEGNR"), nr);
            positions.execute();
            bool gross = false;
            while (positions.next()) {
                pos.append({positions.value(0).toDouble(), positions.value(1).toDouble(),
                            positions.value(2).toDouble()});
                if (HasMoreThanTwoDecimals(pos.last().price)) gross = true;
            }
            log(QStringLiteral("Beleg ") + nr.toString() +
                (gross ? QStringLiteral(" wird konvertiert in Bruttorechnung")
                       : QStringLiteral(" wird konvertiert in Nettorechnung")));

            double N = 0, G = 0, V1 = 0, V2 = 0;
            for (const Position& p : pos) {
                double v = p.total * f;
                // A net voucher adds up rounded positions, a gross one keeps the full precision
                // until the sum, as its prices carry more decimals than two.
                if (!gross) v = RoundTo2(v);
                if (noVat) {
                    N += v;
                    continue;
                }
                const double t = p.vat * v / 100;
                // V1 takes the positions at the voucher's own VAT rate, V2 those at any other rate
                // together. Both rates come from the database unchanged, so comparing them exactly
                // works.
                if (p.vat == voucherVat)
                    V1 += t;
                else
                    V2 += t;
                if (gross)
                    G += v * (1 + p.vat / 100);
                else
                    N += v;
            }
            // The discount is a percentage on the whole voucher: 10 gives keep = 0.9. A net
            // voucher with one position of 100 at 19 % and f = 1 then has N = 90, V1 = 17.10 and G
            // = 107.10.
            const double keep = 1 - discount / 100;
            N = RoundTo2(keep * N);
            G = RoundTo2(keep * G);
            V1 = RoundTo2(keep * V1);
            V2 = RoundTo2(keep * V2);
            if (gross)
                N = G - V1 - V2;
            else
                G = N + V1 + V2;
            // Compared as text with 15 significant digits, because G is a sum of rounded values
            // and may carry binary noise: 0.1 + 0.2 prints as 0.3 here but is not equal to 0.3 as
            // a double.
            if (QString::number(RoundTo2(storedTotal), 'g', 15) != QString::number(G, 'g', 15)) {
                log(QStringLiteral("Beleg ") + nr.toString() +
                    QStringLiteral(" könnte vom vorherigen Wert abweichen, bitte überprüfen! "));
                G = RoundTo2(storedTotal);
            }
            // Shifts the difference to the stored total into one amount so that the parts add up
            // again: the net sum of a gross voucher, V1 of a net one. With 107.11 stored in the
            // example above, V1 becomes 107.11 - 90 - 0 = 17.11.
            if (gross)
                N = G - V1 - V2;
            else
                V1 = G - N - V2;
            // f is 0 only when a voucher carries no rate: its home values stay 0 then.
            auto home = [f](double x) { return f != 0 ? RoundTo2(x / f) : 0.0; };
            double Nh = home(N), Gh = home(G), V1h = home(V1), V2h = home(V2);
            // Amounts rounded one by one need not add up, so one is derived again. With f = 3, N =
            // 10.00, V1 = 1.90 and G = 11.90 become 3.33, 0.63 and 3.97; the net voucher then
            // takes 3.33 + 0.63 = 3.96 as its home total.
            if (gross)
                Nh = Gh - V1h - V2h;
            else
                Gh = Nh + V1h + V2h;

            update.setParam(QStringLiteral("GESAMTPREIS"), G);
            update.setParam(QStringLiteral("MWST1"), V1);
            update.setParam(QStringLiteral("MWST2"), V2);
            update.setParam(QStringLiteral("NETTOSUMME_FREMD"), N);
            update.setParam(QStringLiteral("NETTOSUMME_STAMM"), Nh);
            update.setParam(QStringLiteral("GESAMTPREIS_STAMM"), Gh);
            update.setParam(QStringLiteral("MWST1_STAMM"), V1h);
            update.setParam(QStringLiteral("MWST2_STAMM"), V2h);
            update.setParam(QStringLiteral("BRUTTOBELEG"), gross ? QStringLiteral("j") : QStringLiteral("n"));
            update.setParam(QStringLiteral("BELEGNR"), nr);
            update.execute();
        } catch (const db::Error& e) {
            // shown to the clerk; the conversion goes on with the next voucher
            vcl::ShowException(e);
        }
    }
}

// Makes the work so far permanent and starts again at once, so what follows finds a running
// transaction.
void CommitMainTransaction(db::Database* database) {
    db::Transaction* tr = database->defaultTransaction();
    tr->commit();
    tr->start();
}

// A transaction cannot outlive its connection, so the default one is started again after
// connecting.
void ReconnectMainDatabase(db::Database* database) {
    database->disconnect();
    database->connect();
    database->defaultTransaction()->start();
}

// Fills the ASCII form of each stored domain name. A name that cannot be converted is logged and
// skipped, and its row keeps the value it had. A database error is not caught here and ends the
// run, unlike in ConvertVoucherTotals.
void FillAsciiDomainNames(db::Database* database) {
    log(QStringLiteral("Erstelle Punycode für alle Domains..."));
    db::Transaction* tr = database->defaultTransaction();
    tr->startIfNeeded();
    db::Sql domains(database, tr);
    domains.setSql(QStringLiteral("select domainid, domainname_plus_endung from domaindaten"));
    domains.execute();
    db::Sql update(database, tr);
    update.setSql(QStringLiteral("update domaindaten set domainname_plus_endung_ascii = "
                                 ":domainname_plus_endung_ascii where domainid = :domainid"));
    while (domains.next()) {
        if (domains.value(1).isNull()) continue; // no name, nothing to convert
        const QString name = domains.value(1).toString();
        QString ascii;
        try {
            ascii = DomainToPunycode(name);
        } catch (const EPunycodeError&) {
            log(QStringLiteral("Kann Domain nicht konvertieren: ") + name);
            continue;
        }
        update.setParam(QStringLiteral("domainname_plus_endung_ascii"), ascii);
        update.setParam(QStringLiteral("domainid"), domains.value(0));
        update.execute();
    }
}

// The handlers keep the database pointer, so the database must live as long as they can be called.
void BindAfterPatchHandlers(TIBPatcher& patcher, db::Database* database) {
    TIBPatchCollection* c = patcher.Patches();
    auto bind = [c](const char* version, std::function<void(TIBPatch*)> f) {
        // A version the collection does not contain is passed over without a message, so a
        // mistyped number here means that its handler does not run.
        if (TIBPatch* p = c->Find(QLatin1String(version))) p->OnAfterPatch = std::move(f);
    };
    bind("1.40.03", [database](TIBPatch*) { ConvertVoucherTotals(database); });
    bind("1.41.13", [database](TIBPatch*) { CommitMainTransaction(database); });
    bind("1.41.25", [database](TIBPatch*) { CommitMainTransaction(database); });
    bind("1.50.01", [database](TIBPatch*) { ReconnectMainDatabase(database); });
    bind("1.50.14", [](TIBPatch*) {});
    bind("1.50.18", [database](TIBPatch*) { ReconnectMainDatabase(database); });
    bind("1.50.38", [database](TIBPatch*) { ReconnectMainDatabase(database); });
    bind("1.50.43", [database](TIBPatch*) { FillAsciiDomainNames(database); });
}
