// Measures services written per second through the service data module alone (catalogue entry
// chosen, customer taken with his interval and prices, trigger key read back, committed per
// post) against prepared INSERTs, and the searches of the service window over them, in a
// scratch database made from the template and the patch chain.
//   bench_dienstleistung [DIR] [ROWS]
#include "bench/BenchDb.h"
#include "customers/uDienstleistungenVerwaltenData.h"
#include "platform/db/Database.h"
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

// Runs the timings in turn on one scratch database: posts through the module without its list,
// posts with the list kept, plain inserts, then the searches and the contract switch on the module
// that kept its list. Any exception is printed and ends the run with exit code 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int customers = 200;
    const QString path = dir + QStringLiteral("/bench_dienstleistung.fdb");
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        db::Sql setup(&d, &t);
        setup.setSql(QStringLiteral(
            "INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG, FREMDBEZUG, WAEHRUNG_EK, VERTRAG, "
            "BUCHUNGSINTERVALL, PREIS_VK_PRO_STD, PREIS_VK_PRO_STD_PRO_RESELLER, PREIS_VK_MONATLICH, "
            "PREIS_VK_MONATLICH_RESELLER) VALUES (:ID, :N, 'n', 'EUR', :V, 2, 85, 70, 59, 45)"));
        for (int id : {1, 2}) {
            setup.setParam(QStringLiteral("ID"), id);
            setup.setParam(QStringLiteral("N"),
                           id == 1 ? QStringLiteral("Support Stunde") : QStringLiteral("Wartungsvertrag"));
            setup.setParam(QStringLiteral("V"), id == 1 ? QStringLiteral("n") : QStringLiteral("j"));
            setup.execute();
        }
        setup.setSql(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, DISPLAYNAME, "
                                    "ZAHLUNGSINTERVALL, RESELLERPREISE, "
                                    "HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, "
                                    "GESAMTUMSATZ) VALUES (:NR, 'j', :NR, "
                                    ":F, :F, :I, :R, 'n', 'n', 'n', 0)"));
        for (int k = 1; k <= customers; ++k) {
            setup.setParam(QStringLiteral("NR"), k);
            // The number is padded to four digits, so customer 42 becomes "Kunde 0042 Müller", the
            // name one of the searches below looks for in lower case.
            setup.setParam(QStringLiteral("F"),
                           QStringLiteral("Kunde %1 Müller").arg(k, 4, 10, QLatin1Char('0')));
            // k % 5 spreads the intervals 0 to 4 evenly, 40 customers each; reseller prices go to
            // each seventh customer, 28 of the 200.
            setup.setParam(QStringLiteral("I"), k % 5);
            setup.setParam(QStringLiteral("R"), k % 7 == 0 ? QStringLiteral("j") : QStringLiteral("n"));
            setup.execute();
        }
        // Commits the set-up so that work outside t can see it, while t stays open for the plain
        // inserts later.
        t.commitRetaining();

        bench::ReportHeading();
        const auto report = bench::Report;

        QElapsedTimer timer;
        auto write = [](TdmDienstleistungVerwalten& m, int from, int n) {
            for (int i = from; i < from + n; ++i) {
                db::Table& s = *m.IBDienstleistungenTable;
                s.append();
                s.setValue(QStringLiteral("DIENSTLEISTUNG"), 1 + i % 2);
                // The 200 repeats customers above. If that count is lowered, this line has to
                // follow, or the module is asked for customers the set-up did not insert.
                m.TakeCustomer(1 + i % 200);
                s.setValue(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Auftrag %1").arg(i));
                s.setValue(QStringLiteral("DATUM"), QDate(2024, 1, 1).addDays(i % 366));
                s.post();
            }
        };
        // As an import writes (opened without the list), and as the window keeps it (the list
        // reread on the new row after each post).
        TdmDienstleistungVerwalten dm;
        dm.SetDatabase(&d);
        dm.OpenData(false);
        timer.start();
        write(dm, 0, rows);
        report("TdmDienstleistungVerwalten, no list (import)", rows, timer.elapsed());
        // A reread of the list after each post makes a row dearer as the table grows, so this way
        // is capped: 2000 rows give 500 posts, 300 rows give 300.
        const int listed = qMin(rows, 500);
        TdmDienstleistungVerwalten window;
        window.SetDatabase(&d);
        window.OpenData();
        timer.restart();
        // Numbering goes on at rows, so the texts follow those of the first way ("Auftrag 2000"
        // after "Auftrag 1999") and none repeats.
        write(window, rows, listed);
        report("TdmDienstleistungVerwalten, list kept", listed, timer.elapsed());

        db::Sql insert(&d, &t);
        insert.setSql(QStringLiteral(
            "INSERT INTO DIENSTLEISTUNGSDATEN (KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
            "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, ABGERECHNET_BIS, PREIS_VK_PRO_STUNDE, PREIS_VK_MONATLICH, "
            "ANZAHL_GEBRAUCHTER_STUNDEN, ANZAHL_GEBRAUCHTER_TAGE, EIGENBEDARF, GEKUENDIGT, "
            "EINMALIG_ABGERECHNET) "
            "VALUES (:K, :D, :B, 'n', :DT, 2, 'j', CURRENT_DATE - 1, 85, 59, 0, 0, 'n', 'n', 'n') RETURNING "
            "ID"));
        timer.restart();
        for (int i = 0; i < rows; ++i) {
            insert.setParam(QStringLiteral("K"), 1 + i % customers);
            insert.setParam(QStringLiteral("D"), 1 + i % 2);
            insert.setParam(QStringLiteral("B"), QStringLiteral("Roh %1").arg(i));
            insert.setParam(QStringLiteral("DT"), QDate(2024, 1, 1).addDays(i % 366));
            insert.execute();
            // Fetches the ID from RETURNING before the commit, the counterpart of the key the
            // module reads back after its post.
            insert.next();
            // One commit per row, as in the module's way; a single commit at the end would make
            // the raw figure look cheaper than it is. Retaining keeps t open for the next round.
            t.commitRetaining();
        }
        report("prepared db::Sql inserts, committed each", rows, timer.elapsed());

        // The entries are filled by position, so they depend on the field order of
        // TDienstleistungSuche. The date lies in the written range (i = 60 gives 1 March 2024) and
        // "wart" is the start of "Wartungsvertrag".
        const QList<TDienstleistungSuche> searches = {{true, QDate(2024, 3, 1), {}, {}, {}},
                                                      {false, {}, QStringLiteral("0042 müller"), {}, {}},
                                                      {false, {}, {}, QStringLiteral("wart"), {}},
                                                      {false, {}, {}, {}, QStringLiteral("17")},
                                                      {}};
        timer.restart();
        for (const TDienstleistungSuche& s : searches)
            window.Search(s);
        report("searches (5, the last lists all)", int(searches.size()), timer.elapsed());
        timer.restart();
        window.SetOnlyContracts(true);
        window.SetOnlyContracts(false);
        report("\"Nur Verträge anzeigen\" on and off", 2, timer.elapsed());
        t.commit();
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_dienstleistung: %s\n", e.what());
        return 1;
    }
    // Reached after a run without an exception, and after the disconnect, when the file is no
    // longer held open.
    QFile::remove(path);
    return 0;
}
