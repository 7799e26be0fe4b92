// The window "Offene Posten Verwalten" headless: its actions' rules and notices.
#include "receivables/uOffenePosten.h"

#include "core/uCustomActions.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The member order matters: members are destroyed in reverse, so the window goes first, while the
// connection its datasets use and the recorder that answers its dialogs still exist.
struct OPWindow : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    testdb::DialogRecorder dialogs;
    std::unique_ptr<TfmOffenePostenVerwaltung> w;

    // Item 701 is closed (ABGESCHLOSSEN 'j') and has a log row; item 702 is open, with BELEGTYP 1
    // and an amount of 30. Most tests below rest on this contrast. The rows are committed before
    // the window is made, so a separate attachment can read them too, and the retaining commit
    // keeps the transaction running for the window.
    void SetUp() override {
        c.tr.start();
        c.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS) VALUES (1, 'j', 10, "
              "'Nordlicht', 1)");
        c.run("INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, KUNDENFIRMA, BELEGBETRAG, BELEGTYP, OPART, "
              "ABGESCHLOSSEN, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO) VALUES (701, 4711, 10, 'Nordlicht', "
              "100, 0, 0, "
              "'j', 'EUR', 1)");
        c.run("INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, KUNDENFIRMA, BELEGBETRAG, BELEGTYP, OPART, "
              "ABGESCHLOSSEN, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO) VALUES (702, 6000001, 10, "
              "'Nordlicht', 30, 1, "
              "0, 'n', 'EUR', 1)");
        // The row names no dunning letter, only the item, level, dates and fee. The test of the
        // old version's notice depends on that gap.
        c.run("INSERT INTO OFFENEPOSTEN_MAHNPROTOKOLL (OPNR, STUFE, MAHNDATUM, MAHNGEBUEHR, FAELLIGAM) "
              "VALUES (701, 1, CURRENT_DATE, 5, CURRENT_DATE)");
        c.commitRetaining();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmOffenePostenVerwaltung>(nullptr, &c.db, true));
    }
    db::Table* t() { return w->IBOffenePostenTable; }
};

TEST_F(OPWindow, AClosedItemIsNotDeletedAndTheClerkIsTold) {
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 701));
    w->acDelete->trigger();
    EXPECT_EQ(dialogs.last(), QStringLiteral("OP ist bereits abgeschlossen und kann nicht gelöscht werden!"));
    // Read through an attachment of its own, so the count shows what is in the database and not
    // what the window's dataset still displays.
    EXPECT_EQ(
        testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE OPNR = 701")).toInt(),
        1);
}

// The action follows the current record: off on the closed 701, on for the open 702, and off again
// once triggering it has closed 702. The customer was inserted without a credit amount, so the 30
// expected at the end is the amount of 702 alone, at a currency rate of 1. It is read from
// outside, which means the action itself must have committed the booking.
TEST_F(OPWindow, TheCreditNoteGoesOntoTheCreditAccountFromTheToolsMenu) {
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 701));
    EXPECT_FALSE(w->acGuthabenKonto->isEnabled());
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 702));
    EXPECT_TRUE(w->acGuthabenKonto->isEnabled());
    w->acGuthabenKonto->trigger();
    EXPECT_EQ(t()->fieldByName(QStringLiteral("ABGESCHLOSSEN"))->asString(), QStringLiteral("j"));
    EXPECT_FALSE(w->acGuthabenKonto->isEnabled());
    EXPECT_DOUBLE_EQ(testdb::committed(path, QStringLiteral("SELECT GUTHABENKONTO_BETRAG FROM ADRESSEN WHERE "
                                                            "KUNDENNR = 10"))
                         .toDouble(),
                     30);
}

TEST_F(OPWindow, ALogRowOfAnOldVersionGivesTheNotice) {
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 701));
    // Without a log row under the current item the double click would have nothing to act on, so
    // the test stops here if the detail query is empty.
    ASSERT_FALSE(w->dm->ibqryMahnstufen->isEmpty());
    w->MahnprotokollDoubleClick();
    EXPECT_EQ(dialogs.last(),
              QStringLiteral("Die zugehörige Mahnung wurde mit einer Version vor der 1.50 erstellt. "
                             "Daher kann Sie nicht in der Mahnverwaltung geöffnet werden!"));
}

