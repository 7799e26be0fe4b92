/*
 * Checks the conversion of domain names to ASCII, the cutting of the top-level domain, the address
 * opened in a browser and the patch that fills the ASCII column of stored domains. The first four
 * tests call plain functions and need no database. The last one patches an empty database up to
 * 1.50.42, stores names, and then runs only the step to 1.50.43. A name that cannot be converted
 * is an exception in the direct call, an empty result with a message for the browser address, and
 * a log line during the patch run.
 */
#include "core/IBPatcher.h"
#include "core/uDomainNames.h"
#include "core/uPatchHandlers.h"
#include "platform/db/Sql.h"
#include "tests/core/CaptureLog.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace {

const QString kUmlautLabel = QString(60, QChar(0xFC)); // 60 "ü": no label of 63 ASCII holds it

TEST(DomainToPunycode, FullNamesTakeTheirAsciiForm) {
    struct Case {
        const char* name;
        const char* ascii;
    } cases[] = {
        {"müller.de", "xn--mller-kva.de"},
        {"straße.de", "xn--strae-oqa.de"},
        {"beispiel.de", "beispiel.de"},
        {"müller-bäckerei.de", "xn--mller-bckerei-hfb76a.de"},
    };
    // The names are UTF-8 and must be decoded as such: read as Latin-1, an umlaut would become two
    // characters and give a different ASCII form.
    for (const Case& c : cases)
        EXPECT_EQ(DomainToPunycode(QString::fromUtf8(c.name)), QLatin1String(c.ascii)) << c.name;
}

TEST(DomainToPunycode, ANameWithoutAsciiFormRaisesTheMessage) {
    try {
        DomainToPunycode(kUmlautLabel + QStringLiteral(".de"));
        // A call that returns normally would otherwise let the test pass without a check.
        ADD_FAILURE() << "no error";
    } catch (const EPunycodeError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Fehler bei Erstellung des Punycodes!"));
        EXPECT_STREQ(e.what(), "Fehler bei Erstellung des Punycodes!");
    }
}

// The ending is cut at the first dot, blank or hyphen after the leading dot and set in lower case:
// ".co.uk" gives ".co" and ".DE" gives ".de". An empty ending stays empty.
TEST(TopLevelDomain, CutFromTheStoredEnding) {
    struct Case {
        const char* endung;
        const char* tld;
    } cases[] = {
        {".de", ".de"}, {".co.uk", ".co"}, {".de alt", ".de"}, {".DE", ".de"}, {".com-x", ".com"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TopLevelDomain(QLatin1String(c.endung)), QLatin1String(c.tld)) << c.endung;
}

TEST(DomainBrowserUrl, WwwAndTheAsciiNameOverHttp) {
    const auto url = DomainBrowserUrl(QStringLiteral("müller.de"));
    // The optional is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), QStringLiteral("http://www.xn--mller-kva.de"));
    QString error;
    // The failure is reported through the empty result, and the message goes to the optional
    // second argument, which the first call leaves out.
    EXPECT_FALSE(DomainBrowserUrl(kUmlautLabel + QStringLiteral(".de"), &error));
    EXPECT_EQ(error,
              QStringLiteral("Die Domain \"%1.de\" ergibt keine gültige Internetadresse.").arg(kUmlautLabel));
    EXPECT_FALSE(DomainBrowserUrl(QString(), &error));
}

// A tenant database at 1.50.42 with domains, patched on: the names get their ASCII form.
TEST(Schema, AsciiDomainNamesAreFilledAfter15043) {
    auto c = testdb::emptyDatabase();
    c->tr.start();
    {
        // The constructor makes this the current log and the destructor sets none. The block has
        // to end before the second CaptureLog is created, or this destructor would switch that one
        // off.
        CaptureLog log;
        ASSERT_EQ(TIBPatcher::CreateTemplate(&c->db), 0);
        TIBPatcher upTo15042;
        upTo15042.LoadCatalogue();
        // Drops patches from the end until 1.50.42 is the last, so that the run stops at that
        // version. The version has to exist in the catalogue.
        while (upTo15042.LastVersion() != QLatin1String("1.50.42"))
            upTo15042.Patches()->Delete(upTo15042.Patches()->Count() - 1);
        BindAfterPatchHandlers(upTo15042, &c->db);
        ASSERT_EQ(upTo15042.RunPatches(&c->db, QString()), 0)
            << log.lines.join(QLatin1Char('\n')).toStdString();
    }
    const QString tooLong = kUmlautLabel + QStringLiteral(".de");
    // One name for each outcome, under the ids 100 to 103: converted, already ASCII, not
    // convertible, and no name at all.
    const QVariant names[] = {QStringLiteral("müller-bäckerei.de"), QStringLiteral("beispiel.de"), tooLong,
                              QVariant()};
    int id = 100;
    for (const QVariant& name : names)
        c->run("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG) VALUES (:ID, :NAME)",
               {{QStringLiteral("ID"), id++}, {QStringLiteral("NAME"), name}});
    c->commit();
    c->tr.start();

    TIBPatcher patcher;
    patcher.LoadCatalogue();
    while (patcher.LastVersion() != QLatin1String("1.50.43"))
        patcher.Patches()->Delete(patcher.Patches()->Count() - 1);
    BindAfterPatchHandlers(patcher, &c->db);
    CaptureLog log;
    // Still 0 although one of the names cannot be converted: a bad domain must not stop the update
    // of a database.
    EXPECT_EQ(patcher.RunPatches(&c->db, QStringLiteral("1.50.42")), 0);
    c->commit();
    c->tr.start();
    const QStringList expectedLog = {QStringLiteral("Erstelle Punycode für alle Domains..."),
                                     QStringLiteral("Kann Domain nicht konvertieren: ") + tooLong};
    for (const QString& line : expectedLog)
        EXPECT_TRUE(log.lines.contains(line)) << line.toStdString();

    auto ascii = [&](int domainId) {
        return c->scalar("SELECT DOMAINNAME_PLUS_ENDUNG_ASCII FROM DOMAINDATEN WHERE DOMAINID = :ID",
                         {{QStringLiteral("ID"), domainId}});
    };
    EXPECT_EQ(ascii(100).toString(), QStringLiteral("xn--mller-bckerei-hfb76a.de"));
    EXPECT_EQ(ascii(101).toString(), QStringLiteral("beispiel.de"));
    EXPECT_TRUE(ascii(102).isNull()); // logged and passed over
    EXPECT_TRUE(ascii(103).isNull());
}

} // namespace
