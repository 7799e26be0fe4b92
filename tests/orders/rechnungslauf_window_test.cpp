// The invoice-run window, headless: its options and their enabling, the stored boxes saved at
// once, a run watched in the log and progress bar, a cancel from the button, and no closing
// while it runs.
#include "customers/uAdressen.h"
#include "orders/uRechnungsLauf.h"
#include "tests/orders/RechnungsLaufFixture.h"

#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/vcl/Modal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace lauf_test;

namespace {

// Each test gets its own window on the fixture's database. Today is fixed at 15 March 2027 and the
// billing date at 31 March, so the lead shown is 31 - 15 = 16 days whatever the real date is.
struct Fenster : RechnungsLaufFixture {
    std::unique_ptr<TfmRechnungsLauf> w;
    void SetUp() override {
        RechnungsLaufFixture::SetUp();
        lauf.reset();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmRechnungsLauf>(nullptr, &c->db, true));
        w->dm->Heute = QDate(2027, 3, 15);
        w->dtpAbrechnungBis->setDate(QDate(2027, 3, 31));
    }
    void TearDown() override {
        // The window was created on c->db, so it has to be gone before the base class tears down.
        w.reset();
        RechnungsLaufFixture::TearDown();
    }
    // Lists what is enabled right now as one string, with the "cb" or "btn" prefix cut off:
    // btnAbbrechen becomes "Abbrechen". The order is that of the array, then Start and Close, and
    // the expected strings in the tests must keep it.
    QString zustand() const {
        QStringList frei;
        const QWidget* boxen[] = {w->cbRechnungenBuchen,
                                  w->cbRechnungenDrucken,
                                  w->cbNullRechnungenLoeschen,
                                  w->cbRechnungenZahlungsintervall,
                                  w->cbZahlungsintervall_Bis_Datum,
                                  w->btnAbbrechen};
        for (const QWidget* x : boxen)
            if (x->isEnabled()) frei << x->objectName().mid(x->objectName().startsWith(L("btn")) ? 3 : 2);
        if (w->acStart->isEnabled()) frei << L("Start");
        if (w->acClose->isEnabled()) frei << L("Close");
        return frei.join(L(" "));
    }
    // Saves the window as a picture when QDR_SCREENSHOTS names a folder (for looking at it).
    void bild(const char* name) {
        const QString dir = qEnvironmentVariable("QDR_SCREENSHOTS");
        if (dir.isEmpty()) return;
        // Showing the window and handling the pending events lets it lay itself out and paint
        // before grab() takes the picture.
        w->show();
        QApplication::processEvents();
        w->grab().save(QDir(dir).filePath(L(name) + L(".png")));
    }
};

TEST_F(Fenster, OptionsAndTheirEnablingAsTheClerkSeesThem) {
    EXPECT_EQ(w->windowTitle(), L("Automatischer Rechnungslauf"));
    EXPECT_EQ(w->lbVorlauf->text(), L("+ 16 Tage"));
    w->dtpAbrechnungBis->setDate(QDate(2027, 3, 29));
    EXPECT_EQ(w->lbVorlauf->text(), L("+ 14 Tage"));
    EXPECT_TRUE(w->cbRechnungenBuchen->isChecked());
    EXPECT_FALSE(w->cbRechnungenDrucken->isChecked());
    struct Fall {
        bool buchen, intervall;
        const char* frei;
    };
    // The cases build on each other, and the last one must leave the interval box checked: the "j"
    // read from DEFAULTSETTINGS and the click on the date box below depend on it.
    const Fall faelle[] = {
        {true, false, "RechnungenBuchen RechnungenDrucken RechnungenZahlungsintervall Start Close"},
        {false, false, "RechnungenBuchen NullRechnungenLoeschen RechnungenZahlungsintervall Start Close"},
        {true, true,
         "RechnungenBuchen RechnungenDrucken RechnungenZahlungsintervall Zahlungsintervall_Bis_Datum Start "
         "Close"},
    };
    for (const Fall& f : faelle) {
        w->cbRechnungenBuchen->setChecked(f.buchen);
        // click() emits clicked as a real mouse click does, which setChecked() would not. It also
        // toggles, hence the comparison first.
        if (w->cbRechnungenZahlungsintervall->isChecked() != f.intervall)
            w->cbRechnungenZahlungsintervall->click();
        EXPECT_EQ(zustand(), L(f.frei));
    }
    // The stored box was saved at once: another workstation reads it.
    EXPECT_EQ(wert("SELECT RECHNUNGSLAUF_INTERVALL_AN FROM DEFAULTSETTINGS").toString(), L("j"));
    // click() does nothing on a disabled box, so this works only because the last case enabled it.
    w->cbZahlungsintervall_Bis_Datum->click();
    EXPECT_EQ(wert("SELECT RECHNUNGSL_INTERVALL_BIS_DATUM FROM DEFAULTSETTINGS").toString(), L("j"));
    // Printing is only offered with booking, whatever the box still shows.
    w->cbRechnungenDrucken->setChecked(true);
    w->cbRechnungenBuchen->setChecked(false);
    EXPECT_FALSE(w->Optionen().Drucken);
    bild("rechnungslauf-optionen");
}

