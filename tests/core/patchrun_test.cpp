// A patch run that is interrupted, one whose statements fail, and the backup made before it.
#include "core/IBPatcher.h"
#include "core/uBackup.h"
#include "core/uGlobalSettings.h"
#include "core/uPatchHandlers.h"
#include "core/uUpdateLog.h"
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Modal.h"
#include "tests/core/CaptureLog.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One login serves both the backup and the restore in these tests.
const db::ServiceLogin kEmbedded{QString(), QStringLiteral("SYSDBA"), QString(), QString()};

// The version is read from the database and not from the patcher, so it shows how far a run really
// got.
QString version(testdb::Conn& c) {
    return c.scalar("SELECT DBVERSION FROM DEFAULTSETTINGS").toString();
}

// Every column, index, trigger and procedure of the user's schema, one line each.
QStringList metadata(testdb::Conn& c) {
    // A letter in front tells the kind of object, so that a column and an index cannot be mixed
    // up: T1 (A INTEGER) gives "C T1.A 8 4 0".
    QStringList out;
    db::Sql q(&c.db, &c.tr);
    // COALESCE is needed because joining a string with NULL gives NULL, and the whole line would
    // be lost. The system flag keeps the engine's own objects out of the list.
    q.setSql(QStringLiteral(
        "SELECT 'C ' || TRIM(RF.RDB$RELATION_NAME) || '.' || TRIM(RF.RDB$FIELD_NAME) || ' ' || "
        "F.RDB$FIELD_TYPE "
        "|| ' ' || COALESCE(F.RDB$FIELD_LENGTH, 0) || ' ' || COALESCE(RF.RDB$NULL_FLAG, 0) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$SYSTEM_FLAG = 0 "
        "UNION ALL SELECT 'I ' || TRIM(RDB$INDEX_NAME) || ' ' || TRIM(RDB$RELATION_NAME) || ' ' || "
        "COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0 "
        "UNION ALL SELECT 'T ' || TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 "
        "UNION ALL SELECT 'P ' || TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0 "
        "UNION ALL SELECT 'G ' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0"));
    q.execute();
    while (q.next())
        out << q.value(0).toString();
    // UNION ALL promises no order; without the sort, two equal schemas could compare as different.
    out.sort();
    return out;
}

// The next start after an interrupted run: the backup before it goes back, the run is made
// again, and the schema ends as that of a run that was never interrupted.
void restoreAndPatchLikeAWholeRun(testdb::Conn& c, const QString& path, const TPatchRunMark& mark) {
    // The restore replaces the database under the open connection and must hand it back with a
    // transaction running, because the next reads depend on it. That the old version is back and
    // the mark is gone proves that the backup was taken.
    RestoreBeforePatch(c.db, kEmbedded, path, mark.backupFile);
    ASSERT_TRUE(c.tr.inTransaction());
    EXPECT_EQ(version(c), QStringLiteral("1.40.03"));
    EXPECT_FALSE(TIBPatcher::InterruptedRun(&c.db).has_value());

    // A new patcher, since the handlers of the interrupted one must not take part. The start
    // version is read from the restored database, which makes the run begin at the bottom of the
    // chain again.
    TIBPatcher patcher;
    patcher.LoadCatalogue();
    BindAfterPatchHandlers(patcher, &c.db);
    CaptureLog log;
    EXPECT_EQ(patcher.RunPatches(&c.db, version(c), mark.backupFile), 0)
        << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(version(c), patcher.LastVersion());
    EXPECT_FALSE(TIBPatcher::InterruptedRun(&c.db).has_value());

    // the same schema as a run that was never interrupted
    testdb::Conn whole(testdb::copyOf(QStringLiteral("v14003.fdb")));
    // The yardstick is a second copy of the same starting file, patched in one go and without a
    // backup file.
    whole.tr.start();
    TIBPatcher again;
    again.LoadCatalogue();
    BindAfterPatchHandlers(again, &whole.db);
    ASSERT_EQ(again.RunPatches(&whole.db, QStringLiteral("1.40.03")), 0);
    // Both sides commit and start anew, so that metadata() compares committed schemas in fresh
    // transactions.
    c.tr.commit();
    c.tr.start();
    whole.tr.commit();
    whole.tr.start();
    EXPECT_EQ(metadata(c), metadata(whole));
}

} // namespace

