// The address table's triggers and the credit pay-out procedures, on a real database.
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

using db::Sql;

namespace {
using testdb::Params;

// An invalid QVariant, bound as SQL NULL.
const QVariant Null;

// Tests fill this by position, in the order number, customer, supplier, reseller: Address{1, "j"}
// is a customer and Address{1, "n", "j"} a supplier. What is left out stays 'n' or NULL, so an
// address is of no kind unless a test says so.
struct Address {
    int nr;
    QString kunde = QStringLiteral("n"), lieferant = QStringLiteral("n"), reseller = QStringLiteral("n");
    QVariant firma = Null, name = Null, plz = Null, kundenNr = Null;
};

// path has to be declared before c, which opens it. The tests work in one transaction of c and see
// their own changes there without a commit; only the two-clerk test commits, because a second
// connection has to see its data.
struct AddressTable : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    void SetUp() override { c.tr.start(); }
    QVariant col(int adressNr, const char* column) {
        // A column name cannot be a bound parameter, so it is put into the text; the address
        // number is bound.
        return c.scalar(
            QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = :A").arg(QLatin1String(column)),
            {{QStringLiteral("A"), adressNr}});
    }

    void insert(const Address& a) {
        // KUNDENNR is sent even when it is NULL, and the insert trigger then draws one if the
        // customer flag is set. LIEFERANTENNR and RESELLERNR are not in the list, so those numbers
        // can come only from the trigger.
        c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, LIEFERANT, RESELLER, FIRMA, NAME, PLZ, "
                             "KUNDENNR) VALUES (:A, :K, :L, :R, :F, :N, :P, :KNR)"),
              {{QStringLiteral("A"), a.nr},
               {QStringLiteral("K"), a.kunde},
               {QStringLiteral("L"), a.lieferant},
               {QStringLiteral("R"), a.reseller},
               {QStringLiteral("F"), a.firma},
               {QStringLiteral("N"), a.name},
               {QStringLiteral("P"), a.plz},
               {QStringLiteral("KNR"), a.kundenNr}});
    }
    // Switches on customer numbers that start with the postcode. It affects later inserts in the
    // same test, not numbers already given.
    void withPostcodeNumbers() { c.run(QStringLiteral("UPDATE DEFAULTSETTINGS SET KUNDENNRMITPLZ = 'j'")); }
};

TEST_F(AddressTable, InsertDrawsTheNumberOfEveryKindThatIsSet) {
    // Each kind alone, then all three, then none, so a trigger that draws from the wrong generator
    // or ties two kinds together fails in at least one case.
    struct Case {
        const char *kunde, *lieferant, *reseller;
    } cases[] = {{"j", "n", "n"}, {"n", "j", "n"}, {"n", "n", "j"}, {"j", "j", "j"}, {"n", "n", "n"}};
    int nr = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(nr);
        // Read again in each round, because the cases before have already moved the generators on.
        const qint64 kg = c.generator("G_KUNDENNR"), lg = c.generator("G_LIEFERANTENNR"),
                     rg = c.generator("G_RESELLERNR");
        Address a{++nr};
        a.kunde = QLatin1String(k.kunde);
        a.lieferant = QLatin1String(k.lieferant);
        a.reseller = QLatin1String(k.reseller);
        insert(a);
        // Checks the column and the generator together. A set flag must move the generator by
        // exactly one and store that value; a flag that is not set must leave the column NULL and
        // use up no number.
        const auto expect = [&](const char* column, const QString& flag, const char* generator,
                                qint64 before) {
            if (flag == QLatin1String("j")) {
                EXPECT_EQ(col(nr, column).toLongLong(), before + 1) << column;
                EXPECT_EQ(c.generator(generator), before + 1) << generator;
            } else {
                EXPECT_TRUE(col(nr, column).isNull()) << column;
                EXPECT_EQ(c.generator(generator), before) << generator;
            }
        };
        expect("KUNDENNR", a.kunde, "G_KUNDENNR", kg);
        expect("LIEFERANTENNR", a.lieferant, "G_LIEFERANTENNR", lg);
        expect("RESELLERNR", a.reseller, "G_RESELLERNR", rg);
    }
    // A customer number given with the row is kept and draws nothing.
    const qint64 kg = c.generator("G_KUNDENNR");
    Address given{200, QStringLiteral("j")};
    // The trigger draws only when the number is missing, so 4711 stays and the generator stands
    // still. The tests below rely on this to create customers with chosen numbers.
    given.kundenNr = 4711;
    insert(given);
    EXPECT_EQ(col(200, "KUNDENNR").toInt(), 4711);
    EXPECT_EQ(c.generator("G_KUNDENNR"), kg);
}

