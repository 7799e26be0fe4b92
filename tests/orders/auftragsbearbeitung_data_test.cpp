// The voucher editor's data module on a real database, driven without its window.
#include "tests/orders/AuftragFixture.h"

#include "platform/db/Error.h"
#include "platform/db/Field.h"

using namespace auftrag_test;

namespace {

// Drives the voucher module through its own calls and compares the open head, the message boxes
// and the rows read back from the database with what is expected. A test puts the module on a
// voucher with auf or starts one with neu, then edits, saves, cancels or deletes through dm.
// Answers to message boxes and modal windows are laid down in dialogs.answer and modal.answer, so
// they have to be set before the call that asks. Where record locks matter, a second connection
// plays the other workstation, and its transaction must be rolled back before the row is free
// again.
struct Neu : AuftragFixture {};

TEST_F(Neu, TheTypeDialogOffersAllFiveTypesAndItsDigitChooses) {
    QStringList captions;
    QList<bool> enabled;
    // The lambda runs while the dialog is open, inside Neu, so captions and flags are collected
    // there before digit 1 closes it. The cast is unchecked and holds only as long as Neu opens no
    // other window here.
    modal.answer = [&](QDialog& d) {
        for (QPushButton* b : static_cast<TfmBelegartAuswahl&>(d).Buttons()) {
            captions << b->text();
            enabled << b->isEnabled();
        }
        return TypTaste(d, 1);
    };
    dm->Neu();
    EXPECT_EQ(captions, (QStringList{L("[1] Angebot"), L("[2] Auftragsbestätigung"), L("[3] Rechnung"),
                                     L("[4] Gutschrift"), L("[5] Stornorechnung")}));
    EXPECT_EQ(enabled, (QList<bool>{true, true, true, true, true}));
    // Neu leaves the head in Insert, so the defaults are read from the dataset and not from the
    // table.
    EXPECT_EQ(kopf().state(), db::DataSetState::Insert);
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btAngebot));
    // The defaults of a new head.
    EXPECT_EQ(kopf().value(L("BELEGSTATUS")).toInt(), 0);
    EXPECT_EQ(kopf().value(L("BELEGDATUM")).toDate(), QDate::currentDate());
    EXPECT_EQ(kopf().value(L("BELEGWAEHRUNG")).toString(), L("EUR"));
    EXPECT_EQ(kopf().value(L("OHNEMWST")).toString(), L("n"));
    EXPECT_EQ(kopf().value(L("VERSANDPERMAIL")).toString(), L("n"));
    EXPECT_EQ(kopf().value(L("VERSANDPERDRUCK")).toString(), L("j"));
    EXPECT_EQ(kopf().value(L("REGELMAESSIGE_RECHNUNG")).toString(), L("n"));
    EXPECT_EQ(kopf().value(L("BELEGWAEHRUNG_KURSZUEURO")).toDouble(), 1.0); // the currency's rate
    EXPECT_EQ(kopf().value(L("MWST")).toDouble(), 19.0);                    // the set's default
    // Still true because the positions page has not been shown. The cancel test further down shows
    // the effect: until then a cancel hands the number back.
    EXPECT_TRUE(dm->NummerRecyceln);
}

TEST_F(Neu, ATakeOverSetOffersOnlyItsTypesAndADisabledDigitDoesNothing) {
    // The window is built directly with a set of one type, so only the third of the five buttons
    // is enabled, without the module taking part.
    TfmBelegartAuswahl w({btRechnung});
    QList<bool> enabled;
    for (QPushButton* b : w.Buttons())
        enabled << b->isEnabled();
    EXPECT_EQ(enabled, (QList<bool>{false, false, true, false, false}));
    // The refused digit has to come first: it shows that the result stays Rejected and Gewaehlt
    // stays -1, which could no longer be seen once digit 3 was accepted.
    EXPECT_EQ(TypTaste(w, 1), int(QDialog::Rejected));
    EXPECT_EQ(w.Gewaehlt(), -1);
    EXPECT_EQ(TypTaste(w, 3), int(QDialog::Accepted));
    EXPECT_EQ(w.Gewaehlt(), int(btRechnung));
}

