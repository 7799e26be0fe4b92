#include "platform/vcl/IniFiles.h"

#include <QChar>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <string>

// SimpleIni's wide-character converters need a library we do not use: text is kept as UTF-8.
// Debian's header holds the template bodies behind SI_IMPLEMENTATION; its shared library only
// instantiates the stock comparators, and ours is our own.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace vcl {
namespace {

// Windows compares ini names without regard to case for every letter, not only A-Z
// (a tenant "Müller" is the section "MÜLLER"); SimpleIni's own comparison folds ASCII only.
char32_t nextCodePoint(const unsigned char*& p) {
    const unsigned c = *p++;
    if (c < 0x80) return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    char32_t cp = c & (0x3Fu >> more);
    while (more-- > 0 && (*p & 0xC0) == 0x80)
        cp = (cp << 6) | (*p++ & 0x3Fu);
    return cp;
}

struct Utf8NoCase {
    bool operator()(const char* left, const char* right) const {
        auto a = reinterpret_cast<const unsigned char*>(left);
        auto b = reinterpret_cast<const unsigned char*>(right);
        while (*a && *b) {
            const char32_t ca = QChar::toCaseFolded(nextCodePoint(a));
            const char32_t cb = QChar::toCaseFolded(nextCodePoint(b));
            if (ca != cb) return ca < cb;
        }
        return *b != 0;
    }
};

using Ini = CSimpleIniTempl<char, Utf8NoCase, SI_ConvertA<char>>;

QByteArray u8(const QString& s) {
    return s.toUtf8();
}

bool hasLineBreakOrNul(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) || s.contains(QChar(0));
}

QString quoted(const QString& s) {
    return QStringLiteral("\u201E%1\u201C").arg(s);
}

} // namespace

QString DecodeTextFile(const QByteArray& bytes) {
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF")) data = data.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(data);
    if (!utf8.hasError()) return text;
    QStringDecoder cp1252("windows-1252");
    if (!cp1252.isValid())
        throw EIniFileException(QStringLiteral("Der Zeichensatz Windows-1252 ist nicht verfügbar."));
    return cp1252.decode(data);
}

QByteArray EncodeTextFile(const QString& text) {
    QStringEncoder cp1252("windows-1252");
    if (cp1252.isValid()) {
        QByteArray bytes = cp1252.encode(text);
        if (!cp1252.hasError()) return bytes;
    }
    return text.toUtf8();
}

struct TIniFile::Impl {
    Ini ini{/*utf8*/ true, /*multiKey*/ true, /*multiLine*/ false};

