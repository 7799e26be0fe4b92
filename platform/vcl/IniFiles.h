#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace vcl {

// An ini file that cannot be read or written, or a name that would break the file's format.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Text files that other workstations' Windows tools read and write (ini files, logs).
// Reading: valid UTF-8 (a leading byte-order mark is dropped) reads as UTF-8, anything else as
// Windows-1252, which is what the Windows tools wrote. Writing: Windows-1252 when every character
// fits, so those tools keep reading the file; UTF-8 (without a byte-order mark, which the Windows
// ini reader would read into the first line) only when a character does not fit.
QString DecodeTextFile(const QByteArray& bytes);
QByteArray EncodeTextFile(const QString& text);

// A Windows ini file over SimpleIni with the semantics the windows were written against:
// sections and keys compare without regard to case (umlauts included), a missing file reads as
// empty, reads fall back to their default, a key that occurs twice reads its first value, values
// are trimmed and lose one pair of enclosing quotes, ';' starts a comment line.
// Changes stay in memory until UpdateFile(), which writes the whole file with CR LF line ends
// (encoding as EncodeTextFile) and replaces the old one in one step; the destructor writes nothing.
class TIniFile {
public:
    // Reads the file; a missing one is empty. An existing file that cannot be read raises
    // EIniFileException (reading it as empty would let UpdateFile wipe it).
    explicit TIniFile(const QString& fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else, or a number outside 32 bits, is the default.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    // An integer other than 0 is true; a value that is no integer gives the default.
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;

    // An existing key keeps its place and spelling. A section or key that would break the file
    // (empty, line breaks, "]" in a section, "=" in a key, a key starting with "[" or ";") and a
    // value with a line break raise EIniFileException.
    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value); // "1" or "0"

    // Section names in file order; keys of one section in file order (empty for a missing section).
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;
    // True when the section holds at least one key, as the original platform's TIniFile answered.
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;

    void EraseSection(const QString& section);
    // The section stays, even when it becomes empty.
    void DeleteKey(const QString& section, const QString& ident);

    // Writes the file; raises EIniFileException when it cannot.
    void UpdateFile();

private:
    struct Impl;
    QString m_fileName;
    std::unique_ptr<Impl> d;
};

} // namespace vcl
