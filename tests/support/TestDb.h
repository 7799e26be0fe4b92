#pragma once
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <ostream>

// Readable test failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testdb {

using Params = QMap<QString, QVariant>;

// Path of a database the fixture built (quandrel.fdb: newest schema; v14003.fdb, v14002.fdb).
QString fixture(const QString& name = QStringLiteral("quandrel.fdb"));
// A folder of this test process, removed at its end.
QString tempDir();
// A fresh copy of a fixture database in tempDir().
QString copyOf(const QString& name = QStringLiteral("quandrel.fdb"));

// A new, empty database file in tempDir() (no synchronous writes: a scratch file).
QString newDatabaseFile();

// One attachment with the main transaction's parameters.
struct Conn {
    explicit Conn(const QString& path, const QString& user = QStringLiteral("SYSDBA"),
                  const QString& password = {});
    db::Database db;
    db::Transaction tr;

    // One statement in tr (started when needed), not committed; parameters by name (":NR").
    // Returns the rows affected. Plain literals are read as UTF-8.
    int run(const QString& sql, const Params& params = {});
    int run(const char* sql, const Params& params = {}) { return run(QString::fromUtf8(sql), params); }
    // The first column of the first row; null without a row.
    QVariant scalar(const QString& sql, const Params& params = {});
    QVariant scalar(const char* sql, const Params& params = {}) {
        return scalar(QString::fromUtf8(sql), params);
    }
    // A generator's current value; draws none.
    qint64 generator(const char* name);
    // One statement committed at once, as another program would write it; tr and the datasets on
    // it stay open.
    int runCommitted(const QString& sql, const Params& params = {});
    // Statements sent as written, without parameters (procedure and trigger bodies name their
    // variables with colons too), then committed.
    void script(std::initializer_list<const char*> statements);
    void commit();
    // Commits and keeps tr, so the datasets on it stay open.
    void commitRetaining();
};

// What another workstation sees: the first column of the first row, read through an
// attachment of its own (only committed rows).
QVariant committed(const QString& path, const QString& sql, const Params& params = {});

// A new, empty database, attached.
std::unique_ptr<Conn> emptyDatabase();

// The server scripts/test started, with the test user it made. Fails the test when absent.
struct Server {
    QString host, user, password, dbDir;
    bool ok = false;
};
Server server();
// A copy of a local database file the server serves (its path there), every table open to
// PUBLIC as the users window grants them.
QString serverCopy(const Server& s, const QString& local);

} // namespace testdb
