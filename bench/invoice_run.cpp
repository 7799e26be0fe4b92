// Measures the invoice run (booking on, no output) against the database's own pace: customers
// with five due contract objects each, of every kind (a server and a virtual host with a traffic
// month each, two domains, and in turn a class-C net, a redirect, an SQL account or a service),
// billed by TdmRechnungsLauf. Then the rows the run left (heads, positions, open items, journal,
// the run row, the object, traffic and address updates) are written again as prepared
// statements, a transaction per customer, into a fresh copy of the start database. Prints both
// times and their ratio, at 1,000 customers and at the full number, and the run without booking
// beside them (where the time goes).
//   bench_invoice_run [DIR] [CUSTOMERS]   (default 10000)
#include "bench/BenchDb.h"
#include "core/uGlobalTables.h"
#include "orders/uRechnungsLaufData.h"
#include "platform/db/Database.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Customer numbers run from 100000 up to 100000 + kunden - 1. Messen counts through the same range
// when it writes the rows again, and key 0 stays free for the run row, which has no customer.
constexpr int kErsterKunde = 100000;
// Both dates are fixed, because the billing dates written by Anlegen are literals too: what is due
// must not depend on the day the benchmark is started.
const QDate kHeute(2027, 3, 15);
const QDate kBis(2027, 3, 31);

