// The class-C module alone: the panel line, the addresses derived from the first one, the whois
// text, the supplier's currency with the margins, the defaults and the customer's interval.
#include "customers/uClassC_VerwaltungData.h"
#include "tests/customers/VertragFixture.h"

using namespace vertrag_test;

namespace {
// Gives each test a class-C module on the fixture's database. open() is a step of its own, so a
// test can insert its networks first and then load a list that holds them.
struct ClassCModule : VertragFixture {
    std::unique_ptr<TdmClassC_Netze> dm;
    void open() {
        dm = std::make_unique<TdmClassC_Netze>();
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    // The module works on the address of the fixture's database, so it is released here while that
    // database still exists.
    void TearDown() override { dm.reset(); }
    db::Table& t() { return *dm->IBClassCTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
};
} // namespace

TEST(ClassCRules, ThePanelLineNamesTheCompanyElseTheNameAndNeverAloneAComma) {
    const struct {
        const char *index, *firma, *name, *line;
    } cases[] = {
        {"Netz Kiel", "Krause Webdesign", "Krause", "Netz Kiel, Krause Webdesign"},
        {"Netz Kiel", "", "Jens Krause", "Netz Kiel, Jens Krause"},
        {"Netz Kiel", "", "", "Netz Kiel, "},
        {"", "", "", ""},
        {"", "Krause Webdesign", "", ", Krause Webdesign"},
    };
    // The company wins over the name when both are given. The separator is dropped only when
    // index, company and name are all empty. With just an index the line keeps its trailing comma
    // and space, as in "Netz Kiel, ".
    for (const auto& k : cases)
        EXPECT_EQ(TdmClassC_Netze::ListLine(QString::fromUtf8(k.index), QString::fromUtf8(k.firma),
                                            QString::fromUtf8(k.name)),
                  QString::fromUtf8(k.line))
            << k.index << "/" << k.firma << "/" << k.name;
}

TEST(ClassCRules, TheAddressesAreDerivedOctetByOctetAndOtherEntriesStay) {
    const struct {
        const char *typed, *von, *bis; // von empty: nothing derived
    } cases[] = {
        {"192.168.1.1", "192.168.1.1", "192.168.1.254"},
        {"10.20.30", "10.20.30.1", "10.20.30.255"},
        {"192.168.10", "192.168.10.1", "192.168.10.255"},
        {"192.168.1", "192.168.1.1", "192.168.1.255"},
        {"0.0.0", "0.0.0.1", "0.0.0.255"},
        {"192.168.1.11", "", ""},
        {"192.168.1.0", "", ""},
        {"10.20.300", "", ""},
        {"10.20.300.1", "", ""},
        {"10.20", "", ""},
        {"10.20.30.", "", ""},
        {"abc", "", ""},
        {"", "", ""},
    };
    for (const auto& k : cases) {
        const TNetzAdressen a = TdmClassC_Netze::DeriveAddresses(QString::fromLatin1(k.typed));
        // An empty von in the table means that derived has to be false. The loop then skips von
        // and bis, so their content is left open for such entries.
        EXPECT_EQ(a.derived, *k.von != '\0') << k.typed;
        if (!a.derived) continue;
        EXPECT_EQ(a.von, QLatin1String(k.von)) << k.typed;
        EXPECT_EQ(a.bis, QLatin1String(k.bis)) << k.typed;
    }
}

TEST(ClassCRules, TheWhoisTextIsTheNetworkPartOfAFullAddress) {
    const struct {
        const char *typed, *text;
    } cases[] = {{"192.168.1.0", "192.168.1"},
                 {"192.168.1", "192.168.1"},
                 {"192.168.1.254", "192.168.1"},
                 {"host.example.de", "host.example.de"},
                 {"", ""}};
    for (const auto& k : cases)
        EXPECT_EQ(TdmClassC_Netze::WhoisSearchText(QString::fromLatin1(k.typed)), QLatin1String(k.text));
}

TEST_F(ClassCModule, ANewNetworkTypedAsThreeOctetsGetsItsAddressesSupplierCurrencyAndMargins) {
    open();
    t().append();
    // The key is already drawn from the generator at the append, before any post.
    EXPECT_EQ(f("CLASSC_ID")->asInteger(), int(c->generator("G_CLASSC_ID")));
    // Billing counts as done up to the day before the setup, which leaves the setup day itself as
    // the first unbilled day.
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), f("EINGERICHTET_AM")->asDate().addDays(-1));
    EXPECT_EQ(f("EINGERICHTET_AM")->asDate(), QDate::currentDate());
    for (const char* j : {"AKTIV", "ZAHLUNGSPFLICHTIG"})
        EXPECT_EQ(f(j)->asString(), QStringLiteral("j")) << j;
    for (const char* n : {"EIGENBEDARF", "EINRICHTUNG_ABGERECHNET", "GEKUENDIGT"})
        EXPECT_EQ(f(n)->asString(), QStringLiteral("n")) << n;

