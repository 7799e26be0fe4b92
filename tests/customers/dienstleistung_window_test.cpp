// The service window headless: pages, enabling by contract and catalogue, the search box and a
// service saved through the window.
#include "customers/uDienstleistungenVerwalten.h"

#include "core/uCustomActions.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/report/Report.h"
#include "tests/customers/VertragFixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

using namespace vertrag_test;

namespace {
// Drives the service window without showing it: a test stores its rows through the fixture, calls
// open(), then triggers the window's actions and reads the result from widgets, from the edited
// table t() and from the index query behind listed(). The window gets a pointer to the fixture's
// database, so stored rows and window work on the same data. Since w is empty until open() has
// run, t() and listed() may only be called after it. Questions the window asks are answered by the
// fixture's dialogs.answer, which a test sets before the step that may ask.
struct ServiceWindow : VertragFixture {
    std::unique_ptr<TfmDienstleistungVerwalten> w;
    void open() {
        w.reset(TQuandrelForm::CreateOnDatabase<TfmDienstleistungVerwalten>(nullptr, &c->db, true));
    }
    // Runs before the fixture's members are destroyed, so the window goes first, while the
    // database it points to still exists.
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBDienstleistungenTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
    QStringList listed() { return listTexts(*w->dm->ibqryIndex); }
};
} // namespace

TEST_F(ServiceWindow, TheFamilysFrameAroundTheServicePages) {
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Dienstleistungen / Verträge"));
    QStringList tabs;
    // Comparing the collected list as a whole checks number, order and wording of the pages in one
    // go.
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Dienstleistung / Vertrag"), QStringLiteral("Kosten"),
                                 QStringLiteral("Bemerkungen"), QStringLiteral("Änderungen")}));
    EXPECT_TRUE(w->mnObjekt->actions().contains(w->acNurVertraege));
    EXPECT_TRUE(w->mnTools->actions().contains(w->acDrucken)) << "\"Drucken\" also in \"Tools\"";
    EXPECT_EQ(w->acPost->LockField, QStringLiteral("ID"));
    EXPECT_EQ(w->ScriptDataSet(), w->dm->IBDienstleistungenTable);
    // Entry 4 counts from zero. The save test below expects the combo at index 4, and this line
    // pins which text that is.
    EXPECT_EQ(w->comboBuchungsintervall->itemText(4), QStringLiteral("jährlich"));
}

TEST_F(ServiceWindow, ContractsAndServicesEnableTheirOwnPricesWhileEditing) {
    service(5001, 1002, 803, "n", QDate(2024, 5, 3));
    open();
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("ID"), 5001));
    // Outside an edit the list can be filtered and searched but no customer chosen. The edit
    // action turns all three round, which the same three checks show after it.
    EXPECT_FALSE(w->acKundeWaehlen->isEnabled());
    EXPECT_TRUE(w->acNurVertraege->isEnabled());
    EXPECT_TRUE(w->acSearch->isEnabled());
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_TRUE(w->acKundeWaehlen->isEnabled());
    EXPECT_FALSE(w->acNurVertraege->isEnabled());
    EXPECT_FALSE(w->acSearch->isEnabled());

    // The monthly fields go with a contract, hours and days with a plain service. The cancellation
    // date needs both flags: "n","j" leaves it disabled, "j","j" enables it.
    const struct {
        const char *vertrag, *gekuendigt;
        int katalog;
        bool monthly, hoursAndDays, cancelDate, lastPaid;
    } cases[] = {
        {"n", "n", 803, false, true, false, false},
        {"n", "j", 803, false, true, false, false},
        {"j", "n", 802, true, false, false, true},
        {"j", "j", 802, true, false, true, true},
    };
    dialogs.answer = vcl::mrNo;
    for (const auto& k : cases) {
        // The two flags are written after the catalogue entry, so the values of the case stand
        // whatever the entry itself may have changed.
        t().setValue(QStringLiteral("DIENSTLEISTUNG"), k.katalog);
        t().setValue(QStringLiteral("VERTRAG"), QString::fromLatin1(k.vertrag));
        t().setValue(QStringLiteral("GEKUENDIGT"), QString::fromLatin1(k.gekuendigt));
        const std::string at = std::string(k.vertrag) + k.gekuendigt;
        EXPECT_EQ(w->edPreisVKMonatlich->isEnabled(), k.monthly) << at;
        EXPECT_EQ(w->comboBuchungsintervall->isEnabled(), k.monthly) << at;
        EXPECT_EQ(w->cbGekuendigt->isEnabled(), k.monthly) << at;
        for (QWidget* e : {w->edPreisVKProStunde, w->edPreisVKProTag, w->edAnzahlStunden, w->edAnzahlTage})
            EXPECT_EQ(e->isEnabled(), k.hoursAndDays) << at;
        EXPECT_EQ(w->dtpKuendigungDatum->isEnabled(), k.cancelDate) << at;
        // Cancelling makes no difference here: both rows with entry 802 expect true, both with 803
        // false.
        EXPECT_EQ(w->dtpLieferantZuletztBezahlt->isEnabled(), k.lastPaid) << at << " bought in";
    }
    // A question raised by the cancel now gets Yes. If the edit went on, the checks below would
    // prove nothing, hence the ASSERT.
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    ASSERT_FALSE(t().isEditing());
    // The last case left the monthly price and the cancellation date enabled, so for these two the
    // cancel must really have disabled them.
    for (QWidget* e : {w->edPreisVKMonatlich, w->edPreisVKProStunde, w->dtpKuendigungDatum})
        EXPECT_FALSE(e->isEnabled());
}