TEST_F(Neu, ClosingTheTypeDialogAbortsSilently) {
    const int vorher = kopf().recordCount();
    // Leaving the dialog without a type ends Neu with db::Abort. The head must be back in Browse
    // with the same record count, and no message box may have appeared.
    EXPECT_THROW(neu(0), db::Abort);
    EXPECT_EQ(kopf().state(), db::DataSetState::Browse);
    EXPECT_EQ(kopf().recordCount(), vorher);
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(Neu, NumbersComeFromTheTypesGeneratorOrTheRecycler) {
    // Read before the voucher is started, because drawing a number moves the generator on: if it
    // stands at 10 here, the new quotation must carry 11.
    const qint64 angebote = c->generator("G_ANGEBOTSNR");
    neu(1);
    EXPECT_EQ(kopf().value(L("BELEGNR")).toLongLong(), angebote + 1);
    dm->Abbrechen();

    // A waiting row goes before the generator. An invoice looks under BELEGART 0 in this table,
    // which is why 4711 is stored with 0 and comes back for digit 3.
    c->runCommitted(L("INSERT INTO BELEGNRRECYCLER (BELEGNR, BELEGART) VALUES (4711, 0)"));
    neu(3);
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), 4711);
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btRechnung));
}

TEST_F(Neu, APresetTypeSkipsTheDialog) {
    dm->VorgabeBelegtyp = btGutschrift;
    dm->Neu();
    // An empty list proves that no window was opened at all, not merely that one was answered.
    EXPECT_TRUE(modal.shown.isEmpty());
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btGutschrift));
}

TEST_F(Neu, ACancelBeforeThePositionsPageGivesTheNumberBackAfterItNot) {
    neu(3);
    const int erste = kopf().value(L("BELEGNR")).toInt();
    // First cancel, with the positions page not yet shown: the number must land in the recycler
    // exactly once, under BELEGART 0.
    dm->Abbrechen();
    EXPECT_EQ(gespeichert("select count(*) from BELEGNRRECYCLER where BELEGNR = :NR and BELEGART = 0", erste)
                  .toInt(),
              1);

    neu(3);
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), erste); // the recycled number again
    // This call is the turning point of a new voucher. From here on positions can be edited, the
    // number is read-only, and a cancel no longer gives it back.
    dm->PositionenSeiteGezeigt();
    EXPECT_TRUE(dm->PositionenEditierbar());
    EXPECT_TRUE(kopf().fieldByName(L("BELEGNR"))->readOnly());
    pos().append();
    pos().setValue(L("BEZEICHNUNG"), L("Beratung"));
    pos().post();
    // Second cancel, now with a posted position. It has to remove the position, the stored head
    // and the head's row in the dataset. The recycler count of 0 also shows that drawing the
    // number took its row out.
    dm->Abbrechen();
    EXPECT_EQ(gespeichert("select count(*) from BELEGNRRECYCLER where BELEGNR = :NR", erste).toInt(), 0);
    EXPECT_TRUE(gespeichert("select BELEGNR from BELEGE where BELEGNR = :NR", erste).isNull());
    EXPECT_EQ(gespeichert("select count(*) from BELEGPOSITIONEN where BELEGNR = :NR", erste).toInt(), 0);
    EXPECT_FALSE(kopf().locate(L("BELEGNR"), erste));
}

