// Measures BelegSummenBerechnen over datasets (one voucher of 1,000 positions, 1,000 vouchers of
// 5 positions; first with every position total to write, then again with nothing changed)
// against raw prepared updates of the same rows, in a scratch database made from the template
// and the patch chain.
//   bench_voucher_totals [DIR]
#include "bench/BenchDb.h"
#include "core/uGlobalTables.h"
#include "core/uSecrets.h"
#include "orders/uBelegModell.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Vouchers from `first` on, each with `positions` positions at two rates, totals not yet written.
void vouchers(db::Database& d, db::Transaction& t, int first, int count, int positions) {
    // One statement object for heads and one for positions serve the whole range; between
    // executions only the parameters change.
    db::Sql head(&d, &t), pos(&d, &t);
    head.setSql(
        S("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, MWST, OHNEMWST, "
          "BRUTTOBELEG, GESAMTRABATT, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, REGELMAESSIGE_RECHNUNG) "
          "VALUES (:NR, 0, 0, NULL, CURRENT_DATE, 19, 'n', 'n', 0, 'EUR', 1, 'n')"));
    pos.setSql(S("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, MWST) "
                 "VALUES (:NR, 'SON', 'Leistung', :PREIS, :STUECK, :MWST)"));
    for (int v = first; v < first + count; ++v) {
        head.setParam(S("NR"), v);
        head.execute();
        // Prices climb by a cent from 1.00, quantities cycle through 1, 2, 3, and every fourth
        // position takes the rate 7. So i = 0 gives 1.00 x 1 at 7, i = 1 gives 1.01 x 2 at 19, and
        // i = 4 is at 7 again. Even a voucher of five positions therefore has both rates.
        for (int i = 0; i < positions; ++i) {
            pos.setParam(S("NR"), v);
            pos.setParam(S("PREIS"), 0.01 * (i % 9000 + 100));
            pos.setParam(S("STUECK"), 1 + i % 3);
            pos.setParam(S("MWST"), i % 4 == 0 ? 7 : 19);
            pos.execute();
        }
    }
    t.commitRetaining();
}

// The vouchers of a range as an editor or a run walks them: the head, its positions following.
struct Vouchers {
    // pos keeps a pointer to kopf as its master, so an object of this type must stay where it was
    // built. kopf is declared first and is therefore destroyed after pos.
    db::Query kopf, pos;
    Vouchers(db::Database* d, int first, int count) {
        kopf.setDatabase(d);
        kopf.setSql(S("SELECT * FROM BELEGE WHERE BELEGNR BETWEEN :A AND :B ORDER BY BELEGNR"));
        kopf.setParam(S("A"), first);
        // BETWEEN includes both ends, hence the minus one: first 2000000 with count 1000 reads up
        // to 2000999.
        kopf.setParam(S("B"), first + count - 1);
        kopf.setKeyLinks({S("BELEGNR")});
        pos.setDatabase(d);
        pos.setSql(S("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :BELEGNR ORDER BY POSITIONSID"));
        pos.setKeyLinks({S("POSITIONSID")});
        // The :BELEGNR parameter of the position query is fed from the head's current row. This is
        // why totalAll never sets it itself, and why kopf is opened before pos.
        pos.setMasterSource(&kopf, S("BELEGNR"), S("BELEGNR"));
        kopf.open();
        pos.open();
    }
    void totalAll() {
        // Moving the head is what brings up the next voucher's positions. The calculation sits
        // between edit and post, so head fields it assigns go out together in one post.
        for (kopf.first(); !kopf.eof(); kopf.next()) {
            kopf.edit();
            BelegSummenBerechnen(kopf, pos);
            kopf.post();
        }
    }
};

