// Booking, cancellation and take-over as the voucher editor's clerk does them: the editor's own
// transaction, its lock, the type dialog and the reason box answered here.
#include "tests/orders/AuftragFixture.h"
#include "tests/orders/BuchenFixture.h"

#include "platform/db/Field.h"
#include "platform/db/Sql.h"

#include <QPushButton>

using namespace auftrag_test;

namespace {

constexpr int kGutschrift = 700002;
constexpr int kAngebot = 700003;
constexpr int kAuftrag = 700004;
// The lock test looks for this with QStringList::contains, which compares whole entries, so the
// text must match the dialog to the last character.
const QString kGesperrt =
    QStringLiteral("Einige Positionen werden zur Zeit von anderen Benutzern in den Verwaltungen bearbeitet");

// Adds the clerk's side to the base fixture: scripted reasons, scripted type dialogs and readers
// for what the database holds afterwards. The tests act through the editor and then compare
// stand() and journal(), so a wrong result in a neighbouring table shows up as well.
struct Buchen : AuftragFixture {
    // Answers to the reason box are optional strings: an empty optional stands for no reason given
    // at all, an empty string for a box confirmed without text.
    testdb::InputRecorder eingaben;
    QStringList angeboten; // the enabled buttons of the type dialog shown last

    void SetUp() override {
        AuftragFixture::SetUp();
        // A net 100 at the 19 percent set in position() gives the 119,00 that the tests on this
        // invoice expect as its open item.
        position(kRechnung, 100);
    }
    // A contract-free position with its total, as saving writes it.
    void position(int nr, double preis) {
        // The quantity is fixed at 1, so the same parameter serves as unit price and line total.
        // The price is net: the open item comes out higher by the 19 percent in MWST.
        c->runCommitted(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, EINRICHTUNGSPOSITION, MWST, ARTIKELART, "
                          "BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS) VALUES (:NR, 'n', 19, 'SON', "
                          "'Einrichtung Router', :P, 1, :P)"),
                        {{L("NR"), nr}, {L("P"), preis}});
    }
    // Writes the type straight into the table, past the editor. The tests call it before buchen()
    // or auf(), so that the editor works with the changed type.
    void typ(int nr, int belegtyp) {
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = :T WHERE BELEGNR = :NR"),
                        {{L("T"), belegtyp}, {L("NR"), nr}});
    }
    // The type dialog answered with the digit; what it offered is kept.
    void typWahl(int ziffer) {
        // The digit is captured by value because the dialog appears long after this method has
        // returned. It is the key of the dialog, not the stored BELEGTYP: key 3 leads to type 0,
        // key 4 to type 1 and key 5 to type 4. Clearing the list first keeps offers of an earlier
        // dialog out of the comparison.
        modal.answer = [this, ziffer](QDialog& d) {
            angeboten.clear();
            if (auto* w = qobject_cast<TfmBelegartAuswahl*>(&d))
                for (QPushButton* b : w->Buttons())
                    if (b->isEnabled()) angeboten << b->text();
            return TypTaste(d, ziffer);
        };
    }
    // The clerk edits the voucher, picks the payment method and books it.
    bool buchen(int nr, bool allowZero = true, const QString& zahlungsart = QStringLiteral("ÜBW")) {
        // Returns what SpeichernBuchen() returns and lets its exceptions through, so callers that
        // expect a failure wrap the call in fehler(). The check on Bearbeiten() has to be an
        // EXPECT, since the ASSERT macros need a function returning void.
        auf(nr);
        EXPECT_TRUE(dm->Bearbeiten());
        // This remark is a marker: the tests read it back to see whether the clerk's edit was
        // stored with the booking or rolled back with it.
        kopf().setValue(L("BEMERKUNG1"), L("vor dem Buchen"));
        // An empty text is written as null, which is how a test books without a payment method.
        kopf().setValue(L("ZAHLUNGSART"), zahlungsart.isEmpty() ? QVariant() : QVariant(zahlungsart));
        return dm->SpeichernBuchen(allowZero);
    }
    // Puts type, status and open item into one string, so a single comparison covers them. The
    // last part tells a missing item, "OP leer", from an existing item of nothing, "OP 0,00". A
    // null type or status would read as 0 because of toInt().
    QString stand(int nr) {
        return QStringLiteral("Typ %1, Status %2, OP %3")
            .arg(gespeichert("select BELEGTYP from BELEGE where BELEGNR = :NR", nr).toInt())
            .arg(gespeichert("select BELEGSTATUS from BELEGE where BELEGNR = :NR", nr).toInt())
            .arg(geld(gespeichert("select BELEGBETRAG from OFFENEPOSTEN where BELEGNR = :NR", nr)));
    }
    // Gives the journal entries of a voucher as "type description", oldest first. The types seen
    // in these tests are 2 for a booking, 3 for a cancellation with its reason as the description,
    // and 4 for a take-over.
    QStringList journal(int nr) {
        QStringList t;
        // A connection of its own does not see entries that the editor has written but not
        // committed. It is declared before the query, so the query is destroyed first.
        testdb::Conn leser(path);
        db::Sql q(&leser.db, &leser.tr);
        // The column names are lower case and therefore have to be quoted; unquoted names would be
        // folded to another case.
        q.setSql(L("select \"action_type\", \"description\" from JOURNAL where \"object_majorid\" = 'VOU' "
                   "and \"object_minorid\" = :NR order by \"journal_id\""));
        q.setParam(L("NR"), nr);
        q.execute();
        while (q.next())
            t << QStringLiteral("%1 %2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return t;
    }
    // Returns the message of a thrown std::exception, or an empty string if nothing was thrown.
    // The return value of the wrapped call is lost, so a call that merely returns false also
    // yields an empty string here.
    static QString fehler(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        // A null QString equals an empty one, so callers can compare with "" to state that nothing
        // was thrown.
        return {};
    }
};