TEST_F(Neu, AWrittenNewVoucherIsSavedWithItsPositionsAndCommitted) {
    neu(3);
    const int nr = kopf().value(L("BELEGNR")).toInt();
    dm->KundeUebernehmen(kKunde);
    // Has to come before the first append, since positions become editable with this call.
    dm->PositionenSeiteGezeigt();
    pos().append();
    pos().setValue(L("BEZEICHNUNG"), L("Einrichtung"));
    pos().setValue(L("PREIS"), 100);
    pos().setValue(L("STUECK"), 2);
    // The position is still open here, as the test does not post it. Speichern has to post it and
    // total it before the commit, or the sums read below would be missing.
    ASSERT_TRUE(dm->Speichern());
    EXPECT_EQ(kopf().state(), db::DataSetState::Browse);
    EXPECT_FALSE(dm->PositionenEditierbar());
    EXPECT_EQ(dm->AngezeigteBelegNr, nr);
    // A new voucher carries version 2, not 1, after its first save.
    EXPECT_EQ(gespeichert("select BELEGVERSION from BELEGE where BELEGNR = :NR", nr).toInt(), 2);
    // 2 pieces at 100 make 200 net, and 19 % VAT on top makes 238,00, so the head's total is
    // gross.
    EXPECT_EQ(geld(gespeichert("select GESAMTPREIS from BELEGE where BELEGNR = :NR", nr)), L("238,00"));
    // The test never sets a type: a position with only a text gets SON on its own when it is
    // written.
    EXPECT_EQ(gespeichert("select ARTIKELART from BELEGPOSITIONEN where BELEGNR = :NR", nr).toString(),
              L("SON"));
    EXPECT_EQ(gespeichert("select KUNDENFIRMA from BELEGE where BELEGNR = :NR", nr).toString(),
              L("Müller GmbH"));
}

// ---- the rules before an edit ------------------------------------------------------------------

struct Bearbeiten : AuftragFixture {};

TEST_F(Bearbeiten, ABookedVoucherIsRefusedAndNothingIsLocked) {
    beleg(700002);
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = 700002"));
    auf(700002);
    // A booked voucher is refused with a message and false, without an exception, unlike the
    // journal and take-over rules below.
    EXPECT_FALSE(dm->Bearbeiten());
    EXPECT_EQ(dialogs.texts(),
              QStringList{L("Beleg ist bereits gebucht! Um ihn bearbeiten zu können bitte stornieren.")});
    // Another connection can lock the row only if the refused edit left no lock behind.
    testdb::Conn anderer(path);
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), L("700002"), &anderer.tr));
}

TEST_F(Bearbeiten, TheJournalRefusesACancellationNotYetExported) {
    const QString meldung =
        L("Dieser Beleg wurde bereits ausgebucht und nach dem Storno noch nicht wieder exportiert. "
          "\r\nBitte exportieren Sie diesen Beleg zuerst per FiBu-Export!");
    struct Fall {
        QList<int> aktionen;
        bool verweigert;
    };
    // The order of the actions decides, not their presence. 5 then 3 blocks the voucher, a 6 after
    // them frees it, and another 5 and 3 block it again. A 3 without a 5 before it blocks nothing.
    const QList<Fall> faelle{
        {{5, 3}, true}, {{5, 3, 6, 5, 3}, true}, {{5, 3, 6}, false}, {{3}, false}, {{}, false}};
    int nr = 710000;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(f.aktionen.begin(), f.aktionen.end())));
        // The rule is checked on the bare list first. The same list is then written as journal
        // rows, so that the edit and the delete must read it in the same order and reach the same
        // verdict.
        EXPECT_EQ(TdmAuftragsbearbeitung::StornoNichtExportiert(f.aktionen), f.verweigert);
        beleg(++nr);
        for (int a : f.aktionen)
            journal(nr, a);
        auf(nr);
        if (f.verweigert) {
            try {
                // Must throw. Should it return instead, the next line records the failure,
                // whatever value came back.
                dm->Bearbeiten();
                ADD_FAILURE() << "edit allowed";
            } catch (const EBelegError& e) {
                EXPECT_EQ(e.message(), meldung);
            }
            EXPECT_FALSE(kopf().isEditing());
            EXPECT_THROW(dm->Loeschen(), EBelegError);
        } else {
            EXPECT_TRUE(dm->Bearbeiten());
            // Ends the edit, so that the next case can open its own voucher.
            dm->Abbrechen();
        }
    }
}

