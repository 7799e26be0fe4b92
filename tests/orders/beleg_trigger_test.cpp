// What the database does when vouchers and positions are written and deleted, through SQL.
#include "tests/support/TestDb.h"

#include <QDate>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

// Each test works on its own copy of the database. path is declared before c because members are
// built in that order and the connection opens the copied file.
struct BelegTrigger : ::testing::Test {
    static constexpr int kKunde = 20001;
    const QString path = testdb::copyOf();
    testdb::Conn c{path};

    // Inserts the customer whose dates the triggers maintain. Neither LETZTERECHNUNG nor
    // ABRECHNUNG_BIS is given, so a value found later comes from a trigger or from the test's own
    // update.
    void SetUp() override {
        c.run("INSERT INTO ADRESSEN (ADRESSNR, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
              "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) "
              "VALUES (2, 'Kunz', 'Kunz', 'j', :K, 'n', 'n', 'n', 0)",
              {{L("K"), kKunde}});
    }
    // A voucher: type, status, date; a periodic invoice with its period end.
    void beleg(int nr, int typ, int status, const char* datum, const char* bis = nullptr) {
        // bis decides two columns together: with a date the voucher is periodic ('j') and carries
        // its period end, without one it is 'n' and the end is null.
        c.run("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, "
              "REGELMAESSIGE_RECHNUNG, "
              "REGELMAESSIG_ABGERECHNET_BIS) VALUES (:NR, :T, :S, :K, :D, :R, :BIS)",
              {{L("NR"), nr},
               {L("T"), typ},
               {L("S"), status},
               {L("K"), kKunde},
               {L("D"), QDate::fromString(L(datum), Qt::ISODate)},
               {L("R"), bis ? L("j") : L("n")},
               {L("BIS"), bis ? QVariant(QDate::fromString(L(bis), Qt::ISODate)) : QVariant()}});
    }
    // A column name cannot be a bound parameter, so it goes into the SQL text. A null date comes
    // back as an empty string and so never equals an expected date.
    QString adresse(const char* column) {
        return c
            .scalar(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE KUNDENNR = %2").arg(L(column)).arg(kKunde))
            .toDate()
            .toString(Qt::ISODate);
    }
};

// Types here are 0 invoice, 1 credit note, 2 quotation and 4 cancelled; status 1 means booked.
// Voucher 1 has the earliest date, so each of the later three would show at once if it were
// counted.
TEST_F(BelegTrigger, LastInvoiceDateFollowsBookedInvoicesOnly) {
    beleg(1, 0, 1, "2026-10-01");
    beleg(2, 0, 0, "2026-12-01"); // open
    beleg(3, 1, 1, "2026-11-15"); // credit note
    beleg(4, 2, 0, "2026-11-20"); // quotation
    EXPECT_EQ(adresse("LETZTERECHNUNG"), L("2026-10-01"));
    c.run("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = 2");
    EXPECT_EQ(adresse("LETZTERECHNUNG"), L("2026-12-01"));
    // Cancelling has to search the remaining booked invoices again: voucher 2 drops out and the
    // date falls back from December to voucher 1's 2026-10-01.
    c.run("UPDATE BELEGE SET BELEGTYP = 4, BELEGSTATUS = 0 WHERE BELEGNR = 2"); // cancelled
    EXPECT_EQ(adresse("LETZTERECHNUNG"), L("2026-10-01"));
    c.run("DELETE FROM BELEGE WHERE BELEGNR = 1"); // a delete leaves the date alone
    EXPECT_EQ(adresse("LETZTERECHNUNG"), L("2026-10-01"));
}

// With voucher 2 gone, the latest booked period end is voucher 1's 2026-06-30. Voucher 3 runs to
// 2027-06-30 and would win if open vouchers counted.
TEST_F(BelegTrigger, DeletingAVoucherResetsItsOrderAndTheBilledUpToDate) {
    beleg(1, 0, 1, "2026-06-01", "2026-06-30");
    beleg(2, 0, 1, "2026-12-01", "2026-12-31");
    beleg(3, 0, 0, "2026-12-05", "2027-06-30"); // open: does not count
    c.run("UPDATE ADRESSEN SET ABRECHNUNG_BIS = '2026-12-31' WHERE KUNDENNR = :K", {{L("K"), kKunde}});
    // Order 1 belongs to the voucher that is deleted and has to fall back to status 0 without a
    // voucher. Order 2 hangs on voucher 1 and must keep 2/1, which shows that the reset is limited
    // to one voucher.
    c.run("INSERT INTO BESTELLUNGEN (BESTELLNR, BESTELLSTATUS, BELEGNR, KUNDENNR) VALUES (1, 2, 2, :K)",
          {{L("K"), kKunde}});
    c.run("INSERT INTO BESTELLUNGEN (BESTELLNR, BESTELLSTATUS, BELEGNR, KUNDENNR) VALUES (2, 2, 1, :K)",
          {{L("K"), kKunde}});
    c.run("DELETE FROM BELEGE WHERE BELEGNR = 2");
    EXPECT_EQ(adresse("ABRECHNUNG_BIS"), L("2026-06-30"));
    EXPECT_EQ(
        c.scalar("SELECT BESTELLSTATUS || '/' || BELEGNR FROM BESTELLUNGEN WHERE BESTELLNR = 1").toString(),
        L("0/0"));
    EXPECT_EQ(
        c.scalar("SELECT BESTELLSTATUS || '/' || BELEGNR FROM BESTELLUNGEN WHERE BESTELLNR = 2").toString(),
        L("2/1"));
    EXPECT_EQ(c.scalar("SELECT BELEGART FROM BELEGNRRECYCLER WHERE BELEGNR = 2").toInt(), 0);
}

TEST_F(BelegTrigger, ACancellationInvoiceMarksItsOrders) {
    beleg(1, 0, 1, "2026-06-01");
    c.run("INSERT INTO BESTELLUNGEN (BESTELLNR, BESTELLSTATUS, BELEGNR, KUNDENNR) VALUES (1, 2, 1, :K)",
          {{L("K"), kKunde}});
    // An ordinary update comes first: the order keeps status 2, so it is the change to type 4 and
    // not just any write to the voucher that moves it to 4.
    c.run("UPDATE BELEGE SET BEMERKUNG1 = 'x' WHERE BELEGNR = 1");
    EXPECT_EQ(c.scalar("SELECT BESTELLSTATUS FROM BESTELLUNGEN WHERE BESTELLNR = 1").toInt(), 2);
    c.run("UPDATE BELEGE SET BELEGTYP = 4, BELEGSTATUS = 0 WHERE BELEGNR = 1");
    EXPECT_EQ(c.scalar("SELECT BESTELLSTATUS FROM BESTELLUNGEN WHERE BESTELLNR = 1").toInt(), 4);
}

TEST_F(BelegTrigger, DeletingADialInPositionFreesThatAccountsRecordsOfThatVoucher) {
    beleg(1, 0, 0, "2026-06-01");
    beleg(2, 0, 0, "2026-06-01");
    c.run("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID) VALUES (5)");
    c.run("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID) VALUES (6)");
    // Two records fit account 5 and voucher 1. The other two differ in one key each, the account
    // or the voucher, so a trigger that compared only one of them would free too many.
    for (auto [account, voucher] : {std::pair{5, 1}, {5, 1}, {6, 1}, {5, 2}})
        c.run("INSERT INTO DIALIN_DATEN (DIALIN_ACCOUNT, BELEGNR) VALUES (:A, :B)",
              {{L("A"), account}, {L("B"), voucher}});
    c.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, INTERNENR, BEZEICHNUNG) VALUES (1, 'DIN', 5, "
          "'Einwahl')");
    // INTERNENR 6 is also the number of an existing dial-in account. Only the article kind 'SON'
    // tells the trigger to leave that account's records alone.
    c.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, INTERNENR, BEZEICHNUNG) VALUES (1, 'SON', 6, "
          "'Sonstiges')");
    c.run("DELETE FROM BELEGPOSITIONEN WHERE BELEGNR = 1");
    auto zaehle = [&](const char* where) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM DIALIN_DATEN WHERE %1").arg(L(where))).toInt();
    };
    EXPECT_EQ(zaehle("DIALIN_ACCOUNT = 5 AND BELEGNR IS NULL"), 2);
    EXPECT_EQ(zaehle("DIALIN_ACCOUNT = 6 AND BELEGNR = 1"), 1); // its position was no dial-in one
    EXPECT_EQ(zaehle("DIALIN_ACCOUNT = 5 AND BELEGNR = 2"), 1);
}

