// The open items' triggers and procedures on a real database: the paid sum, the customer's
// open total, turnover and credit, and the payment rows they keep.
#include "platform/db/Error.h"
#include "tests/support/TestDb.h"

#include <QDate>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace {
using testdb::Params;

// The defaults make an open invoice of 100 EUR to customer 100, so a test sets only what it
// varies. A belegTyp of 1 makes a credit note, an opArt of 1 an item that is no customer invoice.
struct Item {
    int kundenNr = 100;
    double betrag = 100;
    int belegTyp = 0;
    const char* abgeschlossen = "n";
    const char* waehrung = "EUR";
    // A variant and not a double, so that a test can also store a missing rate as NULL.
    QVariant kurs = 1.0;
    int opArt = 0;
};

// Everything runs in the transaction of c, which sees its own uncommitted rows, so what a trigger
// changed can be read right after the statement. Only the test with two connections has to commit.
struct Items : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    void SetUp() override {
        c.tr.start();
        customer(100);
    }

    // One number serves as address and customer number. Status 1 is the default because it is the
    // one a closed invoice moves on to 2.
    void customer(int kundenNr, int status = 1) {
        c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS) VALUES (:N, 'j', :N, :F, :S)",
              {{QStringLiteral("N"), kundenNr},
               {QStringLiteral("F"), QStringLiteral("Kunde %1").arg(kundenNr)},
               {QStringLiteral("S"), status}});
    }
    // The rate counts units of the currency for one euro, so an amount is divided by it to get
    // euros.
    void currency(const char* code, double rate) {
        c.run("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, KURSZUEURO) VALUES (:K, :K, :R)",
              {{QStringLiteral("K"), QLatin1String(code)}, {QStringLiteral("R"), rate}});
    }
    // Inserts the item without a number: the trigger draws it.
    int item(const Item& i) {
        c.run("INSERT INTO OFFENEPOSTEN (KUNDENNR, BELEGBETRAG, BELEGTYP, OPART, ABGESCHLOSSEN, "
              "BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, BELEGDATUM) "
              "VALUES (:K, :B, :T, :A, :J, :W, :R, CURRENT_DATE)",
              {{QStringLiteral("K"), i.kundenNr},
               {QStringLiteral("B"), i.betrag},
               {QStringLiteral("T"), i.belegTyp},
               {QStringLiteral("A"), i.opArt},
               {QStringLiteral("J"), QLatin1String(i.abgeschlossen)},
               {QStringLiteral("W"), QLatin1String(i.waehrung)},
               {QStringLiteral("R"), i.kurs}});
        // Reading the generator draws no number: it returns the last one drawn, which is this
        // item's as long as nothing else has inserted an item since.
        return int(c.generator("G_OFFENEPOSTENID"));
    }
    // All three amount columns get the same value, which fits because the payment is in euros at
    // rate 1. The type is read as UTF-8 for the umlaut in ÜBW and ÜBZ.
    int pay(int opnr, double betrag, const char* typ = "ÜBW", const char* nichtBerechnen = "n") {
        c.run("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BETRAG_STAMMWAEHRUNG, "
              "BUCHUNGSTYP, WAEHRUNG, WAEHRUNG_KURSZUMEURO, NICHT_BERECHNEN) "
              "VALUES (:O, CURRENT_DATE, :B, :B, :B, :T, 'EUR', 1, :N)",
              {{QStringLiteral("O"), opnr},
               {QStringLiteral("B"), betrag},
               {QStringLiteral("T"), QString::fromUtf8(typ)},
               {QStringLiteral("N"), QLatin1String(nichtBerechnen)}});
        // The last number drawn is this payment's as long as its insert did not make the triggers
        // write further payments.
        return int(c.generator("G_ZAHLUNGSID"));
    }
    void deletePayment(int id) {
        c.run("DELETE FROM ZAHLUNGEN WHERE ZAHLUNGSID = :Z", {{QStringLiteral("Z"), id}});
    }
    // A column name cannot be a parameter, so it is put into the text. A missing item and an empty
    // column both come back as null; the tests use this with OPNR to see that an item is gone.
    QVariant op(int opnr, const char* column) {
        return c.scalar(
            QStringLiteral("SELECT %1 FROM OFFENEPOSTEN WHERE OPNR = :O").arg(QLatin1String(column)),
            {{QStringLiteral("O"), opnr}});
    }
    QVariant adr(int kundenNr, const char* column) {
        return c.scalar(
            QStringLiteral("SELECT %1 FROM ADRESSEN WHERE KUNDENNR = :K").arg(QLatin1String(column)),
            {{QStringLiteral("K"), kundenNr}});
    }
    double credit(int kundenNr) { return adr(kundenNr, "GUTHABENKONTO_BETRAG").toDouble(); }
    // The condition goes into the statement as it stands; 1 = 1 counts all payments.
    int count(const QString& where) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM ZAHLUNGEN WHERE ") + where).toInt();
    }
    // A credit of the customer: a GUT booking on a closed invoice, so no open invoice takes it.
    void giveCredit(int kundenNr, double amount) {
        Item closed;
        closed.kundenNr = kundenNr;
        closed.abgeschlossen = "j";
        // The sign is turned because a negative GUT row on an invoice raises the credit: -150 here
        // gives the customer 150.
        pay(item(closed), -amount, "GUT");
    }
    // Returns the error text, or an empty text if the statement went through. The database undoes
    // only the failed statement, so the test can go on reading in the same transaction.
    QString refused(const QString& sql, const Params& params = {}) {
        try {
            c.run(sql, params);
        } catch (const db::Error& e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(Items, InsertDrawsTheNumberAndRefreshesTheCustomer) {
    const qint64 before = c.generator("G_OFFENEPOSTENID");
    const int open = item({});
    // The insert draws exactly one number.
    EXPECT_EQ(open, before + 1);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 100);
    EXPECT_EQ(adr(100, "STATUS").toInt(), 1); // an open item is no turnover yet

    // A closed invoice counts as turnover and moves status 1 to 2, while the open total stays at
    // the 100 of the first item.
    Item closed;
    closed.betrag = 250;
    closed.abgeschlossen = "j";
    item(closed);
    EXPECT_EQ(adr(100, "STATUS").toInt(), 2);
    EXPECT_DOUBLE_EQ(adr(100, "GESAMTUMSATZ").toDouble(), 250);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 100);

    // Only status 1 moves on.
    customer(101, 0);
    closed.kundenNr = 101;
    item(closed);
    EXPECT_EQ(adr(101, "STATUS").toInt(), 0);
}

