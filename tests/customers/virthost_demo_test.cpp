// The demo's hosts as a clerk finds them: each on its main domain, coupled SQL accounts on
// their host's interval, free domains counted, and no password in the script.
#include "core/IBPatcher.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
// Runs the demo script into a test database of its own and then checks the stored rows with
// counting queries. SetUp reads the script relative to this source file, hands its lines to
// TIBPatch and starts the transaction the counts run in. Rules that every row must keep are
// written as a count of the rows breaking them, which has to be 0. Kinds of row the demo must
// offer are checked with a count above 0 or an exact number.
struct DemoHosts : ::testing::Test {
    const QString path = testdb::copyOf();
    testdb::Conn c{path};
    QString script;
    void SetUp() override {
        QFile f(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                QStringLiteral("/../../scripts/demo-data.sql"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        script = QString::fromUtf8(f.readAll());
        TIBPatch p(nullptr);
        p.setPatchSQL(script.split(QLatin1Char('\n')));
        // A fatal check, because an unfilled database would satisfy every count below that expects
        // 0.
        ASSERT_EQ(p.Run(&c.db), 0);
        c.tr.startIfNeeded();
    }
    int count(const char* sql) { return c.scalar(sql).toInt(); }
};
} // namespace

TEST_F(DemoHosts, EveryHostStandsOnItsOwnMainDomainAndCoupledAccountsFollowIt) {
    // the billing customer's host is set up for its billed invoice, and the invoice run's for its
    // included domain, not as hosting examples
    EXPECT_EQ(count("SELECT COUNT(*) FROM VIRTUELLEHOSTS WHERE BENUTZER NOT IN ('hafenblick', 'brandt')"),
              15);
    // The LEFT JOIN keeps a host whose HAUPTDOMAIN is NULL or matches no domain, and IS DISTINCT
    // FROM counts the NULLs this gives as a breach. An inner join or <> would drop such a host
    // unnoticed.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM VIRTUELLEHOSTS V LEFT JOIN DOMAINDATEN D ON D.DOMAINID = V.HAUPTDOMAIN "
              "WHERE V.BENUTZER <> 'hafenblick' AND (D.DOMAINTYP IS DISTINCT FROM 2 OR "
              "D.VIRTHOSTID IS DISTINCT FROM V.VIRTUELLEHOSTID)"),
        0);
    EXPECT_GT(
        count("SELECT COUNT(*) FROM DOMAINDATEN D JOIN VIRTUELLEHOSTS V ON V.VIRTUELLEHOSTID = D.VIRTHOSTID "
              "WHERE D.DOMAINID <> V.HAUPTDOMAIN AND D.DOMAINTYP = 2"),
        0)
        << "some hosts have aliases";
    EXPECT_GT(count("SELECT COUNT(*) FROM DOMAINDATEN WHERE DOMAINTYP = 0"), 0) << "parked domains to assign";
    // A NULL interval on just one side counts as a difference too.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM SQLDATEN S JOIN VIRTUELLEHOSTS V ON V.VIRTUELLEHOSTID = S.VIRTUELLERHOST "
              "WHERE S.ZAHLUNGSINTERVALL_KOPPELN = 'j' AND S.ZAHLUNGSINTERVALL IS DISTINCT FROM "
              "V.ZAHLUNGSINTERVALL"),
        0);
    EXPECT_GT(count("SELECT COUNT(*) FROM SQLDATEN WHERE ZAHLUNGSINTERVALL_KOPPELN = 'n'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM POP3ACCOUNTS WHERE AUTORESPONDER = 'j'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM POP3ACCOUNTS P JOIN VIRTUELLEHOSTS V ON V.VIRTUELLEHOSTID = "
                    "P.VIRTUELLEHOSTID WHERE P.KUNDENNR IS NOT NULL AND P.KUNDENNR <> V.KUNDE"),
              1)
        << "one mailbox billed to another customer";
    // COALESCE demands a stored 0, not NULL, for a customer without active hosts. Active hosts
    // granting 2 and 3 beside an inactive one granting 5 call for a stored 5.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM ADRESSEN A WHERE A.FREIDOMAINS_VHOST IS DISTINCT FROM (SELECT "
              "COALESCE(SUM(V.FREIE_DOMAINS_DE), 0) FROM VIRTUELLEHOSTS V WHERE V.KUNDE = A.KUNDENNR AND "
              "V.ACCOUNTAKTIV = 'j') AND A.KUNDENNR IS NOT NULL"),
        0);
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM VIRTUELLEHOSTS WHERE PASSWORT IS NOT NULL OR PASSWORT_FUER_STATISTIK IS "
              "NOT NULL"),
        0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM POP3ACCOUNTS WHERE BENUTZER_PASSWORT IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM GESCHLOSSENEBENUZERGRUPPEN WHERE PASSWD IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SQLDATEN WHERE SQL_PASSWORT IS NOT NULL"), 0);
}
