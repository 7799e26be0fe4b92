// The voucher editor window, headless: its pages, actions and their enabling, the search group,
// and a voucher written by keyboard.
#include "customers/uAdressen.h"
#include "orders/uArtikelarten.h"
#include "orders/uAuftragsbearbeitung.h"
#include "tests/orders/AuftragFixture.h"

#include "platform/db/Field.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Clipboard.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace auftrag_test;

namespace {

// Drives the voucher editor window through its actions, keyboard input and modal dialogs, then
// checks the widgets, the header and position datasets and the saved rows. The fixture builds the
// window on the test database and points m at the window's own data module, so that the inherited
// helpers and the window work on the same records. Dialog answers are set before the action that
// needs them, because a modal dialog runs inside the trigger call. Tests that type into the grid
// go through neuePosition and tippen, which depend on a shown window and real keyboard focus.
struct Fenster : AuftragFixture {
    std::unique_ptr<TfmAuftragsbearbeitung> w;
    void SetUp() override {
        AuftragFixture::SetUp();
        // The base fixture's own data module goes first; from here on the one inside the window is
        // used.
        dm.reset();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, true));
        // Borrowed pointer: the module belongs to the window and must not be used after w is
        // reset.
        m = w->dm;
        // The tests start on this voucher, so a failed locate ends the set-up instead of letting
        // them run on another record.
        ASSERT_TRUE(kopf().locate(L("BELEGNR"), kRechnung));
    }
    void TearDown() override {
        // The window works on c->db, so it has to be gone before the base fixture takes its parts
        // down.
        w.reset();
        AuftragFixture::TearDown();
    }
    // The window shown, its voucher edited, a new position in the grid on the column.
    dbctrls::DBGrid* neuePosition(int spalte) {
        // Key events go to the focus widget, and focus needs a window that is really exposed. A
        // hidden window would leave tippen without a target.
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // Editing comes first because the insert action is disabled outside it, and triggering a
        // disabled QAction does nothing.
        w->acBeginEdit->trigger();
        w->pcBelege->setCurrentWidget(w->tsBelegPositionen);
        w->acInsertPosition->trigger();
        dbctrls::DBGrid* g = w->cxgridPositionen;
        g->setFocus();
        // The row is taken from the grid's current record, which is the position just inserted, so
        // only the column is the caller's choice.
        g->setCurrentIndex(g->gridModel()->index(g->gridModel()->currentViewRow(), spalte));
        return g;
    }
    // Each key goes where the clerk's keyboard sends it: the focused grid or cell editor.
    void tippen(const char* text, bool enter) {
        // The focus widget is asked for again at each character: the first key may open a cell
        // editor that takes the focus, and the rest of the text belongs there.
        for (const QChar ch : L(text))
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        if (enter) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Lets events queued by the keys run before the caller looks at the dataset.
        QApplication::processEvents();
    }
    // Tab captions from left to right, so a comparison with a list checks their order as well as
    // their wording.
    QStringList seiten() const {
        QStringList t;
        for (int i = 0; i < w->pcBelege->count(); ++i)
            t << w->pcBelege->tabText(i);
        return t;
    }
    // Saves the pages as pictures when QDR_SCREENSHOTS names a folder (for looking at them).
    void bilder(const QString& stem) {
        const QString dir = qEnvironmentVariable("QDR_SCREENSHOTS");
        if (dir.isEmpty()) return;
        // A voucher as clerks write them, for the pictures only.
        c->runCommitted(
            L("UPDATE BELEGE SET KUNDENNAME = 'Herrn Meier', KUNDENSTRASSE = 'Hafenstraße 12', "
              "KUNDENPLZORT = '24103 Kiel', KUNDENLAND = 'DE', BEMERKUNG1 = 'Lieferung frei Haus' "
              "WHERE BELEGNR = 700001"));
        int id = 0;
        // Each string is the tail of the VALUES list, closing bracket included. The first pass
        // gives "VALUES (900001, 700001, 'n', 19, 'VER', 'Router RX-200', 100, 2)".
        for (const char* p : {"'VER', 'Router RX-200', 100, 2)", "'SON', 'Installation vor Ort', 85, 1.5)",
                              "'SON', 'Anfahrt', 25, 1)"})
            c->runCommitted(
                L("INSERT INTO BELEGPOSITIONEN (POSITIONSID, BELEGNR, EINRICHTUNGSPOSITION, MWST, "
                  "ARTIKELART, BEZEICHNUNG, PREIS, STUECK) VALUES (%1, 700001, 'n', 19, %2")
                    .arg(900000 + ++id)
                    .arg(QString::fromUtf8(p)));
        c->runCommitted(
            L("INSERT INTO JOURNAL (\"object_majorid\", \"object_minorid\", \"action_type\", "
              "\"description\", \"user_name\", \"occured_at\") VALUES ('VOU', 700001, 1, 'Ausgedruckt', "
              "'SYSDBA', CURRENT_TIMESTAMP)"));
        for (int nr : {700002, 700003, 700004})
            beleg(nr);
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 2, KUNDENFIRMA = NULL, KUNDENNAME = 'Frau Jansen' "
                          "WHERE BELEGNR = 700003"));
        auf(kRechnung);
        // Totals as saving writes them.
        ASSERT_TRUE(w->dm->Bearbeiten());
        // Save after Bearbeiten, so that the pages show totals that match the three positions
        // inserted above.
        ASSERT_TRUE(w->dm->Speichern());
        w->dm->OpenJournal();
        w->show();
        // File names count from 1: the first page becomes "auftragsbearbeitung-1.png" for the stem
        // used below.
        for (int i = 0; i < w->pcBelege->count(); ++i) {
            w->pcBelege->setCurrentIndex(i);
            QApplication::processEvents();
            w->grab().save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(stem).arg(i + 1)));
        }
        w->pcBelege->setCurrentIndex(0);
        w->acBeginEdit->trigger();
        QApplication::processEvents();
        w->grab().save(QDir(dir).filePath(QStringLiteral("%1-bearbeiten.png").arg(stem)));
        // Cancels through the data module and not through acCancel, which would first ask whether
        // to cancel.
        w->dm->Abbrechen();
    }
};

