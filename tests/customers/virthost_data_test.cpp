// The host data module alone, as the import drives it: defaults, the mailbox, directory user and
// traffic saved with their host, the storage type and customer rules, domains and the search.
#include "tests/customers/VirtHostFixture.h"

#include <QApplication>

using namespace vhost_test;

namespace {
// The data module is driven directly: rows are written first, open() loads them, and the tests
// then set fields on its tables and call its methods as a window would. Results are checked twice
// where it matters, in the module's own tables and queries and, after a commit, through stored(),
// which reads the database itself. The host is the master record, and posting it also saves the
// mailbox, directory user and traffic rows edited under it. Questions the module asks go to the
// dialog recorder, which supplies the answer a test has set.
struct HostModule : HostModuleFixture {
    QStringList listed() { return rows(*dm->ibqryIndex, "LISTTEXT"); }
    QStringList aliases() { return rows(*dm->qryAliase, "DOMAINNAME_PLUS_ENDUNG"); }
    QStringList parked() { return rows(*dm->qryFreieDomains, "DOMAINNAME_PLUS_ENDUNG"); }
    // Returns false if the index does not list the host. Tests assert it, because they would
    // otherwise go on with a different current host.
    bool go(int id) { return dm->ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), id); }
};
} // namespace

TEST_F(HostModule, AHostWrittenThroughItsSourcesIsStoredAsEntered) {
    domain(201, QStringLiteral("kiel-web.de"));
    // Counted before and after open() to prove that the module creates no widget of its own.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    open();
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgetsBefore);

    t().append();
    // The key is drawn when the row is appended, not when it is posted, so the detail rows can
    // refer to a host that is not stored yet.
    const int id = f("VIRTUELLEHOSTID")->asInteger();
    EXPECT_EQ(id, int(c->generator("G_VIRTHOSTID")));
    t().setValue(QStringLiteral("BENUTZER"), QStringLiteral("web1"));
    t().setValue(QStringLiteral("PASSWORT"), QStringLiteral("geheim!1"));
    t().setValue(QStringLiteral("SERVER"), 10);
    t().setValue(QStringLiteral("HAUPTDOMAIN"), 201);
    // Called after HAUPTDOMAIN is set, as it works on the domain chosen there. The stored domain
    // row is checked further down.
    dm->MainDomainChosen();
    dm->TakeCustomer(1002);
    t().setValue(QStringLiteral("SPEICHERPLATZID"), 601);
    // Set after the storage type on purpose: type 601 brings its own interval, 4, which would
    // replace a 3 entered earlier.
    t().setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 3);
    // The test never put the mailbox into edit mode. The module opened it together with the new
    // host, and the same holds for the directory user and the traffic row below.
    ASSERT_TRUE(dm->IBPOP3Table->isEditing());
    const int pop3 = dm->IBPOP3Table->value(QStringLiteral("POP3_ID")).toInt();
    EXPECT_EQ(pop3, int(c->generator("G_POP3ACCOUNTS_ID")));
    EXPECT_EQ(dm->IBPOP3Table->value(QStringLiteral("AUTORESPONDER")).toString(), QStringLiteral("n"));
    dm->IBPOP3Table->setValue(QStringLiteral("BENUTZER_LOGIN"), QStringLiteral("info"));
    dm->IBPOP3Table->setValue(QStringLiteral("BENUTZER_PASSWORT"), QStringLiteral("postfach"));
    ASSERT_TRUE(dm->IBGBGTable->isEditing());
    dm->IBGBGTable->setValue(QStringLiteral("VERZEICHNIS"), QStringLiteral("intern"));
    dm->IBGBGTable->setValue(QStringLiteral("USERNAME"), QStringLiteral("chef"));
    dm->IBGBGTable->setValue(QStringLiteral("PASSWD"), QStringLiteral("zutritt"));
    ASSERT_TRUE(dm->IBTrafficTable->isEditing());
    // Any day of the month may be entered: 20 November must be stored as 2026-11-01.
    dm->IBTrafficTable->setValue(QStringLiteral("MONAT"), QDate(2026, 11, 20));
    dm->IBTrafficTable->setValue(QStringLiteral("ANZAHLMB"), 812.25);
    // The one post in this test. The three detail rows are never posted separately, so finding
    // them in the database shows that they were saved along with the host.
    t().post();
    commit();

    const P key{{QStringLiteral("ID"), id}};
    // Only some of these values were typed. The 9.90 and the limit of 3 mailboxes come from
    // storage type 601, and the admin address from the defaults for a new host. The cast fixes the
    // price at two decimals so that the text can be compared.
    EXPECT_EQ(
        stored("SELECT BENUTZER || '/' || KUNDE || '/' || ZAHLUNGSINTERVALL || '/' || SPEICHERPLATZID || '/' "
               "|| CAST(PREIS_VK_PRO_MONAT AS DECIMAL(9,2)) || '/' || MAX_POP3ACCOUNTS || '/' || "
               "SERVER_ADMIN FROM VIRTUELLEHOSTS "
               "WHERE VIRTUELLEHOSTID = :ID",
               key)
            .toString(),
        QStringLiteral("web1/1002/3/601/9.90/3/admin@firma.de"));
    EXPECT_EQ(
        stored("SELECT POP3_ID || ' ' || BENUTZER_LOGIN FROM POP3ACCOUNTS WHERE VIRTUELLEHOSTID = :ID", key)
            .toString(),
        QStringLiteral("%1 info").arg(pop3));
    EXPECT_EQ(stored("SELECT VERZEICHNIS || ' ' || USERNAME FROM GESCHLOSSENEBENUZERGRUPPEN WHERE "
                     "VIRTUELLEHOSTID = :ID",
                     key)
                  .toString(),
              QStringLiteral("intern chef"));
    EXPECT_EQ(stored("SELECT MONAT || ' ' || ANZAHLMB FROM VIRTHOSTSTRAFFICDATEN WHERE VIRTHOSTID = :ID", key)
                  .toString(),
              QStringLiteral("2026-11-01 812.250"));
    EXPECT_EQ(
        stored("SELECT DOMAINTYP || '/' || VIRTHOSTID FROM DOMAINDATEN WHERE DOMAINID = 201").toString(),
        QStringLiteral("2/%1").arg(id));
    // Secrets: never in clear in the raw columns, read back as typed.
    for (const char* sql : {"SELECT PASSWORT FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = :ID",
                            "SELECT BENUTZER_PASSWORT FROM POP3ACCOUNTS WHERE VIRTUELLEHOSTID = :ID",
                            "SELECT PASSWD FROM GESCHLOSSENEBENUZERGRUPPEN WHERE VIRTUELLEHOSTID = :ID"}) {
        // Read straight from the column, past the module, which would hand back the decrypted
        // text.
        const QString raw = stored(sql, key).toString();
        EXPECT_TRUE(IsEncryptedSecret(raw)) << sql;
        EXPECT_FALSE(raw.contains(QStringLiteral("geheim")) || raw.contains(QStringLiteral("postfach")) ||
                     raw.contains(QStringLiteral("zutritt")))
            << sql;
    }
    // After the commit the new host must still be the current one, since the field checks that
    // follow read whichever host is current.
    EXPECT_EQ(dm->CurrentKey(), id);
    EXPECT_EQ(f("PASSWORT")->asString(), QStringLiteral("geheim!1"));
    EXPECT_EQ(dm->IBPOP3Table->value(QStringLiteral("BENUTZER_PASSWORT")).toString(),
              QStringLiteral("postfach"));
    EXPECT_EQ(dm->ibqryIndex->value(QStringLiteral("LISTTEXT")).toString(),
              QStringLiteral("Bäckerei Müller, kiel-web.de, web1"));
}