TEST_F(AddressTable, UpdateDrawsMissingNumbersAndNeverClearsOne) {
    withPostcodeNumbers(); // a customer made later gets a plain number even so
    Address supplier{1, QStringLiteral("n"), QStringLiteral("j")};
    // With the setting on, an insert as a customer would join this postcode to the number. The
    // expected kg + 1 further down shows that the update trigger does not do so.
    supplier.plz = QStringLiteral("10115");
    insert(supplier);
    // Kept as the value to compare with, since later updates must not draw a second supplier
    // number.
    const QVariant lief = col(1, "LIEFERANTENNR");
    const qint64 kg = c.generator("G_KUNDENNR"), rg = c.generator("G_RESELLERNR");

    // Turns an existing supplier into a customer and reseller as well: the two missing numbers are
    // drawn, the one already there stays.
    c.run(QStringLiteral("UPDATE ADRESSEN SET KUNDE = 'j', RESELLER = 'j' WHERE ADRESSNR = 1"));
    EXPECT_EQ(col(1, "KUNDENNR").toLongLong(), kg + 1);
    EXPECT_EQ(col(1, "RESELLERNR").toLongLong(), rg + 1);
    EXPECT_EQ(col(1, "LIEFERANTENNR"), lief);

    // Clearing the flags, and even the numbers themselves, keeps every number.
    c.run(QStringLiteral("UPDATE ADRESSEN SET KUNDE = 'n', LIEFERANT = 'n', RESELLER = 'n', KUNDENNR = NULL, "
                         "LIEFERANTENNR = NULL, RESELLERNR = NULL WHERE ADRESSNR = 1"));
    // The update set the numbers to NULL explicitly, so the trigger must have put the old values
    // back. Had it drawn new ones instead, there would be no flag to draw them for.
    EXPECT_EQ(col(1, "KUNDENNR").toLongLong(), kg + 1);
    EXPECT_EQ(col(1, "RESELLERNR").toLongLong(), rg + 1);
    EXPECT_EQ(col(1, "LIEFERANTENNR"), lief);

    // Setting a flag again draws nothing new.
    c.run(QStringLiteral("UPDATE ADRESSEN SET KUNDE = 'j' WHERE ADRESSNR = 1"));
    EXPECT_EQ(col(1, "KUNDENNR").toLongLong(), kg + 1);
    // The column alone would not show a number drawn and thrown away; the generator does. Over the
    // whole test it has moved by one.
    EXPECT_EQ(c.generator("G_KUNDENNR"), kg + 1);
    EXPECT_EQ(c.generator("G_RESELLERNR"), rg + 1);
}

TEST_F(AddressTable, DisplayNameIsTheCompanyOrElseTheName) {
    // Three starting points: company and name, name only, and neither. The display name is not
    // part of the insert, so what is read back was set by the trigger.
    Address both{1, QStringLiteral("j")};
    both.firma = QStringLiteral("Müller & Co.");
    both.name = QStringLiteral("Hans Müller");
    insert(both);
    Address person{2, QStringLiteral("j")};
    person.name = QStringLiteral("Erika Muster");
    insert(person);
    insert(Address{3, QStringLiteral("j")});
    EXPECT_EQ(col(1, "DISPLAYNAME").toString(), QStringLiteral("Müller & Co."));
    EXPECT_EQ(col(2, "DISPLAYNAME").toString(), QStringLiteral("Erika Muster"));
    EXPECT_TRUE(col(3, "DISPLAYNAME").isNull());

    // The trigger derives the display name again on each of these updates. Removing the company
    // falls back to "Hans Müller", adding one replaces "Erika Muster", and a value typed into
    // DISPLAYNAME is overwritten, here with NULL because address 3 has neither source.
    c.run(QStringLiteral("UPDATE ADRESSEN SET FIRMA = NULL WHERE ADRESSNR = 1"));
    c.run(QStringLiteral("UPDATE ADRESSEN SET FIRMA = 'Muster GmbH' WHERE ADRESSNR = 2"));
    c.run(QStringLiteral("UPDATE ADRESSEN SET DISPLAYNAME = 'von Hand' WHERE ADRESSNR = 3"));
    EXPECT_EQ(col(1, "DISPLAYNAME").toString(), QStringLiteral("Hans Müller"));
    EXPECT_EQ(col(2, "DISPLAYNAME").toString(), QStringLiteral("Muster GmbH"));
    EXPECT_TRUE(col(3, "DISPLAYNAME").isNull());
}

