// Contract objects billed into positions: periods exact to the day, set-up fees, texts per
// type, traffic, services, discounts, reading in sets, and the objects refused.
#include "tests/orders/AbrechnungFixture.h"
#include "tests/orders/DemoDaten.h"
#include "tests/orders/RechnungPdf.h"

#include "core/uGlobalTables.h"
#include "platform/db/Table.h"

#include <QSet>

using namespace beleg_test;
using Art = AbrechnungFixture::Art;

namespace {

// Takes day, month, year as German dates are written, the reverse of QDate: D(10, 3, 2025) is 10
// March 2025.
QDate D(int d, int m, int y) {
    return QDate(y, m, d);
}

// Adds builders that insert contract objects with fixed prices and mostly fixed dates, so the
// expected amounts can be worked out by hand. server and virtHost name storage type 3, and
// virtHost also traffic package 7, so the tests using them call speicherUndTraffic first. The ids
// in speicherUndTraffic and server are constants: a second call in one test would insert the same
// ids again.
struct Abrechnung : AbrechnungFixture {
    // A class-C net "netz1" of the customer, set up on the anchor, 10,00 a month.
    void classC(int id, const char* anker, const char* bis, int intervall, const char* aktiv = "j",
                const char* einrichtungAbgerechnet = "j", double einrichtung = 0) {
        // A null anker or bis is stored as NULL, which the tests for a net never billed and for a
        // missing set-up date rely on. The reseller prices are constants, 8,00 a month and 40,00
        // for the set-up, whatever fee the caller passes in `einrichtung`.
        sql("INSERT INTO CLASSC_DATEN (CLASSC_ID, NET_NETNAME, AKTIV, KUNDE, EINGERICHTET_AM, "
            "ABGERECHNET_BIS, "
            "ZAHLUNGSINTERVALL, ZAHLUNGSPFLICHTIG, EINRICHTUNG_ABGERECHNET, PREIS_VK, PREIS_VK_RESELLER, "
            "PREIS_EINRICHTUNG_VK, PREIS_EINRICHTUNG_RESELLER) VALUES (:ID, 'netz1', :AKTIV, :K, :ANKER, "
            ":BIS, "
            ":IV, 'j', :EA, 10, 8, :E, 40)",
            {{L("ID"), id},
             {L("AKTIV"), L(aktiv)},
             {L("K"), kKunde},
             {L("ANKER"), anker ? QVariant(QDate::fromString(L(anker), L("dd.MM.yyyy"))) : QVariant()},
             {L("BIS"), bis ? QVariant(QDate::fromString(L(bis), L("dd.MM.yyyy"))) : QVariant()},
             {L("IV"), intervall},
             {L("EA"), L(einrichtungAbgerechnet)},
             {L("E"), einrichtung}});
    }
    // Storage type 3 "Web L" with 500 MB traffic included; traffic package 7 with one class from
    // 0 MB, 10,00 per GB (reseller 8,00) in units of 100 MB; package 8 with a class from 1000 MB.
    void speicherUndTraffic() {
        sql("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_TRAFFIC_PRO_MONAT_IN_MB) "
            "VALUES (3, 'Web L', 500)");
        sql("INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG) VALUES (7, 'Standard')");
        sql("INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG) VALUES (8, 'Groß')");
        // Starts at 0 MB and has no upper end, so any billable amount finds a price here.
        sql("INSERT INTO TRAFFICKOSTEN (TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
            "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB) VALUES (7, 0, NULL, 10, 8, 100)");
        // Starts at 1000 MB on purpose: a smaller billable amount finds no class in package 8,
        // which the test of the missing price class needs.
        sql("INSERT INTO TRAFFICKOSTEN (TRAFFICPAKET, ABANZAHLMB, BISANZAHLMB, PREIS_VK_PRO_GB, "
            "PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB) VALUES (8, 1000, NULL, 5, 4, 0)");
    }
    // Server 3 "web1", billed through the billing date, with 500 MB free, in the package.
    void server(const char* virtuell, int paket, const char* bis = "2025-03-31") {
        // The set-up counts as billed, so no fee position appears. The default `bis` lies after
        // the billing dates used in these tests, which leaves just the traffic. An earlier one
        // brings periods back: billed to 31.01.2025 and run to 10.03.2025, the server owes 01.02.
        // to 28.02. and 01.03. to 31.03.2025 at 30,00 each.
        sql("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SPEICHERPLATZID, SERVER_AKTIV, "
            "KUNDE, "
            "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
            "EINRICHTUNG_ABGERECHNET, "
            "PREIS_VK, FREITRAFFIC, TRAFFICPAKET) VALUES (3, 'web1', :V, 3, 'j', :K, '2025-01-01', :BIS, "
            "'j', 0, "
            "'j', 30, 500, :P)",
            {{L("V"), L(virtuell)}, {L("K"), kKunde}, {L("P"), paket}, {L("BIS"), L(bis)}});
    }
    // The row belongs to server 3 and is not yet billed. `id` comes back as the key of the traffic
    // position, and `monat` is the first day of the month, printed as "Januar 2025".
    void serverTraffic(int id, const char* monat, double mb) {
        sql("INSERT INTO SERVERTRAFFICDATEN (TRAFFICID, SERVER, MONAT, ANZAHLMB, ABGERECHNET) "
            "VALUES (:ID, 3, :M, :MB, 'n')",
            {{L("ID"), id}, {L("M"), L(monat)}, {L("MB"), mb}});
    }
    // Billed through the day before its set-up date, so the first period is 15.01.2025 to
    // 14.02.2025 at 12,00; the fee of 25,00 is open when einrichtungAbgerechnet is "n". An empty
    // `hauptdomain` is stored as NULL, and the text then has to find a domain by other means.
    void virtHost(int id, const char* aktiv, const QVariant& hauptdomain,
                  const char* einrichtungAbgerechnet = "j") {
        sql("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, ACCOUNTAKTIV, HAUPTDOMAIN, SPEICHERPLATZID, KUNDE, "
            "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, PREIS_VK_PRO_MONAT, "
            "EINRICHTUNGSKOSTEN, EINRICHTUNG_ABGERECHNET, TRAFFICPAKET) VALUES (:ID, :A, :H, 3, :K, "
            "'2025-01-15', "
            "'2025-01-14', 'j', 0, 12, 25, :EA, 7)",
            {{L("ID"), id},
             {L("A"), L(aktiv)},
             {L("H"), hauptdomain},
             {L("K"), kKunde},
             {L("EA"), L(einrichtungAbgerechnet)}});
    }
    // 120,00 a year gives 10,00 for a monthly period. A `dns` price above 0 adds a position of its
    // own to each period. An empty `virtHost` is stored as NULL, a domain without a host. The
    // ending 'de' is also the id under which a specific domain discount is looked up.
    void domain(int id, const char* name, const QVariant& virtHost, double dns = 0) {
        sql("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, VIRTHOSTID, KUNDENNR, "
            "AKTIV, "
            "\"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
            "PREIS_VK_PRO_JAHR, "
            "EINRICHTUNGSKOSTEN, PREIS_DNS_VK, EINRICHTUNG_ABGERECHNET) VALUES (:ID, :N, 'de', :VH, :K, 'j', "
            "'n', "
            "'2025-01-15', '2025-01-14', 'j', 0, 120, 0, :DNS, 'j')",
            {{L("ID"), id}, {L("N"), L(name)}, {L("VH"), virtHost}, {L("K"), kKunde}, {L("DNS"), dns}});
    }
};

// Lies inside the period from 15.02. to 14.03.2025, so objects anchored on the 15th are billed a
// few days past this date.
const QDate kMaerz = D(10, 3, 2025);

// ---- Periods ---------------------------------------------------------------------------------

TEST_F(Abrechnung, PeriodsRunFromTheDayAfterTheBilledDateThroughTheBillingDate) {
    // An expected row reads: article type, key, set-up position or not, text, period, price,
    // quantity, discount ("leer" for none), billed-until before, billed-until after, total. In the
    // first case the period to 14.02.2025 ends before 10.03.2025, so another follows; that one
    // ends on 14.03.2025, past the billing date, and is the last. A stored date before the anchor
    // does not move the start: the first period begins on the anchor, and its old date is the day
    // before, 14.01.2025.
    struct Fall {
        const char* wie;
        const char* anker;
        const char* bis;
        int intervall;
        QDate abrechnenBis;
        QStringList erwartet;
    } faelle[] = {
        {"monthly, never billed: the second period ends after the billing date",
         "15.01.2025",
         "31.12.2024",
         0,
         kMaerz,
         {L("CLC|1|n|Class-C Netz netz1|15.01.2025 bis 14.02.2025|10,00|1|leer|14.01.2025|14.02.2025|10,00"),
          L("CLC|1|n|Class-C Netz netz1|15.02.2025 bis "
            "14.03.2025|10,00|1|leer|31.12.2024|14.03.2025|10,00")}},
        {"a null billed-until counts as never billed",
         "15.01.2025",
         nullptr,
         0,
         D(1, 2, 2025),
         {L("CLC|1|n|Class-C Netz netz1|15.01.2025 bis "
            "14.02.2025|10,00|1|leer|14.01.2025|14.02.2025|10,00")}},
        {"quarterly: one period at three months' price",
         "15.01.2025",
         "31.12.2024",
         2,
         kMaerz,
         {L("CLC|1|n|Class-C Netz netz1|15.01.2025 bis "
            "14.04.2025|30,00|1|leer|14.01.2025|14.04.2025|30,00")}},
        {"anchor day 31 from 1 February: the period ends on the last of February",
         "31.01.2025",
         "31.01.2025",
         0,
         D(10, 2, 2025),
         {L("CLC|1|n|Class-C Netz netz1|01.02.2025 bis "
            "28.02.2025|10,00|1|leer|31.01.2025|28.02.2025|10,00")}},
        {"and in a leap year on the 29th",
         "31.01.2024",
         "31.01.2024",
         0,
         D(29, 2, 2024),
         {L("CLC|1|n|Class-C Netz netz1|01.02.2024 bis "
            "29.02.2024|10,00|1|leer|31.01.2024|29.02.2024|10,00")}},
        {"a period ending on the billing date is the last",
         "15.01.2025",
         "14.02.2025",
         0,
         D(14, 3, 2025),
         {L("CLC|1|n|Class-C Netz netz1|15.02.2025 bis "
            "14.03.2025|10,00|1|leer|14.02.2025|14.03.2025|10,00")}},
        {"billed past the billing date: nothing", "15.01.2025", "14.04.2025", 0, kMaerz, {}},
        {"billed through the billing date: nothing", "15.01.2025", "10.03.2025", 0, kMaerz, {}},
    };
    // The cases share net id 1 and one voucher, so both tables are emptied in each round. The
    // voucher is opened again after the delete, or `pos` would still hold the previous case's
    // rows.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.wie);
        sql("DELETE FROM CLASSC_DATEN");
        open(kBeleg);
        sql("DELETE FROM BELEGPOSITIONEN");
        open(kBeleg);
        classC(1, f.anker, f.bis, f.intervall);
        EXPECT_EQ(abrechnen(Art::CLC, 1, f.abrechnenBis), f.erwartet);
    }
}

