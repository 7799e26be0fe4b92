/*
 * Reads and writes the workstation's ini settings, loads the tenant list, keeps window placements
 * in an ini file and maintains users.log. The shared state is GlobalSettings: its ExeDir has to be
 * set before anything is logged, because the log path is built from it, and UserName has to be set
 * before a login or logout line is written. Loading goes from quandrel.ini through SharedFolder to
 * mandanten.ini, so a problem with the tenants leaves the workstation's own settings already
 * filled. Building a connection string and refusing a protocol are separate steps, and the caller
 * has to take both.
 */
#include "core/uGlobalSettings.h"

#include "platform/db/Database.h"
#include "platform/vcl/IniFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

TGlobalSettings GlobalSettings;

namespace {

const QString kDatabase = QStringLiteral("DATABASE");
const QString kDefaults = QStringLiteral("Defaults");

// Empty stays empty: a slash added to it would turn "no folder" into the root directory.
QString withTrailingSlash(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir.append(QLatin1Char('/'));
    return dir;
}

// Built anew on each call, so the log follows a later SetExeDir. While ExeDir is empty the name is
// relative and means the current directory.
QString usersLogPath() {
    return GlobalSettings.ExeDir + QStringLiteral("users.log");
}

QString quoted(const QString& s) {
    return QStringLiteral("\u201E%1\u201C").arg(s);
}

// The workstation's short date and long time format: German, as on the clerks' Windows desktops.
QString logTime(const QDateTime& when) {
    // With no AM/PM marker in the format, "hh" runs from 00 to 23: five past three in the
    // afternoon is logged as 15:05:00.
    return when.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

void appendUsersLogLine(const QString& line) {
    const QString path = usersLogPath();
    const QByteArray block = vcl::EncodeTextFile(line + QStringLiteral("\r\n"));
    // Append mode: the line lands at the end even when another program appends at the same time.
    QFile file(path);
    // The checks run in order and stop at the first failure, so nothing is written to a file that
    // did not open. A short write counts as an error too. The flush brings out a full disk here,
    // where it can still be reported, and not when the file object is destroyed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(block) != block.size() ||
        !file.flush())
        throw EUsersLogError(QStringLiteral("In die Datei %1 kann nicht geschrieben werden: %2")
                                 .arg(quoted(path), file.errorString()));
}

// Anything but blanks and comment lines.
bool hasContent(const QString& path) {
    QFile file(path);
    // A missing or unreadable file counts as having no content, so LoadGlobalSettings does not
    // complain about a mandanten.ini that is not there.
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QStringList lines = vcl::DecodeTextFile(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The split is at LF alone; trimming also removes the CR that a Windows line still
        // carries, so a blank line really becomes empty.
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) return true;
    }
    return false;
}

} // namespace

// IniPath is derived from ExeDir, so change the folder through this function: assigning ExeDir
// alone would leave IniPath in the old folder.
void SetExeDir(TGlobalSettings& settings, const QString& dir) {
    settings.ExeDir = withTrailingSlash(QDir::fromNativeSeparators(dir));
    settings.IniPath = settings.ExeDir + QStringLiteral("quandrel.ini");
}

void InitGlobalSettings() {
    SetExeDir(GlobalSettings, QCoreApplication::applicationDirPath());
}

QString FolderSettingPath(const QString& value, const QString& baseDir) {
    // Without this an empty value would pass as a relative path and come back as baseDir itself.
    if (value.isEmpty()) return value;
    const bool absolute = value.contains(QLatin1Char(':')) || value.startsWith(QLatin1Char('\\')) ||
                          value.startsWith(QLatin1Char('/'));
    QString path = value;
    // Replaced by hand because QDir::fromNativeSeparators leaves backslashes alone on Linux.
    // "\\srv\quandrel" becomes "//srv/quandrel/"; "data\shared" with baseDir "/opt/app" becomes
    // "/opt/app/data/shared/".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = withTrailingSlash(path);
    if (absolute || baseDir.isEmpty()) return path;
    return withTrailingSlash(QDir::fromNativeSeparators(baseDir)) + path;
}

QString BuildDatabaseName(int protocol, const QString& server, const QString& path) {
    switch (protocol) {
    case kProtocolTcpIp:
        return server + QLatin1Char(':') + path;
    case kProtocolSpx:
        return server + QLatin1Char('@') + path;
    case kProtocolNetBeui:
        // The escaped literal is two backslashes: "srv" and "q.fdb" give "\\srv\q.fdb".
        return QStringLiteral("\\\\") + server + QLatin1Char('\\') + path;
    case kProtocolLocal:
        return path;
    default:
        return QString();
    }
}