TEST_F(AddressTable, CustomerNumberWithPostcodeAndItsFallbacks) {
    // Off by default: a plain generator number.
    qint64 next = c.generator("G_KUNDENNR") + 1;
    // The postcode is present but the setting is still off, so it must have no effect.
    Address off{1, QStringLiteral("j")};
    off.plz = QStringLiteral("10115");
    insert(off);
    EXPECT_EQ(col(1, "KUNDENNR").toLongLong(), next);

    withPostcodeNumbers();
    // The size limits in the table below count on three digits. With 107, postcode 2147484 gives
    // 2147484107, above 2147483647, so the fallback applies; with a two-digit 57 it would give
    // 214748457, which fits, and the case would fail. RDB$DATABASE has one row, so GEN_ID runs
    // once.
    c.scalar(QStringLiteral("SELECT GEN_ID(G_KUNDENNR, 100) FROM RDB$DATABASE")); // three-digit values
    // combined tells whether the number is expected to be postcode plus generator value, or the
    // plain generator value.
    struct Case {
        const char* plz;
        bool combined;
    } cases[] = {
        {"10115", true},     {"01067", true},   // leading zero: the digits read as one integer
        {"D-10115", false},  {"1011 5", false}, // not all digits
        {"", false},         {nullptr, false},  // no postcode
        {"99999999", false},                    // 8 + 3 digits do not fit the column
        {"2147484", false},                     // 10 digits, above the largest integer
        {"2147", true},                         // 7 digits fit
    };
    int nr = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.plz ? k.plz : "null");
        // Peeks at the value the insert will draw, without drawing it.
        next = c.generator("G_KUNDENNR") + 1;
        Address a{++nr, QStringLiteral("j")};
        // A nullptr leaves a.plz at NULL, which tests a missing postcode.
        if (k.plz) a.plz = QLatin1String(k.plz);
        insert(a);
        // Joins as text and then reads one integer, which drops a leading zero: "01067" and 104
        // give "01067104", stored as 1067104.
        const qint64 expected =
            k.combined ? (QLatin1String(k.plz) + QString::number(next)).toLongLong() : next;
        EXPECT_EQ(col(nr, "KUNDENNR").toLongLong(), expected);
        // One number is used up per insert, also when the combined form is rejected, so the
        // fallback must reuse the value already drawn instead of drawing another.
        EXPECT_EQ(c.generator("G_KUNDENNR"), next);
    }

    // The combined number is taken already: the plain generator value.
    next = c.generator("G_KUNDENNR") + 1;
    Address taken{50, QStringLiteral("j")};
    // Occupies the number that the next customer from 10115 would get. It is given explicitly and
    // so draws nothing, which keeps next correct for address 51.
    taken.kundenNr = (QStringLiteral("10115") + QString::number(next)).toLongLong();
    insert(taken);
    Address a{51, QStringLiteral("j")};
    a.plz = QStringLiteral("10115");
    insert(a);
    // Address 51 would build the number that address 50 holds, so it must fall back to the plain
    // value instead of failing or repeating it.
    EXPECT_EQ(col(51, "KUNDENNR").toLongLong(), next);

    // Suppliers get no customer number at all.
    Address supplier{52, QStringLiteral("n"), QStringLiteral("j")};
    // The setting is on and the postcode valid, yet there is no customer flag, so the column must
    // stay NULL.
    supplier.plz = QStringLiteral("10115");
    insert(supplier);
    EXPECT_TRUE(col(52, "KUNDENNR").isNull());
}

