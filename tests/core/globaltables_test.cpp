/*
 * Checks the shared business functions of TGlobalTables: drawing and recycling voucher numbers,
 * finding discounts and exchange rates, writing the journal, and handling the settings row. Each
 * test has its own copy of the database. Numbers, journal entries and contexts go through the
 * transaction the caller passes in, whereas the settings are written, committed and then loaded
 * with OpenGlobalTables before they are used. GlobalSettings is shared by all tests of the
 * process, so the fixture sets the fields it needs anew each time.
 */
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QSet>

#include <gtest/gtest.h>

using db::Sql;

namespace {
// The order of the members matters: g holds the address of the database object in c, so it has to
// be created after c and destroyed before it.
struct GlobalTablesFixture : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    TGlobalTables g{&c.db};
    void SetUp() override {
        GlobalSettings.CurrentTenant = nullptr;
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        c.tr.start();
    }
    // The type decides which generator a number comes from: 0 and 4 use G_RECHNUNGSNR, 1 uses
    // G_GUTSCHRIFTNR and 2 uses G_ANGEBOTSNR.
    void voucher(int nr, int type) {
        c.run(QStringLiteral("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS) VALUES (:N, :T, 0)"),
              {{QStringLiteral("N"), nr}, {QStringLiteral("T"), type}});
    }
};
} // namespace

TEST_F(GlobalTablesFixture, NextVoucherNumberTakesRecycledNumbersFirstThenTheGenerator) {
    // A step of 0 reads the generator without moving it.
    const int genBefore = GenId(c.db, QStringLiteral("G_RECHNUNGSNR"), 0);
    c.run(QStringLiteral("INSERT INTO BELEGNRRECYCLER (BELEGNR, BELEGART) VALUES (17, 0)"));
    c.run(QStringLiteral("INSERT INTO BELEGNRRECYCLER (BELEGNR, BELEGART) VALUES (12, 0)"));
    c.run(QStringLiteral("INSERT INTO BELEGNRRECYCLER (BELEGNR, BELEGART) VALUES (5, 2)"));
    voucher(17, 0); // a recycled number already in use is dropped
    c.run(
        QStringLiteral("INSERT INTO JOURNAL (\"object_majorid\", \"object_minorid\", \"action_type\") VALUES "
                       "('VOU', 12, 1)"));
    c.tr.commit();
    c.tr.start();
    // 12 is the lowest recycled number of this type. The 5 is lower but was recycled for type 2
    // and is drawn further down.
    EXPECT_EQ(g.NextVoucherNumber(0, &c.tr, false), 12);
    // Journal entries left from the number's earlier voucher are deleted with the draw, or the new
    // voucher would show the history of the old one.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM JOURNAL WHERE \"object_minorid\" = 12")).toInt(),
              0);
    const int next = g.NextVoucherNumber(0, &c.tr, false); // 17 is in use: dropped, the generator follows
    EXPECT_EQ(next, genBefore + 1);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM BELEGNRRECYCLER WHERE BELEGART = 0")).toInt(), 0);
    EXPECT_EQ(g.NextVoucherNumber(4, &c.tr, false),
              genBefore + 2); // a cancellation invoice draws invoice numbers
    EXPECT_EQ(g.NextVoucherNumber(2, &c.tr, true), 5);
    const int credit = g.NextVoucherNumber(1, &c.tr, true);
    // Read after the draw, so the generator already stands at the number just given out.
    EXPECT_EQ(credit, GenId(c.db, QStringLiteral("G_GUTSCHRIFTNR"), 0));
    EXPECT_EQ(credit, 6000001);
}

// The first value of the generator is taken by a voucher of type 2, so the draw moves on to the
// second. That one is used too, but by type 0, and numbers only have to be unique within a type.
TEST_F(GlobalTablesFixture, NextVoucherNumberSkipsAGeneratorValueAlreadyUsedByTheType) {
    const int genBefore = GenId(c.db, QStringLiteral("G_ANGEBOTSNR"), 0);
    voucher(genBefore + 1, 2);
    voucher(genBefore + 2, 0); // another type does not count
    c.tr.commit();
    c.tr.start();
    EXPECT_EQ(g.NextVoucherNumber(2, &c.tr, false), genBefore + 2);
}

