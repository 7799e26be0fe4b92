/*
 * Tests how settings get from files into the program and back: connection strings, quandrel.ini,
 * the tenant list in mandanten.ini, window placement and the login log. Tests that need files work
 * in a temporary folder of their own, often writing raw bytes first and then comparing either the
 * loaded fields or the bytes written, which fixes the Windows-1252 text and the CRLF line ends.
 * The log tests go through the shared GlobalSettings, so their fixture sets its folder and user
 * name before every test.
 */
#include "core/uGlobalSettings.h"

#include "platform/db/Database.h"
#include "platform/vcl/IniFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Opened without text mode, so CRLF arrives unchanged and can be compared byte for byte. A file
// that cannot be opened is reported as a failure and read as empty.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

// Replaces the whole file. ASSERT_TRUE leaves only this function and requires it to return void,
// so the calling test runs on after a failure. The file is closed on return, which makes the bytes
// visible to the code under test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(bytes);
}

// ---------------------------------------------------------------- connection strings

TEST(BuildDatabaseName, FourProtocolsAsTheSystemBuildsThem) {
    // Protocol 0 joins server and path with a colon, 1 with an @ sign, 2 as \\server\path, and 3
    // takes the path alone and ignores the server. Numbers outside this range, negative ones
    // included, give an empty string and no error.
    const struct {
        int protocol;
        QString server, path, expected;
    } cases[] = {
        {0, QStringLiteral("srv"), QStringLiteral("d:\\db\\x.gdb"), QStringLiteral("srv:d:\\db\\x.gdb")},
        {0, QStringLiteral("127.0.0.1"), QStringLiteral("/var/lib/quandrel/q.fdb"),
         QStringLiteral("127.0.0.1:/var/lib/quandrel/q.fdb")},
        {1, QStringLiteral("srv"), QStringLiteral("sys:db\\x.gdb"), QStringLiteral("srv@sys:db\\x.gdb")},
        {2, QStringLiteral("srv"), QStringLiteral("d:\\db\\x.gdb"), QStringLiteral("\\\\srv\\d:\\db\\x.gdb")},
        {3, QStringLiteral("srv"), QStringLiteral("/home/kasse/q.fdb"), QStringLiteral("/home/kasse/q.fdb")},
        {4, QStringLiteral("srv"), QStringLiteral("x.gdb"), QString()},
        {7, QStringLiteral("srv"), QStringLiteral("x.gdb"), QString()},
        {-1, QStringLiteral("srv"), QStringLiteral("x.gdb"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        EXPECT_EQ(BuildDatabaseName(c.protocol, c.server, c.path), c.expected);
    }
}

TEST(BuildDatabaseName, SpxAndNetBeuiAreRefusedWithTheClerksMessage) {
    // ADD_FAILURE is reached only if the check lets the protocol pass; another type of exception
    // is not caught here and fails the test as well.
    for (int protocol : {int(kProtocolSpx), int(kProtocolNetBeui)}) {
        try {
            CheckProtocolSupported(protocol);
            ADD_FAILURE() << "not refused: " << protocol;
        } catch (const EUnsupportedProtocol& e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QStringLiteral("Die Verbindungsart SPX bzw. NetBEUI wird nicht unterstützt. Bitte stellen "
                               "Sie in den Einstellungen TCP/IP oder eine lokale Datenbank ein."));
        }
    }
    EXPECT_NO_THROW(CheckProtocolSupported(kProtocolTcpIp));
    EXPECT_NO_THROW(CheckProtocolSupported(kProtocolLocal));
}

TEST(BuildDatabaseName, TenantAssignsItsConnectionToTheDatabase) {
    TMandantenSettings tenant{QStringLiteral(u"Müller"), kProtocolTcpIp, QStringLiteral("dbsrv"),
                              QStringLiteral("/srv/mueller.fdb")};
    db::Database database;
    tenant.AssignTo(database);
    EXPECT_EQ(database.databaseName(), QStringLiteral("dbsrv:/srv/mueller.fdb"));
    // The server name stays set on purpose: the local protocol has to leave it out, and the second
    // assignment has to replace the name given by the first.
    tenant.Protocol = kProtocolLocal;
    tenant.AssignTo(database);
    EXPECT_EQ(database.databaseName(), QStringLiteral("/srv/mueller.fdb"));
}

// ---------------------------------------------------------------- quandrel.ini

class SettingsFileTest : public ::testing::Test {
protected:
    // Each test gets an empty folder, deleted with the fixture, so quandrel.ini does not exist
    // until a test writes or saves it.
    QTemporaryDir dir;
    QString ini() const { return dir.filePath(QStringLiteral("quandrel.ini")); }
};

TEST_F(SettingsFileTest, ExeDirEndsWithSeparator) {
    TGlobalSettings s;
    SetExeDir(s, QStringLiteral("/opt/quandrel"));
    EXPECT_EQ(s.ExeDir, QStringLiteral("/opt/quandrel/"));
    EXPECT_EQ(s.IniPath, QStringLiteral("/opt/quandrel/quandrel.ini"));
    // The separator is added only where it is missing, so a folder that already ends with one does
    // not get a second.
    SetExeDir(s, QStringLiteral("/opt/quandrel/"));
    EXPECT_EQ(s.ExeDir, QStringLiteral("/opt/quandrel/"));
}

TEST_F(SettingsFileTest, MissingFileAndMissingKeysGiveTheDefaults) {
    // Sets a single key in each of the two sections, so that the keys next to it have to fall back
    // to their defaults one by one and not by section.
    const QByteArray partial =
        QByteArrayLiteral("[DATABASE]\r\nServer=srv\r\n[Defaults]\r\nDefaultView=2\r\n");
    // The pass without a file must come first, because the file written in the second pass stays
    // in the folder.
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile ? "partial file" : "no file");
        if (withFile) writeBytes(ini(), partial);
        TGlobalSettings s;
        LoadGlobalSettings(s, ini());
        EXPECT_EQ(s.Protocol, 0);
        EXPECT_EQ(s.Server, withFile ? QStringLiteral("srv") : QString());
        EXPECT_EQ(s.DatabaseFile, QString());
        EXPECT_EQ(s.SharedFolder, QString());
        EXPECT_EQ(s.PrinterIndex, -1);
        EXPECT_EQ(s.CapiController, -1);
        EXPECT_EQ(s.CapiMsns, QString());
        EXPECT_EQ(s.DefaultView, withFile ? 2 : 0);
        EXPECT_EQ(s.SearchLength, 3);
        EXPECT_TRUE(s.Tenants.empty());
        EXPECT_EQ(s.CurrentTenant, nullptr);
    }
}

