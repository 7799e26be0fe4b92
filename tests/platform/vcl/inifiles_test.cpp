/*
 * Runs TIniFile against real files in a temporary folder, checking both what it reads and the
 * exact bytes it writes. The tests either lay down raw bytes with writeBytes and read them through
 * TIniFile, or write through TIniFile and inspect the result with readBytes. Changes are made in
 * memory, and the tests call UpdateFile before they look at the disk. A second TIniFile on the
 * same path then shows what a later program start would see. The fixture gives each test its own
 * empty folder, so no test depends on another.
 */
#include "platform/vcl/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vcl::EIniFileException;
using vcl::TIniFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Created anew for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir dir;
    QString path(const QString& name = QStringLiteral("quandrel.ini")) const { return dir.filePath(name); }

    // Opening with WriteOnly truncates, so a loop can call this repeatedly and each case starts
    // from its own bytes alone. The QFile closes when the helper returns, so the data is on disk
    // before a TIniFile opens the path. A failed ASSERT_TRUE leaves only this helper, not the
    // calling test.
    void writeBytes(const QByteArray& bytes, const QString& name = QStringLiteral("quandrel.ini")) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns the raw bytes without decoding, so that line ends and the encoding can be compared
    // too. The check is an EXPECT because a fatal gtest assertion cannot be used in a function
    // that returns a value.
    QByteArray readBytes(const QString& name = QStringLiteral("quandrel.ini")) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

// The euro sign matters here: Windows-1252 stores it as byte 0x80, which Latin-1 treats as a
// control character. A reader that decoded the file as Latin-1 would get the umlauts right and
// still fail on this text.
const QString kMueller = QStringLiteral(u"Müller & Söhne \u20AC Straße");

// A first start without an ini file is a normal case: construction succeeds, each read returns the
// caller's default, and nothing is raised.
TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsNotCreated) {
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("DATABASE"), QStringLiteral("Server"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Defaults"), QStringLiteral("Printer"), -1), -1);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Defaults"), QStringLiteral("Flag"), true));
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("DATABASE")).isEmpty());
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("DATABASE")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("DATABASE"), QStringLiteral("Server")));
    EXPECT_FALSE(QFile::exists(path()));
}

// Files written by the Windows tools (Windows-1252) and by ours (UTF-8 when a character needs it).
TEST_F(IniFileTest, ReadsWindows1252AndUtf8) {
    // Shared by the first and third case. The third adds no line end after the name, so it also
    // covers a last line that stops at the end of the file.
    const QByteArray body = QByteArrayLiteral("[Adresse]\r\nName=");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1252, CR LF", body + QByteArrayLiteral("M\xFCller & S\xF6hne \x80 Stra\xDF"
                                                         "e\r\n")},
        {"UTF-8, LF", QByteArrayLiteral("[Adresse]\nName=") + kMueller.toUtf8() + '\n'},
        {"UTF-8 with byte-order mark", QByteArrayLiteral("\xEF\xBB\xBF") + body + kMueller.toUtf8()},
    };
    // The single byte FC in the first case is not valid UTF-8, which is what tells the encodings
    // apart without a byte-order mark. The exact section list also proves that a byte-order mark
    // is not taken as part of the first line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(c.bytes);
        const TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(QStringLiteral("Adresse"), QStringLiteral("Name"), QString()), kMueller);
        EXPECT_EQ(ini.ReadSections(), QStringList{QStringLiteral("Adresse")});
    }
}