TEST_F(Fenster, PagesAndActionsAsTheClerkKnowsThem) {
    EXPECT_EQ(w->windowTitle(), L("Auftragsbearbeitung"));
    EXPECT_EQ(seiten(), (QStringList{L("Belegdaten / -anschrift"), L("Positionen"), L("Ablaufkontrolle"),
                                     L("Änderungen")}));
    // One expected action: its caption as UTF-8 with the & mnemonics, and its shortcut.
    struct Fall {
        QAction* a;
        const char* caption;
        QKeySequence key;
    };
    for (const Fall& f : QList<Fall>{
             {w->acInsert, "&Neu", QKeySequence(Qt::Key_F2)},
             {w->acBeginEdit, "&Bearbeiten", QKeySequence(Qt::Key_F3)},
             {w->acPost, "S&peichern", QKeySequence(Qt::Key_F4)},
             {w->acCancel, "&Abbrechen", QKeySequence(Qt::Key_F10)},
             {w->acDelete, "&Löschen", QKeySequence(Qt::Key_F8)},
             {w->acInsertPosition, "H&inzufügen", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
             {w->acDeletePosition, "&Löschen", QKeySequence(Qt::CTRL | Qt::Key_Delete)},
             {w->acSpeichernBuchenAusgeben, "Speichern && Buchen && Ausgeben", QKeySequence(Qt::Key_F9)},
             {w->acStorno, "Stornieren", QKeySequence(Qt::Key_F6)},
             {w->acSearch, "Suchen", QKeySequence(Qt::Key_F5)},
             {w->acSearch_Firma, "Firma", QKeySequence(Qt::SHIFT | Qt::Key_F5)},
             {w->acStartSearch, "Suchen (Strg+Enter)", QKeySequence(Qt::CTRL | Qt::Key_Return)},
             {w->acFreitextPaste, "Freitext aus Zwischenablage einfügen",
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
             {w->acShowArtikelListe, "Artikel", QKeySequence(Qt::Key_F11)},
             {w->acShowArtikelArtListe, "Artikelart", QKeySequence(Qt::Key_F12)},
         }) {
        SCOPED_TRACE(f.caption);
        // Compares just the beginning, so an action may carry more text after the caption. The
        // length is taken from the decoded string, since an umlaut is one character there but two
        // bytes in UTF-8.
        EXPECT_EQ(f.a->text().left(QString::fromUtf8(f.caption).size()), L(f.caption));
        EXPECT_EQ(f.a->shortcut(), f.key);
    }
    EXPECT_EQ(w->findChild<QToolButton*>(L("btnAbschliessen"))->text(), L("Abschließen"));
    // The list joins number and firm in its first column; the current row is the voucher located
    // in SetUp.
    EXPECT_EQ(w->dbctrlsDatenListe->gridModel()->text(w->dbctrlsDatenListe->gridModel()->currentViewRow(), 0),
              L("700001, Müller GmbH"));
    // Stays at the end because, when pictures are wanted, it adds vouchers and rewrites the one
    // checked above.
    bilder(L("auftragsbearbeitung"));
}

TEST_F(Fenster, EditingSwitchesWhatMayBeUsed) {
    // Snapshot of what is enabled. The lambda below fills it by position, so the order of the
    // fields and of the isEnabled calls must stay the same.
    struct Zustand {
        bool bearbeiten, speichern, positionen, kunde, mwst, ausblenden, suche, freitext;
    };
    auto zustand = [&] {
        return Zustand{w->acBeginEdit->isEnabled(),      w->acPost->isEnabled(),
                       w->acInsertPosition->isEnabled(), w->btnKundeAuswaehlen->isEnabled(),
                       w->tbVorgabe->isEnabled(),        w->cbGeschlosseneAusblenden->isEnabled(),
                       w->acSearch->isEnabled(),         w->acFreitextPaste->isEnabled()};
    };
    // Before editing, the voucher can be edited, searched and hidden from the list, while saving,
    // positions, customer, tax preset and free text are locked. After acBeginEdit each of the
    // eight flags is reversed.
    Zustand z = zustand();
    EXPECT_TRUE(z.bearbeiten && !z.speichern && !z.positionen && !z.kunde && !z.mwst && z.ausblenden &&
                z.suche && !z.freitext);
    // Renumbering runs opposite to saving: possible while the voucher is at rest, locked while it
    // is edited.
    EXPECT_TRUE(w->acBelegNrAendern->isEnabled());
    w->acBeginEdit->trigger();
    ASSERT_TRUE(kopf().isEditing());
    z = zustand();
    EXPECT_TRUE(!z.bearbeiten && z.speichern && z.positionen && z.kunde && z.mwst && !z.ausblenden &&
                !z.suche && z.freitext);
    EXPECT_FALSE(w->acBelegNrAendern->isEnabled());
    // An invoice being edited may be booked; printing, mailing and the item's payment wait.
    for (QAction* a : {w->acSpeichernBuchen, w->acSpeichernBuchenAusgeben})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a :
         {w->acStorno, w->acSendEMail, w->acEinmalDrucken, w->acOPAbschliessen, w->acBelegUebernehmen})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // acCancel asks before it drops the changes, so the answer has to be in place before the
    // trigger.
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    EXPECT_TRUE(dialogs.saw(L("Wirklich abbrechen?")));
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_TRUE(w->acBeginEdit->isEnabled());
}

TEST_F(Fenster, TheSearchGroupSetsTheHeightAndItsFilter) {
    EXPECT_FALSE(w->acSearch->isChecked());
    // The closed and the open group differ by 71 pixels (693 - 622); the window has to return to
    // exactly 622 when the group closes.
    EXPECT_EQ(w->height(), 622);
    w->acSearch->trigger();
    // The window is not shown in this test, so isVisible would be false either way. isVisibleTo
    // tells whether the group would appear once the window does.
    EXPECT_TRUE(w->gbSuchen->isVisibleTo(w.get()));
    EXPECT_EQ(w->height(), 693);
    beleg(700030);
    c->runCommitted(L("UPDATE BELEGE SET KUNDENFIRMA = 'O''Neil Ltd' WHERE BELEGNR = 700030"));
    // Lower case and an apostrophe on purpose: the search has to match "O'Neil Ltd" regardless of
    // case, and the quote must not break the filter.
    w->edSuchFirma->setText(L("o'neil"));
    w->acStartSearch->trigger();
    EXPECT_EQ(kopf().recordCount(), 1);
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), 700030);
    // The same action closes the group and drops its filter, so both vouchers, 700001 and 700030,
    // are listed again.
    w->acSearch->trigger();
    EXPECT_EQ(w->height(), 622);
    EXPECT_EQ(kopf().recordCount(), 2);
}

