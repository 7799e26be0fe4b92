// The invoice run through its module alone: which customers it bills, when interval mode finds
// a customer due, one invoice over every kind of contract object, what one customer's failure
// leaves behind, the zero and refused invoices, a cancel, the output loops and the run lock.
#include "tests/orders/RechnungsLaufFixture.h"

#include "tests/orders/DemoDaten.h"

#include "orders/uBelegModell.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"

#include <algorithm>

using namespace lauf_test;

namespace {

// The named parameter for queries on the fixture's standard customer. The expected texts below
// show that its number is 20001.
const testdb::Params kK{{QStringLiteral("K"), RechnungsLaufFixture::kKunde}};

// Turns a date into text so that a missing date can be compared too: an invalid QDate becomes
// "leer", which is what the due test's table expects wherever no interval end is returned.
QString datum(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("leer");
}

} // namespace

// ---- The due test of interval mode ---------------------------------------------------------------

TEST(IntervallFaellig, FindsTheIntervalEndOrNotDue) {
    // One call of IntervallFaellig: billing day, interval code, the date billed up to (an invalid
    // date stands for never billed), the run's day, and the expected answer with its end date as
    // text.
    struct Fall {
        const char* name;
        int tag, intervall;
        QDate bis, heute;
        bool faellig;
        const char* ende;
    };
    // Code 0 steps by one month and code 2 by three, and an interval ends on the day before the
    // billing day. Billed to 31 January with day 1, the steps end on 28 February and 31 March, and
    // 31 March is the first past the run's day. Day 31 is cut to 28 in February, hence the 27th.
    // The last case keeps that cut: 29 November, 27 February, then 27 May and not 30 May.
    const Fall faelle[] = {
        {"billed to 31 January, run on 15 March", 1, 0, {2027, 1, 31}, {2027, 3, 15}, true, "31.03.2027"},
        {"never billed: today plus the interval", 15, 2, {}, {2027, 3, 15}, true, "14.06.2027"},
        {"billed ahead of today", 1, 0, {2027, 3, 31}, {2027, 3, 15}, false, "leer"},
        {"billed to today", 1, 0, {2027, 3, 15}, {2027, 3, 15}, false, "leer"},
        {"day 31 in February", 31, 0, {2027, 1, 30}, {2027, 2, 10}, true, "27.02.2027"},
        {"day 31, never billed, into February", 31, 0, {}, {2027, 1, 20}, true, "27.02.2027"},
        {"quarterly from a short month on", 31, 2, {2026, 11, 29}, {2027, 3, 15}, true, "27.05.2027"},
    };
    for (const Fall& f : faelle) {
        // Starts invalid, so a case that is not due must leave it without a date to match "leer".
        QDate ende;
        EXPECT_EQ(IntervallFaellig(f.tag, f.intervall, f.bis, f.heute, ende), f.faellig) << f.name;
        EXPECT_EQ(datum(ende), QString::fromUtf8(f.ende)) << f.name;
    }
}

// Code 42 stands for no number of months, so stepping by it would never get past the run's day.
// The function has to throw; in a run the same error becomes a log line of that customer, as the
// next test expects.
TEST(IntervallFaellig, AnIntervalOfNoMonthsIsAnErrorNotALoop) {
    QDate ende;
    EXPECT_THROW(IntervallFaellig(1, 42, QDate(2027, 1, 31), QDate(2027, 3, 15), ende), EAbrechnungError);
}

