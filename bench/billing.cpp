// Measures the billing engine as the invoice run drives it: customers with five contract objects
// each (server and virtual host with two traffic months each, two domains, and a class-C net,
// redirect, SQL account or service), their inputs read per slice of customers just before the
// slice is billed, each customer billed into one voucher, all in one transaction. Prints the
// positions per second at 1,000 and at the full number of customers, the statements reading
// took, and the time against inserting the same positions through one prepared INSERT.
//   bench_billing [DIR] [CUSTOMERS]
#include "bench/BenchDb.h"
#include "core/uQuandrelLib.h"
#include "orders/uAbrechnung.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

// Fills a scratch database with customers and their contract objects, bills them slice by slice
// into vouchers and compares the time with plain INSERTs of the same rows. Anlegen commits its
// test data, so the rollbacks in main return to it. Abrechnen reads a slice into a
// TAbrechnungsDaten, then walks vouchers and contract objects side by side and posts the positions
// uncommitted. PositionenLesen has to copy them before main rolls back, because Einfuegen then
// writes them again under the same ids. S turns the UTF-8 literals for SQL and column names into
// QString.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// A customer's voucher carries the customer's own number, so one range such as 100000 to 100499
// selects both the customers of a slice and their vouchers.
constexpr int kErsterKunde = 100000;
constexpr int kScheibe = 500; // customers read and billed together