// The periods are billed through 31.03.2025, past the billing date, yet the month's traffic is
// still due. 600 MB less 500 free leave 100 MB, exactly one unit, and 10,00 * 100 / 1024 is 0,98.
// An early exit for objects already billed would lose this position.
TEST_F(Abrechnung, ABilledServerStillYieldsItsTraffic) {
    speicherUndTraffic();
    server("n", 7, "2025-03-31");
    serverTraffic(50, "2025-01-01", 600);
    EXPECT_EQ(
        abrechnen(Art::SRV, 3, kMaerz),
        QStringList{L("TRF|50|n|Traffic für Server web1: 600,00 MB, 500 MB inkl.|Januar 2025|0,98|1|leer||"
                      "|0,98")});
}

// ---- Set-up -----------------------------------------------------------------------------------

TEST_F(Abrechnung, SetUpFeeOnceWithItsDateAndTheOneTimeDiscount) {
    // The interval discount of the settings reaches the periods, never the set-up position; the
    // customer's discount on class-C nets reaches both.
    sql("UPDATE DEFAULTSETTINGS SET RABATT_ZAHLINTERVAL_MON = 3");
    // The fee of 50,00 is still open and the net is billed through the day before its anchor, so
    // one call yields both kinds of position. The 3 % show just on the period: 10,00 becomes 9,70,
    // while the fee stays at 50,00.
    classC(1, "15.01.2025", "14.01.2025", 0, "j", "n", 50);
    EXPECT_EQ(
        abrechnen(Art::CLC, 1, D(1, 2, 2025)),
        (QStringList{L("CLC|1|j|Einrichtungskosten für Class-C Netz netz1|15.01.2025|50,00|1|leer|||50,00"),
                     L("CLC|1|n|Class-C Netz netz1|15.01.2025 bis 14.02.2025|10,00|1|3|14.01.2025|"
                       "14.02.2025|9,70")}));
    // Billing filled positions and left the net as it was: its fee is still open and its
    // billed-until date unchanged. Removing the positions is therefore enough to bill the same
    // period again.
    sql("DELETE FROM BELEGPOSITIONEN");
    open(kBeleg);
    // The customer's 10 % replace the 3 % of the interval and are not added to them: 8,00 becomes
    // 7,20. They also reach the set-up, where 40,00 becomes 36,00.
    sql("INSERT INTO KUNDENRABATTE (KUNDENNR, ARTIKELART, RABATT) VALUES (:K, 'CLC', 10)",
        {{L("K"), kKunde}});
    // Switches the calls below to the reseller prices, 8,00 a month and 40,00 for the set-up.
    reseller = true;
    EXPECT_EQ(
        abrechnen(Art::CLC, 1, D(1, 2, 2025)),
        (QStringList{L("CLC|1|j|Einrichtungskosten für Class-C Netz netz1|15.01.2025|40,00|1|10|||36,00"),
                     L("CLC|1|n|Class-C Netz netz1|15.01.2025 bis 14.02.2025|8,00|1|10|14.01.2025|"
                       "14.02.2025|7,20")}));
}

