// The host triggers and the price reorganisation, through SQL as any client writes, and the
// reorganisation through the module against another clerk's lock.
#include "tests/customers/VirtHostFixture.h"

using namespace vhost_test;

namespace {
// Tests what the database does by itself when hosts are written, and how the data module behaves
// beside a second connection. Most steps are plain SQL committed at once, after which the stored
// result is read back through the fixture. The lock tests instead leave a change uncommitted on
// one connection while the other one works, and roll it back afterwards. The last test checks that
// an encrypted value is noticed in each password column listed there.
struct HostSchema : VirtHostFixture {
    // The assignment is pasted into the statement as text and only the key is bound, so callers
    // pass complete SQL such as "KUNDE = 1002".
    void update(const char* set, int id) {
        c->runCommitted(QStringLiteral("UPDATE VIRTUELLEHOSTS SET %1 WHERE VIRTUELLEHOSTID = :ID")
                            .arg(QLatin1String(set)),
                        {{QStringLiteral("ID"), id}});
    }
};
} // namespace

TEST_F(HostSchema, FreeDomainsOfActiveHostsFollowInsertActivityCustomerAndDelete) {
    host(11, QStringLiteral("a"), 1001, {}, 0, 2);
    EXPECT_EQ(freeDomains(1001), 2) << "counted at once after the insert";
    host(12, QStringLiteral("b"), 1001, {}, 0, 3);
    host(13, QStringLiteral("ruht"), 1001, {}, 0, 5, "n");
    EXPECT_EQ(freeDomains(1001), 5) << "an inactive host grants none";

    // Host 12 takes its 3 away and leaves the 2 of host 11. Activating host 13 then adds its 5,
    // which makes 7.
    update("ACCOUNTAKTIV = 'n'", 12);
    EXPECT_EQ(freeDomains(1001), 2);
    update("ACCOUNTAKTIV = 'j'", 13);
    EXPECT_EQ(freeDomains(1001), 7);
    // A change of customer has to correct both sides: 1001 falls from 7 to 2 and 1002 rises from 0
    // to 5.
    update("KUNDE = 1002", 13);
    EXPECT_EQ(freeDomains(1001), 2);
    EXPECT_EQ(freeDomains(1002), 5);
    update("FREIE_DOMAINS_DE = 1", 13);
    EXPECT_EQ(freeDomains(1002), 1);

    // This was the only host of 1002, so its total returns to 0 while that of 1001 must not move.
    c->runCommitted(QStringLiteral("DELETE FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = 13"));
    EXPECT_EQ(freeDomains(1002), 0);
    EXPECT_EQ(freeDomains(1001), 2);
    // With KUNDE NULL there is no address to update, and the triggers must still let the row
    // through.
    EXPECT_GT(c->runCommitted(
                  QStringLiteral("INSERT INTO VIRTUELLEHOSTS (BENUTZER, ACCOUNTAKTIV) VALUES ('ohne', 'j')")),
              0)
        << "a host without customer and key is stored";
}

TEST_F(HostSchema, ALockOnAHostLeavesItsCustomerAlone) {
    host(20, QStringLiteral("gesperrt"), 1001, {}, 0, 2);
    // Setting the key to itself changes no value but locks every host row until the rollback. If
    // the triggers wrote to ADRESSEN on such an update, the other connection's change to customer
    // 1001 would run into a conflict.
    c->run("UPDATE VIRTUELLEHOSTS SET VIRTUELLEHOSTID = VIRTUELLEHOSTID");
    testdb::Conn other(path);
    EXPECT_NO_THROW(other.run("UPDATE ADRESSEN SET ORT = 'Kiel' WHERE KUNDENNR = 1001"));
    other.tr.rollback();
    c->tr.rollback();
}

