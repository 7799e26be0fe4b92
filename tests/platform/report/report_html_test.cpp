// A prepared report as an HTML page: texts at their places in mm, escaped, lines and frames as
// boxes, each picture once as a PNG at the resolution asked for in a folder beside the file.
#include "platform/report/Report.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

struct HtmlExport : ::testing::Test {
    const QString dir = testdb::tempDir() + L("/html") + QUuid::createUuid().toString(QUuid::Id128);
    void SetUp() override {
        QDir().mkpath(dir);
        // a 400 x 200 logo, drawn 40 x 20 mm: 472 x 236 dots at 300 dpi would enlarge it, at 100 dpi it
        // shrinks
        QImage logo(400, 200, QImage::Format_RGB32);
        logo.fill(Qt::darkBlue);
        ASSERT_TRUE(logo.save(dir + L("/logo.png")));
    }
    // One page, or two when a tall title pushes the summary onto the next.
    report::PreparedReport seiten(bool zweiSeiten) {
        report::Report r;
        const QString t = L("report name=Liste\nband type=PageHeader height=25\n"
                            "  picture x=0 y=0 w=40 h=20 | logo.png\n"
                            "  text x=50 y=0 w=100 h=6 size=14 bold align=right | Müller & Söhne <GmbH>\n"
                            "band type=ReportTitle height=%1\n  text x=0 y=0 w=170 h=5 | Zeile 1\n"
                            "  line x1=0 y1=5 x2=170 y2=5\n"
                            "band type=Summary height=60\n  frame x=0 y=0 w=170 h=20 fill=#f2f4f7\n")
                              .arg(zweiSeiten ? 240 : 10);
        QFile f(dir + L("/liste.frf"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(t.toUtf8());
        f.close();
        r.loadFromFile(dir + L("/liste.frf"));
        return r.prepare();
    }
};

TEST_F(HtmlExport, PagesTextsAndPicturesLandBesideTheFile) {
    const report::PreparedReport p = seiten(false);
    ASSERT_FALSE(p.pages.empty());
    const QString file = dir + L("/Beleg.html");
    p.exportHtml(file, 100);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(L("Müller &amp; Söhne &lt;GmbH&gt;")));
    EXPECT_TRUE(html.contains(L("Zeile 1")));
    EXPECT_TRUE(html.contains(L("font-weight:bold")));
    EXPECT_TRUE(html.contains(L("text-align:right")));
    EXPECT_TRUE(html.contains(L("background:#f2f4f7")));
    EXPECT_EQ(html.count(L("class=\"page\"")), int(p.pages.size()));
    EXPECT_TRUE(html.contains(L("<img src=\"Beleg_Bilder/bild1.png\"")));
    const QImage bild(dir + L("/Beleg_Bilder/bild1.png"));
    // 40 mm at 100 dpi: 157 dots wide, in proportion
    EXPECT_EQ(bild.width(), 157);
    EXPECT_EQ(bild.height(), 78);
}

TEST_F(HtmlExport, OnePictureOnEveryPageIsWrittenOnce) {
    const report::PreparedReport p = seiten(true);
    ASSERT_EQ(p.pages.size(), 2u);
    p.exportHtml(dir + L("/Lang.html"), 300);
    EXPECT_EQ(QDir(dir + L("/Lang_Bilder")).entryList(QDir::Files), QStringList{L("bild1.png")});
}

TEST_F(HtmlExport, AFolderThatCannotBeWrittenRaises) {
    QFile sperre(dir + L("/sperre"));
    ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
    sperre.close();
    const report::PreparedReport p = seiten(false);
    EXPECT_THROW(p.exportHtml(dir + L("/sperre/Beleg.html"), 300), report::ReportError);
    EXPECT_THROW(report::PreparedReport().exportHtml(dir + L("/leer.html"), 300), report::ReportError);
}

} // namespace