TEST_F(Bearbeiten, ARowHeldByAnotherWorkstationIsRefusedAtOnceOwnSaveSucceeds) {
    testdb::Conn anderer(path);
    // The lock lives in the other connection's transaction and lasts until the rollback below.
    ASSERT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
    EXPECT_FALSE(dm->Bearbeiten());
    // Comparing the whole list makes sure that the lock message is the only one shown.
    EXPECT_EQ(dialogs.texts(), QStringList{RecordLockedMessage()});
    EXPECT_FALSE(kopf().isEditing());
    anderer.tr.rollback();

    dialogs.clear();
    ASSERT_TRUE(dm->Bearbeiten());
    // Now this editor holds the row: the other workstation is refused, this save goes through.
    EXPECT_FALSE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
    // The refused attempt is rolled back too, so that the last check starts with a fresh
    // transaction.
    anderer.tr.rollback();
    kopf().setValue(L("BEMERKUNG1"), L("geändert"));
    ASSERT_TRUE(dm->Speichern());
    EXPECT_EQ(gespeichert("select BEMERKUNG1 from BELEGE where BELEGNR = :NR", kRechnung).toString(),
              L("geändert"));
    // Succeeds only if Speichern released the row along with its commit.
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
}

TEST_F(Bearbeiten, AVoucherTakenOverIsRefusedForInvoicesCreditsAndCancellationsOnly) {
    struct Fall {
        int typ;
        bool verweigert;
    };
    int nr = 720000;
    for (const Fall& f : QList<Fall>{{btRechnung, true},
                                     {btGutschrift, true},
                                     {btStornorechnung, true},
                                     {btAngebot, false},
                                     {btAuftragsbestaetigung, false}}) {
        SCOPED_TRACE(f.typ);
        const int eltern = ++nr;
        beleg(eltern);
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = :T WHERE BELEGNR = :NR"),
                        {{L("T"), f.typ}, {L("NR"), eltern}});
        // The child names its parent in PARENT_BELEGNR, and that alone makes the parent count as
        // taken over. Its number lies 4711 higher, so parent 720001 gets child 724712, clear of
        // the parents 720002 to 720005 still to come.
        beleg(4711 + nr, L(", PARENT_BELEGNR"), L(", ") + QString::number(eltern));
        auf(eltern);
        if (f.verweigert) {
            try {
                dm->Bearbeiten();
                ADD_FAILURE() << "edit allowed";
            } catch (const EBelegError& e) {
                EXPECT_EQ(e.message(),
                          L("Beleg ist bereits übernommen worden in Beleg %1. Bitte Löschen sie diesen "
                            "Beleg zuerst!")
                              .arg(4711 + nr));
            }
            // The lock was freed again.
            testdb::Conn anderer(path);
            // This refusal throws, so the lock must be given up on the way out; another
            // workstation can only take the row if that happened.
            EXPECT_TRUE(
                LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(eltern), &anderer.tr));
        } else {
            EXPECT_TRUE(dm->Bearbeiten());
            dm->Abbrechen();
        }
    }
}

TEST_F(Bearbeiten, ACancellationInvoiceTurnsIntoAnInvoiceOnlyWhenSaved) {
    beleg(700003);
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 4 WHERE BELEGNR = 700003"));
    auf(700003);
    // Answering No must leave the voucher unopened: Bearbeiten returns false and the head is not
    // in edit.
    dialogs.answer = vcl::mrNo;
    EXPECT_FALSE(dm->Bearbeiten());
    EXPECT_TRUE(dialogs.saw(L("Sie bearbeiten eine Stornorechnung.")));
    EXPECT_FALSE(kopf().isEditing());

    dialogs.answer = vcl::mrYes;
    ASSERT_TRUE(dm->Bearbeiten());
    // The type changes in the open head as soon as the question is answered with Yes, but only
    // there; the table follows with the save.
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btRechnung));
    dm->Abbrechen();
    EXPECT_EQ(kopf().value(L("BELEGTYP")).toInt(), int(btStornorechnung));
    // Cancelling the edit of a stored voucher must not recycle its number, since the voucher still
    // uses it. Only a new one hands its number back.
    EXPECT_EQ(gespeichert("select count(*) from BELEGNRRECYCLER where BELEGNR = :NR", 700003).toInt(), 0);

    ASSERT_TRUE(dm->Bearbeiten());
    // The answer is still Yes from above, so this edit switches the type again, and this time it
    // is stored.
    ASSERT_TRUE(dm->Speichern());
    EXPECT_EQ(gespeichert("select BELEGTYP from BELEGE where BELEGNR = :NR", 700003).toInt(),
              int(btRechnung));
}