TEST_F(Fenster, AnInvoiceWrittenByKeyboard) {
    // Answers the type dialog of the new voucher; it has to be set before acInsert opens it.
    modal.answer = [](QDialog& d) { return TypTaste(d, 3); };
    w->acInsert->trigger();
    ASSERT_EQ(kopf().state(), db::DataSetState::Insert);
    // The number is there before the first save; the checks on the saved rows below look the
    // voucher up by it.
    const int nr = kopf().value(L("BELEGNR")).toInt();
    w->dm->KundeUebernehmen(kKunde);
    // Pasting on the first page: the positions page comes up and takes the lines.
    vcl::SetClipboardText(L("Erste Zeile\nZweite Zeile\nDritte Zeile"));
    // Three pasted lines give three positions. They belong to the unsaved voucher until acPost,
    // after which all three are found in the database with type SON.
    w->acFreitextPaste->trigger();
    EXPECT_EQ(w->pcBelege->currentWidget(), w->tsBelegPositionen);
    EXPECT_TRUE(w->acInsertPosition->isEnabled());
    EXPECT_EQ(pos().recordCount(), 3);
    w->acPost->trigger();
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_EQ(
        gespeichert("select count(*) from BELEGPOSITIONEN where BELEGNR = :NR and ARTIKELART = 'SON'", nr)
            .toInt(),
        3);
    EXPECT_EQ(gespeichert("select KUNDENFIRMA from BELEGE where BELEGNR = :NR", nr).toString(),
              L("Müller GmbH"));
}

