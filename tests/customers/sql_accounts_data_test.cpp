// The SQL-account data module alone: defaults, the billed date on the clicks, the coupled
// interval on saving, the list line and the search.
#include "tests/customers/VirtHostFixture.h"

using namespace vhost_test;

namespace {
// Works on the data module without a window: a test inserts hosts and accounts, calls open, then
// edits through the table and reads the result from the fields, the list or the stored row. The
// module is released in TearDown, before the fixture's connection goes.
struct SQLModule : VirtHostFixture {
    std::unique_ptr<TdmSQLAccountsVerwalten> dm;
    void open() {
        dm = std::make_unique<TdmSQLAccountsVerwalten>();
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    void TearDown() override { dm.reset(); }
    db::Table& t() { return *dm->IBSQLTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
    // Finds an account in the list and tells whether it was there; the table's fields are then
    // read for that account.
    bool go(int id) { return dm->ibqryIndex->locate(QStringLiteral("SQLID"), id); }
};
} // namespace

// Checks the defaults right after append, before anything is typed, then what saving changes. The
// interval typed is 1, but new accounts are coupled by default, so the 4 of host 50 must be
// stored.
TEST_F(SQLModule, ANewAccountIsBilledFromYesterdayAndFollowsItsHost) {
    host(50, QStringLiteral("web50"), 1001, {}, 4);
    open();
    t().append();
    const QDate yesterday = QDate::currentDate().addDays(-1);
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), yesterday);
    EXPECT_EQ(f("EINGERICHTET_AM")->asDate(), yesterday);
    for (const char* n : {"KOSTEN_BERECHNEN", "EINRICHTUNG_ABGERECHNET", "EIGENBEDARF", "GEKUENDIGT"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("n")) << n;
    for (const char* j : {"ZAHLUNGSINTERVALL_KOPPELN", "AKTIV"})
        EXPECT_EQ(f(j)->asString(), QStringLiteral("j")) << j;
    t().setValue(QStringLiteral("VIRTUELLERHOST"), 50);
    // Setting the host is enough to show its customer; no post has happened yet.
    EXPECT_EQ(dm->IBKundeTable->value(QStringLiteral("FIRMA")).toString(), QStringLiteral("O'Brien Hosting"))
        << "the host's customer";
    t().setValue(QStringLiteral("SQL_LOGIN"), QStringLiteral("shopdb"));
    t().setValue(QStringLiteral("SQL_DATENBANK"), QStringLiteral("shop"));
    t().setValue(QStringLiteral("SQL_PASSWORT"), QStringLiteral("mysql-geheim"));
    t().setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 1);
    t().post();
    const int id = dm->CurrentKey();
    EXPECT_GT(id, 0) << "the key drawn by the database is read back";
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 4) << "exactly its host's interval";
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("LISTTEXT")).toString(),
              QStringLiteral("web50, shopdb, shop"));
    // Commits the module's work before the stored password is read by SQL. The field itself would
    // not show whether the column holds the encrypted form.
    c->db.defaultTransaction()->commitRetaining();
    const QString raw =
        stored("SELECT SQL_PASSWORT FROM SQLDATEN WHERE SQLID = :ID", {{QStringLiteral("ID"), id}})
            .toString();
    EXPECT_TRUE(IsEncryptedSecret(raw));
    EXPECT_FALSE(raw.contains(QStringLiteral("geheim")));
}

// Both hosts belong to customer 1002 but have intervals 3 and 5, so a value taken from the
// customer or from the wrong host would be noticed. Account 812 is typed as 0 and must end at 5,
// while the uncoupled 813 keeps its 6.
TEST_F(SQLModule, SavingGivesCoupledAccountsTheirHostsIntervalOnly) {
    host(51, QStringLiteral("web51"), 1002, {}, 3);
    host(52, QStringLiteral("web52"), 1002, {}, 5);
    struct Case {
        int id, host;
        const char* coupled;
        int typed, expected;
    };
    const QList<Case> cases = {
        {811, 51, "j", 0, 3},
        {812, 52, "j", 0, 5}, // its own host's, not the first one's
        {813, 51, "n", 6, 6}, // uncoupled: the interval chosen
    };
    for (const Case& k : cases)
        sqlAccount(k.id, k.host, k.coupled, 0);
    open();
    for (const Case& k : cases) {
        // Each account is located anew, as every round leaves the list on the account just saved.
        ASSERT_TRUE(go(k.id));
        t().edit();
        t().setValue(QStringLiteral("ZAHLUNGSINTERVALL"), k.typed);
        t().post();
        EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), k.expected) << k.id;
        EXPECT_EQ(dm->CurrentKey(), k.id) << "located again after the post";
    }
}