// What an inactive object still owes depends on its type: a class-C net keeps its open set-up fee
// and loses the period, while an SQL account and a virtual host yield nothing at all. In the first
// two cases the net is billed through 14.02.2025, past the billing date, so an empty list really
// means that no set-up position was made.
TEST_F(Abrechnung, SetUpPositionsOnlyWhereTheTypeAllowsThem) {
    speicherUndTraffic();
    struct Fall {
        const char* wie;
        // The insert is kept as a function because it has to run inside the loop, after the tables
        // are emptied: several cases reuse id 1 or 20.
        std::function<void()> objekt;
        Art art;
        int key;
        QStringList erwartet;
    } faelle[] = {
        {"fee 0: none", [&] { classC(1, "15.01.2025", "14.02.2025", 0, "j", "n", 0); }, Art::CLC, 1, {}},
        {"fee billed: none",
         [&] { classC(1, "15.01.2025", "14.02.2025", 0, "j", "j", 50); },
         Art::CLC,
         1,
         {}},
        {"inactive class-C net: the set-up and no period",
         [&] { classC(1, "15.01.2025", "14.01.2025", 0, "n", "n", 50); },
         Art::CLC,
         1,
         {L("CLC|1|j|Einrichtungskosten für Class-C Netz netz1|15.01.2025|50,00|1|leer|||50,00")}},
        {"inactive SQL account: nothing",
         [&] {
             // The row names no customer; the account belongs to one through virtual host 20,
             // inserted next. The host is active, so the empty result comes from the account's own
             // AKTIV 'n'.
             sql("INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, "
                 "PREIS_VK, PREIS_EINRICHTUNG_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, "
                 "AKTIV) "
                 "VALUES (4, 20, 'u1', 'db1', 'j', 5, 20, 'n', '2025-01-15', '2025-01-14', 'n')");
             virtHost(20, "j", {});
         },
         Art::SQL,
         4,
         {}},
        {"inactive virtual host: nothing", [&] { virtHost(20, "n", {}, "n"); }, Art::VHS, 20, {}},
        {"active virtual host: set-up and period",
         [&] { virtHost(20, "j", {}, "n"); },
         Art::VHS,
         20,
         {L("VHS|20|j|Einrichtungskosten für Web L, Domain (keine)|15.01.2025|25,00|1|leer|||25,00"),
          L("VHS|20|n|Web L, Domain (keine)|15.01.2025 bis "
            "14.02.2025|12,00|1|leer|14.01.2025|14.02.2025|12,00")}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.wie);
        // Clears every table a case may fill, and the positions, before the voucher is opened and
        // the next object inserted. A new case that uses another table needs it in this list.
        for (const char* t : {"CLASSC_DATEN", "SQLDATEN", "VIRTUELLEHOSTS", "BELEGPOSITIONEN"})
            c->run(L("DELETE FROM %1").arg(L(t)));
        open(kBeleg);
        f.objekt();
        EXPECT_EQ(abrechnen(f.art, f.key, D(1, 2, 2025)), f.erwartet);
    }
}

// ---- Texts per type ---------------------------------------------------------------------------

