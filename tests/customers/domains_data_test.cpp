// The domain data module alone, as the import drives it: names and their ASCII form, name
// servers, handles and prices from the top-level domain and the customer, the free-domain quota,
// the redirect row of a first save as "Redirect", the refusals and the search.
#include "tests/customers/DomainsFixture.h"

#include "core/uDomainNames.h"
#include "core/uReports.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/report/Report.h"

#include <QApplication>
#include <QDate>
#include <QSignalSpy>

#include <functional>

using namespace domains_test;

namespace {
// Tests the domain data module without its window. A test opens the module, fills a record through
// write() or setValue(), posts and commits, then compares the stored columns by SQL, so what
// counts is the database and not only the module's buffers. Setting a field already triggers the
// module's work on names, terms, handles and prices; posting adds the dependent rows and can
// refuse the record. Questions are answered by dialogs.answer, and the count of each question is
// checked as strictly as its effect.
struct DomainModule : ModuleFixture {
    // Reads the stored counter and not a field of the module, so tests call it after commit().
    int freeUsed(int nr) {
        return stored("SELECT FREIDOMAINS_GENUTZT FROM ADRESSEN WHERE KUNDENNR = :NR", {{u8("NR"), nr}})
            .toInt();
    }
};
const char* const kFreeQuestion =
    "Dem ausgewählten Kunden stehen noch Frei-Domains zu, soll diese Domain kostenlos sein?";
} // namespace

TEST_F(DomainModule, AnImportedUmlautDomainIsStoredWholeWithItsZoneRow) {
    // Taken before open(), so that a widget created by the module during an import would show as a
    // difference.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    ImportSilent = true;
    open();
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgetsBefore);
    write("www.Müller-Bäckerei", ".de", 1001);
    // Written after write(), because choosing ".de" sets the interval to 4. The 5 checked below
    // proves that saving does not put the default back.
    t().setValue(u8("ZAHLUNGSINTERVALL"), 5);
    t().setValue(u8("DOMAINTYP"), 1);
    const int id = f("DOMAINID")->asInteger();
    // The key is already drawn from the generator before the post, so dependent rows can refer to
    // it.
    EXPECT_EQ(id, int(c->generator("G_DOMAINID")));
    t().post();
    commit();

    const P key{{u8("ID"), id}};
    // Joining the columns checks them in one comparison. In SQL a single NULL makes the whole text
    // NULL, so a column left unfilled fails too.
    EXPECT_EQ(
        stored("SELECT DOMAINNAME || '|' || DOMAINNAME_PLUS_ENDUNG || '|' || DOMAINNAME_PLUS_ENDUNG_ASCII || "
               "'|' || DOMAINTYP || '|' || ZAHLUNGSINTERVALL || '|' || MINDESTVERTRAGSLAUFZEIT_MONATE FROM "
               "DOMAINDATEN WHERE DOMAINID = :ID",
               key)
            .toString(),
        u8("müller-bäckerei|müller-bäckerei.de|xn--mller-bckerei-hfb76a.de|1|5|12"))
        << "the import's type and interval stay";
    // Name servers, handles and address are not set by the test; they are filled in from ending
    // and customer. The number in DENIC-1001 is the customer's.
    EXPECT_EQ(
        stored("SELECT NAMESERVER1 || '|' || NAMESERVER2 || '|' || NAMESERVER3 || '|' || ADMIN_C || '|' || "
               "ZONE_C || '|' || TECH_C || '|' || IP FROM DOMAINDATEN WHERE DOMAINID = :ID",
               key)
            .toString(),
        u8("ns1.kunde.de|ns2.kunde.de|ns3.kunde.de|DENIC-1001|ZONE-RIPE|TECH-RIPE|192.0.2.10"));
    // The server turns a double into text with 16 significant digits, hence 19.90000000000000 for
    // 19.9.
    EXPECT_EQ(
        stored("SELECT PREIS_VK_PRO_JAHR || '|' || EINRICHTUNGSKOSTEN || '|' || PREIS_DNS_VK || '|' || "
               "PREIS_DOMAIN_EK || '|' || EINRICHTUNGSKOSTEN_DOMAIN_EK || '|' || PREIS_DNS_EK || '|' || "
               "WAEHRUNG_DNS_EK FROM DOMAINDATEN WHERE DOMAINID = :ID",
               key)
            .toString(),
        u8("19.90000000000000|9.900000000000000|1.250000000000000|12.00000000000000|1.000000000000000|"
           "0.5000000000000000|EUR"));
    // The test writes no zone row. Saving the domain creates it with the domain's first two name
    // servers and its address, and with the domain itself as mail exchanger.
    EXPECT_EQ(
        stored("SELECT NAMESERVER1 || '|' || NAMESERVER2 || '|' || IP || '|' || MAILEXCHANGER1 || '|' || "
               "SUBDOMAINS FROM DNSDATEN WHERE DOMAINID = :ID",
               key)
            .toString(),
        u8("ns1.kunde.de|ns2.kunde.de|192.0.2.10|müller-bäckerei.de|n"));
    // The same type saved without ImportSilent does create a row, as AFirstSaveAsRedirect shows.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM REDIRECTDATEN WHERE DOMAINID = :ID", key).toInt(), 0)
        << "an imported redirect gets no redirect row";
    // The free-domain question is asked during an import too; Yes made it free.
    EXPECT_EQ(dialogs.count(u8(kFreeQuestion)), 1);
    EXPECT_EQ(stored("SELECT ZAHLUNGSPFLICHTIG FROM DOMAINDATEN WHERE DOMAINID = :ID", key).toString(),
              u8("n"));
    EXPECT_EQ(dm->CountDomains(), 1);
}

