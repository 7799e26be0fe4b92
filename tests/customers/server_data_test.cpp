// The server data module alone, as the import uses it: defaults, the copied storage type, the
// customer's interval, IPs and traffic saved with their server, the refusals and the search.
#include "tests/customers/ServerFixture.h"

#include <QApplication>

using namespace server_test;

namespace {
// Adds nothing to ModuleFixture; it only gives these tests their own suite name. They fill the
// database first and then call open(), after which t() is the server table and f() one of its
// fields.
struct ServerModule : ModuleFixture {};
} // namespace

TEST_F(ServerModule, AVirtualServerWrittenThroughTheThreeSourcesIsStoredWhole) {
    server(10, QStringLiteral("ded01"), "n", {}, QStringLiteral("10.0.0.1"));
    // Counted before open() so the comparison below shows that the data module creates no widget:
    // it has to work without a window.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    open();
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgetsBefore);

    t().append();
    const int id = f("SERVERID")->asInteger();
    // The key is already there after append(), before anything is posted. That it equals the
    // generator's present value means no further number was drawn for this row.
    EXPECT_EQ(id, int(c->generator("G_SERVERID")));
    // Billed up to the day before the setup date: a server set up on 17 March counts as billed to
    // 16 March, so its first period starts on the setup day.
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), f("EINGERICHTET_AM")->asDate().addDays(-1));
    for (const char* j : {"ZAHLUNGSPFLICHTIG", "SERVER_AKTIV"})
        EXPECT_EQ(f(j)->asString(), QStringLiteral("j")) << j;
    for (const char* n : {"VIRTUELLER_WEBSERVER", "FREMDBEZUG", "EINRICHTUNG_ABGERECHNET", "EIGENBEDARF",
                          "INDIVIDUALPREIS", "GEKUENDIGT"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("n")) << n;
    // The import writes the columns as the window does.
    t().setValue(QStringLiteral("SERVERNAME"), QStringLiteral("vs-kiel-01"));
    t().setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QStringLiteral("j"));
    t().setValue(QStringLiteral("DEDSERVER"), 10);
    // Choosing the storage type copies its values into the row, including interval 4. The customer
    // is taken afterwards, so that the interval ends up as the customer's 2.
    t().setValue(QStringLiteral("SPEICHERPLATZID"), 501);
    dm->TakeCustomer(1001);
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 2) << "the customer's interval after the storage type's";
    // Nothing in the test opened a row here: append() on the server table has already put the IP
    // and the traffic table into editing, and the values can be set directly.
    ASSERT_TRUE(dm->IBServerIPsTable->isEditing());
    dm->IBServerIPsTable->setValue(QStringLiteral("IP"), QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(dm->IBTrafficTable->isEditing());
    // Any day of the month may be given; the row is stored under the first, so 17 March is read
    // back as 2024-03-01. The amount is rounded to three decimals, from 1234.5678 to 1234.568.
    dm->IBTrafficTable->setValue(QStringLiteral("MONAT"), QDate(2024, 3, 17));
    dm->IBTrafficTable->setValue(QStringLiteral("ANZAHLMB"), 1234.5678);
    // Only the server is posted. The IP and traffic rows typed above are saved along with it, as
    // the queries below show.
    t().post();
    commit();

    const P key{{QStringLiteral("ID"), id}};
    // One string covers six columns. The long runs of zeros come from the database turning its
    // numbers into text, so a changed column type or scale would alter the expected value. The
    // prices and the free traffic were not typed but copied from storage type 501.
    EXPECT_EQ(stored(QStringLiteral("SELECT KUNDE || '/' || ZAHLUNGSINTERVALL || '/' || PREIS_VK || '/' || "
                                    "PREIS_EINRICHTUNG_RESELLER || '/' || FREITRAFFIC || '/' || WAEHRUNG_EK "
                                    "FROM SERVER WHERE SERVERID = :ID"),
                     key)
                  .toString(),
              QStringLiteral("1001/2/15.00000000000000/39.00000000000000/5000.000000000000/EUR"));
    EXPECT_EQ(stored(QStringLiteral("SELECT IP FROM SERVERIPS WHERE SERVERID = :ID"), key).toString(),
              QStringLiteral("10.0.0.1"));
    EXPECT_EQ(
        stored(QStringLiteral("SELECT MONAT || ' ' || ANZAHLMB FROM SERVERTRAFFICDATEN WHERE SERVER = :ID"),
               key)
            .toString(),
        QStringLiteral("2024-03-01 1234.568"));
    // Listed and current after the save.
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("SERVERID")).toInt(), id);
    EXPECT_EQ(dm->CurrentKey(), id);
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("LISTTEXT")).toString(),
              QStringLiteral("vs-kiel-01, O'Brien Hosting"));
    EXPECT_EQ(dm->CustomerAddressText(), QStringLiteral("Hafenstr. 1\r\nD-24103 Kiel"));
}