// Refuses exactly protocols 1 and 2. Any other number passes, even an unknown one, for which
// BuildDatabaseName returns an empty string.
void CheckProtocolSupported(int protocol) {
    if (protocol == kProtocolSpx || protocol == kProtocolNetBeui)
        throw EUnsupportedProtocol(QStringLiteral(
            "Die Verbindungsart SPX bzw. NetBEUI wird nicht unterstützt. Bitte stellen Sie in den "
            "Einstellungen TCP/IP oder eine lokale Datenbank ein."));
}

void TMandantenSettings::LoadFromIni(const vcl::TIniFile& ini, const QString& section) {
    Name = section;
    Protocol = std::uint8_t(ini.ReadInteger(section, QStringLiteral("Protocol"), 0));
    Server = ini.ReadString(section, QStringLiteral("Server"), QString());
    Database = ini.ReadString(section, QStringLiteral("DataBase"), QString());
}

// Hands over the name without checking the protocol; CheckProtocolSupported is a call of its own.
void TMandantenSettings::AssignTo(db::Database& target) const {
    target.setDatabaseName(BuildDatabaseName(Protocol, Server, Database));
}

// Rejects names with control characters, unassigned code points or U+FFFD, the character a decoder
// puts in place of bytes it cannot read, and names made of blanks alone.
static bool isTypedText(const QString& text) {
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter ||
            c.category() == QChar::Other_NotAssigned)
            return false;
    return !text.trimmed().isEmpty();
}

void LoadGlobalSettings(TGlobalSettings& settings, const QString& iniFile) {
    const vcl::TIniFile ini(iniFile);
    // The cast keeps the low byte: 256 is read as 0, TCP/IP, and -1 as 255, which has no
    // connection string.
    settings.Protocol = std::uint8_t(ini.ReadInteger(kDatabase, QStringLiteral("Protocol"), 0)); // low byte
    settings.Server = ini.ReadString(kDatabase, QStringLiteral("Server"), QString());
    settings.DatabaseFile = ini.ReadString(kDatabase, QStringLiteral("Name"), QString());
    settings.SharedFolder = ini.ReadString(kDatabase, QStringLiteral("SharedFolder"), QString());
    settings.PrinterIndex = ini.ReadInteger(kDefaults, QStringLiteral("Printer"), -1);
    settings.CapiController = ini.ReadInteger(kDefaults, QStringLiteral("CAPI-Controller"), -1);
    settings.CapiMsns = ini.ReadString(kDefaults, QStringLiteral("CAPI-MSNS"), QString());
    settings.DefaultView = ini.ReadInteger(kDefaults, QStringLiteral("DefaultView"), 0);
    settings.SearchLength = ini.ReadInteger(kDefaults, QStringLiteral("SearchLength"), 3);
    settings.ConnectTimeout = ini.ReadInteger(kDatabase, QStringLiteral("ConnectTimeout"), 15);
    // 0 and negative values fall back to the default as well, so the record holds a positive
    // number of seconds after a load.
    if (settings.ConnectTimeout <= 0) settings.ConnectTimeout = 15;

    // A second load replaces the list instead of listing every tenant twice.
    settings.CurrentTenant = nullptr;
    // Destroys the old tenant records. CurrentTenant points into this list, so it has to be reset
    // first.
    settings.Tenants.clear();
    if (settings.SharedFolder.isEmpty()) return;
    // The folder is a folder setting: a value typed without its trailing "\" still finds the file.
    const QString tenantsPath =
        FolderSettingPath(settings.SharedFolder, QDir::currentPath()) + QStringLiteral("mandanten.ini");
    const vcl::TIniFile tenants(tenantsPath);
    for (const QString& section : tenants.ReadSections()) {
        auto tenant = std::make_unique<TMandantenSettings>();
        tenant->LoadFromIni(tenants, section);
        // stray bytes that happen to form a "[...]" are no tenant name a clerk could pick
        if (!isTypedText(section)) continue;
        // Moving the unique_ptr does not move the record, so pointers to a tenant survive the
        // growth of the vector.
        settings.Tenants.push_back(std::move(tenant));
    }
    // Raised last, so a caller that catches it can go on with the settings loaded above. A missing
    // file, or one with nothing but blanks and comments, is no error.
    if (settings.Tenants.empty() && hasContent(tenantsPath))
        throw ETenantsFileError(
            QStringLiteral("Die Datei %1 enthält keine lesbaren Mandanten (kein Abschnitt [Mandant]). Die "
                           "Anmeldung erfolgt ohne Mandantenauswahl; bitte prüfen Sie die Datei.")
                .arg(quoted(QDir::toNativeSeparators(tenantsPath))));
}