// Draws 40 numbers in turn over two transactions, neither of which commits. Neither side sees what
// the other has removed from the recycler, so the draw itself has to keep the two from taking the
// same number.
TEST_F(GlobalTablesFixture, TwoConnectionsDrawingAtOnceNeverGetTheSameNumber) {
    for (int n : {101, 102, 103, 104, 105, 106})
        c.run(QStringLiteral("INSERT INTO BELEGNRRECYCLER (BELEGNR, BELEGART) VALUES (%1, 0)").arg(n));
    c.tr.commit();
    c.tr.start();
    testdb::Conn other(path);
    other.tr.start();
    TGlobalTables g2(&other.db);
    QList<int> numbers;
    for (int i = 0; i < 20; ++i) {
        numbers << g.NextVoucherNumber(0, &c.tr, false);
        numbers << g2.NextVoucherNumber(0, &other.tr, false);
    }
    // A set drops duplicates, so the sizes agree only when all 40 numbers differ.
    EXPECT_EQ(QSet<int>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_TRUE(numbers.contains(101) && numbers.contains(106));
}

TEST_F(GlobalTablesFixture, RecycleVoucherNumber) {
    voucher(500, 0);
    c.tr.commit();
    c.tr.start();
    g.RecycleVoucherNumber(500, 0, false, &c.tr); // still held by a voucher: nothing happens
    g.RecycleVoucherNumber(0, 0, false, &c.tr);   // 0 only checks
    g.RecycleVoucherNumber(501, 0, false, &c.tr);
    // LIST joins all rows with commas. The single 501 therefore also shows that the calls with 500
    // and 0 stored nothing.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT LIST(BELEGNR) FROM BELEGNRRECYCLER")).toString(),
              QStringLiteral("501"));
    try {
        g.RecycleVoucherNumber(501, 0, false, &c.tr); // twice: the key refuses
        FAIL() << "no error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Kann BelegNr 501 nicht recyclen! ")))
            << e.message().toStdString();
    }
    // Recycling has a transaction of its own, which must be closed after a failure too. Left open,
    // it would stay in the way of the next call.
    EXPECT_FALSE(g.ibtransBelegNrRecycle.inTransaction());
}

// Starts with only the lowest discounts set and adds one level at a time, so each step shows that
// the new level wins over those below it.
TEST_F(GlobalTablesFixture, GetDiscountFallsThroughInOrder) {
    c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, HAT_RABATTE, GENERELLER_RABATT) "
                         "VALUES (1, 4711, 'j', 'j', 0)"));
    // The 9 must never be applied, because HAT_RABATTE 'n' switches off discounts for this
    // customer altogether.
    c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, HAT_RABATTE, GENERELLER_RABATT) "
                         "VALUES (2, 4712, 'j', 'n', 9)"));
    c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET RABATT_ZAHLINTERVAL_12MON = 2"));
    c.run(QStringLiteral("UPDATE ARTIKELARTEN SET RABATT_ZAHLINTERVAL_12MON = 3 WHERE ARTIKELART = 'DOM'"));
    c.tr.commitRetaining();
    // Opened after the settings and article types are written. The customer's discounts are
    // changed later without reopening and still take effect, so they are looked up on each call.
    g.OpenGlobalTables();
    // Payment interval 4 is the one that reads the RABATT_ZAHLINTERVAL_12MON columns filled above.
    auto disc = [&](const char* type, const char* id, int customer) {
        return g.GetDiscount(QLatin1String(type), QLatin1String(id), customer, 4);
    };
    EXPECT_EQ(disc("VHS", "", 4711), 2); // the settings row's interval discount
    EXPECT_EQ(disc("DOM", "", 4711), 3); // the article type's before it
    c.run(QStringLiteral("UPDATE ADRESSEN SET GENERELLER_RABATT = 4 WHERE KUNDENNR = 4711"));
    EXPECT_EQ(disc("DOM", "", 4711), 4); // the customer's general discount before that
    // A row without STAMMDATEN_ID holds for every item of the article type, here also for "de".
    c.run(QStringLiteral("INSERT INTO KUNDENRABATTE (ARTIKELART, KUNDENNR, STAMMDATEN_ID, RABATT) VALUES "
                         "('DOM', 4711, NULL, 5)"));
    EXPECT_EQ(disc("DOM", "de", 4711), 5);
    c.run(QStringLiteral("INSERT INTO KUNDENRABATTE (ARTIKELART, KUNDENNR, STAMMDATEN_ID, RABATT) VALUES "
                         "('DOM', 4711, 'de', 0)"));
    // A 0 means not set on this level, just as GENERELLER_RABATT 0 did in the first two checks.
    EXPECT_EQ(disc("DOM", "de", 4711), 5); // a specific 0 falls through
    c.run(QStringLiteral("UPDATE KUNDENRABATTE SET RABATT = 6 WHERE STAMMDATEN_ID = 'de'"));
    EXPECT_EQ(disc("DOM", "de", 4711), 6);
    EXPECT_EQ(disc("DOM", "de", 4712), 0); // HAT_RABATTE 'n'
    EXPECT_EQ(g.GetDiscount(QStringLiteral("VHS"), QString(), 4711, 9),
              4); // an unknown interval still has the general one
}