TEST_F(SettingsFileTest, ProtocolTakesTheLowByte) {
    // 259 is 256 + 3, so the low byte is 3, the local protocol.
    writeBytes(ini(), QByteArrayLiteral("[DATABASE]\r\nProtocol=259\r\n"));
    TGlobalSettings s;
    LoadGlobalSettings(s, ini());
    EXPECT_EQ(s.Protocol, 3);
}

// Save writes the connection and defaults, keeps the other sections of the file and never the
// login; a load reads back what was saved.
TEST_F(SettingsFileTest, SaveAndLoadRoundTrip) {
    // The file starts with two sections that do not belong to the settings and an outdated server.
    // Saving has to keep the former and overwrite the latter.
    writeBytes(ini(), QByteArrayLiteral("[fmMain]\r\nWS=2\r\nTop=10\r\n[Warnings]\r\nSuchhinweis=1\r\n"
                                        "[DATABASE]\r\nServer=alt\r\n"));
    TGlobalSettings s;
    // Both values are distinctive enough that a search through the bytes of the file finds them
    // wherever they might have been written.
    s.UserName = QStringLiteral("QDRADM");
    s.Password = QStringLiteral("geheim-4711");
    s.Protocol = kProtocolLocal;
    s.Server = QStringLiteral("dbsrv");
    s.DatabaseFile = QStringLiteral(u"/daten/Bäckerei Groß.fdb");
    s.SharedFolder = QStringLiteral("\\\\dbsrv\\quandrel\\");
    s.PrinterIndex = 2;
    s.CapiController = 1;
    s.CapiMsns = QStringLiteral("4711,4712");
    s.DefaultView = 4;
    s.SearchLength = 5;
    SaveGlobalSettings(s, ini());

    const QByteArray bytes = readBytes(ini());
    EXPECT_FALSE(bytes.contains("geheim-4711"));
    EXPECT_FALSE(bytes.contains("QDRADM"));
    // The umlaut and the ß must be single Windows-1252 bytes, E4 and DF. The literal is broken
    // after \xE4 because the following c is a hex digit and would be read as part of the escape.
    EXPECT_TRUE(bytes.contains("[DATABASE]\r\nServer=dbsrv\r\nProtocol=3\r\nName=/daten/B\xE4"
                               "ckerei Gro\xDF.fdb\r\n"
                               "SharedFolder=\\\\dbsrv\\quandrel\\\r\n"));
    EXPECT_TRUE(bytes.contains("[Defaults]\r\nPrinter=2\r\nCAPI-Controller=1\r\nCAPI-MSNS=4711,4712\r\n"
                               "DefaultView=4\r\nSearchLength=5\r\n"));

    const vcl::TIniFile file(ini());
    // DATABASE keeps its third place although its contents changed, and the new Defaults section
    // goes to the end.
    EXPECT_EQ(file.ReadSections(), (QStringList{QStringLiteral("fmMain"), QStringLiteral("Warnings"),
                                                QStringLiteral("DATABASE"), QStringLiteral("Defaults")}));
    EXPECT_EQ(file.ReadInteger(QStringLiteral("fmMain"), QStringLiteral("WS"), 0), 2);
    EXPECT_TRUE(file.ValueExists(QStringLiteral("Warnings"), QStringLiteral("Suchhinweis")));

    // Loads into a fresh object, so each value that matches must have come from the file.
    TGlobalSettings back;
    LoadGlobalSettings(back, ini());
    EXPECT_EQ(back.Protocol, s.Protocol);
    EXPECT_EQ(back.Server, s.Server);
    EXPECT_EQ(back.DatabaseFile, s.DatabaseFile);
    EXPECT_EQ(back.SharedFolder, s.SharedFolder);
    EXPECT_EQ(back.PrinterIndex, s.PrinterIndex);
    EXPECT_EQ(back.CapiController, s.CapiController);
    EXPECT_EQ(back.CapiMsns, s.CapiMsns);
    EXPECT_EQ(back.DefaultView, s.DefaultView);
    EXPECT_EQ(back.SearchLength, s.SearchLength);
    // The login is not in the file, so it stays empty even though the saved object had one.
    EXPECT_EQ(back.UserName, QString());
    EXPECT_EQ(back.Password, QString());
}