TEST_F(Items, ThePaidSumCountsPaymentsButNotFeesOrPayOutBookings) {
    struct Pay {
        double betrag;
        const char* typ;
        const char* nichtBerechnen;
    };
    // A null in paid means the column has to be NULL and not 0, as no payment counts. Discount
    // counts like money, so 97 and 3 close the 100; 30 beside a fee of 100 stays 30 and open. More
    // than the amount closes too.
    struct Case {
        const char* what;
        std::vector<Pay> payments;
        QVariant paid;
        const char* closed;
    } cases[] = {
        {"nothing paid", {}, QVariant(), "n"},
        {"part paid", {{40, "ÜBW", "n"}}, 40.0, "n"},
        {"paid in two with discount", {{97, "ÜBW", "n"}, {3, "SKO", "n"}}, 100.0, "j"},
        {"a fee only", {{100, "GEB", "n"}}, QVariant(), "n"},
        {"a pay-out booking only", {{100, "GUT", "j"}}, QVariant(), "n"},
        {"fee beside a part payment", {{30, "ÜBW", "n"}, {100, "GEB", "n"}}, 30.0, "n"},
        {"overpaid", {{120, "BAR", "n"}}, 120.0, "j"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new item for each case, so that payments of earlier cases do not add up.
        const int opnr = item({});
        for (const Pay& p : k.payments)
            pay(opnr, p.betrag, p.typ, p.nichtBerechnen);
        const QVariant paid = op(opnr, "BISHERBEZAHLT");
        if (k.paid.isNull())
            EXPECT_TRUE(paid.isNull()) << paid.toDouble();
        else
            EXPECT_DOUBLE_EQ(paid.toDouble(), k.paid.toDouble());
        EXPECT_EQ(op(opnr, "ABGESCHLOSSEN").toString(), QLatin1String(k.closed));
    }
}

TEST_F(Items, APaymentThatReachesTheAmountClosesAndItsDeleteReopens) {
    const int opnr = item({});
    // 30 of 100 paid leaves 70 open. The second payment brings the sum to 100, which closes the
    // item and moves the whole amount from the open total to the turnover.
    pay(opnr, 30);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 70);
    const int rest = pay(opnr, 70);
    EXPECT_EQ(op(opnr, "ABGESCHLOSSEN").toString(), QStringLiteral("j"));
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 0);
    EXPECT_DOUBLE_EQ(adr(100, "GESAMTUMSATZ").toDouble(), 100);
    EXPECT_EQ(adr(100, "STATUS").toInt(), 2);

    // Leaves 30 of 100 paid, so the item opens again and its turnover is taken back.
    deletePayment(rest);
    EXPECT_EQ(op(opnr, "ABGESCHLOSSEN").toString(), QStringLiteral("n"));
    EXPECT_DOUBLE_EQ(op(opnr, "BISHERBEZAHLT").toDouble(), 30);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 70);
    EXPECT_DOUBLE_EQ(adr(100, "GESAMTUMSATZ").toDouble(), 0);

    // Closed by hand, an item stays closed whatever the update.
    c.run("UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j' WHERE OPNR = :O", {{QStringLiteral("O"), opnr}});
    // Only 30 of the 200 are paid, yet the update does not reopen the item, and the turnover takes
    // the full new amount, not the paid part.
    c.run("UPDATE OFFENEPOSTEN SET BELEGBETRAG = 200 WHERE OPNR = :O", {{QStringLiteral("O"), opnr}});
    EXPECT_EQ(op(opnr, "ABGESCHLOSSEN").toString(), QStringLiteral("j"));
    EXPECT_DOUBLE_EQ(adr(100, "GESAMTUMSATZ").toDouble(), 200);
}