TEST_F(AddressTable, DeletingAnAddressRemovesItsHandlesAndCategories) {
    insert(Address{1, QStringLiteral("j")});
    insert(Address{2, QStringLiteral("j")});
    // Both addresses get the same set of rows; those of address 2 show whether the delete reaches
    // too far. The letter before the number keeps the handles distinct, such as R1, S1 and R2.
    for (int a : {1, 2}) {
        const Params p{{QStringLiteral("A"), a}};
        c.run(QStringLiteral("INSERT INTO RIPEDATEN (RIPE_HANDLE, ADRESSNR) VALUES ('R' || :A, :A)"), p);
        c.run(QStringLiteral("INSERT INTO RIPEDATEN (RIPE_HANDLE, ADRESSNR) VALUES ('S' || :A, :A)"), p);
        c.run(QStringLiteral("INSERT INTO COCODATEN (COCO_HANDLE, ADRESSNR) VALUES ('C' || :A, :A)"), p);
        c.run(
            QStringLiteral("INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (:A, 7)"),
            p);
        c.run(
            QStringLiteral("INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (:A, 8)"),
            p);
    }
    // Only the address is deleted by the test. The dependent rows have to go through the
    // database's own rules.
    c.run(QStringLiteral("DELETE FROM ADRESSEN WHERE ADRESSNR = 1"));
    for (const char* table : {"RIPEDATEN", "COCODATEN", "NEWSLETTERKATZUORDNUNGEN"}) {
        SCOPED_TRACE(table);
        const QString count =
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ADRESSNR = :A").arg(QLatin1String(table));
        EXPECT_EQ(c.scalar(count, {{QStringLiteral("A"), 1}}).toInt(), 0);
        // Without this check, a trigger that empties the whole table would pass.
        EXPECT_GT(c.scalar(count, {{QStringLiteral("A"), 2}}).toInt(), 0); // the other address keeps its rows
    }
}

// Customer credit comes from GUT payments: minus those on invoice items, plus those on credit-note items.
// The items are closed: an open invoice would take the credit at once.
struct Credit : AddressTable {
    // Item numbers are counted here and increased before use, so the first is 900001. They do not
    // draw on G_OFFENEPOSTENID, which the pay-out tests compare before and after.
    int nextOp = 900000;
    // Type 0 is an invoice and 1 a credit note. The amount of 100 is the same for all items and
    // plays no part in the credit, which comes from the payments. Returns the item number for
    // payment().
    int item(int kundenNr, int belegTyp, int opArt = 0) {
        const int op = ++nextOp;
        c.run(QStringLiteral("INSERT INTO OFFENEPOSTEN (OPNR, KUNDENNR, BELEGTYP, OPART, BELEGBETRAG, "
                             "BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, ABGESCHLOSSEN) "
                             "VALUES (:O, :K, :T, :A, 100, 'EUR', 1, 'j')"),
              {{QStringLiteral("O"), op},
               {QStringLiteral("K"), kundenNr},
               {QStringLiteral("T"), belegTyp},
               {QStringLiteral("A"), opArt}});
        return op;
    }
    // Currency is EUR at rate 1, so the same amount is right for all three columns. The sign is
    // that of the booking, not of the credit: on an invoice, -50 means 50 of credit.
    void payment(int op, double stamm, const char* typ = "GUT") {
        c.run(QStringLiteral("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, "
                             "BETRAG_STAMMWAEHRUNG, BUCHUNGSTYP, WAEHRUNG, WAEHRUNG_KURSZUMEURO) "
                             "VALUES (:O, CURRENT_DATE, :B, :B, :B, :T, 'EUR', 1)"),
              {{QStringLiteral("O"), op},
               {QStringLiteral("B"), stamm},
               {QStringLiteral("T"), QLatin1String(typ)}});
    }
    // A customer with the given credit, made of one GUT payment on an invoice item.
    void customer(int adressNr, int kundenNr, double credit) {
        Address a{adressNr, QStringLiteral("j")};
        a.kundenNr = kundenNr;
        a.firma = QStringLiteral("Firma %1").arg(kundenNr);
        insert(a);
        // The sign is turned because payments on invoices count as minus: a credit of 50 is booked
        // as -50, a credit of -10 as +10. With a credit of 0 no item or payment is written at all.
        if (credit != 0) payment(item(kundenNr, 0), -credit);
        // Has to follow the payment, so that the address trigger sums it up before a test reads
        // the balance.
        touch(kundenNr);
    }
    // Sets the number to itself: no value is changed, but the update trigger runs and works out
    // the balance again from the payments.
    void touch(int kundenNr) {
        c.run(QStringLiteral("UPDATE ADRESSEN SET KUNDENNR = KUNDENNR WHERE KUNDENNR = :K"),
              {{QStringLiteral("K"), kundenNr}});
    }
    double balance(int kundenNr) {
        return c
            .scalar(QStringLiteral("SELECT GUTHABENKONTO_BETRAG FROM ADRESSEN WHERE KUNDENNR = :K"),
                    {{QStringLiteral("K"), kundenNr}})
            .toDouble();
    }
    // Counts the items marked as credit pay-outs. The items that item() writes do not set this
    // mark and are left out.
    int payouts(int kundenNr) {
        return c
            .scalar(QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE KUNDENNR = :K AND "
                                   "GUTHABEN_RUECKUEBERWEISUNG = 'j'"),
                    {{QStringLiteral("K"), kundenNr}})
            .toInt();
    }
    void payOut(int kundenNr) {
        c.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABENKONTO_IN_GUTSCHRIFT(:K)"),
              {{QStringLiteral("K"), kundenNr}});
    }
};

