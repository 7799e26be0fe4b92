/*
 * Checks the triggers and the stored procedure of the domain tables by writing rows in plain SQL
 * and reading back prices, counters, redirects and main domains. Each test works on its own copy
 * of the database. Customers, price tiers, old redirects and hosts are stored before the domains,
 * because the insert triggers act on what they find at that moment. Most of the work stays in one
 * open transaction; only the test with the restricted user commits, so that the second connection
 * sees the data and the first one its results.
 */
#include "platform/db/Error.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace {

using testdb::Params;

// Customers, top-level domains and domains written as the windows and the import store them.
struct DomainsDb : ::testing::Test {
    // Declared before the connection, since members are initialised in this order. It is kept
    // because one test opens a second connection to the same file.
    QString path = testdb::copyOf();
    testdb::Conn c{path};

    void SetUp() override { c.tr.start(); }
    // The one number serves as address number and customer number alike. freiInsgesamt is the
    // customer's quota of free domains, which the trigger compares with the domains already used.
    void customer(int kundenNr, const char* reseller = "n", int freiInsgesamt = 0) {
        c.run("INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, LIEFERANT, KUNDENNR, RESELLERPREISE, "
              "FREIDOMAINS_INSGESAMT, HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN) "
              "VALUES (:NR, :NAME, 'j', 'n', :NR, :RES, :FREI, 'j', 'n', 'n')",
              {{QStringLiteral("NR"), kundenNr},
               {QStringLiteral("NAME"), QStringLiteral("Kunde %1").arg(kundenNr)},
               {QStringLiteral("RES"), QLatin1String(reseller)},
               {QStringLiteral("FREI"), freiInsgesamt}});
    }
    struct Tier {
        int from;
        double price, resellerPrice;
    };
    // coho 'j' lets the customer's domains of all such endings count together when the tier is
    // chosen, while the price still comes from the domain's own ending.
    void tld(const char* endung, const char* coho, double vk, double vkReseller,
             std::initializer_list<Tier> tiers) {
        c.run("INSERT INTO DOMAINARTEN (DOMAINENDUNG, COHO, PREIS_VK_PRO_JAHR, PREIS_VK_RESELLER) "
              "VALUES (:E, :COHO, :VK, :VKR)",
              {{QStringLiteral("E"), QLatin1String(endung)},
               {QStringLiteral("COHO"), QLatin1String(coho)},
               {QStringLiteral("VK"), vk},
               {QStringLiteral("VKR"), vkReseller}});
        // Tier 1 is the base price in the row itself, so the list starts at 2: {5, 9, 7} fills the
        // PREISSTUFE2 columns and {10, 6, 5} the PREISSTUFE3 columns. Tiers that are not given
        // stay unset.
        int n = 2;
        for (const Tier& t : tiers) {
            c.run(
                QStringLiteral("UPDATE DOMAINARTEN SET PREISSTUFE%1_ABANZAHL = :AB, PREISSTUFE%1_PREIS = :P, "
                               "RESELLER_PREISSTUFE%1_PREIS = :R WHERE DOMAINENDUNG = :E")
                    .arg(n++),
                {{QStringLiteral("AB"), t.from},
                 {QStringLiteral("P"), t.price},
                 {QStringLiteral("R"), t.resellerPrice},
                 {QStringLiteral("E"), QLatin1String(endung)}});
        }
    }
    // The defaults describe an open, billed domain without individual prices or a host. kundenNr
    // and typ are variants so that a test can store NULL in them.
    struct Domain {
        QVariant kundenNr;
        const char* endung;
        const char* close = "n";
        const char* individualpreise = "n";
        const char* zahlungspflichtig = "j";
        QVariant typ = 0;
        int virtHostId = 0;
    };
    // The default price of 1 appears in no tier, so a domain the procedure left out is recognised
    // by it.
    void domain(int id, const Domain& d, double price = 1) {
        c.run(
            "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, KUNDENNR, "
            "\"CLOSE\", INDIVIDUALPREISE, ZAHLUNGSPFLICHTIG, AKTIV, DOMAINTYP, VIRTHOSTID, "
            "PREIS_VK_PRO_JAHR) "
            "VALUES (:ID, :NAME, :E, :FULL, :KNR, :CL, :IND, :ZP, 'j', :TYP, :VH, :P)",
            {{QStringLiteral("ID"), id},
             {QStringLiteral("NAME"), QStringLiteral("domain%1").arg(id)},
             {QStringLiteral("E"), QLatin1String(d.endung)},
             {QStringLiteral("FULL"), QStringLiteral("domain%1%2").arg(id).arg(QLatin1String(d.endung))},
             {QStringLiteral("KNR"), d.kundenNr},
             {QStringLiteral("CL"), QLatin1String(d.close)},
             {QStringLiteral("IND"), QLatin1String(d.individualpreise)},
             {QStringLiteral("ZP"), QLatin1String(d.zahlungspflichtig)},
             {QStringLiteral("TYP"), d.typ},
             {QStringLiteral("VH"), d.virtHostId},
             {QStringLiteral("P"), price}});
    }
    double price(int id) {
        return c
            .scalar("SELECT PREIS_VK_PRO_JAHR FROM DOMAINDATEN WHERE DOMAINID = :ID",
                    {{QStringLiteral("ID"), id}})
            .toDouble();
    }
    // A NULL counter also reads as 0 here.
    int used(int kundenNr) {
        return c
            .scalar("SELECT FREIDOMAINS_GENUTZT FROM ADRESSEN WHERE KUNDENNR = :K",
                    {{QStringLiteral("K"), kundenNr}})
            .toInt();
    }
};