TEST_F(ServerModule, IPsAndTrafficAreSavedWithTheirServerAndEmptyRowsNever) {
    server(10, QStringLiteral("ded01"), "n", {}, QStringLiteral("10.0.0.1"));
    open();
    // Counted first because the table already holds rows, at least the address of server 10; only
    // the difference matters.
    const int ipsBefore = count("SELECT COUNT(*) FROM SERVERIPS");

    // No IP and no traffic typed: no empty row for billing to read.
    t().append();
    t().setValue(QStringLiteral("SERVERNAME"), QStringLiteral("ohne-ip"));
    t().post();
    commit();
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERIPS"), ipsBefore);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERTRAFFICDATEN"), 0);

    // Both servers ask for the address that ded01 already has. A virtual server may share it, a
    // dedicated one is refused.
    struct Case {
        const char* name;
        const char* virtuell;
        bool refused;
    };
    for (const Case& k : {Case{"virt-auf-ded01", "j", false}, Case{"ded02", "n", true}}) {
        SCOPED_TRACE(k.name);
        t().append();
        t().setValue(QStringLiteral("SERVERNAME"), QString::fromLatin1(k.name));
        t().setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QString::fromLatin1(k.virtuell));
        dm->IBServerIPsTable->setValue(QStringLiteral("IP"), QStringLiteral("10.0.0.1"));
        dm->IBTrafficTable->setValue(QStringLiteral("ANZAHLMB"), 10);
        if (!k.refused) {
            t().post();
            continue;
        }
        try {
            t().post();
            ADD_FAILURE() << "saved";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("IP ist bereits vergeben!"));
        }
        // A refused post leaves the row in Insert with its contents, so it could be corrected and
        // posted again. The test has to cancel it, or the row would still be pending at the commit
        // below.
        EXPECT_EQ(t().state(), db::DataSetState::Insert);
        t().cancel();
    }
    commit();
    // One row belongs to ded01 and one to virt-auf-ded01; the refused ded02 leaves neither an
    // address, a server nor a traffic row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERIPS WHERE IP = '10.0.0.1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVER WHERE SERVERNAME = 'ded02'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERTRAFFICDATEN"), 1) << "only the saved server's";

    // A stored server keeps its addresses through an edit.
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 10));
    t().edit();
    t().setValue(QStringLiteral("BEMERKUNGEN"), QStringLiteral("neu verkabelt"));
    // Server 10 is dedicated and its address is by now also held by virt-auf-ded01. An edit that
    // does not touch the address must still go through and must not be refused as a duplicate.
    EXPECT_NO_THROW(t().post());
    commit();
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERIPS WHERE SERVERID = 10"), 1);
}

TEST_F(ServerModule, TheCancelledFlagAsksAndKeepsADeclinedReactivation) {
    const QString yes = QStringLiteral("Wollen Sie diesen Datensatz wirklich reaktivieren?");
    const QString stopBilling = QStringLiteral(
        "Soll der Datensatz so angepasst werden, dass er nicht mehr automatisch abgerechnet wird?");
    const QString resumeBilling = QStringLiteral(
        "Soll der Datensatz so angepasst werden, dass er wieder automatisch abgerechnet wird?");
    // One run of SetCancelled(): the stored flags, the answer given to every question, the
    // questions expected in their order, and the values afterwards. dateToday tells whether
    // KUENDIGUNG_DATUM becomes today or keeps the old date.
    struct Case {
        bool ticked;
        const char* before; // GEKUENDIGT stored
        const char* billed; // ZAHLUNGSPFLICHTIG stored
        int answer;
        QStringList asked;
        const char* gekuendigt;
        const char* zahlungspflichtig;
        bool dateToday;
    };
    const QDate old(2023, 5, 31);
    // Cancelling is not questioned itself, only whether billing should stop, and not even that if
    // the server is not billed. Reactivating asks first; with "no" the second question is never
    // put, and flags and date stay as they were.
    const QList<Case> cases = {
        {true, "n", "j", vcl::mrYes, {stopBilling}, "j", "n", true},
        {true, "n", "j", vcl::mrNo, {stopBilling}, "j", "j", true},
        {true, "n", "n", vcl::mrYes, {}, "j", "n", true},
        {false, "j", "n", vcl::mrYes, {yes, resumeBilling}, "n", "j", true},
        {false, "j", "n", vcl::mrNo, {yes}, "j", "n", false},
    };
    server(20, QStringLiteral("kuendbar"), "n", 1001);
    open();
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 20));
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4")
                         .arg(k.ticked)
                         .arg(QLatin1String(k.before), QLatin1String(k.billed))
                         .arg(k.answer)
                         .toStdString());
        t().edit();
        t().setValue(QStringLiteral("GEKUENDIGT"), QString::fromLatin1(k.before));
        t().setValue(QStringLiteral("ZAHLUNGSPFLICHTIG"), QString::fromLatin1(k.billed));
        // A date well in the past, so that a date left alone can be told from one set to today.
        t().setValue(QStringLiteral("KUENDIGUNG_DATUM"), old);
        dialogs.clear();
        dialogs.answer = k.answer;
        dm->SetCancelled(k.ticked);
        EXPECT_EQ(dialogs.texts(), k.asked);
        EXPECT_EQ(f("GEKUENDIGT")->asString(), QLatin1String(k.gekuendigt));
        EXPECT_EQ(f("ZAHLUNGSPFLICHTIG")->asString(), QLatin1String(k.zahlungspflichtig));
        EXPECT_EQ(f("KUENDIGUNG_DATUM")->asDate(), k.dateToday ? QDate::currentDate() : old);
        // Each case is dropped unsaved, so the next one starts again from the stored server.
        t().cancel();
    }
}

