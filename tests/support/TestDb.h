#pragma once
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <ostream>

// Readable test failures for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testdb {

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
    int run(const QString& sql, const QMap<QString, QVariant>& params = {});
    // The first column of the first row; null without a row.
    QVariant scalar(const QString& sql, const QMap<QString, QVariant>& params = {});
    void commit();
};

// A new, empty database, attached.
std::unique_ptr<Conn> emptyDatabase();

// The server scripts/test started, with the test user it made. Fails the test when absent.
struct Server {
    QString host, user, password, dbDir;
    bool ok = false;
};
Server server();

} // namespace testdb