    // The first of duplicate keys wins, as with the Windows reader (SimpleIni keeps them all).
    const char* firstValue(const QString& section, const QString& ident) const {
        Ini::TNamesDepend values;
        if (!ini.GetAllValues(u8(section).constData(), u8(ident).constData(), values)) return nullptr;
        values.sort(Ini::Entry::LoadOrder());
        return values.front().pItem;
    }
};

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName), d(std::make_unique<Impl>()) {
    d->ini.SetSpaces(false); // "Key=Value", as Windows writes it
    QFile file(fileName);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                    .arg(quoted(fileName), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EIniFileException(QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                    .arg(quoted(fileName), file.errorString()));
    // SimpleIni stops reading at a NUL byte: every section behind it would be gone at the next
    // write. A NUL carries nothing in an ini file; other control bytes are kept as they are.
    QString text = DecodeTextFile(bytes);
    text.remove(QChar(0));
    if (d->ini.LoadData(text.toStdString()) < 0)
        throw EIniFileException(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(quoted(fileName)));
}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString& section, const QString& ident,
                             const QString& defaultValue) const {
    const char* value = d->firstValue(section, ident);
    if (!value) return defaultValue;
    QString s = QString::fromUtf8(value);
    // The Windows reader drops one pair of enclosing quotes.
    if (s.size() >= 2 && s.front() == s.back() &&
        (s.front() == QLatin1Char('"') || s.front() == QLatin1Char('\'')))
        s = s.sliced(1, s.size() - 2);
    return s;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const {
    const QString s = ReadString(section, ident, QString()).trimmed();
    bool ok = false;
    int value = 0;
    if (s.size() > 2 && s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = int(s.sliced(2).toUInt(&ok, 16)); // hexadecimal is a bit pattern: $FFFFFFFF is -1
    else if (s.size() > 1 && s.startsWith(QLatin1Char('$')))
        value = int(s.sliced(1).toUInt(&ok, 16));
    else
        value = s.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    // A name or value that would change the file's structure is refused rather than written
    // into a file that then reads back differently.
    const QString sec = section.trimmed();
    if (sec.isEmpty() || hasLineBreakOrNul(section) || section.contains(QLatin1Char(']')))
        throw EIniFileException(QStringLiteral("Ungültiger Abschnittsname %1 für die Datei %2.")
                                    .arg(quoted(section), quoted(m_fileName)));
    const QString key = ident.trimmed();
    if (key.isEmpty() || hasLineBreakOrNul(ident) || ident.contains(QLatin1Char('=')) ||
        key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')) ||
        key.startsWith(QLatin1Char('#')))
        throw EIniFileException(QStringLiteral("Ungültiger Schlüssel %1 für die Datei %2.")
                                    .arg(quoted(ident), quoted(m_fileName)));
    if (hasLineBreakOrNul(value))
        throw EIniFileException(QStringLiteral("Der Wert für %1 in der Datei %2 enthält einen Zeilenumbruch.")
                                    .arg(quoted(ident), quoted(m_fileName)));

    const QByteArray secU8 = u8(sec);
    // An existing key keeps the spelling it has in the file (SimpleIni would take the new one).
    std::string keySpelling = key.toStdString();
    if (const Ini::TKeyVal* keys = d->ini.GetSection(secU8.constData())) {
        const QByteArray keyU8 = u8(key);
        auto it = keys->find(Ini::Entry(keyU8.constData()));
        if (it != keys->end()) keySpelling = it->first.pItem;
    }
    if (d->ini.SetValue(secU8.constData(), keySpelling.c_str(), u8(value).constData(), nullptr, true) < 0)
        throw EIniFileException(QStringLiteral("Kein Speicher für die Datei %1.").arg(quoted(m_fileName)));
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const {
    Ini::TNamesDepend sections;
    d->ini.GetAllSections(sections);
    sections.sort(Ini::Entry::LoadOrder());
    QStringList names;
    for (const auto& e : sections)
        if (*e.pItem) names.append(QString::fromUtf8(e.pItem)); // keys before any section: not a section
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    Ini::TNamesDepend keys;
    d->ini.GetAllKeys(u8(section).constData(), keys);
    keys.sort(Ini::Entry::LoadOrder());
    QStringList names;
    for (const auto& e : keys)
        names.append(QString::fromUtf8(e.pItem));
    return names;
}

bool TIniFile::SectionExists(const QString& section) const {
    return d->ini.GetSectionSize(u8(section).constData()) > 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
    return d->firstValue(section, ident) != nullptr;
}

void TIniFile::EraseSection(const QString& section) {
    d->ini.Delete(u8(section).constData(), nullptr);
}

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
    d->ini.Delete(u8(section).constData(), u8(ident).constData(), false);
}

void TIniFile::UpdateFile() {
    std::string out;
    if (d->ini.Save(out, false) < 0)
        throw EIniFileException(
            QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(quoted(m_fileName)));
    // SimpleIni ends lines with LF on Linux, comments keep what the file had: CR LF throughout.
    QString text = QString::fromStdString(out);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // SimpleIni puts two blank lines before each section; one is the usual look.
    while (text.contains(QLatin1String("\n\n\n")))
        text.replace(QLatin1String("\n\n\n"), QLatin1String("\n\n"));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));

    // A crash or a full disk while writing must not leave half a quandrel.ini: write a copy and
    // replace the file; where the folder allows no new file, write the file in place.
    QSaveFile file(m_fileName);
    file.setDirectWriteFallback(true);
    const QByteArray bytes = EncodeTextFile(text);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileException(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                    .arg(quoted(m_fileName), file.errorString()));
}

} // namespace vcl