TEST_F(Buchen, AnInvoiceBookedFromTheEditorHasItsItemAndRefusesEditing) {
    ASSERT_TRUE(buchen(kRechnung));
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_FALSE(dm->PositionenEditierbar());
    EXPECT_EQ(kopf().value(L("BELEGSTATUS")).toInt(), int(bsGebucht));
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 1, OP 119,00"));
    EXPECT_EQ(gespeichert("select FAELLIGAM from OFFENEPOSTEN where BELEGNR = :NR", kRechnung).toDate(),
              QDate(2026, 12, 15));
    // In SQL, joining with a null gives null, so this one comparison also proves that both columns
    // are filled.
    EXPECT_EQ(gespeichert("select ZAHLUNGSART || ' ' || ABGESCHLOSSEN from OFFENEPOSTEN where BELEGNR = :NR",
                          kRechnung)
                  .toString(),
              L("ÜBW n"));
    // The edit before the booking is stored with it.
    EXPECT_EQ(gespeichert("select BEMERKUNG1 from BELEGE where BELEGNR = :NR", kRechnung).toString(),
              L("vor dem Buchen"));
    EXPECT_EQ(journal(kRechnung), QStringList{L("2 Beleg gebucht")});
    // Read from the editor's own table and not from the database: after booking, the editor must
    // already show the new item.
    EXPECT_EQ(geld(dm->IBOffenePostenTable->value(L("BELEGBETRAG"))), L("119,00"));

    // Without this, dialogs from the booking would count in the next comparison, which demands
    // exactly one text.
    dialogs.clear();
    EXPECT_FALSE(dm->Bearbeiten());
    EXPECT_EQ(dialogs.texts(), QStringList{L("Beleg ist bereits gebucht! Um ihn bearbeiten zu können bitte "
                                             "stornieren.")});
    // The booking's commit ended the edit lock: another workstation gets the row.
    testdb::Conn anderer(path);
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
}

// The vouchers get no position, so their total is zero. A refusal here is a plain false that
// leaves the edit open, unlike the missing payment method, which throws and rolls back.
TEST_F(Buchen, AZeroInvoiceIsBookedOnlyWhereZeroIsAllowed) {
    struct Fall {
        bool allowZero, gebucht;
        const char* stand;
    };
    int nr = 700010;
    for (const Fall& f :
         QList<Fall>{{true, true, "Typ 0, Status 1, OP 0,00"}, {false, false, "Typ 0, Status 0, OP leer"}}) {
        SCOPED_TRACE(f.allowZero);
        // Counts up before use, so the two cases work on 700011 and 700012.
        beleg(++nr);
        EXPECT_EQ(buchen(nr, f.allowZero), f.gebucht);
        EXPECT_EQ(stand(nr), L(f.stand));
        // Not booked, the clerk is still editing it.
        EXPECT_EQ(kopf().isEditing(), !f.gebucht);
        // Ends the edit that the refused booking left open, before the fixture is taken down.
        if (kopf().isEditing()) dm->Abbrechen();
    }
}