// ---- Interval mode in a run ---------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, IntervalModeBillsDueCustomersToTheirIntervalEnd) {
    // Billing day 1, monthly, billed to 31 January; the run on 15 March up to 20 February.
    kunde(20001, L("ABRECHNUNGSTAG, ZAHLUNGSINTERVALL, ABRECHNUNG_BIS"), L("1, 0, '2027-01-31'"));
    // Billed up to 31 March, which lies after the run's day, so this customer is not due and
    // appears in neither expected list.
    kunde(20002, L("ABRECHNUNGSTAG, ZAHLUNGSINTERVALL, ABRECHNUNG_BIS"), L("1, 0, '2027-03-31'"));
    // Exempt from interval billing: its objects are billed to the run's own date, 20 February, in
    // both cases. That is one month to 28 February, 19.90 plus 19 % = 23.68.
    kunde(20003, L("ABRECHNUNGSTAG, ZAHLUNGSINTERVALL, NICHT_INTERVALLABRECHNEN"), L("1, 0, 'j'"));
    // An invalid interval code. Its error must cost this customer the invoice without stopping the
    // run for the others.
    kunde(20004, L("ABRECHNUNGSTAG, ZAHLUNGSINTERVALL"), L("1, 42"));
    for (int k = 20001; k <= 20004; ++k)
        server(k, k, QDate(2027, 1, 31));
    struct Fall {
        bool bisDatum;
        QStringList rechnungen;
        const char* server1Bis;
    };
    // Without the second option customer 20001 is billed to its interval end: February and March,
    // 2 x 19.90 x 1.19 = 47.36. With it the objects go only as far as the run's date, so February
    // alone is billed and the server stands at 28 February.
    const Fall faelle[] = {
        {false, {L("20001: 47,36 (1)"), L("20003: 23,68 (1)")}, "31.03.2027"},
        {true, {L("20001: 23,68 (1)"), L("20003: 23,68 (1)")}, "28.02.2027"},
    };
    for (const Fall& f : faelle) {
        // Puts back everything the previous case moved. Without this the second case would find
        // the server billed to 31 March and nothing left to invoice.
        c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
        c->runCommitted(L("DELETE FROM BELEGPOSITIONEN"));
        c->runCommitted(L("DELETE FROM BELEGE"));
        c->runCommitted(L("UPDATE SERVER SET ABGERECHNET_BIS = '2027-01-31'"));
        // Booking moved this customer's own billing end to 31 March, which would make it not due
        // in the second case. The server dates above are kept separately and do not reset it.
        c->runCommitted(L("UPDATE ADRESSEN SET ABRECHNUNG_BIS = '2027-01-31' WHERE KUNDENNR = 20001"));
        neuerLauf();
        // Empties the collected lines so that the error line expected at the end of the loop must
        // come from this case's run.
        anzeige.zeilen.clear();
        lauf->Optionen.AbrechnungBis = QDate(2027, 2, 20);
        lauf->Optionen.Zahlungsintervall = true;
        lauf->Optionen.ZahlungsintervallBisDatum = f.bisDatum;
        starten();
        EXPECT_EQ(rechnungen(), f.rechnungen);
        EXPECT_EQ(datum(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 20001").toDate()),
                  L(f.server1Bis));
        // The invoice carries the interval end, 31 March, in both cases, even where its positions
        // stop at 28 February. The regular billing date therefore follows the interval and not the
        // positions.
        EXPECT_EQ(wert("SELECT REGELMAESSIGE_RECHNUNG || ' ' || REGELMAESSIG_ABGERECHNET_BIS FROM BELEGE "
                       "WHERE KUNDENNR = 20001")
                      .toString(),
                  L("j 2027-03-31"));
        // The exempt customer is billed in the same run, but its invoice does not count as a
        // regular one.
        EXPECT_EQ(wert("SELECT REGELMAESSIGE_RECHNUNG FROM BELEGE WHERE KUNDENNR = 20003").toString(),
                  L("n"));
        // Booking the regular invoice moves the customer's regular billing on.
        EXPECT_EQ(datum(wert("SELECT ABRECHNUNG_BIS FROM ADRESSEN WHERE KUNDENNR = 20001").toDate()),
                  L("31.03.2027"));
        EXPECT_TRUE(log().contains(L("Fehler: Ungültiges Zahlungsintervall 42 des Kunden!")));
    }
}

// ---- Selection -----------------------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, BillsCustomersOnlyWithoutStopAndNotHeldBack) {
    // The run's day is 15 March 2027. Customer 20002 has a delivery stop, 20003 is held back until
    // 1 April, and 20004 was held back until the day before the run, so it is billed again.
    kunde(20001);
    kunde(20002, L("LIEFERSPERRE"), L("'j'"));
    kunde(20003, L("NICHTABRECHNEN_BIS"), L("'2027-04-01'"));
    kunde(20004, L("NICHTABRECHNEN_BIS"), L("'2027-03-14'"));
    // An address that is not marked as a customer. It gets a server like the others below, so its
    // absence from the result comes from the selection and not from a lack of things to bill.
    c->runCommitted(L("INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, KUNDENNR, WAEHRUNG_VK, ZAHLUNGSART) "
                      "VALUES (20005, 'Lieferant', 'n', 20005, 'EUR', 'ÜBW')"));
    for (int k = 20001; k <= 20005; ++k)
        server(k, k);
    starten();
    EXPECT_EQ(rechnungen(), (QStringList{L("20001: 23,68 (1)"), L("20004: 23,68 (1)")}));
    EXPECT_EQ(log().last(), L("Fertig."));

    // A given number bills only that customer.
    c->runCommitted(L("UPDATE SERVER SET ABGERECHNET_BIS = '2027-02-28'"));
    // With the invoices gone and the servers set back, 20001 is due again as well. The single
    // invoice expected below thus proves that the number filters.
    c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
    c->runCommitted(L("DELETE FROM BELEGPOSITIONEN"));
    c->runCommitted(L("DELETE FROM BELEGE"));
    neuerLauf();
    // The blanks around the number are deliberate: the run must accept an entry typed with them.
    lauf->Optionen.KundenNr = L(" 20004 ");
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20004: 23,68 (1)")});
}