TEST_F(HostModule, ANewHostStartsWithTheDefaultsOfTheFirm) {
    open();
    t().append();
    const QList<QPair<const char*, const char*>> expected = {{"FTP_ZUGRIFF", "j"},
                                                             {"GESCHUETZE_VERZEICHNISSE", "j"},
                                                             {"MAILINGLISTEN_VERWALTUNG", "n"},
                                                             {"ZAHLUNGSPFLICHTIG", "j"},
                                                             {"ALIASABSOLUT", "j"},
                                                             {"TRANSFER_LOG", "n"},
                                                             {"CUSTOM_LOG", "j"},
                                                             {"ERROR_LOG", "n"},
                                                             {"CGI", "j"},
                                                             {"FRONTPAGE2000EXTENSIONS", "n"},
                                                             {"DURSUCHENDERDIRS", "j"},
                                                             {"INTERVALLDERSTATISTIK", "2"},
                                                             {"STATISTIK", "n"},
                                                             {"SERVER_ADMIN", "admin@firma.de"},
                                                             {"ACCOUNTAKTIV", "j"},
                                                             {"EIGENBEDARF", "n"},
                                                             {"GEKUENDIGT", "n"},
                                                             {"FREMDBEZUG", "n"},
                                                             {"EINRICHTUNG_ABGERECHNET", "n"},
                                                             {"INDIVIDUALPREISE", "n"}};
    for (const auto& [field, value] : expected)
        EXPECT_EQ(f(field)->asString(), QLatin1String(value)) << field;
    EXPECT_EQ(f("EINGERICHTET_AM")->asDate(), QDate::currentDate());
    // Billed up to yesterday means that the first day still to be billed is today, the day of the
    // set-up.
    EXPECT_EQ(f("ABGERECHNET_BIS")->asDate(), QDate::currentDate().addDays(-1));
    EXPECT_EQ(dm->IBPOP3Table->state(), db::DataSetState::Insert) << "the mailbox defaults are applied";
    // Drops the new host, so this test stores nothing.
    t().cancel();
}

