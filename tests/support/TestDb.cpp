/*
 * Gives each test a scratch Firebird database and connections to it. Databases are copied from a
 * prepared file or created empty under random names in one folder per process, so tests do not
 * disturb each other's data. A Conn pairs one attachment with one transaction; its statements stay
 * pending until a commit, and the free function committed() opens a second attachment to show what
 * others would see. For server tests a local file is prepared first and then copied to the
 * server's folder.
 */
#include "tests/support/TestDb.h"

#include "platform/db/Sql.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace testdb {

QString fixture(const QString& name) {
    return QStringLiteral(QDR_TESTDB_DIR) + QLatin1Char('/') + name;
}

QString tempDir() {
    // Made on the first call and destroyed when the process ends, which removes the databases in
    // it.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qdrtest-XXXXXX"));
    return dir.path();
}

QString copyOf(const QString& name) {
    const QString target =
        tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    if (!QFile::copy(fixture(name), target)) {
        ADD_FAILURE() << "test database missing: " << fixture(name).toStdString();
        return {};
    }
    // QFile::copy carries the rights over, so a copy of a read-only fixture could not be written
    // without this.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// db is declared before tr, so it exists when tr receives its address. With nowait a lock conflict
// is reported at once instead of blocking the test; read_committed lets the running transaction
// see what others commit meanwhile.
Conn::Conn(const QString& path, const QString& user, const QString& password) : tr(&db) {
    db.setDatabaseName(path);
    db.setParam(QStringLiteral("user_name"), user);
    if (!password.isEmpty()) db.setParam(QStringLiteral("password"), password);
    db.setParam(QStringLiteral("lc_ctype"), QStringLiteral("ISO8859_1"));
    tr.setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    db.setDefaultTransaction(&tr);
    db.connect();
}

int Conn::run(const QString& sql, const Params& params) {
    tr.startIfNeeded();
    return db::Sql::exec(&db, &tr, sql, params);
}

QVariant Conn::scalar(const QString& sql, const Params& params) {
    tr.startIfNeeded();
    return db::Sql::scalar(&db, &tr, sql, params);
}

qint64 Conn::generator(const char* name) {
    // Quotes inside the name are doubled for the quoted identifier: A"B becomes "A""B". The
    // increment of 0 reads the generator without moving it.
    const QString quoted = QString::fromLatin1(name).replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return scalar(QStringLiteral("SELECT GEN_ID(\"%1\", 0) FROM RDB$DATABASE").arg(quoted)).toLongLong();
}

int Conn::runCommitted(const QString& sql, const Params& params) {
    const int rows = run(sql, params);
    tr.commitRetaining();
    return rows;
}

void Conn::script(std::initializer_list<const char*> statements) {
    for (const char* text : statements) {
        db::Sql q(&db, &tr);
        q.setRaw(true);
        q.setSql(QString::fromUtf8(text));
        q.execute();
    }
    commit();
}

void Conn::commit() {
    if (tr.inTransaction()) tr.commit();
}

void Conn::commitRetaining() {
    if (tr.inTransaction()) tr.commitRetaining();
}

QVariant committed(const QString& path, const QString& sql, const Params& params) {
    Conn other(path);
    return other.scalar(sql, params);
}

QString newDatabaseFile() {
    const QString path =
        tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    db::Database maker;
    maker.setDatabaseName(path);
    maker.setParam(QStringLiteral("user_name"), QStringLiteral("SYSDBA"));
    maker.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
    maker.createDatabase();
    // Detaches before the path is handed out, so the caller's connection is the first on the
    // finished file.
    maker.disconnect();
    return path;
}

std::unique_ptr<Conn> emptyDatabase() {
    return std::make_unique<Conn>(newDatabaseFile());
}

Server server() {
    Server s;
    s.host = qEnvironmentVariable("QDR_FB_SERVER");
    s.user = qEnvironmentVariable("QDR_FB_USER");
    s.password = qEnvironmentVariable("QDR_FB_PASSWORD");
    s.dbDir = qEnvironmentVariable("QDR_FB_DBDIR");
    // All four variables are required; if one is missing the test fails, but the function still
    // returns, so callers have to look at ok.
    s.ok = !s.host.isEmpty() && !s.user.isEmpty() && !s.password.isEmpty() && !s.dbDir.isEmpty();
    if (!s.ok) ADD_FAILURE() << "no Firebird server: run the tests through scripts/test";
    return s;
}

QString serverCopy(const Server& s, const QString& local) {
    {
        // The block closes this attachment before the file is copied, so the grants are in the
        // file and nobody is writing to it. The loop covers relations whose system flag is 0 or
        // null, which leaves Firebird's own tables alone.
        Conn c(local);
        c.script({"EXECUTE BLOCK AS DECLARE T VARCHAR(63); BEGIN "
                  "FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                  "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 INTO :T DO "
                  "EXECUTE STATEMENT 'GRANT ALL ON \"' || T || '\" TO PUBLIC'; END"});
    }
    const QString target =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    QFile::copy(local, target);
    QFile::setPermissions(target, QFileDevice::Permissions(0x6666)); // the server runs as its own user
    return target;
}

} // namespace testdb