TEST_F(DomainModule, TheChosenTopLevelDomainGivesTermsNameServersHandlesAndCaptions) {
    open();
    // Connected before the first record is written, so the signal of the first case is caught as
    // well.
    QSignalSpy captions(dm.get(), &TdmDomains::nameserverCaptionsChanged);
    struct Case {
        const char* endung;
        const char* full;
        int months, interval;
        const char* ns1;
        const char* ns4;
        const char* admin;
        const char* zone;
        bool coho;
    } cases[] = {
        {".de", "beispiel.de", 12, 4, "ns1.kunde.de", "", "DENIC-1002", "ZONE-RIPE", false},
        {".com", "beispiel.com", 24, 5, "c1.coho.net", "c4.coho.net", "COCO-1002", "ZONE-COCO", true},
        {".co.uk", "beispiel.co", 12, 4, "ns1.kunde.de", "", "DENIC-1002", "ZONE-RIPE", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.endung);
        // Without this, the signal of the case before could satisfy the check below.
        captions.clear();
        write("www.Beispiel", k.endung, 1002);
        EXPECT_EQ(s("DOMAINNAME"), u8("beispiel"));
        EXPECT_EQ(s("DOMAINNAME_PLUS_ENDUNG"), u8(k.full));
        EXPECT_EQ(f("MINDESTVERTRAGSLAUFZEIT_MONATE")->asInteger(), k.months);
        EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), k.interval);
        // The interval is an index into these texts: 4 reads "jährlich", 5 "alle 2 Jahre". Only
        // the .com case has 5, so its flag can choose the expected text.
        EXPECT_EQ(PaymentIntervalTexts().at(k.interval), k.coho ? u8("alle 2 Jahre") : u8("jährlich"));
        EXPECT_EQ(s("NAMESERVER1"), u8(k.ns1));
        EXPECT_EQ(s("NAMESERVER4"), u8(k.ns4));
        EXPECT_EQ(s("ADMIN_C"), u8(k.admin));
        EXPECT_EQ(s("ZONE_C"), u8(k.zone));
        // The zone row takes over the name server while the domain is still unsaved.
        EXPECT_EQ(dm->IBDNSTable->value(u8("NAMESERVER1")).toString(), u8(k.ns1));
        ASSERT_FALSE(captions.isEmpty());
        // One write may send the signal more than once; the last one is what the captions end up
        // with.
        EXPECT_EQ(captions.last().at(0).toBool(), k.coho);
        // Nothing is saved, so each case starts from a new record.
        t().cancel();
    }
    // No purchase prices yet: taken without a question; with prices the clerk decides.
    EXPECT_FALSE(dialogs.saw(u8("Sollen die alten Domain EK-Preise")));
    write("zweite", ".de");
    dialogs.answer = vcl::mrNo;
    t().setValue(u8("DOMAINENDUNG"), u8(".com"));
    // Stands in for leaving the combo box. Setting the field changes the name, while the purchase
    // prices are settled in this handler.
    dm->DBLookupComboDomainEndungExit();
    EXPECT_EQ(dialogs.count(u8("Sollen die alten Domain EK-Preise überschrieben werden?")), 1);
    // 12 is the purchase price that came with ".de". The full name follows the new ending even
    // when the price stays.
    EXPECT_EQ(f("PREIS_DOMAIN_EK")->asFloat(), 12) << "No keeps the old purchase price";
    EXPECT_EQ(s("DOMAINNAME_PLUS_ENDUNG"), u8("zweite.com"));
}