TEST_F(Abrechnung, TextsAndKeysPerType) {
    speicherUndTraffic();
    virtHost(20, "j", 31);
    virtHost(21, "j", {});
    domain(31, "haupt.de", 20);
    // Entered before domain 32 although its key is higher, so the text of host 21 shows that the
    // key decides and not the order of entry.
    domain(33, "zweite.de", 21);
    domain(32, "erste.de", 21);
    // A redirect has no id of its own: it is stored under its domain, and the position carries the
    // key 31.
    sql("INSERT INTO REDIRECTDATEN (DOMAINID, EINGERICHTETAM, ABGERECHNET_BIS, KOSTEN_BERECHNEN, "
        "PREIS_VK_PRO_MONAT, AKTIV, ZAHLUNGSINTERVALL) VALUES (31, '2025-01-15', '2025-01-14', 'j', 2, 'j', "
        "0)");
    sql("INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, PREIS_VK, "
        "PREIS_EINRICHTUNG_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, AKTIV, "
        "ZAHLUNGSINTERVALL) VALUES (4, 20, 'u1', 'db1', 'j', 5, 0, 'j', '2025-01-15', '2025-01-14', 'j', 0)");
    // The two rows differ, apart from id and name, just in VIRTUELLER_WEBSERVER, which turns
    // "Server" into "virt. Server" in the text.
    sql("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SERVER_AKTIV, KUNDE, "
        "EINGERICHTET_AM, "
        "ABGERECHNET_BIS, ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, PREIS_VK) VALUES "
        "(5, 'v1', 'j', 'j', :K, '2025-01-15', '2025-01-14', 0, 'j', 30), "
        "(6, 'd1', 'n', 'j', :K, '2025-01-15', '2025-01-14', 0, 'j', 30)",
        {{L("K"), kKunde}});
    // Early enough that each object gets a single period: the one to 14.02.2025 already passes
    // this date.
    const QDate bis = D(1, 2, 2025);
    const QString periode = L("15.01.2025 bis 14.02.2025");
    struct Fall {
        Art art;
        int key;
        const char* zeile;
    } faelle[] = {
        {Art::SRV, 5, "SRV|5|virt. Server v1|30,00"},
        {Art::SRV, 6, "SRV|6|Server d1|30,00"},
        {Art::VHS, 20, "VHS|20|Web L, Domain haupt.de|12,00"},
        {Art::VHS, 21, "VHS|21|Web L, Domain erste.de|12,00"}, // the first of its domains by key
        {Art::RED, 31, "RED|31|Redirect von haupt.de|2,00"},   // the domain's key
        {Art::SQL, 4, "SQL|4|SQL-Datenbank db1 (Login: u1)|5,00"},
        {Art::DOM, 32, "DOM|32|Domain erste.de|10,00"}, // a twelfth of the yearly price
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeile);
        // The objects stay and just the positions go; each case then bills one object, picked by
        // type and key.
        c->run("DELETE FROM BELEGPOSITIONEN");
        open(kBeleg);
        const QStringList p = abrechnen(f.art, f.key, bis);
        // An assertion that ends the test, as the lines below index into the fields of the first
        // row.
        ASSERT_EQ(p.size(), 1) << p.join(L("\n")).toStdString();
        const QStringList s = p.first().split(QLatin1Char('|'));
        // Compares type, key, text and price; the period is the same for all cases and is checked
        // once below.
        EXPECT_EQ(QStringList({s[0], s[1], s[3], s[5]}).join(QLatin1Char('|')), L(f.zeile));
        EXPECT_EQ(s[4], periode);
    }
}

// A DNS price makes a second position directly behind each period of the domain, with the same
// dates. The 5 % interval discount takes 10,00 to 9,50 but leaves the DNS price at 1,50. Two
// periods are due by 10.03.2025, hence four positions in pairs.
TEST_F(Abrechnung, DomainWithDnsCostsGivesPeriodThenDnsEachWithoutDiscountOnTheDns) {
    sql("UPDATE DEFAULTSETTINGS SET RABATT_ZAHLINTERVAL_MON = 5");
    domain(32, "erste.de", {}, 1.5);
    EXPECT_EQ(
        abrechnen(Art::DOM, 32, kMaerz),
        (QStringList{
            L("DOM|32|n|Domain erste.de|15.01.2025 bis 14.02.2025|10,00|1|5|14.01.2025|14.02.2025|9,50"),
            L("DOM|32|n|DNS-Kosten für Domain erste.de|15.01.2025 bis 14.02.2025|1,50|1|leer|"
              "14.01.2025|14.02.2025|1,50"),
            L("DOM|32|n|Domain erste.de|15.02.2025 bis 14.03.2025|10,00|1|5|14.01.2025|14.03.2025|9,50"),
            L("DOM|32|n|DNS-Kosten für Domain erste.de|15.02.2025 bis 14.03.2025|1,50|1|leer|"
              "14.02.2025|14.03.2025|1,50")}));
}

// ---- Traffic ----------------------------------------------------------------------------------

TEST_F(Abrechnung, TrafficMonthsInOrderRoundedToTheUnitAndPricedPerGigabyte) {
    speicherUndTraffic();
    server("n", 7);
    serverTraffic(60, "2025-02-01", 300);    // within the free amount, entered first
    serverTraffic(61, "2025-01-01", 1000.5); // billable 500,5 rises to 600
    // January comes first although it was entered last and has the higher id, so the month sets
    // the order. The text shows the free amount plus the rounded billable one, 500 + 600 = 1100,
    // and the price is 10,00 * 600 / 1024 = 5,86. A month within the free amount keeps its
    // measured 300 MB and still gets a position, at 0,00.
    const QStringList erwartet{
        L("TRF|61|n|Traffic für Server web1: 1100,00 MB, 500 MB inkl.|Januar 2025|5,86|1|leer|||5,86"),
        L("TRF|60|n|Traffic für Server web1: 300,00 MB, 500 MB inkl.|Februar 2025|0,00|1|leer|||0,00")};
    EXPECT_EQ(abrechnen(Art::SRV, 3, kMaerz), erwartet);
    // The stored price is not rounded to cents: it is 5.859375, and 5,86 is just how the row above
    // shows it.
    EXPECT_DOUBLE_EQ(c->scalar("SELECT PREIS FROM BELEGPOSITIONEN WHERE INTERNENR = 61").toDouble(),
                     10.0 * 600 / 1024);
    // February costs nothing because it is within the free amount; that must not be reported as a
    // missing price class.
    EXPECT_TRUE(dialogs.asked.isEmpty());

    c->run("DELETE FROM BELEGPOSITIONEN");
    open(kBeleg);
    reseller = true;
    // The billing runs inside the lambda so that the price is read after it. The traffic rows are
    // still unbilled, and the same 600 MB now cost 8,00 per GB, 4.6875 in all.
    EXPECT_DOUBLE_EQ(
        [&] {
            abrechnen(Art::SRV, 3, kMaerz);
            return c->scalar("SELECT PREIS FROM BELEGPOSITIONEN WHERE INTERNENR = 61").toDouble();
        }(),
        8.0 * 600 / 1024);
}

// 750 MB less 500 free leave 250, below the 1000 MB where package 8 begins. The month is still put
// on the invoice, at 0,00 and with its measured amount, so it is not lost without a trace; the
// dialog tells the user why it is free.
TEST_F(Abrechnung, TrafficWithoutAPriceClassIsReportedAndPricedZero) {
    speicherUndTraffic();
    server("n", 8);
    serverTraffic(61, "2025-01-01", 750);
    EXPECT_EQ(
        abrechnen(Art::SRV, 3, kMaerz),
        QStringList{
            L("TRF|61|n|Traffic für Server web1: 750,00 MB, 500 MB inkl.|Januar 2025|0,00|1|leer|||0,00")});
    ASSERT_EQ(dialogs.asked.size(), 1);
    // Names the billable 250 MB, not the measured 750, since the class is looked up by the
    // billable amount.
    EXPECT_EQ(dialogs.asked[0].text,
              L("Konnte keine Preisklasse für einen Traffic von 250,00 MB für einen Server finden!"));
    EXPECT_EQ(dialogs.asked[0].type, vcl::MsgDlgType::Error);
    EXPECT_EQ(dialogs.asked[0].buttons, vcl::MsgDlgButtons(vcl::mbOK));
}

