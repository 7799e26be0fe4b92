// Connecting as the clerk meets it: every cause of a failed connect named, only a wrong
// password counted as a failed login, and quandrel.ini left as it was.
#include "app/uMain.h"
#include "core/uGlobalSettings.h"
#include "core/uLogin.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/vcl/Modal.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vcl;

namespace {

// A file that cannot be opened reads the same as an empty one. A desk without users.log therefore
// simply has an empty log text.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void. It leaves only this helper, so the caller carries
// on after a failed write, with the failure recorded.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
}

// A workstation folder: quandrel.ini (as given, "$SHARED" the shared folder; none for a null
// text), users.log, shared/ with mandanten.ini.
struct Desk {
    QString dir;
    // Holds the text after $SHARED has been replaced, which is exactly what went to disk, so tests
    // can compare the file with it byte for byte.
    QByteArray ini;
    explicit Desk(const QByteArray& iniText, const QByteArray& tenants = {}) {
        // A fresh UUID per desk keeps the ini files and logs of different cases apart.
        dir = testdb::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir + QStringLiteral("/shared"));
        ini = iniText;
        ini.replace("$SHARED", shared().toUtf8());
        // Null and empty are different cases here: a null text leaves the file out, an empty one
        // creates a file of zero bytes. Testing with isEmpty would merge the two.
        if (!ini.isNull()) writeBytes(iniPath(), ini);
        if (!tenants.isEmpty()) writeBytes(dir + QStringLiteral("/shared/mandanten.ini"), tenants);
        // GlobalSettings outlives the single test, so the login left by an earlier desk is cleared
        // before the new folder is set. The tenant list is not cleared here.
        GlobalSettings.UserName.clear();
        GlobalSettings.Password.clear();
        GlobalSettings.CurrentTenant = nullptr;
        SetExeDir(GlobalSettings, dir);
    }
    QString iniPath() const { return dir + QStringLiteral("/quandrel.ini"); }
    // The trailing slash matters: the ini takes this value as SharedFolder, and expected messages
    // append mandanten.ini directly to it.
    QString shared() const { return dir + QStringLiteral("/shared/"); }
    QString usersLog() const { return QString::fromLatin1(readBytes(dir + QStringLiteral("/users.log"))); }
};

// The extra lines follow SharedFolder and so still belong to [DATABASE]; a key such as
// ConnectTimeout would land in the wrong section if added at the end. Server and name are filled
// in by one two-argument call, so a percent sign in the server text is not taken for a
// placeholder. The later sections give the byte comparison something to notice if other settings
// were rewritten.
QByteArray iniFor(int protocol, const QString& server, const QString& name, const QByteArray& extra = {}) {
    return (QStringLiteral("[DATABASE]\r\nProtocol=%1\r\nServer=%2\r\nName=%3\r\nSharedFolder=$SHARED\r\n")
                .arg(protocol)
                .arg(server, name)
                .toUtf8() +
            extra + "[Defaults]\r\nPrinter=0\r\n[fmMain]\r\nWS=0\r\nTop=10\r\nLeft=20\r\n");
}

// Answers the first login with the user and password (and tenant), cancels every later one.
struct OneLogin {
    int shown = 0;
    ModalHandler prev;
    OneLogin(const QString& user, const QString& password, int tenant = -1) {
        // The handler captures this, so the object has to stay where it is until its destructor
        // puts the previous handler back.
        prev = SetModalHandler([=, this](QDialog& d) {
            auto* l = qobject_cast<TfmLogin*>(&d);
            // The count goes up only for login dialogs, because the cast is tested first. The
            // first login finds 0 and is accepted; the second finds 1 and is rejected, leaving
            // shown at 2.
            if (!l || shown++ > 0) return int(QDialog::Rejected);
            l->edBenutzername->setText(user);
            l->edPasswort->setText(password);
            // With -1 the box keeps whatever selection the dialog made itself.
            if (tenant >= 0) l->comboMandanten->setCurrentIndex(tenant);
            return int(QDialog::Accepted);
        });
    }
    ~OneLogin() { SetModalHandler(prev); }
};