// ---- One customer's invoice ------------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, OneInvoiceOverEveryObjectKindInTheRunsOrder) {
    kunde(kKunde);
    // Gives the payment type a postage charge and a cash discount. The postage comes back as the
    // last position, the seven discount days in the invoice head.
    c->runCommitted(L("UPDATE ZAHLUNGSARTEN SET PORTO_BERECHNEN = 'j', PORTO_ARTIKELART = 'SON', "
                      "PORTO_BEZEICHNUNG = 'Porto', PORTO_PREIS = 1.5, PORTO_MWST = 19, SKONTOTAGE = 7, "
                      "SKONTOSATZ = 2 WHERE ZAHLUNGSART = 'ÜBW'"));
    c->runCommitted(L("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_DOMAIN, "
                      "DOMAINENDUNG) VALUES (1, 'Web M', 'n', 'de')"));
    c->runCommitted(L("INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG) VALUES (1, 'Wartung')"));
    // Written in the reverse of the run's order, so that only the run orders them.
    c->runCommitted(
        L("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, KUNDENNR, AKTIV, "
          "\"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
          "EINRICHTUNG_ABGERECHNET, DOMAINTYP, ZAHLUNGSPFLICHTIG) VALUES (11, 'muster.de', 'de', "
          ":K, 'j', 'n', '2026-01-01', '2027-02-28', 0, 12, 'j', 1, 'j')"),
        kK);
    // A redirect has no customer column; the run must reach it through domain 11. The same holds
    // for the SQL database below, which hangs on virtual host 31.
    c->runCommitted(
        L("INSERT INTO REDIRECTDATEN (DOMAINID, EINGERICHTETAM, ABGERECHNET_BIS, KOSTEN_BERECHNEN, "
          "PREIS_VK_PRO_MONAT, AKTIV, ZAHLUNGSINTERVALL) VALUES (11, '2026-01-01', '2027-02-28', "
          "'j', 1, 'j', 0)"));
    c->runCommitted(
        L("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, ACCOUNTAKTIV, HAUPTDOMAIN, SPEICHERPLATZID, "
          "KUNDE, EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
          "PREIS_VK_PRO_MONAT, EINRICHTUNG_ABGERECHNET) VALUES (31, 'j', 11, 1, :K, '2026-01-01', "
          "'2027-02-28', 'j', 0, 9.9, 'j')"),
        kK);
    c->runCommitted(
        L("INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, KOSTEN_BERECHNEN, "
          "PREIS_VK, EINRICHTUNG_ABGERECHNET, EINGERICHTET_AM, ABGERECHNET_BIS, AKTIV, "
          "ZAHLUNGSINTERVALL) VALUES (41, 31, 'u1', 'db1', 'j', 3, 'j', '2026-01-01', '2027-02-28', "
          "'j', 0)"));
    c->runCommitted(
        L("INSERT INTO CLASSC_DATEN (CLASSC_ID, NET_NETNAME, AKTIV, KUNDE, EINGERICHTET_AM, "
          "ABGERECHNET_BIS, ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, PREIS_VK, ZAHLUNGSPFLICHTIG) "
          "VALUES (51, 'NET-1', 'j', :K, '2026-01-01', '2027-02-28', 0, 'j', 50, 'j')"),
        kK);
    server(61, kKunde);
    c->runCommitted(
        L("INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, BEZEICHNUNG, VERTRAG, DATUM, "
          "BUCHUNGSINTERVALL, ZAHLUNGSPFLICHTIG, ABGERECHNET_BIS, EINMALIG_ABGERECHNET, "
          "PREIS_VK_MONATLICH) VALUES (71, :K, 1, 'Server', 'j', '2026-01-01', 0, 'j', "
          "'2027-02-28', 'j', 30)"),
        kK);
    // Not paying: left out.
    server(62, kKunde);
    c->runCommitted(L("UPDATE SERVER SET ZAHLUNGSPFLICHTIG = 'n' WHERE SERVERID = 62"));
    starten();

    // The commit and new start before the query make sure that the rows the run committed are
    // visible, whatever the isolation level of this connection's transaction.
    db::Sql q(&c->db, &c->tr);
    c->tr.commit();
    c->tr.start();
    // Position ids rise in the order of writing, so sorting by them shows the order in which the
    // run worked through the object kinds.
    q.setSql(L("SELECT ARTIKELART, INTERNENR, GESAMTPREIS FROM BELEGPOSITIONEN ORDER BY POSITIONSID"));
    q.execute();
    QStringList positionen;
    while (q.next())
        positionen << L("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), geld(q.value(2)));
    // Each object is billed for March. The domain's yearly price of 12 gives 1.00 for the month.
    // The postage line belongs to no object, so its number is empty and two blanks remain in its
    // text.
    EXPECT_EQ(positionen,
              (QStringList{L("DLS 71 30,00"), L("SRV 61 19,90"), L("CLC 51 50,00"), L("VHS 31 9,90"),
                           L("SQL 41 3,00"), L("DOM 11 1,00"), L("RED 11 1,00"), L("SON  1,50")}));
    // The positions add up to 116.30 net; with 19 % VAT that is 138.397, rounded to 138.40.
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 138,40 (1)")});
    const int laufId = lauf->RechnungsLaufId();
    // In SQL one NULL operand makes the whole concatenation NULL, so the column that is empty on a
    // non-regular invoice goes through COALESCE. Without it the comparison would see an empty text
    // instead of the other fields.
    EXPECT_EQ(wert("SELECT RECHNUNGSLAUFID || '|' || BELEGDATUM || '|' || MWST || '|' || NETTOTAGE || '|' || "
                   "SKONTOTAGE || '|' || BELEGWAEHRUNG || '|' || REGELMAESSIGE_RECHNUNG || '|' || "
                   "COALESCE(REGELMAESSIG_ABGERECHNET_BIS, '-') FROM BELEGE")
                  .toString(),
              L("%1|2027-03-15|19.0000|14|7|EUR|n|-").arg(laufId));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE KUNDENNR = :K", kK), 1);
    // Booking moves the billed server to the end of March, while the one not subject to payment
    // keeps its old date.
    EXPECT_EQ(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 61").toDate(), QDate(2027, 3, 31));
    EXPECT_EQ(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 62").toDate(), QDate(2027, 2, 28));
    // The run row sums the gross totals of its invoices; with one invoice both amounts are the
    // same.
    EXPECT_EQ(geld(wert("SELECT GESAMTSUMME FROM RECHNUNGSLAEUFE WHERE RECHNUNGSLAUFID = :ID",
                        {{L("ID"), laufId}})),
              L("138,40"));
    EXPECT_EQ(wert("SELECT SACHBEARBEITER FROM RECHNUNGSLAEUFE").toString(),
              wert("SELECT CURRENT_USER FROM RDB$DATABASE").toString());
    // Compares the whole log, so any additional warning or error line would fail the test as well.
    EXPECT_EQ(log(), (QStringList{L("Rechnung erstellt für Kundennr 20001, Gesamtsumme: 138,40 EUR"),
                                  L("Fertig.")}));
    // The lock and the context end with the run.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS WHERE CONTEXT = 'Rechnungslauf'"), 0);
    // A second transaction is enough to probe the lock, since Firebird row locks belong to
    // transactions and not to connections. With nowait a lock still held would be reported at once
    // instead of blocking the test.
    db::Transaction andere(&c->db);
    andere.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
    EXPECT_TRUE(RechnungsLaufSperren(andere));
    andere.rollback();
}

// A domain included in its host's storage type is not billed; another ending asks the clerk.
TEST_F(RechnungsLaufFixture, IncludedDomainOfTheSameEndingStaysUnbilledAndOthersAreAsked) {
    c->runCommitted(L("INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, INKL_DOMAIN, "
                      "DOMAINENDUNG) VALUES (1, 'Web M', 'j', 'de')"));
    // Creates a customer whose domain and host share the number k and refer to each other: the
    // domain names its host, and the host names it as main domain. Only with this link does the
    // storage type's included domain come into play.
    auto kundeMitHost = [&](int k, const char* endung) {
        kunde(k);
        c->runCommitted(
            L("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, VIRTHOSTID, "
              "KUNDENNR, AKTIV, \"CLOSE\", EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, "
              "PREIS_VK_PRO_JAHR, EINRICHTUNG_ABGERECHNET, DOMAINTYP, ZAHLUNGSPFLICHTIG) VALUES (:K, "
              "'kunde' || :K || '.' || :E, :E, :K, :K, 'j', 'n', '2026-01-01', '2027-02-28', 0, 12, "
              "'j', 2, 'j')"),
            {{L("K"), k}, {L("E"), L(endung)}});
        // The host itself is billed ahead.
        c->runCommitted(
            L("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, ACCOUNTAKTIV, HAUPTDOMAIN, "
              "SPEICHERPLATZID, KUNDE, EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, "
              "ZAHLUNGSINTERVALL, PREIS_VK_PRO_MONAT, EINRICHTUNG_ABGERECHNET) VALUES (:K, 'j', :K, 1, "
              ":K, '2026-01-01', '2027-12-31', 'j', 0, 9.9, 'j')"),
            {{L("K"), k}});
    };
    kundeMitHost(20001, ".de"); // written with its dot, the storage type without
    starten();
    // The domain is due since 28 February, but the storage type covers it. With nothing to bill
    // there is no invoice, no run row and no question to the clerk.
    EXPECT_EQ(rechnungen(), QStringList());
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE"), 0);
    EXPECT_TRUE(dialogs.asked.isEmpty());

    // Three customers whose host includes ".de" but whose main domain is a ".com": the answers.
    kundeMitHost(20002, "com");
    kundeMitHost(20003, "com");
    kundeMitHost(20004, "com");
    // The clerk's answers in the order of the questions, the invoices they lead to, and how many
    // questions the run may ask.
    struct Fall {
        QList<int> antworten;
        QStringList rechnungen;
        int fragen;
    };
    // Plain answers count for one domain, the "to all" answers for the rest of the run. In the
    // third case 20002 is billed by Yes, NoToAll on 20003 also settles 20004, and two questions
    // are asked. Each bill is one month of a yearly 12: 1.00 x 1.19 = 1.19.
    const Fall faelle[] = {
        {{vcl::mrNo, vcl::mrYes, vcl::mrNo}, {L("20003: 1,19 (1)")}, 3},
        {{vcl::mrYesToAll}, {L("20002: 1,19 (1)"), L("20003: 1,19 (1)"), L("20004: 1,19 (1)")}, 1},
        {{vcl::mrYes, vcl::mrNoToAll}, {L("20002: 1,19 (1)")}, 2},
    };
    for (const Fall& f : faelle) {
        c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
        c->runCommitted(L("DELETE FROM BELEGPOSITIONEN"));
        c->runCommitted(L("DELETE FROM BELEGE"));
        c->runCommitted(L("UPDATE DOMAINDATEN SET ABGERECHNET_BIS = '2027-02-28'"));
        QList<int> antworten = f.antworten;
        QStringList fragen;
        // Records each question and hands out the prepared answers. Once they run out it says No,
        // so a question too many shows in the count below instead of taking from an empty list.
        const vcl::MessageResponder vorher = vcl::SetMessageResponder([&](const vcl::DialogRequest& r) {
            fragen << r.text;
            return antworten.isEmpty() ? int(vcl::mrNo) : antworten.takeFirst();
        });
        neuerLauf();
        starten();
        // The responder refers to variables of this loop pass, so the previous one is put back
        // before the pass ends and before the ASSERT below can leave the test.
        vcl::SetMessageResponder(vorher);
        EXPECT_EQ(rechnungen(), f.rechnungen);
        // An ASSERT, because the next check reads the first element, which an empty list does not
        // have.
        ASSERT_EQ(fragen.size(), f.fragen);
        EXPECT_EQ(fragen.first(),
                  L("Domain kunde20002.com ist Hauptdomain für einen virtuellen Host, dessen "
                    "Speicherplatz eine de Domain als inkl. vorsieht!\r\nDomain normal abrechnen?"));
    }
}

// ---- One customer fails, the others are billed ---------------------------------------------------

TEST_F(RechnungsLaufFixture, AFailingCustomerIsRolledBackAndTheOthersAreBilled) {
    struct Fall {
        const char* name;
        // Changes the data before the run starts; empty where the trouble only arises during the
        // run.
        std::function<void(RechnungsLaufFixture&)> vorher;
        // Runs after the first customer was billed: what a colleague does meanwhile.
        std::function<void(RechnungsLaufFixture&, testdb::Conn&)> waehrenddessen;
        // The log line the run must write for customer 20002.
        const char* meldung;
    };
    // Two cases fail on the customer's own data and two on a row lock. Each must end the same way:
    // 20002 has no trace of an invoice, and the customers before and after it are billed.
    const Fall faelle[] = {
        {"no VAT for the customer's currency",
         [](RechnungsLaufFixture& f) {
             f.c->runCommitted(L("UPDATE ADRESSEN SET WAEHRUNG_VK = 'CHF' WHERE KUNDENNR = 20002"));
         },
         {},
         "Kann Rechnung für Kunden (KundenNr: 20002) nicht erstellen: Keine passende Mehrwertsteuer "
         "vorhanden! "
         "Überprüfen Sie gegebenenfalls das Gültigkeitsdatum!"},
        {"no payment type",
         [](RechnungsLaufFixture& f) {
             f.c->runCommitted(L("UPDATE ADRESSEN SET ZAHLUNGSART = NULL WHERE KUNDENNR = 20002"));
         },
         {},
         "Fehler: Keine Zahlungsart angegeben! Vorgang wird abgebrochen"},
        {"the server held by a colleague's edit",
         {},
         [](RechnungsLaufFixture&, testdb::Conn& kollege) {
             // Not committed: the colleague's open transaction keeps the server row locked when
             // the run comes to customer 20002.
             kollege.run("UPDATE SERVER SET SERVERNAME = 'neu' WHERE SERVERID = 20002");
         },
         "Fehler: Fehler beim Sperren eines Datensatzes!"},
        {"the server changed by a colleague after the start",
         {},
         [](RechnungsLaufFixture&, testdb::Conn& kollege) {
             // Committed, so no lock is left, but the row is newer than what the run has read.
             // Billing at the old price would be wrong, and the run must refuse it with the same
             // message as for a held row.
             kollege.runCommitted(L("UPDATE SERVER SET PREIS_VK = 99 WHERE SERVERID = 20002"));
         },
         "Fehler: Fehler beim Sperren eines Datensatzes!"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case gets a fresh fixture. The first TearDown ends the SetUp made by the test
        // framework, and the framework's own TearDown ends the last SetUp made here, so the calls
        // stay paired.
        TearDown();
        SetUp();
        for (int k : {20001, 20002, 20003}) {
            kunde(k);
            server(k, k);
        }
        if (f.vorher) f.vorher(*this);
        // Opened after SetUp, because the path has to be that of this case's database.
        testdb::Conn kollege(path);
        // With three customers, 33 percent is reported after the first one. The colleague
        // therefore steps in when the run is under way and 20002 is still to come.
        anzeige.nachKunde = [&](int prozent) {
            if (prozent == 33 && f.waehrenddessen) f.waehrenddessen(*this, kollege);
        };
        anzeige.zeilen.clear();
        starten();
        EXPECT_EQ(rechnungen(), (QStringList{L("20001: 23,68 (1)"), L("20003: 23,68 (1)")}));
        EXPECT_TRUE(log().contains(QString::fromUtf8(f.meldung))) << log().join(L("\n")).toStdString();
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE KUNDENNR = 20002"), 0);
        // The servers carry their customer's number, so this finds positions of the failed
        // customer even if their invoice head were gone.
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGPOSITIONEN WHERE INTERNENR = 20002"), 0);
        EXPECT_EQ(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 20002").toDate(),
                  QDate(2027, 2, 28));
        // Two invoices of 23.68; the failed customer must not be counted in the run's total.
        EXPECT_EQ(geld(wert("SELECT GESAMTSUMME FROM RECHNUNGSLAEUFE")), L("47,36"));
        EXPECT_EQ(log().last(), L("Fertig."));
        // Ends the colleague's open edit, where there is one, before the next case tears the
        // fixture down.
        if (kollege.tr.inTransaction()) kollege.tr.rollback();
        // The callback refers to the connection of this loop pass and must not outlive it.
        anzeige.nachKunde = {};
        // The failed customer's number is not lost: the two invoices and the next number leave no gap.
        c->tr.startIfNeeded();
        // Takes the next number in a transaction that is rolled back afterwards, so the check uses
        // up nothing. The numbers are sorted because the next one may fill a gap between the two
        // invoices or follow them: 5, 7 and then 6 is as good as 5, 6 and then 7.
        QList<int> nummern{tables->NextVoucherNumber(0, &c->tr, true),
                           wert("SELECT MIN(BELEGNR) FROM BELEGE WHERE BELEGTYP = 0").toInt(),
                           wert("SELECT MAX(BELEGNR) FROM BELEGE WHERE BELEGTYP = 0").toInt()};
        c->tr.rollback();
        std::sort(nummern.begin(), nummern.end());
        EXPECT_EQ(nummern, (QList<int>{nummern[0], nummern[0] + 1, nummern[0] + 2}));
    }
}

TEST_F(RechnungsLaufFixture, ATakenVoucherNumberIsMendedWithTheNext) {
    kunde(kKunde);
    server(1, kKunde);
    // The generator holds the last number given out, so one more is what the run will try first.
    // The row inserted below occupies it, as a voucher of another type that the query for type 0
    // at the end leaves out.
    const int naechste = int(c->generator(GlobalTables->VoucherGenerator(0).toUtf8().constData())) + 1;
    c->runCommitted(L("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR) VALUES (:NR, 1, 0, :K)"),
                    {{L("NR"), naechste}, {L("K"), kKunde}});
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 23,68 (1)")});
    ASSERT_GE(log().size(), 2);
    // Only the beginning is compared; what follows is the text of the error itself.
    EXPECT_TRUE(log()[0].startsWith(L("Kann Rechnung für Kunden (KundenNr: 20001) nicht erstellen: ")))
        << log()[0].toStdString();
    EXPECT_EQ(log()[1], L("-> Versuche den Fehler zu beheben"));
    // The second attempt must use a later number, as the occupied one still belongs to the
    // inserted voucher.
    EXPECT_GT(wert("SELECT BELEGNR FROM BELEGE WHERE BELEGTYP = 0").toInt(), naechste);
}

// ---- Zero, refused and cancelled --------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, AZeroInvoiceWithoutBookingGoesWithTheNullBox) {
    kunde(20001);
    // A price of 0 makes the invoice total zero, which is the case the null option deletes.
    server(1, 20001, QDate(2027, 2, 28), 0);
    kunde(20002);
    server(2, 20002);
    lauf->Optionen.Buchen = false;
    lauf->Optionen.NullLoeschen = true;
    starten();
    // The figure in parentheses is 0 here, since the run does not book; booked invoices show 1 in
    // the other tests.
    EXPECT_EQ(rechnungen(), QStringList{L("20002: 23,68 (0)")});
    EXPECT_TRUE(log().contains(L("Rechnung war Null und wird gelöscht!")));
    EXPECT_FALSE(log().join(QLatin1Char('\n')).contains(L("Fehler")))
        << log().join(QLatin1Char('\n')).toStdString();
    // the deleted invoice's number went back and the next invoice took it
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGNRRECYCLER"), 0);
    // The highest invoice number equals the generator's value, so no number was lost to the
    // deleted invoice. GEN_ID with a step of 0 reads the generator without advancing it.
    EXPECT_EQ(anzahl("SELECT MAX(BELEGNR) FROM BELEGE"),
              anzahl("SELECT GEN_ID(G_RECHNUNGSNR, 0) FROM RDB$DATABASE"));
    // Not booked: the objects stay unbilled for the next run.
    EXPECT_EQ(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 2").toDate(), QDate(2027, 2, 28));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN"), 0);
}

TEST_F(RechnungsLaufFixture, ARefusedCreditLimitDeletesTheInvoiceAndTheRunGoesOn) {
    // The invoice of 23.68 exceeds the credit limit of 10 with nothing else open, so booking has
    // to ask.
    kunde(20001, L("KREDITLIMIT, OPS"), L("10, 0"));
    server(1, 20001);
    kunde(20002);
    server(2, 20002);
    dialogs.answer = vcl::mrYes; // "Abbrechen?"
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20002: 23,68 (1)")});
    EXPECT_TRUE(dialogs.saw(L("Kreditlimit für KundenNr / Kunde 20001 / Firma 20001 überschritten.")));
    EXPECT_TRUE(log().contains(L("Rechnung wurde nicht gebucht und wird gelöscht!")));
    // A refusal is the clerk's decision and must not be logged as an error.
    EXPECT_FALSE(log().join(QLatin1Char('\n')).contains(L("Fehler")))
        << log().join(QLatin1Char('\n')).toStdString();
    // As with the zero invoice, the number of the deleted invoice goes back and the next customer
    // takes it, leaving neither a gap nor a leftover entry.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGNRRECYCLER"), 0);
    EXPECT_EQ(anzahl("SELECT MAX(BELEGNR) FROM BELEGE"),
              anzahl("SELECT GEN_ID(G_RECHNUNGSNR, 0) FROM RDB$DATABASE"));
    EXPECT_EQ(wert("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 1").toDate(), QDate(2027, 2, 28));
}

TEST_F(RechnungsLaufFixture, ACancelKeepsTheRunRowAndEndsWithoutFertig) {
    for (int k : {20001, 20002, 20003}) {
        kunde(k);
        server(k, k);
    }
    // Asks for the cancel from within the run, after the first customer. That invoice is complete
    // and stays; the other two customers are not started.
    anzeige.nachKunde = [&](int) { lauf->Abbrechen(); };
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 23,68 (1)")});
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE"), 1);
    EXPECT_FALSE(log().contains(L("Fertig.")));
    EXPECT_FALSE(lauf->Laeuft());
}

// ---- Output ----------------------------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, PrintsInPackagesAndJournalsEachOutput) {
    for (int k = 20001; k <= 20045; ++k) {
        // Customers 20010, 20020, 20030 and 20040 get their invoice by mail as well, which gives
        // the four mail entries expected in the journal.
        kunde(k, L("RECHNUNGPERMAIL"), k % 10 == 0 ? L("'j'") : L("'n'"));
        server(k, k);
    }
    lauf->Optionen.Drucken = true;
    // Slices of two customers: each slice's objects read in a snapshot of its own.
    lauf->Scheibe = 2;
    testdb::InputRecorder eingaben;
    eingaben.answers = {L("20")};
    // Says Yes to every question, the one about packages included, and notes each pause in the
    // same list as the prints and mails, so that their order can be compared.
    const vcl::MessageResponder vorher = vcl::SetMessageResponder([&](const vcl::DialogRequest& r) {
        if (r.text.startsWith(L("Drücken Sie"))) anzeige.ausgaben << L("Pause");
        return int(vcl::mrYes);
    });
    starten();
    vcl::SetMessageResponder(vorher);
    EXPECT_EQ(eingaben.captions, QStringList{L("Anzahl Druckaufträge / Paket")});
    EXPECT_EQ(eingaben.prompts, QStringList{L("Wieviele Druckaufträge / Paket?")});
    const QVector<int>& nr = lauf->Rechnungen();
    // An ASSERT, because the loops below index all 45 numbers.
    ASSERT_EQ(nr.size(), 45);
    QStringList erwartet;
    for (int i = 0; i < 45; ++i) {
        // The pause comes before the 20th and the 40th print, not after them: 19 invoices are out
        // at the first pause and 39 at the second.
        if ((i + 1) % 20 == 0) erwartet << L("Pause");
        erwartet << L("Druck %1").arg(nr[i]);
    }
    // The mails form a loop of their own after the last print, in the same customer order.
    for (int i = 0; i < 45; ++i)
        if ((20001 + i) % 10 == 0) erwartet << L("Mail %1").arg(nr[i]);
    EXPECT_EQ(anzeige.ausgaben, erwartet);
    // Type 1 marks a print and type 0 a mail, one entry for each output.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 1"), 45);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 0"), 4);
    EXPECT_EQ(log().mid(log().size() - 3),
              (QStringList{L("Beginne Druck..."), L("Erstelle eMails..."), L("Fertig.")}));
}