TEST_F(Buchen, ACancellationInvoiceEditedBackIntoAnInvoiceIsBooked) {
    typ(kRechnung, btStornorechnung);
    // The editor opens the voucher as type 4 and the booking stores it as type 0, with the same
    // open item as an ordinary invoice.
    ASSERT_TRUE(buchen(kRechnung));
    EXPECT_TRUE(dialogs.saw(L("Sie bearbeiten eine Stornorechnung.")));
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 1, OP 119,00"));
}

// The booking shares the editor's transaction, so its failure must undo the remark as well as the
// booking, end the edit and release the row lock. A second attempt then has to work from a clean
// start.
TEST_F(Buchen, AFailedBookingRollsTheEditorBackAndFreesTheVoucher) {
    const QString meldung = fehler([&] { buchen(kRechnung, true, QString()); });
    EXPECT_EQ(meldung, L("Keine Zahlungsart angegeben! Vorgang wird abgebrochen"));
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 0, OP leer"));
    // The remark was set before the booking failed; null proves that it went with the rollback.
    EXPECT_TRUE(gespeichert("select BEMERKUNG1 from BELEGE where BELEGNR = :NR", kRechnung).isNull());
    EXPECT_TRUE(journal(kRechnung).isEmpty());
    testdb::Conn anderer(path);
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
    // Gives back the lock this test has just taken. Otherwise the second booking would find the
    // row held by another workstation.
    anderer.tr.rollback();
    // The clerk tries again with a payment method.
    EXPECT_TRUE(buchen(kRechnung));
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 1, OP 119,00"));
}

// A net 50 gives 59,50 with tax. Answering yes to the retention question leaves a rest of 0,00 and
// closes the item, after which cancelling is refused and the voucher stays booked. Answering no
// keeps the full rest and an open item; cancelling then removes the item and sets the status back
// to 0, while the type remains 1.
TEST_F(Buchen, ACreditNoteIsSettledByRetentionOrReopenedByCancelling) {
    struct Fall {
        int einbehalt; // the answer to the retention question
        const char *rest, *abgeschlossen, *stornoMeldung, *nachStorno;
    };
    int nr = 700020;
    for (const Fall& f :
         QList<Fall>{{vcl::mrYes, "0,00", "j",
                      "Gebuchte Gutschrift, die bereits abgeschlossen ist, kann nicht storniert werden",
                      "Typ 1, Status 1, OP 59,50"},
                     {vcl::mrNo, "59,50", "n", "", "Typ 1, Status 0, OP leer"}}) {
        SCOPED_TRACE(f.rest);
        beleg(++nr);
        typ(nr, btGutschrift);
        position(nr, 50);
        beleg_test::Antworten antworten;
        antworten.antworten = {f.einbehalt};
        ASSERT_TRUE(buchen(nr));
        EXPECT_TRUE(antworten.texte().contains(L("Soll die Gutschrift durch Einbehalt beglichen werden? Das "
                                                 "entspricht einer Buchung auf das Guthabenkonto")));
        EXPECT_EQ(geld(gespeichert("select REST_ZUZAHLEN from BELEGE where BELEGNR = :NR", nr)), L(f.rest));
        EXPECT_EQ(gespeichert("select ABGESCHLOSSEN from OFFENEPOSTEN where BELEGNR = :NR", nr).toString(),
                  L(f.abgeschlossen));

        // Drops the questions asked during booking, so the texts checked below come from the
        // cancellation.
        antworten.gefragt.clear();
        eingaben.answers = {L("Doppelt erfasst")};
        // An empty expected message means the cancellation goes through, so the expected return
        // value follows from it.
        EXPECT_EQ(dm->Stornieren(), QString::fromUtf8(f.stornoMeldung).isEmpty());
        EXPECT_TRUE(antworten.texte().contains(L("Beleg wirklich stornieren?")));
        if (*f.stornoMeldung) {
            EXPECT_TRUE(antworten.texte().contains(L(f.stornoMeldung)));
        }
        EXPECT_EQ(stand(nr), L(f.nachStorno));
        // A credit note needs no type choice.
        EXPECT_TRUE(modal.shown.isEmpty());
    }
    // 700022 is the voucher of the second pass, the one that could be cancelled; its reason has
    // become the journal text.
    EXPECT_EQ(journal(700022), (QStringList{L("2 Beleg gebucht"), L("3 Doppelt erfasst")}));
}

