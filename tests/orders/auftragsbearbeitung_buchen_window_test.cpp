// The voucher editor window's booking, cancellation and take-over actions, headless: when the
// clerk may use them, and a voucher booked and cancelled through them.
#include "orders/uAuftragsbearbeitung.h"
#include "tests/orders/AuftragFixture.h"
#include "tests/orders/Bildschirmfoto.h"

#include "platform/db/Field.h"

#include <QAction>
#include <QDir>
#include <QTabWidget>
#include <QTest>

using namespace auftrag_test;

namespace {

// Runs the same steps through the real window: its actions are triggered as the clerk would, and
// their enabled state is read back. The window replaces the editor that the base fixture sets up.
struct BuchenFenster : AuftragFixture {
    std::unique_ptr<TfmAuftragsbearbeitung> w;
    testdb::InputRecorder eingaben;

    void SetUp() override {
        AuftragFixture::SetUp();
        dm.reset();
        // Two pieces at 85 make 170 net; with 19 percent tax the open item becomes 202,30.
        c->runCommitted(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, EINRICHTUNGSPOSITION, MWST, ARTIKELART, "
                          "BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS) VALUES (700001, 'n', 19, 'SON', "
                          "'Installation vor Ort', 85, 2, 170)"));
        c->runCommitted(L("UPDATE BELEGE SET KUNDENNAME = 'Herrn Meier', KUNDENSTRASSE = 'Hafenstraße 12', "
                          "KUNDENPLZORT = '24103 Kiel', KUNDENLAND = 'DE' WHERE BELEGNR = 700001"));
        w.reset(TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, true));
        m = w->dm;
        ASSERT_TRUE(kopf().locate(L("BELEGNR"), kRechnung));
        // Brings the actions into line with the invoice just located, before a test looks at them.
        w->UpdateActions();
    }
    void TearDown() override {
        // The window was created on the base fixture's database, so it has to be gone before that
        // is taken down.
        w.reset();
        AuftragFixture::TearDown();
    }
    // Which of booking, output, cancellation, closing the item and take-over the clerk may use.
    QString aktionen() const {
        // One character for each action in the order of the list, x for enabled. "xx---" means
        // that both booking actions are usable and the other three are not.
        QString t;
        for (QAction* a : {w->acSpeichernBuchen, w->acSpeichernBuchenAusgeben, w->acStorno,
                           w->acOPAbschliessen, w->acBelegUebernehmen})
            t += a->isEnabled() ? QLatin1Char('x') : QLatin1Char('-');
        return t;
    }
    void bild(const QString& name) { Bildschirmfoto(*w, name); }
};

// Booking needs an invoice that is being edited, cancelling a booked one, and take-over the type 2
// voucher while it is not being edited. The fourth place, closing the item, stays off in these
// five cases.
TEST_F(BuchenFenster, TheActionsFollowTheVoucherShown) {
    beleg(700003);
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 2 WHERE BELEGNR = 700003"));
    beleg(700005);
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = 700005"));
    struct Fall {
        int nr;
        bool bearbeiten;
        const char* aktionen; // book, book and output, cancel, close item, take over
    };
    for (const Fall& f : QList<Fall>{{kRechnung, false, "-----"},
                                     {kRechnung, true, "xx---"},
                                     {700005, false, "--x--"},
                                     {700003, false, "----x"},
                                     {700003, true, "-----"}}) {
        // Packs voucher and mode into one number for the failure message: 7000011 is voucher
        // 700001 in edit mode, 7000010 the same one just shown.
        SCOPED_TRACE(f.nr * 10 + f.bearbeiten);
        auf(f.nr);
        if (f.bearbeiten) w->acBeginEdit->trigger();
        // Stops here if the edit did not start, because the expected pattern would mean nothing in
        // the wrong mode.
        ASSERT_EQ(kopf().isEditing(), f.bearbeiten);
        EXPECT_EQ(aktionen(), L(f.aktionen));
        // Ends the edit before the next row opens another voucher.
        if (f.bearbeiten) w->dm->Abbrechen();
    }
}