TEST_F(HostSchema, TheReorganisationRepricesByTheCustomersResellerPrices) {
    struct Case {
        int id;
        QVariant kunde;
        const char* individual;
        QVariant storageType;
        double expected; // PREIS_VK_PRO_MONAT afterwards
    };
    // Storage type 601: sale 9.9, reseller 7.5; every host starts at 1. Customer 1001 has
    // RESELLERPREISE 'j' but is no reseller; 1002 neither.
    const QList<Case> cases = {
        {31, 1001, "n", 601, 7.5},       // billed at reseller prices
        {32, 1002, "n", 601, 9.9},       // an ordinary customer
        {33, QVariant(), "n", 601, 7.5}, // no customer: the reseller price
        {34, 1001, "j", 601, 1},         // individual prices stay
        {35, 1002, "n", QVariant(), 1},  // no storage type: untouched
    };
    // Written directly so that the customer and the storage type can be NULL, which an empty
    // QVariant binds. Both prices start at 1, a value neither price of storage type 601 has, so a
    // price left alone is told from a repriced one.
    for (const Case& k : cases)
        c->runCommitted(
            QStringLiteral("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, BENUTZER, KUNDE, INDIVIDUALPREISE, "
                           "SPEICHERPLATZID, PREIS_VK_PRO_MONAT, EINRICHTUNGSKOSTEN, ACCOUNTAKTIV) "
                           "VALUES (:ID, 'r', :K, :I, :S, 1, 1, 'j')"),
            {{QStringLiteral("ID"), k.id},
             {QStringLiteral("K"), k.kunde},
             {QStringLiteral("I"), QLatin1String(k.individual)},
             {QStringLiteral("S"), k.storageType}});
    c->script({"EXECUTE PROCEDURE SP_REORG_VHOST_PREISE"});
    for (const Case& k : cases) {
        EXPECT_DOUBLE_EQ(stored("SELECT PREIS_VK_PRO_MONAT FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = :ID",
                                {{QStringLiteral("ID"), k.id}})
                             .toDouble(),
                         k.expected)
            << k.id;
        // The set-up price must still be 1 even where the monthly price changed.
        EXPECT_DOUBLE_EQ(stored("SELECT EINRICHTUNGSKOSTEN FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = :ID",
                                {{QStringLiteral("ID"), k.id}})
                             .toDouble(),
                         1)
            << "set-up prices stay";
    }
}

TEST_F(HostSchema, TheReorganisationWaitsForAnotherClerksHost) {
    host(41, QStringLiteral("web41"), 1002);
    c->runCommitted(
        QStringLiteral("UPDATE VIRTUELLEHOSTS SET SPEICHERPLATZID = 601, PREIS_VK_PRO_MONAT = 1"));
    TdmVirtHostsVerwaltung dm;
    dm.SetDatabase(&c->db);
    dm.OpenData();
    {
        testdb::Conn other(path);
        // The assignment to itself leaves the data as they are, but the open transaction now holds
        // the lock on host 41.
        other.run("UPDATE VIRTUELLEHOSTS SET BENUTZER = BENUTZER WHERE VIRTUELLEHOSTID = 41");
        try {
            dm.ReorganisePrices();
            // Reached only if no exception came, in which case the lock was ignored.
            ADD_FAILURE() << "ran";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("VHosts werden gerade von einem anderen Benutzer bearbeitet!"));
        }
        other.tr.rollback();
    }
    // The refused run must not have left a new price behind.
    EXPECT_DOUBLE_EQ(
        stored("SELECT PREIS_VK_PRO_MONAT FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = 41").toDouble(), 1);
    // The same module has to work again after the failure. Customer 1002 pays the sale price, so
    // the 1 becomes 9.9.
    dm.ReorganisePrices();
    EXPECT_DOUBLE_EQ(
        stored("SELECT PREIS_VK_PRO_MONAT FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = 41").toDouble(), 9.9);
}

TEST_F(HostSchema, AnEncryptedHostPasswordKeepsTheProgramFromMakingANewKey) {
    struct Case {
        const char* table;
        const char* column;
        const char* insert;
    };
    // Each case fills a single password column, so a column the search overlooks fails its own
    // case and is named in the message.
    const QList<Case> cases = {
        {"VIRTUELLEHOSTS", "PASSWORT",
         "INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, PASSWORT) VALUES (51, :S)"},
        {"VIRTUELLEHOSTS", "PASSWORT_FUER_STATISTIK",
         "INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, PASSWORT_FUER_STATISTIK) VALUES (51, :S)"},
        {"POP3ACCOUNTS", "BENUTZER_PASSWORT",
         "INSERT INTO POP3ACCOUNTS (POP3_ID, BENUTZER_PASSWORT) VALUES (51, :S)"},
        {"GESCHLOSSENEBENUZERGRUPPEN", "PASSWD",
         "INSERT INTO GESCHLOSSENEBENUZERGRUPPEN (PASSWD) VALUES (:S)"},
        {"SQLDATEN", "SQL_PASSWORT", "INSERT INTO SQLDATEN (SQLID, SQL_PASSWORT) VALUES (51, :S)"},
    };
    // Without this starting point a later "true" could come from rows that were there before.
    ASSERT_FALSE(DatabaseHasEncryptedSecrets(c->db));
    for (const Case& k : cases) {
        c->runCommitted(QString::fromLatin1(k.insert),
                        {{QStringLiteral("S"), EncryptSecret(QStringLiteral("x"))}});
        EXPECT_TRUE(DatabaseHasEncryptedSecrets(c->db)) << k.table << "." << k.column;
        // Empties the table so that the next case is judged on its own column alone. It also frees
        // key 51, which both cases on VIRTUELLEHOSTS use.
        c->runCommitted(QStringLiteral("DELETE FROM %1").arg(QLatin1String(k.table)));
    }
}