TEST_F(DomainModule, SalePricesFollowTheResellerFlagAndOldPricesAreOverwrittenOnlyOnYes) {
    open();
    // Customer 1002 is the reseller and gets 0.99 and 14.9, where customer 1001 gets 1.25 and
    // 19.9.
    write("reseller-domain", ".de", 1002);
    EXPECT_EQ(f("PREIS_DNS_VK")->asFloat(), 0.99) << "the reseller's DNS price unchanged";
    EXPECT_EQ(f("PREIS_VK_PRO_JAHR")->asFloat(), 14.9);
    EXPECT_FALSE(dialogs.saw(u8("Sollen die alten VK-Preise"))) << "a new domain is never asked";
    // Saved so that the loop edits a stored domain which already has prices, the case in which the
    // question is due.
    t().post();
    commit();

    // An edited domain with prices: No keeps them, Yes takes the customer's.
    for (int answer : {vcl::mrNo, vcl::mrYes}) {
        // Empties the record of questions first, so the count of 1 below belongs to this pass
        // alone.
        dialogs.clear();
        dialogs.answer = answer;
        t().edit();
        dm->TakeCustomer(1001);
        // One question covers both prices, and they are kept or replaced together.
        EXPECT_EQ(dialogs.count(u8("Sollen die alten VK-Preise überschrieben werden ?")), 1);
        EXPECT_EQ(f("PREIS_DNS_VK")->asFloat(), answer == vcl::mrYes ? 1.25 : 0.99);
        EXPECT_EQ(f("PREIS_VK_PRO_JAHR")->asFloat(), answer == vcl::mrYes ? 19.9 : 14.9);
        // Brings back the reseller's prices, so the pass with Yes starts from the same values as
        // the pass with No.
        t().cancel();
    }
}

TEST_F(DomainModule, FreeDomainsAreOfferedWhileTheQuotaLastsAndCountedAtOnce) {
    // A domain stored as not chargeable ("n") uses up one free domain, so customer 1001 starts
    // with a count of 1.
    domain(11, "schon-frei", ".de", 1001, 0, "n");
    ASSERT_EQ(freeUsed(1001), 1);
    open();
    write("frei", ".de", 1001);
    EXPECT_EQ(dialogs.count(u8(kFreeQuestion)), 1);
    EXPECT_EQ(s("ZAHLUNGSPFLICHTIG"), u8("n"));
    t().post();
    commit();
    EXPECT_EQ(freeUsed(1001), 2) << "counted right after the insert";

    // The quota is used up now: the next one is billed without a question.
    dialogs.clear();
    // Both free domains of customer 1001 are taken by now, so this one becomes "j" at once.
    write("zweite", ".de", 1001);
    t().post();
    commit();
    EXPECT_FALSE(dialogs.saw(u8(kFreeQuestion)));
    EXPECT_EQ(s("ZAHLUNGSPFLICHTIG"), u8("j"));

    // Update, customer change and delete recompute the counter.
    ASSERT_TRUE(t().locate(u8("DOMAINNAME"), u8("frei")));
    t().edit();
    // Moving a free domain changes two counters: customer 1001 falls from 2 to 1, customer 1002
    // rises to 1.
    t().setValue(u8("KUNDENNR"), 1002);
    t().post();
    commit();
    EXPECT_EQ(freeUsed(1001), 1);
    EXPECT_EQ(freeUsed(1002), 1);
    t().edit();
    // Becoming chargeable gives the free domain back without the domain leaving its customer.
    t().setValue(u8("ZAHLUNGSPFLICHTIG"), u8("j"));
    t().post();
    commit();
    EXPECT_EQ(freeUsed(1002), 0);
    ASSERT_TRUE(t().locate(u8("DOMAINNAME"), u8("schon-frei")));
    // The last free domain goes, from 1 to 0. "zweite" still belongs to the customer but is
    // chargeable and does not count.
    t().remove();
    commit();
    EXPECT_EQ(freeUsed(1001), 0);
}

