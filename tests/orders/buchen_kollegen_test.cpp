// Two clerks on one voucher: it is booked once, cancelled once, and gets one credit note; what
// one of them holds refuses the other with the lock message and changes nothing.
#include "tests/orders/BuchenFixture.h"

#include "platform/db/Error.h"
#include "platform/db/Services.h"

#include <QFile>
#include <QUuid>

using namespace beleg_test;

namespace {

const testdb::Params kNr{{QStringLiteral("NR"), BelegFixture::kBeleg}};
const QString kGesperrt =
    QStringLiteral("Einige Positionen werden zur Zeit von anderen Benutzern in den Verwaltungen bearbeitet");

// Another workstation: its own attachment, global tables and voucher window. Its calls run
// with its global tables; the first clerk's come back afterwards.
struct Kollege {
    TGlobalTables* erster = GlobalTables; // creating the colleague's tables makes them global
    testdb::Conn conn;
    TGlobalTables tables;
    Arbeitsplatz platz;
    Kollege(const QString& path, const QString& user = QStringLiteral("SYSDBA"), const QString& pw = {})
        : conn(path, user, pw), tables(&conn.db), platz(&conn.db) {
        GlobalTables = erster;
    }
    template <class F> auto als(F f) {
        TGlobalTables* erster = GlobalTables;
        GlobalTables = &tables;
        struct Zurueck {
            TGlobalTables* t;
            ~Zurueck() { GlobalTables = t; }
        } z{erster};
        return f();
    }
    bool buchen(int nr, bool fromRun = false) {
        return als([&] {
            platz.oeffnen(nr);
            return platz.buchen(true, true, fromRun);
        });
    }
    bool stornieren(int nr, int ziel, const TBelegartWahl& wahl = {}) {
        return als([&] {
            return BelegStornieren(nr, conn.tr,
                                   wahl ? wahl : TBelegartWahl([ziel](const QList<int>&) { return ziel; }));
        });
    }
};

// A booked invoice of a server period (billed from 31.12.2026 to 31.01.2027) and a stock article.
struct Kollegen : BuchenFixture {
    void daten() override {
        BuchenFixture::daten();
        c->runCommitted(L("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, ABGERECHNET_BIS) "
                          "VALUES (501, 'web1', :K, '2026-12-31')"),
                        {{L("K"), kKunde}});
        c->runCommitted(
            L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, BEZEICHNUNG, MIT_BESTAND, BESTAND, "
              "VERKAUFT, GESPERRT) VALUES (901, 'SON', 'Router', 'j', 10, 0, 'n')"));
        vertragsPosition(kBeleg, "SRV", 501, "n", QDate(2026, 12, 31), QDate(2027, 1, 31), 20);
        vertragsPosition(kBeleg, "SON", {}, "n", {}, {}, 30, 901, 2);
    }
    // Items, SRV turnover, stock, the server's date, voucher type/status: once booked, once cancelled.
    QString stand() {
        return QStringLiteral("%1 OP, Umsatz %2, Lager %3, Server bis %4, Beleg %5")
            .arg(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE BELEGNR = :NR", kNr))
            .arg(geld(wert("SELECT UMSATZ FROM ARTIKELARTEN WHERE ARTIKELART = 'SRV'")))
            .arg(anzahl("SELECT BESTAND FROM LAGERDATEN WHERE ARTIKELNUMMER = 901"))
            .arg(datum("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 501"))
            .arg(wert("SELECT BELEGTYP || '/' || BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", kNr)
                     .toString());
    }
    const QString gebucht = L("1 OP, Umsatz 20,00, Lager 8, Server bis 31.01.2027, Beleg 0/1");
    const QString storniert = L("0 OP, Umsatz 0,00, Lager 10, Server bis 31.12.2026, Beleg 4/0");
};

TEST_F(Kollegen, AStaleSecondBookingIsRefusedAndAnUncommittedOneGivesTheLockMessage) {
    Kollege b(path);
    b.platz.oeffnen(kBeleg); // the colleague's window shows the open invoice
    ASSERT_TRUE(buchen());
    ASSERT_EQ(stand(), gebucht);
    {
        Antworten a;
        EXPECT_FALSE(b.als([&] { return b.platz.buchen(); }));
        EXPECT_EQ(a.texte(), QStringList{L("Beleg wurde bereits von einem anderen Benutzer gebucht!")});
    }
    b.conn.commit();
    EXPECT_EQ(stand(), gebucht) << "one item, turnover and stock once";

    // A second invoice booked by the run, not committed yet: the window gets the lock message.
    beleg(700002);
    rechnung(700002, 50);
    oeffnen(700002);
    ASSERT_TRUE(buchen(true, true, true));
    {
        Antworten a;
        EXPECT_FALSE(b.buchen(700002));
        EXPECT_EQ(a.texte(), QStringList{kGesperrt});
    }
    c->tr.commit();
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE BELEGNR = 700002"), 1);
    EXPECT_EQ(anzahl("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = 700002"), 1);
}

// A booking stopped after its lock (the credit limit's "Ja") leaves the invoice to a colleague
// at once, not only when the window's transaction ends.
TEST_F(Kollegen, ABookingStoppedAtTheCreditLimitFreesTheInvoiceAtOnce) {
    c->runCommitted(L("UPDATE ADRESSEN SET KREDITLIMIT = 10"));
    oeffnen(kBeleg);
    {
        Antworten a;
        a.antworten = {vcl::mrYes};
        EXPECT_FALSE(buchen());
        ASSERT_EQ(a.texte().size(), 1);
    }
    Kollege b(path);
    EXPECT_TRUE(b.tables.LockVoucher(kBeleg, &b.conn.tr));
    b.conn.tr.rollback();
    c->tr.commit();
    EXPECT_EQ(stand(), L("0 OP, Umsatz 0,00, Lager 10, Server bis 31.12.2026, Beleg 0/0"));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS"), 0);
}

TEST_F(Kollegen, TwoCancellationsRestoreOnce) {
    ASSERT_TRUE(buchen());
    Kollege b(path);
    testdb::InputRecorder eingabe;
    eingabe.answers = {L("erster"), L("zweiter")};
    Antworten a;
    // The colleague cancels while the first clerk is still choosing the target.
    bool zweiter = false;
    auto waehrendDerWahl = [&](const QList<int>&) {
        zweiter = b.stornieren(kBeleg, 4);
        return 4;
    };
    EXPECT_FALSE(BelegStornieren(kBeleg, c->tr, waehrendDerWahl));
    EXPECT_TRUE(zweiter);
    EXPECT_TRUE(a.texte().contains(L("Beleg wurde bereits von einem anderen Benutzer storniert!")));
    c->tr.commit();
    EXPECT_EQ(stand(), storniert);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 3"), 1);
}

TEST_F(Kollegen, AHeldInvoiceRefusesTheCancellationAndTwoCreditNoteChoicesMakeOne) {
    ASSERT_TRUE(buchen());
    Kollege b(path);
    b.tables.OpenGlobalTables(); // the credit note's totals need the home currency
    {
        // The colleague's cancellation holds the invoice (waiting at the reason).
        ASSERT_TRUE(b.tables.LockVoucher(kBeleg, &b.conn.tr));
        Antworten a;
        EXPECT_FALSE(BelegStornieren(kBeleg, c->tr, [](const QList<int>&) { return 1; }));
        EXPECT_TRUE(a.texte().contains(kGesperrt));
        b.conn.tr.rollback();
    }
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE PARENT_BELEGNR = :NR", kNr), 0);
    Antworten a;
    EXPECT_TRUE(b.stornieren(kBeleg, 1));
    try {
        BelegStornieren(kBeleg, c->tr, [](const QList<int>&) { return 1; });
        ADD_FAILURE() << "a second credit note";
    } catch (const EBelegError& e) {
        EXPECT_TRUE(e.message().startsWith(L("Beleg ist bereits übernommen worden in Beleg "))) << e.what();
    }
    c->tr.rollback();
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE PARENT_BELEGNR = :NR AND BELEGTYP = 1", kNr), 1);
    EXPECT_EQ(stand(), gebucht);
}

// A server a colleague holds in its window: the cancellation fails with the procedure's
// message, and the caller's rollback leaves the invoice booked.
TEST_F(Kollegen, AServerHeldInItsWindowFailsTheCancellation) {
    ASSERT_TRUE(buchen());
    testdb::Conn fenster(path);
    fenster.run("UPDATE SERVER SET SERVERNAME = 'web1-neu' WHERE SERVERID = 501");
    testdb::InputRecorder eingabe;
    eingabe.answers = {L("Kunde zieht um")};
    Antworten a;
    try {
        BelegStornieren(kBeleg, c->tr, [](const QList<int>&) { return 4; });
        ADD_FAILURE() << "cancelled past the held server";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(),
                  L("Fehler beim Stornieren einer Rechnung: Einige Positionen werden z.Zt. bearbeitet!"));
    }
    c->tr.rollback();
    fenster.tr.rollback();
    EXPECT_EQ(stand(), gebucht);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 3"), 0);
}