TEST(BelegTriggerServer, AClerkWithRightsOnVouchersOnlySavesAndDeletesOne) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString local = testdb::copyOf();
    {
        // The block closes the administrator's connection before the file is copied, so the copy
        // holds the committed grants and rows. Grants are made on the two voucher tables only,
        // although the triggers also write to customers and orders.
        testdb::Conn admin(local);
        admin.script({"GRANT ALL ON BELEGE TO PUBLIC", "GRANT ALL ON BELEGPOSITIONEN TO PUBLIC"});
        admin.run("INSERT INTO ADRESSEN (ADRESSNR, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
                  "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) "
                  "VALUES (3, 'Kunz', 'Kunz', 'j', 30001, 'n', 'n', 'n', 0)");
        // The order already points to voucher 900, so cancelling and deleting that voucher makes
        // the triggers change a table the clerk was given no rights on here.
        admin.run("INSERT INTO BESTELLUNGEN (BESTELLNR, BESTELLSTATUS, BELEGNR, KUNDENNR) VALUES (1, 2, 900, "
                  "30001)");
        admin.commit();
    }
    const QString target =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + L(".fdb");
    ASSERT_TRUE(QFile::copy(local, target));
    // Read and write for everyone, because the database server usually runs under another account
    // and has to open the copied file itself.
    QFile::setPermissions(target, QFileDevice::Permissions(0x6666));
    testdb::Conn clerk(s.host + QLatin1Char(':') + target, s.user, s.password);
    clerk.run(
        "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, REGELMAESSIGE_RECHNUNG, "
        "REGELMAESSIG_ABGERECHNET_BIS) VALUES (900, 0, 1, 30001, '2026-12-01', 'j', '2026-12-31')");
    clerk.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, INTERNENR, BEZEICHNUNG) VALUES (900, 'DIN', "
              "1, 'x')");
    // Cancelling and then deleting runs the update and delete triggers one after the other under
    // the clerk's login; a missing right in either would raise an error here. The position is
    // never deleted directly: it has to go with its voucher.
    clerk.run("UPDATE BELEGE SET BELEGTYP = 4, BELEGSTATUS = 0 WHERE BELEGNR = 900");
    clerk.run("DELETE FROM BELEGE WHERE BELEGNR = 900");
    clerk.commit();
    EXPECT_TRUE(clerk.scalar("SELECT BELEGNR FROM BELEGE WHERE BELEGNR = 900").isNull());
    EXPECT_EQ(clerk.scalar("SELECT COUNT(*) FROM BELEGPOSITIONEN WHERE BELEGNR = 900").toInt(), 0);
}

} // namespace