TEST_F(OPWindow, TheSearchPanelFiltersTheListAndAnOverviewRowOpensItsItem) {
    w->acSearch->trigger();
    EXPECT_TRUE(w->acSearch->isChecked());
    // Both items belong to Nordlicht, so 'nord' matches both whatever the case, and the number
    // decides: 600 fits 6000001 but not 4711, which leaves item 702.
    w->edFirma->setText(QStringLiteral("nord"));
    w->edBelegNr->setText(QStringLiteral("600"));
    // Typing only starts the timer. The test checks that it runs and then calls its handler
    // directly, so it needs neither an event loop nor a delay.
    EXPECT_TRUE(w->SearchTimer->isActive());
    w->SearchTimerTimer();
    EXPECT_EQ(t()->recordCount(), 1);
    EXPECT_EQ(t()->fieldByName(QStringLiteral("OPNR"))->asInteger(), 702);
    // The second trigger switches the search off, and the list must be whole again. The exact 2
    // counts on the copied database holding no items besides those from SetUp.
    w->acSearch->trigger();
    EXPECT_EQ(t()->recordCount(), 2);

    // A second window on the same connection, beside the one from SetUp. OpenOn takes the
    // condition as SQL text, in the same form the overview's rows pass it.
    std::unique_ptr<TfmOffenePostenVerwaltung> fromOverview(
        TQuandrelForm::CreateOnDatabase<TfmOffenePostenVerwaltung>(nullptr, &c.db, false));
    fromOverview->OpenOn(QStringLiteral("OPNR = 701"));
    EXPECT_EQ(fromOverview->IBOffenePostenTable->recordCount(), 1);
    EXPECT_EQ(fromOverview->IBOffenePostenTable->fieldByName(QStringLiteral("BELEGNR"))->asInteger(), 4711);
}

} // namespace

