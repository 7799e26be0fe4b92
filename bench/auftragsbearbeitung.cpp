// Measures the voucher editor's data module on many vouchers: opening (every head read, in date
// order), switching to number order, a firm search, walking 1,000 vouchers with their positions,
// customer and currency following, and one edit saved. A scratch database from the template and
// the patch chain.
//   bench_auftragsbearbeitung [DIR] [VOUCHERS]
#include "bench/BenchDb.h"
#include "core/uGlobalTables.h"
#include "core/uSecrets.h"
#include "orders/uAuftragsbearbeitungData.h"
#include "platform/db/Database.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Each head gets a number from 100001 upwards and three identical positions. Both statements get
// their text once and only new parameters per row, so 20,000 vouchers mean 80,000 executions of
// two statements.
void vouchers(db::Database& d, db::Transaction& t, int count) {
    db::Sql head(&d, &t), pos(&d, &t);
    head.setSql(
        S("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, KUNDENFIRMA, BELEGDATUM, MWST, "
          "OHNEMWST, BRUTTOBELEG, GESAMTRABATT, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, "
          "REGELMAESSIGE_RECHNUNG) VALUES (:NR, 0, :STATUS, NULL, :FIRMA, :DATUM, 19, 'n', "
          "'n', 0, 'EUR', 1, 'n')"));
    pos.setSql(S("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, MWST) "
                 "VALUES (:NR, 'SON', 'Leistung', 10, 1, 19)"));
    for (int v = 1; v <= count; ++v) {
        head.setParam(S("NR"), 100000 + v);
        // Vouchers 3, 6, 9 and so on get status 1, the others 0, so both values are spread evenly
        // through the table.
        head.setParam(S("STATUS"), v % 3 == 0 ? 1 : 0);
        // The remainder gives 500 names, "Firma 0 GmbH" to "Firma 499 GmbH"; with 20,000 vouchers
        // each name occurs 40 times.
        head.setParam(S("FIRMA"), QStringLiteral("Firma %1 GmbH").arg(v % 500));
        // Dates run from today back to 999 days ago and start over every 1,000 vouchers, so date
        // order and number order differ.
        head.setParam(S("DATUM"), QDate::currentDate().addDays(-(v % 1000)));
        head.execute();
        for (int i = 0; i < 3; ++i) {
            pos.setParam(S("NR"), 100000 + v);
            pos.execute();
        }
    }
    t.commitRetaining();
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed; the run
    // then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20000;
    const QString path = dir + S("/bench_auftragsbearbeitung.fdb");
    // The database is created anew at this path, so a file left by an earlier run has to go first.
    QFile::remove(path);
    try {
        SetSecretKey(QByteArray(32, '\x07'));
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        vouchers(d, t, count);
        TGlobalTables tables(&d);
        tables.OpenGlobalTables();

        TdmAuftragsbearbeitung dm;
        dm.SetDatabase(&d);
        QElapsedTimer timer;
        std::printf("%d vouchers with 3 positions each\n%-44s %10s\n", count, "step", "ms");
        // The clock is read before printf writes its line, so output is not part of a step's time.
        // Steps build on each other: the walk relies on number order and on the cleared search.
        auto step = [&](const char* what, const std::function<void()>& fn) {
            timer.restart();
            fn();
            std::printf("%-44s %10lld\n", what, timer.elapsed());
        };
        step("open (date order)", [&] { dm.OpenData(); });
        step("number order", [&] { dm.NachDatumSortieren(false); });
        // The blank after 42 is part of the search text: apart from case, "Firma 42 GmbH" contains
        // it and "Firma 420 GmbH" does not.
        step("firm search \"firma 42 \"", [&] {
            TBelegSuche s;
            s.firma = S("firma 42 ");
            dm.SucheAnwenden(s);
        });
        step("search cleared", [&] { dm.SucheAnwenden({}); });
        step("walk 1000 vouchers", [&] {
            dm.IBBelegeTable->first();
            // With fewer than 1,000 vouchers the walk ends at the last one.
            for (int i = 0; i < 1000 && !dm.IBBelegeTable->eof(); ++i)
                dm.IBBelegeTable->next();
        });
        step("hide closed", [&] { dm.GeschlosseneAusblenden(true); });
        step("edit and save one", [&] {
            if (dm.Bearbeiten()) {
                dm.IBBelegeTable->setValue(S("BEMERKUNG1"), S("bench"));
                dm.Speichern();
            }
        });
        t.commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_auftragsbearbeitung: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