// The single rows come first, then one block loops on the server and saves a round trip per row.
// Customer numbers start at kErsterKunde, the other ids at 1: I = 3 makes customer 100003 with
// server 4, virtual host 4 and service 4.
void Anlegen(db::Database& d, db::Transaction& t, int kunden) {
    auto exec = [&](const char* sql) {
        db::Sql q(&d, &t);
        q.setRaw(true);
        q.setSql(S(sql));
        q.execute();
    };
    exec("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_TRAFFIC_PRO_MONAT_IN_MB) "
         "VALUES (1, 'Web M', 1000)");
    exec("INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG) VALUES (5, 'Standard')");
    // Two tiers of package 5, which servers and virtual hosts share: 0 to 2000 MB here, and from
    // 2000 MB with a NULL upper bound in the next row. The servers' second month of 2500.5 MB lies
    // above the border, the hosts' 1500 and 600 MB below it.
    exec("INSERT INTO TRAFFICKOSTEN (TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
         "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB) VALUES (5, 0, 2000, 2, 1.5, 100)");
    exec("INSERT INTO TRAFFICKOSTEN (TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
         "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB) VALUES (5, 2000, NULL, 1, 0.8, 0)");
    exec("INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (1, 'Wartung')");
    db::Sql q(&d, &t);
    q.setRaw(true);
    // %1 is both the loop limit and the offset of the second domain's id, which keeps .de and .com
    // ids apart: with 10000 customers, I = 0 gets domains 1 and 10001. MOD(I, 4) picks the fifth
    // object: 0 a class-C net, 1 a redirect on the .de domain, 2 an SQL account on the virtual
    // host, 3 a service. The other MOD terms vary discount, traffic, setup and DNS price from
    // customer to customer.
    q.setSql(
        QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE K INTEGER; BEGIN WHILE (I < %1) DO BEGIN "
            "K = %2 + I; "
            "INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, KUNDENNR, HAT_RABATTE, GENERELLER_RABATT) "
            "VALUES (:I + 1, 'Kunde ' || :I, 'j', :K, 'j', IIF(MOD(:I, 7) = 0, 5, 0)); "
            "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, MWST, OHNEMWST, "
            "BRUTTOBELEG, GESAMTRABATT, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, REGELMAESSIGE_RECHNUNG) "
            "VALUES (:K, 0, 0, :K, '2025-03-10', 19, 'n', 'n', 0, 'EUR', 1, 'j'); "
            "INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SPEICHERPLATZID, SERVER_AKTIV, "
            "KUNDE, EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
            "EINRICHTUNG_ABGERECHNET, PREIS_VK, PREIS_VK_RESELLER, FREITRAFFIC, TRAFFICPAKET) VALUES "
            "(:I + 1, 'srv' || :I, 'j', 1, 'j', :K, '2024-01-15', '2024-12-14', 'j', 0, 'j', 19.9, 15, "
            "1000, 5); "
            "INSERT INTO SERVERTRAFFICDATEN (TRAFFICID, SERVER, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
            "(2 * :I + 1, :I + 1, '2025-01-01', 800 + MOD(:I, 900), 'n'); "
            "INSERT INTO SERVERTRAFFICDATEN (TRAFFICID, SERVER, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
            "(2 * :I + 2, :I + 1, '2025-02-01', 2500.5, 'n'); "
            "INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, ACCOUNTAKTIV, HAUPTDOMAIN, SPEICHERPLATZID, KUNDE, "
            "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, PREIS_VK_PRO_MONAT, "
            "EINRICHTUNGSKOSTEN, EINRICHTUNG_ABGERECHNET, TRAFFICPAKET) VALUES (:I + 1, 'j', :I + 1, 1, :K, "
            "'2024-06-01', '2025-01-31', 'j', 2, 9.9, 19, IIF(MOD(:I, 5) = 0, 'n', 'j'), 5); "
            "INSERT INTO VIRTHOSTSTRAFFICDATEN (TRAFFICID, VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
            "(2 * :I + 1, :I + 1, '2025-01-01', 1500, 'n'); "
            "INSERT INTO VIRTHOSTSTRAFFICDATEN (TRAFFICID, VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
            "(2 * :I + 2, :I + 1, '2025-02-01', 600, 'n'); "
            "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, VIRTHOSTID, KUNDENNR, "
            "AKTIV, \"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
            "EINRICHTUNGSKOSTEN, PREIS_DNS_VK, EINRICHTUNG_ABGERECHNET, DOMAINTYP) VALUES (:I + 1, "
            "'kunde' || :I || '.de', 'de', :I + 1, :K, 'j', 'n', '2024-03-01', '2025-02-28', 4, 12, 0, "
            "IIF(MOD(:I, 2) = 0, 1, 0), 'j', 1); "
            "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, KUNDENNR, AKTIV, "
            "\"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
            "EINRICHTUNGSKOSTEN, PREIS_DNS_VK, EINRICHTUNG_ABGERECHNET, DOMAINTYP) VALUES (:I + %1 + 1, "
            "'kunde' || :I || '.com', 'com', :K, 'j', 'n', '2025-01-20', NULL, 0, 15, 5, 0, 'n', 0); "
            "IF (MOD(:I, 4) = 0) THEN "
            "INSERT INTO CLASSC_DATEN (CLASSC_ID, NET_NETNAME, AKTIV, KUNDE, EINGERICHTET_AM, "
            "ABGERECHNET_BIS, ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, PREIS_VK, PREIS_VK_RESELLER, "
            "PREIS_EINRICHTUNG_VK, PREIS_EINRICHTUNG_RESELLER) VALUES (:I + 1, 'NET-' || :I, 'j', :K, "
            "'2024-09-01', '2025-02-28', 3, 'j', 50, 40, 100, 80); "
            "IF (MOD(:I, 4) = 1) THEN "
            "INSERT INTO REDIRECTDATEN (DOMAINID, EINGERICHTETAM, ABGERECHNET_BIS, KOSTEN_BERECHNEN, "
            "PREIS_VK_PRO_MONAT, AKTIV, ZAHLUNGSINTERVALL) VALUES (:I + 1, '2024-05-10', '2025-02-09', "
            "'j', 1, 'j', 0); "
            "IF (MOD(:I, 4) = 2) THEN "
            "INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, "
            "PREIS_VK, PREIS_EINRICHTUNG_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, "
            "AKTIV, ZAHLUNGSINTERVALL) VALUES (:I + 1, :I + 1, 'u' || :I, 'db' || :I, 'j', 3, 10, 'n', "
            "'2025-02-01', NULL, 'j', 0); "
            "IF (MOD(:I, 4) = 3) THEN "
            "INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
            "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, ABGERECHNET_BIS, PAUSCHALPREIS, EINMALIG_ABGERECHNET, "
            "PREIS_VK_PRO_STUNDE, PREIS_VK_PRO_TAG, ANZAHL_GEBRAUCHTER_STUNDEN, ANZAHL_GEBRAUCHTER_TAGE, "
            "PREIS_VK_MONATLICH, ANZAHL_VERTRAEGE) VALUES (:I + 1, :K, 1, 'Server', 'j', '2024-11-01', 1, "
            "'j', '2024-12-31', 0, 'j', 0, 0, 0, 0, 30, 2); "
            "I = I + 1; END END")
            .arg(kunden)
            .arg(kErsterKunde));
    q.execute();
    // Must be committed here: the rollbacks in main are meant to remove the positions and leave
    // the customers.
    t.commitRetaining();
}