// Through the server, as a clerk the test makes: no admin role, no UPDATE on SERVER. The
// procedures carry their own rights on the contract objects; a voucher held by a colleague
// gives the clerk the lock message, not a missing right.
TEST(BuchenServer, APlainClerkBooksAndMeetsAHeldVoucherWithTheLockMessage) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString local = testdb::copyOf();
    {
        testdb::Conn c(local);
        c.run("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, KUNDE, KUNDENNR, STATUS) "
              "VALUES (1, 'Muster GmbH', 'Meier', 'j', 10001, 0)");
        c.run("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, ABGERECHNET_BIS) VALUES (501, 'web1', 10001, "
              "'2026-12-31')");
        for (int nr : {700001, 700002}) {
            c.run("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, ZAHLUNGSART, "
                  "NETTOTAGE, "
                  "GESAMTPREIS, GESAMTPREIS_STAMM, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, "
                  "REGELMAESSIGE_RECHNUNG) "
                  "VALUES (:NR, 0, 0, 10001, '2026-12-01', 'ÜBW', 14, 23.8, 23.8, 'EUR', 1, 'n')",
                  {{L("NR"), nr}});
            c.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, INTERNENR, EINRICHTUNGSPOSITION, "
                  "ALTESABGERECHNETBIS, ABGERECHNETBIS, STUECK, PREIS, GESAMTPREIS) "
                  "VALUES (:NR, 'SRV', 501, 'n', '2026-12-31', '2027-01-31', 1, 20, 20)",
                  {{L("NR"), nr}});
        }
        c.commit();
    }
    // Every table open to PUBLIC, as the users window grants them, except changing servers.
    testdb::serverCopy(s, local);
    {
        testdb::Conn c(local);
        c.run("REVOKE UPDATE ON SERVER FROM PUBLIC");
        c.commit();
    }
    const QString served =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    ASSERT_TRUE(QFile::copy(local, served));
    QFile::setPermissions(served, QFileDevice::Permissions(0x6666));
    const QString remote = s.host + QLatin1Char(':') + served;
    db::ServiceLogin verwaltung{s.host, s.user, s.password, QStringLiteral("RDB$ADMIN")};
    const QString name =
        QStringLiteral("QDRB") + QUuid::createUuid().toString(QUuid::Id128).left(6).toUpper();
    const QString passwort = QUuid::createUuid().toString(QUuid::Id128).left(16);
    db::addUser(verwaltung, name, passwort);
    struct Weg {
        db::ServiceLogin l;
        QString n;
        ~Weg() {
            try {
                db::deleteUser(l, n);
            } catch (...) {
            }
        }
    } weg{verwaltung, name};

    Kollege clerk(remote, name, passwort);
    Kollege kollege(remote, s.user, s.password);
    ASSERT_THROW(clerk.conn.run("UPDATE SERVER SET SERVERNAME = 'x'"), db::Error)
        << "the clerk must lack the right";
    clerk.conn.tr.rollback();
    Antworten a;
    EXPECT_TRUE(clerk.buchen(700001));
    EXPECT_EQ(kollege.conn.scalar("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 501").toDate(),
              QDate(2027, 1, 31));
    EXPECT_EQ(kollege.conn.scalar("SELECT COUNT(*) FROM OFFENEPOSTEN").toInt(), 1);
    ASSERT_TRUE(kollege.tables.LockVoucher(700002, &kollege.conn.tr));
    EXPECT_FALSE(clerk.buchen(700002));
    EXPECT_EQ(a.texte(), QStringList{kGesperrt});
    kollege.conn.tr.rollback();
    clerk.conn.tr.rollback();
}

} // namespace
