/*
 * Runs the main window's ConnectDatabase on copies of test databases and checks where it ends:
 * connected, refused, cancelled, patched or closed. The connecting tests first build a
 * Workstation, which writes the ini files and points GlobalSettings at their folder, then a
 * LoginScript that answers the login dialog, and only then the window. The order matters because
 * the settings and the modal handler are shared by the whole process and must be in place when the
 * window connects. Results are read from the window, the recorded messages, the files written and
 * the database itself.
 */
#include "app/uMain.h"
#include "core/uBackup.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uLogin.h"
#include "core/uUpdateLog.h"
#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;
using namespace vcl;

namespace {

// A workstation folder of its own: quandrel.ini, users.log, mandanten.ini in shared/.
struct Workstation {
    QString dir;
    // database: the lines of the DATABASE section without SharedFolder
    explicit Workstation(const QString& database, const QString& tenants = {}) {
        // A fresh UUID gives the folder a name of its own, so a test does not find the users.log
        // or settings of an earlier one.
        dir = testdb::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir + QStringLiteral("/shared"));
        // SharedFolder is added to the same section as the given lines, so these must be plain
        // keys of DATABASE without a section header of their own.
        write(QStringLiteral("quandrel.ini"), QStringLiteral("[DATABASE]\n") + database +
                                                  QStringLiteral("\nSharedFolder=") + dir +
                                                  QStringLiteral("/shared/\n[Defaults]\nPrinter=0\n"));
        // Without tenants no file is written at all, which is different from an empty one.
        if (!tenants.isEmpty()) write(QStringLiteral("shared/mandanten.ini"), tenants);
        // GlobalSettings outlives the single test; a user or tenant left from the one before would
        // otherwise still be set at the next start.
        GlobalSettings.UserName.clear();
        GlobalSettings.Password.clear();
        GlobalSettings.CurrentTenant = nullptr;
        // Comes after the files are written, so that whatever reads the folder from here on finds
        // them complete.
        SetExeDir(GlobalSettings, dir);
    }
    void write(const QString& name, const QString& text) const {
        QFile f(dir + QLatin1Char('/') + name);
        // Opening for writing only replaces an existing file, and the text is flushed and closed
        // when f goes out of scope.
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    QStringList usersLog() const {
        QFile f(dir + QStringLiteral("/users.log"));
        // A log that does not exist yet counts as one without lines.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        // Log lines end with CR LF, so the split leaves an empty item after the last one: two
        // lines give three items. An empty file gives one empty item and, with it removed, an
        // empty list.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
};

// Returns keys without a section header and without a final line break, because Workstation
// supplies both.
QString localIni(const QString& path) {
    return QStringLiteral("Protocol=3\nServer=\nName=") + path;
}

// Answers every login with the next of the given passwords and records what the dialog showed.
struct LoginScript {
    // The two lists go together by index. A missing user falls back to the first one, so one name
    // can serve several passwords.
    QStringList users, passwords;
    QStringList failedLabels; // "" when hidden
    // Collected over the dialogs shown, so a second login would append the same names again.
    QStringList tenantsShown;
    // -1 leaves the tenant the dialog has selected by itself.
    int tenant = -1;
    // Counts the accepted logins only and is also the index of the next password; a cancelled
    // dialog does not raise it.
    int shown = 0;
    bool cancel = false;
    ModalHandler prev;
    // One user who logs in with one password (more can be scripted in the lists).
    explicit LoginScript(const QString& user = {}, const QString& password = {}) {
        if (!user.isEmpty()) users = {user};
        if (!password.isEmpty()) passwords = {password};
        // The handler captures this, so the script must stay alive and at its address while it is
        // installed; the destructor puts the previous handler back.
        prev = SetModalHandler([this](QDialog& d) {
            if (auto* l = qobject_cast<TfmLogin*>(&d)) {
                // isVisibleTo tells whether the label would be visible if the dialog were, so the
                // answer is right even when the dialog itself is not on screen.
                failedLabels << (l->lbFailedLogins->isVisibleTo(l) ? l->lbFailedLogins->text() : QString());
                for (int i = 0; i < l->comboMandanten->count(); ++i)
                    tenantsShown << l->comboMandanten->itemText(i);
                // Checked after the recording, so the labels and tenants of a cancelled dialog are
                // kept as well.
                if (cancel) return int(QDialog::Rejected);
                // Once the passwords are used up the last one is repeated: with four of them, a
                // fifth login takes index 3 again. With an empty list the index is -1, for which
                // value() gives an empty password.
                const int i = qMin(shown, int(passwords.size()) - 1);
                l->edBenutzername->setText(users.value(i, users.value(0)));
                l->edPasswort->setText(passwords.value(i));
                if (tenant >= 0) l->comboMandanten->setCurrentIndex(tenant);
                ++shown;
                return int(QDialog::Accepted);
            }
            if (qobject_cast<TfmUpdateLog*>(&d)) return int(QDialog::Accepted);
            return int(QDialog::Accepted); // the backup log
        });
    }
    ~LoginScript() { SetModalHandler(prev); }
};

// The program started on the database at path, the user logged in and every message recorded.
struct Started {
    // The members are built in the order they are declared: ini files, login handler, message
    // recorder, window, tables. Changing it would let the window start before its settings and
    // dialogs are prepared. Destruction runs backwards, so the tables go before the database they
    // point to.
    Workstation ws;
    LoginScript login;
    testdb::DialogRecorder msgs;
    TfmMain main;
    TGlobalTables tables;
    Started(const QString& path, const QString& user)
        : ws(localIni(path)), login(user, QStringLiteral("x")), tables(&main.IBMainDatabase) {
        main.ConnectDatabase();
    }
};

// Every user may work on every table of the copy (as the users window would grant).
void GrantAllToPublic(const QString& local) {
    testdb::Conn c(local);
    Sql rel(&c.db, &c.tr);
    // A null system flag counts as a user relation, hence the COALESCE. The names are stored
    // padded with blanks, which would end up inside the quoted name of the GRANT without the TRIM.
    rel.setSql(QStringLiteral(
        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG,0)=0"));
    rel.execute();
    QStringList tables;
    // The names are collected first, so that the grants do not change the system tables while the
    // query is still reading them.
    while (rel.next())
        tables << rel.value(0).toString();
    for (const QString& t : tables)
        c.run(QStringLiteral("GRANT ALL ON \"%1\" TO PUBLIC").arg(t));
    // The rights take effect for other connections with this commit.
    c.tr.commit();
}

// A copy the server's test user can work on.
QString serverCopy(const testdb::Server& s) {
    const QString local = testdb::copyOf();
    // Granted before the file is copied: the rights are stored in the database and travel with it.
    // The helper's connection is closed again when it returns, so the copy is taken from a file
    // nobody here is writing.
    GrantAllToPublic(local);
    const QString target =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    QFile::copy(local, target);
    // One digit each for owner, user, group and others, each of them read plus write (4 + 2).
    QFile::setPermissions(target, QFileDevice::Permissions(0x6666)); // the server runs as its own user
    return target;
}

} // namespace

// Needs a running server, as the wrong passwords have to be refused by a real login. One scripted
// user serves all four passwords through the fallback in LoginScript.
TEST(Startup, ThreeWrongPasswordsThenTheRightOneAgainstTheServer) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString path = serverCopy(s);
    Workstation ws(QStringLiteral("Protocol=0\nServer=") + s.host + QStringLiteral("\nName=") + path);
    LoginScript login;
    // Typed in lower case, so that the check of UserName further down proves the conversion to
    // upper case.
    login.users = {s.user.toLower()};
    login.passwords = {QStringLiteral("falsch1"), QStringLiteral("falsch2"), QStringLiteral("falsch3"),
                       s.password};
    testdb::DialogRecorder msgs;
    TfmMain main;
    TGlobalTables tables(&main.IBMainDatabase);
    main.ConnectDatabase();
    ASSERT_TRUE(main.IBMainDatabase.connected()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(login.shown, 4);
    // A dialog shows the failures before it: the first has a hidden label, recorded as an empty
    // text, and the fourth, which succeeds, shows 3.
    EXPECT_EQ(login.failedLabels, (QStringList{QString(), QStringLiteral("Fehlgeschlagene Logins:  1"),
                                               QStringLiteral("Fehlgeschlagene Logins:  2"),
                                               QStringLiteral("Fehlgeschlagene Logins:  3")}));
    const QStringList log = ws.usersLog();
    // The list is read by index below, so a wrong number of lines must end the test here.
    ASSERT_EQ(log.size(), 4) << log.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(log[i].startsWith(QStringLiteral("Login failed: "))) << log[i].toStdString();
    EXPECT_TRUE(log[3].startsWith(s.user + QStringLiteral(" Login: "))) << log[3].toStdString();
    EXPECT_EQ(GlobalSettings.UserName, s.user); // upper-cased as typed
    EXPECT_EQ(main.StatusPanels[0]->text(), QStringLiteral("Verbunden(%1)").arg(path));
    EXPECT_TRUE(tables.IBDefaultSettingsTable->active());
    EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
    main.close();
    // The log is read anew, since the list taken above dates from before the window was closed.
    EXPECT_TRUE(ws.usersLog().last().startsWith(s.user + QStringLiteral(" Logout: ")));
}

TEST(Startup, CancelEndsTheProgramAndConnectingTwiceDoesNothing) {
    const QString path = testdb::copyOf();
    {
        // This run has a scope of its own, so its window and login handler are gone before the
        // second run installs others.
        Workstation ws(localIni(path));
        LoginScript login;
        login.cancel = true;
        TfmMain main;
        // Cancelling leaves ConnectDatabase with an exception instead of a return, and the window
        // is marked as terminated besides.
        EXPECT_THROW(main.ConnectDatabase(), db::Abort);
        EXPECT_TRUE(main.Terminated());
        EXPECT_FALSE(main.IBMainDatabase.connected());
    }
    Workstation ws(localIni(path));
    LoginScript login(QStringLiteral("sysdba"), QStringLiteral("egal"));
    testdb::DialogRecorder msgs;
    TfmMain main;
    TGlobalTables tables(&main.IBMainDatabase);
    main.ConnectDatabase();
    EXPECT_TRUE(main.IBMainDatabase.connected());
    EXPECT_EQ(GlobalSettings.UserName, QStringLiteral("SYSDBA"));
    // The whole parameter list is compared, so an additional or reordered entry fails too. The
    // user stands in it in upper case, the password as typed.
    EXPECT_EQ(main.IBMainDatabase.params(),
              (QStringList{QStringLiteral("USER_NAME=SYSDBA"), QStringLiteral("PASSWORD=egal"),
                           QStringLiteral("lc_ctype=ISO8859_1")}));
    // On a connected window the second call returns without a login, so the count stays at 1.
    main.ConnectDatabase();
    EXPECT_EQ(login.shown, 1);
    EXPECT_TRUE(msgs.asked.isEmpty()) << msgs.texts().join(QLatin1Char('|')).toStdString();
}

TEST(Startup, AChosenTenantReplacesTheWorkstationConnection) {
    const QString own = testdb::copyOf(), tenantDb = testdb::copyOf();
    // The first tenant uses the workstation's own database and the second another copy. Choosing
    // index 1 therefore shows in the database name that the tenant's connection was taken.
    Workstation ws(localIni(own), QStringLiteral("[Alpha GmbH]\nProtocol=3\nServer=\nDataBase=") + own +
                                      QStringLiteral("\n[Beta KG]\nProtocol=3\nServer=\nDataBase=") +
                                      tenantDb);
    LoginScript login(QStringLiteral("SYSDBA"), QStringLiteral("x"));
    login.tenant = 1;
    testdb::DialogRecorder msgs;
    {
        TfmMain main;
        TGlobalTables tables(&main.IBMainDatabase);
        main.ConnectDatabase();
        EXPECT_EQ(login.tenantsShown, (QStringList{QStringLiteral("Alpha GmbH"), QStringLiteral("Beta KG")}));
        EXPECT_EQ(main.IBMainDatabase.databaseName(), tenantDb);
        // Ends the test on null, because the next line reads through the pointer.
        ASSERT_NE(GlobalSettings.CurrentTenant, nullptr);
        EXPECT_EQ(GlobalSettings.CurrentTenant->Name, QStringLiteral("Beta KG"));
        EXPECT_EQ(GlobalSettings.DatabaseFile, tenantDb);
        EXPECT_EQ(tables.CompanyName(), QStringLiteral("Beta KG"));
    }
    // the main window wrote the tenant's connection: the next start connects there by default
    TGlobalSettings next;
    // A separate settings object is loaded from the ini file, so the check covers what was written
    // to disk and not what GlobalSettings still holds in memory.
    SetExeDir(next, ws.dir);
    LoadGlobalSettings(next, next.IniPath);
    EXPECT_EQ(next.DatabaseFile, tenantDb);
}

TEST(Startup, SpxAndNetBeuiConnectionsAreRefusedWithTheClerksMessage) {
    const QString refusal = QStringLiteral(
        "Die Verbindungsart SPX bzw. NetBEUI wird nicht unterstützt. Bitte stellen Sie in den Einstellungen "
        "TCP/IP oder eine lokale Datenbank ein.");
    const QString own = testdb::copyOf();
    struct Case {
        const char* name;
        QString database, tenants;
        // The workstation's own connection is refused before a login is shown, hence 0. A tenant
        // is known only once the clerk has chosen it in the dialog, hence 1.
        int logins;
    } cases[] = {
        {"workstation on SPX", QStringLiteral("Protocol=1\nServer=srv\nName=sys:db\\q.gdb"), {}, 0},
        {"tenant on NetBEUI", localIni(own),
         QStringLiteral("[Alpha GmbH]\nProtocol=2\nServer=srv\nDataBase=d:\\q.gdb\n"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workstation ws(c.database, c.tenants);
        LoginScript login(QStringLiteral("SYSDBA"), QStringLiteral("x"));
        // Selects the only tenant of the second case; in the first no dialog appears and the index
        // is not used.
        login.tenant = 0;
        testdb::DialogRecorder msgs;
        TfmMain main;
        TGlobalTables tables(&main.IBMainDatabase);
        main.ConnectDatabase();
        EXPECT_EQ(login.shown, c.logins);
        EXPECT_EQ(msgs.texts(), QStringList{refusal});
        // value(0) gives a default entry when nothing was asked, so a missing message fails the
        // check instead of reading past the list.
        EXPECT_EQ(msgs.asked.value(0).type, MsgDlgType::Error);
        EXPECT_FALSE(main.IBMainDatabase.connected());
        EXPECT_EQ(main.StatusPanels[0]->text(), QStringLiteral("Nicht verbunden"));
    }
}

// Covers equal, older and newer database versions. The flag backup stands for the whole patch
// path: where it is set, a backup file, the question to update and the hint on reports are
// expected together.
TEST(Startup, VersionCheck) {
    struct Case {
        const char* name;
        const char* fixture;
        const char* user;
        const char* setVersion; // written into the copy before connecting, or null
        const char* message;    // expected first message, or null for none
        const char* endVersion;
        bool backup;
    } cases[] = {
        {"equal versions ask nothing", "quandrel.fdb", "SYSDBA", nullptr, nullptr, "1.51.01", false},
        {"older database, not SYSDBA", "v14003.fdb", "KLAUS", nullptr, "Die Datenbank ist zu alt", "1.40.03",
         false},
        {"older database, SYSDBA says Yes twice", "v14003.fdb", "sysdba", nullptr,
         "Die Datenbank kann jetzt auf eine neue Version gepatched werden.", "1.51.01", true},
        {"newer database: the client is too old", "quandrel.fdb", "SYSDBA", "1.52.01",
         "Ihr Quandrel Client ist zu alt", "1.52.01", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = testdb::copyOf(QLatin1String(k.fixture));
        // Needed for KLAUS, who does not own the tables and could not even read the version
        // otherwise.
        GrantAllToPublic(path);
        {
            testdb::Conn c(path);
            if (k.setVersion)
                c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET DBVERSION = :V"),
                      {{QStringLiteral("V"), QLatin1String(k.setVersion)}});
            // a context left behind by a crashed client of this user (the table exists from 1.50.01)
            if (QLatin1String(k.fixture) == QLatin1String("quandrel.fdb"))
                c.run(QStringLiteral("INSERT INTO CHANGELOG_CONTEXTS (CONTEXT_ID, CONTEXT, USER_LOGIN) "
                                     "VALUES (4711, 'Rechnungslauf', :U)"),
                      {{QStringLiteral("U"), QString::fromLatin1(k.user).toUpper()}});
            // Has to be committed and the connection closed before Started, whose constructor
            // already connects and runs the version check.
            c.tr.commit();
        }
        Started s(path, QLatin1String(k.user));
        if (k.message) {
            // Must stop here if nothing was asked, since first() on an empty list is not allowed.
            ASSERT_FALSE(s.msgs.asked.isEmpty());
            EXPECT_TRUE(s.msgs.asked.first().text.startsWith(QLatin1String(k.message)))
                << s.msgs.asked.first().text.toStdString();
        } else {
            EXPECT_TRUE(s.msgs.asked.isEmpty()) << s.msgs.texts().join(QLatin1Char('|')).toStdString();
        }
        // A new transaction is started so that the queries below see what was committed since the
        // old one began.
        s.main.IBMainTransaction.commit();
        s.main.IBMainTransaction.start();
        EXPECT_EQ(Sql::scalar(&s.main.IBMainDatabase, &s.main.IBMainTransaction,
                              QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS"))
                      .toString(),
                  QLatin1String(k.endVersion));
        // The database left at 1.40.03 has no CHANGELOG_CONTEXTS table, so the count would fail
        // there.
        if (QLatin1String(k.endVersion) != QLatin1String("1.40.03")) {
            const int contexts = Sql::scalar(&s.main.IBMainDatabase, &s.main.IBMainTransaction,
                                             QStringLiteral("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS"))
                                     .toInt();
            // a client older than the database takes no further step
            EXPECT_EQ(contexts, k.setVersion ? 1 : 0);
        }
        // the versions differ: the window closes, nothing was opened
        EXPECT_EQ(s.tables.IBDefaultSettingsTable->active(), !k.message || k.backup);
        // The pattern ties the search to this copy's base name, so backups of other copies in the
        // folder do not count.
        QStringList backups =
            QDir(QFileInfo(path).absolutePath())
                .entryList({QFileInfo(path).completeBaseName() + QStringLiteral(" version *.gbk")});
        EXPECT_EQ(!backups.isEmpty(), k.backup) << backups.join(QLatin1Char(',')).toStdString();
        if (k.backup) {
            // The backup's name carries the version from before the patch, not the one reached by
            // it.
            EXPECT_TRUE(backups.first().contains(QStringLiteral(" version 1.40.03 ")))
                << backups.first().toStdString();
            EXPECT_TRUE(s.msgs.saw(QStringLiteral("Wollen Sie jetzt die Datenbank aktualisieren?")));
            EXPECT_TRUE(s.msgs.saw(
                QStringLiteral("Wahrscheinlich müssen Sie jetzt einige neuere Reports übernehmen.")));
        }
    }
}

TEST(Startup, AFailedBackupStopsThePatch) {
    const QString path = testdb::copyOf(QStringLiteral("v14003.fdb"));
    Workstation ws(localIni(path));
    // the backup cannot be written: its file name is taken by a folder (this minute and the next)
    const QDateTime now = QDateTime::currentDateTime();
    // The name depends on the minute, so the folders are made for now and for 60 seconds later;
    // otherwise a minute passing before the backup starts would let it succeed.
    for (int m = 0; m < 2; ++m)
        QDir().mkpath(TfrmBackup::BackupFileName(path, QStringLiteral("1.40.03"), now.addSecs(60 * m)));
    LoginScript login(QStringLiteral("SYSDBA"), QStringLiteral("x"));
    testdb::DialogRecorder msgs;
    TfmMain main;
    TGlobalTables tables(&main.IBMainDatabase);
    // without the patch the old schema lacks what start-up reads next: that error is the clerk's to see
    EXPECT_THROW(main.ConnectDatabase(), db::Error);
    EXPECT_TRUE(msgs.saw(
        QStringLiteral("Das Backup ist fehlgeschlagen, die Datenbank wird deshalb nicht aktualisiert")))
        << msgs.texts().join(QLatin1Char('|')).toStdString();
    // The question to update comes after the backup, so it must not appear when the backup failed.
    EXPECT_FALSE(msgs.saw(QStringLiteral("Wollen Sie jetzt die Datenbank aktualisieren?")));
    // The window's connection is still open after the exception and is used to show that the
    // version has not moved.
    EXPECT_EQ(Sql::scalar(&main.IBMainDatabase, &main.IBMainTransaction,
                          QStringLiteral("SELECT DBVERSION FROM DEFAULTSETTINGS"))
                  .toString(),
              QStringLiteral("1.40.03"));
}

TEST(Startup, ScreenSizeWarning) {
    // One side is enough: 1280 x 600 is too low and 1000 x 800 too narrow, while 1024 x 768
    // passes.
    EXPECT_TRUE(ScreenTooSmall(QSize(1280, 600)));
    EXPECT_TRUE(ScreenTooSmall(QSize(1000, 800)));
    EXPECT_FALSE(ScreenTooSmall(QSize(1024, 768)));
}

// Null and empty text are separate cases in the database, but both must end with the same message
// and a closed window.
TEST(Startup, AnUnreadableVersionIsNotPatched) {
    struct Case {
        const char* name;
        const char* change;
    } cases[] = {
        {"version null", "UPDATE DEFAULTSETTINGS SET DBVERSION = NULL"},
        {"version empty", "UPDATE DEFAULTSETTINGS SET DBVERSION = ''"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = testdb::copyOf();
        {
            testdb::Conn c(path);
            c.run(k.change);
            // A value set beforehand as a marker: if a patch step had reset the settings, it would
            // be gone at the end.
            c.run("UPDATE DEFAULTSETTINGS SET REPORTVERZEICHNIS = 'R:\\Berichte'");
            c.tr.commit();
        }
        Started s(path, QStringLiteral("SYSDBA"));
        ASSERT_FALSE(s.msgs.asked.isEmpty());
        EXPECT_TRUE(s.msgs.asked.first().text.startsWith(
            QStringLiteral("Die Version der Datenbank kann nicht gelesen werden")))
            << s.msgs.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(
            s.msgs.saw(QStringLiteral("Die Datenbank kann jetzt auf eine neue Version gepatched werden.")));
        EXPECT_TRUE(s.main.Terminated());
        // nothing ran: the settings keep what the firm set
        EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT REPORTVERZEICHNIS FROM DEFAULTSETTINGS"))
                      .toString(),
                  QStringLiteral("R:\\Berichte"));
    }
}

// The same half-patched database is opened by two users. SYSDBA gets it restored and patched to
// the end; for KLAUS the window closes and the database stays as it was found.
TEST(Startup, AnInterruptedPatchIsRestoredFromItsBackupAndRunAgain) {
    struct Case {
        const char* user;
        const char* message;
        bool patched;
    } cases[] = {
        {"SYSDBA", "Die letzte Aktualisierung der Datenbank von Version 1.40.03", true},
        {"KLAUS", "Die letzte Aktualisierung der Datenbank (begonnen am", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.user);
        const QString path = testdb::copyOf(QStringLiteral("v14003.fdb"));
        GrantAllToPublic(path);
        const QString gbk = testdb::tempDir() + QLatin1Char('/') +
                            QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(" vor dem Patch.gbk");
        // Taken before the traces below are added, so the backup holds the clean 1.40.03 state
        // without PATCHLAUF and HBCI_SESSIONS.
        db::backupDatabase({QString(), QStringLiteral("SYSDBA"), QString(), QString()}, path, gbk);
        {
            // what a run killed half way leaves: its mark, a table of a later version, a later version
            testdb::Conn c(path);
            // PATCHLAUF needs its own GRANT because it is created after GrantAllToPublic has run;
            // KLAUS must be able to read the mark to get his message.
            c.script({"CREATE TABLE PATCHLAUF (VON_VERSION VARCHAR(20), BACKUPDATEI VARCHAR(1000), "
                      "BEGONNEN TIMESTAMP)",
                      "GRANT SELECT ON PATCHLAUF TO PUBLIC", "CREATE TABLE HBCI_SESSIONS (ID INTEGER)"});
            // The mark names the version before the run and the backup file, which is what a
            // restore needs; the settings already say 1.45.01.
            c.run("INSERT INTO PATCHLAUF VALUES ('1.40.03', :F, CURRENT_TIMESTAMP)",
                  {{QStringLiteral("F"), gbk}});
            c.run("UPDATE DEFAULTSETTINGS SET DBVERSION = '1.45.01'");
            c.tr.commit();
        }
        Started s(path, QLatin1String(k.user));
        ASSERT_FALSE(s.msgs.asked.isEmpty());
        EXPECT_TRUE(s.msgs.asked.first().text.startsWith(QLatin1String(k.message)))
            << s.msgs.texts().join(QLatin1Char('|')).toStdString();
        // the backup of before the run is the one restored: no second backup is asked for
        EXPECT_FALSE(
            s.msgs.saw(QStringLiteral("Die Datenbank kann jetzt auf eine neue Version gepatched werden.")));
        EXPECT_EQ(s.main.Terminated(), !k.patched);
        // The window's connection is closed first, and the result is read over a new one that sees
        // the database as it is now.
        s.main.IBMainDatabase.disconnect();
        testdb::Conn after(path);
        // 1.51.01 shows that the patch ran through after the restore. For KLAUS the half-way
        // version 1.45.01 must still be there.
        EXPECT_EQ(after.scalar("SELECT DBVERSION FROM DEFAULTSETTINGS").toString(),
                  QLatin1String(k.patched ? "1.51.01" : "1.45.01"));
        // The mark is gone after a completed run and remains for KLAUS, so a later start by SYSDBA
        // can still find it.
        EXPECT_EQ(
            after.scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PATCHLAUF'").toInt(),
            k.patched ? 0 : 1);
    }
}