TEST_F(HostModule, TheListLineNamesCustomerAndMainDomainWhenThereAreSome) {
    struct Case {
        const char* display;
        const char* domain;
        const char* expected;
    };
    // An empty part disappears together with its comma: without a customer the line starts at the
    // domain, and with neither it is the login alone.
    for (const Case& k : {Case{"Bäckerei Müller", "mueller.de", "Bäckerei Müller, mueller.de, web1"},
                          Case{"", "mueller.de", "mueller.de, web1"},
                          Case{"Bäckerei Müller", "", "Bäckerei Müller, web1"}, Case{"", "", "web1"}})
        EXPECT_EQ(TdmVirtHostsVerwaltung::ListLine(QString::fromUtf8(k.display), QLatin1String(k.domain),
                                                   QStringLiteral("web1")),
                  QString::fromUtf8(k.expected));
    // And as the index lists stored hosts.
    domain(210, QStringLiteral("mueller.de"), 2, 31);
    host(31, QStringLiteral("web31"), 1002, 210);
    host(32, QStringLiteral("web32"), {});
    open();
    EXPECT_TRUE(listed().contains(QStringLiteral("Bäckerei Müller, mueller.de, web31")));
    EXPECT_TRUE(listed().contains(QStringLiteral("web32")));
}

TEST_F(HostModule, DomainsMoveBetweenParkedAndTheHost) {
    host(40, QStringLiteral("web40"), 1002);
    domain(220, QStringLiteral("alpha.de"));
    domain(221, QStringLiteral("beta.de"));
    // Assigned to host 99, so it is neither parked nor on offer as a main domain for host 40.
    domain(222, QStringLiteral("fremd.de"), 2, 99);
    open();
    ASSERT_TRUE(go(40));
    EXPECT_EQ(parked(), (QStringList{QStringLiteral("alpha.de"), QStringLiteral("beta.de")}));
    EXPECT_EQ(rows(*dm->qryHauptdomain, "DOMAINNAME_PLUS_ENDUNG"),
              (QStringList{QStringLiteral("alpha.de"), QStringLiteral("beta.de")}))
        << "another host's domain is not offered";

    t().edit();
    // A parked domain chosen as main domain: type 2 of this host, gone from "Freie Domains".
    t().setValue(QStringLiteral("HAUPTDOMAIN"), 221);
    // The choice takes effect on both lists at once, before anything is posted. The main domain is
    // also listed among the host's aliases, which is why "beta.de" appears there.
    dm->MainDomainChosen();
    EXPECT_EQ(parked(), QStringList{QStringLiteral("alpha.de")});
    EXPECT_EQ(aliases(), QStringList{QStringLiteral("beta.de")});
    // ">" and "<" and back.
    ASSERT_TRUE(dm->qryFreieDomains->locate(QStringLiteral("DOMAINID"), 220));
    dm->AssignAlias();
    EXPECT_TRUE(parked().isEmpty());
    EXPECT_EQ(aliases(), (QStringList{QStringLiteral("alpha.de"), QStringLiteral("beta.de")}));
    ASSERT_TRUE(dm->qryAliase->locate(QStringLiteral("DOMAINID"), 220));
    dm->RemoveAlias();
    EXPECT_EQ(parked(), QStringList{QStringLiteral("alpha.de")});
    EXPECT_EQ(aliases(), QStringList{QStringLiteral("beta.de")});
    t().post();
    commit();
    // Domain 220 went to the host and back within the same edit, so it must end up stored as
    // parked, with type 0 and host 0.
    EXPECT_EQ(
        stored("SELECT DOMAINTYP || '/' || VIRTHOSTID FROM DOMAINDATEN WHERE DOMAINID = 220").toString(),
        QStringLiteral("0/0"));
    EXPECT_EQ(
        stored("SELECT DOMAINTYP || '/' || VIRTHOSTID FROM DOMAINDATEN WHERE DOMAINID = 221").toString(),
        QStringLiteral("2/40"));
    EXPECT_TRUE(listed().contains(QStringLiteral("Bäckerei Müller, beta.de, web40")));
}