TEST_F(RechnungsLaufFixture, OutputErrorsAreLoggedPerInvoiceAndABadPackageSizeEndsTheRun) {
    kunde(20001, L("RECHNUNGPERMAIL"), L("'j'"));
    server(1, 20001);
    lauf->Optionen.Drucken = true;
    dialogs.answer = vcl::mrNo; // all at once
    // Fails after the invoice has been booked and printed. The error must be logged for this
    // invoice, and no mail entry may appear in the journal, while the print entry stays.
    anzeige.mail = [](db::DataSet&) { throw std::runtime_error("Kein Postausgang"); };
    starten();
    const int nr = lauf->Rechnungen().value(0);
    EXPECT_TRUE(log().contains(L("Bei der eMail-Erstellung von Rechnung %1 für Kunden 20001 trat folgender "
                                 "Fehler auf: Kein Postausgang")
                                   .arg(nr)));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 0"), 0);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL WHERE \"action_type\" = 1"), 1);

    // One entry that is no number and one that makes no package. Both must end the run before
    // anything is printed.
    for (const char* eingabe : {"zwanzig", "0"}) {
        // Makes the server due again, so that each entry meets a run with an invoice to print.
        c->runCommitted(L("UPDATE SERVER SET ABGERECHNET_BIS = '2027-02-28'"));
        neuerLauf();
        lauf->Optionen.Drucken = true;
        dialogs.answer = vcl::mrYes;
        testdb::InputRecorder eingaben;
        eingaben.answers = {L(eingabe)};
        anzeige.ausgaben.clear();
        // The error leaves the run by exception, yet the invoice was committed before the question
        // about packages and stays. The change log context must be cleared on this way out too.
        EXPECT_THROW(starten(), EBelegError) << eingabe;
        EXPECT_TRUE(anzeige.ausgaben.isEmpty());
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE RECHNUNGSLAUFID = :ID",
                         {{L("ID"), lauf->RechnungsLaufId()}}),
                  1);
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS"), 0);
    }
}

