// Creates a database through the embedded engine from the template script, patches it
// and optionally runs further scripts (demo data). Prints the update log; fails on any
// refused statement. The database is built under a temporary name and renamed when whole,
// so a file of the given name is never a half-built one.
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "core/uSecrets.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {
// The run's log on stderr; no windows here: a message the patch handlers would show goes there too.
class StderrLog : public IUpdateLog {
public:
    // Both registrations hold a pointer to this object, so it must live as long as patches can
    // run. Messages are answered with OK at once, since nobody is there to click.
    StderrLog() {
        TIBPatcher::SetCurrentLog(this);
        vcl::SetMessageResponder([this](const vcl::DialogRequest& r) {
            Append(r.text);
            return int(vcl::mrOk);
        });
    }
    void Append(const QString& line) override { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }
    void SetProgress(int) override {}
};

// Exit code 2 stands for a wrong call, here and for an unknown --upto version; failures while
// working return 1.
int usage() {
    std::fprintf(
        stderr,
        "usage: qdrdbinit [--create PATH [--upto VERSION] [--script FILE]... [--async]] [--keyfile FILE]\n"
        "       qdrdbinit --patch PATH --backup FILE\n");
    return 2;
}

void print(const QString& s) {
    std::fprintf(stderr, "qdrdbinit: %s\n", s.toUtf8().constData());
}