TEST_F(ServerModule, ThePickedCustomerMustBeACustomerAndBringsItsInterval) {
    server(20, QStringLiteral("srv20"), "n", 1002);
    open();
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 20));
    t().edit();
    try {
        // No customer can be taken with number 0. The error must come before the row is changed,
        // so customer 1002 is still there afterwards.
        dm->TakeCustomer(0);
        ADD_FAILURE() << "taken";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    }
    EXPECT_EQ(f("KUNDE")->asInteger(), 1002);
    // Walks the query anew on each call, so the same lambda shows the packages before and after
    // the change of customer.
    auto packages = [this] {
        QList<int> ids;
        for (dm->qryTrafficPakete->first(); !dm->qryTrafficPakete->eof(); dm->qryTrafficPakete->next())
            ids << dm->qryTrafficPakete->value(QStringLiteral("TRAFFICPAKET_ID")).toInt();
        return ids;
    };
    EXPECT_TRUE(packages().contains(701));
    EXPECT_TRUE(packages().contains(702)) << "Krause's own package";

    dm->TakeCustomer(1001);
    EXPECT_EQ(f("KUNDE")->asInteger(), 1001);
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 2);
    EXPECT_EQ(dm->IBKundeTable->value(QStringLiteral("FIRMA")).toString(), QStringLiteral("O'Brien Hosting"));
    // The packages follow the customer: Krause's is gone.
    EXPECT_TRUE(packages().contains(701));
    EXPECT_FALSE(packages().contains(702));
}

TEST_F(ServerModule, AStorageTypeCopiesItsPricesAndNamesAnIncludedDomain) {
    open();
    t().append();
    // Both types carry the same prices; only 502 includes a domain, so only 502 may bring up the
    // message.
    for (int type : {501, 502}) {
        SCOPED_TRACE(type);
        dialogs.clear();
        t().setValue(QStringLiteral("SPEICHERPLATZID"), type);
        EXPECT_EQ(dialogs.saw(QStringLiteral("In der Speicherplatzart ist eine inkl. Domain angegeben.")),
                  type == 502);
        // The first entry fixes the element type as a pair of text and double, and the shorter
        // entries are converted to it. The values are therefore written as 10.0, not 10.
        for (auto [column, value] : {std::pair{"PREIS_EK", 10.0},
                                     {"PREIS_VK", 15.0},
                                     {"PREIS_VK_RESELLER", 12.0},
                                     {"PREIS_EINRICHTUNG_EK", 20.0},
                                     {"PREIS_EINRICHTUNG_VK", 49.0},
                                     {"PREIS_EINRICHTUNG_RESELLER", 39.0},
                                     {"FREITRAFFIC", 5000.0},
                                     {"ZAHLUNGSINTERVALL", 4.0}})
            EXPECT_EQ(f(column)->asFloat(), value) << column;
        EXPECT_EQ(f("WAEHRUNG_EK")->asString(), QStringLiteral("EUR"));
        // Spoils the copied price, so that the second pass proves a new type overwrites a value
        // typed by hand: PREIS_VK must go from 1 back to 15.
        t().setValue(QStringLiteral("PREIS_VK"), 1);
    }
    t().cancel();
}

