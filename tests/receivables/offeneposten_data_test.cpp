// The open-items data module without its window: new items, the field rules, the search, the
// credit-account booking and the delete rules, on a real database.
#include "receivables/uOffenePostenData.h"

#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Every test runs on its own fixture object and its own database file. The members depend on their
// order: the connection needs path, t points into dm, and on destruction dm goes before the
// connection it was given.
struct OPData : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    testdb::DialogRecorder dialogs;
    TdmOffenePostenVerwaltung dm;
    db::Table* t = dm.IBOffenePostenTable;

    // Sets up the master data the field rules read: customer 10 has a dunning type of 14 days,
    // customer 11 has none, payment type LS brings 7 net days and 2 % discount within 5 days, and
    // a euro is 1.085 dollars.
    void SetUp() override {
        c.tr.start();
        c.run("INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAHNSTUFE1_FRIST) VALUES (901, 'Standard', "
              "14)");
        c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, NAME, MAHNART, STATUS) "
              "VALUES (1, 'j', 10, 'Nordlicht GmbH', 'Krause', 901, 1)");
        c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, NAME, STATUS) VALUES (2, 'j', 11, 'Ohne "
              "Mahnart', 1)");
        c.run("INSERT INTO ZAHLUNGSARTEN (ZAHLUNGSART, BESCHREIBUNG, LASTSCHRIFTEINZUG, KREDITKARTE, "
              "ABBUCHUNG, "
              "NETTOTAGE, MAHNEN, SKONTOTAGE, SKONTOSATZ) VALUES ('LS', 'Lastschrift', 'j', 'n', 'n', 7, "
              "'n', 5, 2)");
        c.run("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, KURSZUEURO) VALUES ('USD', 'Dollar', 1.085)");
        // Committed before the module opens its tables, so that its reads find these rows even
        // from another transaction. Retaining keeps c.tr usable for the statements the tests run
        // later.
        c.commitRetaining();
        dm.SetDatabase(&c.db);
        dm.OpenData();
    }
    // Works on the record the table stands on at the moment of the call, so a locate, post or
    // cancel in between changes what the same name returns.
    db::Field* f(const char* name) { return t->fieldByName(QLatin1String(name)); }
    // A new item of the customer, saved.
    int newItem(int kundenNr, const QDate& belegDatum, int tageNetto) {
        // The fields are set one after another through the table, so the module's rules run as
        // they would for typed input. The amount of 100 is what the discount test reckons with.
        t->append();
        f("KUNDENNR")->setValue(kundenNr);
        f("BELEGDATUM")->setValue(belegDatum.startOfDay());
        f("TAGENETTO")->setValue(tageNetto);
        f("BELEGBETRAG")->setValue(100.0);
        f("BELEGWAEHRUNG")->setValue(QStringLiteral("EUR"));
        t->post();
        // The number is read only after the post, when the item is saved. The table still stands
        // on the new item then, and the tests rely on that when they call f or edit straight
        // afterwards.
        return f("OPNR")->asInteger();
    }
};