TEST_F(SettingsFileTest, SaveIntoAMissingFolderRaises) {
    TGlobalSettings s;
    // Saving does not create the missing folder; the caller learns from the exception that nothing
    // was stored.
    EXPECT_THROW(SaveGlobalSettings(s, dir.filePath(QStringLiteral("fehlt/quandrel.ini"))),
                 vcl::EIniFileException);
}

// ---------------------------------------------------------------- mandanten.ini

TEST_F(SettingsFileTest, TenantsInSectionOrder) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    // Each section is a tenant and its heading is the name, in Windows-1252. The keys vary in
    // case, DataBase and database, to show that case does not matter, and the empty section Alpha
    // still counts as a tenant.
    writeBytes(dir.filePath(QStringLiteral("shared/mandanten.ini")),
               QByteArrayLiteral("[Zeta GmbH]\r\nProtocol=0\r\nServer=srv1\r\nDataBase=/db/zeta.fdb\r\n"
                                 "[M\xFCller & S\xF6hne]\r\nPROTOCOL=3\r\ndatabase=/db/mueller.fdb\r\n"
                                 "[Alpha]\r\n"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    // toNativeSeparators alone changes nothing where the native separator is a slash, so the
    // replacement makes sure that the path has backslashes on each platform.
    const QString sharedWin = QDir::toNativeSeparators(shared).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const struct {
        const char* what;
        QString folder;
        size_t tenants;
    } cases[] = {
        {"trailing /", shared + QLatin1Char('/'), 3},
        {"Windows separators", sharedWin + QLatin1Char('\\'), 3},
        {"no trailing separator", shared, 3},
        {"empty folder", QString(), 0},
        {"no mandanten.ini there", dir.path() + QLatin1Char('/'), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(ini(), QByteArrayLiteral("[DATABASE]\r\nSharedFolder=") + c.folder.toUtf8() + "\r\n");
        TGlobalSettings s;
        LoadGlobalSettings(s, ini());
        // Has to stop the test on a mismatch, as the lines below index into the list.
        ASSERT_EQ(s.Tenants.size(), c.tenants);
        if (c.tenants == 0) continue;
        // The order is that of the file and not of the alphabet: Zeta comes first and Alpha last.
        const TMandantenSettings& zeta = *s.Tenants[0];
        EXPECT_EQ(zeta.Name, QStringLiteral("Zeta GmbH"));
        EXPECT_EQ(zeta.Protocol, 0);
        EXPECT_EQ(zeta.Server, QStringLiteral("srv1"));
        EXPECT_EQ(zeta.Database, QStringLiteral("/db/zeta.fdb"));
        const TMandantenSettings& mueller = *s.Tenants[1];
        EXPECT_EQ(mueller.Name, QStringLiteral(u"Müller & Söhne"));
        EXPECT_EQ(mueller.Protocol, 3);
        // The section has no Server key, so the server is empty and does not carry over srv1 from
        // the tenant before.
        EXPECT_EQ(mueller.Server, QString());
        EXPECT_EQ(mueller.Database, QStringLiteral("/db/mueller.fdb"));
        const TMandantenSettings& alpha = *s.Tenants[2];
        EXPECT_EQ(alpha.Name, QStringLiteral("Alpha"));
        EXPECT_EQ(alpha.Protocol, 0);
        EXPECT_EQ(alpha.Database, QString());
    }
}

TEST_F(SettingsFileTest, RelativeSharedFolderAndSecondLoad) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Shared")));
    writeBytes(dir.filePath(QStringLiteral("Shared/mandanten.ini")),
               QByteArrayLiteral("[Eins]\r\n[Zwei]\r\n"));
    writeBytes(ini(), QByteArrayLiteral("[DATABASE]\r\nSharedFolder=Shared\\\r\n"));
    // The current directory belongs to the whole process, so it is remembered here and put back
    // before the assertions, which could leave the test early.
    const QString before = QDir::currentPath();
    // The current directory and the folder of the ini file are the same here, so a relative shared
    // folder is found from either.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TGlobalSettings s;
    LoadGlobalSettings(s, ini());
    // CurrentTenant is a plain pointer into the list. The second load destroys the old entries, so
    // the pointer has to be cleared or it would point to freed memory.
    s.CurrentTenant = s.Tenants[1].get();
    LoadGlobalSettings(s, ini()); // replaces the list, does not append to it
    QDir::setCurrent(before);
    ASSERT_EQ(s.Tenants.size(), 2u);
    EXPECT_EQ(s.Tenants[0]->Name, QStringLiteral("Eins"));
    EXPECT_EQ(s.Tenants[1]->Name, QStringLiteral("Zwei"));
    EXPECT_EQ(s.CurrentTenant, nullptr);
}

// Backslashes become slashes, a closing slash is added, and the base goes in front of relative
// values only. A network path and a path with a drive letter count as absolute on every platform.
// An empty value stays empty and does not turn into the base folder.
TEST(FolderSettingPath, WindowsValuesBecomeLocalPaths) {
    const QString base = QStringLiteral("/opt/quandrel");
    const struct {
        QString value, expected;
    } cases[] = {
        {QStringLiteral("Reports\\"), QStringLiteral("/opt/quandrel/Reports/")},
        {QStringLiteral("Reports"), QStringLiteral("/opt/quandrel/Reports/")},
        {QStringLiteral("Vorlagen\\Briefe"), QStringLiteral("/opt/quandrel/Vorlagen/Briefe/")},
        {QStringLiteral("/srv/quandrel"), QStringLiteral("/srv/quandrel/")},
        {QStringLiteral("\\\\dbsrv\\quandrel\\"), QStringLiteral("//dbsrv/quandrel/")},
        {QStringLiteral("d:\\quandrel\\"), QStringLiteral("d:/quandrel/")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.value));
        EXPECT_EQ(FolderSettingPath(c.value, base), c.expected);
    }
}

