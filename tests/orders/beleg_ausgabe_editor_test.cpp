// The voucher editor's output, headless: the range dialog, a number range reprinted, the list
// exported, a voucher output after booking and mailed from the window, with the journal rows.
#include "orders/uAuftragsbearbeitung.h"
#include "orders/uPrint_Beleg_Ticket_Range.h"
#include "tests/orders/AusgabeFixture.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace ausgabe_test;

namespace {

// Checks the output side of the voucher editor, first the number range dialog alone and then the
// whole window with its print, export, booking and mail actions. The window tests share a fixture
// with three open vouchers and a booked one, answer the dialogs through recorders and compare what
// was printed, written to the PDF folder, queued as mail and journalled. Several of them also
// check that the list is left as it was found, with its filter and its connected controls, after
// errors too.
TEST(BelegNummernBereich, OkNeedsTwoWholeNumbers) {
    testdb::DialogRecorder dialogs;
    // Input pair and whether OK may take it: an empty end, a letter inside a number and a decimal
    // comma are each refused.
    const struct {
        const char *von, *bis;
        bool angenommen;
    } faelle[] = {
        {"700001", "700003", true},  {"", "700003", false},     {"700001", "", false},
        {"7000a1", "700003", false}, {"700001", "70,5", false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.von) + "-" + f.bis);
        // The recorder outlives the cases, so a message left from a refused pair would otherwise
        // count for the next one.
        dialogs.clear();
        // A new dialog for each case, since result() would keep the outcome of the one before.
        TfmPrint_Beleg_Ticket_Range w;
        EXPECT_EQ(w.windowTitle(), L("Belegnummern-Bereich auswählen"));
        w.edBelegNr_Von->setText(L(f.von));
        w.edBelegNr_Bis->setText(L(f.bis));
        // QDR_SCREENSHOTS=folder keeps a picture of the dialog as the clerk sees it
        if (const QString dir = qEnvironmentVariable("QDR_SCREENSHOTS"); !dir.isEmpty() && f.angenommen) {
            w.show();
            QApplication::processEvents();
            w.grab().save(QDir(dir).filePath(L("belegnummern-bereich.png")));
        }
        w.btnOk->click();
        EXPECT_EQ(w.result() == QDialog::Accepted, f.angenommen);
        // The message has to appear exactly when the pair is refused: not missing for "7000a1",
        // not shown for 700001 to 700003.
        EXPECT_EQ(dialogs.saw(L("Bitte geben Sie zwei Belegnummern an!")), !f.angenommen);
    }
}

// The editor window on four vouchers: 700001 and 700003 are open invoices, 700002 an open credit
// note, 700004 a booked invoice. The expected ranges, forms and copies below build on this set.
struct AusgabeFenster : AusgabeFixture {
    std::unique_ptr<TfmAuftragsbearbeitung> w;

    void SetUp() override {
        AusgabeFixture::SetUp();
        // The window brings its own data module, and m is pointed at that one further down.
        dm.reset();
        // Two pieces at 85 make the 170 stored as the position's total.
        c->runCommitted(L("INSERT INTO BELEGPOSITIONEN (BELEGNR, EINRICHTUNGSPOSITION, MWST, ARTIKELART, "
                          "BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS) VALUES (700001, 'n', 19, 'SON', "
                          "'Installation vor Ort', 85, 2, 170)"));
        c->runCommitted(L("UPDATE BELEGE SET KUNDENSTRASSE = 'Hafenstraße 12', KUNDENPLZORT = '24103 Kiel', "
                          "KUNDENLAND = 'DE', ZAHLUNGSART = 'ÜBW' WHERE BELEGNR = 700001"));
        // an open credit note and invoice after it, and a booked invoice above the open ones
        beleg(700002);
        beleg(700003);
        beleg(700004);
        c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 1 WHERE BELEGNR = 700002"));
        c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = 700004"));
        // Created after the rows are committed, so the window loads all four vouchers as prepared.
        w.reset(TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(nullptr, &c->db, true));
        m = w->dm;
        auf(kRechnung);
        // Brings the enabled states up to date with the current voucher. A disabled action ignores
        // trigger, and a test would then see nothing happen.
        w->UpdateActions();
    }
    void TearDown() override {
        // The window uses the fixture's database and is therefore released before it.
        w.reset();
        AusgabeFixture::TearDown();
    }
    // The range dialog answered with what it was preset to; its preset and hint kept.
    QString vorgabe;
    void bereichBestaetigen() {
        // The fields are read but not changed, so the range that runs is the window's own preset.
        // The kept text looks like "700001-700003 mit Hinweis".
        modal.answer = [this](QDialog& d) {
            auto* r = qobject_cast<TfmPrint_Beleg_Ticket_Range*>(&d);
            if (!r) return int(QDialog::Rejected);
            // isHidden tells whether the hint itself was switched off, whether or not the dialog
            // has been shown on screen.
            vorgabe = r->edBelegNr_Von->text() + L("-") + r->edBelegNr_Bis->text() +
                      (r->lbHint->isHidden() ? L("") : L(" mit Hinweis"));
            return int(QDialog::Accepted);
        };
    }
    // The output entries of one voucher as "type description". They are sorted by type, so their
    // order says nothing about which output came first.
    QStringList journal(int nr) {
        QStringList out;
        db::Sql q(&c->db);
        // The column names are stored in lower case and need the quotes; unquoted they would be
        // folded to upper case and not found.
        q.setSql(
            L("SELECT \"action_type\", \"description\" FROM JOURNAL WHERE \"object_majorid\" = 'VOU' AND "
              "\"object_minorid\" = :NR AND \"action_type\" IN (0, 1) ORDER BY 1"));
        q.setInt(L("NR"), nr);
        q.execute();
        while (q.next())
            out << q.value(0).toString() + L(" ") + q.value(1).toString();
        return out;
    }
    int gespeicherteAusgangZeilen() {
        // Counts what is committed, so a row still waiting in the window's transaction does not
        // pass for a queued mail.
        return testdb::committed(path, L("SELECT COUNT(*) FROM EMAIL_AUSGANG")).toInt();
    }
};