// Sums over the slices of one run. The time for writing is already contained in abrechnenMs, so
// the two must not be added.
struct Lauf {
    int kunden = 0, positionen = 0, anweisungen = 0, scheiben = 0;
    qint64 lesenMs = 0, abrechnenMs = 0, schreibenMs = 0; // schreibenMs in ns while running
    // Overwritten by each slice, so it ends up with the statements of the last one, while
    // anweisungen counts those of all slices.
    QStringList anweisungenJeScheibe;
};

// Bills the first `kunden` customers slice by slice; nothing is committed.
Lauf Abrechnen(db::Database& d, db::Transaction& t, int kunden) {
    Lauf lauf;
    lauf.kunden = kunden;
    // Handed to the billing functions as their date; it is the same day the vouchers carry as
    // BELEGDATUM.
    const QDate bis(2025, 3, 10);
    db::Query kopf, pos;
    kopf.setDatabase(&d);
    kopf.setTransaction(&t);
    // The order matters: voucher and customer numbers are equal, so the vouchers arrive in
    // ascending customer order, as the walk over the contract objects below needs.
    kopf.setSql(S("SELECT * FROM BELEGE WHERE BELEGNR BETWEEN :VON AND :BIS ORDER BY BELEGNR"));
    kopf.setKeyLinks({S("BELEGNR")});
    pos.setDatabase(&d);
    pos.setTransaction(&t);
    // The slice's vouchers, empty when opened: a post gets its row back as the editor's would.
    pos.setSql(S("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR BETWEEN :VON AND :BIS"));
    pos.setKeyLinks({S("POSITIONSID")});
    // Position ids drawn in blocks, as a run drawing one per position would cost a statement each.
    int naechsteId = 0, letzteId = -1;
    // Runs for each appended position and takes voucher number and tax rate from the row kopf
    // stands on, so kopf must already be on the customer's voucher when a position is appended.
    pos.onNewRecord.add([&](db::DataSet& p) {
        // The start values 0 and -1 force a draw at the first append. GenId's result is taken as
        // the last id of the block: 5000 gives the ids 4001 to 5000, and the append after that
        // draws again.
        if (naechsteId > letzteId) {
            letzteId = GenId(d, S("G_POSITIONSID"), 1000);
            naechsteId = letzteId - 999;
        }
        p.setValue(S("POSITIONSID"), naechsteId++);
        p.setValue(S("BELEGNR"), kopf.value(S("BELEGNR")));
        p.setValue(S("EINRICHTUNGSPOSITION"), S("n"));
        p.setValue(S("STUECK"), 1);
        p.setValue(S("MWST"), kopf.value(S("MWST")));
    });
    // What the dataset's writes take of the billing (the insert with its row back).
    QElapsedTimer schreiben;
    // Both handlers share one timer and bracket each post of pos, wherever it is called from.
    pos.beforePost.add([&](db::DataSet&) { schreiben.start(); });
    pos.afterPost.add([&](db::DataSet&) { lauf.schreibenMs += schreiben.nsecsElapsed(); });
    QElapsedTimer uhr;
    for (int von = kErsterKunde; von < kErsterKunde + kunden; von += kScheibe) {
        // BETWEEN includes both ends, hence the - 1, and qMin shortens the last slice. 1200
        // customers give 100000 to 100499, 100500 to 100999 and 101000 to 101199.
        const int bisKunde = qMin(von + kScheibe, kErsterKunde + kunden) - 1;
        uhr.start();
        // Made anew for each slice, so the inputs of one slice are released before the next is
        // read. It must live through the billing below, which walks its datasets.
        TAbrechnungsDaten daten;
        daten.Lesen(d, &t, von, bisKunde, true);
        lauf.lesenMs += uhr.elapsed();
        lauf.anweisungen += int(daten.Anweisungen().size());
        lauf.anweisungenJeScheibe = daten.Anweisungen();
        ++lauf.scheiben;

        // From here the clock counts as billing: opening the voucher and position datasets, the
        // calculation and the posts.
        uhr.start();
        kopf.close();
        kopf.setParam(S("VON"), von);
        kopf.setParam(S("BIS"), bisKunde);
        kopf.open();
        pos.close();
        pos.setParam(S("VON"), von);
        pos.setParam(S("BIS"), bisKunde);
        pos.open();
        // The three arrays and the switch below share one index, so a new kind of object needs the
        // same place in all of them and a higher loop bound. Domains and redirects name their
        // customer column KUNDENNR, the others KUNDE.
        db::DataSet* objekte[] = {&daten.Dienstleistungen, &daten.Server,  &daten.ClassC,   &daten.VirtHosts,
                                  &daten.SQLAccounts,      &daten.Domains, &daten.Redirects};
        const char* kundenSpalte[] = {"KUNDE", "KUNDE", "KUNDE", "KUNDE", "KUNDE", "KUNDENNR", "KUNDENNR"};
        const char* codes[] = {"DLS", "SRV", "CLC", "VHS", "SQL", "DOM", "RED"};
        for (db::DataSet* o : objekte)
            o->first();
        for (; !kopf.eof(); kopf.next()) {
            const int kunde = kopf.value(S("KUNDENNR")).toInt();
            for (int i = 0; i < 7; ++i) {
                db::DataSet& o = *objekte[i];
                // A merge: each dataset moves forward only, giving up its rows while they belong
                // to the current customer. It therefore has to be sorted by customer number like
                // kopf. A row whose customer has no voucher in the slice would hold its dataset
                // there, and the rows behind it would not be billed.
                for (; !o.eof() && o.value(S(kundenSpalte[i])).toInt() == kunde; o.next()) {
                    pos.append();
                    pos.setValue(S("ARTIKELART"), S(codes[i]));
                    switch (i) {
                    case 0:
                        DienstleistungAbrechnen(kopf, pos, o, bis, daten);
                        break;
                    case 1:
                        ServerAbrechnen(kopf, pos, o, o, false, bis, daten);
                        break;
                    case 2:
                        ClassCAbrechnen(kopf, pos, o, false, bis, daten);
                        break;
                    case 3:
                        VirtHostAbrechnen(kopf, pos, o, o, false, bis, daten);
                        break;
                    case 4:
                        SQLAccountAbrechnen(kopf, pos, o, bis, daten);
                        break;
                    case 5:
                        DomainAbrechnen(kopf, pos, o, bis, daten);
                        break;
                    case 6:
                        RedirectAbrechnen(kopf, pos, o, bis, daten);
                        break;
                    }
                    // Posts what the billing function left pending. If it has already posted or
                    // cancelled the row, pos is no longer in Insert state and there is nothing to
                    // do.
                    if (pos.state() == db::DataSetState::Insert) pos.post();
                }
            }
        }
        // pos was reopened for this slice before its first position, so the count covers this
        // slice alone and the sum counts no position twice.
        lauf.positionen += pos.recordCount();
        lauf.abrechnenMs += uhr.elapsed();
    }
    // Converted once at the end, as single posts under a millisecond would each round down to 0:
    // 3000 posts of 0.2 ms add up to 600 ms.
    lauf.schreibenMs /= 1000000;
    return lauf;
}

