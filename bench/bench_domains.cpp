// Measures the domain data module at size: DOMAINS domains of CUSTOMERS customers (".de" with
// tiers at 5 and 10, ".com" and ".net" COHO), written by prepared INSERTs into a scratch database
// made from the template and the patch chain; then TdmDomains alone opened (the domain table
// lists itself) against a plain SELECT of the same rows, the last domain located against a
// SELECT on its name, and one tier reorganisation (with its table lock) against a plain UPDATE
// of the base prices.
//   bench_domains [DIR] [DOMAINS] [CUSTOMERS]
#include "bench/BenchDb.h"
#include "customers/uDomainsData.h"
#include "platform/db/Database.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {
// Pads the number to six digits, so 42 gives "domain000042" and text order equals number order up
// to 999999. The domain with the highest number is therefore also the last by name.
QString Name(int i) {
    return QStringLiteral("domain%1").arg(i, 6, 10, QLatin1Char('0'));
}
// Three of the five slots are ".de", so i % 5 gives 60 % ".de" and 20 % each of ".com" and ".net".
// The pointers go to string literals and stay valid; i must not be negative.
const char* Endung(int i) {
    static const char* const endings[] = {".de", ".de", ".de", ".com", ".net"};
    return endings[i % 5];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int domains = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int customers = argc > 3 ? std::atoi(argv[3]) : 5000;
    const QString path = dir + QStringLiteral("/bench_domains.fdb");
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        std::printf("%-44s %8s %10s %10s\n", "way", "rows", "ms", "rows/s");
        // Prints one line under the heading above, with the same column widths. 50000 rows in 2500
        // ms give 20000 rows/s; a time of 0 ms prints 0 instead of dividing by it.
        auto report = [](const char* way, int n, qint64 ms) {
            std::printf("%-44s %8d %10lld %10.0f\n", way, n, ms, ms ? n * 1000.0 / ms : 0.0);
        };
        // Executes one statement without parameters in t and leaves the commit to the caller.
        auto run = [&](const QString& sql) {
            db::Sql q(&d, &t);
            q.setSql(sql);
            q.execute();
        };
        // ".de" costs 12, from 5 domains 10 and from 10 domains 9; resellers pay 8, 7 and 6. The
        // two endings inserted next have a second tier from 3 domains and no values for a third.
        run(QStringLiteral(
            "INSERT INTO DOMAINARTEN (DOMAINENDUNG, COHO, LAUFZEIT, PREIS_VK_PRO_JAHR, "
            "PREIS_VK_RESELLER, PREISSTUFE2_ABANZAHL, PREISSTUFE2_PREIS, RESELLER_PREISSTUFE2_PREIS, "
            "PREISSTUFE3_ABANZAHL, PREISSTUFE3_PREIS, RESELLER_PREISSTUFE3_PREIS) VALUES "
            "('.de', 'n', 0, 12, 8, 5, 10, 7, 10, 9, 6)"));
        for (const char* coho : {".com", ".net"})
            run(QStringLiteral("INSERT INTO DOMAINARTEN (DOMAINENDUNG, COHO, LAUFZEIT, PREIS_VK_PRO_JAHR, "
                               "PREIS_VK_RESELLER, PREISSTUFE2_ABANZAHL, PREISSTUFE2_PREIS, "
                               "RESELLER_PREISSTUFE2_PREIS) VALUES ('%1', 'j', 0, 15, 11, 3, 13, 10)")
                    .arg(QLatin1String(coho)));

        QElapsedTimer timer;
        timer.start();
        db::Sql customer(&d, &t);
        customer.setSql(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, DISPLAYNAME, KUNDE, KUNDENNR, "
                                       "RESELLERPREISE, HAT_RABATTE, "
                                       "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, "
                                       "FREIDOMAINS_INSGESAMT) VALUES (:NR, :F, "
                                       ":F, 'j', :NR, :R, 'n', 'n', 'n', 0, 1)"));
        for (int k = 1; k <= customers; ++k) {
            customer.setParam(QStringLiteral("NR"), 10000 + k);
            customer.setParam(QStringLiteral("F"), QStringLiteral("Kunde %1").arg(k));
            customer.setParam(QStringLiteral("R"), k % 10 == 0 ? QStringLiteral("j") : QStringLiteral("n"));
            customer.execute();
        }
        db::Sql domain(&d, &t);
        domain.setSql(QStringLiteral(
            "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
            "DOMAINNAME_PLUS_ENDUNG_ASCII, DOMAINTYP, VIRTHOSTID, KUNDENNR, AKTIV, \"CLOSE\", "
            "ZAHLUNGSPFLICHTIG, "
            "ZAHLUNGSINTERVALL, INDIVIDUALPREISE, PREIS_VK_PRO_JAHR) VALUES (NEXT VALUE FOR G_DOMAINID, :N, "
            ":E, "
            ":F, :F, 0, 0, :K, 'j', :C, 'j', 4, 'n', 0)"));
        // Customers take turns, so with the defaults customer 10002 gets the domains 1, 5001 up to
        // 45001. As 5000 is a multiple of five, all ten are ".de" and reach its third tier. The
        // customer count must be at least 1, because i % customers divides by it.
        for (int i = 0; i < domains; ++i) {
            const QString full = Name(i) + QLatin1String(Endung(i));
            domain.setParam(QStringLiteral("N"), Name(i));
            domain.setParam(QStringLiteral("E"), QLatin1String(Endung(i)));
            domain.setParam(QStringLiteral("F"), full);
            // every 50th has no customer, every 20th is given up
            domain.setParam(QStringLiteral("K"), i % 50 == 0 ? QVariant() : QVariant(10001 + i % customers));
            domain.setParam(QStringLiteral("C"), i % 20 == 0 ? QStringLiteral("j") : QStringLiteral("n"));
            domain.execute();
        }
        // Ends the set-up's writes before the module opens, so that the rows are committed for
        // readers outside t; the commit counts in the set-up time.
        t.commitRetaining();
        report("set-up: prepared INSERTs (customers+domains)", customers + domains, timer.elapsed());

        timer.restart();
        TdmDomains dm;
        dm.SetDatabase(&d);
        dm.OpenData();
        report("TdmDomains alone opened (list of all)", dm.IBDomainTable->recordCount(), timer.elapsed());
        timer.restart();
        // Counts the rows without reading their values. The inner block closes the statement
        // before the next timing starts.
        int read = 0;
        {
            db::Sql all(&d, &t);
            all.setSql(QStringLiteral("SELECT * FROM DOMAINDATEN ORDER BY DOMAINNAME, DOMAINENDUNG"));
            all.execute();
            while (all.next())
                ++read;
        }
        report("plain SELECT * ORDER BY the same index", read, timer.elapsed());

        // The highest number is also the last in name order, so a search from the front of a list
        // sorted by name passes the other domains first.
        const QString last = Name(domains - 1) + QLatin1String(Endung(domains - 1));
        timer.restart();
        const bool found = dm.IBDomainTable->locate(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"), last);
        report(found ? "last domain located in the module" : "last domain NOT located", 1, timer.elapsed());
        timer.restart();
        const QVariant id = db::Sql::scalar(
            &d, &t, QStringLiteral("SELECT DOMAINID FROM DOMAINDATEN WHERE DOMAINNAME_PLUS_ENDUNG = :N"),
            {{QStringLiteral("N"), last}});
        // A null result means that no row matched; the label then says so, and the time is not
        // mistaken for that of a hit.
        report(id.isNull() ? "SELECT on its name: NOT found" : "plain SELECT on its name", 1,
               timer.elapsed());

        timer.restart();
        // A false return is reported as a refused lock under its own label, so the time of an
        // attempt that changed nothing is not read as that of a reorganisation.
        const bool done = dm.ReorganiseTierPrices();
        report(done ? "SP_REORG_TLDPREISSTAFFEL with lock, reread" : "reorganisation refused (locked)",
               domains, timer.elapsed());
        // The domains were inserted at price 0, and 9 appears in the set-up only as the third
        // ".de" price, so this count shows whether the reorganisation reached those customers.
        const QVariant tier3 = db::Sql::scalar(
            &d, &t, QStringLiteral("SELECT COUNT(*) FROM DOMAINDATEN WHERE PREIS_VK_PRO_JAHR = 9"));
        std::printf("  domains at the .de tier-3 price: %d\n", tier3.toInt());
        timer.restart();
        // Looks up the ending's base price for each domain: ".de" gets 12 + 1 = 13, ".com" and
        // ".net" get 16. The commit falls inside the timing.
        run(QStringLiteral(
            "UPDATE DOMAINDATEN D SET PREIS_VK_PRO_JAHR = (SELECT T.PREIS_VK_PRO_JAHR + 1 FROM "
            "DOMAINARTEN T WHERE T.DOMAINENDUNG = D.DOMAINENDUNG) WHERE D.INDIVIDUALPREISE = 'n'"));
        t.commitRetaining();
        report("plain UPDATE of the base prices", domains, timer.elapsed());
        t.commit();
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_domains: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