TEST_F(Credit, UpdateTriggerKeepsTheBalanceFromGutPayments) {
    // Starts without any payment, so the balance below comes only from the bookings made in this
    // test.
    customer(1, 500, 0);
    EXPECT_DOUBLE_EQ(balance(500), 0);
    payment(item(500, 0), -50);        // overpaid invoice: +50
    payment(item(500, 1), -20);        // credit note paid out: -20
    payment(item(500, 0), -99, "BAR"); // not a GUT booking
    payment(item(500, 0, 1), -99);     // another item kind
    customer(2, 501, 40);              // another customer's credit
    // The bookings were made after customer() had touched the address, so the trigger has to run
    // once more.
    touch(500);
    // 50 from the invoice less 20 from the credit note. Counting the BAR payment or the other item
    // kind would add 99 each, and customer 501 another 40, so a missing condition shows in the
    // result.
    EXPECT_DOUBLE_EQ(balance(500), 30);
    EXPECT_DOUBLE_EQ(balance(501), 40);
}

TEST_F(Credit, SinglePayOutWritesACreditNoteItemAndItsPayment) {
    c.run(QStringLiteral(
        "INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, KURSZUEURO) VALUES ('USD', 'Dollar', 1.1)"));
    // The credit is held in euros; the customer's currency is set only afterwards, so the pay-out
    // has to convert 50 at the rate of 1.1.
    customer(1, 600, 50);
    c.run(QStringLiteral(
        "UPDATE ADRESSEN SET NAME = 'Hans', STRASSE = 'Weg 1', LANDESKENNZAHL = 'D', PLZ = '10115', "
        "ORT = 'Berlin', USTID = 'DE123', WAEHRUNG_VK = 'USD' WHERE ADRESSNR = 1"));
    // Stops here if the starting credit is wrong, since the amounts below all follow from it.
    ASSERT_DOUBLE_EQ(balance(600), 50);
    // Taken before the pay-out, so that the new item must carry the next generator value.
    const qint64 opGen = c.generator("G_OFFENEPOSTENID");
    payOut(600);

    Sql op(&c.db, &c.tr);
    op.setSql(QStringLiteral(
        "SELECT * FROM OFFENEPOSTEN WHERE KUNDENNR = 600 AND GUTHABEN_RUECKUEBERWEISUNG = 'j'"));
    op.execute();
    ASSERT_TRUE(op.next());
    EXPECT_EQ(op.value(QStringLiteral("OPNR")).toLongLong(), opGen + 1);
    // 50 euros times 1.1. The comparison allows a tiny difference because 1.1 has no exact binary
    // form.
    EXPECT_NEAR(op.value(QStringLiteral("BELEGBETRAG")).toDouble(), 55.0, 1e-9); // in the customer's currency
    EXPECT_EQ(op.value(QStringLiteral("BELEGDATUM")).toDate(), QDate::currentDate());
    EXPECT_EQ(op.value(QStringLiteral("FAELLIGAM")).toDate(), QDate::currentDate());
    // Type 1 and kind 0 make it an ordinary credit note, the kind whose GUT payments enter the
    // balance with a plus sign.
    EXPECT_EQ(op.value(QStringLiteral("BELEGTYP")).toInt(), 1);
    EXPECT_EQ(op.value(QStringLiteral("OPART")).toInt(), 0);
    EXPECT_EQ(op.value(QStringLiteral("BELEGWAEHRUNG")).toString(), QStringLiteral("USD"));
    EXPECT_NEAR(op.value(QStringLiteral("BELEGWAEHRUNG_KURSZUEURO")).toDouble(), 1.1, 1e-9);
    EXPECT_EQ(op.value(QStringLiteral("KUNDENFIRMA")).toString(), QStringLiteral("Firma 600"));
    EXPECT_EQ(op.value(QStringLiteral("KUNDENNAME")).toString(), QStringLiteral("Hans"));
    EXPECT_EQ(op.value(QStringLiteral("KUNDENLAND")).toString(), QStringLiteral("D"));
    // Postcode and town are joined without a space; the test fixes this exact form.
    EXPECT_EQ(op.value(QStringLiteral("KUNDENPLZORT")).toString(), QStringLiteral("10115Berlin"));
    EXPECT_EQ(op.value(QStringLiteral("KUNDENSTRASSE")).toString(), QStringLiteral("Weg 1"));
    EXPECT_EQ(op.value(QStringLiteral("KUNDENUMSTID")).toString(), QStringLiteral("DE123"));
    EXPECT_EQ(op.value(QStringLiteral("ZAHLUNGSART")).toString().trimmed(), QStringLiteral("GUB"));
    EXPECT_EQ(op.value(QStringLiteral("LASTSCHRIFT")).toString(), QStringLiteral("j"));
    EXPECT_EQ(op.value(QStringLiteral("TAGENETTO")).toInt(), 0);
    // Fetched while the row is still current; it leads to the matching payment below.
    const int opnr = op.value(QStringLiteral("OPNR")).toInt();
    // A second row would mean that the credit had been paid out twice.
    EXPECT_FALSE(op.next());
    op.close();

    Sql z(&c.db, &c.tr);
    z.setSql(QStringLiteral("SELECT * FROM ZAHLUNGEN WHERE OPNR = :O"));
    z.setInt(QStringLiteral("O"), opnr);
    z.execute();
    ASSERT_TRUE(z.next());
    EXPECT_EQ(z.value(QStringLiteral("BESCHREIBUNG")).toString(),
              QStringLiteral("Auszahlungsbuchung Guthabenkonto"));
    // Minus 55 in the customer's currency, but minus 50 in the base currency, and the credit is
    // summed in the latter. Being on a credit note it counts with its own sign: 50 - 50 = 0.
    EXPECT_NEAR(z.value(QStringLiteral("BETRAG")).toDouble(), -55.0, 1e-9);
    EXPECT_NEAR(z.value(QStringLiteral("BETRAG_BELEGWAEHRUNG")).toDouble(), -55.0, 1e-9);
    EXPECT_NEAR(z.value(QStringLiteral("BETRAG_STAMMWAEHRUNG")).toDouble(), -50.0, 1e-9);
    EXPECT_EQ(z.value(QStringLiteral("BUCHUNGSTYP")).toString().trimmed(), QStringLiteral("GUT"));
    EXPECT_EQ(z.value(QStringLiteral("DATUM")).toDate(), QDate::currentDate());
    EXPECT_EQ(z.value(QStringLiteral("WAEHRUNG")).toString().trimmed(), QStringLiteral("USD"));
    EXPECT_NEAR(z.value(QStringLiteral("WAEHRUNG_KURSZUMEURO")).toDouble(), 1.1, 1e-9);
    EXPECT_EQ(z.value(QStringLiteral("NICHT_BERECHNEN")).toString(), QStringLiteral("j"));
    EXPECT_FALSE(z.next());
    z.close();

    // The credit is used up: a second pay-out writes nothing.
    EXPECT_NEAR(balance(600), 0, 1e-9);
    payOut(600);
    EXPECT_EQ(payouts(600), 1);
}