TEST_F(Abrechnung, VirtualHostTrafficUsesTheStorageTypesFreeAmountAndTheResellerPrice) {
    speicherUndTraffic();
    virtHost(20, "j", {});
    // Of the two months just January is due: February is marked as billed and must not come back.
    // The amount is chosen so that rounding shows: 1524 less 500 is 1024 MB, exactly 8,00
    // unrounded, but 8,59 once raised to 1100.
    sql("INSERT INTO VIRTHOSTSTRAFFICDATEN (TRAFFICID, VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
        "(70, 20, '2025-01-01', 1524, 'n'), (71, 20, '2025-02-01', 1524, 'j')");
    reseller = true;
    const QStringList p = abrechnen(Art::VHS, 20, D(1, 2, 2025));
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[1],
              L("TRF|70|n|Traffic für Web L, Domain (keine): 1600,00 MB, 500 MB inkl.|Januar 2025|8,59|1|"
                "leer|||8,59"));                                 // 1100 MB at 8,00 per GB
    EXPECT_EQ(p[0].section(QLatin1Char('|'), 5, 5), L("12,00")); // the period at the sale price
}

// ---- Services ---------------------------------------------------------------------------------

TEST_F(Abrechnung, ServicesRunningWithAQuantityAndOneTimeWithHoursAndDays) {
    sql("INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (9, 'Beratung')");
    // Four services, one per path: a contract with lump sum, monthly price and quantity 3; a
    // one-time service with lump sum, hours and days; one with hours alone; and one whose one-time
    // part is already billed.
    sql("INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
        "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, ABGERECHNET_BIS, PAUSCHALPREIS, EINMALIG_ABGERECHNET, "
        "PREIS_VK_PRO_STUNDE, PREIS_VK_PRO_TAG, ANZAHL_GEBRAUCHTER_STUNDEN, ANZAHL_GEBRAUCHTER_TAGE, "
        "PREIS_VK_MONATLICH, ANZAHL_VERTRAEGE) VALUES "
        "(1, :K, 9, 'Wartung', 'j', '2025-03-01', 0, 'j', NULL, 100, 'n', 0, 0, 0, 0, 20, 3), "
        "(2, :K, 9, 'Einführung', 'n', '2025-03-01', 0, 'j', NULL, 50, 'n', 80, 400, 1.5, 2, 0, 1), "
        "(3, :K, 9, 'Schulung', 'n', '2025-03-01', 0, 'j', NULL, 0, 'n', 80, 0, 1.5, 0, 0, 1), "
        "(4, :K, 9, 'Alt', 'n', '2025-03-01', 0, 'j', NULL, 50, 'j', 80, 0, 1, 0, 0, 1)",
        {{L("K"), kKunde}});
    // The quantity applies to both positions: 3 * 100,00 for the lump sum and 3 * 20,00 for the
    // month. ABGERECHNET_BIS is NULL, so the period starts on the service's date, 01.03.2025, with
    // the day before as its old date.
    EXPECT_EQ(abrechnen(Art::DLS, 1, kMaerz),
              (QStringList{L("DLS|1|j|Beratung - Wartung||100,00|3|leer|||300,00"),
                           L("DLS|1|n|Beratung - Wartung|01.03.2025 bis 31.03.2025|20,00|3|leer|28.02.2025|"
                             "31.03.2025|60,00")}));
    c->run("DELETE FROM BELEGPOSITIONEN");
    open(kBeleg);
    // Each part of a one-time service becomes its own position, marked as one-time like a set-up:
    // 50,00 as lump sum, 1,5 hours at 80,00 and 2 days at 400,00. None has a period or
    // billed-until dates.
    EXPECT_EQ(abrechnen(Art::DLS, 2, kMaerz),
              (QStringList{L("DLS|2|j|Beratung - Einführung||50,00|1|leer|||50,00"),
                           L("DLS|2|j|Beratung - Einführung: 1,50 Stunden||80,00|1,5|leer|||120,00"),
                           L("DLS|2|j|Beratung - Einführung: 2 Tage||400,00|2|leer|||800,00")}));
    c->run("DELETE FROM BELEGPOSITIONEN");
    open(kBeleg);
    EXPECT_EQ(abrechnen(Art::DLS, 3, kMaerz), // no lump sum: hours only
              QStringList{L("DLS|3|j|Beratung - Schulung: 1,50 Stunden||80,00|1,5|leer|||120,00")});

    // An already billed one-time service leaves the pending position as it was.
    c->run("DELETE FROM BELEGPOSITIONEN");
    open(kBeleg);
    daten.Lesen(c->db, &c->tr, kKunde, kKunde, true);
    // The billing function works on the row the data set stands on, so the service has to be
    // located first.
    ASSERT_TRUE(daten.Dienstleistungen.locate(L("ID"), 4));
    pos.append();
    pos.setValue(L("ARTIKELART"), L("DLS"));
    DienstleistungAbrechnen(kopf, pos, daten.Dienstleistungen, kMaerz, daten);
    // Still in insert state: the function neither filled nor posted the position its caller
    // appended, and it added no other.
    EXPECT_EQ(pos.state(), db::DataSetState::Insert);
    EXPECT_TRUE(pos.value(L("BEZEICHNUNG")).isNull());
    EXPECT_EQ(pos.recordCount(), 1);
}

// ---- Discounts --------------------------------------------------------------------------------