    t().setValue(QStringLiteral("DISPLAYINDEX"), QStringLiteral("Netz Nord"));
    // Setting the field starts the derivation, which also rewrites the typed value itself, not
    // just the last address.
    t().setValue(QStringLiteral("NET_IP_VON"), QStringLiteral("10.20.30"));
    EXPECT_EQ(f("NET_IP_VON")->asString(), QStringLiteral("10.20.30.1"));
    EXPECT_EQ(f("NET_IP_BIS")->asString(), QStringLiteral("10.20.30.255"));
    // A later entry that derives nothing leaves the last address.
    t().setValue(QStringLiteral("NET_IP_VON"), QStringLiteral("10.20.30.11"));
    EXPECT_EQ(f("NET_IP_BIS")->asString(), QStringLiteral("10.20.30.255"));

    // The supplier bills in US-Dollar (2 to the Euro): the margins are worked at that rate.
    t().setValue(QStringLiteral("PREIS_EK"), 10);
    t().setValue(QStringLiteral("PREIS_VK"), 30);
    t().setValue(QStringLiteral("LIEFERANT"), 3001);
    EXPECT_EQ(f("WAEHRUNG_EK")->asString(), QStringLiteral("USD"));
    // The rate is foreign currency per Euro, so a purchase price is divided by it. Without the
    // conversion the margin below would be (30 - 10) / 10, that is 200 %.
    EXPECT_DOUBLE_EQ(dm->PurchaseRate(), 2.0);
    // 10 US-Dollar are 5 Euro: 30 Euro sale is 500 % over it.
    EXPECT_DOUBLE_EQ(dm->Margin(QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK")), 500.0);

    dm->TakeCustomer(1001);
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 2);
    // The key is kept before the save because posting and committing may move the list. The
    // comparison afterwards shows that the module found the same network again.
    const int id = dm->CurrentKey();
    t().post();
    c->db.defaultTransaction()->commitRetaining();
    EXPECT_EQ(dm->CurrentKey(), id) << "located again after the save";
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("LISTTEXT")).toString(),
              QStringLiteral("Netz Nord, O'Brien Hosting"));
    EXPECT_EQ(
        stored(QStringLiteral("SELECT NET_IP_VONBIS || '/' || WAEHRUNG_EK || '/' || ZAHLUNGSINTERVALL || "
                              "'/' || KUNDE FROM CLASSC_DATEN WHERE CLASSC_ID = :ID"),
               {{QStringLiteral("ID"), id}})
            .toString(),
        QStringLiteral("10.20.30.11 - 10.20.30.255/USD/2/1001"));
}

TEST_F(ClassCModule, TheListShowsTheCustomersCompanyAsItIsNowAndACancelKeepsThePosition) {
    network(60, "Netz A", 1002, "10.1.1.1");
    network(61, "Netz B", {}, "10.1.2.1");
    open();
    const QStringList lines = listTexts(*dm->ibqryIndex);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Netz A, Krause Webdesign"), QStringLiteral("Netz B, ")}));
    // The second network is chosen on purpose: falling back to the first row after the cancel
    // would show up as key 60.
    ASSERT_TRUE(dm->ibqryIndex->locate(QStringLiteral("CLASSC_ID"), 61));
    t().edit();
    t().setValue(QStringLiteral("NET_IP_VON"), QStringLiteral("192.168.1.1"));
    // The derived last address is there while the record is still being edited. The cancel
    // therefore has to take back an entry that has already had its effect.
    EXPECT_EQ(f("NET_IP_BIS")->asString(), QStringLiteral("192.168.1.254"));
    t().cancel();
    EXPECT_EQ(dm->CurrentKey(), 61);
    EXPECT_EQ(f("NET_IP_VON")->asString(), QStringLiteral("10.1.2.1"));
}