TEST_F(Fenster, PositionsTypedIntoTheGrid) {
    // Article 42 costs 100, or 90 from five pieces on. The five typed below meet that limit
    // exactly.
    c->runCommitted(
        L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, MWST, BEZEICHNUNG, GESPERRT, STAFFELPREISE, "
          "STUECK_STUFE_2, PREIS_NETTO_VK, PREIS_NETTO_VK_STUFE_2) VALUES "
          "(42, 'SON', 19, 'Router', 'n', 'j', 5, 100, 90)"));
    dbctrls::DBGrid* g = neuePosition(0);
    ASSERT_EQ(pos().state(), db::DataSetState::Insert);
    // The quantity goes in before the article number, so the tier is already known when the
    // article brings its price.
    tippen("5", true);  // Stk
    tippen("42", true); // Art.-Nr.: the article with its tier price
    EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L("Router"));
    EXPECT_EQ(geld(pos().value(L("PREIS"))), L("90,00"));
    EXPECT_EQ(geld(pos().value(L("GESAMTPREIS"))), L("450,00"));
    // Two Enter keys have moved the cell from column 0 to column 2.
    EXPECT_EQ(g->currentIndex().column(), 2);
    w->acPost->trigger();
    // 5 x 90 = 450, plus 19 % tax of 85.50, makes 535.50. The total is read from the saved
    // voucher, not from the edited record.
    EXPECT_EQ(geld(gespeichert("select GESAMTPREIS from BELEGE where BELEGNR = :NR", kRechnung)),
              L("535,50"));
}

TEST_F(Fenster, F12InTheTypeCellTakesTheTypedTypeAndShowsTheListOnce) {
    c->runCommitted(L("INSERT INTO ARTIKELARTEN (ARTIKELART, BESCHREIBUNG, UMSATZ) VALUES ('INS', "
                      "'Installation vor Ort', 0)"));
    neuePosition(2); // "F12 Art"
    // No Enter: the text is still in the open cell editor when the action fires, and the list has
    // to start from it all the same.
    tippen("in", false);
    // Accepts the list only if it already stands on INS, the type that begins with "in". Any other
    // dialog or position is cancelled, and the checks below then fail.
    modal.answer = [](QDialog& d) {
        auto* arten = qobject_cast<TfmArtikelarten*>(&d);
        return arten && arten->Artikelart() == L("INS") ? int(vcl::mrOk) : int(vcl::mrCancel);
    };
    w->acShowArtikelArtListe->trigger();
    // Runs events still waiting, so a second opening of the list would be recorded and break the
    // comparison with a single name.
    QApplication::processEvents();
    EXPECT_EQ(modal.shown, QStringList{L("fmArtikelarten")});
    EXPECT_EQ(pos().value(L("ARTIKELART")).toString(), L("INS"));
    EXPECT_EQ(pos().value(L("BEZEICHNUNG")).toString(), L("Installation vor Ort"));
}