// Patches an existing database to the newest version, after a backup into backupFile.
// A database whose last run was interrupted is left alone: the tool says how to go on.
int patchExisting(const QString& path, const QString& backupFile) {
    try {
        db::Database database;
        db::Transaction tr(&database);
        database.setDefaultTransaction(&tr);
        database.setDatabaseName(path);
        database.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=ISO8859_1")});
        database.connect();
        tr.start();
        // A mark without a backup name does not stop the tool: either no statement had run yet or
        // there is no backup to point to. RunPatches then replaces that mark with its own.
        if (const auto mark = TIBPatcher::InterruptedRun(&database); mark && !mark->backupFile.isEmpty()) {
            print(
                QStringLiteral("the patch run from version %1 begun %2 was interrupted; %3 is only partly "
                               "patched. Restore the backup made before it, e.g. gbak -c -rep \"%4\" \"%3\", "
                               "and patch again (or start Quandrel as SYSDBA, which does both).")
                    .arg(mark->fromVersion, mark->started.toString(Qt::ISODate), path, mark->backupFile));
            return 1;
        }
        const QString version =
            db::Sql::scalar(&database, &tr, QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS"))
                .toString();
        if (version.trimmed().isEmpty()) {
            print(QStringLiteral("the version of %1 cannot be read (DBVERSION missing or null); not patched")
                      .arg(path));
            return 1;
        }
        TIBPatcher patcher;
        patcher.LoadCatalogue();
        // Already at the newest version: this succeeds without making a backup.
        if (!TIBPatcher::IsNewer(patcher.LastVersion(), version)) return 0;
        const db::ServiceLogin embedded{QString(), QStringLiteral("SYSDBA"), QString(), QString()};
        // The backup comes before the mark and the first patch. If it throws, the database is
        // still as it was.
        db::backupDatabase(embedded, path, backupFile);
        // The backup holds the same data as the database, so it gets the same access rights.
        QFile::setPermissions(backupFile, QFile::permissions(path));
        // Has to come before RunPatches, because each patch calls its handler as soon as its own
        // script has run.
        BindAfterPatchHandlers(patcher, &database);
        const int failed = patcher.RunPatches(&database, version, backupFile);
        // RunPatches leaves a transaction active; this ends it before the objects go out of scope.
        tr.commit();
        if (failed) {
            print(QStringLiteral("%1 statements failed").arg(failed));
            return 1;
        }
    } catch (const db::Error& e) {
        print(e.message());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString path, upto;
    QStringList scripts;
    bool keepAsync = false;
    QString keyFile, patchPath, backupFile;
    const QStringList args = app.arguments();
    // An option that needs a value matches only when another argument follows, so a trailing
    // "--create" falls through to the usage text. --script may be repeated, and its files run in
    // the order given.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--create") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--upto") && i + 1 < args.size())
            upto = args[++i];
        else if (args[i] == QLatin1String("--script") && i + 1 < args.size())
            scripts << args[++i];
        else if (args[i] == QLatin1String("--async"))
            keepAsync = true;
        else if (args[i] == QLatin1String("--keyfile") && i + 1 < args.size())
            keyFile = args[++i];
        else if (args[i] == QLatin1String("--patch") && i + 1 < args.size())
            patchPath = args[++i];
        else if (args[i] == QLatin1String("--backup") && i + 1 < args.size())
            backupFile = args[++i];
        else
            return usage();
    }
    // Patching is a mode of its own: it requires --backup and cannot be combined with --create.
    if (!patchPath.isEmpty()) {
        if (backupFile.isEmpty() || !path.isEmpty()) return usage();
        StderrLog log;
        return patchExisting(patchPath, backupFile);
    }
    if (path.isEmpty() && keyFile.isEmpty()) return usage();
    // The key is dealt with before any database is built. With --keyfile alone the work ends here
    // with success.
    if (!keyFile.isEmpty()) {
        // the key for stored passwords, made beside the tenants when missing
        try {
            LoadOrCreateSecretKey(keyFile);
        } catch (const db::Error& e) {
            std::fprintf(stderr, "qdrdbinit: %s\n", e.message().toUtf8().constData());
            return 1;
        }
        if (path.isEmpty()) return 0;
    }
    if (QFile::exists(path)) {
        std::fprintf(stderr, "qdrdbinit: %s exists already\n", path.toUtf8().constData());
        return 1;
    }
    // left by a run that was killed: never a database anyone uses
    const QString building = path + QStringLiteral(".building");
    QFile::remove(building);
    StderrLog log;
    try {
        db::Database database;
        db::Transaction tr(&database);
        // Read committed lets the transaction see what others have committed, and nowait makes a
        // lock conflict fail at once instead of hanging.
        tr.setParams(
            {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
        database.setDefaultTransaction(&tr);
        database.setDatabaseName(building);
        database.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=ISO8859_1")});
        database.createDatabase();
        // Each statement commits: with synchronous writes the chain waits on the disk
        // some two thousand times. Built without, and switched back on at the end.
        database.disconnect();
        // The setting is changed while disconnected and goes into effect with the next connect;
        // the end of the build does the same in the other direction.
        database.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
        database.connect();
        // No transaction has been started on the new connection; CreateTemplate does that itself
        // and leaves one active for the patches.
        int failed = TIBPatcher::CreateTemplate(&database);

        TIBPatcher patcher;
        patcher.LoadCatalogue();
        if (!upto.isEmpty()) {
            // This check is what makes the loop below end: with an unknown version it would delete
            // every patch without meeting a match.
            if (!patcher.Patches()->Find(upto)) {
                std::fprintf(stderr, "qdrdbinit: unknown version %s\n", upto.toUtf8().constData());
                database.disconnect();
                QFile::remove(building);
                return 2;
            }
            // Each Delete recomputes the last version, so the chain shrinks from its end. With
            // patches A, B, C and --upto B, C is removed, the last version becomes B and the loop
            // stops.
            while (patcher.LastVersion() != upto)
                patcher.Patches()->Delete(patcher.Patches()->Count() - 1);
        }
        BindAfterPatchHandlers(patcher, &database);
        // Any version compares as newer than an empty one, so the whole remaining chain runs. No
        // backup is named, as there was nothing to back up.
        failed += patcher.RunPatches(&database, QString());

        for (const QString& file : scripts) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "qdrdbinit: cannot read %s\n", file.toUtf8().constData());
                database.disconnect();
                QFile::remove(building);
                return 1;
            }
            // Extra scripts go through the same splitting and per-statement commits as patches,
            // but have no handler and no version. Their failures count towards the same total.
            TIBPatch p(nullptr);
            p.setPatchSQL(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')));
            failed += p.Run(&database);
        }
        tr.commit();
        database.disconnect();
        // Connecting once with force_write set to 1 is enough to switch synchronous writes back
        // on; with --async the file keeps them off.
        if (!keepAsync) {
            database.setParam(QStringLiteral("force_write"), QStringLiteral("1"));
            database.connect();
            database.disconnect();
        }
        // A single refused statement is enough to throw away the whole build, including one from
        // an extra script.
        if (failed) {
            std::fprintf(stderr, "qdrdbinit: %d statements failed\n", failed);
            QFile::remove(building);
            return 1;
        }
    } catch (const db::Error& e) {
        std::fprintf(stderr, "qdrdbinit: %s\n", e.message().toUtf8().constData());
        QFile::remove(building);
        return 1;
    }
    // QFile::rename does not overwrite, so a file that has appeared under the final name during
    // the build is kept and the build is discarded.
    if (!QFile::rename(building, path)) {
        std::fprintf(stderr, "qdrdbinit: cannot rename %s to %s\n", building.toUtf8().constData(),
                     path.toUtf8().constData());
        QFile::remove(building);
        return 1;
    }
    return 0;
}