// One prepared INSERT per kind of object, run for each customer.
void Anlegen(db::Database& d, db::Transaction& t, int kunden) {
    // For the rows that exist once per database: tax rates, dunning, web space, traffic package
    // and its price, service. They go in before the per-customer rows, which name their ids (9001,
    // 1 and 5).
    auto exec = [&](const char* sql) { db::Sql::exec(&d, &t, S(sql)); };
    exec("INSERT INTO MEHRWERTSTSAETZE (WAEHRUNG, GUELTIG_VON, GUELTIG_BIS, MWST1, MWST2, MWST3, MWST4, "
         "VORGABE) "
         "VALUES ('EUR', '2020-01-01', '2099-12-31', '19', '7', '0', '16', 0)");
    exec("INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAXIMALE_MAHNSTUFE, MAHNSTUFE1_FRIST) "
         "VALUES (9001, 'Standard', 3, 10)");
    exec("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_TRAFFIC_PRO_MONAT_IN_MB, "
         "INKL_DOMAIN, DOMAINENDUNG) VALUES (1, 'Web M', 1000, 'j', 'de')");
    exec("INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG) VALUES (5, 'Standard')");
    exec("INSERT INTO TRAFFICKOSTEN (TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
         "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB) VALUES (5, 0, NULL, 2, 1.5, 100)");
    exec("INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (1, 'Wartung')");
    // A statement with the rule for which customers get it. The position i counts from 0 and is
    // not the customer number.
    struct Art {
        const char* sql;
        int jeder; // every n-th customer, by its position mod 4 (0: all)
        int rest;
    };
    // The array order is the execution order for each customer. Every statement has the single
    // parameter :K, which serves as customer number and as the object's own id, so links need no
    // lookup: server, host, first domain, redirect and SQL account of customer 100001 all carry
    // 100001. The second domain adds 10000000 to stay clear of the first one's id. Customers whose
    // number divides by 9 get reseller prices, the first being 100008.
    const Art arten[] = {
        {"INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, KUNDE, KUNDENNR, HAT_RABATTE, PORTO_NICHTBERECHNEN, "
         "NICHT_INTERVALLABRECHNEN, WAEHRUNG_VK, ZAHLUNGSART, RECHNUNGPERDRUCK, RECHNUNGPERMAIL, "
         "LIEFERSPERRE, "
         "STATUS, MAHNART, OHNEMWST, RESELLERPREISE) VALUES (:K, 'Firma ' || :K, 'Kunde', 'j', :K, 'n', 'n', "
         "'n', "
         "'EUR', 'ÜBW', 'j', 'n', 'n', 0, 9001, 'n', IIF(MOD(:K, 9) = 0, 'j', 'n'))",
         0, 0},
        {"INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SPEICHERPLATZID, SERVER_AKTIV, "
         "KUNDE, "
         "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, "
         "PREIS_VK, PREIS_VK_RESELLER, FREITRAFFIC, TRAFFICPAKET) VALUES (:K, 'srv' || :K, 'j', 1, 'j', :K, "
         "'2026-01-15', '2027-02-14', 'j', 0, 'j', 19.9, 15, 1000, 5)",
         0, 0},
        {"INSERT INTO SERVERTRAFFICDATEN (TRAFFICID, SERVER, MONAT, ANZAHLMB, ABGERECHNET) VALUES (:K, :K, "
         "'2027-02-01', 2500, 'n')",
         0, 0},
        {"INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, VIRTHOSTID, KUNDENNR, "
         "AKTIV, "
         "\"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
         "EINRICHTUNGSKOSTEN, "
         "EINRICHTUNG_ABGERECHNET, DOMAINTYP, ZAHLUNGSPFLICHTIG) VALUES (:K, 'kunde' || :K || '.com', 'com', "
         ":K, "
         ":K, 'j', 'n', '2026-03-01', '2027-02-28', 0, 12, 0, 'j', 1, 'j')",
         0, 0},
        {"INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, ACCOUNTAKTIV, HAUPTDOMAIN, SPEICHERPLATZID, KUNDE, "
         "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, PREIS_VK_PRO_MONAT, "
         "EINRICHTUNGSKOSTEN, EINRICHTUNG_ABGERECHNET, TRAFFICPAKET) VALUES (:K, 'j', :K, 1, :K, "
         "'2026-06-01', "
         "'2027-01-31', 'j', 0, 9.9, 19, 'j', 5)",
         0, 0},
        {"INSERT INTO VIRTHOSTSTRAFFICDATEN (TRAFFICID, VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
         "(:K, "
         ":K, '2027-02-01', 1500, 'n')",
         0, 0},
        // A ".de" domain of the host: included, stays unbilled.
        {"INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, VIRTHOSTID, KUNDENNR, "
         "AKTIV, "
         "\"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
         "EINRICHTUNGSKOSTEN, "
         "EINRICHTUNG_ABGERECHNET, DOMAINTYP, ZAHLUNGSPFLICHTIG) VALUES (:K + 10000000, 'kunde' || :K || "
         "'.de', "
         "'de', NULL, :K, 'j', 'n', '2027-01-20', NULL, 0, 15, 5, 'n', 0, 'j')",
         0, 0},
        {"INSERT INTO CLASSC_DATEN (CLASSC_ID, NET_NETNAME, AKTIV, KUNDE, EINGERICHTET_AM, ABGERECHNET_BIS, "
         "ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, PREIS_VK, PREIS_VK_RESELLER, PREIS_EINRICHTUNG_VK, "
         "PREIS_EINRICHTUNG_RESELLER, ZAHLUNGSPFLICHTIG) VALUES (:K, 'NET-' || :K, 'j', :K, '2026-09-01', "
         "'2027-02-28', 0, 'j', 50, 40, 100, 80, 'j')",
         4, 0},
        {"INSERT INTO REDIRECTDATEN (DOMAINID, EINGERICHTETAM, ABGERECHNET_BIS, KOSTEN_BERECHNEN, "
         "PREIS_VK_PRO_MONAT, AKTIV, ZAHLUNGSINTERVALL) VALUES (:K, '2026-05-10', '2027-02-09', 'j', 1, 'j', "
         "0)",
         4, 1},
        {"INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, PREIS_VK, "
         "PREIS_EINRICHTUNG_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, AKTIV, "
         "ZAHLUNGSINTERVALL) VALUES (:K, :K, 'u' || :K, 'db' || :K, 'j', 3, 10, 'n', '2027-02-01', NULL, "
         "'j', 0)",
         4, 2},
        {"INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
         "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, ABGERECHNET_BIS, PAUSCHALPREIS, EINMALIG_ABGERECHNET, "
         "PREIS_VK_MONATLICH, ANZAHL_VERTRAEGE) VALUES (:K, :K, 1, 'Server', 'j', '2026-11-01', 0, 'j', "
         "'2027-02-28', 0, 'j', 30, 2)",
         4, 3},
    };
    // Runs parallel to arten: sql[a] belongs to arten[a], and the insert loop below relies on the
    // shared index. Preparing once here spares parsing the text again for every customer.
    std::vector<std::unique_ptr<db::Sql>> sql;
    for (const Art& a : arten) {
        sql.push_back(std::make_unique<db::Sql>(&d, &t));
        sql.back()->setSql(S(a.sql));
        sql.back()->prepare();
    }
    for (int i = 0; i < kunden; ++i) {
        for (size_t a = 0; a < sql.size(); ++a) {
            // With jeder 0 the test stops before the modulo, so there is no division by zero and
            // every customer gets the row. Otherwise i picks one of four: i = 5 gives 5 % 4 = 1,
            // so the redirect is written and the class-C net, SQL account and service are skipped.
            if (arten[a].jeder && i % arten[a].jeder != arten[a].rest) continue;
            sql[a]->setInt(S("K"), kErsterKunde + i);
            sql[a]->execute();
        }
    }
    // Makes the data permanent, then leaves the caller with a running transaction again, as it was
    // on entry. Messen ends that one itself.
    t.commit();
    t.start();
}