TEST_F(OPData, ANewItemStartsWithTheDefaults) {
    // The defaults have to be there right after the append, before any field is typed. Nothing is
    // posted, and the cancel at the end drops the record.
    t->append();
    EXPECT_EQ(f("BELEGDATUM")->asDate(), QDate::currentDate());
    for (const char* n : {"ABGESCHLOSSEN", "LASTSCHRIFT", "ABBUCHUNG", "KREDITKARTE", "MAHNBESCHEID",
                          "UNEINBRINGLICH", "GUTHABEN_RUECKUEBERWEISUNG"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("n")) << n;
    for (const char* n : {"MAHNGEBUEHRBERECHNEN", "MAHNEN", "RLV_BERECHNEN"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("j")) << n;
    for (const char* n : {"BISHERBEZAHLT", "BELEGBETRAG", "MAHNSTUFE", "TAGENETTO", "OPART", "BELEGTYP"}) {
        // Checked apart from the value, because the default has to be a stored zero and not an
        // empty column.
        EXPECT_FALSE(f(n)->isNull()) << n;
        EXPECT_EQ(f(n)->asFloat(), 0) << n;
    }
    t->cancel();
}

TEST_F(OPData, TheNextDunningDateIsSetOnInsertButNotOnceDunned) {
    const QDate d(2026, 3, 1);
    // Both items are due on 11 March, 10 days after the voucher date. Customer 10 is dunned on 25
    // March, 14 days of the dunning type later, customer 11 on the due date itself.
    struct Case {
        int kundenNr, tage;
        QDate next;
    } cases[] = {{10, 10, d.addDays(14 + 10)}, {11, 10, d.addDays(10)}}; // without a dunning type: 0 days
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kundenNr);
        newItem(k.kundenNr, d, k.tage);
        EXPECT_EQ(f("NAECHSTEMAHNUNG")->asDate(), k.next);
        EXPECT_EQ(f("FAELLIGAM")->asDate(), d.addDays(k.tage));
    }
    // Dunned once: a new voucher date moves the due date, not the dunning date.
    newItem(10, d, 10);
    // The level is posted on its own, so the date change that follows meets an item already stored
    // as dunned.
    t->edit();
    f("MAHNSTUFE")->setValue(1);
    t->post();
    t->edit();
    f("BELEGDATUM")->setValue(d.addDays(5).startOfDay());
    t->post();
    EXPECT_EQ(f("FAELLIGAM")->asDate(), d.addDays(15));
    // Still 1 March plus 24 days. Had the new voucher date been used, it would be 29 days, 5 more.
    EXPECT_EQ(f("NAECHSTEMAHNUNG")->asDate(), d.addDays(24));
}

TEST_F(OPData, APaymentTypeCopiesItsTermsAndTheDiscountIsShown) {
    QString skonto;
    // Each emission overwrites the text, so the check below sees the last one sent, after the
    // payment type was chosen.
    QObject::connect(&dm, &TdmOffenePostenVerwaltung::skontoChanged, [&](const QString& s) { skonto = s; });
    newItem(10, QDate(2026, 3, 1), 30);
    t->edit();
    // The assignment alone copies the terms; the checks run while the item is still being edited.
    // The 30 net days give way to 7, which moves the due date from 31 March to 8 March.
    f("ZAHLUNGSART")->setValue(QStringLiteral("LS"));
    EXPECT_EQ(f("LASTSCHRIFT")->asString(), QStringLiteral("j"));
    EXPECT_EQ(f("MAHNEN")->asString(), QStringLiteral("n"));
    EXPECT_EQ(f("TAGENETTO")->asInteger(), 7);
    EXPECT_EQ(f("SKONTOTAGE")->asInteger(), 5);
    EXPECT_EQ(f("FAELLIGAM")->asDate(), QDate(2026, 3, 8));
    // 100 less 2 % is 98.
    EXPECT_EQ(skonto, QStringLiteral("Betrag abzgl. Skonto: 98.00"));
    t->post();
}