TEST_F(GlobalTablesFixture, ExchangeRatesContextsAndJournal) {
    // The copy may already hold the currency, so the row is updated if the code exists and
    // inserted otherwise.
    c.run(QStringLiteral("UPDATE OR INSERT INTO WAEHRUNGEN (KUERZEL, SYMBOL, KURSZUEURO) VALUES ('EUR', '€', "
                         "1) MATCHING (KUERZEL)"));
    c.run(
        QStringLiteral("UPDATE OR INSERT INTO WAEHRUNGEN (KUERZEL, SYMBOL, KURSZUEURO) VALUES ('CHF', 'Fr.', "
                       "0.8) MATCHING (KUERZEL)"));
    c.run(QStringLiteral("UPDATE OR INSERT INTO WAEHRUNGEN (KUERZEL, SYMBOL, KURSZUEURO) VALUES ('XXX', 'X', "
                         "0) MATCHING (KUERZEL)"));
    c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET DEFAULTWAEHRUNG = 'EUR'"));
    c.tr.commitRetaining();
    g.OpenGlobalTables();
    EXPECT_DOUBLE_EQ(g.ExchangeRate(QStringLiteral("€")), 1);
    // Currencies are found by symbol, not by code. The table holds the value in euros, and the
    // result is its reciprocal: 1 / 0.8 = 1.25.
    EXPECT_DOUBLE_EQ(g.ExchangeRate(QStringLiteral("Fr.")), 1.25);
    EXPECT_THROW(g.ExchangeRate(QStringLiteral("X")), db::Error); // a rate of 0 is an error, not a division
    try {
        g.ExchangeRate(QStringLiteral("Taler"));
        FAIL();
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kann keinen Kurs für Währung Taler finden"));
    }

    // Stored first, so that the second journal entry refers to an export that exists.
    c.run(QStringLiteral("INSERT INTO FIBU_EXPORT (\"fibu_export_id\") VALUES (3)"));
    g.AddJournalEntry(QStringLiteral("Ausgedruckt"), QStringLiteral("VOU"), 7, 1, &c.tr);
    const int ctx = g.EnterChangelogContext(QStringLiteral("Rechnungslauf"), &c.tr);
    g.AddJournalEntry(QStringLiteral("Beleg gebucht"), QStringLiteral("VOU"), 7, 2, &c.tr, 3);
    Sql q(&c.db, &c.tr);
    // Action types 1 and 2 were given in the order of writing, so sorting by them returns the
    // entry without a context first.
    q.setSql(QStringLiteral("SELECT \"context\", \"user_name\", \"fibu_export_id\", \"occured_at\" FROM "
                            "JOURNAL ORDER BY \"action_type\""));
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).isNull()); // written while no context was open
    // An entry written without an export id must hold NULL and not 0.
    EXPECT_TRUE(q.value(2).isNull());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("SYSDBA"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Rechnungslauf"));
    EXPECT_EQ(q.value(2).toInt(), 3);
    EXPECT_FALSE(q.value(3).isNull());
    q.close();
    g.LeaveChangelogContext(ctx, &c.tr);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS")).toInt(), 0);
}