// The rows of one table the run left, by customer, with the statement that writes one again.
struct Tabelle {
    // Used in the generated SQL as it stands, without quotes, unlike the column names.
    QString name;
    // The columns to write, without the leading customer column of the select. Their order matches
    // the values in each row of zeilen, and the first one is the key of an update.
    QStringList spalten;
    // Keyed by customer number, or 0 for the run row, so that all rows of one customer can be
    // written in one transaction without searching. A customer without rows in this table has no
    // entry.
    QHash<int, std::vector<QVariantList>> zeilen;
};

// Reads `select` (its first column the customer, the rest the table's columns to write).
Tabelle Lesen(db::Database& d, db::Transaction& t, const char* name, const char* select) {
    Tabelle tab;
    tab.name = S(name);
    db::Sql q(&d, &t);
    q.setSql(S(select));
    q.execute();
    // The column names are taken from the result with its first row, which lets the selects use
    // r.* or b.* without listing columns here.
    bool erste = true;
    while (q.next()) {
        if (erste) {
            // Starts at 1, as does the value loop below: column 0 is the grouping key and is not
            // part of the table's data to write. Both loops must skip the same column, or names
            // and values shift against each other.
            for (int i = 1; i < q.columnCount(); ++i)
                tab.spalten << q.columns()[i].name;
            erste = false;
        }
        QVariantList z;
        for (int i = 1; i < q.columnCount(); ++i)
            z << q.value(i);
        // The index operator creates an empty list at a customer's first row; later rows are
        // appended in the order read.
        tab.zeilen[q.value(0).toInt()].push_back(z);
    }
    return tab;
}

// The statement that writes a row again: an INSERT, or an UPDATE by the first column.
QString Schreiben(const Tabelle& tab, bool update) {
    // Quoted: the journal's columns are lower case.
    QStringList spalten, p;
    // The quoted name goes to the column list, the bare name becomes the parameter, which is how
    // the writing loop addresses it. For an update, name and parameter are joined at once, as in
    // "SERVERID" = :SERVERID.
    for (const QString& s : tab.spalten) {
        const QString q = QLatin1Char('"') + s + QLatin1Char('"');
        spalten << q;
        p << (update ? q + S(" = :") + s : S(":") + s);
    }
    // The strings are passed to one arg call, which fills all places in a single pass, so a
    // percent sign inside a name would not be taken for a place.
    if (!update)
        return S("INSERT INTO %1 (%2) VALUES (%3)").arg(tab.name, spalten.join(S(", ")), p.join(S(", ")));
    // The first column is the key: it goes to WHERE and mid(1) keeps it out of SET. For SERVER
    // this gives UPDATE SERVER SET "ABGERECHNET_BIS" = :ABGERECHNET_BIS, "EINRICHTUNG_ABGERECHNET"
    // = :EINRICHTUNG_ABGERECHNET WHERE "SERVERID" = :SERVERID.
    return S("UPDATE %1 SET %2 WHERE %3").arg(tab.name, p.mid(1).join(S(", ")), p.first());
}

