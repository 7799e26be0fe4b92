#pragma once
#include <QString>
#include <QStringList>

#include <functional>

namespace db {

// The server's services: backup, restore, user management.
// host is "" for the embedded engine (local files), else the server's name.
struct ServiceLogin {
    QString host;
    QString user;
    QString password;
    QString role; // "RDB$ADMIN" for a user who manages users without being SYSDBA
};

// Writes a backup of database (a path as the service host sees it) to gbkFile.
// Returns the service's output lines; onLine, when given, sees each line as it arrives.
QStringList backupDatabase(const ServiceLogin& login, const QString& database, const QString& gbkFile,
                           bool verbose = false, const std::function<void(const QString&)>& onLine = {});
// Restores gbkFile into database; replace overwrites an existing file.
QStringList restoreDatabase(const ServiceLogin& login, const QString& gbkFile, const QString& database,
                            bool replace, int pageSize = 0);

// Starts a sweep of the database on the server; the sweep itself runs on there.
void sweepDatabase(const ServiceLogin& login, const QString& database);

void addUser(const ServiceLogin& login, const QString& user, const QString& password,
             const QString& firstName = {}, const QString& lastName = {});
void modifyUserPassword(const ServiceLogin& login, const QString& user, const QString& password);
void deleteUser(const ServiceLogin& login, const QString& user);
QStringList listUsers(const ServiceLogin& login);

} // namespace db