TEST_F(DomainModule, AFirstSaveAsRedirectCreatesItsRedirectRow) {
    open();
    // The two customers differ in the redirect price: 2.5 for 1001, 1.75 for the reseller 1002.
    struct Case {
        int kunde;
        double vk;
    } cases[] = {{1001, 2.5}, {1002, 1.75}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kunde);
        write(k.kunde == 1001 ? "weiter" : "weiter-reseller", ".de", k.kunde);
        // The redirect begins on the day after the domain is billed up to: 2024-12-31 gives
        // 2025-01-01 below.
        t().setValue(u8("ABGERECHNET_BIS"), QDate(2024, 12, 31));
        t().setValue(u8("DOMAINTYP"), 1);
        const int id = f("DOMAINID")->asInteger();
        t().post();
        commit();
        // The interval 4 is the domain's own, whereas the 3 months are the redirect's and not the
        // 12 of a ".de" domain. The closing "jj" is two columns, costs charged and active.
        EXPECT_EQ(
            stored(
                "SELECT EINGERICHTETAM || '|' || ABGERECHNET_BIS || '|' || PREIS_VK_PRO_MONAT || '|' || "
                "PREIS_EK_PRO_MONAT || '|' || WAEHRUNG_EK || '|' || MINDESTVERTRAGSLAUFZEIT_MONATE || '|' || "
                "ZAHLUNGSINTERVALL || '|' || KOSTEN_BERECHNEN || AKTIV FROM REDIRECTDATEN WHERE DOMAINID = "
                ":ID",
                {{u8("ID"), id}})
                .toString(),
            u8("2025-01-01|2024-12-31|%1|0.3000000000000000|EUR|3|4|jj")
                .arg(k.vk == 2.5 ? u8("2.500000000000000") : u8("1.750000000000000")));
    }

    // The domain's interval changed while the redirect has one of its own: the redirect follows
    // on Yes, keeps its own on No.
    c->runCommitted(u8("UPDATE REDIRECTDATEN SET ZAHLUNGSINTERVALL = 2"));
    // The update above went past the module, so its open redirect table would still hold the old
    // interval.
    dm->IBRedirectTable->refresh();
    for (int answer : {vcl::mrNo, vcl::mrYes}) {
        dialogs.clear();
        dialogs.answer = answer;
        t().edit();
        // The two passes use different values, so each is a real change and the question is due.
        // With No the domain gets 5 and the redirect stays at 2; with Yes both become 6.
        t().setValue(u8("ZAHLUNGSINTERVALL"), answer == vcl::mrYes ? 6 : 5);
        t().post();
        commit();
        EXPECT_EQ(
            dialogs.count(u8("Soll das Zahlungsintervall des zugeordneten Redirects angepasst werden an das "
                             "neue Zahlungsintervall der Domain ?")),
            1);
        EXPECT_EQ(stored("SELECT ZAHLUNGSINTERVALL FROM REDIRECTDATEN WHERE DOMAINID = :ID",
                         {{u8("ID"), f("DOMAINID")->value()}})
                      .toInt(),
                  answer == vcl::mrYes ? 6 : 2);
    }
    // The two further saves in the loop must update the existing row and not add another.
    EXPECT_EQ(stored("SELECT COUNT(*) FROM REDIRECTDATEN").toInt(), 2)
        << "one row per redirect, never a second";

    // Deleting a redirect domain deletes its row.
    t().remove();
    commit();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM REDIRECTDATEN").toInt(), 1);
}