TEST_F(OPData, ANewCurrencyAsksBeforeItsRateReplacesTheStoredOne) {
    newItem(10, QDate(2026, 3, 1), 0);
    t->edit();
    f("BELEGWAEHRUNG_KURSZUEURO")->setValue(1.0);
    // The answer must be set before the assignment, because the question is put and answered
    // inside setValue.
    dialogs.answer = vcl::mrNo;
    f("BELEGWAEHRUNG")->setValue(QStringLiteral("USD"));
    EXPECT_EQ(dialogs.last(),
              QStringLiteral("Wirklich neuen Wechselkurs in Beleg übernehmen? Gespeichert ist ein "
                             "Kurs von 1,00000, der neue Kurs wäre 1,08500."));
    // A no refuses only the rate, not the currency: the item is now in USD with the rate 1 it had
    // before.
    EXPECT_DOUBLE_EQ(f("BELEGWAEHRUNG_KURSZUEURO")->asFloat(), 1.0);
    EXPECT_EQ(f("BELEGWAEHRUNG")->asString().trimmed(), QStringLiteral("USD"));
    dialogs.answer = vcl::mrYes;
    // The way through EUR makes the next assignment of USD a real change, so that the rate is
    // looked at again.
    f("BELEGWAEHRUNG")->setValue(QStringLiteral("EUR"));
    f("BELEGWAEHRUNG")->setValue(QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(f("BELEGWAEHRUNG_KURSZUEURO")->asFloat(), 1.085);
    // A stored rate of 0 is replaced without a question.
    f("BELEGWAEHRUNG_KURSZUEURO")->setValue(0.0);
    // The recorder still holds the earlier questions; without clearing it the next check could not
    // show that none was asked.
    dialogs.clear();
    f("BELEGWAEHRUNG")->setValue(QStringLiteral("EUR"));
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_DOUBLE_EQ(f("BELEGWAEHRUNG_KURSZUEURO")->asFloat(), 1.0);
    t->cancel();
}

TEST_F(OPData, ClosingByHandSetsThePaidDateAndAClosedItemIsNotDeleted) {
    newItem(10, QDate(2026, 3, 1), 0);
    // An empty text means the current item may be deleted; otherwise the text is the reason for
    // the refusal.
    EXPECT_TRUE(dm.DeleteRefusal().isEmpty());
    t->edit();
    f("ABGESCHLOSSEN")->setValue(QStringLiteral("j"));
    // The date is filled in as soon as the flag is set, before the post.
    EXPECT_EQ(f("GEZAHLTAM")->asDate(), QDate::currentDate());
    t->post();
    EXPECT_EQ(dm.DeleteRefusal(),
              QStringLiteral("OP ist bereits abgeschlossen und kann nicht gelöscht werden!"));
}

TEST_F(OPData, TakingAnAddressCopiesTheCustomerCutToTheColumns) {
    // The street has 45 characters, 5 more than the 40 the item keeps. The payment type is set so
    // that its terms can be seen to come along.
    c.run("UPDATE ADRESSEN SET STRASSE = :S, PLZ = '24103', ORT = 'Kiel', USTID = 'DE1', ZAHLUNGSART = 'LS' "
          "WHERE ADRESSNR = 1",
          {{QStringLiteral("S"), QString(45, QLatin1Char('x'))}});
    c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, NAME) VALUES (3, 'n', 'Interessent')");
    db::Table a;
    a.setDatabase(&c.db);
    a.setTableName(QStringLiteral("ADRESSEN"));
    a.setIndexFieldNames(QStringLiteral("ADRESSNR"));
    a.open();
    // The item has to be in insert mode first, since TakeCustomer writes into the current record.
    t->append();
    ASSERT_TRUE(a.locate(QStringLiteral("ADRESSNR"), 3));
    try {
        dm.TakeCustomer(a);
        ADD_FAILURE() << "a non-customer was taken";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    }
    // The refused call left the customer number empty and the record open, so the next call can
    // fill the same item.
    EXPECT_TRUE(f("KUNDENNR")->isNull());
    ASSERT_TRUE(a.locate(QStringLiteral("ADRESSNR"), 1));
    dm.TakeCustomer(a);
    EXPECT_EQ(f("KUNDENNR")->asInteger(), 10);
    EXPECT_EQ(f("KUNDENFIRMA")->asString(), QStringLiteral("Nordlicht GmbH"));
    EXPECT_EQ(f("KUNDENSTRASSE")->asString(), QString(40, QLatin1Char('x')));
    EXPECT_EQ(f("KUNDENPLZORT")->asString(), QStringLiteral("24103 Kiel"));
    EXPECT_EQ(f("TAGENETTO")->asInteger(), 7); // the payment type's terms came along
    f("BELEGBETRAG")->setValue(10.0);
    // The post shows that the shortened street fits its column in the database.
    t->post();
}