TEST_F(Credit, NoCreditOrNegativeCreditOrUnknownCustomerPaysNothing) {
    customer(1, 700, 0);
    // A negative credit means the customer owes it, so nothing may be paid out.
    customer(2, 701, -10);
    ASSERT_DOUBLE_EQ(balance(701), -10);
    // Read after the customers are set up, because customer() writes an item of its own for 701.
    const qint64 opGen = c.generator("G_OFFENEPOSTENID");
    const int items = c.scalar(QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN")).toInt();
    // 799 was not created; the procedure must accept an unknown number without an error and
    // without writing.
    for (int k : {700, 701, 799})
        payOut(k);
    // Both balances, 0 and -10, lie above a limit of -100. They still must not be paid, so the
    // limit does not replace the rule that a credit has to be positive.
    c.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABEN_IN_GUTSCHRIFTEN(-100)"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN")).toInt(), items);
    // Not even an item number may be used up when there is nothing to pay.
    EXPECT_EQ(c.generator("G_OFFENEPOSTENID"), opGen);
    EXPECT_DOUBLE_EQ(balance(701), -10);
}

TEST_F(Credit, PayOutAboveALimitPaysEveryCustomerWithMoreCredit) {
    customer(1, 800, 50);
    customer(2, 801, 30);
    customer(3, 802, 0);
    customer(4, 803, -10);
    // Only 50 is above 40, so customer 801 with 30 stays unpaid and keeps the credit for the next
    // run.
    c.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABEN_IN_GUTSCHRIFTEN(40)"));
    EXPECT_EQ(payouts(800), 1);
    EXPECT_EQ(payouts(801), 0);
    // The limit itself is excluded: 801 with 30 is paid, 802 with 0 is not. Customer 800 stays at
    // one pay-out because the first run brought the balance down to 0.
    c.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABEN_IN_GUTSCHRIFTEN(0)"));
    EXPECT_EQ(payouts(800), 1);
    EXPECT_EQ(payouts(801), 1);
    EXPECT_EQ(payouts(802), 0);
    EXPECT_EQ(payouts(803), 0);
    for (int k : {800, 801})
        EXPECT_NEAR(balance(k), 0, 1e-9);
}