TEST_F(Abrechnung, DiscountsFromMemoryFollowTheLookUpsOrder) {
    // The values 1, 2 and 3 differ from each other and from the customers' discounts, so for a
    // non-zero result the number alone tells which source it came from, except for the general
    // discount of 4, which several customers share.
    sql("UPDATE DEFAULTSETTINGS SET RABATT_ZAHLINTERVAL_MON = 1, RABATT_ZAHLINTERVAL_12MON = 2");
    sql("UPDATE ARTIKELARTEN SET RABATT_ZAHLINTERVAL_12MON = 3 WHERE ARTIKELART = 'DOM'");
    // 10002 has every kind, 10003 only a general discount, 10004 none, 10005 discounts switched off.
    sql("INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, KUNDENNR, HAT_RABATTE, GENERELLER_RABATT) VALUES "
        "(2, 'A', 'j', 10002, 'j', 4), (3, 'B', 'j', 10003, 'j', 4), (4, 'C', 'j', 10004, 'j', 0), "
        "(5, 'D', 'j', 10005, 'n', 4)");
    // Two rows for 'DOM' and 'de' test that the first one entered wins, and the 0 for 'WSP' and
    // '3' tests that a zero counts as no discount. 10005 has a matching row as well, so its result
    // of 0 can come just from HAT_RABATTE.
    sql("INSERT INTO KUNDENRABATTE (KUNDENNR, ARTIKELART, STAMMDATEN_ID, RABATT) VALUES "
        "(10002, 'DOM', 'de', 7), (10002, 'DOM', 'de', 9), (10002, 'DOM', NULL, 6), (10002, 'WSP', '3', 0), "
        "(10002, 'WSP', NULL, 5), (10005, 'DOM', 'de', 7)");
    // Closed and opened again so that GetDiscount works with the settings changed above, not with
    // rows read before the update.
    tables->IBDefaultSettingsTable->close();
    tables->OpenGlobalTables();
    daten.Lesen(c->db, &c->tr, 10002, 10005);
    // The order is: specific row, row for the type, general discount, interval of the article
    // type, interval of the settings; the first that is not 0 counts. HAT_RABATTE 'n' ends the
    // search before the intervals, too: 10005 gets 0 for the yearly interval, where the unknown
    // customer 10009 gets 3.
    struct Fall {
        const char* art;
        const char* id;
        int kunde;
        int intervall;
        double rabatt;
    } faelle[] = {
        {"DOM", "de", 10002, 0, 7},  // the specific row entered first
        {"DOM", "com", 10002, 0, 6}, // per type
        {"DOM", "", 10002, 0, 6},    // an empty id matches no specific row
        {"WSP", "3", 10002, 0, 5},   // a specific 0 falls through
        {"CLC", "", 10002, 0, 4},    // general
        {"DOM", "de", 10004, 4, 3},  // the article type's interval
        {"VHS", "", 10004, 4, 2},    // the settings' interval
        {"VHS", "", 10004, 0, 1},    //
        {"VHS", "", 10004, -1, 0},   // set-up: no interval discount
        {"VHS", "", 10004, 9, 0},    // an unknown interval
        {"CLC", "", 10003, -1, 4},   // general also for a set-up
        {"DOM", "de", 10005, 4, 0},  // HAT_RABATTE 'n'
        {"DOM", "de", 10009, 4, 3},  // an unknown customer: the interval discounts
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(testing::Message() << f.art << " " << f.id << " " << f.kunde << " " << f.intervall);
        // The same answer is required from the rows held in memory and from the global tables' own
        // look-up; a change to the order in one has to be made in the other.
        EXPECT_EQ(daten.Rabatt(L(f.art), L(f.id), f.kunde, f.intervall), f.rabatt);
        EXPECT_EQ(tables->GetDiscount(L(f.art), L(f.id), f.kunde, f.intervall), f.rabatt);
    }
}

// ---- Reading in sets ----------------------------------------------------------------------------

TEST_F(Abrechnung, InputsReadForOneCustomerOrAWholeSliceBillAlike) {
    speicherUndTraffic();
    sql("INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, KUNDENNR, HAT_RABATTE, GENERELLER_RABATT) VALUES "
        "(2, 'Nachbar', 'j', 10002, 'j', 50)");
    // The neighbour has other discounts, 20 % on domains and 50 % in general, so a discount taken
    // from the wrong customer would change a total and show up when the lists are compared.
    sql("INSERT INTO KUNDENRABATTE (KUNDENNR, ARTIKELART, RABATT) VALUES (:K, 'DOM', 10), (10002, 'DOM', 20)",
        {{L("K"), kKunde}});
    classC(1, "15.01.2025", "14.01.2025", 1, "j", "n", 50);
    // Billed just through January, so that this server gives periods as well as traffic.
    server("j", 7, "2025-01-31");
    serverTraffic(61, "2025-01-01", 1000.5);
    virtHost(20, "j", 31, "n");
    domain(31, "haupt.de", 20, 1);
    sql("INSERT INTO VIRTHOSTSTRAFFICDATEN (TRAFFICID, VIRTHOSTID, MONAT, ANZAHLMB, ABGERECHNET) VALUES "
        "(70, 20, '2025-01-01', 900, 'n')");
    sql("INSERT INTO REDIRECTDATEN (DOMAINID, EINGERICHTETAM, ABGERECHNET_BIS, KOSTEN_BERECHNEN, "
        "PREIS_VK_PRO_MONAT, AKTIV, ZAHLUNGSINTERVALL) VALUES (31, '2025-01-15', '2025-01-14', 'j', 2, 'j', "
        "0)");
    sql("INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, PREIS_VK, "
        "PREIS_EINRICHTUNG_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, AKTIV, "
        "ZAHLUNGSINTERVALL) VALUES (4, 20, 'u1', 'db1', 'j', 5, 9, 'n', '2025-01-15', '2025-01-14', 'j', 0)");
    sql("INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (9, 'Beratung')");
    sql("INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
        "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, PAUSCHALPREIS, EINMALIG_ABGERECHNET, PREIS_VK_MONATLICH, "
        "ANZAHL_VERTRAEGE) VALUES (1, :K, 9, 'Wartung', 'j', '2025-01-15', 0, 'j', 100, 'n', 20, 2)",
        {{L("K"), kKunde}});
    // The neighbour's objects are in the slice but never billed here.
    sql("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, KUNDENNR) VALUES (90, 'nachbar.de', "
        "10002)");
    const std::pair<Art, int> objekte[] = {{Art::CLC, 1},  {Art::SRV, 3}, {Art::VHS, 20}, {Art::DOM, 31},
                                           {Art::RED, 31}, {Art::SQL, 4}, {Art::DLS, 1}};
    // Bills the same objects from inputs read for the given range of customers. The input object
    // is new in each call, so its statement count covers this one reading, and the positions are
    // cleared so the two results do not mix.
    auto alle = [&](int von, int bis) {
        c->run("DELETE FROM BELEGPOSITIONEN");
        open(kBeleg);
        TAbrechnungsDaten d;
        d.Lesen(c->db, &c->tr, von, bis, true);
        for (const auto& [art, key] : objekte)
            rufen(d, art, key, kMaerz);
        return std::make_pair(positionen(), d.Anweisungen());
    };
    const auto [allein, anweisungenAllein] = alle(kKunde, kKunde);
    // A range of 5000 customer numbers to either side takes in the neighbour, whose rows then lie
    // in the same data sets.
    const auto [scheibe, anweisungenScheibe] = alle(kKunde - 5000, kKunde + 5000);
    EXPECT_EQ(allein, scheibe);
    // The number of statements must not depend on how many customers a reading covers; otherwise a
    // run over many of them would slow down with each one.
    EXPECT_EQ(anweisungenAllein, anweisungenScheibe);
    // Guards the comparison above, which two empty lists would pass as well: each type must have
    // given at least one position, with the traffic coming from the server and the host.
    QSet<QString> arten;
    for (const QString& z : allein)
        arten << z.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(arten, (QSet<QString>{L("CLC"), L("SRV"), L("VHS"), L("DOM"), L("RED"), L("SQL"), L("DLS"),
                                    L("TRF")}));
}