TEST_F(OPData, TheSearchBuildsOneConditionThatFindsWhatWasTyped) {
    // The two items share only the start of the voucher number and differ in every column
    // searched, so the numbers found show which criterion took effect. The company 502 lacks is
    // NULL and must not match a company search.
    c.run("INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, KUNDENFIRMA, KUNDENNAME, BELEGBETRAG, "
          "BELEGDATUM, "
          "ABGESCHLOSSEN) VALUES (501, 4711, 10, 'O''Neil Hosting', 'O''Neil', 10, '2026-03-01', 'n')");
    c.run("INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, KUNDENFIRMA, KUNDENNAME, BELEGBETRAG, "
          "BELEGDATUM, "
          "ABGESCHLOSSEN) VALUES (502, 4712, 11, NULL, 'Müller', 10, '2026-03-02', 'j')");
    // An empty text or a date with its switch off sets no condition.
    const QString none;
    const QDate noDate;
    // The list is compared in order, so 502 has to come before 501. In the wildcard case the typed
    // underscore acts as in LIKE and stands for any one character, here the apostrophe of O'Neil.
    struct Case {
        const char* what;
        TOPSuche search;
        QList<int> found;
    } cases[] = {
        {"voucher number starting with",
         {QStringLiteral("471"), none, none, none, false, noDate, false},
         {502, 501}},
        {"customer number", {none, QStringLiteral("11"), none, none, false, noDate, false}, {502}},
        {"company with a quote", {none, none, QStringLiteral("o'neil"), none, false, noDate, false}, {501}},
        {"name in any case, umlaut", {none, none, none, QStringLiteral("müll"), false, noDate, false}, {502}},
        {"typed wildcard", {none, none, QStringLiteral("o_neil"), none, false, noDate, false}, {501}},
        {"date", {none, none, none, none, true, QDate(2026, 3, 1), false}, {501}},
        {"closed hidden", {QStringLiteral("471"), none, none, none, false, noDate, true}, {501}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The new filter replaces the last one, so the cases do not narrow each other.
        t->setFilter(TdmOffenePostenVerwaltung::SearchCondition(k.search));
        QList<int> found;
        // Numbers up to 500 are skipped, so items already in the copied database do not disturb
        // the result.
        for (t->first(); !t->eof(); t->next())
            if (f("OPNR")->asInteger() > 500) found << f("OPNR")->asInteger();
        EXPECT_EQ(found, k.found);
    }
}

TEST_F(OPData, TheCompactListShowsTheNameOnlyWithoutACompany) {
    const QDate d(2026, 3, 1);
    // With a company the name Krause is left out. The amount is written the German way, 2500 as
    // 2.500,00, and the blank after LS is cut.
    EXPECT_EQ(TdmOffenePostenVerwaltung::CompactLine(d, QStringLiteral("Nordlicht GmbH"),
                                                     QStringLiteral("Krause"), 2500, QStringLiteral("LS ")),
              QStringLiteral("01.03.2026, Nordlicht GmbH, 2.500,00, LS"));
    EXPECT_EQ(
        TdmOffenePostenVerwaltung::CompactLine(d, {}, QStringLiteral("Krause"), 9.5, QStringLiteral("ÜBW")),
        QStringLiteral("01.03.2026, Krause, 9,50, ÜBW"));
}

TEST_F(OPData, ACreditNoteGoesOntoTheCreditAccountOnlyWhenOpenAndNotEdited) {
    // Only the first case may be booked; each other case changes exactly one of the four
    // conditions: kind of item, kind of voucher, closed, being edited.
    struct Case {
        int opArt, belegTyp;
        const char* closed;
        bool editing, enabled;
    } cases[] = {
        {0, 1, "n", false, true},  {1, 1, "n", false, false}, {0, 0, "n", false, false},
        {0, 1, "j", false, false}, {0, 1, "n", true, false},
    };
    int nr = 600;
    for (const Case& k : cases) {
        // The trace also advances the number, so the cases get 601 to 605. Without it they would
        // all insert the same OPNR.
        SCOPED_TRACE(++nr);
        c.run("INSERT INTO OFFENEPOSTEN (OPNR, OPART, BELEGTYP, KUNDENNR, BELEGBETRAG, BELEGWAEHRUNG, "
              "BELEGWAEHRUNG_KURSZUEURO, ABGESCHLOSSEN) VALUES (:O, :A, :T, 10, 50, 'EUR', 1, :J)",
              {{QStringLiteral("O"), nr},
               {QStringLiteral("A"), k.opArt},
               {QStringLiteral("T"), k.belegTyp},
               {QStringLiteral("J"), QLatin1String(k.closed)}});
        // The row was inserted past the table, which has to reread before locate can find it.
        t->refresh();
        ASSERT_TRUE(t->locate(QStringLiteral("OPNR"), nr));
        if (k.editing) t->edit();
        EXPECT_EQ(dm.CanBookOntoCreditAccount(), k.enabled);
        if (k.editing) t->cancel();
    }
    ASSERT_TRUE(t->locate(QStringLiteral("OPNR"), 601));
    // Books 601, the one item the loop found bookable.
    dm.BookOntoCreditAccount();
    EXPECT_EQ(f("ABGESCHLOSSEN")->asString(), QStringLiteral("j"));
    // Read by the file's path and not through the module, so the booking has to be committed to be
    // found.
    EXPECT_DOUBLE_EQ(
        testdb::committed(path, QStringLiteral("SELECT SUM(BETRAG) FROM ZAHLUNGEN WHERE OPNR = 601 "
                                               "AND BUCHUNGSTYP = 'GUT'"))
            .toDouble(),
        50);
}

TEST_F(OPData, DeletingTheLastPaymentGivesTheNoticeAnExportedOneIsRefused) {
    const int opnr = newItem(10, QDate(2026, 3, 1), 0);
    // The first payment is marked as exported, the second is not.
    for (int i = 0; i < 2; ++i)
        c.run("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BUCHUNGSTYP, AUSGEBUCHT) "
              "VALUES (:O, CURRENT_DATE, 10, 10, 'BAR', :A)",
              {{QStringLiteral("O"), opnr},
               {QStringLiteral("A"), i == 0 ? QStringLiteral("j") : QStringLiteral("n")}});
    t->refresh();
    // Reopened because the rows were inserted past this dataset.
    dm.ibdsZahlungen->close();
    dm.ibdsZahlungen->open();
    ASSERT_EQ(dm.ibdsZahlungen->recordCount(), 2);
    // The delete acts on the current payment, which here must be the exported one.
    dm.ibdsZahlungen->first();
    try {
        dm.DeleteCurrentPayment();
        ADD_FAILURE() << "an exported payment was deleted";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Zahlung wurde bereits ausgebucht. Kann sie daher nicht löschen.")))
            << e.message().toStdString();
    }
    // An update that leaves a payment without an export id resets its mark to n, so both payments
    // can be deleted afterwards.
    c.run("UPDATE ZAHLUNGEN SET FIBU_EXPORT_ID = NULL WHERE OPNR = :O", {{QStringLiteral("O"), opnr}});
    dm.ibdsZahlungen->close();
    dm.ibdsZahlungen->open();
    // Each call deletes one payment. The first leaves one behind and returns no text; the second
    // takes the last and returns the notice.
    EXPECT_TRUE(dm.DeleteCurrentPayment().isEmpty());
    EXPECT_EQ(dm.DeleteCurrentPayment(),
              QStringLiteral("Bitte beachten Sie, dass Sie den OP gegebenenfalls auf nicht abgeschlossen / "
                             "abgeschlossen setzen müssen"));
}

} // namespace