TEST_F(AusgabeFenster, ARangeIsReprintedInAscendingOrderWithTheCopiesAskedFor) {
    TBelegSuche suche;
    suche.kundenNr = L("10001");
    w->dm->SucheAnwenden(suche);
    // Taken after the search is applied: the range puts its own selection on the list, and this
    // search filter has to be back afterwards.
    const QString filter = kopf().filter();
    bereichBestaetigen();
    // The answer to "print each voucher exactly once?" and the printouts it leads to. "No" takes
    // two copies of an invoice and three of a credit note, "Yes" one of each.
    const struct {
        int antwort;
        QStringList druck;
    } faelle[] = {
        // "Nein": the customer's presets
        {vcl::mrNo, {L("Rechnung 700001 x2"), L("Gutschrift 700002 x3"), L("Rechnung 700003 x2")}},
        {vcl::mrYes, {L("Rechnung 700001 x1"), L("Gutschrift 700002 x1"), L("Rechnung 700003 x1")}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.antwort);
        druckeLoeschen();
        dialogs.clear();
        dialogs.answer = f.antwort;
        w->acBelegeDrucken->trigger();
        // The preset runs from the first to the last open voucher; 700004 is booked and lies
        // outside.
        EXPECT_EQ(vorgabe, L("700001-700003 mit Hinweis"));
        EXPECT_EQ(dialogs.texts(),
                  QStringList{L("Soll jeder Beleg genau einmal gedruckt werden? Bei \"Nein\" werden die "
                                "Voreinstellungen für die Anzahl verwendet.")});
        // One list for the whole run, so both the ascending order and the copies per voucher are
        // compared.
        EXPECT_EQ(gedruckt(), f.druck);
        EXPECT_EQ(kopf().filter(), filter);
    }
    // no journal rows for a reprint
    EXPECT_TRUE(journal(700001).isEmpty());
}

TEST_F(AusgabeFenster, AMissingFormEndsTheRangeAtItsVoucherAndTheFilterComesBack) {
    // The middle voucher of the range becomes an offer, and the offer form named next does not
    // exist.
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 2 WHERE BELEGNR = 700002"));
    c->runCommitted(L("UPDATE ADRESSEN SET REPORT_ANGEBOT = 'Fehlt.frf'"));
    const QString filter = kopf().filter();
    bereichBestaetigen();
    dialogs.answer = vcl::mrNo;
    w->acBelegeDrucken->trigger();
    // 700001 went out before the error and stays printed; 700003 comes after the failing voucher
    // and is not reached.
    EXPECT_EQ(gedruckt(), QStringList{L("Rechnung 700001 x2")});
    EXPECT_TRUE(dialogs.saw(L("Report Datei %1/Fehlt.frf kann nicht geladen werden").arg(reports)))
        << dialogs.last().toStdString();
    EXPECT_EQ(kopf().filter(), filter);
    // The controls are detached from the list during the run and must be attached again when an
    // error ends it.
    EXPECT_FALSE(kopf().controlsDisabled());
}

