// Measures servers written per second through the server data module alone (as the import
// writes them: defaults, the storage type copied, one IP and one traffic row saved with their
// server, the index list kept on the new row) against the same rows through prepared INSERTs,
// then a search over them and the price reorganisation, in a scratch database made from the
// template and the patch chain.
//   bench_server [DIR] [ROWS]
#include "bench/BenchDb.h"
#include "customers/uServerVerwaltungData.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {
QString ip(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i / 65536 % 256).arg(i / 256 % 256).arg(i % 256);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 2000;
    const QString path = dir + QStringLiteral("/bench_server.fdb");
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        db::Sql setup(&d, &t);
        setup.setSql(QStringLiteral(
            "INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, MB, "
            "INKL_TRAFFIC_PRO_MONAT_IN_MB, "
            "INKL_DOMAIN, WAEHRUNG_EK, PREIS_EK, PREIS_VK, PREIS_VK_RESELLER, ZAHLUNGSINTERVALL) "
            "VALUES (1, 'vServer S', 10240, 50000, 'n', 'EUR', 6, 14.9, 11.9, 0)"));
        setup.execute();
        t.commitRetaining();

        bench::ReportHeading();
        const auto report = bench::Report;

        // The module alone, one post per server: as the window keeps it (the list reread on the
        // new row after each post) and as an import writes (opened without the list).
        TdmServerVerwaltung dm;
        dm.SetDatabase(&d);
        QElapsedTimer timer;
        auto write = [&](TdmServerVerwaltung& m, int from, int n) {
            for (int i = from; i < from + n; ++i) {
                db::Table& s = *m.IBServerTable;
                s.append();
                s.setValue(QStringLiteral("SERVERNAME"),
                           QStringLiteral("vs%1.example.de").arg(i, 6, 10, QLatin1Char('0')));
                s.setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QStringLiteral("j"));
                s.setValue(QStringLiteral("SPEICHERPLATZID"), 1);
                m.IBServerIPsTable->setValue(QStringLiteral("IP"), ip(i));
                m.IBTrafficTable->setValue(QStringLiteral("MONAT"), QDate(2024, 3, 1));
                m.IBTrafficTable->setValue(QStringLiteral("ANZAHLMB"), 1000 + i);
                s.post();
            }
            t.commitRetaining();
        };
        dm.OpenData(false);
        timer.start();
        write(dm, 0, rows);
        report("TdmServerVerwaltung, no list (import)", rows, timer.elapsed());
        const int listed = qMin(rows, 500);
        TdmServerVerwaltung window;
        window.SetDatabase(&d);
        window.OpenData();
        timer.restart();
        write(window, 2 * rows, listed);
        report("TdmServerVerwaltung, list kept (window)", listed, timer.elapsed());
        dm.OpenData();

        // The same rows through three prepared statements.
        db::Sql server(&d, &t), ips(&d, &t), traffic(&d, &t);
        server.setSql(QStringLiteral(
            "INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SPEICHERPLATZID, FREMDBEZUG, "
            "SERVER_AKTIV, EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
            "EINRICHTUNG_ABGERECHNET, EIGENBEDARF, GEKUENDIGT, INDIVIDUALPREIS, FREIE_DOMAINS_DE, "
            "WAEHRUNG_EK, "
            "PREIS_EK, PREIS_VK, PREIS_VK_RESELLER, FREITRAFFIC) VALUES (NEXT VALUE FOR G_SERVERID, :N, 'j', "
            "1, "
            "'n', 'j', CURRENT_DATE, CURRENT_DATE - 1, 'j', 0, 'n', 'n', 'n', 'n', 0, 'EUR', 6, 14.9, 11.9, "
            "50000) RETURNING SERVERID"));
        ips.setSql(QStringLiteral("INSERT INTO SERVERIPS (SERVERID, IP) VALUES (:S, :IP)"));
        traffic.setSql(QStringLiteral("INSERT INTO SERVERTRAFFICDATEN (SERVER, MONAT, ANZAHLMB, ABGERECHNET) "
                                      "VALUES (:S, '2024-03-01', :MB, 'n')"));
        timer.restart();
        for (int i = 0; i < rows; ++i) {
            server.setParam(QStringLiteral("N"),
                            QStringLiteral("raw%1.example.de").arg(i, 6, 10, QLatin1Char('0')));
            server.execute();
            server.next();
            const QVariant id = server.value(0);
            ips.setParam(QStringLiteral("S"), id);
            ips.setParam(QStringLiteral("IP"), ip(3 * rows + i));
            ips.execute();
            traffic.setParam(QStringLiteral("S"), id);
            traffic.setParam(QStringLiteral("MB"), 1000 + i);
            traffic.execute();
        }
        t.commitRetaining();
        report("prepared db::Sql inserts (3 per server)", rows, timer.elapsed());

        // Searches over all servers, as the clerk types them.
        const QList<TServerSuche> searches = {{QStringLiteral("vs0001"), {}, {}, {}},
                                              {{}, {}, QStringLiteral("10.0.3."), {}},
                                              {QStringLiteral("vs"), {}, QStringLiteral("10.0.1"), {}},
                                              {}};
        timer.restart();
        for (const TServerSuche& s : searches)
            dm.Search(s);
        report("searches (4, the last lists all)", int(searches.size()), timer.elapsed());

        timer.restart();
        dm.ReorganisePrices();
        report("SP_REORG_SERVER_PREISE (all servers)", 2 * rows + listed, timer.elapsed());
        t.commit();
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