TEST_F(Items, ACustomerNumberChangeRefreshesBothCustomers) {
    customer(200);
    const int opnr = item({});
    // The 40 already open at customer 200 show that the new total covers all its items: 100 + 40 =
    // 140. The old customer must drop to 0 in the same update.
    Item other;
    other.kundenNr = 200;
    other.betrag = 40;
    item(other);
    c.run("UPDATE OFFENEPOSTEN SET KUNDENNR = 200 WHERE OPNR = :O", {{QStringLiteral("O"), opnr}});
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 0);
    EXPECT_DOUBLE_EQ(adr(200, "OPS").toDouble(), 140);
    // Moving the item writes no paid sum; without payments it stays NULL.
    EXPECT_TRUE(op(opnr, "BISHERBEZAHLT").isNull());
}

TEST_F(Items, TheOpenTotalCutsEachItemToCentsTheTurnoverSumsAsItIs) {
    currency("USD", 0.5);
    // Half a cent tells the two sums apart: rounded one by one the items give 0.13 + 0.13 = 0.26,
    // added first they give 0.25.
    Item small;
    small.betrag = 0.125;
    item(small);
    item(small);
    Item dollar; // 10 dollars are 20 euros at 0,5 dollars to the euro
    dollar.betrag = 10;
    dollar.waehrung = "USD";
    dollar.kurs = 0.5;
    item(dollar);
    Item noRate; // neither 0 nor a missing rate blocks a write: the item is left out
    noRate.kurs = 0.0;
    // The number is kept for the payment at the end of the test.
    const int zero = item(noRate);
    noRate.kurs = QVariant();
    item(noRate);
    EXPECT_NEAR(adr(100, "OPS").toDouble(), 0.13 + 0.13 + 20, 1e-9);

    // Closing moves all items to the turnover at once. It comes to 20.25, so the two items without
    // a usable rate are left out here as well.
    c.run("UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j' WHERE KUNDENNR = 100");
    EXPECT_NEAR(adr(100, "GESAMTUMSATZ").toDouble(), 0.25 + 20, 1e-9);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 0);
    // A payment and its delete must also go through on an item with rate 0. Afterwards no payment
    // is left and the paid sum is NULL again, not 0.
    pay(zero, 100);
    deletePayment(int(c.generator("G_ZAHLUNGSID")));
    EXPECT_TRUE(op(zero, "BISHERBEZAHLT").isNull());
}

