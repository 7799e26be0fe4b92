/*
 * Checks the conversion of domain names to ASCII and the lookup of host addresses. Good names are
 * compared with their expected form, bad ones must raise net::Error, and a failed lookup must
 * carry its German reason. The tests need a machine on which localhost gives 127.0.0.1.
 */
#include "platform/net/Idna.h"
#include "platform/net/Resolver.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace {

TEST(Idna, NamesTakeTheirAsciiForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"beispiel.de", "beispiel.de"},
        {"Beispiel.DE", "beispiel.de"}, // mapped to lower case
        {"müller.de", "xn--mller-kva.de"},
        {"straße.de", "xn--strae-oqa.de"},       // non-transitional: no "ss"
        {"mu\u0308ller.de", "xn--mller-kva.de"}, // decomposed input, NFC first
        {"müller-bäckerei.de", "xn--mller-bckerei-hfb76a.de"},
        {"www.Müller.de", "www.xn--mller-kva.de"},
        {".de", ".de"}, // the ending chosen before the name
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::DomainToAscii(QString::fromUtf8(c.in)), QLatin1String(c.out)) << c.in;
}

TEST(Idna, NamesWithoutAsciiFormAreRefused) {
    // Sixty letters outside ASCII need at least one digit apiece in Punycode, and with the four
    // characters of "xn--" this makes 64 or more.
    const QString tooLong = QString(60, QChar(0xFC)) + QStringLiteral(".de"); // label over 63 as ASCII
    for (const QString& bad : {tooLong, QStringLiteral("-abc.de"), QStringLiteral("ab--c.de"),
                               QStringLiteral("müller bäckerei.de"), QStringLiteral("mueller baecker.de"),
                               QStringLiteral("a_b.de")})
        EXPECT_THROW(net::DomainToAscii(bad), net::Error) << bad.toStdString();
}

TEST(Resolver, LocalNameGivesItsAddress) {
    EXPECT_EQ(net::ResolveHostIPv4(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
}

TEST(Resolver, FailedLookupSaysWhyInGerman) {
    // The ending .invalid is reserved and never resolves. The second name has capitals and a final
    // dot, which the message must repeat as given.
    for (const QString& name : {QStringLiteral("gibt-es-nicht.invalid"), QStringLiteral("GIBT.INVALID.")}) {
        try {
            net::ResolveHostIPv4(name);
            ADD_FAILURE() << name.toStdString();
        } catch (const net::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Host \"%1\" konnte nicht aufgelöst werden: Der Name ist "
                                                  "unbekannt oder hat keine IPv4-Adresse.")
                                       .arg(name));
        }
    }
    EXPECT_THROW(net::ResolveHostIPv4(QStringLiteral("  ")), net::Error);
}

} // namespace