namespace {
// Two workstations on one item: the second waits for the first and then sees his values.
TEST(OPTwoClerks, TheSecondClerkIsToldOfTheLockAndThenSeesTheSavedPayment) {
    testdb::DialogRecorder dialogs;
    const QString path = testdb::copyOf();
    {
        // The inner block ends this attachment before the clerks connect. The commit is needed
        // because each clerk reads through a connection of his own and would not see pending rows.
        testdb::Conn fill(path);
        fill.run("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS) VALUES (1, 'j', 10, "
                 "'Nordlicht', 1)");
        fill.run("INSERT INTO OFFENEPOSTEN (OPNR, KUNDENNR, BELEGBETRAG, BELEGTYP, OPART, BELEGWAEHRUNG, "
                 "BELEGWAEHRUNG_KURSZUEURO) VALUES (801, 10, 100, 0, 0, 'EUR', 1)");
        fill.commit();
    }
    // Each clerk has his own attachment and transaction, as two workstations would. The connection
    // is declared before the window, so it outlives it.
    struct Clerk {
        testdb::Conn c;
        std::unique_ptr<TfmOffenePostenVerwaltung> w;
        explicit Clerk(const QString& p) : c(p) {
            c.tr.startIfNeeded();
            w.reset(TQuandrelForm::CreateOnDatabase<TfmOffenePostenVerwaltung>(nullptr, &c.db, true));
        }
        db::Field* f(const char* n) { return w->IBOffenePostenTable->fieldByName(QLatin1String(n)); }
        void edit() { w->findChild<TQdrDataSetEdit*>()->trigger(); }
        void save() { w->findChild<TQdrDataSetPost*>()->trigger(); }
        db::DataSetState state() const { return w->IBOffenePostenTable->state(); }
    } a(path), b(path);

    a.edit();
    ASSERT_EQ(a.state(), db::DataSetState::Edit);
    // A holds the record since his edit. Conn opens its transactions with nowait, so B's attempt
    // fails at once; both clerks run in one thread, and a waiting lock would never be released. B
    // has to stay in Browse after the notice.
    b.edit();
    EXPECT_EQ(b.state(), db::DataSetState::Browse);
    EXPECT_EQ(dialogs.last(), QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!"));

    a.f("BEMERKUNGEN")->setValue(QStringLiteral("Kunde hat angerufen"));
    a.save();
    ASSERT_EQ(a.state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // Then a payment closes the item while B's screen still shows it open.
    testdb::Conn payment(path);
    // The payment of 100 covers the whole amount of 100, and the database closes the item by
    // itself: nothing in the test writes ABGESCHLOSSEN.
    payment.runCommitted(QStringLiteral("INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, "
                                        "BUCHUNGSTYP) VALUES (801, CURRENT_DATE, 100, 100, 'BAR')"));
    // B's dataset still holds the row as it was read when his window opened.
    EXPECT_EQ(b.f("ABGESCHLOSSEN")->asString(), QStringLiteral("n"));

    // Starting the edit has to read the row afresh. The remark, the closed mark and the paid sum
    // were all written after B's window opened, so none of them can come from his old copy.
    b.edit();
    ASSERT_EQ(b.state(), db::DataSetState::Edit);
    EXPECT_EQ(b.f("BEMERKUNGEN")->asString(), QStringLiteral("Kunde hat angerufen"));
    EXPECT_EQ(b.f("ABGESCHLOSSEN")->asString(), QStringLiteral("j"));
    EXPECT_DOUBLE_EQ(b.f("BISHERBEZAHLT")->asFloat(), 100);
    // B saves without changing anything. If the stale 'n' went back with the record, the paid item
    // would be open again.
    b.save();
    EXPECT_EQ(
        testdb::committed(path, QStringLiteral("SELECT ABGESCHLOSSEN FROM OFFENEPOSTEN WHERE OPNR = 801"))
            .toString(),
        QStringLiteral("j"));
}
} // namespace

namespace {
TEST_F(OPWindow, TheCompactListShowsEachItemOnOneLine) {
    // With KUNDENFIRMA null the line has to fall back on KUNDENNAME, here Krause. The update goes
    // past the dataset, hence the refresh before the row is looked up.
    c.run("UPDATE OFFENEPOSTEN SET BELEGDATUM = '2026-03-01', KUNDENFIRMA = NULL, KUNDENNAME = 'Krause' "
          "WHERE OPNR = 702");
    t()->refresh();
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 702));
    // The date, name and amount are joined by commas in German format, so 30 becomes 30,00. The
    // last part is empty for this item, which leaves the closing comma and blank.
    EXPECT_EQ(t()->fieldByName(QStringLiteral("Anzeige"))->asString(),
              QStringLiteral("01.03.2026, Krause, 30,00, "));
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 701));
    // SetUp gives 701 no BELEGDATUM, so only the middle of the line is compared.
    EXPECT_TRUE(t()->fieldByName(QStringLiteral("Anzeige"))
                    ->asString()
                    .contains(QStringLiteral(", Nordlicht, 100,00")));
}
} // namespace

namespace {
// Item 702 could go onto the credit account while browsing, yet that action must be off during an
// edit, whereas the customer button and the deletion of payments work the other way round.
TEST_F(OPWindow, ThePagesTakeInputOnlyWhileEditingThePaidDateOnlyWhenClosed) {
    ASSERT_TRUE(t()->locate(QStringLiteral("OPNR"), 702));
    EXPECT_FALSE(w->btnKunde->isEnabled());
    EXPECT_FALSE(w->acDeleteZahlung->isEnabled());
    w->findChild<TQdrDataSetEdit*>()->trigger();
    ASSERT_EQ(t()->state(), db::DataSetState::Edit);
    EXPECT_TRUE(w->btnKunde->isEnabled());
    EXPECT_TRUE(w->acDeleteZahlung->isEnabled());
    EXPECT_FALSE(w->acGuthabenKonto->isEnabled());
    EXPECT_FALSE(w->dtpGezahltAm->isEnabled());
    // Setting the field is enough, without saving: the change to 'j' enables the date control and
    // fills GEZAHLTAM with today's date.
    t()->fieldByName(QStringLiteral("ABGESCHLOSSEN"))->setValue(QStringLiteral("j"));
    EXPECT_TRUE(w->dtpGezahltAm->isEnabled());
    EXPECT_EQ(t()->fieldByName(QStringLiteral("GEZAHLTAM"))->asDate(), QDate::currentDate());
    // Drops the edit, so the window is not torn down with an unsaved record.
    t()->cancel();
}
} // namespace