// The three passes share one booked invoice, so their order matters: no reason and an empty reason
// must leave it untouched for the last pass, which really cancels it.
TEST_F(Buchen, AnInvoiceIsCancelledOnlyWithAReasonOfWhichTheJournalKeeps100Characters) {
    ASSERT_TRUE(buchen(kRechnung));
    typWahl(5);
    struct Fall {
        std::optional<QString> grund;
        const char *fehler, *stand;
    };
    // The sentence has 34 characters with its trailing space, so five of them make 170, cut to
    // 150. That is longer than the 100 the journal keeps, so the cut is really tested.
    const QString lang = QString(L("Kunde hat den Auftrag widerrufen. ")).repeated(5).left(150);
    for (const Fall& f : QList<Fall>{{std::nullopt, "", "Typ 0, Status 1, OP 119,00"},
                                     {L(""), "Es muss ein Stornogrund eingegeben werden, um fortzufahren!",
                                      "Typ 0, Status 1, OP 119,00"},
                                     {lang, "", "Typ 4, Status 0, OP leer"}}) {
        SCOPED_TRACE(f.stand);
        eingaben.answers = {f.grund};
        // No reason at all ends quietly, whereas an empty one throws. The first and last pass both
        // give an empty message; the state checked next tells them apart.
        EXPECT_EQ(fehler([&] { dm->Stornieren(); }), L(f.fehler));
        EXPECT_EQ(stand(kRechnung), L(f.stand));
        EXPECT_EQ(eingaben.captions.last(), L("Stornogrund"));
        EXPECT_EQ(eingaben.prompts.last(), L("Bitte geben Sie den Stornogrund ein!"));
    }
    EXPECT_EQ(angeboten, (QStringList{L("[4] Gutschrift"), L("[5] Stornorechnung")}));
    // Three attempts leave one cancellation entry, so the two abandoned ones wrote nothing.
    EXPECT_EQ(journal(kRechnung), (QStringList{L("2 Beleg gebucht"), L("3 ") + lang.left(100)}));
    // The list shows the cancellation invoice; it is no longer booked.
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btStornorechnung));
    EXPECT_FALSE(dm->StornoMoeglich());
}

// Unlike key 5, which turns the invoice itself into type 4, key 4 creates a new voucher that
// points back through PARENT_BELEGNR. The invoice stays booked with its open item, and that link
// is what a second cancellation must run into.
TEST_F(Buchen, CancellingIntoACreditNoteGivesOneNoteOnly) {
    ASSERT_TRUE(buchen(kRechnung));
    typWahl(4);
    ASSERT_TRUE(dm->Stornieren());
    const int note = testdb::committed(path, L("select BELEGNR from BELEGE where PARENT_BELEGNR = :NR"),
                                       {{L("NR"), kRechnung}})
                         .toInt();
    // Without a matching row toInt() would give 0, and the checks below would then query a voucher
    // that does not exist.
    ASSERT_GT(note, 0);
    EXPECT_EQ(stand(note), L("Typ 1, Status 0, OP leer"));
    EXPECT_EQ(geld(gespeichert("select GESAMTPREIS from BELEGE where BELEGNR = :NR", note)), L("119,00"));
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 1, OP 119,00"));

    EXPECT_EQ(
        fehler([&] { dm->Stornieren(); }),
        QStringLiteral("Beleg ist bereits übernommen worden in Beleg %1. Bitte Löschen sie diesen Beleg "
                       "zuerst!")
            .arg(note));
    // The refused second attempt must not have left another note behind.
    EXPECT_EQ(testdb::committed(path, L("select count(*) from BELEGE where PARENT_BELEGNR = :NR"),
                                {{L("NR"), kRechnung}})
                  .toInt(),
              1);
}

