// The server triggers and the price reorganisation, through SQL as any client writes.
#include "tests/customers/ServerFixture.h"

using namespace server_test;

namespace {
// Writes with plain SQL, without window or data module, so whatever changes beyond the written
// columns was done by the database itself. The helpers read a customer's stored total of free
// domains and change a server's share in it.
struct ServerSchema : ServerFixture {
    int freeDomains(int kundenNr) {
        return count("SELECT FREIDOMAINS_SERVER FROM ADRESSEN WHERE KUNDENNR = :K",
                     {{QStringLiteral("K"), kundenNr}});
    }
    // Sets the domains and the customer in one UPDATE, so a trigger sees both old and new values
    // at once. A null kunde takes the server away from its customer.
    void setDomains(int serverId, int domains, QVariant kunde) {
        c->runCommitted(
            QStringLiteral("UPDATE SERVER SET FREIE_DOMAINS_DE = :D, KUNDE = :K WHERE SERVERID = :ID"),
            {{QStringLiteral("D"), domains}, {QStringLiteral("K"), kunde}, {QStringLiteral("ID"), serverId}});
    }
};
} // namespace

// Follows the total through each way a server can change it: 3 + 2 makes 5 for customer 1001.
// Moving server 50 takes its 2 from 1001 and gives them to 1002, raising it to 4 adds the
// difference, and removing the customer or the server brings 1002 back to 0.
TEST_F(ServerSchema, FreeDomainsOfServersFollowInsertCustomerChangeAndDelete) {
    // No SERVERID is given here, so the database has to supply the key; this is checked below.
    c->runCommitted(
        QStringLiteral("INSERT INTO SERVER (SERVERNAME, KUNDE, FREIE_DOMAINS_DE, INDIVIDUALPREIS) "
                       "VALUES ('a', 1001, 3, 'n')"));
    c->runCommitted(
        QStringLiteral("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, FREIE_DOMAINS_DE, INDIVIDUALPREIS) "
                       "VALUES (50, 'b', 1001, 2, 'n')"));
    EXPECT_EQ(freeDomains(1001), 5);
    EXPECT_GT(count("SELECT MIN(SERVERID) FROM SERVER WHERE SERVERNAME = 'a'"), 0) << "the key is drawn";

    setDomains(50, 2, 1002);
    EXPECT_EQ(freeDomains(1001), 3);
    EXPECT_EQ(freeDomains(1002), 2);
    setDomains(50, 4, 1002);
    EXPECT_EQ(freeDomains(1002), 4);
    setDomains(50, 4, QVariant());
    EXPECT_EQ(freeDomains(1002), 0);
    // Gives the server back to 1002 so that the DELETE has 4 domains to take away.
    setDomains(50, 4, 1002);

    c->runCommitted(QStringLiteral("DELETE FROM SERVER WHERE SERVERID = 50"));
    EXPECT_EQ(freeDomains(1002), 0);
    EXPECT_EQ(freeDomains(1001), 3);
}

// Setting the key to itself changes nothing but holds the row until the transaction ends. Were the
// trigger to write the customer's row on such an update as well, the second connection would run
// into that lock.
TEST_F(ServerSchema, ALockOnAServerLeavesItsCustomerAlone) {
    server(60, QStringLiteral("gesperrt"), "n", 1001);
    // Deliberately left uncommitted: the lock has to be in force while the other connection
    // writes.
    c->run("UPDATE SERVER SET SERVERID = SERVERID WHERE SERVERID = 60");
    // Another workstation may still edit the customer.
    testdb::Conn other(path);
    EXPECT_NO_THROW(other.run("UPDATE ADRESSEN SET ORT = 'Kiel' WHERE KUNDENNR = 1001"));
    other.tr.rollback();
    c->tr.rollback();
}

// Runs the procedure once over five servers that differ in customer, price flag and storage type.
// Starting at 1 in all prices shows exactly which column was rewritten: server 72 goes from 1/1/1
// to 15/1/1.
TEST_F(ServerSchema, TheReorganisationRepricesByTheCustomersResellerPrices) {
    struct Case {
        int id;
        QVariant kunde;
        const char* individual;
        QVariant storageType;
        const char* expected; // PREIS_VK/PREIS_VK_RESELLER/PREIS_EINRICHTUNG_VK afterwards
    };
    // Storage type 501: sale 15, reseller 12, set-up 49; every server starts at 1/1/1.
    const QList<Case> cases = {
        {71, 1001, "n", 501, "1/12/1"},       // RESELLERPREISE 'j': the reseller price only
        {72, 1002, "n", 501, "15/1/1"},       // an ordinary customer: the sale price only
        {73, QVariant(), "n", 501, "1/12/1"}, // no customer: the reseller price
        {74, 1001, "j", 501, "1/1/1"},        // individual prices stay
        {75, 1002, "n", QVariant(), "1/1/1"}, // no storage type: untouched
    };
    for (const Case& k : cases)
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, INDIVIDUALPREIS, SPEICHERPLATZID, "
                "PREIS_VK, PREIS_VK_RESELLER, PREIS_EINRICHTUNG_VK, PREIS_EINRICHTUNG_RESELLER) "
                "VALUES (:ID, 'r', :K, :I, :S, 1, 1, 1, 1)"),
            {{QStringLiteral("ID"), k.id},
             {QStringLiteral("K"), k.kunde},
             {QStringLiteral("I"), QString::fromLatin1(k.individual)},
             {QStringLiteral("S"), k.storageType}});
    c->script({"EXECUTE PROCEDURE SP_REORG_SERVER_PREISE"});
    // The prices are cast to integers, so the joined text has no decimals and can be compared with
    // the short form.
    for (const Case& k : cases)
        EXPECT_EQ(
            stored(QStringLiteral(
                       "SELECT CAST(PREIS_VK AS INTEGER) || '/' || CAST(PREIS_VK_RESELLER AS INTEGER) "
                       "|| '/' || CAST(PREIS_EINRICHTUNG_VK AS INTEGER) FROM SERVER WHERE SERVERID = :ID"),
                   {{QStringLiteral("ID"), k.id}})
                .toString(),
            QLatin1String(k.expected))
            << k.id;
    // The fourth price is not part of the joined text, so it is checked here across the table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVER WHERE CAST(PREIS_EINRICHTUNG_RESELLER AS INTEGER) <> 1"), 0);
}