// The same writes as prepared statements: every position's total, then the head's eight columns.
void raw(db::Database& d, db::Transaction& t, int first, int count) {
    db::Sql read(&d, &t), pos(&d, &t), head(&d, &t);
    read.setSql(S("SELECT POSITIONSID, PREIS, STUECK FROM BELEGPOSITIONEN WHERE BELEGNR = :NR"));
    pos.setSql(S("UPDATE BELEGPOSITIONEN SET GESAMTPREIS = :G WHERE POSITIONSID = :P"));
    head.setSql(S("UPDATE BELEGE SET GESAMTPREIS = :G, MWST1 = :G, MWST2 = :G, NETTOSUMME_FREMD = :G, "
                  "NETTOSUMME_STAMM = :G, MWST1_STAMM = :G, MWST2_STAMM = :G, GESAMTPREIS_STAMM = :G "
                  "WHERE BELEGNR = :NR"));
    for (int v = first; v < first + count; ++v) {
        read.setParam(S("NR"), v);
        read.execute();
        double sum = 0;
        // The positions are collected and the cursor is closed before the first update, so the
        // loop does not change the table it is still reading.
        QList<QPair<int, double>> rows;
        while (read.next())
            rows.append({read.value(0).toInt(), read.value(1).toDouble() * read.value(2).toDouble()});
        read.close();
        for (const auto& [id, g] : rows) {
            pos.setParam(S("G"), g + 0.001); // a value that differs, so the row is written
            pos.setParam(S("P"), id);
            pos.execute();
            // The sum takes the plain totals, without the shift added for the row: positions of
            // 1.00 and 2.02 are written as 1.001 and 2.021, while the head gets 3.02.
            sum += g;
        }
        // One :G fills all eight columns. What counts for the timing is how many columns are
        // written, not whether the amounts are right.
        head.setParam(S("G"), sum);
        head.setParam(S("NR"), v);
        head.execute();
    }
    // A single commit for the whole range, as in the two passes this is compared with.
    t.commitRetaining();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString path = dir + S("/bench_voucher_totals.fdb");
    // Clears what an earlier run left behind. A run that fails returns before the removal at the
    // end, so its file stays until this line.
    QFile::remove(path);
    try {
        SetSecretKey(QByteArray(32, '\x07'));
        db::Database d;
        db::Transaction t(&d);
        bench::Attach(d, t, path);
        d.setParam(S("force_write"), S("0"));
        bench::BuildSchema(d);
        // The schema is committed and a new transaction begun before the global tables are opened
        // on it.
        t.commit();
        t.start();
        TGlobalTables tables(&d);
        tables.OpenGlobalTables();

        std::printf("%-44s %10s %10s\n", "way", "ms", "ratio");
        // Inserting the vouchers is not timed. The first figure includes building and opening the
        // two queries, the second reuses them while they are open, and all three include their
        // commit. The prepared updates come last, on rows that already carry totals.
        auto measure = [&](const char* what, int first, int count, int positions) {
            vouchers(d, t, first, count, positions);
            QElapsedTimer timer;
            timer.start();
            Vouchers v(&d, first, count);
            v.totalAll();
            t.commitRetaining();
            const qint64 model = timer.elapsed();
            timer.restart();
            v.totalAll();
            t.commitRetaining();
            const qint64 again = timer.elapsed();
            timer.restart();
            raw(d, t, first, count);
            const qint64 prepared = timer.elapsed();
            // Times are whole milliseconds, so a very quick run can measure 0; the ratio is then
            // shown as 0.00 instead of dividing by zero. With 300 ms against 100 ms it is 3.00.
            auto ratio = [prepared](qint64 ms) { return prepared ? double(ms) / double(prepared) : 0.0; };
            std::printf("%-44s %10lld %10.2f\n",
                        (QString::fromUtf8(what) + S(": totals")).toUtf8().constData(), model, ratio(model));
            std::printf("%-44s %10lld %10.2f\n",
                        (QString::fromUtf8(what) + S(": again, unchanged")).toUtf8().constData(), again,
                        ratio(again));
            std::printf("%-44s %10lld %10.2f\n",
                        (QString::fromUtf8(what) + S(": prepared updates")).toUtf8().constData(), prepared,
                        1.0);
        };
        // The two number ranges must not overlap, because the heads of both data sets stay in the
        // same table.
        measure("1 voucher, 1000 positions", 1000000, 1, 1000);
        measure("1000 vouchers, 5 positions", 2000000, 1000, 5);
        t.commit();
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_voucher_totals: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