TEST_F(HostModule, TheStorageTypeSetsLimitsAndAsksOnlyForAStoredHost) {
    const QString ekQuestion = QStringLiteral("EK Preise des virt. Hosts überschreiben?");
    const QString vkQuestion = QStringLiteral("Wollen Sie die alten Preise überschreiben ?");
    open();
    // A new host takes the purchase prices without a question; no customer: normal prices.
    t().append();
    t().setValue(QStringLiteral("SPEICHERPLATZID"), 601);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // Joins the nine fields that a storage type can touch, so that one string shows which of them
    // changed. Prices appear with the decimal comma of asString(), as in "9,9".
    auto values = [this] {
        QStringList out;
        for (const char* c : {"MAX_POP3ACCOUNTS", "FREIE_DOMAINS_DE", "ZAHLUNGSINTERVALL",
                              "PREIS_EK_PRO_MONAT", "EINRICHTUNGSKOSTEN_EK", "PREIS_VK_PRO_MONAT",
                              "EINRICHTUNGSKOSTEN", "MINDESTVERTRAGSLAUFZEIT_MONATE", "FREMDBEZUG"})
            out << f(c)->asString();
        return out.join(QLatin1Char('/'));
    };
    // Type 601 in that order: 3 mailboxes, 1 free domain, interval 4, purchase prices 4 and 8,
    // sale prices 9,9 and 29, a term of 12 months, and no outside supply.
    EXPECT_EQ(values(), QStringLiteral("3/1/4/4/8/9,9/29/12/n"));
    t().setValue(QStringLiteral("BENUTZER"), QStringLiteral("web50"));
    t().post();

    struct Case {
        int kunde;
        int ekAnswer, vkAnswer;
        QStringList asked;
        const char* expected;
    };
    // Storage type 602 with a customer at reseller prices (1001) or normal prices (1002).
    const QList<Case> cases = {
        {1001, vcl::mrYes, vcl::mrYes, {ekQuestion, vkQuestion}, "20/3/5/4/8/7,5/19/12/n"},
        {1002, vcl::mrYes, vcl::mrYes, {ekQuestion, vkQuestion}, "20/3/5/4/8/9,9/29/12/n"},
        // No to the purchase prices: the sale prices are still asked for.
        {1002, vcl::mrNo, vcl::mrYes, {ekQuestion, vkQuestion}, "20/3/5/1/1/9,9/29/12/n"},
        // No to both: limits follow, every price stays.
        {1002, vcl::mrNo, vcl::mrNo, {ekQuestion, vkQuestion}, "20/3/0/1/1/1/1/0/n"},
    };
    // The two questions get their own answers, in order.
    QList<int> answers;
    // The fixture's recorder gives one fixed answer, but here two questions need different ones.
    // The replacement still records each question, hands out the answers in turn, and says No once
    // they run out.
    const vcl::MessageResponder recorder = vcl::SetMessageResponder([&](const vcl::DialogRequest& r) {
        dialogs.asked << r;
        return answers.isEmpty() ? int(vcl::mrNo) : answers.takeFirst();
    });
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(k.kunde).arg(k.ekAnswer).arg(k.vkAnswer).toStdString());
        // Puts the host back to the same start before each case. The prices are all 1, which
        // neither type charges, so a 1 in the result means that the price was left alone.
        c->runCommitted(
            QStringLiteral(
                "UPDATE VIRTUELLEHOSTS SET SPEICHERPLATZID = 601, KUNDE = :K, ZAHLUNGSINTERVALL = 0, "
                "PREIS_EK_PRO_MONAT = 1, EINRICHTUNGSKOSTEN_EK = 1, PREIS_VK_PRO_MONAT = 1, "
                "EINRICHTUNGSKOSTEN = 1, MINDESTVERTRAGSLAUFZEIT_MONATE = 0 WHERE BENUTZER = 'web50'"),
            {{QStringLiteral("K"), k.kunde}});
        // The update was made outside the table, so the row has to be read again before the edit.
        t().refresh();
        t().edit();
        dialogs.clear();
        answers = {k.ekAnswer, k.vkAnswer};
        t().setValue(QStringLiteral("SPEICHERPLATZID"), 602);
        EXPECT_EQ(dialogs.texts(), k.asked);
        EXPECT_EQ(values(), QLatin1String(k.expected));
        t().cancel();
    }
    // The replacement refers to local variables of this test and must not stay installed after it
    // returns.
    vcl::SetMessageResponder(recorder);
}