// The click sets the date to today when costs are to be billed and the account has no date or one
// in the past. A date in the future stays, otherwise time already billed would be billed again.
TEST_F(SQLModule, TheBillingClicksMoveOnlyAnAccountNotBilledAhead) {
    host(53, QStringLiteral("web53"), 1002);
    sqlAccount(821, 53, "j", 0);
    open();
    ASSERT_TRUE(go(821));
    const QDate today = QDate::currentDate();
    struct Case {
        QVariant billedUntil;
        const char* kostenBerechnen;
        QVariant expected;
    };
    const QList<Case> cases = {
        {today.addMonths(-1), "j", today},               // billed until last month: from now on
        {QVariant(), "j", today},                        // never billed
        {today.addYears(1), "j", today.addYears(1)},     // billed ahead: unchanged
        {today.addMonths(-1), "n", today.addMonths(-1)}, // not billed at all: unchanged
    };
    for (const Case& k : cases) {
        t().edit();
        t().setValue(QStringLiteral("ABGERECHNET_BIS"), k.billedUntil);
        t().setValue(QStringLiteral("KOSTEN_BERECHNEN"), QLatin1String(k.kostenBerechnen));
        // Called after both fields are set, because its result depends on the date and the flag
        // together.
        dm->BillingClicked();
        EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), k.expected.toDate())
            << k.billedUntil.toString().toStdString();
        // Discards the round, so the next case starts from the stored account and nothing is
        // written.
        t().cancel();
    }
}

// The three search texts are login, database and host, and an empty one does not restrict. Filled
// ones must all match: ölm fits account 831 and ham fits the host of 832, so together they find
// nothing. Case is ignored even for the umlaut, and the apostrophe is searched like any other
// character.
TEST_F(SQLModule, TheSearchFindsByLoginDatabaseAndHost) {
    host(54, QStringLiteral("Kiel-web"), 1002);
    host(55, QStringLiteral("hamburg"), 1002);
    sqlAccount(831, 54, "j", 0, QStringLiteral("Ölmühle"));
    sqlAccount(832, 55, "j", 0, QStringLiteral("o'neil"));
    open();
    struct Case {
        TSQLSuche search;
        QList<int> ids;
    };
    const QList<Case> cases = {
        {{QStringLiteral("ölm"), {}, {}}, {831}},
        {{QStringLiteral("O'N"), {}, {}}, {832}},
        {{{}, QStringLiteral("SHOP83"), {}}, {831, 832}},
        {{{}, {}, QStringLiteral("kiel")}, {831}},
        {{{}, QStringLiteral("shop"), QStringLiteral("HAM")}, {832}},
        {{QStringLiteral("ölm"), {}, QStringLiteral("ham")}, {}},
    };
    for (const Case& k : cases) {
        dm->Search(k.search);
        QList<int> ids;
        for (const QString& s : rows(*dm->ibqryIndex, "SQLID"))
            ids << s.toInt();
        // Sorted by number, so the comparison does not depend on the order of the list.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, k.ids) << k.search.login.toStdString() << "|" << k.search.datenbank.toStdString()
                              << "|" << k.search.virtHost.toStdString();
    }
    // An empty host keeps its place in the line, hence the leading comma.
    EXPECT_EQ(TdmSQLAccountsVerwalten::ListLine(QString(), QStringLiteral("l"), QStringLiteral("d")),
              QStringLiteral(", l, d"));
}
