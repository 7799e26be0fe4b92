#pragma once
#include "platform/vcl/IniFiles.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class QWidget;
namespace db {
class Database;
}

// Connection protocols of quandrel.ini and mandanten.ini.
constexpr std::uint8_t kProtocolTcpIp = 0;
constexpr std::uint8_t kProtocolSpx = 1;
constexpr std::uint8_t kProtocolNetBeui = 2; // named pipes
constexpr std::uint8_t kProtocolLocal = 3;

// users.log cannot be appended to or read (a write-protected program folder, for example).
class EUsersLogError : public std::runtime_error {
public:
    explicit EUsersLogError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A connection kind this build cannot make: Firebird on Linux serves TCP/IP and local files.
class EUnsupportedProtocol : public std::runtime_error {
public:
    explicit EUnsupportedProtocol(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// mandanten.ini holds something, but no tenant section: the clerk is told instead of seeing none.
class ETenantsFileError : public vcl::EIniFileException {
public:
    using vcl::EIniFileException::EIniFileException;
};

// One tenant of mandanten.ini: its section name and connection.
struct TMandantenSettings {
    QString Name;
    std::uint8_t Protocol = 0;
    QString Server;
    QString Database;

    // Name := the section; "Protocol" (default 0, low byte), "Server", "DataBase" (default empty).
    void LoadFromIni(const vcl::TIniFile& ini, const QString& section);
    // Gives the database component the tenant's connection string (BuildDatabaseName).
    void AssignTo(db::Database& target) const;
};

// The workstation's settings plus the login of this run; the program holds one, GlobalSettings.
struct TGlobalSettings {
    QString UserName; // upper case, as typed at login
    QString Password; // held in memory only: never written to any file or log
    QString ExeDir;   // the program's folder with a trailing "/"
    QString IniPath;  // ExeDir + "quandrel.ini"
    std::uint8_t Protocol = 0;
    QString Server;
    QString DatabaseFile;
    QString SharedFolder; // as stored, a Windows-style value possibly ("\\srv\quandrel\")
    // The tenants of mandanten.ini in section order; entries keep their address for the run.
    std::vector<std::unique_ptr<TMandantenSettings>> Tenants;
    TMandantenSettings* CurrentTenant = nullptr; // chosen at login, or none
    int PrinterIndex = 0;                        // -1: none chosen yet
    int CapiController = 0;                      // 0 or less: not listening
    QString CapiMsns;                            // comma-separated MSNs; empty: every number
    int DefaultView = 0;
    int SearchLength = 0;
    int ConnectTimeout = 15; // seconds; [DATABASE] ConnectTimeout, never written back
};

extern TGlobalSettings GlobalSettings;

// Sets ExeDir (trailing separator added) and IniPath; tests point it at a folder of their own.
void SetExeDir(TGlobalSettings& settings, const QString& dir);
// Sets GlobalSettings' ExeDir and IniPath from the program's folder; call once the
// QCoreApplication exists (the program and the tools, at start).
void InitGlobalSettings();

// A folder setting as a local path: "\" becomes "/", a trailing "/" is added; a value containing
// ":" or starting with "\" or "/" is absolute, any other is taken relative to baseDir. Empty stays empty.
QString FolderSettingPath(const QString& value, const QString& baseDir);

// The connection string: 0 "server:path", 1 "server@path", 2 "\\server\path", 3 "path",
// any other protocol "". SPX and NetBEUI strings are built; refusing them is the connect step's job.
QString BuildDatabaseName(int protocol, const QString& server, const QString& path);
// The connect step's refusal: SPX and NetBEUI raise EUnsupportedProtocol with the clerk's message.
void CheckProtocolSupported(int protocol);

// Fills the record from quandrel.ini (defaults for missing keys and a missing file) and
// replaces the tenant list by the sections of SharedFolder + "mandanten.ini" (CurrentTenant
// becomes none). Raises vcl::EIniFileException for a file that exists but cannot be read, and
// ETenantsFileError (after everything else is loaded) for a mandanten.ini without any section.
void LoadGlobalSettings(TGlobalSettings& settings, const QString& iniFile);
// Writes the DATABASE and Defaults keys to quandrel.ini, nothing else; other sections stay.
void SaveGlobalSettings(const TGlobalSettings& settings, const QString& iniFile);

// The window's placement in the section named after its objectName ("fmMain"): "WS" 0 normal,
// 1 minimised, 2 maximised; "Top", "Left" and, with withSize, "Height" and "Width" of its
// restored bounds (without withSize those two keys are removed). The values are the bounds of
// the window's inside, as QWidget::geometry has them, so that a restore puts it back exactly.
void SaveFormPlacement(QWidget& form, const QString& iniFile, bool withSize);
// Applies Width/Height (default: the current size) and Top/Left (default 0) in one step, then
// WS: 0 normal, 1 minimised, 2 maximised, any other value leaves the state as it is.
void RestoreFormPlacement(QWidget& form, const QString& iniFile);

// Appends one line to ExeDir + "users.log" of GlobalSettings, CR LF included, in one write:
// "<UserName> Login: <date time>", "<UserName> Logout: <date time>", "Login failed: <date time>",
// the time as "dd.MM.yyyy hh:mm:ss". Raises EUsersLogError when the file cannot be written.
void LogLogin(const QDateTime& when = QDateTime::currentDateTime());
void LogLogout(const QDateTime& when = QDateTime::currentDateTime());
void LogFailedLogin(const QDateTime& when = QDateTime::currentDateTime());
// The failed-login lines at the end of users.log, counted back to the last other line;
// 0 without the file. Raises EUsersLogError when the file exists but cannot be read.
int CountFailedLogins();