TEST_F(DomainModule, ASaveWithoutNameOrEndingOrTooLongIsRefusedAndStaysInEdit) {
    open();
    // The first two cases lack one half of the name each. The third has both, but its 61 letters
    // are too long.
    struct Case {
        QString name;
        const char* endung;
        const char* message;
    } cases[] = {
        {u8(""), ".de", "Domainangaben sind nicht vollständig!"},
        {u8("ohne-endung"), "", "Domainangaben sind nicht vollständig!"},
        {QString(61, QLatin1Char('a')), ".de", "Der Domainname"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        t().append();
        t().setValue(u8("DOMAINNAME"), k.name);
        t().setValue(u8("DOMAINENDUNG"), u8(k.endung));
        try {
            t().post();
            ADD_FAILURE() << "saved";
        } catch (const db::Error& e) {
            // Only the beginning is compared, so the rest of a message may vary.
            EXPECT_TRUE(e.message().startsWith(u8(k.message))) << e.message().toStdString();
        }
        // A refused post leaves the record open with its input. The cancel after it is needed, or
        // the next case would start inside this record.
        EXPECT_EQ(t().state(), db::DataSetState::Insert);
        t().cancel();
    }
    EXPECT_EQ(stored("SELECT COUNT(*) FROM DOMAINDATEN").toInt(), 0);
    // A label without ASCII form is refused at the name already.
    t().append();
    t().setValue(u8("DOMAINENDUNG"), u8(".de"));
    // A DNS label may have 63 characters. In ASCII form each of the 60 letters takes at least one
    // and "xn--" four more, so it is too long at 64 or above, and setValue() throws before any
    // post.
    EXPECT_THROW(t().setValue(u8("DOMAINNAME"), QString(60, QChar(0xFC))), db::Error);
    t().cancel();
}

TEST_F(DomainModule, TheSearchCombinesItsFieldsWithTheFilters) {
    // Four domains chosen so that the filters can be told apart: 12 is made inactive, 13 closed
    // and 14 has no customer.
    domain(11, "müller-bäckerei", ".de", 1001);
    domain(12, "mueller", ".de", 1002);
    domain(13, "obrien", ".com", 1002);
    domain(14, "frei", ".de", {});
    c->runCommitted(u8("UPDATE DOMAINDATEN SET AKTIV = 'n' WHERE DOMAINID = 12"));
    // CLOSE is a reserved word in SQL and has to be quoted as a column name.
    c->runCommitted(u8("UPDATE DOMAINDATEN SET \"CLOSE\" = 'j' WHERE DOMAINID = 13"));
    open();
    // Walks the module's table from the first row, so the joined names check the order as well as
    // the selection.
    auto found = [this] {
        QStringList names;
        for (t().first(); !t().eof(); t().next())
            names << s("DOMAINNAME_PLUS_ENDUNG");
        return names.join(u8(","));
    };
    using Set = std::function<void(TDomainSuche&)>;
    // A case sets only the fields it is about; the first one shows that the defaults restrict
    // nothing.
    struct Case {
        const char* what;
        Set set;
        const char* names;
    } cases[] = {
        {"nothing", [](TDomainSuche&) {}, "frei.de,mueller.de,müller-bäckerei.de,obrien.com"},
        {"active and a customer number",
         [](TDomainSuche& s) {
             // Customer 1002 has domains 12 and 13. As 12 is inactive, only obrien.com is left.
             s.kundenNr = u8("1002");
             s.filter.nurAktive = true;
         },
         "obrien.com"},
        {"a customer text with a quote", [](TDomainSuche& s) { s.kunde = u8("o'brien"); },
         "mueller.de,obrien.com"},
        {"name with umlaut, case-free", [](TDomainSuche& s) { s.name = u8("MÜL"); }, "müller-bäckerei.de"},
        {"the ASCII form", [](TDomainSuche& s) { s.name = u8("xn--mller"); }, "müller-bäckerei.de"},
        {"ending ticked",
         [](TDomainSuche& s) {
             // The ending has its own switch beside the text, as the type has in the last case.
             s.mitEndung = true;
             s.endung = u8(".com");
         },
         "obrien.com"},
        {"no customer", [](TDomainSuche& s) { s.filter.ohneKunde = true; }, "frei.de"},
        {"closed only", [](TDomainSuche& s) { s.filter.nurClosed = true; }, "obrien.com"},
        {"active hidden", [](TDomainSuche& s) { s.filter.aktiveAusblenden = true; }, "mueller.de"},
        {"customer and type",
         [](TDomainSuche& s) {
             s.mitTyp = true;
             s.kunde = u8("bäckerei");
         },
         "müller-bäckerei.de"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new search object for each case, so no condition carries over from the one before.
        TDomainSuche suche;
        k.set(suche);
        dm->Search(suche);
        EXPECT_EQ(found(), u8(k.names));
    }
    // Sorted by ending, the name second.
    dm->Search({});
    dm->SetSortByTld(true);
    EXPECT_EQ(found(), u8("obrien.com,frei.de,mueller.de,müller-bäckerei.de"));
}

TEST_F(DomainModule, TheTierReorganisationWaitsForAnotherClerksLock) {
    domain(11, "eins", ".de", 1001);
    // The second price tier starts at one domain, so the single domain above is enough to get the
    // price 7.
    c->runCommitted(
        u8("UPDATE DOMAINARTEN SET PREISSTUFE2_ABANZAHL = 1, PREISSTUFE2_PREIS = 7 WHERE DOMAINENDUNG = "
           "'.de'"));
    open();
    testdb::Conn other(path);
    // Changes no value, but the server holds the row for this open transaction until it ends.
    other.run("UPDATE DOMAINDATEN SET DOMAINID = DOMAINID WHERE DOMAINID = 11");
    // The lock is reported as false and not as an exception, and the price stays 0.
    EXPECT_FALSE(dm->ReorganiseTierPrices());
    EXPECT_EQ(stored("SELECT PREIS_VK_PRO_JAHR FROM DOMAINDATEN WHERE DOMAINID = 11").toDouble(), 0);
    // Ends the other transaction and so frees the row, and the same call now goes through.
    other.tr.rollback();
    EXPECT_TRUE(dm->ReorganiseTierPrices());
    EXPECT_EQ(stored("SELECT PREIS_VK_PRO_JAHR FROM DOMAINDATEN WHERE DOMAINID = 11").toDouble(), 7);
    EXPECT_EQ(f("PREIS_VK_PRO_JAHR")->asFloat(), 7) << "the list reread";
}

TEST_F(DomainModule, TheAuthCodeIsStoredEncryptedAndNoTemplateReadsIt) {
    open();
    write("transfer", ".de");
    t().setValue(u8("AUTH_CODE"), u8("Geheim-4711"));
    t().post();
    commit();
    // Read by SQL past the module, since the module's own field gives the code in clear text.
    const QString stored_ = stored("SELECT AUTH_CODE FROM DOMAINDATEN").toString();
    EXPECT_FALSE(stored_.contains(u8("Geheim"))) << stored_.toStdString();
    EXPECT_TRUE(IsEncryptedSecret(stored_));
    // Rereads the row from the database, so the clear text below comes from decrypting and not
    // from the value typed in.
    t().refresh();
    EXPECT_EQ(s("AUTH_CODE"), u8("Geheim-4711"));

    // Two ways to the column: through the module's own table, and through a query which the
    // template brings along.
    for (const char* text : {"band type=ReportTitle\n text x=0 | [IBDomainTable.\"AUTH_CODE\"]\n",
                             "dataset name=qryAuth sql=\"select AUTH_CODE from DOMAINDATEN\"\n"
                             "band type=ReportTitle\n text x=0 | [qryAuth.\"AUTH_CODE\"]\n"}) {
        report::Report r;
        // Makes IBDomainTable known to the report, so the first template fails on the denied field
        // and not on an unknown table.
        r.addDataOwner(dm.get());
        r.setDatabase(&c->db, &c->tr);
        r.setDeniedFields(TfmReport::SecretColumns());
        r.loadFromText(u8(text));
        try {
            // Loading the template is allowed; the refusal comes when the fields are evaluated.
            r.prepare();
            ADD_FAILURE() << "printed " << text;
        } catch (const report::ReportError& e) {
            EXPECT_EQ(e.message(), u8("Feld \"AUTH_CODE\" steht Reports nicht zur Verfügung")) << text;
        }
    }
}

TEST_F(DomainModule, AnotherTypeDropsTheVirtualHostAndCloseDatesItself) {
    domain(11, "host", ".de", 1001, 2);
    c->runCommitted(u8("UPDATE DOMAINDATEN SET VIRTHOSTID = 7 WHERE DOMAINID = 11"));
    open();
    t().edit();
    // Writes the type the domain already has. Only a change to another type may clear the host.
    t().setValue(u8("DOMAINTYP"), 2);
    EXPECT_EQ(f("VIRTHOSTID")->asInteger(), 7) << "a virtual host keeps its host";
    t().setValue(u8("DOMAINTYP"), 3);
    EXPECT_EQ(f("VIRTHOSTID")->asInteger(), 0);
    EXPECT_TRUE(f("CLOSEDATUM")->isNull());
    // Setting the flag fills in today's date by itself; the check before shows that the date was
    // empty until then.
    t().setValue(u8("CLOSE"), u8("j"));
    EXPECT_EQ(f("CLOSEDATUM")->asDate(), QDate::currentDate());
    t().post();
    commit();
    // The host is stored as 0 and not as NULL, which would have made the whole joined text NULL.
    EXPECT_EQ(
        stored(
            "SELECT VIRTHOSTID || '|' || DOMAINTYP || '|' || \"CLOSE\" FROM DOMAINDATEN WHERE DOMAINID = 11")
            .toString(),
        u8("0|3|j"));
}
