// Measures building a database from the template through the whole patch chain, and
// rows per second inserted through one prepared statement.
//   bench_schema [DIR] [ROWS]
#include "bench/BenchDb.h"
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// Just prepares the connection and does not connect. The write mode has to be set here, before
// createDatabase is called.
void open(db::Database& d, db::Transaction& t, const QString& path, bool forcedWrites) {
    bench::Attach(d, t, path);
    d.setParam(QStringLiteral("force_write"), forcedWrites ? QStringLiteral("1") : QStringLiteral("0"));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 100000;
    const QString path = dir + QStringLiteral("/bench_schema.fdb");
    QFile::remove(path);
    bench::QuietLog log;
    // The log is declared outside the try block and so outlives the patcher, which is created anew
    // in each pass.
    TIBPatcher::SetCurrentLog(&log);
    try {
        // The database is built twice, first with forced writes, then without. The insert test
        // follows in the second pass alone.
        for (bool forced : {true, false}) {
            QFile::remove(path);
            db::Database d;
            db::Transaction t(&d);
            open(d, t, path, forced);
            QElapsedTimer timer;
            timer.start();
            // The clock runs on through all three stages, and the printed times are differences.
            // Readings of 200, 900 and 5000 ms mean 200 for the file, 700 for the template, 4100
            // for the chain and 5000 in total.
            d.createDatabase();
            const qint64 created = timer.elapsed();
            TIBPatcher::CreateTemplate(&d);
            const qint64 templ = timer.elapsed();
            TIBPatcher patcher;
            patcher.LoadCatalogue();
            // Needs the loaded catalogue and must come before RunPatches, so that the handlers are
            // in place when their patches run.
            BindAfterPatchHandlers(patcher, &d);
            const int failed = patcher.RunPatches(&d, QString());
            // Belongs to the chain's time: the reading is taken after the commit.
            t.commit();
            const qint64 chain = timer.elapsed();
            std::printf(
                "forced writes %s: create file %lld ms, template %lld ms, chain of %d patches %lld ms "
                "(%d failed), total %lld ms\n",
                forced ? "on " : "off", created, templ - created, patcher.Patches()->Count(), chain - templ,
                failed, chain);
            if (forced) continue;

            db::Sql::exec(
                &d, &t,
                QStringLiteral("CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50), "
                               "BETRAG DOUBLE PRECISION, DATUM DATE)"));
            // The new table has to be committed before a statement on it can be prepared.
            t.commit();
            db::Sql ins(&d, &t);
            ins.setSql(QStringLiteral(
                "INSERT INTO BENCH (ID, NAME, BETRAG, DATUM) VALUES (:ID, :NAME, :BETRAG, :DATUM)"));
            ins.prepare();
            // Restarted after prepare, so the rate covers binding, executing and the one commit at
            // the end.
            timer.restart();
            const QDate day(2026, 12, 21);
            for (int i = 0; i < rows; ++i) {
                ins.setInt(QStringLiteral("ID"), i);
                ins.setString(QStringLiteral("NAME"), QStringLiteral("Müller %1").arg(i));
                ins.setDouble(QStringLiteral("BETRAG"), i * 1.19);
                ins.setDate(QStringLiteral("DATUM"), day);
                ins.execute();
            }
            t.commit();
            const qint64 ms = timer.elapsed();
            // A reading of 0 ms prints a rate of 0 instead of dividing by it.
            std::printf("%d rows inserted in %lld ms: %.0f rows/s\n", rows, ms,
                        ms ? rows * 1000.0 / ms : 0.0);
            d.disconnect();
        }
    } catch (const db::Error& e) {
        std::fprintf(stderr, "bench_schema: %s\n", e.message().toUtf8().constData());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