// An overpayment became a credit item that names its ÜBZ row on the overpaid invoice.
struct Overpayment : Items {
    int invoice = 0, ubz = 0, creditItem = 0;
    void SetUp() override {
        // Comes first, because it starts the transaction and creates the customer the items belong
        // to.
        Items::SetUp();
        invoice = item({});
        // 130 paid on 100 is 30 too much. The ÜBZ row takes these 30 off the invoice, and the
        // credit item carries them.
        pay(invoice, 130);
        ubz = pay(invoice, -30, "ÜBZ");
        Item note;
        note.betrag = 30;
        note.belegTyp = 1;
        creditItem = item(note);
        // The link sits on the credit item and holds the number of the payment row. It is set
        // afterwards because item() does not write this column.
        c.run("UPDATE OFFENEPOSTEN SET UBZ_ZAHLUNGS_ID = :Z WHERE OPNR = :O",
              {{QStringLiteral("Z"), ubz}, {QStringLiteral("O"), creditItem}});
        // The tests start from an empty credit account, so what they find there later comes from
        // their delete. If this fails, the test body does not run.
        ASSERT_DOUBLE_EQ(credit(100), 0);
    }
};

TEST_F(Overpayment, DeletingTheCreditItemMovesTheOverpaymentToTheCreditAccount) {
    c.run("DELETE FROM OFFENEPOSTEN WHERE OPNR = :O", {{QStringLiteral("O"), creditItem}});
    // The ÜBZ row is kept and only changes its type; its -30 then counts as 30 of credit. The
    // invoice is closed, so no open item takes the credit away again.
    EXPECT_EQ(
        c.scalar("SELECT BUCHUNGSTYP FROM ZAHLUNGEN WHERE ZAHLUNGSID = :Z", {{QStringLiteral("Z"), ubz}})
            .toString(),
        QStringLiteral("GUT"));
    EXPECT_DOUBLE_EQ(credit(100), 30);
}

TEST_F(Overpayment, DeletingTheUbzRowTakesItsUnpaidCreditItemAndNothingElse) {
    // Counted before the delete, to show that exactly one row goes.
    const int payments = count(QStringLiteral("1 = 1"));
    deletePayment(ubz);
    EXPECT_TRUE(op(creditItem, "OPNR").isNull());
    EXPECT_EQ(count(QStringLiteral("1 = 1")), payments - 1);
    // Deleting the credit item by itself turns the ÜBZ row into a GUT row, as in the test above.
    // Here that must not happen, or the customer would gain a credit.
    EXPECT_EQ(count(QStringLiteral("BUCHUNGSTYP = 'GUT'")), 0);
    EXPECT_DOUBLE_EQ(credit(100), 0);
    // Without the -30 the invoice is back at the full 130 paid.
    EXPECT_DOUBLE_EQ(op(invoice, "BISHERBEZAHLT").toDouble(), 130);
}

TEST_F(Overpayment, AnUbzRowWhoseCreditWasPaidOutStays) {
    pay(creditItem, 30); // transferred back to the customer
    const QString message =
        refused(QStringLiteral("DELETE FROM ZAHLUNGEN WHERE ZAHLUNGSID = :Z"), {{QStringLiteral("Z"), ubz}});
    EXPECT_TRUE(message.contains(
        QStringLiteral("Kann Überzahlung nicht löschen, da Rückzahlung bereits erfolgt ist!")))
        << message.toStdString();
    // The refused delete must leave the credit item in place too.
    EXPECT_EQ(op(creditItem, "OPNR").toInt(), creditItem);
}

TEST_F(Items, AnExportedPaymentIsNotDeletedAndUndoingTheExportClearsItsMark) {
    const int opnr = item({});
    const int id = pay(opnr, 50);
    // The update sets the mark but no export id, so the row goes back to n.
    c.run("UPDATE ZAHLUNGEN SET AUSGEBUCHT = 'j', AUSGEBUCHT_AM = CURRENT_DATE WHERE ZAHLUNGSID = :Z",
          {{QStringLiteral("Z"), id}});
    // Without an export run the mark does not hold.
    EXPECT_EQ(c.scalar("SELECT AUSGEBUCHT FROM ZAHLUNGEN WHERE ZAHLUNGSID = :Z", {{QStringLiteral("Z"), id}})
                  .toString(),
              QStringLiteral("n"));
    // On an insert the mark holds, which gives the test a row that counts as exported. The delete
    // below finds it by that mark alone and leaves the first payment out.
    c.run("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BUCHUNGSTYP, AUSGEBUCHT) "
          "VALUES (:O, CURRENT_DATE, 10, 10, 'BAR', 'j')",
          {{QStringLiteral("O"), opnr}});
    const QString message =
        refused(QStringLiteral("DELETE FROM ZAHLUNGEN WHERE OPNR = :O AND AUSGEBUCHT = 'j'"),
                {{QStringLiteral("O"), opnr}});
    EXPECT_TRUE(
        message.contains(QStringLiteral("Zahlung wurde bereits ausgebucht. Kann sie daher nicht löschen.")))
        << message.toStdString();
    // Both payments are still there: 50 + 10.
    EXPECT_DOUBLE_EQ(op(opnr, "BISHERBEZAHLT").toDouble(), 60);
}

