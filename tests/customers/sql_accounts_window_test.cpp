// The SQL-account window headless: its frame without change log, a saved new account
// committed and current, the enabling of price and interval, the billing click and the search.
#include "customers/uSQLVerwaltung.h"

#include "core/uCustomActions.h"
#include "core/uReports.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/report/Report.h"
#include "tests/customers/VirtHostFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

using namespace vhost_test;

namespace {
// Database rows go in first through host() and sqlAccount(), then open() creates the window on the
// fixture's connection, so that its index finds them. After that the tests act through the
// window's actions and widgets and look at the outcome in the data module's table, which t() and
// f() reach through the window. Both helpers therefore need open() to have run. TearDown destroys
// the window while the connection it was created on is still there.
struct SQLWindow : VirtHostFixture {
    std::unique_ptr<TfmSQLAccountsVerwalten> w;
    void open() { w.reset(TQuandrelForm::CreateOnDatabase<TfmSQLAccountsVerwalten>(nullptr, &c->db, true)); }
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBSQLTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
};
} // namespace

TEST_F(SQLWindow, ASavedNewAccountIsCommittedAndCurrent) {
    host(60, QStringLiteral("web60"), 1001, {}, 2);
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SQL Accounts verwalten"));
    QStringList tabs;
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("SQL Account"), QStringLiteral("Bemerkungen")}))
        << "no change log";
    EXPECT_TRUE(TfmReport::SecretColumns().contains(QStringLiteral("SQL_PASSWORT")));

    w->acInsert->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Insert);
    // Choosing the host brings in its customer and its interval: the test never enters
    // ZAHLUNGSINTERVALL, yet the stored row must show the 2 given to host().
    t().setValue(QStringLiteral("VIRTUELLERHOST"), 60);
    t().setValue(QStringLiteral("SQL_LOGIN"), QStringLiteral("shop_neu"));
    t().setValue(QStringLiteral("SQL_DATENBANK"), QStringLiteral("shopneu"));
    EXPECT_EQ(w->lbKundeFirma->text(), QStringLiteral("O'Brien Hosting")) << "the host's customer";
    w->acPost->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    const int id = w->dm->CurrentKey();
    EXPECT_GT(id, 0) << "the key the database drew";
    EXPECT_EQ(w->dm->ibqryIndex->value(QStringLiteral("LISTTEXT")).toString(),
              QStringLiteral("web60, shop_neu, shopneu"));
    // A separate connection sees committed rows only, so this check fails if the post stays open
    // in the window's own transaction.
    testdb::Conn other(path);
    EXPECT_EQ(other
                  .scalar("SELECT SQL_LOGIN || '/' || ZAHLUNGSINTERVALL FROM SQLDATEN WHERE SQLID = :ID",
                          {{QStringLiteral("ID"), id}})
                  .toString(),
              QStringLiteral("shop_neu/2"))
        << "a second clerk sees it";

    w->SetReportVariables();
    EXPECT_EQ(report::Report::globalVariables().value(QStringLiteral("INTSQLID")).toInt(), id);
}

TEST_F(SQLWindow, PriceAndIntervalFollowTheirBoxesAndAClickBillsFromNow) {
    host(61, QStringLiteral("web61"), 1002, {}, 0);
    sqlAccount(851, 61, "j", 0);
    // Written before open() so that the window loads it. Billing starts switched off with a date
    // long past, so the click must visibly change both fields.
    c->runCommitted(
        QStringLiteral("UPDATE SQLDATEN SET KOSTEN_BERECHNEN = 'n', ABGERECHNET_BIS = '2020-01-31'"));
    open();
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("SQLID"), 851));
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_FALSE(w->edPreisVK->isEnabled());
    EXPECT_FALSE(w->comboZahlungsintervall->isEnabled()) << "coupled to the host";
    w->cbKostenBerechnen->click();
    EXPECT_EQ(f("KOSTEN_BERECHNEN")->asString(), QStringLiteral("j"));
    EXPECT_TRUE(w->edPreisVK->isEnabled());
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), QDate::currentDate());
    w->cbKoppeln->click();
    EXPECT_TRUE(w->comboZahlungsintervall->isEnabled());
    // Answers Yes should the cancel ask whether to drop the changes.
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    // The uncoupling was never saved, so cancelling couples the account to its host again and the
    // box must follow the restored value.
    EXPECT_FALSE(w->comboZahlungsintervall->isEnabled());
}

TEST_F(SQLWindow, TheSearchBoxFindsByHostLogin) {
    host(62, QStringLiteral("kiel"), 1002);
    host(63, QStringLiteral("hamburg"), 1002);
    sqlAccount(852, 62, "j", 0);
    sqlAccount(853, 63, "j", 0);
    open();
    w->ShowSearch(true);
    w->edSuchVirtHost->setText(QStringLiteral("HAM"));
    // Calls the timer's handler directly instead of waiting for it. "HAM" must find "hamburg"
    // whatever the case, and leave out account 852 on "kiel".
    w->SearchTimerTimer();
    EXPECT_EQ(rows(*w->dm->ibqryIndex, "SQLID"), QStringList{QStringLiteral("853")});
}