TEST_F(GlobalTablesFixture, SettingsRowAndCompanyName) {
    c.run(
        QStringLiteral("UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Nordlicht Hosting GmbH', REPORTVERZEICHNIS = "
                       "'/srv/reports'"));
    c.tr.commitRetaining();
    g.OpenGlobalTables();
    EXPECT_EQ(g.CompanyName(), QStringLiteral("Nordlicht Hosting GmbH"));
    // The directory is stored without a slash at the end and returned with one, so that callers
    // can append a file name directly.
    EXPECT_EQ(g.ReportDirectory(), QStringLiteral("/srv/reports/"));
    // an emptied interval discount becomes 0
    g.IBDefaultSettingsTable->edit();
    // The replacement happens as soon as the value is set, before any post. The cancel below then
    // discards the edit.
    g.IBDefaultSettingsTable->setValue(QStringLiteral("RABATT_ZAHLINTERVAL_MON"), QVariant());
    EXPECT_EQ(g.IBDefaultSettingsTable->value(QStringLiteral("RABATT_ZAHLINTERVAL_MON")).toDouble(), 0.0);
    // A NULL also converts to 0.0, so the check above alone would not notice a missing
    // replacement.
    EXPECT_FALSE(g.IBDefaultSettingsTable->value(QStringLiteral("RABATT_ZAHLINTERVAL_MON")).isNull());
    g.IBDefaultSettingsTable->cancel();
    // a changed billing day may go to every customer
    c.run(QStringLiteral(
        "INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, ABRECHNUNGSTAG) VALUES (1, 1, 'j', 1)"));
    // Has to exist before the billing day is changed, because setting the value opens the question
    // at once.
    testdb::DialogRecorder dialogs;
    g.IBDefaultSettingsTable->edit();
    g.IBDefaultSettingsTable->setValue(QStringLiteral("ABRECHNUNGSTAG"), 15);
    EXPECT_EQ(dialogs.texts(),
              (QStringList{
                  QStringLiteral(
                      "Wollen Sie den neu festgelegten Abrechnungstag bei ALLEN Kunden eintragen lassen ?"),
                  QStringLiteral("Fertig.")}));
    // The customers are changed although the settings row itself is still being edited and has not
    // been posted.
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT ABRECHNUNGSTAG FROM ADRESSEN")).toInt(), 15);
}

TEST_F(GlobalTablesFixture, TheSettingsRowKeepsItsPasswordsEncrypted) {
    // The key has to be set before the table encrypts or decrypts a password.
    SetSecretKey(QByteArray(32, '\x05'));
    // Written past the table, as in a database from before encryption: an unencrypted password has
    // to be returned as it is.
    c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET EMAIL_PASSWORT = 'altes Klartext-Passwort'"));
    c.tr.commitRetaining();
    g.OpenGlobalTables();
    db::Table* t = g.IBDefaultSettingsTable;
    EXPECT_EQ(t->value(QStringLiteral("EMAIL_PASSWORT")).toString(),
              QStringLiteral("altes Klartext-Passwort"));
    t->edit();
    t->setValue(QStringLiteral("EMAIL_PASSWORT"), QStringLiteral("Sommer2026!"));
    t->setValue(QStringLiteral("UPDATE_PROXY_PWD"), QStringLiteral("Proxy€ß"));
    t->post();
    // Read with plain SQL, since the table would hand back the decrypted value and hide what is
    // really stored.
    const QString stored = c.scalar(QStringLiteral("SELECT EMAIL_PASSWORT FROM DEFAULTSETTINGS")).toString();
    EXPECT_TRUE(IsEncryptedSecret(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("Sommer")));
    EXPECT_EQ(
        DecryptSecret(c.scalar(QStringLiteral("SELECT UPDATE_PROXY_PWD FROM DEFAULTSETTINGS")).toString()),
        QStringLiteral("Proxy€ß"));
    // Reopening loads the row from the database, so the next check covers decryption and not just
    // the value left from the edit. The pointer t stays valid across the call.
    g.OpenGlobalTables();
    EXPECT_EQ(t->value(QStringLiteral("EMAIL_PASSWORT")).toString(), QStringLiteral("Sommer2026!"));
}