TEST_F(Items, CreditSettlesTheOldestOpenInvoiceFeesFirst) {
    // Both invoices have the same voucher date, so the one created first counts as the older.
    const int oldest = item({});
    const int next = item({});
    Item supplier; // not a customer invoice: never settled, but open
    supplier.opArt = 1;
    const int supplierItem = item(supplier);
    // The oldest invoice gets a dunning fee of 5 at level 1, still unpaid, on top of its 100.
    c.run("UPDATE OFFENEPOSTEN SET MAHNGEBUEHRBERECHNEN = 'j' WHERE OPNR = :O",
          {{QStringLiteral("O"), oldest}});
    c.run("INSERT INTO OFFENEPOSTEN_MAHNPROTOKOLL (OPNR, STUFE, MAHNDATUM, MAHNGEBUEHR, FAELLIGAM, "
          "MAHNGEBUEHR_MAHNWAEHRUNG, MAHNWAEHRUNG) VALUES (:O, 1, CURRENT_DATE, 5, CURRENT_DATE, 5, 'EUR')",
          {{QStringLiteral("O"), oldest}});

    // Must come after the invoices and the fee, because the booking itself starts the settling.
    // The 150 go 5 to the fee, 100 to the oldest invoice and the last 45 to the next.
    giveCredit(100, 150);

    EXPECT_EQ(op(oldest, "ABGESCHLOSSEN").toString(), QStringLiteral("j"));
    // The fee does not count here: it has its own row of type MNG, and the paid sum is the 100 of
    // the invoice.
    EXPECT_DOUBLE_EQ(op(oldest, "BISHERBEZAHLT").toDouble(), 100);
    EXPECT_DOUBLE_EQ(c.scalar("SELECT MAHNGEBUEHREN_GEZAHLT FROM OFFENEPOSTEN_MAHNPROTOKOLL WHERE OPNR = :O",
                              {{QStringLiteral("O"), oldest}})
                         .toDouble(),
                     5);
    EXPECT_EQ(count(QStringLiteral("BUCHUNGSTYP = 'MNG' AND BESCHREIBUNG = 'Mangebühren Stufe 1'")), 1);
    EXPECT_EQ(op(next, "ABGESCHLOSSEN").toString(), QStringLiteral("n"));
    EXPECT_DOUBLE_EQ(op(next, "BISHERBEZAHLT").toDouble(), 45);
    EXPECT_TRUE(op(supplierItem, "BISHERBEZAHLT").isNull());
    EXPECT_NEAR(credit(100), 0, 1e-9);
    // 55 are left on the second invoice, and the item that is no customer invoice is open with its
    // full 100.
    EXPECT_NEAR(adr(100, "OPS").toDouble(), 55 + 100, 1e-9);
}

TEST_F(Items, ACentOfCreditThatBuysNothingEndsTheSettling) {
    currency("XYZ", 0.4);
    Item weak;
    weak.waehrung = "XYZ";
    weak.kurs = 0.4;
    const int opnr = item(weak);
    // At 0.4 to the euro one cent buys 0.004, which is 0.00 in whole cents. A settling that went
    // on as long as there is credit and an open invoice would never end here.
    giveCredit(100, 0.01);
    EXPECT_TRUE(op(opnr, "BISHERBEZAHLT").isNull());
    // No booking over zero may be left behind, and the cent stays on the account.
    EXPECT_EQ(count(QStringLiteral("BESCHREIBUNG = 'Abbuchung vom Guthabenkonto'")), 0);
    EXPECT_NEAR(credit(100), 0.01, 1e-9);
}