// Result of one pass of Messen, printed by main as one line.
struct Messung {
    // The invoices are the number the run itself reports, the positions are counted from the rows
    // read back from its database.
    int kunden = 0, rechnungen = 0, positionen = 0;
    // laufMs is the run with booking, rohMs the prepared statements writing the same result,
    // ohneBuchenMs the run without booking. All are wall-clock milliseconds.
    qint64 laufMs = 0, rohMs = 0, ohneBuchenMs = 0;
};

// The run alone on a copy of the start database: its time.
qint64 Laufen(const QString& datei, bool buchen, int* rechnungen = nullptr) {
    // Database and transaction are declared first because tables and run work on them: locals are
    // destroyed in reverse order, so the connection outlives both.
    db::Database d;
    db::Transaction t(&d);
    bench::Attach(d, t, datei);
    d.connect();
    TGlobalTables tables(&d);
    tables.OpenGlobalTables();
    TdmRechnungsLauf run(&d);
    // Date, period end and booking flag are set before the start, since acStartExecute takes no
    // arguments.
    run.Heute = kHeute;
    run.Optionen.AbrechnungBis = kBis;
    run.Optionen.Buchen = buchen;
    QElapsedTimer uhr;
    // Connecting and opening the global tables lie before this point, so the time covers
    // acStartExecute alone.
    uhr.start();
    run.acStartExecute();
    const qint64 ms = uhr.elapsed();
    // Read after the clock was stopped. The caller that needs just the time leaves the pointer
    // null.
    if (rechnungen) *rechnungen = int(run.Rechnungen().size());
    return ms;
}