// ---------------------------------------------------------------- window placement

class PlacementTest : public SettingsFileTest {
protected:
    QWidget form;
    // The object name is the section under which the placement is stored, so the window needs it
    // before saving or restoring.
    PlacementTest() { form.setObjectName(QStringLiteral("fmMain")); }
    // Reads the file anew on each call. A missing key gives -999, which no test here stores, so it
    // cannot pass for a saved value.
    int value(const QString& key) const {
        return vcl::TIniFile(ini()).ReadInteger(QStringLiteral("fmMain"), key, -999);
    }
};

TEST_F(PlacementTest, SaveAndRestoreRoundTrip) {
    // The arguments are x, y, width and height, so Top is the second number, 120, and Left the
    // first, 100.
    form.setGeometry(100, 120, 800, 600);
    SaveFormPlacement(form, ini(), true);
    EXPECT_EQ(value(QStringLiteral("WS")), 0);
    EXPECT_EQ(value(QStringLiteral("Top")), 120);
    EXPECT_EQ(value(QStringLiteral("Left")), 100);
    EXPECT_EQ(value(QStringLiteral("Height")), 600);
    EXPECT_EQ(value(QStringLiteral("Width")), 800);

    // A second window with the same object name reads the same section. It starts at another size,
    // so a restore that did nothing would be noticed.
    QWidget other;
    other.setObjectName(QStringLiteral("fmMain"));
    other.resize(300, 200);
    RestoreFormPlacement(other, ini());
    EXPECT_EQ(other.geometry(), QRect(100, 120, 800, 600));
    EXPECT_EQ(other.windowState(), Qt::WindowNoState);

    // Without size, Height and Width leave the section and a restore keeps the current size.
    form.setGeometry(50, 60, 640, 480);
    SaveFormPlacement(form, ini(), false);
    EXPECT_EQ(value(QStringLiteral("Top")), 60);
    EXPECT_FALSE(vcl::TIniFile(ini()).ValueExists(QStringLiteral("fmMain"), QStringLiteral("Height")));
    EXPECT_FALSE(vcl::TIniFile(ini()).ValueExists(QStringLiteral("fmMain"), QStringLiteral("Width")));
    RestoreFormPlacement(other, ini());
    // The position is the new one, 50 and 60, but the size is the 800 by 600 the window already
    // had from the first restore, not the 640 by 480 of the saved form.
    EXPECT_EQ(other.geometry(), QRect(50, 60, 800, 600));
}