// ---- The run lock ----------------------------------------------------------------------------------

TEST_F(RechnungsLaufFixture, ASecondRunIsRefusedWhileTheLockIsHeld) {
    kunde(kKunde);
    server(1, kKunde);
    testdb::Conn zweite(path);
    db::Transaction sperre(&zweite.db);
    // With nowait a conflicting lock fails at once. A waiting transaction would hang the test, as
    // holder and second run share one thread.
    sperre.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
    ASSERT_TRUE(RechnungsLaufSperren(sperre));
    starten();
    EXPECT_EQ(dialogs.texts(), QStringList{L("Tabelle ist durch einen anderen Benutzer geperrt!")});
    EXPECT_EQ(rechnungen(), QStringList());
    // The refusal comes before the run row is written, so a refused start leaves nothing behind.
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE"), 0);
    // Ending the holder's transaction, as a killed client's connection does, frees it.
    sperre.rollback();
    neuerLauf();
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 23,68 (1)")});
}

// The run hands its lock from row to row at every slice: after each customer (a slice each
// here) a second workstation is still refused, and after the run it gets the lock.
TEST_F(RechnungsLaufFixture, TheLockHoldsWhileTheRunHandsItOnEverySlice) {
    for (int i = 0; i < 4; ++i) {
        kunde(kKunde + i);
        server(1 + i, kKunde + i);
    }
    testdb::Conn zweite(path);
    // Tries the lock from the second connection and gives it up again at once. Without the
    // rollback a successful try would itself hold the lock and stop the run.
    auto versuchen = [&] {
        db::Transaction t(&zweite.db);
        t.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
        const bool frei = RechnungsLaufSperren(t);
        t.rollback();
        return frei;
    };
    QList<bool> waehrend;
    anzeige.nachKunde = [&](int) { waehrend << versuchen(); };
    // One customer per slice makes the run pass its lock on as often as possible, so a gap between
    // giving up one row and holding the next would have four chances to show.
    lauf->Scheibe = 1;
    starten();
    EXPECT_EQ(rechnungen().size(), 4) << log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(waehrend, (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(versuchen());
}

// Against the server as its ten-character test user: the run row takes the user's name, and a
// second run from another connection is refused.
struct RechnungsLaufAmServer : RechnungsLaufFixture {
    // Determined when the fixture is constructed, so it is ready for both overrides below.
    testdb::Server s = testdb::server();
    // Besides naming the database this sets the login, which therefore has to happen before the
    // fixture connects. The database is a fresh copy, addressed as host and path.
    QString datenbank() override {
        benutzer = s.user;
        passwort = s.password;
        return s.host + QLatin1Char(':') + testdb::serverCopy(s, testdb::copyOf());
    }
    void SetUp() override {
        // A fatal failure here keeps the base SetUp from running with no server to connect to, and
        // the test framework then skips the test body.
        ASSERT_TRUE(s.ok) << "no Firebird server";
        RechnungsLaufFixture::SetUp();
    }
};

TEST_F(RechnungsLaufAmServer, TheRunRowNamesTheUserAndASecondRunIsRefused) {
    // The test relies on a name of this length to show that the run row stores it whole.
    ASSERT_EQ(s.user.size(), 10);
    kunde(kKunde);
    server(1, kKunde);
    std::unique_ptr<testdb::Conn> zweite = verbinden();
    db::Transaction sperre(&zweite->db);
    sperre.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
    ASSERT_TRUE(RechnungsLaufSperren(sperre));
    starten();
    EXPECT_EQ(dialogs.texts(), QStringList{L("Tabelle ist durch einen anderen Benutzer geperrt!")});
    EXPECT_EQ(rechnungen(), QStringList());
    sperre.rollback();

    neuerLauf();
    starten();
    EXPECT_EQ(rechnungen(), QStringList{L("20001: 23,68 (1)")});
    // Firebird turns unquoted user names into capitals, so the stored name is compared in that
    // form.
    EXPECT_EQ(wert("SELECT SACHBEARBEITER FROM RECHNUNGSLAEUFE").toString(), s.user.toUpper());
    // While a run holds the lock, the other workstation's attempt fails at once.
    db::Transaction dritte(&zweite->db);
    dritte.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
    ASSERT_TRUE(RechnungsLaufSperren(dritte));
    // The roles are swapped here: the second workstation holds the lock and the run's own
    // connection is the one refused.
    db::Transaction vierte(&c->db);
    vierte.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
    EXPECT_FALSE(RechnungsLaufSperren(vierte));
    vierte.rollback();
    dritte.rollback();
}

// The demo's customers for the run: the blocked one stays unbilled, the reseller pays its price,
// the interval customer gets a regular invoice without its included domain.
TEST_F(RechnungsLaufFixture, TheDemoDataGiveTheRunsCases) {
    beleg_test::DemoDatenLaden(*c);
    c->tr.commit();
    // The demo data came in after the fixture was set up, so the shared tables are read again
    // before the run uses them.
    tables->OpenGlobalTables();
    lauf->Heute = QDate::currentDate();
    lauf->Optionen.AbrechnungBis = lauf->Heute.addDays(14);
    lauf->Optionen.Zahlungsintervall = true;
    starten();
    // Looks a value up by the customer's match code. Within this test the name hides the fixture's
    // function that creates customers, and the query text below hides rechnungen() in the same
    // way.
    auto kunde = [&](const char* matchcode, const char* sql) { return wert(sql, {{L("M"), L(matchcode)}}); };
    // Counts only invoices that belong to a run, so vouchers without one do not disturb the
    // result.
    const char* rechnungen = "SELECT COUNT(*) FROM BELEGE B JOIN ADRESSEN A ON A.KUNDENNR = B.KUNDENNR "
                             "WHERE A.MATCHCODE = :M AND B.RECHNUNGSLAUFID IS NOT NULL";
    EXPECT_EQ(kunde("SPRRKLTR", rechnungen).toInt(), 0);
    // Lowest and highest price in one text: if both are 29, each server position has the
    // reseller's price. With no position the text is empty, reads as 0 and fails the check.
    const char* preise =
        "SELECT MIN(P.PREIS) || ' ' || MAX(P.PREIS) FROM BELEGPOSITIONEN P JOIN BELEGE B ON "
        "B.BELEGNR = P.BELEGNR JOIN ADRESSEN A ON A.KUNDENNR = B.KUNDENNR WHERE A.MATCHCODE = :M "
        "AND P.ARTIKELART = 'SRV'";
    EXPECT_EQ(kunde("WIEDRVKF", preise).toString().split(QLatin1Char(' ')).value(0).toDouble(), 29);
    EXPECT_EQ(kunde("WIEDRVKF", preise).toString().split(QLatin1Char(' ')).value(1).toDouble(), 29);
    // Joins the names of the billed domains into one text, so that a single query shows both the
    // domain that must be there and the included one that must not.
    const QString domains =
        kunde("INTVLMNT", "SELECT LIST(P.BEZEICHNUNG, '|') FROM BELEGPOSITIONEN P JOIN BELEGE "
                          "B ON B.BELEGNR = P.BELEGNR JOIN ADRESSEN A ON A.KUNDENNR = B.KUNDENNR "
                          "WHERE A.MATCHCODE = :M AND P.ARTIKELART = 'DOM'")
            .toString();
    EXPECT_TRUE(domains.contains(L("brandt-elektro.com"))) << domains.toStdString();
    EXPECT_FALSE(domains.contains(L("brandt-elektro.de"))) << domains.toStdString();
    EXPECT_EQ(kunde("INTVLMNT",
                    "SELECT B.REGELMAESSIGE_RECHNUNG FROM BELEGE B JOIN ADRESSEN A ON A.KUNDENNR = "
                    "B.KUNDENNR WHERE A.MATCHCODE = :M")
                  .toString(),
              L("j"));
    EXPECT_EQ(log().last(), L("Fertig.")) << log().join(L("\n")).toStdString();
}
