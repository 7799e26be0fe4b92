/*
 * Backs the connected database up through the server's backup service and puts such a backup back.
 * RunBackup takes login and path from ServiceLoginFor, settles the file name, collects the
 * service's lines in the log and then holds the dialog open for reading. The clerk picks the place
 * only when the service runs on this machine; otherwise the name is built from the database path.
 * RestoreBeforePatch takes login and path in the same form and detaches the database while it
 * works.
 */
#include "core/uBackup.h"

#include "core/uGlobalSettings.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <unistd.h>

TfrmBackup::TfrmBackup(QWidget* owner, db::Database* database) : QDialog(owner), m_db(database) {
    setObjectName(QStringLiteral("frmBackup"));
    setWindowTitle(QStringLiteral("Backup Ausgabe"));
    auto* lay = new QVBoxLayout(this);
    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    btnClose = new QPushButton(QStringLiteral("Schließen"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // The log is emptied on closing, so the next run in the same dialog starts with a blank one.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        memoLog->clear();
        accept();
    });
    lay->addWidget(memoLog, 1);
    lay->addWidget(btnClose, 0, Qt::AlignRight);
    resize(600, 400);
}

// Cuts the last four characters, so the path must end in a dot and three letters:
// "/data/firma.fdb" with version "7.1" gives "/data/firma version 7.1", then date and time. The
// time stops at the minute, so two runs within one minute get the same name.
QString TfrmBackup::BackupFileName(const QString& databasePath, const QString& version,
                                   const QDateTime& when) {
    return databasePath.left(databasePath.size() - 4) + QStringLiteral(" version ") + version +
           when.toString(QStringLiteral(" yyyy-MM-dd hh-mm")) + QStringLiteral(".gbk");
}

QString ServiceLoginFor(db::Database& database, db::ServiceLogin& login, bool* remote) {
    login.user = database.param(QStringLiteral("user_name"));
    login.password = database.param(QStringLiteral("password"));
    int protocol = GlobalSettings.Protocol;
    QString server = GlobalSettings.Server, path = GlobalSettings.DatabaseFile;
    // A chosen tenant replaces protocol, server and path together, as the path only makes sense on
    // its own server.
    if (const TMandantenSettings* t = GlobalSettings.CurrentTenant) {
        protocol = t->Protocol;
        server = t->Server;
        path = t->Database;
    }
    if (protocol == kProtocolLocal)
        path = QFileInfo(path).absoluteFilePath();
    else
        login.host = server;
    // A server named localhost is not remote even when reached by a network protocol: host is set,
    // yet the backup file lies on this machine.
    if (remote) *remote = protocol != kProtocolLocal && server != QLatin1String("localhost");
    return path;
}

void RestoreBeforePatch(db::Database& database, const db::ServiceLogin& login, const QString& path,
                        const QString& gbkFile) {
    // The restore writes over the database, so this program's own connection has to go first.
    database.disconnect();
    try {
        db::restoreDatabase(login, gbkFile, path, true);
    } catch (...) {
        // the database stays as it was: attached again for the message and the close
        database.connect();
        throw;
    }
    database.connect();
    if (database.defaultTransaction()) database.defaultTransaction()->startIfNeeded();
}

static bool PrepareBackupFile(const QString& file, const QString& database) {
    if (QFileInfo::exists(file)) return QFile::setPermissions(file, QFile::permissions(database));
    // O_EXCL makes the call fail if the file has appeared since the check above. The file starts
    // with access for its owner alone and takes the database's permissions afterwards.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    ::close(fd);
    QFile::setPermissions(file, QFile::permissions(database));
    return true;
}

bool TfrmBackup::RunBackup(bool unattended, const QString& version) {
    using namespace vcl;
    if (GlobalSettings.UserName != QLatin1String("SYSDBA")) {
        MessageDlg(QStringLiteral("Ein Backup kann nur vom SYSDBA ausgeführt werden!"),
                   MsgDlgType::Information, mbOK);
        return false;
    }
    db::ServiceLogin login;
    bool remote = false;
    const QString path = ServiceLoginFor(*m_db, login, &remote);
    QString file;
    if (unattended || remote) {
        if (!unattended &&
            MessageDlg(
                QStringLiteral(
                    "Backup wird jetzt auf dem Server im Verzeichnis der Datenbank angelegt. Fortfahren ?"),
                MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return false;
        file = BackupFileName(path, version, QDateTime::currentDateTime());
    } else {
        file = QFileDialog::getSaveFileName(this, QStringLiteral("Backup speichern"), QString(),
                                            QStringLiteral("IB Backup Dateien (*.gbk);;Alle Dateien (*)"));
        if (file.isEmpty()) return false;
        if (!file.endsWith(QLatin1String(".gbk"), Qt::CaseInsensitive)) file += QStringLiteral(".gbk");
    }

    show();
    // the backup holds the same data as the database: created with no wider permissions than it,
    // so it is never readable by others, not even while it is written
    const bool placeholder = !remote && PrepareBackupFile(file, path);
    std::exception_ptr failure;
    try {
        db::backupDatabase(login, path, file, true, [this](const QString& line) {
            memoLog->appendPlainText(line);
            // Repaints the log after each line; clicks and keys wait, so the dialog cannot be
            // closed while the service is still at work.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        m_lastFile = file;
        if (!remote && QFileInfo::exists(file)) QFile::setPermissions(file, QFile::permissions(path));
    } catch (...) {
        // Kept until the clerk has seen the log, then raised again at the end.
        failure = std::current_exception();
        if (placeholder && QFileInfo(file).size() == 0) QFile::remove(file);
    }
    // Shown without blocking so far; hidden so that ShowModal can bring it up again as a modal
    // dialog, log included.
    hide();
    MessageDlg(QStringLiteral("Fertig"), MsgDlgType::Custom, mbOK);
    ShowModal(*this);
    if (failure) std::rethrow_exception(failure);
    return true;
}