// ---- delete ------------------------------------------------------------------------------------

struct Loeschen : AuftragFixture {};

TEST_F(Loeschen, BookedIsRefusedACancellationInvoiceAsksFirst) {
    beleg(700004);
    beleg(700005);
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = 700004"));
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 4 WHERE BELEGNR = 700005"));
    auf(700004);
    EXPECT_FALSE(dm->Loeschen());
    EXPECT_EQ(dialogs.last(), L("Beleg ist bereits gebucht! Um ihn löschen zu können bitte stornieren."));

    auf(700005);
    // No comes before Yes because Yes deletes the row: first the voucher must survive the refusal,
    // then the same call must remove it.
    dialogs.answer = vcl::mrNo;
    EXPECT_FALSE(dm->Loeschen());
    EXPECT_EQ(dialogs.last(),
              L("Eine Stornorechnung darf nicht gelöscht werden, sobald Sie versandt worden ist! "
                "Trotzdem löschen ?"));
    EXPECT_FALSE(gespeichert("select BELEGNR from BELEGE where BELEGNR = :NR", 700005).isNull());
    dialogs.answer = vcl::mrYes;
    EXPECT_TRUE(dm->Loeschen());
    EXPECT_TRUE(gespeichert("select BELEGNR from BELEGE where BELEGNR = :NR", 700005).isNull());
}

// ---- numbers -----------------------------------------------------------------------------------

struct Nummern : AuftragFixture {};

TEST_F(Nummern, ATypedExistingNumberIsRefusedAtOnce) {
    neu(3);
    try {
        // The check hangs on the assignment itself, so the clerk hears of it while typing and not
        // only when saving.
        kopf().setValue(L("BELEGNR"), kRechnung);
        ADD_FAILURE() << "number taken";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), L("Beleg mit dieser BelegNr bereits vorhanden!"));
    }
    // The refusal leaves the head open for input, and a free number is accepted right after it.
    kopf().setValue(L("BELEGNR"), 799999);
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), 799999);
}

TEST_F(Nummern, ANumberSavedMeanwhileAsksForANewOne) {
    for (const int antwort : {vcl::mrNo, vcl::mrYes}) {
        SCOPED_TRACE(antwort);
        neu(3);
        const int nr = kopf().value(L("BELEGNR")).toInt();
        // Another clerk saves a voucher with the same number.
        beleg(nr);
        // Drops what was shown while the voucher was started, so that the list below holds just
        // the messages of the save.
        dialogs.clear();
        dialogs.answer = antwort;
        const bool gesichert = dm->Speichern();
        // The notice comes first and the question second. Both get the same prepared answer, but
        // the outcome depends on the question.
        EXPECT_EQ(dialogs.texts(),
                  (QStringList{L("BelegNr ist bereits vorhanden!"), L("Neue Belegnr generieren?")}));
        if (antwort == vcl::mrNo) {
            EXPECT_FALSE(gesichert);
            EXPECT_TRUE(kopf().isEditing());
            dm->Abbrechen();
            // The cancel hands the number back, so the next round can draw it again. The other
            // clerk's row has to go first, or beleg(nr) would store the same number twice.
            c->runCommitted(L("DELETE FROM BELEGE WHERE BELEGNR = :NR"), {{L("NR"), nr}});
        } else {
            EXPECT_TRUE(gesichert);
            const int neueNr = kopf().value(L("BELEGNR")).toInt();
            // Yes gives the head another number and finishes the same save, so no second call is
            // needed.
            EXPECT_NE(neueNr, nr);
            EXPECT_FALSE(gespeichert("select BELEGNR from BELEGE where BELEGNR = :NR", neueNr).isNull());
        }
    }
}

