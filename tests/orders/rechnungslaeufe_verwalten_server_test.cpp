// The undo through the server, as a plain clerk (no admin role): a run billing on another
// workstation, by another user or by the clerk's own second login, refuses it; once that run
// ends the clerk's undo goes through with the rights every clerk has.
#include "orders/uRechnungslaeufeVerwaltenData.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Services.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

// A user of the server's user management for this test only, without the admin role.
struct Sachbearbeiter {
    db::ServiceLogin verwaltung;
    QString name = L("QDRL") + QUuid::createUuid().toString(QUuid::Id128).left(6).toUpper();
    QString passwort = QUuid::createUuid().toString(QUuid::Id128).left(16);
    explicit Sachbearbeiter(const testdb::Server& s)
        : verwaltung{s.host, s.user, s.password, L("RDB$ADMIN")} {
        db::addUser(verwaltung, name, passwort);
    }
    ~Sachbearbeiter() {
        try {
            db::deleteUser(verwaltung, name);
        } catch (...) {
        }
    }
};

TEST(LaeufeServer, ARunBillingElsewhereRefusesThePlainClerksUndoUntilItEnds) {
    // One run with an open invoice and its sent e-mail, on a copy the server serves.
    const char* const lauf[] = {
        "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, KUNDE, KUNDENNR, STATUS) "
        "VALUES (1, 'Muster GmbH', 'Meier', 'j', 10001, 0)",
        "INSERT INTO RECHNUNGSLAEUFE (RECHNUNGSLAUFID, DATUM, SACHBEARBEITER, ABGERECHNETBIS, GESAMTSUMME) "
        "VALUES (7, '2027-01-01', 'QDRT000000', '2027-01-31', 23.8)",
        "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, RECHNUNGSLAUFID, "
        "GESAMTPREIS, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, REGELMAESSIGE_RECHNUNG) "
        "VALUES (700001, 0, 0, 10001, '2027-01-01', 7, 23.8, 'EUR', 1, 'j')",
        "INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, RECHNUNGSLAUFID) "
        "VALUES ('2027-01-01', 0, 1, 'kunde@example.org', 'Rechnung 700001', 7)"};
    const QString local = testdb::copyOf();
    {
        testdb::Conn c(local);
        for (const char* sql : lauf)
            c.run(sql);
        c.commit();
    }
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString remote = s.host + QLatin1Char(':') + testdb::serverCopy(s, local);
    Sachbearbeiter clerk(s);

    testdb::Conn conn(remote, clerk.name, clerk.passwort);
    TGlobalTables tables(&conn.db);
    TdmRechnungslaeufeVerwalten dm;
    dm.SetDatabase(&conn.db);
    dm.OpenData();
    ASSERT_TRUE(dm.LaeufeVorhanden());
    testdb::DialogRecorder dialogs;

    for (auto [wer, user, pw] : {std::tuple{"another user", s.user, s.password},
                                 std::tuple{"the clerk's second login", clerk.name, clerk.passwort}}) {
        SCOPED_TRACE(wer);
        testdb::Conn lauf(remote, user, pw);
        ASSERT_EQ(lauf.scalar("SELECT RESULT FROM SP_LOCK_TABLE('RECHNUNGSLAEUFE')").toString(), L("j"));
        dialogs.clear();
        EXPECT_FALSE(dm.LaufStornieren());
        EXPECT_EQ(dialogs.last(), TableLockedMessage());
        EXPECT_TRUE(dm.LaeufeVorhanden());
        lauf.tr.rollback();
    }

    EXPECT_TRUE(dm.LaufStornieren());
    EXPECT_FALSE(dm.LaeufeVorhanden());
    testdb::Conn pruefen(remote, s.user, s.password);
    EXPECT_EQ(pruefen
                  .scalar("SELECT (SELECT COUNT(*) FROM RECHNUNGSLAEUFE) + (SELECT COUNT(*) FROM BELEGE) + "
                          "(SELECT COUNT(*) FROM EMAIL_AUSGANG) + (SELECT COUNT(*) FROM LOCKS) "
                          "FROM RDB$DATABASE")
                  .toInt(),
              0);
    EXPECT_EQ(pruefen.scalar("SELECT COUNT(*) FROM BELEGNRRECYCLER WHERE BELEGNR = 700001").toInt(), 1);
}

} // namespace