TEST_F(Buchen, AQuotationOrOrderConfirmationIsTakenOverIntoAnInvoice) {
    struct Fall {
        int quelle, belegtyp;
        QStringList angeboten;
    };
    // A quotation may become an order confirmation or an invoice, an order confirmation only an
    // invoice. Key 3 is enabled for both, so the same answer serves the two passes.
    for (const Fall& f : QList<Fall>{{kAngebot, btAngebot, {L("[2] Auftragsbestätigung"), L("[3] Rechnung")}},
                                     {kAuftrag, btAuftragsbestaetigung, {L("[3] Rechnung")}}}) {
        SCOPED_TRACE(f.quelle);
        beleg(f.quelle);
        typ(f.quelle, f.belegtyp);
        position(f.quelle, 80);
        auf(f.quelle);
        EXPECT_TRUE(dm->UebernahmeMoeglich());
        typWahl(3);
        const int neu = dm->Uebernehmen();
        ASSERT_GT(neu, 0);
        EXPECT_EQ(angeboten, f.angeboten);
        // The editor shows the new invoice, committed.
        EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), neu);
        // Expected as type, status and source number, for example 0/0/700003: an invoice, not yet
        // booked, linked to the quotation. A missing link would make the whole text null.
        EXPECT_EQ(gespeichert("select BELEGTYP || '/' || BELEGSTATUS || '/' || PARENT_BELEGNR from BELEGE "
                              "where BELEGNR = :NR",
                              neu)
                      .toString(),
                  QStringLiteral("0/0/%1").arg(f.quelle));
        EXPECT_EQ(gespeichert("select BELEGDATUM from BELEGE where BELEGNR = :NR", neu).toDate(),
                  QDate::currentDate());
        // The sum is over the net line totals, so it is 80,00 without tax and shows that the
        // position came along.
        EXPECT_EQ(geld(gespeichert("select sum(GESAMTPREIS) from BELEGPOSITIONEN where BELEGNR = :NR", neu)),
                  L("80,00"));
        // The entry is filed under the source voucher and names the new one.
        EXPECT_EQ(journal(f.quelle),
                  QStringList{QStringLiteral("4 Beleg wurde übernommen in Beleg %1").arg(neu)});
        // The editor now stands on the new invoice, which cannot be taken over again.
        EXPECT_FALSE(dm->UebernahmeMoeglich());
    }
}

TEST_F(Buchen, AVoucherHeldByAnotherWorkstationIsNeitherBookedTwiceNorCancelled) {
    // A colleague booked the invoice after this editor read its list.
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = :NR"), {{L("NR"), kRechnung}});
    EXPECT_FALSE(dm->Bearbeiten());
    EXPECT_EQ(dialogs.texts(), QStringList{L("Beleg ist bereits gebucht! Um ihn bearbeiten zu können bitte "
                                             "stornieren.")});
    EXPECT_FALSE(kopf().isEditing());
    // Undoes the colleague's booking so that the second half can book the invoice through the
    // editor.
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 0 WHERE BELEGNR = :NR"), {{L("NR"), kRechnung}});

    ASSERT_TRUE(buchen(kRechnung));
    testdb::Conn anderer(path);
    ASSERT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
    typWahl(5);
    // One reason for each of the two cancellation attempts below.
    eingaben.answers = {L("Falscher Kunde"), L("Falscher Kunde")};
    dialogs.clear();
    // A held row is reported in a dialog and by returning false, not by an exception, and the
    // booked state must survive the attempt.
    EXPECT_FALSE(dm->Stornieren());
    EXPECT_TRUE(dialogs.texts().contains(kGesperrt));
    EXPECT_EQ(stand(kRechnung), L("Typ 0, Status 1, OP 119,00"));
    // Ends the other workstation's transaction and with it the lock, so the same cancellation can
    // now succeed.
    anderer.tr.rollback();

    ASSERT_TRUE(dm->Stornieren());
    EXPECT_EQ(stand(kRechnung), L("Typ 4, Status 0, OP leer"));
    // The other workstation gets the row again once the cancellation is committed.
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
}

} // namespace
