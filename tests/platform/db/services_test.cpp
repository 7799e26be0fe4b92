/*
 * Runs backup, restore, sweep and user management through the services, and logins over TCP. The
 * Services tests use an empty host and local files; the Server tests take host, account and
 * directory from testdb::server() and stop at once if it is not ok. Outcomes are checked from the
 * outside, by opening the restored file, listing the users or trying to log in.
 */
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Sql.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;

namespace {
// Only builds a name, 32 hex digits without braces or dashes; no file is created.
QString unique(const QString& dir, const char* ext) {
    return dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(ext);
}
QString freshPassword() {
    return QUuid::createUuid().toString(QUuid::Id128).left(12);
}
// A new database on the server, made by its test user; its file name there.
QString createOnServer(const testdb::Server& s) {
    // The path is resolved by the server, so the directory has to exist on its machine.
    const QString file = unique(s.dbDir, ".fdb");
    db::Database maker;
    maker.setDatabaseName(s.host + QLatin1Char(':') + file);
    maker.setParam(QStringLiteral("user_name"), s.user);
    maker.setParam(QStringLiteral("password"), s.password);
    maker.createDatabase();
    EXPECT_TRUE(maker.connected());
    return file;
}
} // namespace

TEST(Services, EmbeddedBackupAndRestoreKeepTheData) {
    const QString path = testdb::copyOf();
    {
        // The inner block closes this connection before the backup starts.
        testdb::Conn c(path);
        c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET FIRMANAME = :N"),
              {{QStringLiteral("N"), QStringLiteral("Müller & Söhne GmbH €")}});
        // A backup reads committed data only, so without this the old name would be saved.
        c.tr.commit();
    }
    const QString gbk = unique(testdb::tempDir(), ".gbk");
    // The fields are host, user, password and role, as the admin login further down shows.
    db::ServiceLogin local{QString(), QStringLiteral("SYSDBA"), QString(), QString()};
    db::backupDatabase(local, path, gbk);
    ASSERT_TRUE(QFile::exists(gbk));
    EXPECT_GT(QFile(gbk).size(), 10000);
    const QString restored = unique(testdb::tempDir(), ".fdb");
    db::restoreDatabase(local, gbk, restored, false);
    testdb::Conn r(restored);
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT FIRMANAME FROM DEFAULTSETTINGS")).toString(),
              QStringLiteral("Müller & Söhne GmbH €"));
    // This value was not touched by the test, so it shows that data already in the copy survives
    // too.
    EXPECT_EQ(r.scalar(QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS")).toString(),
              QStringLiteral("1.51.01"));
}

TEST(Services, SweepStartsOnAnEmbeddedDatabase) {
    const QString path = testdb::copyOf();
    db::ServiceLogin local{QString(), QStringLiteral("SYSDBA"), QString(), QString()};
    EXPECT_NO_THROW(db::sweepDatabase(local, path));
    EXPECT_THROW(db::sweepDatabase(local, testdb::tempDir() + QStringLiteral("/nope.fdb")), db::Error);
}

TEST(Services, BackupOfAMissingDatabaseFails) {
    db::ServiceLogin local{QString(), QStringLiteral("SYSDBA"), QString(), QString()};
    // The target is a usable new name, which leaves the missing source as the reason for the
    // error.
    EXPECT_THROW(db::backupDatabase(local, testdb::tempDir() + QStringLiteral("/nope.fdb"),
                                    unique(testdb::tempDir(), ".gbk")),
                 db::Error);
}

TEST(Server, ConnectsOverTcpAndRefusesAWrongPassword) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString file = createOnServer(s);
    testdb::Conn c(s.host + QLatin1Char(':') + file, s.user, s.password);
    EXPECT_TRUE(c.db.connected());
    c.db.connect(); // connecting again does nothing
    // CURRENT_USER is compared exactly, so s.user has to be spelled the way the server stores it.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT CURRENT_USER FROM RDB$DATABASE")).toString().trimmed(), s.user);
    // ISO8859_1 has no euro sign; it survives only if its byte 0x80 passes through unconverted.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT _ISO8859_1 'Straße €' FROM RDB$DATABASE")).toString(),
              QStringLiteral("Straße €"));

    try {
        testdb::Conn wrong(s.host + QLatin1Char(':') + file, s.user, s.password + QStringLiteral("x"));
        FAIL() << "a wrong password connected";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlCode(), -902) << e.message().toStdString();
        // SQL code -902 covers many connection failures, so the login code is what pins this one
        // to the credentials.
        EXPECT_TRUE(e.hasGds(db::gds::login)) << e.message().toStdString();
    }
}

TEST(Server, UserManagementThroughTheServices) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    // An account other than SYSDBA needs the RDB$ADMIN role to manage users.
    db::ServiceLogin admin{s.host, s.user, s.password, QStringLiteral("RDB$ADMIN")};
    // Upper case matters because the server folds plain user names and the list is searched for
    // the exact string.
    const QString name =
        QStringLiteral("QDRU") + QUuid::createUuid().toString(QUuid::Id128).left(6).toUpper();
    const QString pw1 = freshPassword(), pw2 = freshPassword();
    db::addUser(admin, name, pw1, QStringLiteral("Jürgen"));
    // Removes the user even if a later step throws. On the normal path the user is already gone by
    // then, so the error is swallowed; letting it leave the destructor would end the program.
    struct Cleanup {
        db::ServiceLogin a;
        QString n;
        ~Cleanup() {
            try {
                db::deleteUser(a, n);
            } catch (const db::Error&) {
            }
        }
    } cleanup{admin, name};
    EXPECT_TRUE(db::listUsers(admin).contains(name));

    const QString file = createOnServer(s);
    // Any database error counts as a refusal, so a false result means something only beside a
    // login that works on the same file.
    auto canLogin = [&](const QString& pw) {
        try {
            testdb::Conn c(s.host + QLatin1Char(':') + file, name, pw);
            return true;
        } catch (const db::Error&) {
            return false;
        }
    };
    EXPECT_TRUE(canLogin(pw1));
    db::modifyUserPassword(admin, name, pw2);
    // The old password has to stop working, not just the new one start.
    EXPECT_FALSE(canLogin(pw1));
    EXPECT_TRUE(canLogin(pw2));
    db::deleteUser(admin, name);
    EXPECT_FALSE(db::listUsers(admin).contains(name));
}
