#pragma once
#include <QDateTime>
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
namespace db {
class Database;
}

namespace db {
struct ServiceLogin;
}

// The services' login for the connected database: its user and password, and the database,
// protocol and server of the chosen tenant or the workstation (a local path made absolute).
// Returns the database path as the service host sees it.
QString ServiceLoginFor(db::Database& database, db::ServiceLogin& login, bool* remote = nullptr);

// Puts the backup made before an interrupted patch run back over the database: detaches it,
// restores gbkFile over path (as the service host sees it) and attaches it again, with its
// default transaction started.
void RestoreBeforePatch(db::Database& database, const db::ServiceLogin& login, const QString& path,
                        const QString& gbkFile);

// "Backup Ausgabe": a backup through the server's backup service with its log.
class TfrmBackup : public QDialog {
    Q_OBJECT
public:
    TfrmBackup(QWidget* owner, db::Database* database);

    QPlainTextEdit* memoLog;
    QPushButton* btnClose;

    // Backs the database up. Unattended (before a patch) the file lies beside the database,
    // named after version and time. Returns false when nothing was backed up (not SYSDBA, or
    // the clerk cancelled); a failing service raises after the log was shown.
    bool RunBackup(bool unattended, const QString& version);

    // "<path less its extension> version <version> yyyy-mm-dd hh-mm.gbk"
    static QString BackupFileName(const QString& databasePath, const QString& version, const QDateTime& when);
    // The file the last run wrote.
    QString LastBackupFile() const { return m_lastFile; }

private:
    db::Database* m_db;
    QString m_lastFile;
};