TEST_F(HostModule, ThePickedCustomerBringsIntervalAndSalePrices) {
    host(60, QStringLiteral("web60"), 1002);
    open();
    ASSERT_TRUE(go(60));
    t().edit();
    try {
        // A key of 0 stands for no customer and must be refused with an error; reaching the next
        // line is a failure.
        dm->TakeCustomer(0);
        ADD_FAILURE() << "taken";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    }
    // The refusal must leave the host's customer as it was.
    EXPECT_EQ(f("KUNDE")->asInteger(), 1002);
    // Without storage type the customer's interval stays; no prices to ask about.
    dm->TakeCustomer(1001);
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 2);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // With one, the sale prices at the customer's price level (asked first, the host is stored).
    t().setValue(QStringLiteral("SPEICHERPLATZID"), 601);
    // The host is stored, so setting the storage type may itself ask. Clearing the list makes sure
    // that the next check sees the question from TakeCustomer alone.
    dialogs.clear();
    dm->TakeCustomer(1002);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Wollen Sie die alten Preise überschreiben ?")});
    EXPECT_EQ(f("PREIS_VK_PRO_MONAT")->asFloat(), 9.9);
    // Same storage type, different price level: the sale price goes from 9.9 to 7.5 only because
    // customer 1001 has reseller prices.
    dm->TakeCustomer(1001);
    EXPECT_EQ(f("PREIS_VK_PRO_MONAT")->asFloat(), 7.5);
    EXPECT_EQ(f("EINRICHTUNGSKOSTEN")->asFloat(), 19);
    EXPECT_EQ(dm->IBKundeTable->value(QStringLiteral("FIRMA")).toString(), QStringLiteral("O'Brien Hosting"));
    t().cancel();
}

TEST_F(HostModule, TheCancellationDateIsSetOnlyForACancelledHost) {
    struct Case {
        bool ticked;
        const char* before;
        int answer;
        const char* gekuendigt;
        bool dateToday;
    };
    const QDate old(2025, 6, 30);
    // Cancelling a host sets today's date whether the answer is Yes or No. When a cancellation is
    // taken back, the answer decides: No leaves the host cancelled.
    const QList<Case> cases = {
        {true, "n", vcl::mrYes, "j", true},
        {true, "n", vcl::mrNo, "j", true},
        {false, "j", vcl::mrYes, "n", false}, // reactivated: the date stays
        {false, "j", vcl::mrNo, "j", false},  // declined: the date stays
    };
    host(61, QStringLiteral("web61"), 1002);
    open();
    ASSERT_TRUE(go(61));
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3")
                         .arg(k.ticked)
                         .arg(QLatin1String(k.before))
                         .arg(k.answer)
                         .toStdString());
        t().edit();
        t().setValue(QStringLiteral("GEKUENDIGT"), QLatin1String(k.before));
        // Starts out matching the flag above: a running host has to pay, a cancelled one does not.
        t().setValue(QStringLiteral("ZAHLUNGSPFLICHTIG"),
                     k.ticked ? QStringLiteral("j") : QStringLiteral("n"));
        // A date well in the past, so that "set to today" and "left alone" can't be confused.
        t().setValue(QStringLiteral("KUENDIGUNG_DATUM"), old);
        // Must be set before the call, which asks its question while it runs.
        dialogs.answer = k.answer;
        dm->SetCancelled(k.ticked);
        EXPECT_EQ(f("GEKUENDIGT")->asString(), QLatin1String(k.gekuendigt));
        EXPECT_EQ(f("KUENDIGUNG_DATUM")->asDate(), k.dateToday ? QDate::currentDate() : old);
        // Undoes the edit, so each case begins with the host as stored.
        t().cancel();
    }
}