TEST_F(Abrechnung, ReadingMoreObjectsRunsTheSameStatements) {
    // Spreads 1000 domains evenly over ten customers by MOD(I, 10), so one customer has 100 and
    // all ten together have 1000. The block runs in the database as one statement.
    c->script({"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
               "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, KUNDENNR, AKTIV, \"CLOSE\") "
               "VALUES (:I + 1000, 'd' || :I || '.de', 20000 + MOD(:I, 10), 'j', 'n'); I = I + 1; END END"});
    TAbrechnungsDaten wenige, viele;
    wenige.Lesen(c->db, &c->tr, 20000, 20000, true);
    viele.Lesen(c->db, &c->tr, 20000, 20009, true);
    EXPECT_EQ(wenige.Domains.recordCount(), 100);
    EXPECT_EQ(viele.Domains.recordCount(), 1000);
    // Ten times the rows for the same number of statements: a query per domain would show here as
    // 900 more.
    EXPECT_EQ(wenige.Anweisungen(), viele.Anweisungen());
}

// ---- Objects refused ----------------------------------------------------------------------------

TEST_F(Abrechnung, AnUnknownIntervalOrAMissingSetUpDateIsRefusedBeforeAnyPosition) {
    struct Fall {
        const char* anker;
        int intervall;
        const char* meldung;
    } faelle[] = {
        {"15.01.2025", 9, "Ungültiges Zahlungsintervall 9 bei CLC 1!"},
        {nullptr, 0, "Kein Einrichtungsdatum bei CLC 1, das Objekt kann nicht abgerechnet werden!"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.meldung);
        c->run("DELETE FROM CLASSC_DATEN");
        // The fee is open, so a set-up position would be the first thing written. With it the test
        // shows that interval and date are checked before that and not just when the period is
        // worked out.
        classC(1, f.anker, nullptr, f.intervall, "j", "n", 50);
        daten.Lesen(c->db, &c->tr, kKunde, kKunde, true);
        ASSERT_TRUE(daten.ClassC.locate(L("CLASSC_ID"), 1));
        pos.append();
        pos.setValue(L("ARTIKELART"), L("CLC"));
        // Caught by hand because the message is compared as well: it has to name the type and key
        // of the object, so that the user can find it.
        try {
            ClassCAbrechnen(kopf, pos, daten.ClassC, false, kMaerz, daten);
            ADD_FAILURE() << "no error";
        } catch (const EAbrechnungError& e) {
            EXPECT_EQ(e.message(), L(f.meldung));
        }
        EXPECT_EQ(pos.recordCount(), 1); // only the pending one, unfilled
        EXPECT_TRUE(pos.value(L("BEZEICHNUNG")).isNull());
        // Drops the pending position, so the count below shows what was really stored and the next
        // case starts without a half-made row.
        pos.cancel();
        EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM BELEGPOSITIONEN").toInt(), 0);
    }
}

} // namespace

namespace {

// ---- On the invoice -----------------------------------------------------------------------------

TEST_F(Abrechnung, BilledPositionsPrintOnTheInvoiceWithTheirPeriods) {
    speicherUndTraffic();
    classC(1, "15.01.2025", "14.01.2025", 0, "j", "n", 50);
    // The name is long enough to wrap on the form. The search below therefore stops at "DNS-Kosten
    // für Domain" and leaves out the name, which may be split over two lines.
    domain(32, "eine-sehr-lange-domain-fuer-den-zeilenumbruch-im-formular.de", {}, 1.5);
    server("j", 7);
    serverTraffic(61, "2025-01-01", 1000.5);
    daten.Lesen(c->db, &c->tr, kKunde, kKunde, true);
    // All three calls add to the same voucher; nothing is cleared in between. The server is billed
    // through 31.03.2025 and adds just its traffic.
    rufen(daten, Art::CLC, 1, D(1, 2, 2025));
    rufen(daten, Art::DOM, 32, D(1, 2, 2025));
    rufen(daten, Art::SRV, 3, D(1, 2, 2025));
    // The totals are worked out from the positions and posted before printing, because the report
    // reads the voucher from the database and not from `kopf`.
    kopf.edit();
    BelegSummenBerechnen(kopf, pos);
    kopf.post();
    const QString text = pdfText(rechnungPdf(&c->db, &c->tr, kBeleg));
    for (const char* s :
         {"Einrichtungskosten für Class-C Netz netz1", "15.01.2025", "15.01.2025 bis 14.02.2025",
          "DNS-Kosten für Domain", "Januar 2025", "Traffic für Server web1: 1100,00 MB, 500 MB"})
        EXPECT_TRUE(text.contains(L(s))) << s << "\n" << text.toStdString();
}

} // namespace

// ---- The demo's contract invoice ----------------------------------------------------------------