// The same positions through one prepared INSERT, after the run was rolled back.
qint64 Einfuegen(db::Database& d, db::Transaction& t, const std::vector<QVariantList>& zeilen,
                 const QStringList& spalten) {
    // Each placeholder is named after its column, so the column name also serves as the parameter
    // name. The values in a row of zeilen must stand in the order of spalten.
    QStringList params;
    for (const QString& s : spalten)
        params << QLatin1Char(':') + s;
    db::Sql ins(&d, &t);
    ins.setSql(
        S("INSERT INTO BELEGPOSITIONEN (%1) VALUES (%2)").arg(spalten.join(S(", ")), params.join(S(", "))));
    // Prepared before the clock starts; the measured time holds the parameters and executions, but
    // neither the preparation nor a commit.
    ins.prepare();
    QElapsedTimer uhr;
    uhr.start();
    for (const QVariantList& z : zeilen) {
        for (int i = 0; i < spalten.size(); ++i)
            ins.setParam(spalten[i], z[i]);
        ins.execute();
    }
    return uhr.elapsed();
}

// Has to use the transaction that billed, since the positions are not committed and no other would
// see them. Sorting by id lets the INSERTs repeat the order in which the ids were given out.
std::vector<QVariantList> PositionenLesen(db::Database& d, db::Transaction& t, const QStringList& spalten) {
    std::vector<QVariantList> zeilen;
    db::Sql q(&d, &t);
    q.setSql(S("SELECT %1 FROM BELEGPOSITIONEN ORDER BY POSITIONSID").arg(spalten.join(S(", "))));
    q.execute();
    while (q.next()) {
        QVariantList z;
        for (int i = 0; i < spalten.size(); ++i)
            z << q.value(i);
        zeilen.push_back(z);
    }
    return zeilen;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int kunden = argc > 2 ? std::atoi(argv[2]) : 10000;
    const QString path = dir + QStringLiteral("/bench_billing.fdb");
    int meldungen = 0;
    // Answers each message with OK and counts it, so that a question from the billing cannot stop
    // the run to wait for a user. The count is printed at the end.
    vcl::SetMessageResponder([&](const vcl::DialogRequest&) {
        ++meldungen;
        return int(vcl::mrOk);
    });
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        QElapsedTimer uhr;
        uhr.start();
        Anlegen(d, t, kunden);
        std::printf("%d customers with %d contract objects and %d traffic months made in %lld ms\n\n", kunden,
                    5 * kunden, 4 * kunden, uhr.elapsed());
        const QStringList spalten{S("POSITIONSID"),
                                  S("BELEGNR"),
                                  S("ARTIKELART"),
                                  S("BEZEICHNUNG"),
                                  S("ZEITRAUM"),
                                  S("INTERNENR"),
                                  S("ALTESABGERECHNETBIS"),
                                  S("ABGERECHNETBIS"),
                                  S("EINRICHTUNGSPOSITION"),
                                  S("PREIS"),
                                  S("RABATT"),
                                  S("STUECK"),
                                  S("MWST"),
                                  S("GESAMTPREIS")};
        std::printf("%-10s %9s %8s %8s %8s %10s %7s %10s %10s %6s\n", "customers", "positions", "read ms",
                    "bill ms", "posts ms", "pos/s", "slices", "statements", "insert ms", "ratio");
        // Each pass bills, copies, rolls back, inserts and rolls back again, so both ways and both
        // passes start from the same committed data. A rollback ends the transaction, hence the
        // start after it. With 1,000 customers or fewer both passes have the same size.
        for (int n : {qMin(1000, kunden), kunden}) {
            const Lauf l = Abrechnen(d, t, n);
            const auto zeilen = PositionenLesen(d, t, spalten);
            t.rollback();
            t.start();
            const qint64 einfuegenMs = Einfuegen(d, t, zeilen, spalten);
            t.rollback();
            t.start();
            // The posts are already in the billing time. 300 ms of reading and 900 ms of billing
            // against 400 ms of INSERTs print a ratio of 3.00; a time of 0 ms prints 0 instead of
            // dividing by it.
            const qint64 gesamt = l.lesenMs + l.abrechnenMs;
            std::printf("%-10d %9d %8lld %8lld %8lld %10.0f %7d %10d %10lld %6.2f\n", n, l.positionen,
                        l.lesenMs, l.abrechnenMs, l.schreibenMs,
                        gesamt ? l.positionen * 1000.0 / gesamt : 0.0, l.scheiben, l.anweisungen, einfuegenMs,
                        einfuegenMs ? double(gesamt) / einfuegenMs : 0.0);
            if (n == kunden) {
                std::printf("\nstatements per slice of %d customers (%lld):\n", kScheibe,
                            qint64(l.anweisungenJeScheibe.size()));
                for (const QString& s : l.anweisungenJeScheibe)
                    std::printf("  %s\n", qPrintable(s.left(110)));
            }
        }
        std::printf("\nmessages asked: %d\n", meldungen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_billing: %s\n", e.what());
        return 1;
    }
    // Reached after the try block has destroyed transaction and database. After an exception main
    // returns earlier and the file stays.
    QFile::remove(path);
    return 0;
}