// A copy the server can open, attached by nobody.
QString serverFile(const testdb::Server& s) {
    // QFile::copy does not overwrite an existing file, hence a new name for each copy.
    const QString target =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    QFile::copy(testdb::copyOf(), target);
    // Read and write for everybody, since the server process may run as a different user than the
    // test.
    QFile::setPermissions(target, QFileDevice::Permissions(0x6666));
    return target;
}

// A port that takes the connection and never says a word.
struct SilentServer {
    // The port stays 0 if any step of the setup fails, which is what the test asserts on before it
    // uses the server.
    int fd = -1, port = 0;
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zero initialisation leaves sin_port at 0, which asks the system for a free port;
        // getsockname then reports the one it picked.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // Nothing ever calls accept. The system completes the connection from the listen queue, so
        // the client gets through and then waits for an answer that does not come.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// Both texts go in with one call, so a percent sequence inside the database path cannot be
// replaced by the cause.
QString failed(const QString& database, const QString& cause) {
    return QStringLiteral("Die Verbindung zur Datenbank \u201E%1\u201C ist fehlgeschlagen.\n%2")
        .arg(database, cause);
}

} // namespace

TEST(Connect, EachCauseIsNamedOnlyAWrongPasswordIsAFailedLoginAndQuandrelIniStays) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString onServer = serverFile(s);
    // the clerk's own file, not readable by the server's user
    const QString lockedOnServer = s.dbDir + QStringLiteral("/gesperrt.fdb");
    QFile::copy(testdb::copyOf(), lockedOnServer);
    // The mode is set explicitly so that group and others have no access, whatever the copied file
    // allowed.
    QFile::setPermissions(lockedOnServer, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString missing = s.dbDir + QStringLiteral("/fehlt.fdb"); // a folder the server may read

    // With protocol 3 the expected message names the bare path, with protocol 0 it names
    // server:path. In the two tenant cases the workstation's own database exists, so the error can
    // only come from the chosen tenant's section.
    struct Case {
        const char* name;
        int protocol;
        QString server, file, tenants, password, message;
        bool failedLogin = false;
    } cases[] = {
        {"missing local file",
         3,
         {},
         missing,
         {},
         s.password,
         failed(missing, QStringLiteral("Die Datenbankdatei ist nicht vorhanden."))},
        {"missing file on the server",
         0,
         s.host,
         missing,
         {},
         s.password,
         failed(s.host + QLatin1Char(':') + missing,
                QStringLiteral("Die Datenbankdatei ist nicht vorhanden."))},
        {"no permission",
         0,
         s.host,
         lockedOnServer,
         {},
         s.password,
         failed(s.host + QLatin1Char(':') + lockedOnServer,
                QStringLiteral("Für die Datenbankdatei fehlt die Berechtigung."))},
        {"port refused",
         0,
         QStringLiteral("127.0.0.1/1"),
         onServer,
         {},
         s.password,
         failed(QStringLiteral("127.0.0.1/1:") + onServer,
                QStringLiteral("Der Datenbankserver nimmt keine Verbindung an (nicht gestartet oder Port "
                               "gesperrt)."))},
        {"unknown host",
         0,
         QStringLiteral("rechner.invalid"),
         onServer,
         {},
         s.password,
         failed(QStringLiteral("rechner.invalid:") + onServer,
                QStringLiteral("Der Name des Datenbankservers ist unbekannt."))},
        {"tenant whose database is missing", 0, s.host, onServer,
         QStringLiteral("[Alpha GmbH]\r\nProtocol=3\r\nServer=\r\nDataBase=") + missing +
             QStringLiteral("\r\n"),
         s.password, failed(missing, QStringLiteral("Die Datenbankdatei ist nicht vorhanden."))},
        {"empty tenant section", 0, s.host, onServer,
         QStringLiteral("[Leer]\r\n[Alpha GmbH]\r\nProtocol=3\r\n"), s.password,
         QStringLiteral("Für den Mandanten \u201ELeer\u201C ist in der Datei \u201E%1\u201C keine Datenbank "
                        "(DataBase=) eingetragen.")
             .arg(QStringLiteral("$SHAREDmandanten.ini"))},
        {"wrong password", 0, s.host, onServer, {}, QStringLiteral("falsch"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk(iniFor(c.protocol, c.server, c.file), c.tenants.toUtf8());
        // The list is global, so tenants read in an earlier case must not show up in this one.
        GlobalSettings.Tenants.clear();
        {
            // Index 0 picks the first section of mandanten.ini, which is Alpha GmbH in one tenant
            // case and Leer in the other.
            OneLogin login(s.user, c.password, c.tenants.isEmpty() ? -1 : 0);
            testdb::DialogRecorder msgs;
            // The window lives in an inner block so that it is closed and destroyed before
            // users.log and the ini are read. Anything written on the way out is then covered by
            // the checks.
            TfmMain main;
            EXPECT_THROW(main.ConnectDatabase(), db::Abort); // the second login is cancelled
            // Two logins prove that a failed connect leads back to the login dialog: the first is
            // accepted and fails, the second is cancelled and ends in Abort.
            EXPECT_EQ(login.shown, 2);
            EXPECT_FALSE(main.IBMainDatabase.connected());
            // A wrong password must raise no recorded message, and its case leaves the message
            // field empty.
            if (c.failedLogin) {
                EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
            } else {
                // The tenant case was written before the desk existed, so its $SHARED is filled in
                // here, on a copy because the case is const.
                EXPECT_EQ(msgs.texts(),
                          QStringList{QString(c.message).replace(QLatin1String("$SHARED"), desk.shared())});
                // Using value(0) instead of an index keeps the test running when no message was
                // recorded and the check above has already failed.
                EXPECT_EQ(msgs.asked.value(0).type, MsgDlgType::Error);
            }
            EXPECT_EQ(GlobalSettings.DatabaseFile, c.file); // the workstation's own, not the tenant's
            main.close();
        }
        // No login succeeded in any case, so closing the window must not log a logout either.
        EXPECT_FALSE(desk.usersLog().contains(QLatin1String("Logout"))) << desk.usersLog().toStdString();
        // Comparing with the flag checks both directions: the entry must be there for the wrong
        // password and absent for every other cause.
        EXPECT_EQ(desk.usersLog().contains(QLatin1String("Login failed")), c.failedLogin)
            << desk.usersLog().toStdString();
        EXPECT_EQ(readBytes(desk.iniPath()), desk.ini);
    }
}

TEST(Connect, AServerThatNeverAnswersEndsAfterTheConnectTimeout) {
    // Declared first so that it is destroyed last and the port stays open during the whole
    // attempt.
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    const QString host = QStringLiteral("127.0.0.1/%1").arg(silent.port);
    const QByteArray ini = iniFor(0, host, QStringLiteral("/srv/q.fdb"), "ConnectTimeout=2\r\n");
    Desk desk(ini);
    OneLogin login(QStringLiteral("SYSDBA"), QStringLiteral("x"));
    testdb::DialogRecorder msgs;
    {
        TfmMain main;
        QElapsedTimer t;
        t.start();
        EXPECT_THROW(main.ConnectDatabase(), db::Abort);
        // The bound is deliberately far above the configured timeout of 2, so a slow machine does
        // not fail the test.
        EXPECT_LT(t.elapsed(), 10000);
    }
    EXPECT_EQ(msgs.texts(), QStringList{failed(host + QStringLiteral(":/srv/q.fdb"),
                                               QStringLiteral("Der Datenbankserver antwortet nicht "
                                                              "(Zeitüberschreitung)."))});
    EXPECT_FALSE(desk.usersLog().contains(QLatin1String("Login failed")));
    EXPECT_EQ(readBytes(desk.iniPath()), desk.ini);
}

TEST(Connect, QuandrelIniMissingEmptyOrUnreadableIsSaidWithTheKeysToSet) {
    const QString keys = QStringLiteral(
        "\nBitte tragen Sie dort im Abschnitt [DATABASE] die Schlüssel Protocol (0 = TCP/IP, 3 = lokale "
        "Datei), "
        "Server (bei TCP/IP) und Name (Pfad der Datenbank) ein, für Mandanten außerdem SharedFolder.");
    struct Case {
        const char* name;
        QByteArray ini; // null: no file; "dir": a folder of that name
        QString start;
    } cases[] = {
        {"missing", QByteArray(), QStringLiteral("Die Datei \u201E%1\u201C fehlt.")},
        {"empty", QByteArray(""),
         QStringLiteral("In der Datei \u201E%1\u201C ist keine Datenbank eingetragen.")},
        {"no Name", QByteArray("[DATABASE]\r\nProtocol=3\r\n"),
         QStringLiteral("In der Datei \u201E%1\u201C ist keine Datenbank eingetragen.")},
        {"unreadable", QByteArray("dir"),
         QStringLiteral("Die Datei \u201E%1\u201C kann nicht gelesen werden")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker text must not reach the disk. Passing null keeps the desk from writing a
        // file, which leaves the name free for the folder created next.
        Desk desk(c.ini == "dir" ? QByteArray() : c.ini);
        if (c.ini == "dir") QDir().mkpath(desk.iniPath());
        OneLogin login(QStringLiteral("SYSDBA"), QStringLiteral("x"));
        testdb::DialogRecorder msgs;
        {
            TfmMain main;
            // Unlike the failed connects above, this call is expected to return without an
            // exception and without asking for a login.
            main.ConnectDatabase();
            EXPECT_EQ(login.shown, 0);
        }
        // Exactly one message may appear over construction and connecting together. The assert
        // also guards the calls to last() below.
        ASSERT_EQ(msgs.asked.size(), 1) << msgs.texts().join(QLatin1Char('|')).toStdString();
        // Only the start and the end are compared, so a message may carry further detail in
        // between, as the unreadable case does after its opening words.
        EXPECT_TRUE(msgs.last().startsWith(c.start.arg(desk.iniPath()))) << msgs.last().toStdString();
        EXPECT_TRUE(msgs.last().endsWith(keys)) << msgs.last().toStdString();
        if (c.ini.isNull()) {
            // the first run still writes its default file
            EXPECT_TRUE(readBytes(desk.iniPath()).contains("[DATABASE]"));
        } else if (c.ini != "dir") {
            // Applies to the empty file and the one without Name: the program may complain about
            // them but must not fill them in.
            EXPECT_EQ(readBytes(desk.iniPath()), c.ini);
        }
    }
}

TEST(Connect, GarbageInMandantenIniIsSaidNamingTheFile) {
    const QString own = testdb::copyOf();
    const QByteArray ini = iniFor(3, {}, own);
    // Lengths are given because the first text begins with a zero byte and would otherwise count
    // as empty. They are in bytes: the umlaut takes two in UTF-8, which makes 12.
    for (const QByteArray& garbage :
         {QByteArray("\x00\x01\x02\xff\xfe binär", 12), QByteArray("Alpha GmbH\r\n"),
          // stray bytes that happen to form a section, but no tenant with a database
          QByteArray("\x8e\x17[\xc3\x9f\x01]\x02=\x7f\r\n\xfe\xff", 14)}) {
        Desk desk(ini, garbage);
        // The recorder has to exist before the window, since the warning is expected from the
        // constructor alone; ConnectDatabase is not called here.
        testdb::DialogRecorder msgs;
        TfmMain main;
        EXPECT_TRUE(GlobalSettings.Tenants.empty());
        EXPECT_EQ(msgs.texts(),
                  QStringList{
                      QStringLiteral("Die Datei \u201E%1mandanten.ini\u201C enthält keine lesbaren Mandanten "
                                     "(kein Abschnitt [Mandant]). Die Anmeldung erfolgt ohne "
                                     "Mandantenauswahl; bitte prüfen Sie die Datei.")
                          .arg(desk.shared())});
    }
    // comments and blank lines are no garbage
    Desk desk(ini, "; noch keine Mandanten\r\n\r\n");
    // A new recorder starts empty, so the messages of the loop above do not count against this
    // file.
    testdb::DialogRecorder msgs;
    TfmMain main;
    EXPECT_TRUE(msgs.asked.isEmpty());
}