TEST_F(Items, ACreditNoteBookedOntoTheCreditAccountSettlesAnOpenInvoice) {
    Item note;
    note.betrag = 80;
    note.belegTyp = 1;
    const int opnr = item(note);
    // 20 of the 80 are already paid out, so only 60 may go to the credit account.
    pay(opnr, 20);
    c.run("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:O)", {{QStringLiteral("O"), opnr}});
    EXPECT_EQ(op(opnr, "ABGESCHLOSSEN").toString(), QStringLiteral("j"));
    // On a credit note the GUT row is positive and still raises the credit, while on an invoice it
    // takes a negative amount.
    EXPECT_DOUBLE_EQ(c.scalar("SELECT BETRAG FROM ZAHLUNGEN WHERE OPNR = :O AND BUCHUNGSTYP = 'GUT'",
                              {{QStringLiteral("O"), opnr}})
                         .toDouble(),
                     60);
    EXPECT_DOUBLE_EQ(credit(100), 60);

    // Booked again, nothing is left to book; a new invoice takes the credit at once.
    c.run("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:O)", {{QStringLiteral("O"), opnr}});
    EXPECT_EQ(count(QStringLiteral("BUCHUNGSTYP = 'GUT'")), 1);
    // The insert itself takes the waiting 60, so the customer owes 40 of the 100.
    const int invoice = item({});
    EXPECT_DOUBLE_EQ(op(invoice, "BISHERBEZAHLT").toDouble(), 60);
    EXPECT_NEAR(credit(100), 0, 1e-9);
    EXPECT_DOUBLE_EQ(adr(100, "OPS").toDouble(), 40);
}

TEST_F(Items, TwoClerksBookingOneCreditNoteBookItOnce) {
    Item note;
    note.belegTyp = 1;
    const int opnr = item(note);
    // The second connection sees the item only once it is committed.
    c.commit();
    testdb::Conn other{path};
    // Not committed yet, so this connection keeps its lock on the item while the other one tries.
    c.run("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:O)", {{QStringLiteral("O"), opnr}});
    // The second clerk meets the first one's lock on the item.
    EXPECT_THROW(
        other.run("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:O)", {{QStringLiteral("O"), opnr}}),
        db::Error);
    c.commit();
    // The second clerk needs a new transaction that sees the first booking. The repeated call then
    // finds nothing left to book and adds no row.
    other.tr.rollback();
    other.run("EXECUTE PROCEDURE SP_GUTSCHRIFT_AUF_GUTHABENKONTO(:O)", {{QStringLiteral("O"), opnr}});
    other.commit();
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM ZAHLUNGEN WHERE OPNR = :O"),
                                {{QStringLiteral("O"), opnr}})
                  .toInt(),
              1);
}