TEST(PatchRun, AnInterruptedRunIsFoundRestoredAndEndsLikeAnUninterruptedOne) {
    const QString path = testdb::copyOf(QStringLiteral("v14003.fdb"));
    const QString gbk = testdb::tempDir() + QStringLiteral("/before patch.gbk");
    // The backup has to be made before the run starts, since it is the state that the restore at
    // the end goes back to.
    db::backupDatabase(kEmbedded, path, gbk);
    {
        testdb::Conn c(path);
        c.tr.start();
        TIBPatcher patcher;
        patcher.LoadCatalogue();
        BindAfterPatchHandlers(patcher, &c.db);
        // the connection is lost half way through the chain, as when the program is killed
        TIBPatch* middle = patcher.Patches()->Items(patcher.Patches()->Count() / 2);
        QVariant markSeen;
        // Assigned after BindAfterPatchHandlers, so that this handler is the one in place for the
        // middle patch.
        middle->OnAfterPatch = [&](TIBPatch*) {
            // The mark is read by path and not through the patching connection, so it is found
            // only if it was committed. This has to come before the disconnect, which ends the
            // run.
            markSeen = testdb::committed(path, QStringLiteral("SELECT BACKUPDATEI FROM PATCHLAUF"));
            c.db.disconnect();
        };
        CaptureLog log;
        // A lost connection must leave RunPatches as an exception; it is not counted as one more
        // failed statement.
        EXPECT_THROW(patcher.RunPatches(&c.db, QStringLiteral("1.40.03"), gbk), db::Error);
        // another workstation sees the mark while the run is under way
        EXPECT_EQ(markSeen.toString(), gbk);
    }

    testdb::Conn c(path);
    c.tr.start();
    const QString halfWay = version(c);
    // A version above 1.40.03 shows that patches before the middle one were committed. The file is
    // therefore really half way, and the restore has something to undo.
    EXPECT_TRUE(TIBPatcher::IsNewer(halfWay, QStringLiteral("1.40.03"))) << halfWay.toStdString();
    const auto mark = TIBPatcher::InterruptedRun(&c.db);
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->fromVersion, QStringLiteral("1.40.03"));
    EXPECT_EQ(mark->backupFile, gbk);
    EXPECT_TRUE(mark->started.isValid());

    restoreAndPatchLikeAWholeRun(c, path, *mark);
}

TEST(PatchRun, TheEndOfTheLogSaysWhetherStatementsFailed) {
    // The second script has three statements: the table is created, then the insert and the index
    // both fail because NOWHERE does not exist. That makes 2, and the run goes on after the first
    // failure.
    struct Case {
        const char* script;
        int failed;
        const char* lastLine;
    } cases[] = {
        {"CREATE TABLE T1 (A INTEGER);\nINSERT INTO T1 VALUES (1);", 0, "Fertig."},
        {"CREATE TABLE T1 (A INTEGER);\nINSERT INTO NOWHERE VALUES (1);\nCREATE INDEX X ON NOWHERE (A);", 2,
         "Fertig, aber 2 Anweisung(en) sind fehlgeschlagen (siehe oben). Die Datenbank ist nicht vollständig "
         "aktualisiert."},
    };
    for (const Case& k : cases) {
        // Each case needs an empty database of its own, since both scripts create T1.
        auto c = testdb::emptyDatabase();
        c->tr.start();
        TIBPatcher patcher;
        TIBPatch* p = patcher.Patches()->Add();
        p->setVersion(QStringLiteral("1.00"));
        p->setPatchSQL(QString::fromUtf8(k.script).split(QLatin1Char('\n')));
        QString text;
        // The handler takes the place of the user at the log window and copies the text while the
        // window still exists. Other dialogs are accepted unread.
        vcl::ModalHandler previous = vcl::SetModalHandler([&text](QDialog& d) {
            if (auto* w = qobject_cast<TfmUpdateLog*>(&d)) text = w->LogText();
            return int(QDialog::Accepted);
        });
        EXPECT_EQ(patcher.Execute(&c->db, QString()), k.failed) << k.script;
        vcl::SetModalHandler(previous);
        EXPECT_EQ(text.split(QLatin1Char('\n')).last(), QString::fromUtf8(k.lastLine)) << k.script;
        // the run reached its end: no mark is left, whatever failed
        EXPECT_FALSE(TIBPatcher::InterruptedRun(&c->db).has_value()) << k.script;
    }
}

TEST(PatchRun, AMarkWithoutItsRowIsARunThatChangedNothing) {
    auto c = testdb::emptyDatabase();
    // The table is created without a row, the state between creating the mark and filling it.
    c->script(
        {"CREATE TABLE PATCHLAUF (VON_VERSION VARCHAR(20), BACKUPDATEI VARCHAR(1000), BEGONNEN TIMESTAMP)"});
    c->tr.startIfNeeded();
    const auto mark = TIBPatcher::InterruptedRun(&c->db);
    ASSERT_TRUE(mark.has_value());
    // The table alone counts as a mark; the empty file name tells the caller that there is no
    // backup to put back.
    EXPECT_TRUE(mark->backupFile.isEmpty());
    TIBPatcher::ClearRunMark(&c->db);
    EXPECT_FALSE(TIBPatcher::InterruptedRun(&c->db).has_value());
}

