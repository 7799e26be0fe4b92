// The class-C window headless: its pages without a search box, the whois action waiting for its
// window, and a network typed as three octets saved with customer and supplier.
#include "customers/uClassC_Verwaltung.h"

#include "core/uCustomActions.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/report/Report.h"
#include "tests/customers/VertragFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace vertrag_test;

namespace {
// Runs the real window on the fixture's database. t() and f() reach into the window's own module,
// so a test can type into a control and read the field behind it, or set a field and read the
// control.
struct ClassCWindow : VertragFixture {
    std::unique_ptr<TfmClassC_Netze> w;
    void open() { w.reset(TQuandrelForm::CreateOnDatabase<TfmClassC_Netze>(nullptr, &c->db, true)); }
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBClassCTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
};
} // namespace

TEST_F(ClassCWindow, PagesWithoutSearchAndTheWhoisActionWaitingForItsWindow) {
    network(60, "Netz A", 1002, "10.1.1.1");
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Class-C Netze"));
    QStringList tabs;
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    // The order counts as well as the names: the group boxes below are looked up on page 2, which
    // is "Kosten".
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Netz"), QStringLiteral("Route"), QStringLiteral("Kosten"),
                                 QStringLiteral("Kunde"), QStringLiteral("Bemerkungen")}));
    QStringList groups;
    for (QGroupBox* g : w->pcVertrag->widget(2)->findChildren<QGroupBox*>())
        groups << g->title();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Sonstiges"), QStringLiteral("Lieferant")}));
    EXPECT_FALSE(w->acSearch->isVisible());
    EXPECT_FALSE(w->acSearch->isEnabled());
    // The action being invisible is not enough, its tool buttons have to be gone too. isHidden()
    // asks about the button itself, whereas isVisible() would also be false just because its
    // window is not shown.
    for (QToolButton* b : w->findChildren<QToolButton*>())
        if (b->defaultAction() == w->acSearch) {
            EXPECT_TRUE(b->isHidden());
        }
    EXPECT_EQ(w->acWhois->text(), QStringLiteral("Whois Abfrage starten"));
    EXPECT_FALSE(w->acWhois->isEnabled());
    // Editing is the state in which the actions could become available, so both are checked again
    // in it: whois and search have to stay disabled.
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_FALSE(w->acWhois->isEnabled()) << "until the whois window is there";
    EXPECT_FALSE(w->acSearch->isEnabled());
    EXPECT_EQ(w->WhoisSearchText(), QStringLiteral("10.1.1"));
    w->acCancel->trigger();
}

TEST_F(ClassCWindow, ANetworkTypedAsThreeOctetsIsSavedWithCustomerSupplierAndMargins) {
    open();
    w->acInsert->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_TRUE(w->acKundeWaehlen->isEnabled());
    // The page with the address field is brought to the front before the field gets the focus.
    w->pcVertrag->setCurrentIndex(0);
    w->edNetIPVon->setFocus();
    QTest::keyClicks(w->edNetIPVon, QStringLiteral("10.20.30"));
    // Return hands the finished text to the field. Handing it over at each key would be wrong:
    // 10.20.3 is already a complete three-octet entry and would derive its addresses too early.
    QTest::keyClick(w->edNetIPVon, Qt::Key_Return);
    EXPECT_EQ(f("NET_IP_VON")->asString(), QStringLiteral("10.20.30.1"));
    EXPECT_EQ(f("NET_IP_BIS")->asString(), QStringLiteral("10.20.30.255"));
    t().setValue(QStringLiteral("DISPLAYINDEX"), QStringLiteral("Netz Nord"));
    t().setValue(QStringLiteral("LIEFERANT"), 3001);
    t().setValue(QStringLiteral("PREIS_EK"), 10);
    t().setValue(QStringLiteral("PREIS_VK"), 30);
    t().setValue(QStringLiteral("PREIS_VK_RESELLER"), 4);
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_EK"), 20);
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_VK"), 30);
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_RESELLER"), 10);
    // US-Dollar at 2 to the euro: 10 $ purchase are 5 €.
    QStringList margins;
    for (QLabel* l : w->lbMargen)
        margins << l->text();
    // The order is sale and reseller price, then the same two for the setup. With purchase prices
    // of 5 € and 10 €, (30 - 5) / 5 gives 500 %, (4 - 5) / 5 gives -20 %, (30 - 10) / 10 gives 200
    // % and (10 - 10) / 10 gives 0 %.
    EXPECT_EQ(margins, (QStringList{QStringLiteral("500,0%"), QStringLiteral("-20,0%"),
                                    QStringLiteral("200,0%"), QStringLiteral("0,0%")}));
    w->dm->TakeCustomer(1001);
    EXPECT_EQ(w->lbKundeFirma->text(), QStringLiteral("O'Brien Hosting"));
    EXPECT_EQ(w->comboZahlungsintervall->currentIndex(), 2) << "the customer's interval";
    w->comboLieferant_Zahlungsintervall->setCurrentIndex(4);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(). The test
    // sends it by hand so that the choice reaches the record.
    Q_EMIT w->comboLieferant_Zahlungsintervall->activated(4);
    const int id = w->dm->CurrentKey();
    w->acPost->trigger();
    // A refused post would leave the table in its editing state. The texts of the dialogs shown
    // are then printed as the reason.
    ASSERT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w->dm->CurrentKey(), id);
    // The two intervals come from different sources, 2 from the customer and 4 from the supplier's
    // combo box, so swapped columns would be noticed. The test commits nothing itself after the
    // post action.
    EXPECT_EQ(
        stored(QStringLiteral("SELECT NET_IP_VONBIS || '/' || ZAHLUNGSINTERVALL || '/' || "
                              "LIEFERANT_ZAHLUNGSINTERVALL || '/' || WAEHRUNG_EK FROM CLASSC_DATEN WHERE "
                              "CLASSC_ID = :ID"),
               {{QStringLiteral("ID"), id}})
            .toString(),
        QStringLiteral("10.20.30.1 - 10.20.30.255/2/4/USD"));
    // The report variables are global, so the key of the current network has to be written to them
    // before a report reads it.
    w->SetReportVariables();
    EXPECT_EQ(report::Report::globalVariables().value(QStringLiteral("INTCLASSCID")).toInt(), id);
}