TEST_F(Fenster, TheCustomerIsChosenInTheAddressWindow) {
    // An address with KUNDE = 'n', the case the second choice below has to refuse.
    c->runCommitted(
        L("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, HAT_RABATTE, "
          "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) VALUES (2, 'Lieferant AG', "
          "'Berg', 'Lieferant AG', 'n', 'n', 'n', 'n', 0)"));
    modal.answer = [](QDialog& d) { return TypTaste(d, 3); };
    w->acInsert->trigger();
    ASSERT_EQ(kopf().state(), db::DataSetState::Insert);
    EXPECT_TRUE(w->btnKundeAuswaehlen->isEnabled());
    // The clerk finds the address by its firm and takes it.
    auto waehlen = [&](const char* firma) {
        // firma is captured by value because modal.answer is kept beyond this call of waehlen, and
        // the callback may outlive the parameter.
        modal.answer = [firma](QDialog& d) {
            auto* a = qobject_cast<TfmAdressen*>(&d);
            if (!a) return int(vcl::mrCancel);
            // Emptying the number field leaves the firm as the term of this search.
            a->edSuchKundenNr->clear();
            a->edSuchFirma->setText(L(firma));
            a->acStartSearch->trigger();
            // OK is pressed only when the search has landed on the wanted firm, so a failed search
            // shows up as a customer not taken over.
            return a->IBAdressenTable->value(L("FIRMA")).toString() == L(firma) ? int(vcl::mrOk)
                                                                                : int(vcl::mrCancel);
        };
        w->btnKundeAuswaehlen->click();
    };
    waehlen("Müller GmbH");
    EXPECT_EQ(kopf().value(L("KUNDENNR")).toInt(), kKunde);
    EXPECT_EQ(kopf().value(L("KUNDENFIRMA")).toString(), L("Müller GmbH"));
    waehlen("Lieferant AG");
    EXPECT_EQ(dialogs.last(), L("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    // The refused address leaves the customer chosen before it in the voucher.
    EXPECT_EQ(kopf().value(L("KUNDENNR")).toInt(), kKunde);
}

TEST_F(Fenster, ClosingOnANewVoucherThrowsItAwayAndGivesTheNumberBack) {
    modal.answer = [](QDialog& d) { return TypTaste(d, 1); };
    w->acInsert->trigger();
    const int nr = kopf().value(L("BELEGNR")).toInt();
    // "No" keeps the window open with the voucher still in editing; the same question answered
    // "Yes" then discards it and lets the window close.
    dialogs.answer = vcl::mrNo;
    EXPECT_FALSE(w->CloseQuery());
    EXPECT_TRUE(kopf().isEditing());
    dialogs.answer = vcl::mrYes;
    EXPECT_TRUE(w->CloseQuery());
    EXPECT_FALSE(kopf().isEditing());
    // The voucher was never saved, so its number is put into the recycler table once, for use by a
    // later voucher.
    EXPECT_EQ(
        gespeichert("select count(*) from BELEGNRRECYCLER where BELEGNR = :NR and BELEGART = 2", nr).toInt(),
        1);
}

TEST_F(Fenster, RenumberAsksForTheNewNumber) {
    testdb::InputRecorder eingaben;
    // Answers are used in order: the first prompt is cancelled and must leave the number alone,
    // the second gives 800002.
    eingaben.answers = {std::nullopt, L("800002")};
    w->acBelegNrAendern->trigger();
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), kRechnung);
    w->acBelegNrAendern->trigger();
    EXPECT_EQ(eingaben.captions, (QStringList{L("Neue Beleg-Nr. festlegen"), L("Neue Beleg-Nr. festlegen")}));
    EXPECT_EQ(eingaben.prompts.value(0), L("Neue Beleg-Nr.:"));
    // The prompt starts with the current number of the voucher.
    EXPECT_EQ(eingaben.startValues.value(0), L("700001"));
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), 800002);
}

TEST_F(Fenster, AWindowWithoutDataShowsOnlyTheNewVoucherThenTheSavedOne) {
    beleg(700050);
    // A second window beside w on the same database, created with false so that it loads no
    // records of its own.
    std::unique_ptr<TfmAuftragsbearbeitung> neu(
        TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, false));
    ASSERT_TRUE(neu->acInsert->isEnabled());
    modal.answer = [](QDialog& d) { return TypTaste(d, 3); };
    neu->acInsert->trigger();
    db::Table& k = *neu->IBBelegeTable;
    ASSERT_EQ(k.state(), db::DataSetState::Insert);
    // Two saved vouchers exist, 700001 and 700050, yet the list holds just the one being entered.
    EXPECT_EQ(k.recordCount(), 1);
    const int nr = k.value(L("BELEGNR")).toInt();
    neu->acPost->trigger();
    // Saving ends the insert mode without widening the list: one record remains, with the number
    // it got at insert.
    EXPECT_FALSE(neu->InsertMode());
    EXPECT_EQ(k.recordCount(), 1);
    EXPECT_EQ(k.value(L("BELEGNR")).toInt(), nr);
}

TEST_F(Fenster, OpenedOnOneVoucherShowsOnlyThat) {
    beleg(700040);
    std::unique_ptr<TfmAuftragsbearbeitung> einer(
        TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, false));
    // The filter is set before OpenData, so the first load already brings one voucher although
    // 700001 exists as well.
    einer->dm->AufBelegFiltern(700040);
    einer->OpenData();
    EXPECT_EQ(einer->IBBelegeTable->recordCount(), 1);
    EXPECT_EQ(einer->IBBelegeTable->value(L("BELEGNR")).toInt(), 700040);
}

} // namespace