TEST_F(ServiceWindow, TheSearchBoxFindsByCustomerAndTheOverviewOpensOneContract) {
    service(5001, 1001, 802, "j", QDate(2024, 5, 3));
    service(5002, 1003, 803, "n", QDate(2024, 6, 1));
    open();
    // 5002 comes first although it was stored second and has the later date, so neither key nor
    // date decides the order.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("01.06.2024, Müller Söhne, Support Stunde"),
                                     QStringLiteral("03.05.2024, O'Brien Hosting, Wartung Monatsvertrag")}))
        << "by customer, then catalogue entry";
    w->acSearch->trigger();
    // isHidden() and not isVisible(), because a child of a window that is not shown is never
    // visible.
    EXPECT_FALSE(w->gbSuchen->isHidden());
    w->edSuchKunde->setText(QStringLiteral("o'brien"));
    EXPECT_TRUE(w->SearchTimer->isActive()) << "typing searches a moment later";
    // Called by hand instead of waiting for the timer. The handler has to stop the timer itself,
    // otherwise the next check fails.
    w->SearchTimerTimer();
    EXPECT_FALSE(w->SearchTimer->isActive());
    EXPECT_EQ(listed().size(), 1);
    // The customer text is emptied first, so the date alone picks 5002 from the two services.
    w->edSuchKunde->clear();
    w->cbSuchDatum->setChecked(true);
    w->dtpSuchDatum->setDate(QDate(2024, 6, 1));
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("01.06.2024, Müller Söhne, Support Stunde")});
    w->acSearch->trigger();
    EXPECT_EQ(listed().size(), 2) << "unticked: every service";
    w->acNurVertraege->trigger();
    EXPECT_EQ(listed().size(), 1);
    // Opens and closes the box once more. Closing it drops the search conditions but must leave
    // the contract filter, which is a separate one.
    w->acSearch->trigger();
    w->acSearch->trigger();
    EXPECT_EQ(listed().size(), 1) << "closing the box keeps \"Nur Verträge anzeigen\"";
    // Switched off again because 5002 is stored with "n" and is no contract, so the next step
    // starts from the full list.
    w->acNurVertraege->trigger();

    // The overview's tab-8 row names the service by the index query's alias.
    w->OpenOn(QStringLiteral("D.ID = 5002"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("01.06.2024, Müller Söhne, Support Stunde")});
    EXPECT_EQ(w->dm->CurrentKey(), 5002);
    w->SetReportVariables();
    // The variables are read from the class, not from a report object, so they are shared by the
    // reports of the process.
    EXPECT_EQ(report::Report::globalVariables().value(QStringLiteral("INTDIENSTLEISTUNGSID")).toInt(), 5002);
}

TEST_F(ServiceWindow, AServiceSavedInTheWindowIsListedCurrentAndShowsOnlyItsChanges) {
    service(5001, 1002, 801, "n", QDate(2024, 5, 3));
    open();
    w->acInsert->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_TRUE(w->acKundeWaehlen->isEnabled()) << "\"Neu\" enables \"Kunde wählen...\"";
    // The customer is set through the data module, which avoids the selection behind the window's
    // action.
    w->dm->TakeCustomer(1003);
    t().setValue(QStringLiteral("DIENSTLEISTUNG"), 802);
    t().setValue(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Wartung Webshop"));
    // No line here writes the interval. It comes with the new record or the chosen entry, and the
    // combo has to show it.
    EXPECT_EQ(w->comboBuchungsintervall->currentIndex(), 4) << "the combo follows the column";
    w->acPost->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    const int id = w->dm->CurrentKey();
    ASSERT_GT(id, 0);
    EXPECT_EQ(stored(QStringLiteral("SELECT BEZEICHNUNG FROM DIENSTLEISTUNGSDATEN WHERE ID = :ID"),
                     {{QStringLiteral("ID"), id}})
                  .toString(),
              QStringLiteral("Wartung Webshop"));
    // The list names the catalogue entry, not the description typed above, and today's date
    // although the test sets none.
    EXPECT_TRUE(listed().contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")) +
                                  QStringLiteral(", Müller Söhne, Wartung Monatsvertrag")));
    EXPECT_EQ(w->dm->ibqryIndex->value(QStringLiteral("ID")).toInt(), id);

    // Each of the other two entries differs from the first in one point, the record or the table,
    // so both conditions of the log query are tested. NEWVALUE repeats the entry's number to tell
    // them apart.
    changeLog(920001, "Dienstleistungsdaten", id, "BEZEICHNUNG", QStringLiteral("920001"));
    changeLog(920002, "Dienstleistungsdaten", 5001, "BEZEICHNUNG", QStringLiteral("920002"));
    changeLog(920003, "Server", id, "BEZEICHNUNG", QStringLiteral("920003"));
    w->pcVertrag->setCurrentWidget(w->tsAenderungen);
    db::DataSet* log = w->dm->qryChangelog;
    ASSERT_TRUE(log->active());
    QStringList values;
    for (log->first(); !log->eof(); log->next())
        values << log->value(QStringLiteral("NEWVALUE")).toString();
    EXPECT_EQ(values, QStringList{QStringLiteral("920001")});
}