TEST_F(HostModule, AHostsNewIntervalReachesItsCoupledAccountsOnly) {
    host(70, QStringLiteral("web70"), 1002, {}, 0);
    host(71, QStringLiteral("web71"), 1002, {}, 0);
    struct Account {
        int id, host;
        const char* coupled;
        int expected;
    };
    const QList<Account> accounts = {
        {801, 70, "j", 3}, // coupled: follows
        {802, 70, "n", 0}, // uncoupled: stays
        {803, 71, "j", 0}, // another host's
    };
    for (const Account& a : accounts)
        sqlAccount(a.id, a.host, a.coupled, 0);
    open();
    ASSERT_TRUE(go(70));
    // Saving without an interval change touches no account.
    c->runCommitted(QStringLiteral("UPDATE SQLDATEN SET ZAHLUNGSINTERVALL = 6 WHERE SQLID = 801"));
    t().edit();
    t().setValue(QStringLiteral("BEMERKUNGEN"), QStringLiteral("nur Text"));
    t().post();
    commit();
    EXPECT_EQ(stored("SELECT ZAHLUNGSINTERVALL FROM SQLDATEN WHERE SQLID = 801").toInt(), 6);

    t().edit();
    // Now the host goes from 0 to 3, and account 801 must follow from 6 to 3, while 802 and 803
    // keep their 0.
    t().setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 3);
    t().post();
    commit();
    for (const Account& a : accounts)
        EXPECT_EQ(
            stored("SELECT ZAHLUNGSINTERVALL FROM SQLDATEN WHERE SQLID = :ID", {{QStringLiteral("ID"), a.id}})
                .toInt(),
            a.expected)
            << a.id;
}