TEST_F(Nummern, RenumberMovesJournalOrdersAndDialInRecords) {
    journal(kRechnung, jaGebucht);
    c->runCommitted(L("INSERT INTO BESTELLUNGEN (BESTELLNR, BELEGNR) VALUES (90001, :NR)"),
                    {{L("NR"), kRechnung}});
    c->runCommitted(L("INSERT INTO DIALIN_DATEN (BELEGNR) VALUES (:NR)"), {{L("NR"), kRechnung}});
    dm->BelegNrAendern(L("800001"));
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), 800001);
    // Each table is counted under both numbers: 1 under the new one shows that the row arrived, 0
    // under the old one that it was moved and not copied. The journal's column names are quoted
    // because they are lower case, and SQL folds unquoted names to upper case.
    for (const char* sql :
         {"select count(*) from JOURNAL where \"object_majorid\" = 'VOU' and \"object_minorid\" = :NR",
          "select count(*) from BESTELLUNGEN where BELEGNR = :NR",
          "select count(*) from DIALIN_DATEN where BELEGNR = :NR",
          "select count(*) from BELEGE where BELEGNR = :NR"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(gespeichert(sql, 800001).toInt(), 1);
        EXPECT_EQ(gespeichert(sql, kRechnung).toInt(), 0);
    }
}

TEST_F(Nummern, RenumberRefusesANonNumberAndAUsedNumber) {
    beleg(700006);
    // Text that is no number and a number already in use fail in the same way, with db::Error, and
    // the voucher keeps its old number.
    EXPECT_THROW(dm->BelegNrAendern(L("7a")), db::Error);
    EXPECT_THROW(dm->BelegNrAendern(L("700006")), db::Error);
    EXPECT_EQ(gespeichert("select count(*) from BELEGE where BELEGNR = :NR", kRechnung).toInt(), 1);
    // The row is free again after the refusal.
    testdb::Conn anderer(path);
    EXPECT_TRUE(LockRecord(anderer.db, L("BELEGE"), L("BELEGNR"), QString::number(kRechnung), &anderer.tr));
}

// ---- head handlers -----------------------------------------------------------------------------

struct Kopf : AuftragFixture {};

TEST_F(Kopf, ANewCurrencyWithAStoredRateAsksBeforeItIsTaken) {
    for (const int antwort : {vcl::mrNo, vcl::mrYes}) {
        SCOPED_TRACE(antwort);
        ASSERT_TRUE(dm->Bearbeiten());
        dialogs.clear();
        dialogs.answer = antwort;
        // The assignment alone sets off everything checked below: the question about the rate, the
        // choice of the VAT set and the new VAT rate.
        kopf().setValue(L("BELEGWAEHRUNG"), L("CHF"));
        EXPECT_EQ(dialogs.texts(),
                  QStringList{L("Wirklich neuen Wechselkurs in Beleg übernehmen? Gespeichert ist ein "
                                "Kurs von 1,00000, der neue Kurs wäre 0,94000.")});
        // No keeps the stored 1.0 although the currency itself has changed; Yes takes 0.94. The
        // VAT rate below follows the currency with either answer.
        EXPECT_EQ(kopf().value(L("BELEGWAEHRUNG_KURSZUEURO")).toDouble(), antwort == vcl::mrYes ? 0.94 : 1.0);
        // The franc's set and its default (the second rate, read as a German number).
        EXPECT_EQ(dm->MwstVorgabe(), 1);
        EXPECT_EQ(kopf().value(L("MWST")).toDouble(), 2.6);
        // Undoes the currency change, so the second round starts again from the stored rate of 1.0
        // and gets the same question.
        dm->Abbrechen();
    }
}

TEST_F(Kopf, NoValidVatSetIsToldAndTheRateBecomesZero) {
    c->runCommitted(L("DELETE FROM MEHRWERTSTSAETZE WHERE WAEHRUNG = 'CHF'"));
    ASSERT_TRUE(dm->Bearbeiten());
    dialogs.answer = vcl::mrNo;
    kopf().setValue(L("BELEGWAEHRUNG"), L("CHF"));
    // Looks for this one text and not for the whole list, because the change of currency can also
    // ask about the exchange rate.
    EXPECT_TRUE(dialogs.saw(L("Keine passende Mehrwertsteuer vorhanden! Überprüfen Sie gegebenenfalls das "
                              "Gültigkeitsdatum!")));
    EXPECT_EQ(kopf().value(L("MWST")).toDouble(), 0.0);
}