TEST(PatchRun, TheBackupBeforeAPatchHasTheDatabaseFilesPermissions) {
    const QString path = testdb::copyOf();
    // Owner-only rights differ from what a new file usually gets, so the comparison at the end
    // cannot succeed by chance.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    testdb::Conn c(path);
    c.tr.start();
    // These settings are global to the test program. They are put back before the first ASSERT,
    // which would leave the test at once and pass the changed values on to later tests.
    const QString savedUser = GlobalSettings.UserName, savedFile = GlobalSettings.DatabaseFile;
    const auto savedProtocol = GlobalSettings.Protocol;
    TMandantenSettings* savedTenant = GlobalSettings.CurrentTenant;
    GlobalSettings.UserName = QStringLiteral("SYSDBA");
    GlobalSettings.Protocol = kProtocolLocal;
    GlobalSettings.DatabaseFile = path;
    GlobalSettings.CurrentTenant = nullptr;
    testdb::DialogRecorder dialogs;
    vcl::ModalHandler previous = vcl::SetModalHandler([](QDialog&) { return int(QDialog::Accepted); });
    TfrmBackup backup(nullptr, &c.db);
    const bool made = backup.RunBackup(true, QStringLiteral("1.51.01"));
    vcl::SetModalHandler(previous);
    GlobalSettings.UserName = savedUser;
    GlobalSettings.DatabaseFile = savedFile;
    GlobalSettings.Protocol = savedProtocol;
    GlobalSettings.CurrentTenant = savedTenant;
    ASSERT_TRUE(made);
    ASSERT_TRUE(QFile::exists(backup.LastBackupFile()));
    EXPECT_EQ(QFile::permissions(backup.LastBackupFile()), QFile::permissions(path));
}

TEST(PatchRun, KilledHalfWayTheToolSaysHowAndTheRestoreEndsLikeAWholeRun) {
    // A child of the embedded engine killed while it holds one of the engine's shared mutexes
    // (user mapping, trace) blocks every embedded attachment on the machine: run on request only.
    if (qEnvironmentVariableIsEmpty("QDR_KILL_TESTS")) GTEST_SKIP() << "set QDR_KILL_TESTS=1 to run";
    const QString path = testdb::copyOf(QStringLiteral("v14003.fdb"));
    {
        // as on a clerk's server: every commit on the disk before the next statement
        db::Database d;
        // Forced writes are stored in the database file itself, so the setting outlives this short
        // connection and holds for the child process.
        d.setDatabaseName(path);
        d.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("force_write=1")});
        d.connect();
        d.disconnect();
    }
    const QString gbk = testdb::tempDir() + QStringLiteral("/vor dem Patch.gbk");
    const QStringList args{QStringLiteral("--patch"), path, QStringLiteral("--backup"), gbk};
    QProcess child;
    // waitForReadyRead waits on the current read channel, and the progress messages come on
    // standard error.
    child.setReadChannel(QProcess::StandardError);
    child.start(QStringLiteral(QDR_DBINIT), args);
    QByteArray said;
    const QByteArray chosen = "Update Datenbank auf Version 1.50.01";
    // The loop ends on the message, on the child's end or after 60 seconds of silence; the ASSERT
    // below tells the first from the others.
    while (!said.contains(chosen) && child.waitForReadyRead(60000))
        said += child.readAllStandardError();
    ASSERT_TRUE(said.contains(chosen)) << said.toStdString();
    child.kill();
    child.waitForFinished();

    QProcess again;
    // The same call as before must refuse to patch: exit code 1, with a message that names the
    // backup to restore.
    again.start(QStringLiteral(QDR_DBINIT), args);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 1);
    const QString how = QString::fromUtf8(again.readAllStandardError());
    EXPECT_TRUE(how.contains(QStringLiteral("was interrupted")) && how.contains(gbk)) << how.toStdString();

    testdb::Conn c(path);
    c.tr.start();
    const auto mark = TIBPatcher::InterruptedRun(&c.db);
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->fromVersion, QStringLiteral("1.40.03"));
    EXPECT_EQ(mark->backupFile, gbk);
    restoreAndPatchLikeAWholeRun(c, path, *mark);
}

TEST(PatchRun, ACreationBuildsUnderATemporaryNameAndLeavesAWholeSynchronousFile) {
    const QString path = testdb::tempDir() + QStringLiteral("/neu.fdb");
    const QString building = path + QStringLiteral(".building");
    // what a killed creation leaves: a torn file under the temporary name, none under the real one
    {
        // The creation must get past this leftover; its content is no database, so it cannot be
        // carried on with.
        QFile torn(building);
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
        torn.write(QByteArray(8192, '\x7f'));
    }
    QProcess child;
    child.start(QStringLiteral(QDR_DBINIT), {QStringLiteral("--create"), path});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(building));
    testdb::Conn c(path);
    // 1 means that writes are synchronous. The creation may work otherwise while it builds, but
    // the finished file has to have them on.
    EXPECT_EQ(c.scalar("SELECT MON$FORCED_WRITES FROM MON$DATABASE").toInt(), 1);
    EXPECT_FALSE(version(c).isEmpty());
}