TEST_F(BuchenFenster, AnInvoiceBookedAndCancelledThroughTheWindow) {
    w->acBeginEdit->trigger();
    ASSERT_TRUE(kopf().isEditing());
    kopf().setValue(L("ZAHLUNGSART"), L("ÜBW"));
    w->acSpeichernBuchen->trigger();
    // Booking must not ask anything. The streamed text is evaluated only when the check fails, so
    // last() is not called on an empty list.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.last().toStdString();
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_EQ(gespeichert("select BELEGSTATUS from BELEGE where BELEGNR = :NR", kRechnung).toInt(), 1);
    EXPECT_EQ(geld(gespeichert("select BELEGBETRAG from OFFENEPOSTEN where BELEGNR = :NR", kRechnung)),
              L("202,30"));
    EXPECT_EQ(aktionen(), L("--x--"));
    EXPECT_FALSE(w->dm->Bearbeiten());
    EXPECT_TRUE(dialogs.saw(L("Beleg ist bereits gebucht!")));
    bild(L("auftragsbearbeitung-gebucht"));

    // F6: a cancellation invoice with its reason.
    modal.answer = [](QDialog& d) { return TypTaste(d, 5); };
    eingaben.answers = {L("Falsche Anschrift")};
    dialogs.clear();
    w->acStorno->trigger();
    EXPECT_TRUE(dialogs.saw(L("Beleg wirklich stornieren?")));
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btStornorechnung));
    // Cancelling deletes the open item; it does not merely set it to zero.
    EXPECT_EQ(gespeichert("select count(*) from OFFENEPOSTEN where BELEGNR = :NR", kRechnung).toInt(), 0);
    // A cancellation invoice offers none of the five actions, so it cannot be cancelled a second
    // time.
    EXPECT_EQ(aktionen(), L("-----"));
}

// A second window is opened without data beside the one from SetUp(). Its new invoice has no
// position and so a total of zero, which one booking action refuses and the other accepts.
TEST_F(BuchenFenster, AWindowWithoutDataBooksItsNewInvoiceAndShowsOnlyThat) {
    std::unique_ptr<TfmAuftragsbearbeitung> neu(
        TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, false));
    modal.answer = [](QDialog& d) { return TypTaste(d, 3); };
    neu->acInsert->trigger();
    db::Table& k = *neu->IBBelegeTable;
    ASSERT_EQ(k.state(), db::DataSetState::Insert);
    // The number is already there while the record is being inserted. It is kept because the
    // database checks below need it.
    const int nr = k.value(L("BELEGNR")).toInt();
    neu->dm->KundeUebernehmen(kKunde);
    k.setValue(L("ZAHLUNGSART"), L("ÜBW"));
    // A voucher of 0,00 is booked by "Speichern && Buchen", not by the output action.
    neu->acSpeichernBuchenAusgeben->trigger();
    // The refusal leaves the voucher in editing and creates no item, so the other action can still
    // book the same record.
    EXPECT_TRUE(k.isEditing());
    EXPECT_EQ(gespeichert("select count(*) from OFFENEPOSTEN where BELEGNR = :NR", nr).toInt(), 0);
    neu->acSpeichernBuchen->trigger();
    EXPECT_FALSE(k.isEditing());
    // After booking, the window leaves insert mode and holds the new invoice alone, without
    // loading the other vouchers.
    EXPECT_FALSE(neu->InsertMode());
    EXPECT_EQ(k.recordCount(), 1);
    EXPECT_EQ(k.value(L("BELEGNR")).toInt(), nr);
    EXPECT_EQ(gespeichert("select BELEGSTATUS from BELEGE where BELEGNR = :NR", nr).toInt(), 1);
    // The item exists with an amount of 0,00, whereas the refused attempt above left no row at
    // all.
    EXPECT_EQ(geld(gespeichert("select BELEGBETRAG from OFFENEPOSTEN where BELEGNR = :NR", nr)), L("0,00"));
}

} // namespace