// Works on three files: start holds the data to bill, lauf is billed with booking, and roh first
// serves the unbooked run and then, copied afresh, takes the raw writes. The result is read from
// lauf into memory before the raw clock starts, so reading is not charged to the raw side.
Messung Messen(const QString& dir, int kunden) {
    Messung m;
    m.kunden = kunden;
    const QString start = dir + S("/bench_invoice_run_start.fdb");
    const QString lauf = dir + S("/bench_invoice_run.fdb");
    const QString roh = dir + S("/bench_invoice_run_raw.fdb");
    {
        // A block of its own, so that the connection is closed and the file complete before it is
        // copied below.
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, start);
        Anlegen(d, t, kunden);
        // Ends the transaction that Anlegen started again after its own commit.
        t.commit();
        d.disconnect();
    }
    for (const QString& p : {lauf, roh}) {
        // QFile::copy refuses to overwrite, so a file left from an earlier run would otherwise
        // stay in place and be measured.
        QFile::remove(p);
        QFile::copy(start, p);
    }
    // Where the time goes: the same run without booking, on a copy of its own.
    m.ohneBuchenMs = Laufen(roh, false);
    // The raw writes need the same starting point as the booked run, so the copy used by the
    // unbooked run is thrown away and made again.
    QFile::remove(roh);
    QFile::copy(start, roh);
    m.laufMs = Laufen(lauf, true, &m.rechnungen);

    std::vector<Tabelle> inserts, updates;
    {
        db::Database d;
        db::Transaction t(&d);
        bench::Attach(d, t, lauf);
        d.connect();
        t.start();
        // Table, then its rows with the customer first: the rows to insert, then those to update
        // (by their first column).
        const char* const neu[][2] = {
            {"RECHNUNGSLAEUFE", "SELECT 0, r.* FROM RECHNUNGSLAEUFE r"},
            {"BELEGE", "SELECT b.KUNDENNR, b.* FROM BELEGE b"},
            {"BELEGPOSITIONEN",
             "SELECT b.KUNDENNR, p.* FROM BELEGPOSITIONEN p JOIN BELEGE b ON b.BELEGNR = p.BELEGNR"},
            {"OFFENEPOSTEN", "SELECT o.KUNDENNR, o.* FROM OFFENEPOSTEN o"},
            {"JOURNAL",
             "SELECT b.KUNDENNR, j.* FROM JOURNAL j JOIN BELEGE b ON b.BELEGNR = j.\"object_minorid\" "
             "WHERE j.\"object_majorid\" = 'VOU'"},
        };
        // The selects have no filter on what changed, so rows the run left alone, such as the
        // included ".de" domains, are updated again with the values they already have. Redirects,
        // SQL accounts and traffic months take the customer from the domain, host or server they
        // belong to. ADRESSEN names KUNDENNR twice: once for grouping, once as the key of the
        // update.
        const char* const geaendert[][2] = {
            {"SERVER", "SELECT KUNDE, SERVERID, ABGERECHNET_BIS, EINRICHTUNG_ABGERECHNET FROM SERVER"},
            {"VIRTUELLEHOSTS",
             "SELECT KUNDE, VIRTUELLEHOSTID, ABGERECHNET_BIS, EINRICHTUNG_ABGERECHNET FROM VIRTUELLEHOSTS"},
            {"DOMAINDATEN",
             "SELECT KUNDENNR, DOMAINID, ABGERECHNET_BIS, EINRICHTUNG_ABGERECHNET FROM DOMAINDATEN"},
            {"CLASSC_DATEN",
             "SELECT KUNDE, CLASSC_ID, ABGERECHNET_BIS, EINRICHTUNG_ABGERECHNET FROM CLASSC_DATEN"},
            {"REDIRECTDATEN", "SELECT d.KUNDENNR, r.DOMAINID, r.ABGERECHNET_BIS FROM REDIRECTDATEN r "
                              "JOIN DOMAINDATEN d ON d.DOMAINID = r.DOMAINID"},
            {"SQLDATEN",
             "SELECT v.KUNDE, q.SQLID, q.ABGERECHNET_BIS, q.EINRICHTUNG_ABGERECHNET FROM SQLDATEN q "
             "JOIN VIRTUELLEHOSTS v ON v.VIRTUELLEHOSTID = q.VIRTUELLERHOST"},
            {"DIENSTLEISTUNGSDATEN",
             "SELECT KUNDE, ID, ABGERECHNET_BIS, EINMALIG_ABGERECHNET FROM DIENSTLEISTUNGSDATEN"},
            {"SERVERTRAFFICDATEN", "SELECT s.KUNDE, t.TRAFFICID, t.ABGERECHNET FROM SERVERTRAFFICDATEN t "
                                   "JOIN SERVER s ON s.SERVERID = t.SERVER"},
            {"VIRTHOSTSTRAFFICDATEN",
             "SELECT v.KUNDE, t.TRAFFICID, t.ABGERECHNET FROM VIRTHOSTSTRAFFICDATEN t "
             "JOIN VIRTUELLEHOSTS v ON v.VIRTUELLEHOSTID = t.VIRTHOSTID"},
            {"ADRESSEN", "SELECT KUNDENNR, KUNDENNR, ABRECHNUNG_BIS, OPS FROM ADRESSEN"},
        };
        for (const auto& n : neu)
            inserts.push_back(Lesen(d, t, n[0], n[1]));
        for (const auto& g : geaendert)
            updates.push_back(Lesen(d, t, g[0], g[1]));
        // Entry 2 is BELEGPOSITIONEN; the sizes of its customers' row lists add up to the number
        // of positions.
        for (auto it = inserts[2].zeilen.begin(); it != inserts[2].zeilen.end(); ++it)
            m.positionen += int(it->size());
        t.commit();
    }

    {
        db::Database d;
        db::Transaction t(&d);
        bench::Attach(d, t, roh);
        d.connect();
        t.start();
        // The table is only pointed to: inserts and updates must not grow or go away while these
        // statements are in use.
        struct Anweisung {
            const Tabelle* tab;
            std::unique_ptr<db::Sql> sql;
        };
        std::vector<Anweisung> anweisungen;
        for (const Tabelle& tab : inserts)
            anweisungen.push_back({&tab, std::make_unique<db::Sql>(&d, &t)});
        // Boundary between the two kinds. With five tables to insert and ten to update, indexes 0
        // to 4 become INSERTs and 5 to 14 UPDATEs.
        const size_t erstesUpdate = anweisungen.size();
        for (const Tabelle& tab : updates)
            anweisungen.push_back({&tab, std::make_unique<db::Sql>(&d, &t)});
        for (size_t i = 0; i < anweisungen.size(); ++i) {
            anweisungen[i].sql->setSql(Schreiben(*anweisungen[i].tab, i >= erstesUpdate));
            // Done before the clock starts, so the raw time contains execution and commits but no
            // parsing.
            anweisungen[i].sql->prepare();
        }
        // Writes the rows of one customer through all statements in their order, then commits them
        // together.
        auto schreiben = [&](int kunde) {
            for (Anweisung& a : anweisungen) {
                // Looks up without creating an entry. A missing one is normal: customer 100001 has
                // a redirect but no class-C net, SQL account or service.
                const auto it = a.tab->zeilen.constFind(kunde);
                if (it == a.tab->zeilen.cend()) continue;
                for (const QVariantList& z : *it) {
                    // Values are bound by column name; spalten[i] and z[i] belong together because
                    // Lesen skipped the customer column in both.
                    for (int i = 0; i < a.tab->spalten.size(); ++i)
                        a.sql->setParam(a.tab->spalten[i], z[i]);
                    a.sql->execute();
                }
            }
            // Commits but keeps the transaction going, so the next customer can be written without
            // another start().
            t.commitRetaining();
        };
        QElapsedTimer uhr;
        uhr.start();
        schreiben(0); // the run row
        for (int k = kErsterKunde; k < kErsterKunde + kunden; ++k)
            schreiben(k);
        // Still inside the measured time, so that the last piece of work is counted as well.
        t.commit();
        m.rohMs = uhr.elapsed();
    }
    // Both connections are out of scope by now. An exception on the way here skips this step and
    // leaves the files in the folder.
    for (const QString& p : {start, lauf, roh})
        QFile::remove(p);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // atoi gives 0 for text that is not a number.
    const int kunden = argc > 2 ? std::atoi(argv[2]) : 10000;
    int meldungen = 0;
    // Answers every message with OK and counts it, so a question raised during the run needs
    // nobody at the keyboard. The count is printed at the end, where an unexpected number shows
    // that the run asked something.
    vcl::SetMessageResponder([&](const vcl::DialogRequest&) {
        ++meldungen;
        return int(vcl::mrOk);
    });
    try {
        std::printf("%-10s %9s %9s %10s %10s %10s %6s %14s\n", "customers", "invoices", "positions", "run ms",
                    "raw ms", "cust/s", "ratio", "unbooked ms");
        // With fewer than 1000 customers asked for, both passes have the same size: 200 gives 200
        // and 200.
        for (int n : {qMin(1000, kunden), kunden}) {
            const Messung m = Messen(dir, n);
            // A time of 0 ms would divide by zero, so rate and ratio are then printed as 0. For
            // example, 10000 customers in 25000 ms are 400 per second, and against 5000 ms of raw
            // writing the ratio is 5.00.
            std::printf("%-10d %9d %9d %10lld %10lld %10.0f %6.2f %14lld\n", m.kunden, m.rechnungen,
                        m.positionen, m.laufMs, m.rohMs, m.laufMs ? m.kunden * 1000.0 / m.laufMs : 0.0,
                        m.rohMs ? double(m.laufMs) / m.rohMs : 0.0, m.ohneBuchenMs);
            // Shows the small pass at once, while the full one is still running.
            std::fflush(stdout);
        }
        std::printf("\nmessages asked: %d\n", meldungen);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_invoice_run: %s\n", e.what());
        return 1;
    }
    return 0;
}