TEST_F(Kopf, TheTrackBarSetsTheRateAndTheFlagsExcludeEachOther) {
    ASSERT_TRUE(dm->Bearbeiten());
    // The index picks a rate from the set of the voucher's currency: 19, 7 and 0. Index 3 yields 0
    // as well.
    for (const auto& [index, satz] : QList<std::pair<int, double>>{{0, 19}, {1, 7}, {2, 0}, {3, 0}}) {
        dm->MwstVorgabeSetzen(index);
        EXPECT_EQ(kopf().value(L("MWST")).toDouble(), satz) << index;
    }
    kopf().setValue(L("BRUTTOBELEG"), L("j"));
    // Gross and tax-free exclude each other, and the flag set last wins. This assignment clears
    // BRUTTOBELEG, and the next one clears OHNEMWST again.
    kopf().setValue(L("OHNEMWST"), L("j"));
    EXPECT_EQ(kopf().value(L("BRUTTOBELEG")).toString(), L("n"));
    kopf().setValue(L("BRUTTOBELEG"), L("j"));
    EXPECT_EQ(kopf().value(L("OHNEMWST")).toString(), L("n"));
}

TEST_F(Kopf, APaymentMethodCopiesItsTerms) {
    c->runCommitted(
        L("INSERT INTO ZAHLUNGSARTEN (ZAHLUNGSART, BESCHREIBUNG, NETTOTAGE, MAHNEN, NACHNAHME, "
          "LASTSCHRIFTEINZUG, KREDITKARTE, ABBUCHUNG, OPALSGEZAHLTBUCHEN, BANKGEBUEHREN_RLV, RLV_GEBUEHR, "
          "BANKGEBUEHREN, SKONTOSATZ, SKONTOTAGE) VALUES ('SKO', 'Skonto', 30, 'j', 'n', 'n', 'n', "
          "'n', 'n', 0, 0, 0, 2, 10)"));
    // The table was open before the row was inserted, so it has to be read again before the new
    // method can be found.
    dm->IBZahlungsartenTable->refresh();
    ASSERT_TRUE(dm->Bearbeiten());
    kopf().setValue(L("ZAHLUNGSART"), L("SKO"));
    EXPECT_EQ(kopf().value(L("NETTOTAGE")).toInt(), 30);
    EXPECT_EQ(kopf().value(L("SKONTOTAGE")).toInt(), 10);
    EXPECT_EQ(kopf().value(L("SKONTOSATZ")).toDouble(), 2.0);
    // Clearing the method puts the terms back to 0; the 30 days of the previous method must not
    // stay behind.
    kopf().setValue(L("ZAHLUNGSART"), QVariant());
    EXPECT_EQ(kopf().value(L("NETTOTAGE")).toInt(), 0);
}