// A clerk with rights on the items and payments alone: the triggers and procedures
// carry their own rights on the customer.
TEST(ItemRights, AClerkWithRightsOnItemsAndPaymentsOnlyWritesBoth) {
    // Rights can only be tried under a login other than the owner's, so this test needs a server
    // and fails here without one.
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString local = testdb::copyOf();
    {
        // The block closes this connection before the file is copied, and the commit makes the
        // grants part of the copy.
        testdb::Conn c(local);
        c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS) VALUES (7, 'j', 7, 'Rechte', "
              "1)");
        // A quoted name is case-sensitive, and the server keeps ordinary logins in upper case.
        c.run(QStringLiteral("GRANT ALL ON OFFENEPOSTEN TO \"%1\"").arg(s.user.toUpper()));
        c.run(QStringLiteral("GRANT ALL ON ZAHLUNGEN TO \"%1\"").arg(s.user.toUpper()));
        c.commit();
    }
    // A random name keeps runs that share the server's directory from meeting in one file.
    const QString served =
        s.dbDir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".fdb");
    ASSERT_TRUE(QFile::copy(local, served));
    // The digits are Qt's hexadecimal flags, not octal ones: each 6 is read and write, for owner,
    // user, group and others. The server can then open the copy under its own account.
    QFile::setPermissions(served, QFileDevice::Permissions(0x6666));
    const QString remote = s.host + QLatin1Char(':') + served;
    {
        testdb::Conn clerk(remote, s.user, s.password);
        clerk.run("INSERT INTO OFFENEPOSTEN (KUNDENNR, BELEGBETRAG, BELEGTYP, OPART, BELEGWAEHRUNG, "
                  "BELEGWAEHRUNG_KURSZUEURO) VALUES (7, 100, 0, 0, 'EUR', 1)");
        // The file belongs to this test alone, so the highest number is the item just inserted.
        const int opnr = clerk.scalar("SELECT MAX(OPNR) FROM OFFENEPOSTEN").toInt();
        // Each step makes the triggers write to the customer, on whom the clerk has no rights: the
        // payment closes the invoice, its delete reopens it, the GUT row gives a credit of 30, and
        // closing by hand adds turnover.
        clerk.run("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BETRAG_STAMMWAEHRUNG, "
                  "BUCHUNGSTYP) VALUES (:O, CURRENT_DATE, 100, 100, 100, 'ÜBW')",
                  {{QStringLiteral("O"), opnr}});
        clerk.run("DELETE FROM ZAHLUNGEN WHERE OPNR = :O", {{QStringLiteral("O"), opnr}});
        clerk.run("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BETRAG_STAMMWAEHRUNG, "
                  "BUCHUNGSTYP) VALUES (:O, CURRENT_DATE, -30, -30, -30, 'GUT')",
                  {{QStringLiteral("O"), opnr}});
        clerk.run("UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j' WHERE OPNR = :O",
                  {{QStringLiteral("O"), opnr}});
        clerk.commit();
        // The proof that the clerk has no access of his own to the addresses. It comes after the
        // commit, so the rollback that follows loses nothing.
        EXPECT_THROW(clerk.scalar("SELECT OPS FROM ADRESSEN"), db::Error);
        clerk.tr.rollback();
    }
    // Read through the file once the server let it go: the clerk may not read addresses.
    const auto adr = [&](const char* column) {
        return testdb::committed(
                   served,
                   QStringLiteral("SELECT %1 FROM ADRESSEN WHERE KUNDENNR = 7").arg(QLatin1String(column)))
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(adr("OPS"), 0);
    // The item was closed by hand, so the full 100 count although most of it is unpaid.
    EXPECT_DOUBLE_EQ(adr("GESAMTUMSATZ"), 100);
    // The credit booked went straight back onto the open invoice, by the procedure's rights.
    EXPECT_DOUBLE_EQ(adr("GUTHABENKONTO_BETRAG"), 0);
    // Two rows: the one the clerk booked and the one that put the credit back onto the invoice.
    EXPECT_EQ(
        testdb::committed(served, QStringLiteral("SELECT COUNT(*) FROM ZAHLUNGEN WHERE BUCHUNGSTYP = 'GUT'"))
            .toInt(),
        2);
    EXPECT_DOUBLE_EQ(adr("STATUS"), 2);
    QFile::remove(served);
}

} // namespace

TEST_F(Items, TheBilledUntilReorganisationFollowsEachCustomersBookedPeriodicInvoices) {
    // This customer has no invoice at all, so the old date has to be cleared and not just left
    // alone.
    customer(101);
    // stale dates from before the rule: one customer billed by a periodic invoice, one never
    c.run("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGDATUM, KUNDENNR, REGELMAESSIGE_RECHNUNG, "
          "REGELMAESSIG_ABGERECHNET_BIS) VALUES (9001, 0, 1, '2026-12-01', 100, 'j', '2026-12-31')");
    // Has the later date but status 0. If it counted, the result would be 30 June 2027 and not 31
    // December 2026.
    c.run("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGDATUM, KUNDENNR, REGELMAESSIGE_RECHNUNG, "
          "REGELMAESSIG_ABGERECHNET_BIS) VALUES (9002, 0, 0, '2026-12-01', 100, 'j', '2027-06-30')");
    // after the invoices' own triggers
    c.run("UPDATE ADRESSEN SET ABRECHNUNG_BIS = '2020-01-31' WHERE KUNDENNR IN (100, 101)");
    // Works the date out anew from the invoices, whatever stood there before: both customers hold
    // 31 January 2020 at this point.
    c.run("EXECUTE PROCEDURE SP_REORG_REGEL_ABRECH");
    EXPECT_EQ(c.scalar("SELECT ABRECHNUNG_BIS FROM ADRESSEN WHERE KUNDENNR = 100").toDate(),
              QDate(2026, 12, 31))
        << "the open invoice does not count";
    EXPECT_TRUE(c.scalar("SELECT ABRECHNUNG_BIS FROM ADRESSEN WHERE KUNDENNR = 101").isNull());
}