// The customers are kept apart so that each shows one rule. Prices 99 and 55 mark the two domains
// the procedure must leave as they are.
TEST_F(DomainsDb, TierReorganisationPricesEveryDomainFromItsTopLevelDomain) {
    tld(".de", "n", 10, 8, {{5, 9, 7}, {10, 6, 5}});
    tld(".com", "j", 20, 18, {{3, 15, 14}});
    tld(".net", "j", 22, 19, {{3, 16, 13}});
    customer(1001);
    customer(1002, "j");
    customer(1003);
    customer(1004);
    for (int id = 1; id <= 10; ++id)
        domain(id, {1001, ".de"});
    for (int id = 11; id <= 15; ++id)
        domain(id, {1002, ".de"});
    domain(16, {1002, ".de", "n", "j"}, 99);
    // Two .com domains alone stay below the tier at 3. Only together with the .net domain does the
    // customer reach it.
    domain(20, {1003, ".com"});
    domain(21, {1003, ".com"});
    domain(22, {1003, ".net"});
    for (int id = 30; id <= 33; ++id)
        domain(id, {1004, ".de"});
    // With these two closed domains counted, the customer would have six and reach the tier at 5,
    // giving 9 instead of the expected 10.
    domain(34, {1004, ".de", "j"});
    domain(35, {1004, ".de", "j"});
    // Five domains without a customer would reach the tier at 5 if NULL were treated as a customer
    // like any other.
    for (int id = 40; id <= 44; ++id)
        domain(id, {QVariant(), ".de"});
    domain(50, {1001, ".xyz"}, 55);

    c.run("EXECUTE PROCEDURE SP_REORG_TLDPREISSTAFFEL");

    struct Case {
        int id;
        double price;
        const char* why;
    } cases[] = {
        {1, 6, "10 open .de domains, tiers at 5 and 10: tier 3"},
        {10, 6, "every one of them"},
        {11, 7, "a reseller's 6 .de domains: reseller price of tier 2"},
        {16, 99, "individual prices untouched (the domain still counts)"},
        {20, 15, "two .com and one .net count together for COHO: tier 2"},
        {22, 16, "the .net domain takes its own tier price"},
        {30, 10, "4 open of 6: closed ones do not count, base price"},
        {34, 10, "a closed domain is priced too"},
        {40, 10, "no customer: base price only"},
        {50, 55, "an ending without a top-level domain row: untouched"},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(price(k.id), k.price) << k.why;
}

TEST_F(DomainsDb, NewDomainDropsAStaleRedirectUnlessItIsOne) {
    // The redirects are stored before the domains of the same id, because it is the insert of the
    // domain that clears them.
    for (int id : {500, 501, 502})
        c.run("INSERT INTO REDIRECTDATEN (DOMAINID, ZIEL) VALUES (:ID, 'http://alt.example')",
              {{QStringLiteral("ID"), id}});
    domain(500, {QVariant(), ".de"});
    domain(501, {QVariant(), ".de", "n", "n", "j", 1});
    // In SQL a comparison of NULL with 1 is neither true nor false, so a trigger that merely asked
    // for a type other than 1 would leave this redirect in place.
    domain(502, {QVariant(), ".de", "n", "n", "j", QVariant()});
    auto redirects = [&](int id) {
        return c
            .scalar("SELECT COUNT(*) FROM REDIRECTDATEN WHERE DOMAINID = :ID", {{QStringLiteral("ID"), id}})
            .toInt();
    };
    EXPECT_EQ(redirects(500), 0) << "parked";
    EXPECT_EQ(redirects(501), 1) << "a redirect keeps its row";
    EXPECT_EQ(redirects(502), 0) << "no type";
}

// Both hosts claim domain 600, but it is inserted for host 8. The trigger has to clear the claim
// of host 7 and leave that of host 8.
TEST_F(DomainsDb, NewDomainIsMainDomainOnlyOfItsOwnHost) {
    for (int host : {7, 8})
        c.run("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, BENUTZER, HAUPTDOMAIN) VALUES (:V, :B, 600)",
              {{QStringLiteral("V"), host}, {QStringLiteral("B"), QStringLiteral("web%1").arg(host)}});
    domain(600, {QVariant(), ".de", "n", "n", "j", 2, 8});
    auto mainDomain = [&](int host) {
        return c
            .scalar("SELECT HAUPTDOMAIN FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = :V",
                    {{QStringLiteral("V"), host}})
            .toInt();
    };
    // 0 here covers a column set to NULL as well as one set to 0.
    EXPECT_EQ(mainDomain(7), 0);
    EXPECT_EQ(mainDomain(8), 600);
}

TEST_F(DomainsDb, FreeDomainsUsedAreCountedFromTheInsertOn) {
    customer(2000, "n", 2);
    customer(2001, "n", 1);
    domain(1, {2000, ".de", "n", "n", "n"});
    EXPECT_EQ(used(2000), 1) << "counted right after the insert";
    domain(2, {2000, ".de", "n", "n", "n"});
    EXPECT_EQ(used(2000), 2) << "a second free one sees the quota taken";
    // Each of these three differs in one point from the domains that count: the first is billed,
    // the second has another ending, the third is closed.
    domain(3, {2000, ".de"});
    domain(4, {2000, ".at", "n", "n", "n"});
    domain(5, {2000, ".de", "j", "n", "n"});
    EXPECT_EQ(used(2000), 2) << "billed, other endings and closed ones do not count";

    c.run("UPDATE DOMAINDATEN SET ZAHLUNGSPFLICHTIG = 'j' WHERE DOMAINID = 2");
    EXPECT_EQ(used(2000), 1);
    // One update has to correct two counters: customer 2000 drops from 1 to 0 and customer 2001
    // rises from 0 to 1.
    c.run("UPDATE DOMAINDATEN SET KUNDENNR = 2001 WHERE DOMAINID = 1");
    EXPECT_EQ(used(2000), 0) << "the old customer";
    EXPECT_EQ(used(2001), 1) << "the new customer";
    c.run("DELETE FROM DOMAINDATEN WHERE DOMAINID = 1");
    EXPECT_EQ(used(2001), 0);
}

// A clerk whose rights end at the domain table: triggers and the procedure work on their own rights.
TEST_F(DomainsDb, TriggersAndReorganisationNeedNoRightsBeyondTheDomains) {
    // The second tier starts at 2, so the two domains left at the end are enough to reach it.
    tld(".de", "n", 10, 8, {{2, 9, 7}});
    customer(3000, "n", 2);
    c.run("INSERT INTO REDIRECTDATEN (DOMAINID, ZIEL) VALUES (700, 'http://alt.example')");
    // Only the domain table is granted. Whatever the triggers and the procedure touch in
    // addresses, redirects or price tiers has to run on rights of their own.
    c.run("GRANT SELECT, INSERT, UPDATE, DELETE ON DOMAINDATEN TO USER PRUEFER");
    // The grant and the rows take effect for the other connection only once they are committed.
    c.commit();

    testdb::Conn clerk(path, QStringLiteral("PRUEFER"));
    clerk.tr.start();
    // Control check: if this user could read addresses, the rest of the test would pass without
    // proving anything.
    EXPECT_THROW(clerk.scalar("SELECT COUNT(*) FROM ADRESSEN"), db::Error) << "the clerk reads no address";
    // Starts afresh after the refused statement, so the inserts run in a transaction of their own.
    clerk.tr.rollback();
    clerk.tr.start();
    auto insert = [&](int id) {
        clerk.run("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, KUNDENNR, \"CLOSE\", AKTIV, "
                  "ZAHLUNGSPFLICHTIG, INDIVIDUALPREISE, DOMAINTYP) "
                  "VALUES (:ID, 'frei', '.de', 3000, 'n', 'j', 'n', 'n', 0)",
                  {{QStringLiteral("ID"), id}});
    };
    for (int id : {700, 701, 702})
        insert(id);
    clerk.run("UPDATE DOMAINDATEN SET ZAHLUNGSPFLICHTIG = 'j' WHERE DOMAINID = 702");
    clerk.run("DELETE FROM DOMAINDATEN WHERE DOMAINID = 701");
    clerk.run("EXECUTE PROCEDURE SP_REORG_TLDPREISSTAFFEL");
    clerk.commit();

    // A new transaction begun after the clerk's commit, so that the reads below see that work.
    c.tr.start();
    EXPECT_EQ(used(3000), 1) << "three inserted, one billed, one deleted";
    EXPECT_EQ(c.scalar("SELECT COUNT(*) FROM REDIRECTDATEN WHERE DOMAINID = 700").toInt(), 0);
    // Domains 700 and 702 remain. The customer is no reseller, so the price is 9 and not 7.
    EXPECT_DOUBLE_EQ(price(702), 9) << "two open domains reach tier 2";
}

} // namespace