void SaveGlobalSettings(const TGlobalSettings& settings, const QString& iniFile) {
    // Read first: the window placements and the "Warnings" keys in the same file stay.
    vcl::TIniFile ini(iniFile);
    ini.WriteInteger(kDatabase, QStringLiteral("Protocol"), settings.Protocol);
    ini.WriteString(kDatabase, QStringLiteral("Server"), settings.Server);
    ini.WriteString(kDatabase, QStringLiteral("Name"), settings.DatabaseFile);
    ini.WriteString(kDatabase, QStringLiteral("SharedFolder"), settings.SharedFolder);
    ini.WriteInteger(kDefaults, QStringLiteral("Printer"), settings.PrinterIndex);
    ini.WriteInteger(kDefaults, QStringLiteral("CAPI-Controller"), settings.CapiController);
    ini.WriteString(kDefaults, QStringLiteral("CAPI-MSNS"), settings.CapiMsns);
    ini.WriteInteger(kDefaults, QStringLiteral("DefaultView"), settings.DefaultView);
    ini.WriteInteger(kDefaults, QStringLiteral("SearchLength"), settings.SearchLength);
    ini.UpdateFile();
}

void SaveFormPlacement(QWidget& form, const QString& iniFile, bool withSize) {
    // The objectName is the key: two windows with the same name would overwrite each other's
    // placement.
    const QString section = form.objectName();
    vcl::TIniFile ini(iniFile);
    const Qt::WindowStates state = form.windowState();
    // Minimised is tested first, because a window minimised from the maximised state can carry
    // both flags; it is stored as 1.
    const int ws = state.testFlag(Qt::WindowMinimized) ? 1 : state.testFlag(Qt::WindowMaximized) ? 2 : 0;
    ini.WriteInteger(section, QStringLiteral("WS"), ws);
    // The restored bounds, read without switching the window back to normal first.
    QRect bounds = form.isWindow() ? form.normalGeometry() : form.geometry();
    // normalGeometry can be null, for example before a window was ever shown; the current geometry
    // stands in.
    if (bounds.isNull()) bounds = form.geometry();
    ini.WriteInteger(section, QStringLiteral("Top"), bounds.top());
    ini.WriteInteger(section, QStringLiteral("Left"), bounds.left());
    if (withSize) {
        ini.WriteInteger(section, QStringLiteral("Height"), bounds.height());
        ini.WriteInteger(section, QStringLiteral("Width"), bounds.width());
    } else {
        // Old size keys have to go, or RestoreFormPlacement would apply them instead of the form's
        // current size.
        ini.DeleteKey(section, QStringLiteral("Height"));
        ini.DeleteKey(section, QStringLiteral("Width"));
    }
    ini.UpdateFile();
}

void RestoreFormPlacement(QWidget& form, const QString& iniFile) {
    const QString section = form.objectName();
    const vcl::TIniFile ini(iniFile);
    const int width = ini.ReadInteger(section, QStringLiteral("Width"), form.width());
    const int height = ini.ReadInteger(section, QStringLiteral("Height"), form.height());
    const int top = ini.ReadInteger(section, QStringLiteral("Top"), 0);
    const int left = ini.ReadInteger(section, QStringLiteral("Left"), 0);
    // Set before the state, so that these bounds are the ones a maximised or minimised window
    // returns to.
    form.setGeometry(left, top, width, height);
    // Clears the three size states and keeps the other flags, such as the active one.
    const Qt::WindowStates others =
        form.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    switch (ini.ReadInteger(section, QStringLiteral("WS"), 0)) {
    case 0:
        form.setWindowState(others);
        break;
    case 1:
        form.setWindowState(others | Qt::WindowMinimized);
        break;
    case 2:
        form.setWindowState(others | Qt::WindowMaximized);
        break;
    default:
        break;
    }
}

void LogLogin(const QDateTime& when) {
    appendUsersLogLine(GlobalSettings.UserName + QStringLiteral(" Login: ") + logTime(when));
}

void LogLogout(const QDateTime& when) {
    appendUsersLogLine(GlobalSettings.UserName + QStringLiteral(" Logout: ") + logTime(when));
}

// CountFailedLogins recognises the line by this opening text; change both together.
void LogFailedLogin(const QDateTime& when) {
    appendUsersLogLine(QStringLiteral("Login failed: ") + logTime(when));
}

// Counts from the end: failed, login, failed, failed gives 2, since the successful login ends the
// run.
int CountFailedLogins() {
    const QString path = usersLogPath();
    QFile file(path);
    if (!file.exists()) return 0;
    if (!file.open(QIODevice::ReadOnly))
        throw EUsersLogError(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                 .arg(quoted(path), file.errorString()));
    QString text = vcl::DecodeTextFile(file.readAll());
    // Lines as the original's string list read them: CR LF, LF or CR end a line; the break after
    // the last line opens no further one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Without this the split would yield an empty last line, and the count would stop at 0 at
    // once.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.isEmpty()) return 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    int count = 0;
    for (auto it = lines.crbegin(); it != lines.crend() && it->startsWith(QLatin1String("Login failed"));
         ++it)
        ++count;
    return count;
}