TEST_F(HostModule, TheSearchJoinsItsConditionsAndFindsByAnyDomain) {
    domain(230, QStringLiteral("müller-brot.de"), 2, 81);
    domain(231, QStringLiteral("brötchen.de"), 2, 81); // an alias
    domain(232, QStringLiteral("obrien.ie"), 2, 82);
    host(81, QStringLiteral("web81"), 1002, 230);
    host(82, QStringLiteral("web82"), 1001, 232);
    host(83, QStringLiteral("kunde-x"), {});
    open();
    struct Case {
        TVirtHostSuche search;
        QStringList logins;
    };
    // Empty parts set no condition, and those filled in must all hold. The number "100" is matched
    // from the start and finds 1001 and 1002, while "üll" is found inside "Müller". The last case
    // is empty because customer 1001 is not the "Bäckerei".
    const QList<Case> cases = {
        {{QStringLiteral("WEB"), {}, {}, {}, {}}, {QStringLiteral("web81"), QStringLiteral("web82")}},
        {{{}, QStringLiteral("100"), {}, {}, {}}, {QStringLiteral("web81"), QStringLiteral("web82")}},
        {{{}, {}, QStringLiteral("BRÖT"), {}, {}}, {QStringLiteral("web81")}},
        {{{}, {}, QStringLiteral("Obr"), {}, {}}, {QStringLiteral("web82")}},
        {{{}, {}, {}, QStringLiteral("o'brien"), {}}, {QStringLiteral("web82")}},
        {{{}, {}, {}, {}, QStringLiteral("üll")}, {QStringLiteral("web81")}},
        {{QStringLiteral("web"), {}, {}, QStringLiteral("Bäckerei"), {}}, {QStringLiteral("web81")}},
        {{QStringLiteral("web"), QStringLiteral("1001"), {}, QStringLiteral("Bäckerei"), {}}, {}},
    };
    for (const Case& k : cases) {
        dm->Search(k.search);
        QStringList logins = rows(*dm->ibqryIndex, "BENUTZER");
        // Sorted because the test is about which hosts are found, not about their order in the
        // index.
        logins.sort();
        EXPECT_EQ(logins, k.logins) << k.search.login.toStdString() << "|" << k.search.domain.toStdString()
                                    << "|" << k.search.firma.toStdString();
    }
    // Receives the values for the placeholders. Empty parts use up no number: with customer number
    // and domain left out, the three remaining parts become P1, P2 and P3.
    QMap<QString, QVariant> params;
    EXPECT_EQ(
        TdmVirtHostsVerwaltung::SearchCondition(
            {QStringLiteral("a"), {}, {}, QStringLiteral("b"), QStringLiteral("c")}, params),
        QStringLiteral("(((UPPER(v.BENUTZER) STARTING WITH :P1)) and (upper(a.FIRMA) containing :P2)) and "
                       "(upper(a.NAME) containing :P3)"));

    // Nothing happens while a host is edited.
    dm->Search({QStringLiteral("web81"), {}, {}, {}, {}});
    ASSERT_TRUE(go(81));
    t().edit();
    // "kunde" would find the host "kunde-x", so a list still showing "web81" proves that the
    // search was not run and the edit not disturbed.
    dm->Search({QStringLiteral("kunde"), {}, {}, {}, {}});
    EXPECT_EQ(rows(*dm->ibqryIndex, "BENUTZER"), QStringList{QStringLiteral("web81")});
    EXPECT_EQ(t().state(), db::DataSetState::Edit);
    t().cancel();
}

TEST_F(HostModule, AktiveAusblendenShowsTheInactiveHosts) {
    host(90, QStringLiteral("aktiv"), {});
    // The last argument, "n", makes this host the inactive one.
    host(91, QStringLiteral("stillgelegt"), {}, {}, 0, 0, "n");
    open();
    dm->HideActive(true);
    EXPECT_EQ(rows(*dm->ibqryIndex, "BENUTZER"), QStringList{QStringLiteral("stillgelegt")});
    dm->HideActive(false);
    EXPECT_EQ(dm->ibqryIndex->recordCount(), 2);
    // Host 91 was the only one listed under the filter. Lifting it brings back the other host
    // without moving the current row to it.
    EXPECT_EQ(dm->CurrentKey(), 91) << "the host shown stays current";
}

TEST_F(HostModule, TheFtpAddressCarriesTheLoginAsUserAndNeverThePassword) {
    // The login contains "@" and "/", which in an address would end the user part and start the
    // path unless they are escaped.
    host(95, QStringLiteral("web1@x.de/y"), {});
    open();
    ASSERT_TRUE(go(95));
    // Gives the host a password, so that the empty password in the address below means something.
    c->runCommitted(QStringLiteral("UPDATE VIRTUELLEHOSTS SET PASSWORT = 'x' WHERE VIRTUELLEHOSTID = 95"));
    const std::optional<QUrl> url = dm->FtpUrl(QStringLiteral("bäcker-kiel.de"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(QUrl::FullyEncoded), QStringLiteral("xn--bcker-kiel-q5a.de"));
    EXPECT_EQ(url->userName(), QStringLiteral("web1@x.de/y"));
    EXPECT_TRUE(url->password().isEmpty());
    // The login's "@" must become %40 and its "/" %2F, and the umlaut domain must be in its ASCII
    // form, so that the whole address can be read in only one way.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
              QStringLiteral("ftp://web1%40x.de%2Fy@xn--bcker-kiel-q5a.de"));
    // No name, a name with a space and a name with a path attached: each must yield no address and
    // a reason that can be shown to the user.
    for (const char* bad : {"", "a b.de", "kiel.de/pfad"}) {
        QString why;
        EXPECT_FALSE(dm->FtpUrl(QLatin1String(bad), &why)) << bad;
        EXPECT_FALSE(why.isEmpty()) << bad;
    }
}
