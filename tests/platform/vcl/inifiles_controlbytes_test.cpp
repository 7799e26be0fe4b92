// A quandrel.ini that a crash or an editor left with NUL or other control bytes in it.
#include "platform/vcl/IniFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vcl::TIniFile;

TEST(IniFileControlBytes, EverySectionSurvivesAWriteBehindANulByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quandrel.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const char bytes[] = "[DATABASE]\r\nProtocol=3\r\nName=/srv/q.fdb\x00\x00\r\n"
                             "[Defaults]\r\nPrinter=2\x01\r\n\x1a\r\n[fmMain]\r\nWS=0\x00\r\nTop=10\r\n";
        f.write(bytes, sizeof bytes - 1);
    }
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("DATABASE"), QStringLiteral("Defaults"),
                                                   QStringLiteral("fmMain")}));
        EXPECT_EQ(ini.ReadString(QStringLiteral("DATABASE"), QStringLiteral("Name"), {}),
                  QStringLiteral("/srv/q.fdb"));
        ini.WriteInteger(QStringLiteral("Defaults"), QStringLiteral("DefaultView"), 1);
        ini.UpdateFile();
    }
    const TIniFile again(path);
    EXPECT_EQ(again.ReadSections(), (QStringList{QStringLiteral("DATABASE"), QStringLiteral("Defaults"),
                                                 QStringLiteral("fmMain")}));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("fmMain"), QStringLiteral("WS"), -1), 0);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("fmMain"), QStringLiteral("Top"), -1), 10);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("Defaults"), QStringLiteral("DefaultView"), -1), 1);
    // a stray control byte stays where it was: it is the clerk's value, not ours to judge
    EXPECT_EQ(again.ReadString(QStringLiteral("Defaults"), QStringLiteral("Printer"), {}),
              QStringLiteral("2\x01"));
}