TEST_F(Credit, ASecondClerkPayingTheSameCreditGetsALockConflict) {
    customer(1, 900, 25);
    // Another connection sees only committed data, so the customer and the credit are committed
    // before the second clerk starts.
    c.tr.commit();
    c.tr.start();
    // A second connection to the same database copy, with its own transaction, plays the other
    // clerk.
    testdb::Conn other{path};
    other.tr.start();

    payOut(900); // not committed yet
    try {
        // Run while the first pay-out is still open. It must fail at once on the locked row; if it
        // went through, the same 25 would be paid twice.
        other.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABENKONTO_IN_GUTSCHRIFT(900)"));
        // Reached only if no error was thrown, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "the second pay-out ran";
    } catch (const db::Error& e) {
        // isc_update_conflict (no-wait: the row is locked by the first pay-out)
        EXPECT_TRUE(e.hasGds(335544451L)) << e.message().toStdString();
    }
    // Ends the failed attempt, so that the retry below begins a new transaction after the first
    // clerk's commit and sees the credit as used up.
    other.tr.rollback();
    c.tr.commit();

    // After the first committed, the second finds no credit left.
    other.tr.start();
    // The same call now runs without an error but finds a balance of 0, so it writes nothing.
    other.run(QStringLiteral("EXECUTE PROCEDURE SP_GUTHABENKONTO_IN_GUTSCHRIFT(900)"));
    other.tr.commit();
    c.tr.start();
    // Counts over both attempts: one pay-out came from the first clerk and none from the second.
    EXPECT_EQ(payouts(900), 1);
    EXPECT_NEAR(balance(900), 0, 1e-9);
}
} // namespace