TEST_F(PlacementTest, MaximisedWindowSavesItsRestoredBounds) {
    form.setGeometry(100, 120, 800, 600);
    // Shown at its normal bounds first, so the window has a size to go back to when it is
    // maximised.
    form.show();
    form.showMaximized();
    // The platform resizes the window asynchronously.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.geometry() != QRect(100, 120, 800, 600); }));
    ASSERT_TRUE(form.isMaximized());
    // geometry() is the maximised rectangle by now, so the old 100, 120, 800 and 600 can come only
    // from the bounds the window would be restored to. Saving geometry() instead would make a
    // maximised window come back at full size after leaving that state.
    SaveFormPlacement(form, ini(), true);
    EXPECT_EQ(value(QStringLiteral("WS")), 2);
    EXPECT_EQ(value(QStringLiteral("Top")), 120);
    EXPECT_EQ(value(QStringLiteral("Left")), 100);
    EXPECT_EQ(value(QStringLiteral("Height")), 600);
    EXPECT_EQ(value(QStringLiteral("Width")), 800);
}

TEST_F(PlacementTest, RestoreAppliesTheWindowState) {
    // 1 and 2 stand for minimised and maximised. An unknown number such as 5 is treated like 0, so
    // a damaged entry still gives a normal window.
    const struct {
        int ws;
        Qt::WindowStates expected;
    } cases[] = {
        {0, Qt::WindowNoState},
        {1, Qt::WindowMinimized},
        {2, Qt::WindowMaximized},
        {5, Qt::WindowNoState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ws);
        // The section is written in capitals although the window is called fmMain, so the lookup
        // has to ignore case.
        writeBytes(ini(), QByteArrayLiteral("[FMMAIN]\r\nWS=") + QByteArray::number(c.ws) +
                              QByteArrayLiteral("\r\nTop=20\r\nLeft=30\r\nHeight=400\r\nWidth=500\r\n"));
        // A new window for each case, so that no state is left over from the one before.
        QWidget w;
        w.setObjectName(QStringLiteral("fmMain"));
        RestoreFormPlacement(w, ini());
        EXPECT_EQ(w.windowState(), c.expected);
        // normalGeometry gives the bounds for the normal state, so the same rectangle can be
        // expected for minimised and maximised windows too. Left is x and Top is y, hence 30
        // before 20.
        EXPECT_EQ(w.normalGeometry(), QRect(30, 20, 500, 400));
    }
}

TEST_F(PlacementTest, MissingSectionKeepsSizeAndMovesToTheCorner) {
    form.setGeometry(100, 120, 800, 600);
    RestoreFormPlacement(form, ini());
    // Missing Top and Left are read as 0, while a missing size leaves the window as large as it
    // was.
    EXPECT_EQ(form.geometry(), QRect(0, 0, 800, 600));
    // Restoring only reads and must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(ini()));
}

// ---------------------------------------------------------------- users.log

class UsersLogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Day, month, hour, minute and second have one digit, so the expected lines also show that
    // they are padded with zeros.
    const QDateTime when{QDate(2024, 3, 5), QTime(8, 7, 9)};
    // Changes the global settings and does not put them back; each test in this group starts from
    // these values because the constructor runs for each.
    UsersLogTest() {
        SetExeDir(GlobalSettings, dir.path());
        GlobalSettings.UserName = QStringLiteral("QDRADM");
    }
    QString log() const { return dir.filePath(QStringLiteral("users.log")); }
};

TEST_F(UsersLogTest, LinesAreAppendedWithCrLf) {
    // A line from before has to survive, which shows that the log is appended to and not started
    // again.
    writeBytes(log(), QByteArrayLiteral("ALT Login: 01.01.2024 10:00:00\r\n"));
    // The line for a failed login carries no user name, although one is set.
    LogFailedLogin(when);
    LogLogin(when);
    // 3600 seconds later, so 08:07:09 becomes 09:07:09.
    LogLogout(when.addSecs(3600));
    // The name is taken from the global settings at the time of the call. Ü has to reach the file
    // as the single byte DC.
    GlobalSettings.UserName = QStringLiteral(u"JÜRGEN");
    LogLogin(when);
    EXPECT_EQ(readBytes(log()), QByteArrayLiteral("ALT Login: 01.01.2024 10:00:00\r\n"
                                                  "Login failed: 05.03.2024 08:07:09\r\n"
                                                  "QDRADM Login: 05.03.2024 08:07:09\r\n"
                                                  "QDRADM Logout: 05.03.2024 09:07:09\r\n"
                                                  "J\xDCRGEN Login: 05.03.2024 08:07:09\r\n"));
}

TEST_F(UsersLogTest, MissingFileIsCreated) {
    LogLogin(when);
    EXPECT_EQ(readBytes(log()), QByteArrayLiteral("QDRADM Login: 05.03.2024 08:07:09\r\n"));
}

TEST_F(UsersLogTest, WriteErrorRaises) {
    // The folder does not exist, so the log can be neither opened nor created.
    SetExeDir(GlobalSettings, dir.filePath(QStringLiteral("fehlt")));
    EXPECT_THROW(LogLogin(when), EUsersLogError);
    EXPECT_THROW(LogLogout(when), EUsersLogError);
    EXPECT_THROW(LogFailedLogin(when), EUsersLogError);
    // Counting does not raise as writing does: a log that cannot be read counts as no failed
    // logins.
    EXPECT_EQ(CountFailedLogins(), 0);
}

TEST_F(UsersLogTest, CountFailedLogins) {
    EXPECT_EQ(CountFailedLogins(), 0); // no file

    const struct {
        const char* what;
        QByteArray content;
        int count;
    } cases[] = {
        {"empty file", "", 0},
        {"only failed lines", "Login failed: 1\r\nLogin failed: 2\r\nLogin failed: 3\r\nLogin failed: 4\r\n",
         4},
        {"three failed after a login",
         "A Login: 1\r\nLogin failed: 2\r\nA Logout: 3\r\nLogin failed: 4\r\nLogin failed: 5\r\nLogin "
         "failed: 6\r\n",
         3},
        {"login after failed", "Login failed: 1\r\nLogin failed: 2\r\nA Login: 3\r\n", 0},
        {"case counts", "A Login: 1\r\nLogin failed: 2\r\nlogin failed: 3\r\nLogin failed: 4\r\n", 1},
        {"LF and no final line break", "A Login: 1\nLogin failed: 2\nLogin failed: 3", 2},
        {"an empty line stops the count", "Login failed: 1\r\n\r\nLogin failed: 2\r\n", 1},
        {"Windows-1252 user names before", "J\xDCRGEN Login: 1\r\nLogin failed: 2\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the log, so no case adds to the lines of the one before.
        writeBytes(log(), c.content);
        EXPECT_EQ(CountFailedLogins(), c.count);
    }
}

// As the login dialog sees it: three wrong passwords, then the right one.
TEST_F(UsersLogTest, FailedLoginsCountUpAndALoginResets) {
    LogLogin(when);
    // A logout ends a run of failures just as a login does, so the first wrong password below
    // counts as 1.
    LogLogout(when);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        LogFailedLogin(when);
        EXPECT_EQ(CountFailedLogins(), attempt);
    }
    LogLogin(when);
    EXPECT_EQ(CountFailedLogins(), 0);
}

} // namespace
