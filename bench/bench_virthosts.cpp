// Measures what clerks and the import do with many virtual hosts: hosts with a mailbox written
// through the host data module alone (as the import writes them), the searches a clerk types
// while the customer is on the phone (domain, login, company), a main domain assigned, and the
// price reorganisation, in a scratch database made from the template and the patch chain.
//   bench_virthosts [DIR] [HOSTS]
#include "bench/BenchDb.h"
#include "customers/uVirtHostsVerwaltungData.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int hosts = argc > 2 ? std::atoi(argv[2]) : 20000;
    const QString path = dir + QStringLiteral("/bench_virthosts.fdb");
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        std::printf("%-44s %8s %10s %10s\n", "way", "rows", "ms", "rows/s");
        auto report = [](const char* way, int n, qint64 ms) {
            std::printf("%-44s %8d %10lld %10.0f\n", way, n, ms, ms ? n * 1000.0 / ms : 0.0);
        };
        QElapsedTimer timer;
        // Customers, a storage type, and the hosts with a main domain and an alias each, in SQL.
        timer.start();
        db::Sql::exec(
            &d, &t,
            QStringLiteral("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, MB, MAX_POP3, "
                           "FREIE_DOMAINS_DE, PREIS_VK, PREIS_VK_RESELLER, ZAHLUNGSINTERVALL) VALUES (1, "
                           "'Webspace', 1024, 5, 1, 4.99, 3.99, 0)"));
        db::Sql fill(&d, &t);
        fill.setRaw(true); // PSQL variables, not parameters
        fill.setSql(
            QStringLiteral(
                "EXECUTE BLOCK AS DECLARE N INTEGER = %1; DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
                "BEGIN "
                "IF (MOD(I, 4) = 1) THEN INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, FIRMA, NAME, "
                "DISPLAYNAME, RESELLERPREISE, HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, "
                "GESAMTUMSATZ) VALUES (:I, :I, 'j', 'Firma ' || :I, 'Kunde ' || :I, 'Firma ' || :I, "
                "IIF(MOD(:I, 8) = 1, 'j', 'n'), 'n', 'n', 'n', 0); "
                "INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, BENUTZER, KUNDE, HAUPTDOMAIN, ACCOUNTAKTIV, "
                "SPEICHERPLATZID, FREIE_DOMAINS_DE, INDIVIDUALPREISE, ZAHLUNGSINTERVALL) VALUES (:I, 'web' "
                "|| :I, :I - MOD(:I - 1, 4), 2 * :I, 'j', 1, 1, 'n', 0); "
                "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
                "DOMAINTYP, VIRTHOSTID, \"CLOSE\", AKTIV) VALUES (2 * :I, 'kunde' || :I, '.de', 'kunde' || "
                ":I || '.de', 2, :I, 'n', 'j'); "
                "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
                "DOMAINTYP, VIRTHOSTID, \"CLOSE\", AKTIV) VALUES (2 * :I + 1, 'alias' || :I, '.com', "
                "'alias' || :I || '.com', IIF(MOD(:I, 10) = 0, 0, 2), IIF(MOD(:I, 10) = 0, 0, :I), 'n', "
                "'j'); I = I + 1; END END")
                .arg(hosts));
        fill.execute();
        db::Sql::exec(&d, &t, QStringLiteral("SET GENERATOR G_VIRTHOSTID TO %1").arg(hosts + 10));
        t.commitRetaining();
        report("hosts with two domains (SQL, triggers)", hosts, timer.elapsed());

        // The import: the module alone, no list; each host with its mailbox, one post each.
        const int written = qMin(hosts / 10, 2000);
        TdmVirtHostsVerwaltung dm;
        dm.SetDatabase(&d);
        dm.OpenData(false);
        timer.restart();
        for (int i = 0; i < written; ++i) {
            db::Table& h = *dm.IBVirtHostsTable;
            h.append();
            h.setValue(QStringLiteral("BENUTZER"), QStringLiteral("import%1").arg(i));
            h.setValue(QStringLiteral("SPEICHERPLATZID"), 1);
            dm.TakeCustomer(1 + 4 * (i % (hosts / 4)));
            dm.IBPOP3Table->setValue(QStringLiteral("BENUTZER_LOGIN"), QStringLiteral("info%1").arg(i));
            h.post();
        }
        t.commitRetaining();
        report("hosts + mailbox through the module", written, timer.elapsed());

        // The clerk's searches on the list (the window's data opened by the first search).
        TdmVirtHostsVerwaltung clerk;
        clerk.SetDatabase(&d);
        clerk.OpenData(false);
        struct Search {
            const char* way;
            TVirtHostSuche values;
        };
        const Search searches[] = {
            {"search Domain \"kunde1234\"", {{}, {}, QStringLiteral("kunde1234"), {}, {}}},
            {"search Domain alias \"ALIAS777\"", {{}, {}, QStringLiteral("ALIAS777"), {}, {}}},
            {"search Login \"web999\"", {QStringLiteral("web999"), {}, {}, {}, {}}},
            {"search Firma \"Firma 12\"", {{}, {}, {}, QStringLiteral("Firma 12"), {}}},
            {"search KundenNr \"41\"", {{}, QStringLiteral("41"), {}, {}, {}}},
        };
        for (const Search& s : searches) {
            timer.restart();
            clerk.Search(s.values);
            report(s.way, clerk.ibqryIndex->recordCount(), timer.elapsed());
        }
        timer.restart();
        clerk.Search({});
        clerk.ibqryIndex->last();
        report("the whole list, to its end", clerk.ibqryIndex->recordCount(), timer.elapsed());

        // A parked domain given to a host as its main domain, the lists reread.
        clerk.Search({QStringLiteral("web20"), {}, {}, {}, {}});
        clerk.ibqryIndex->first();
        clerk.RefreshDomainLists(true); // as the window shows them
        clerk.IBVirtHostsTable->edit();
        clerk.IBVirtHostsTable->setValue(QStringLiteral("HAUPTDOMAIN"), 2 * 10 + 1);
        timer.restart();
        clerk.MainDomainChosen();
        report("main domain chosen (lists reread)", clerk.qryFreieDomains->recordCount(), timer.elapsed());
        clerk.IBVirtHostsTable->cancel();
        t.rollbackRetaining();

        timer.restart();
        clerk.ReorganisePrices();
        report("SP_REORG_VHOST_PREISE under the lock", hosts + written, timer.elapsed());
    } catch (const db::Error& e) {
        std::fprintf(stderr, "bench_virthosts: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