TEST_F(ServerModule, MarginsAreNumbersAtThePurchaseCurrencysRate) {
    open();
    t().append();
    auto margin = [this] { return dm->Margin(QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK")); };
    t().setValue(QStringLiteral("PREIS_VK"), 15);
    t().setValue(QStringLiteral("PREIS_EK"), 0);
    // With a purchase price of 0 there is nothing to divide by; the margin is then 100 and not an
    // error or infinity.
    EXPECT_DOUBLE_EQ(margin(), 100);
    t().setValue(QStringLiteral("WAEHRUNG_EK"), QStringLiteral("EUR"));
    t().setValue(QStringLiteral("PREIS_EK"), 10);
    // The margin is the gain in percent of the purchase price: (15 - 10) / 10 gives 50, and below,
    // with a sale price of 8, (8 - 10) / 10 gives -20.
    EXPECT_DOUBLE_EQ(margin(), 50);
    t().setValue(QStringLiteral("PREIS_VK"), 8);
    EXPECT_DOUBLE_EQ(margin(), -20);
    // Bought in dollars at 2 to the euro: 10 dollars are 5 euros.
    int changes = 0;
    QObject::connect(dm.get(), &TdmVertragsBasis::marginsChanged, [&changes] { ++changes; });
    t().setValue(QStringLiteral("WAEHRUNG_EK"), QStringLiteral("USD"));
    // Only that the signal came is checked, not how often: one change of currency may report more
    // than once.
    EXPECT_GT(changes, 0);
    // The 10 dollars count as 5 euros against the sale price of 8, so (8 - 5) / 5 gives 60.
    EXPECT_DOUBLE_EQ(margin(), 60);
    t().cancel();
}

TEST_F(ServerModule, SearchesCombineAndTypedTextNeverChangesTheCondition) {
    // Servers 11 and 12 run on ded-kiel and 14 on ded-hamburg. Server 14 has no customer, so it
    // drops out of every search by customer number.
    server(10, QStringLiteral("ded-kiel"), "n", 1002, QStringLiteral("192.168.1.10"));
    server(11, QStringLiteral("O'Brien-Box"), "j", 1001, QStringLiteral("192.168.1.11"), 10);
    server(12, QStringLiteral("obelix"), "j", 1002, QStringLiteral("10.1.1.12"), 10);
    server(13, QStringLiteral("ded-hamburg"), "n", 1001, QStringLiteral("10.1.1.13"));
    server(14, QStringLiteral("oberon"), "j", {}, QStringLiteral("10.1.1.14"), 13);
    open();
    struct Case {
        TServerSuche search;
        QList<int> found;
    };
    const QList<Case> cases = {
        {{QStringLiteral("O'B"), {}, {}, {}}, {11}},
        {{QStringLiteral("ob"), {}, {}, {}}, {12, 14}},
        {{{}, QStringLiteral("100"), {}, {}}, {10, 11, 12, 13}},
        {{{}, QStringLiteral("1002"), {}, {}}, {10, 12}},
        {{{}, {}, QStringLiteral("10.1."), {}}, {12, 13, 14}},
        {{{}, {}, QStringLiteral("10.1.1.1_"), {}}, {}},
        {{{}, {}, {}, QStringLiteral("DED-K")}, {11, 12}},
        {{QStringLiteral("ob"), QStringLiteral("1002"), QStringLiteral("10."), QStringLiteral("ded-k")},
         {12}},
        {{QStringLiteral("x' or 1=1 --"), {}, {}, {}}, {}},
        {{}, {10, 11, 12, 13, 14}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.search.servername.toStdString() + "|" + k.search.kundenNr.toStdString() + "|" +
                     k.search.ip.toStdString() + "|" + k.search.aufServer.toStdString());
        dm->Search(k.search);
        QList<int> found;
        for (dm->ibqryIndex->first(); !dm->ibqryIndex->eof(); dm->ibqryIndex->next())
            found << dm->ibqryIndex->value(QStringLiteral("SERVERID")).toInt();
        // Sorted by number because this test is about which servers are found, not about the order
        // of the list.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, k.found);
    }
    // Unticking the search lists every server again, on the one shown.
    dm->Search({QStringLiteral("oberon"), {}, {}, {}});
    // ASSERT, because the check after ClearSearch() means something only if the search really left
    // server 14 current.
    ASSERT_EQ(dm->CurrentKey(), 14);
    dm->ClearSearch();
    EXPECT_EQ(dm->ibqryIndex->recordCount(), 5);
    EXPECT_EQ(dm->CurrentKey(), 14);
}

TEST_F(ServerModule, TheFiltersActOnTheServerTable) {
    server(10, QStringLiteral("ded"), "n", {});
    server(11, QStringLiteral("virt"), "j", {});
    c->runCommitted(QStringLiteral("UPDATE SERVER SET SERVER_AKTIV = 'n' WHERE SERVERID = 10"));
    open();
    // The filter works on the server table and not on the list: server 11 can still be located in
    // ibqryIndex, but t() has no row for it.
    dm->SetFilters(true, false);
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 11));
    EXPECT_TRUE(t().isEmpty());
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 10));
    EXPECT_EQ(dm->CurrentKey(), 10);
    dm->SetFilters(false, true);
    EXPECT_EQ(dm->CurrentKey(), 10) << "\"Aktive ausblenden\" shows the inactive one";
    // With both flags off the filter text itself must be empty, not merely a condition that
    // happens to match all rows.
    dm->SetFilters(false, false);
    EXPECT_TRUE(t().filter().isEmpty());
}

