// "Rechnungsläufe verwalten" headless: the list as the clerk reads it, the undo from its button
// until no run is left, the demo's run, and the window's picture with a few months of runs.
#include "orders/uRechnungslaeufeVerwalten.h"
#include "tests/orders/Bildschirmfoto.h"
#include "tests/orders/DemoDaten.h"
#include "tests/orders/LaufFixture.h"

#include "platform/dbctrls/DBGrid.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

using namespace beleg_test;

namespace {

// Fixture for the window: it bills three monthly runs first and then creates the window on the
// same database, so the list is filled when a test begins.
struct LaeufeFenster : LaufFixture {
    std::unique_ptr<TfmRechnungslaeufeVerwalten> w;

    void SetUp() override {
        LaufFixture::SetUp();
        // Three months of runs; the latest bills both customers, one invoice left open.
        const struct {
            QDate datum, bis;
            double summe;
        } laeufe[] = {{QDate(2026, 10, 1), QDate(2026, 10, 31), 12345.6},
                      {QDate(2026, 11, 2), QDate(2026, 11, 30), 23.8},
                      {QDate(2026, 12, 1), QDate(2026, 12, 31), 47.6}};
        // Each period starts where the one before ended: 30.09. to 31.10., then to 30.11., then to
        // 31.12.2026. This chain lets the server's date step back month by month when the runs are
        // undone.
        QDate alt(2026, 9, 30);
        for (const auto& l : laeufe) {
            const int id = lauf(l.datum, l.bis, l.summe);
            rechnung(id, kKunde, 501, true, l.datum, alt, l.bis);
            // Only December's run gets a second invoice, which gives it the count of 2 in the list
            // and leaves one voucher unbooked.
            if (l.datum.month() == 12) rechnung(id, kKunde2, 502, false, l.datum);
            alt = l.bis;
        }
        w.reset(TQuandrelForm::CreateOnDatabase<TfmRechnungslaeufeVerwalten>(nullptr, &c->db, true));
    }
    void TearDown() override {
        // The window works on the fixture's connection, so it has to go before the base class
        // takes that down.
        w.reset();
        LaufFixture::TearDown();
    }
    // The grid's rows as shown, cells joined by " | ".
    QStringList zeilen() const {
        // Reads the display text from the grid's model, so the formats of dates and amounts are
        // tested along with the values.
        const QAbstractItemModel* m = w->dbgRechnungslaeufe->gridModel();
        QStringList t;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList z;
            for (int col = 0; col < m->columnCount(); ++col)
                z << m->index(r, col).data().toString();
            t << z.join(L(" | "));
        }
        return t;
    }
};

TEST_F(LaeufeFenster, TheListReadsAsTheClerkExpects) {
    EXPECT_EQ(w->windowTitle(), L("Rechnungsläufe verwalten"));
    const QAbstractItemModel* m = w->dbgRechnungslaeufe->gridModel();
    QStringList spalten;
    for (int col = 0; col < m->columnCount(); ++col)
        spalten << m->headerData(col, Qt::Horizontal).toString();
    EXPECT_EQ(spalten, QStringList({L("Datum"), L("Abgerechnet Bis"), L("Sachbearbeiter"),
                                    L("Anzahl Rechnungen"), L("Gesamtsumme")}));
    // Newest run first, and amounts with two decimals but no thousands separator: 12345.6 reads as
    // 12345,60.
    EXPECT_EQ(zeilen(), QStringList({L("01.12.2026 | 31.12.2026 | SYSDBA | 2 | 47,60"),
                                     L("02.11.2026 | 30.11.2026 | SYSDBA | 1 | 23,80"),
                                     L("01.10.2026 | 31.10.2026 | SYSDBA | 1 | 12345,60")}));
    EXPECT_EQ(w->btnStornieren->text(), L("Letzen Stornieren"));
    EXPECT_EQ(w->acLaufStornieren->text(), L("Stornieren"));
    Bildschirmfoto(*w, L("rechnungslaeufe_verwalten"));
}

TEST_F(LaeufeFenster, TheButtonUndoesRunAfterRunUntilNoneIsLeft) {
    // rest is the number of rows expected after the click: 2, 1 and 0 for the three runs.
    for (int rest = 2; rest >= 0; --rest) {
        // A click on a disabled button does nothing, so a button switched off too early has to
        // stop the test here.
        ASSERT_TRUE(w->btnStornieren->isEnabled());
        QTest::mouseClick(w->btnStornieren, Qt::LeftButton);
        EXPECT_EQ(dialogs.last(), L("Rechnungslauf wirklich rückgängig machen?"));
        EXPECT_EQ(zeilen().size(), rest);
    }
    EXPECT_FALSE(w->acLaufStornieren->isEnabled());
    EXPECT_FALSE(w->btnStornieren->isEnabled());
    // Three undos took the server from 31.12. over 30.11. and 31.10. back to 30.09.2026, the start
    // of the first period.
    EXPECT_EQ(serverBis(501), L("30.09.2026"));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE"), 0);

    QTest::mouseClick(w->btnSchliessen, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
}

// The demo's last run: its two invoices, one paid by direct debit, which the clerk is asked about.
struct DemoLauf : BelegFixture {
    // Loads the demo data in place of the fixture's own vouchers.
    void daten() override { DemoDatenLaden(*c); }
};

TEST_F(DemoLauf, IsListedAndUndoneAfterThePaymentQuestion) {
    std::unique_ptr<TfmRechnungslaeufeVerwalten> w(
        TQuandrelForm::CreateOnDatabase<TfmRechnungslaeufeVerwalten>(nullptr, &c->db, true));
    const QAbstractItemModel* m = w->dbgRechnungslaeufe->gridModel();
    ASSERT_EQ(m->rowCount(), 1);
    // Columns 3 and 4 are the number of invoices and the total, in the order of the headers
    // checked above.
    EXPECT_EQ(m->index(0, 3).data().toString(), L("2"));
    EXPECT_EQ(m->index(0, 4).data().toString(), L("428,40"));
    QTest::mouseClick(w->btnStornieren, Qt::LeftButton);
    // The question about the undo and then the one about payments. The paid invoice is 357,00 of
    // the run's 428,40, which leaves 71,40 for the other.
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_TRUE(dialogs.last().contains(L("(357,00)"))) << dialogs.last().toStdString();
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_EQ(testdb::committed(path, L("SELECT COUNT(*) FROM BELEGE WHERE BELEGDATUM = CURRENT_DATE - 40"))
                  .toInt(),
              0);
}

} // namespace
