// Measures addresses written per second through the address data module alone (as the import
// writes them: defaults, derivations, the detail tables following) against the same rows through
// one prepared INSERT, in a scratch database made from the template and the patch chain.
//   bench_adressen [DIR] [ROWS]
#include "bench/BenchDb.h"
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "customers/uAdressenData.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {
// What each row gets beyond the module's defaults.
void fill(db::DataSet& t, int i) {
    // The only value that changes with i. The INSERT loop in main builds the same text again, so a
    // change here must be made there too.
    t.setValue(QStringLiteral("FIRMA"), QStringLiteral("Müller & Söhne %1").arg(i));
    t.setValue(QStringLiteral("NAME"), QStringLiteral("Hans Müller"));
    t.setValue(QStringLiteral("ORT"), QStringLiteral("Köln"));
    t.setValue(QStringLiteral("PLZ"), QStringLiteral("50667"));
    t.setValue(QStringLiteral("KUNDE"), QStringLiteral("j"));
    t.setValue(QStringLiteral("MAHNEN"), QStringLiteral("n"));
    t.setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 4);
    t.setValue(QStringLiteral("STATUS"), 2);
}

// The stored columns of one address, without the numbers and names the database draws.
QList<QPair<QString, QVariant>> storedRow(db::Database& d, db::Transaction& t, int adressNr) {
    // Computed columns cannot be written by an INSERT, so their names are read from the system
    // tables. TRIM drops the blank padding of those names; with it the exact comparison below
    // would find no match.
    QStringList computed;
    db::Sql c(&d, &t);
    c.setSql(
        QStringLiteral("SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON "
                       "F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = 'ADRESSEN' AND "
                       "F.RDB$COMPUTED_BLR IS NOT NULL"));
    c.execute();
    while (c.next())
        computed << c.value(0).toString();
    db::Sql q(&d, &t);
    q.setSql(QStringLiteral("SELECT * FROM ADRESSEN WHERE ADRESSNR = :A"));
    q.setParam(QStringLiteral("A"), adressNr);
    q.execute();
    QList<QPair<QString, QVariant>> out;
    if (!q.next()) return out;
    // FIRMA stands here because the INSERT binds it separately for each row, and ADRESSNR because
    // the INSERT takes it from the generator; returning them as well would name those columns
    // twice.
    static const QStringList drawn = {QStringLiteral("ADRESSNR"), QStringLiteral("KUNDENNR"),
                                      QStringLiteral("DISPLAYNAME"), QStringLiteral("GUTHABENKONTO_BETRAG"),
                                      QStringLiteral("FIRMA")};
    for (int i = 0; i < q.columns().size(); ++i) {
        const QString name = q.columns().at(i).name;
        // Null columns are left out, which keeps the INSERT to the columns the module really
        // filled.
        if (!q.value(i).isNull() && !drawn.contains(name) && !computed.contains(name))
            out.append({name, q.value(i)});
    }
    return out;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int rows = argc > 2 ? std::atoi(argv[2]) : 2000;
    const QString path = dir + QStringLiteral("/bench_adressen.fdb");
    try {
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);

        std::printf("%-36s %8s %10s %10s\n", "way", "rows", "ms", "rows/s");
        // Zero milliseconds would divide by zero, so the rate is then shown as 0. Example: 2,000
        // rows in 500 ms give 4,000 rows/s.
        auto report = [rows](const char* way, qint64 ms) {
            std::printf("%-36s %8d %10lld %10.0f\n", way, rows, ms, ms ? rows * 1000.0 / ms : 0.0);
        };

        // The module alone, one post per address as the import does it.
        TdmAdressen dm;
        dm.SetDatabase(&d);
        dm.OpenData(false);
        QElapsedTimer timer;
        // Started after the module is open, so the time covers the rows and their commit only.
        timer.start();
        int first = 0;
        for (int i = 0; i < rows; ++i) {
            db::Table& a = *dm.IBAdressenTable;
            a.append();
            fill(a, i);
            // Read before the post, while the new record is still current; storedRow later looks
            // the first address up by this number.
            if (i == 0) first = a.value(QStringLiteral("ADRESSNR")).toInt();
            a.post();
        }
        // Both ways include this commit in their time, which keeps the two figures comparable.
        t.commitRetaining();
        report("TdmAdressen (append, post)", timer.elapsed());

        // The same columns through one prepared statement.
        const QList<QPair<QString, QVariant>> columns = storedRow(d, t, first);
        QStringList names, values;
        for (const auto& [name, value] : columns) {
            names << name;
            // The parameter carries the column's name, so the loop below can bind by name alone.
            values << QLatin1Char(':') + name;
        }
        db::Sql ins(&d, &t);
        // With ORT and PLZ as columns the lists become "ORT, PLZ" and ":ORT, :PLZ"; both are
        // joined in the same order, so each value meets its column.
        ins.setSql(
            QStringLiteral(
                "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, %1) VALUES (NEXT VALUE FOR G_ADRESSNR, :FIRMA, %2)")
                .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
        // Prepared before the clock restarts, so the time holds binding, execution and commit but
        // not the preparation.
        ins.prepare();
        timer.restart();
        for (int i = 0; i < rows; ++i) {
            // The values are the same for every row but are bound again each time, so the cost of
            // binding is measured too.
            for (const auto& [name, value] : columns)
                ins.setParam(name, value);
            ins.setParam(QStringLiteral("FIRMA"), QStringLiteral("Müller & Söhne %1").arg(i));
            ins.execute();
        }
        t.commitRetaining();
        report("prepared db::Sql insert", timer.elapsed());
        t.commit();
        // The connection is closed before the file is removed below. After an exception the
        // program returns earlier and the file stays.
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_adressen: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