TEST_F(Fenster, ARunIsWatchedInTheLogAndEndsIdle) {
    // Both customers have something to bill, so the single invoice expected below shows that the
    // entered number limits the run.
    for (int k : {20001, 20002}) {
        kunde(k);
        server(k, k);
    }
    w->edKundenNr->setText(L("20002"));
    QString waehrend;
    // Queued before the start, this fires only when the run itself handles events, and so sees the
    // window in mid-run. A run that never did so would leave waehrend empty and fail the
    // comparison with "Abbrechen".
    QTimer::singleShot(0, w.get(), [&] {
        waehrend = zustand();
        EXPECT_FALSE(w->FormCloseQuery());
    });
    w->acStart->trigger();
    EXPECT_EQ(waehrend, L("Abbrechen"));
    EXPECT_EQ(w->memoLog->toPlainText(),
              L("Rechnung erstellt für Kundennr 20002, Gesamtsumme: 23,68 EUR\n\nFertig.\n"));
    EXPECT_EQ(w->ProgressBar->value(), 100);
    EXPECT_EQ(zustand(), L("RechnungenBuchen RechnungenDrucken RechnungenZahlungsintervall Start Close"));
    EXPECT_EQ(rechnungen(), QStringList{L("20002: 23,68 (1)")});
    bild("rechnungslauf-fertig");
}

TEST_F(Fenster, AbbrechenEndsTheRunAfterTheCustomerBeingBilled) {
    for (int k : {20001, 20002, 20003}) {
        kunde(k);
        server(k, k);
    }
    // The click has to arrive during the run, as the button is disabled while the window is idle.
    // Customer 20001 is still billed in full, 20002 and 20003 are not.
    QTimer::singleShot(0, w.get(), [&] { w->btnAbbrechen->click(); });
    w->acStart->trigger();
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 23,68 (1)")});
    EXPECT_FALSE(w->memoLog->toPlainText().contains(L("Fertig.")));
    // A cancelled run keeps its entry in RECHNUNGSLAEUFE; only the closing "Fertig." is absent
    // from the log.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE"), 1);
    EXPECT_TRUE(w->acStart->isEnabled());
    EXPECT_FALSE(w->btnAbbrechen->isEnabled());
}

TEST_F(Fenster, TheCustomerNumberIsPickedInTheAddressWindowFromTheOneEntered) {
    kunde(20001);
    kunde(20002);
    w->edKundenNr->setText(L("20002"));
    QStringList gezeigt;
    QString start;
    // The handler answers in place of the clerk whenever a modal dialog is due, and its return
    // value is the dialog's result. The previous handler is kept so that it can be put back.
    const vcl::ModalHandler vorher = vcl::SetModalHandler([&](QDialog& d) {
        gezeigt << d.objectName();
        auto* a = qobject_cast<TfmAdressen*>(&d);
        // Any other dialog is cancelled, and its name in gezeigt then fails the check below.
        if (!a) return int(vcl::mrCancel);
        start = a->IBAdressenTable->value(L("KUNDENNR")).toString();
        // The clerk finds the other customer by its firm and takes it.
        a->edSuchKundenNr->clear();
        a->edSuchFirma->setText(L("Firma 20001"));
        a->acStartSearch->trigger();
        return int(vcl::mrOk);
    });
    w->btnKundenNr->click();
    // Put back before the test ends, because the handler refers to this test's local variables.
    vcl::SetModalHandler(vorher);
    EXPECT_EQ(gezeigt, QStringList{L("fmAdressen")});
    EXPECT_EQ(start, L("20002"));
    EXPECT_EQ(w->edKundenNr->text(), L("20001"));
}

} // namespace