// Windows-1252 with CR LF while every character fits, so the Windows tools keep reading the file;
// UTF-8 for a character that does not fit. Both read back the same.
TEST_F(IniFileTest, WritesWindows1252WithCrLfElseUtf8) {
    {
        // The inner block ends the writer's life before the bytes are read, so the comparison sees
        // a finished file.
        TIniFile ini(path());
        ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("Server"), QStringLiteral("srv"));
        ini.WriteString(QStringLiteral("DATABASE"), QStringLiteral("Name"),
                        QStringLiteral(u"d:\\daten\\grüße.gdb"));
        ini.WriteInteger(QStringLiteral("Defaults"), QStringLiteral("Printer"), -1);
        ini.WriteBool(QStringLiteral("Defaults"), QStringLiteral("Flag"), true);
        ini.UpdateFile();
    }
    // Pins the whole layout: sections and keys in the order they were first written, one blank
    // line between sections but none at the end, and true stored as 1. The literal is split after
    // \xDF because the following e would otherwise be read as another hex digit.
    EXPECT_EQ(readBytes(), QByteArrayLiteral("[DATABASE]\r\nServer=srv\r\nName=d:\\daten\\gr\xFC\xDF"
                                             "e.gdb\r\n"
                                             "\r\n[Defaults]\r\nPrinter=-1\r\nFlag=1\r\n"));

    // The first and last letters of this word have no place in Windows-1252, while the ó has one.
    // One such character is enough to switch the file to UTF-8.
    const QString polish = QStringLiteral(u"\u0141\u00F3d\u017A");
    {
        TIniFile ini(path());
        ini.WriteString(QStringLiteral("Adresse"), QStringLiteral("Ort"), polish);
        ini.UpdateFile();
    }
    // The older value must be converted along with the new one. If its FC and DF bytes were copied
    // unchanged, the file would mix two encodings and could not be read back.
    const QByteArray utf8 = readBytes();
    EXPECT_TRUE(utf8.contains(QStringLiteral(u"gr\u00FC\u00DFe").toUtf8()));
    EXPECT_TRUE(utf8.contains(polish.toUtf8()));
    EXPECT_TRUE(utf8.contains("\r\n[Adresse]\r\nOrt="));
    const TIniFile back(path());
    EXPECT_EQ(back.ReadString(QStringLiteral("Adresse"), QStringLiteral("Ort"), QString()), polish);
    EXPECT_EQ(back.ReadString(QStringLiteral("DATABASE"), QStringLiteral("Name"), QString()),
              QStringLiteral(u"d:\\daten\\grüße.gdb"));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Defaults"), QStringLiteral("Printer"), 0), -1);
    EXPECT_TRUE(back.ReadBool(QStringLiteral("Defaults"), QStringLiteral("Flag"), false));
}

// Sections and keys compare without regard to case, umlauts included; an existing key keeps its
// place and spelling when written under another case.
TEST_F(IniFileTest, NamesAreCaseInsensitive) {
    // The second section is stored in Windows-1252, so comparing its name without regard to case
    // only works after decoding; folding ASCII letters alone would miss Ü against ü.
    writeBytes(QByteArrayLiteral(
        "[DATABASE]\r\nServer=alt\r\nName=x.gdb\r\n[M\xFCller GmbH]\r\nDataBase=m.gdb\r\n"));
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("database"), QStringLiteral("SERVER"), QString()),
              QStringLiteral("alt"));
    EXPECT_EQ(ini.ReadString(QStringLiteral(u"MÜLLER gmbh"), QStringLiteral("database"), QString()),
              QStringLiteral("m.gdb"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral(u"müller GMBH")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Database"), QStringLiteral("name")));

    // A write under another case must find the existing entry. Otherwise the file would gain a
    // second section or a second SERVER key, and the old value would still be found first.
    ini.WriteString(QStringLiteral("database"), QStringLiteral("SERVER"), QStringLiteral("neu"));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("DATABASE")),
              (QStringList{QStringLiteral("Server"), QStringLiteral("Name")}));
    EXPECT_EQ(ini.ReadSections().size(), 2);
    ini.UpdateFile();
    EXPECT_TRUE(readBytes().startsWith("[DATABASE]\r\nServer=neu\r\nName=x.gdb\r\n"));
}

// The reading rules of the Windows reader: file order, the first of duplicate keys, trimmed
// values without one pair of enclosing quotes, comments (which survive a rewrite).
TEST_F(IniFileTest, ReadsInFileOrderWithWindowsRules) {
    // Key b appears twice in Zeta: it is listed once and yields 1, not 3. The blanks around the
    // equals sign after q are dropped, but those inside the quotes are kept. The key leer exists
    // with an empty value, so reading it gives empty text and not the default.
    writeBytes(
        QByteArrayLiteral("; von Hand angelegt\r\n\r\n[Zeta]\r\nb=1\r\na=2\r\nb=3\r\n"
                          "[Alpha]\r\n; Kommentar\r\nq = \"  mit Leerzeichen \"\r\ns='x'\r\nleer=\r\n"));
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Zeta")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Zeta"), QStringLiteral("b"), 0), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Alpha"), QStringLiteral("q"), QString()),
              QStringLiteral("  mit Leerzeichen "));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Alpha"), QStringLiteral("s"), QString()), QStringLiteral("x"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Alpha"), QStringLiteral("leer")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Alpha"), QStringLiteral("leer"), QStringLiteral("d")),
              QString());

    // The write has to change the first b, because that is the one a reader returns. Changing the
    // later duplicate would leave 1 visible after the reload.
    ini.WriteString(QStringLiteral("Zeta"), QStringLiteral("B"), QStringLiteral("4"));
    ini.UpdateFile();
    const QByteArray bytes = readBytes();
    EXPECT_TRUE(bytes.startsWith("; von Hand angelegt\r\n"));
    EXPECT_TRUE(bytes.contains("; Kommentar\r\n"));
    const TIniFile back(path());
    EXPECT_EQ(back.ReadInteger(QStringLiteral("Zeta"), QStringLiteral("b"), 0), 4);
    EXPECT_EQ(back.ReadSection(QStringLiteral("Zeta")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

// Text is taken as a number only as a whole: 12abc yields the default, not 12. $FFFFFFFF is read
// as a 32-bit pattern and becomes -1, while 99999999999 does not fit and yields the default.
// ReadBool follows the same number: zero is false, another number is true, and text that is no
// number gives the default.
TEST_F(IniFileTest, ReadIntegerAndReadBool) {
    const struct {
        QByteArray stored;
        int integer;  // with default 99
        bool boolean; // with default true
    } cases[] = {
        {"42", 42, true},    {" -7 ", -7, true}, {"+5", 5, true},         {"0", 0, false},
        {"0x1F", 31, true},  {"$ff", 255, true}, {"$FFFFFFFF", -1, true}, {"\"12\"", 12, true},
        {"12abc", 99, true}, {"ja", 99, true},   {"", 99, true},          {"99999999999", 99, true},
        {"0x", 99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.constData());
        writeBytes(QByteArrayLiteral("[S]\r\nk=") + c.stored + QByteArrayLiteral("\r\n"));
        const TIniFile ini(path());
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 99), c.integer);
        EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QStringLiteral("k"), true), c.boolean);
    }
    // Reads the file left by the last loop pass, so the "0x" case must stay last in the table. The
    // loop uses true as the default and cannot tell a default from a real true; asking with false
    // settles it.
    const TIniFile ini(path());
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("k"), false)); // "0x": not a number
}