TEST_F(Kopf, AnAddressThatIsNoCustomerIsRefused) {
    ASSERT_TRUE(dm->Bearbeiten());
    try {
        dm->KundeUebernehmen(0);
        ADD_FAILURE() << "taken";
    } catch (const EBelegError& e) {
        EXPECT_EQ(e.message(), L("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    }
    // The exception must come before anything is copied, so the head still has its old customer.
    EXPECT_EQ(kopf().value(L("KUNDENNR")).toInt(), kKunde);
}

TEST_F(Kopf, DiscountsOutsideZeroToHundredAreRefused) {
    ASSERT_TRUE(dm->Bearbeiten());
    EXPECT_THROW(kopf().setValue(L("GESAMTRABATT"), 101), db::Error);
    EXPECT_THROW(kopf().setValue(L("GESAMTRABATT"), -1), db::Error);
    // The upper bound itself is allowed: 100 passes where 101 was refused. It is shown with one
    // decimal and a German comma.
    kopf().setValue(L("GESAMTRABATT"), 100);
    EXPECT_EQ(kopf().fieldByName(L("GESAMTRABATT"))->displayText(), L("100,0"));
}

// ---- search ------------------------------------------------------------------------------------

struct Suche : AuftragFixture {};

TEST_F(Suche, TheConditionQuotesTypedTextAndFindsWhatTheClerkMeans) {
    c->runCommitted(L("UPDATE BELEGE SET KUNDENNAME = 'O''Neil' WHERE BELEGNR = :NR"),
                    {{L("NR"), kRechnung}});
    beleg(700010);
    c->runCommitted(
        L("UPDATE BELEGE SET KUNDENFIRMA = 'Andere AG', BELEGDATUM = '2026-11-15' WHERE BELEGNR = 700010"));
    struct Fall {
        TBelegSuche suche;
        QList<int> gefunden;
    };
    TBelegSuche firma;
    // Typed in lower case, umlaut included, while the stored name has capitals. The comparison has
    // to fold both sides.
    firma.firma = L("müller");
    TBelegSuche name;
    name.name = L("o'neil");
    TBelegSuche datum;
    datum.mitDatumVon = datum.mitDatumBis = true;
    datum.datumVon = QDate(2026, 11, 1);
    datum.datumBis = QDate(2026, 11, 30);
    // Same dates as above, but with both boxes off. The dates must then be ignored, so both
    // vouchers are found.
    TBelegSuche unangekreuzt = datum;
    unangekreuzt.mitDatumVon = unangekreuzt.mitDatumBis = false;
    TBelegSuche nummer;
    // Five digits are enough to find 700010, so a typed number also matches as a part of the
    // stored one.
    nummer.belegNr = L("70001");
    for (const Fall& f : QList<Fall>{{firma, {kRechnung}},
                                     {name, {kRechnung}},
                                     {datum, {700010}},
                                     {unangekreuzt, {kRechnung, 700010}},
                                     {nummer, {700010}}}) {
        SCOPED_TRACE(TdmAuftragsbearbeitung::SuchBedingung(f.suche).toStdString());
        dm->SucheAnwenden(f.suche);
        QList<int> nrs;
        for (kopf().first(); !kopf().eof(); kopf().next())
            nrs << kopf().value(L("BELEGNR")).toInt();
        // Only the set of vouchers found matters here; the sort order has its own test below.
        std::sort(nrs.begin(), nrs.end());
        EXPECT_EQ(nrs, f.gefunden);
    }
    // Both ends of the period belong to the search, and the dates are written year first, whatever
    // the display format.
    EXPECT_EQ(TdmAuftragsbearbeitung::SuchBedingung(datum),
              L("Belegdatum >= '2026-11-01' and Belegdatum <= '2026-11-30'"));
    // The typed apostrophe is doubled inside the literal. Left single, it would end the string
    // early and break the statement.
    EXPECT_EQ(TdmAuftragsbearbeitung::SuchBedingung(name), L("UPPER(KundenName) LIKE '%O''NEIL%'"));
}

TEST_F(Suche, ClosedVouchersHideAndTheSortSwitches) {
    beleg(700020);
    beleg(700021);
    // One voucher is hidden for its status and the next for its type 4, so each proves one half of
    // what counts as closed.
    c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1, BELEGDATUM = '2026-12-20' WHERE BELEGNR = 700020"));
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 4, BELEGDATUM = '2026-11-20' WHERE BELEGNR = 700021"));
    auto nummern = [&] {
        QList<int> nrs;
        for (kopf().first(); !kopf().eof(); kopf().next())
            nrs << kopf().value(L("BELEGNR")).toInt();
        return nrs;
    };
    // The vouchers were added beside the open dataset, so it must be read again to show them.
    kopf().refresh();
    EXPECT_EQ(nummern(), (QList<int>{700020, kRechnung, 700021})); // newest date first
    dm->NachDatumSortieren(false);
    EXPECT_EQ(nummern(), (QList<int>{700021, 700020, kRechnung})); // highest number first
    dm->GeschlosseneAusblenden(true);
    EXPECT_EQ(nummern(), QList<int>{kRechnung});
    dm->GeschlosseneAusblenden(false);
    // Switching the filter off brings back all three vouchers, so hiding only narrows the view.
    EXPECT_EQ(nummern().size(), 3);
}

} // namespace