TEST_F(ServerModule, TheChangeLogShowsTheServersRowsNewestFirst) {
    server(30, QStringLiteral("logged"), "n", {});
    // Writes one change with one changed field. The argument "when" is an offset from now in
    // seconds, given as text: "-7200" is two hours ago.
    auto log = [this](int id, const char* table, int record, const char* when, const char* field) {
        c->runCommitted(
            QStringLiteral("INSERT INTO CHANGELOG (CHANGELOG_ID, RECORD_ID, RECORD_VER, CHANGEDATE, "
                           "TABLENAME, USER_LOGIN, OPERATION) VALUES (:ID, :R, 1, :W, :T, 'SYSDBA', 'U')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("R"), record},
             {QStringLiteral("W"), QDateTime::currentDateTime().addSecs(QString::fromLatin1(when).toInt())},
             {QStringLiteral("T"), QString::fromLatin1(table)}});
        c->runCommitted(
            QStringLiteral("INSERT INTO CHANGELOG_DETAILS (CHANGELOG_ID, FIELDNAME, OLDVALUE, NEWVALUE) "
                           "VALUES (:ID, :F, 'alt', 'neu')"),
            {{QStringLiteral("ID"), id}, {QStringLiteral("F"), QString::fromLatin1(field)}});
    };
    log(900001, "Server", 30, "-7200", "SERVERNAME");
    log(900002, "Server", 30, "-60", "PREIS_VK");
    // This entry belongs to another record and the next one to another table with the same number
    // 30. Both are newer than the two expected rows, so if either condition were missing, "KUNDE"
    // would appear at the top.
    log(900003, "Server", 31, "-30", "KUNDE");
    log(900004, "Domains", 30, "-10", "KUNDE");
    open();
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 30));
    dm->qryChangelog->open();
    QStringList fields;
    for (dm->qryChangelog->first(); !dm->qryChangelog->eof(); dm->qryChangelog->next())
        fields << dm->qryChangelog->value(QStringLiteral("FIELDNAME")).toString();
    // PREIS_VK was logged a minute ago and SERVERNAME two hours ago, so the newer one, inserted
    // second, comes first.
    EXPECT_EQ(fields, (QStringList{QStringLiteral("PREIS_VK"), QStringLiteral("SERVERNAME")}));
}

TEST_F(ServerModule, AWriterWithoutTheListSavesServersAndNeverReadsTheList) {
    // Replaces the fixture's module and does not call open(), so the module is set up here by
    // hand: first the database, then OpenData(false), which leaves the list closed.
    dm = std::make_unique<TdmServerVerwaltung>();
    dm->SetDatabase(&c->db);
    dm->OpenData(false);
    for (const char* name : {"import-1", "import-2"}) {
        t().append();
        t().setValue(QStringLiteral("SERVERNAME"), QString::fromLatin1(name));
        dm->IBServerIPsTable->setValue(QStringLiteral("IP"),
                                       QStringLiteral("172.16.0.") + QLatin1String(name).right(1));
        t().post();
        EXPECT_EQ(f("SERVERNAME")->asString(), QLatin1String(name)) << "the saved server stays current";
    }
    commit();
    // Checked after two saves: posting must not open the list in passing either.
    EXPECT_FALSE(dm->ibqryIndex->active());
    // The join counts a server only together with its address, so the 2 proves that both servers
    // and both IP rows were stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVER S JOIN SERVERIPS I ON I.SERVERID = S.SERVERID "
                    "WHERE S.SERVERNAME STARTING WITH 'import-'"),
              2);
}