TEST_F(IniFileTest, EraseSectionAndDeleteKey) {
    // The input has no blank lines between its sections; the expected output has one, because the
    // layout is produced anew on writing.
    writeBytes(QByteArrayLiteral(
        "[fmMain]\r\nWS=0\r\nTop=10\r\nHeight=600\r\n[Warnings]\r\nHint1=1\r\n[Rest]\r\nx=1\r\n"));
    TIniFile ini(path());
    ini.EraseSection(QStringLiteral("warnings"));
    ini.DeleteKey(QStringLiteral("FMMAIN"), QStringLiteral("height"));
    ini.DeleteKey(QStringLiteral("Rest"), QStringLiteral("x"));
    ini.DeleteKey(QStringLiteral("Fehlt"), QStringLiteral("x")); // nothing to delete: no error
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("fmMain"), QStringLiteral("Rest")}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("fmMain")),
              (QStringList{QStringLiteral("WS"), QStringLiteral("Top")}));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("fmMain"), QStringLiteral("Height")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Warnings")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Rest"))); // listed, but holds no key
    ini.UpdateFile();
    // Deleting the last key leaves the section header in the file, whereas EraseSection removes
    // header and keys together.
    EXPECT_EQ(readBytes(), QByteArrayLiteral("[fmMain]\r\nWS=0\r\nTop=10\r\n\r\n[Rest]\r\n"));
}

// Names and values that would break the file are refused, not written.
TEST_F(IniFileTest, RefusesNamesThatBreakTheFile) {
    // Each row breaks one rule. A ] would end the section header early, an equals sign would move
    // the split between key and value, a leading [ or ; would turn the key into a header or a
    // comment, and a line break would start a new line in the file.
    const struct {
        QString section, key, value;
    } cases[] = {
        {QString(), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("  "), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("a\nb"), QStringLiteral("k"), QStringLiteral("v")},
        {QStringLiteral("S"), QString(), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("[k"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral(";k"), QStringLiteral("v")},
        {QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("zwei\r\nZeilen")},
    };
    // One object takes all the refused writes, so the final check also proves that a refusal
    // leaves nothing behind. Section S is valid in several rows and must still not appear.
    TIniFile ini(path());
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.section + QLatin1Char('|') + c.key + QLatin1Char('|') + c.value));
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileException);
    }
    EXPECT_TRUE(ini.ReadSections().isEmpty());
}

// A path that exists but cannot be read as a file raises at construction, unlike a missing file,
// which counts as empty.
TEST_F(IniFileTest, UnreadableOrUnwritableFileRaises) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("ordner.ini")));
    EXPECT_THROW(TIniFile{path(QStringLiteral("ordner.ini"))}, EIniFileException);

    // The missing folder goes unnoticed at construction and while writing in memory; the error
    // comes only when UpdateFile has to create the file.
    TIniFile ini(path(QStringLiteral("fehlt/quandrel.ini")));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"));
    // A try block is used instead of EXPECT_THROW because the message is checked as well: it must
    // name the path, so that a user can tell which file failed.
    try {
        ini.UpdateFile();
        FAIL() << "UpdateFile into a missing folder must raise";
    } catch (const EIniFileException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("fehlt/quandrel.ini"))) << e.what();
    }
}

} // namespace