TEST_F(AusgabeFenster, TheListIsExportedAsPdfAndHtmlIntoTheChosenFolder) {
    const QString ordner = home + L("/Export");
    // The folder is made beforehand because the file dialog is to choose an existing one.
    QDir().mkpath(ordner);
    modal.answer = [&](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        // A dialog of another kind is rejected, so an unexpected window cannot pass as the folder
        // choice.
        if (!fd) return int(QDialog::Rejected);
        EXPECT_EQ(fd->windowTitle(), L("Ausgabeverzeichnis"));
        fd->setDirectory(ordner);
        fd->selectFile(ordner);
        return int(QDialog::Accepted);
    };
    // both questions "Nein": no folder is asked for
    dialogs.answer = vcl::mrNo;
    w->acBelegeExportieren->trigger();
    EXPECT_TRUE(modal.shown.isEmpty());
    // Drops the texts of the run answered "No", so the list below belongs to the second run alone.
    dialogs.clear();
    dialogs.answer = vcl::mrYes;
    w->acBelegeExportieren->trigger();
    // The announcement comes first, then one question per format; the order is part of the check.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{L("Die ausgewählten Belege werden jetzt in ein Verzeichnis Ihrer Wahl exportiert"),
                           L("Sollen die Belege im PDF-Format exportiert werden ?"),
                           L("Sollen die Belege im HTML-Format exportiert werden ?")}));
    // The export takes the booked voucher too. Files are named customer number, hyphen, voucher
    // number, such as 10001-700004.pdf, and the credit note uses its own form.
    for (int nr : {700001, 700002, 700003, 700004}) {
        SCOPED_TRACE(nr);
        const QString basis = QDir(ordner).filePath(L("10001-%1").arg(nr));
        const QString vorlage = nr == 700002 ? L("Gutschrift") : L("Rechnung");
        EXPECT_TRUE(pdfText(basis + L(".pdf")).contains(L("Vorlage %1 Beleg %2").arg(vorlage).arg(nr)));
        QFile html(basis + L(".html"));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly));
        EXPECT_TRUE(
            QString::fromUtf8(html.readAll()).contains(L("Vorlage %1 Beleg %2").arg(vorlage).arg(nr)));
    }
    // The "Storno_" prefix belongs to cancellation invoices, and 700001 is an ordinary one.
    EXPECT_FALSE(QFile::exists(QDir(ordner).filePath(L("Storno_10001-700001.pdf"))));
    EXPECT_FALSE(kopf().controlsDisabled());
    // an error half-way: the list moves again
    c->runCommitted(L("UPDATE ADRESSEN SET REPORT_GUTSCHRIFT = 'Fehlt.frf'"));
    // The broken credit note form strikes at 700002, with vouchers on both sides of it in the
    // list. The dialog answers from the run above still apply.
    w->acBelegeExportieren->trigger();
    EXPECT_TRUE(dialogs.saw(L("Report Datei")));
    EXPECT_FALSE(kopf().controlsDisabled());
    EXPECT_TRUE(journal(700001).isEmpty());
}

TEST_F(AusgabeFenster, BookedAndOutputTheVoucherIsPrintedMailedAndJournalled) {
    // Both ways of dispatch are switched on for this voucher, so a single action has to print and
    // mail it.
    c->runCommitted(
        L("UPDATE BELEGE SET VERSANDPERDRUCK = 'j', VERSANDPERMAIL = 'j' WHERE BELEGNR = 700001"));
    auf(kRechnung);
    w->acBeginEdit->trigger();
    ASSERT_TRUE(kopf().isEditing());
    // One trigger saves, books and sends out: the checks below follow status 1, two printed
    // copies, one committed mail row, the PDF and the journal.
    w->acSpeichernBuchenAusgeben->trigger();
    EXPECT_FALSE(kopf().isEditing());
    EXPECT_EQ(gespeichert("select BELEGSTATUS from BELEGE where BELEGNR = :NR", kRechnung).toInt(), 1);
    EXPECT_EQ(gedruckt(), QStringList{L("Rechnung 700001 x2")});
    EXPECT_EQ(gespeicherteAusgangZeilen(), 1);
    EXPECT_TRUE(QFile::exists(datei(L("10001-700001.pdf"))));
    EXPECT_EQ(journal(kRechnung), (QStringList{L("0 Ausgegeben per eMail"), L("1 Ausgedruckt")}));
    // The list may be reloaded by the booking but has to stay on the same voucher.
    EXPECT_EQ(kopf().value(L("BELEGNR")).toInt(), kRechnung);
}

TEST_F(AusgabeFenster, MailedFromTheWindowOnlyWhatReallyWasQueued) {
    auf(700003);
    // The enabled state depends on the current voucher, so it is refreshed after the move and
    // before it is checked.
    w->UpdateActions();
    ASSERT_TRUE(w->acSendEMail->isEnabled());
    w->acSendEMail->trigger();
    // Mailing a single voucher succeeds without a question or message; the last text is printed if
    // one did appear.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.last().toStdString();
    EXPECT_EQ(gespeicherteAusgangZeilen(), 1);
    EXPECT_EQ(journal(700003), QStringList{L("0 Ausgegeben per eMail")});
    // without a voucher address: the error, and neither row nor journal entry
    c->runCommitted(L("UPDATE ADRESSEN SET BELEG_EMAILADRESSE = ''"));
    auf(700002);
    w->acSendEMail->trigger();
    EXPECT_TRUE(dialogs.saw(L("Kann eMail für Kunden Müller GmbH nicht erstellen.")));
    // Still the one row of 700003, so the failed attempt added nothing.
    EXPECT_EQ(gespeicherteAusgangZeilen(), 1);
    EXPECT_TRUE(journal(700002).isEmpty());
    // while the voucher is edited there is nothing to mail
    w->acBeginEdit->trigger();
    EXPECT_FALSE(w->acSendEMail->isEnabled());
    EXPECT_FALSE(w->acBelegeDrucken->isEnabled());
}

} // namespace