namespace {

// Puts the demo data in place of the base's own rows, so the tests on it must look up customers
// and vouchers in that data.
struct DemoAbrechnung : AbrechnungFixture {
    void daten() override { DemoDatenLaden(*c); }
    // Every contract object of the customer in the order the invoice run bills them.
    void kundeAbrechnen(TAbrechnungsDaten& d, int kunde, const QDate& bis) {
        // The array's order becomes the order of the positions, which the test compares with the
        // stored invoice. Domains and redirects keep the customer in KUNDENNR, the others in
        // KUNDE.
        struct Quelle {
            db::DataSet& ds;
            const char* kunde;
            const char* art;
        } quellen[] = {{d.Dienstleistungen, "KUNDE", "DLS"}, {d.Server, "KUNDE", "SRV"},
                       {d.ClassC, "KUNDE", "CLC"},           {d.VirtHosts, "KUNDE", "VHS"},
                       {d.SQLAccounts, "KUNDE", "SQL"},      {d.Domains, "KUNDENNR", "DOM"},
                       {d.Redirects, "KUNDENNR", "RED"}};
        for (const Quelle& q : quellen)
            for (q.ds.first(); !q.ds.eof(); q.ds.next()) {
                // `d` may hold the objects of many customers, so those of the others are passed
                // over here.
                if (q.ds.value(L(q.kunde)).toInt() != kunde) continue;
                pos.last();
                pos.append();
                const QString art = L(q.art);
                pos.setValue(L("ARTIKELART"), art);
                if (art == L("DLS")) DienstleistungAbrechnen(kopf, pos, q.ds, bis, d);
                if (art == L("SRV")) ServerAbrechnen(kopf, pos, q.ds, q.ds, false, bis, d);
                if (art == L("CLC")) ClassCAbrechnen(kopf, pos, q.ds, false, bis, d);
                if (art == L("VHS")) VirtHostAbrechnen(kopf, pos, q.ds, q.ds, false, bis, d);
                if (art == L("SQL")) SQLAccountAbrechnen(kopf, pos, q.ds, bis, d);
                if (art == L("DOM")) DomainAbrechnen(kopf, pos, q.ds, bis, d);
                if (art == L("RED")) RedirectAbrechnen(kopf, pos, q.ds, bis, d);
                // One object can give several positions although just one is appended here: the
                // billing function adds the further ones itself and leaves the last for the caller
                // to post.
                if (pos.state() == db::DataSetState::Insert) pos.post();
            }
    }
};

TEST_F(DemoAbrechnung, TheContractInvoiceIsWhatBillingTheCustomersObjectsGives) {
    const int kunde = c->scalar("SELECT KUNDENNR FROM ADRESSEN WHERE MATCHCODE = 'HAFNWEB'").toInt();
    // Picks the customer's voucher by BELEGSTATUS 0, so the demo data should have just one such
    // voucher for this customer.
    const int nr =
        c->scalar("SELECT BELEGNR FROM BELEGE WHERE KUNDENNR = :K AND BELEGSTATUS = 0", {{L("K"), kunde}})
            .toInt();
    open(nr);
    // The invoice's own date serves as the billing date; any other could end the periods elsewhere
    // and miss the stored positions.
    const QDate bis = kopf.value(L("BELEGDATUM")).toDate();
    // Kept before the loop deletes the positions, as this list is what both rounds are measured
    // against. The invoice is printed here for the same reason, while its stored positions are
    // still there.
    const QStringList gespeichert = positionen();
    const QString rechnung = pdfText(rechnungPdf(&c->db, &c->tr, nr));
    EXPECT_TRUE(rechnung.contains(L("DNS-Kosten für Domain hafenblick.de"))) << rechnung.toStdString();
    EXPECT_TRUE(rechnung.contains(L("Rechnungsbetrag ") + geld(kopf.value(L("GESAMTPREIS"))) + L(" €")))
        << rechnung.toStdString();
    // An invoice without positions would agree with a billing that does nothing.
    ASSERT_FALSE(gespeichert.isEmpty());
    QSet<QString> arten;
    for (const QString& z : gespeichert)
        arten << z.section(QLatin1Char('|'), 0, 0);
    // The server is billed ahead: only its traffic.
    EXPECT_EQ(arten, (QSet<QString>{L("CLC"), L("VHS"), L("DOM"), L("RED"), L("SQL"), L("DLS"), L("TRF")}));

    // Read for the customer alone and for every demo customer at once.
    const int hoechste = c->scalar("SELECT MAX(KUNDENNR) FROM ADRESSEN").toInt();
    // The second range, from 0 to the highest number, puts the objects of all customers into `d`,
    // so the filter in kundeAbrechnen and the look-ups by customer are tested as well.
    for (const auto& [von, bisKunde] : {std::pair{kunde, kunde}, std::pair{0, hoechste}}) {
        SCOPED_TRACE(von);
        // Limited to this invoice, since the demo data may hold positions of other vouchers.
        c->run("DELETE FROM BELEGPOSITIONEN WHERE BELEGNR = :NR", {{L("NR"), nr}});
        open(nr);
        // Each round has to raise its own message, so the previous round's is dropped first.
        dialogs.clear();
        TAbrechnungsDaten d;
        d.Lesen(c->db, &c->tr, von, bisKunde, true);
        kundeAbrechnen(d, kunde, bis);
        EXPECT_EQ(positionen(), gespeichert);
        // This one message is expected: the demo has a virtual host whose 6500 MB of billable
        // traffic match no price class. Any further dialog fails the test.
        EXPECT_EQ(dialogs.texts(),
                  QStringList{L("Konnte keine Preisklasse für einen Traffic von 6500,00 MB für einen "
                                "Virt. Host finden!")});
    }
}

} // namespace

namespace {

TEST_F(Abrechnung, AMalformedTemplateKeepsItsTextAndBillsOn) {
    // Three placeholders, one of them valid. "%0:y" has an unknown letter and stays as text,
    // "%0:s" becomes the net's name, and "%5:s" points past the arguments and becomes empty, which
    // leaves the blank at the end of the expected text.
    sql("UPDATE ARTIKELARTEN SET BESCHREIBUNG = 'Netz %0:y %0:s %5:s' WHERE ARTIKELART = 'CLC'");
    classC(1, "15.01.2025", "14.01.2025", 0);
    const QStringList p = abrechnen(Art::CLC, 1, D(1, 2, 2025));
    // A faulty template must not stop the billing: the period is still billed, just with an odd
    // text.
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(p[0].section(QLatin1Char('|'), 3, 3), L("Netz %0:y netz1 "));
}

} // namespace
