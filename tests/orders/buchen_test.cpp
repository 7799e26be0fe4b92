// Booking turns a voucher into its open item and carries the billed periods, stock and turnover;
// cancelling undoes exactly that; take-over copies a voucher into a new one.
#include "tests/orders/BuchenFixture.h"

#include "platform/db/Error.h"

using namespace beleg_test;

namespace {

const testdb::Params kNr{{QStringLiteral("NR"), BelegFixture::kBeleg}};

// Chooses `typ` and keeps the offered types.
struct Wahl {
    // The answer given to the voucher type question; -1 stands for a choice closed without
    // picking. It may be changed between calls, because the function reads it each time it runs.
    int typ;
    // One inner list for each call, so a test can check both what was offered and how often the
    // question came.
    QList<QList<int>> angeboten;
    // The returned function holds this, so the Wahl object has to outlive every call that uses it.
    TBelegartWahl fn() {
        return [this](const QList<int>& erlaubt) {
            angeboten << erlaubt;
            return typ;
        };
    }
};

// An invoice with a server (set-up and period), a domain over two periods (its DNS costs),
// traffic, a dial-in period with its connection records, a stock article and a free position.
struct Rechnung : BuchenFixture {
    // The base class goes first, since the rows below refer to its customer and its voucher
    // kBeleg. Each object is stored with the billed-up-to date at which its position's period
    // starts, which is the state a cancellation has to bring back.
    void daten() override {
        BuchenFixture::daten();
        c->runCommitted(L("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, ABGERECHNET_BIS, "
                          "EINRICHTUNG_ABGERECHNET) VALUES (501, 'web1', :K, '2026-12-31', 'n')"),
                        {{L("K"), kKunde}});
        c->runCommitted(
            L("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
              "KUNDENNR, ABGERECHNET_BIS, \"CLOSE\", ZAHLUNGSPFLICHTIG, AKTIV) "
              "VALUES (601, 'muster', 'de', 'muster.de', :K, '2026-11-30', 'n', 'j', 'j')"),
            {{L("K"), kKunde}});
        c->runCommitted(L("INSERT INTO SERVERTRAFFICDATEN (TRAFFICID, SERVER, MONAT, ANZAHLMB, ABGERECHNET) "
                          "VALUES (701, 501, '2026-11-01', 5000, 'n')"));
        c->runCommitted(L("INSERT INTO DIALIN_ACCOUNTS (DIALIN_ACCOUNT_ID, KUNDENNR, ABGERECHNET_BIS) "
                          "VALUES (801, :K, '2026-11-30')"),
                        {{L("K"), kKunde}});
        // Two records carry the voucher number and one carries none. Booking may mark only the
        // first two, hence the expected "abgerechnet 2".
        for (const QVariant& beleg : {QVariant(kBeleg), QVariant(kBeleg), QVariant()})
            c->runCommitted(
                L("INSERT INTO DIALIN_DATEN (DIALIN_DATEN_ID, DIALIN_ACCOUNT, BELEGNR, ABGERECHNET) "
                  "VALUES (GEN_ID(G_DIALIN_DATEN_ID, 1), 801, :B, 'n')"),
                {{L("B"), beleg}});
        c->runCommitted(
            L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, BEZEICHNUNG, MIT_BESTAND, BESTAND, "
              "VERKAUFT, GESPERRT) VALUES (901, 'SON', 'Router', 'j', 10, 0, 'n')"));
        // After the voucher come article kind, object number, set-up flag, old and new
        // billed-up-to date and amount, then the stock article and its quantity. The set-up
        // position has no dates, because it only switches the server's set-up flag.
        vertragsPosition(kBeleg, "SRV", 501, "j", {}, {}, 50);
        vertragsPosition(kBeleg, "SRV", 501, "n", QDate(2026, 12, 31), QDate(2027, 1, 31), 20);
        // Two adjoining periods of one domain. Booking has to end at the later date, 2027-01-31,
        // and cancelling has to go back past both to 2026-11-30, not just to the 2026-12-31
        // between them.
        vertragsPosition(kBeleg, "DOM", 601, "n", QDate(2026, 11, 30), QDate(2026, 12, 31), 5);
        vertragsPosition(kBeleg, "DOM", 601, "n", QDate(2026, 12, 31), QDate(2027, 1, 31), 2);
        vertragsPosition(kBeleg, "TRF", 701, "n", {}, {}, 3);
        vertragsPosition(kBeleg, "DIN", 801, "n", QDate(2026, 11, 30), QDate(2026, 12, 31), 10);
        vertragsPosition(kBeleg, "SON", {}, "n", {}, {}, 30, 901, 3);
        vertragsPosition(kBeleg, "SON", {}, "n", {}, {}, 0);
        // The amounts add up to 50 + 20 + 5 + 2 + 3 + 10 + 30 + 0 = 120, and with 19 % VAT that is
        // 142.80.
        rechnung(kBeleg, 142.8);
    }
    QString umsatz(const char* art) {
        return geld(wert("SELECT UMSATZ FROM ARTIKELARTEN WHERE ARTIKELART = :A", {{L("A"), L(art)}}));
    }
    // Everything the booking touches, as the clerk reads it.
    QStringList stand() {
        // The order of these lines is part of the contract: the booking test replaces entries 0, 3
        // and 9 by index, so a line inserted in front of them shifts those numbers.
        return {
            L("Server eingerichtet ") +
                wert("SELECT EINRICHTUNG_ABGERECHNET FROM SERVER WHERE SERVERID = 501").toString(),
            L("Server bis ") + datum("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = 501"),
            L("Domain bis ") + datum("SELECT ABGERECHNET_BIS FROM DOMAINDATEN WHERE DOMAINID = 601"),
            L("Traffic ") +
                wert("SELECT ABGERECHNET FROM SERVERTRAFFICDATEN WHERE TRAFFICID = 701").toString() +
                L(" am ") + datum("SELECT ABGERECHNETAM FROM SERVERTRAFFICDATEN WHERE TRAFFICID = 701"),
            L("Einwahl bis ") +
                datum("SELECT ABGERECHNET_BIS FROM DIALIN_ACCOUNTS WHERE DIALIN_ACCOUNT_ID = 801"),
            L("Verbindungen abgerechnet ") +
                QString::number(anzahl("SELECT COUNT(*) FROM DIALIN_DATEN WHERE ABGERECHNET = 'j'")) +
                L(", mit Beleg ") +
                QString::number(anzahl("SELECT COUNT(*) FROM DIALIN_DATEN WHERE BELEGNR = :NR", kNr)),
            L("Lager ") + wert("SELECT BESTAND FROM LAGERDATEN WHERE ARTIKELNUMMER = 901").toString() +
                L(" / ") + wert("SELECT VERKAUFT FROM LAGERDATEN WHERE ARTIKELNUMMER = 901").toString(),
            L("Umsatz SRV ") + umsatz("SRV") + L(", DOM ") + umsatz("DOM") + L(", TRF ") + umsatz("TRF") +
                L(", DIN ") + umsatz("DIN") + L(", SON ") + umsatz("SON"),
            L("Offene Posten ") +
                QString::number(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE BELEGNR = :NR", kNr)),
            L("Beleg ") + wert("SELECT BELEGTYP FROM BELEGE WHERE BELEGNR = :NR", kNr).toString() + L("/") +
                wert("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", kNr).toString() + L(" Rest ") +
                geld(wert("SELECT REST_ZUZAHLEN FROM BELEGE WHERE BELEGNR = :NR", kNr)),
            L("Letzte Rechnung ") + datum("SELECT LETZTERECHNUNG FROM ADRESSEN WHERE KUNDENNR = 10001"),
        };
    }
    // Runs a cancellation with both inputs prepared: the recorder hands over the reason and w
    // picks the target type. Both are locals, which is enough because BelegStornieren asks for
    // them during the call.
    bool stornieren(int typ = 4, const QString& grund = L("Kunde hat gekündigt")) {
        testdb::InputRecorder eingabe;
        eingabe.answers = {grund};
        Wahl w{typ, {}};
        return BelegStornieren(kBeleg, c->tr, w.fn());
    }
};

TEST_F(Rechnung, BookingWritesOneItemAndEveryEffectAndCancellingRestoresIt) {
    // The state before booking is kept as the yardstick for the cancellation at the end of the
    // test.
    const QStringList vorher = stand();
    ASSERT_TRUE(buchen());
    const QString heute = QDate::currentDate().toString(L("dd.MM.yyyy"));
    // Turnover is collected by article kind: SRV 50 + 20 = 70 and DOM 5 + 2 = 7. Stock goes from
    // 10 to 7 with 3 sold. The last invoice date is the voucher's own date, while the traffic is
    // marked with today's.
    EXPECT_EQ(
        stand(),
        (QStringList{L("Server eingerichtet j"), L("Server bis 31.01.2027"), L("Domain bis 31.01.2027"),
                     L("Traffic j am ") + heute, L("Einwahl bis 31.12.2026"),
                     L("Verbindungen abgerechnet 2, mit Beleg 2"), L("Lager 7 / 3"),
                     L("Umsatz SRV 70,00, DOM 7,00, TRF 3,00, DIN 10,00, SON 30,00"), L("Offene Posten 1"),
                     L("Beleg 0/1 Rest 142,80"), L("Letzte Rechnung 01.12.2026")}));
    // The item as the Part's table fills it.
    const auto opWert = [&](const char* spalte) {
        // The column name is put into the SQL text. The temporary byte array made by toUtf8()
        // lives until the whole return expression is done, so the pointer stays valid while wert
        // runs.
        return wert(QStringLiteral("SELECT %1 FROM OFFENEPOSTEN WHERE BELEGNR = :NR")
                        .arg(L(spalte))
                        .toUtf8()
                        .constData(),
                    kNr);
    };
    EXPECT_EQ(geld(opWert("BELEGBETRAG")), L("142,80"));
    // The voucher date 2026-12-01 plus 14 net days gives 15 December.
    EXPECT_EQ(opWert("FAELLIGAM").toDate(), QDate(2026, 12, 15));
    EXPECT_EQ(opWert("NAECHSTEMAHNUNG").toDate(), QDate(2026, 12, 25)) << "date + 10 days deadline + 14 net";
    EXPECT_EQ(opWert("ZAHLUNGSART").toString(), L("ÜBW"));
    EXPECT_EQ(opWert("KUNDENFIRMA").toString(), L("Muster GmbH"));
    // The four flags are read as one string: not closed, to be reminded, no direct debit, and
    // RLV_BERECHNEN set.
    EXPECT_EQ(opWert("ABGESCHLOSSEN").toString() + opWert("MAHNEN").toString() +
                  opWert("LASTSCHRIFT").toString() + opWert("RLV_BERECHNEN").toString(),
              L("njnj"));
    EXPECT_EQ(anzahl("SELECT STATUS FROM ADRESSEN WHERE KUNDENNR = 10001"), 1);
    // The journal's column names were created in lower case, so they need the double quotes;
    // unquoted, the database would look for upper-case names.
    EXPECT_EQ(wert("SELECT \"description\" || '|' || \"context\" FROM JOURNAL WHERE \"action_type\" = 2 AND "
                   "\"object_minorid\" = :NR",
                   kNr)
                  .toString(),
              L("Beleg gebucht|Beleg/Buchen"));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS"), 0) << "the context is left";

    oeffnen(kBeleg);
    ASSERT_TRUE(stornieren());
    // Starts from the state before booking, so an effect that is not undone shows up as a
    // difference. What stays changed is the voucher: it is now 4/0 and keeps its rest of 142.80.
    QStringList erwartet = vorher;
    erwartet[0] = L("Server eingerichtet n");
    erwartet[3] = L("Traffic n am leer");
    erwartet[9] = L("Beleg 4/0 Rest 142,80");
    // The records keep their voucher number; the domain is back at the date before its first period.
    EXPECT_EQ(stand(), erwartet);
    // The reason the clerk typed becomes the journal's description, where the booking had written
    // a fixed text.
    EXPECT_EQ(wert("SELECT \"description\" || '|' || \"context\" FROM JOURNAL WHERE \"action_type\" = 3 AND "
                   "\"object_minorid\" = :NR",
                   kNr)
                  .toString(),
              L("Kunde hat gekündigt|Beleg/Storno"));
}

TEST_F(Rechnung, ABookingTheCallerRollsBackLeavesNothing) {
    const QStringList vorher = stand();
    // The third argument marks a booking from the invoicing run, which leaves the commit to the
    // caller. The rollback therefore has to take back the item, dates, stock and turnover
    // together.
    ASSERT_TRUE(buchen(true, true, true));
    c->tr.rollback();
    EXPECT_EQ(stand(), vorher);
}

// What is refused writes nothing; a zero invoice is booked only where zero is allowed.
TEST_F(BuchenFixture, RefusalsWriteNothingAndAZeroInvoiceNeedsAllowZero) {
    // posten serves three checks at once: the number of open items, the voucher's status and the
    // number of journal entries are all 0 after a refusal and all 1 after a booking.
    struct Fall {
        const char* name;
        const char* aenderung;
        bool allowZero;
        const char* fehler; // nullptr: no error
        bool ergebnis;
        int posten;
    };
    const Fall faelle[] = {
        {"quotation", "UPDATE BELEGE SET BELEGTYP = 2", true, "Belegtyp ist weder Rechnung noch Gutschrift",
         false, 0},
        {"no payment type", "UPDATE BELEGE SET ZAHLUNGSART = NULL", true,
         "Keine Zahlungsart angegeben! Vorgang wird abgebrochen", false, 0},
        {"unknown payment type", "UPDATE BELEGE SET ZAHLUNGSART = 'XX'", true,
         "Keine Zahlungsart angegeben! Vorgang wird abgebrochen", false, 0},
        {"zero, not allowed", "UPDATE BELEGE SET GESAMTPREIS = 0, GESAMTPREIS_STAMM = 0", false, nullptr,
         false, 0},
        {"zero, allowed", "UPDATE BELEGE SET GESAMTPREIS = 0, GESAMTPREIS_STAMM = 0", true, nullptr, true, 1},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
        // Every row starts from the same bookable invoice and then gets its single change, so a
        // refusal can be traced to that change and not to one left over from the row before.
        c->runCommitted(
            L("UPDATE BELEGE SET BELEGTYP = 0, BELEGSTATUS = 0, ZAHLUNGSART = 'ÜBW', GESAMTPREIS = 119, "
              "GESAMTPREIS_STAMM = 119"));
        c->runCommitted(L(f.aenderung));
        oeffnen(kBeleg);
        try {
            // A refusal takes one of two forms: a wrong type or payment type raises EBelegError,
            // while a zero amount that is not allowed just returns false. The checks on f.fehler
            // keep one from passing for the other.
            EXPECT_EQ(buchen(true, f.allowZero), f.ergebnis);
            EXPECT_EQ(f.fehler, nullptr);
        } catch (const EBelegError& e) {
            ASSERT_NE(f.fehler, nullptr) << e.what();
            EXPECT_EQ(e.message(), L(f.fehler));
            // The exception leaves the transaction to the caller, so it is ended here before the
            // effects are counted.
            c->tr.rollback();
        }
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN"), f.posten);
        EXPECT_EQ(anzahl("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", kNr), f.posten);
        // The journal is not emptied between the rows, so the row that books has to stay last; a
        // refusal after it would find an entry it did not write.
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM JOURNAL"), f.posten);
    }
}

// A voucher the editor has not stored yet is seen by nobody else: it is booked without a lock,
// stored with its item.
TEST_F(BuchenFixture, ANewVoucherIsStoredAndBookedWithoutALock) {
    constexpr int kNeu = 700009;
    // No voucher has this number yet, so the window opens without a record and append() starts one
    // that exists only in the dataset.
    oeffnen(kNeu);
    db::Query& k = platz->kopf;
    k.append();
    const testdb::Params werte{{L("BELEGNR"), kNeu},
                               {L("BELEGTYP"), 0},
                               {L("BELEGSTATUS"), 0},
                               {L("KUNDENNR"), kKunde},
                               {L("BELEGDATUM"), QDate(2026, 12, 1)},
                               {L("ZAHLUNGSART"), L("ÜBW")},
                               {L("NETTOTAGE"), 14},
                               {L("GESAMTPREIS"), 59.5},
                               {L("GESAMTPREIS_STAMM"), 59.5},
                               {L("BELEGWAEHRUNG"), L("EUR")},
                               {L("BELEGWAEHRUNG_KURSZUEURO"), 1},
                               {L("REGELMAESSIGE_RECHNUNG"), L("n")}};
    for (auto it = werte.begin(); it != werte.end(); ++it)
        k.setValue(it.key(), it.value());
    // The customer is selected by hand and the query reopened, because there was no stored voucher
    // from which opening the window could have found one.
    platz->kunde.setParam(L("K"), kKunde);
    platz->kunde.close();
    platz->kunde.open();
    ASSERT_TRUE(buchen());
    const testdb::Params nr{{L("NR"), kNeu}};
    EXPECT_EQ(anzahl("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", nr), 1);
    EXPECT_EQ(geld(wert("SELECT BELEGBETRAG FROM OFFENEPOSTEN WHERE BELEGNR = :NR", nr)), L("59,50"));
}

// The credit-limit question: each answer, the flags it leaves for the run, and the amount that
// counts (the home-currency total).
TEST_F(BuchenFixture, CreditLimitAnswersAndFlags) {
    // gesamt is in the voucher's currency and stamm in the home currency. With a limit of 100, 150
    // francs worth 95 at home raise no question, while 95 worth 150 at home do, so a check against
    // the wrong column fails both franc rows.
    struct Fall {
        const char* name;
        double gesamt, stamm;
        int antwort; // -1: no question expected
        bool gebucht, abbruchAlle, buchenAlle;
        const char* zahlungsart = "ÜBW";
    };
    const Fall faelle[] = {
        {"Ja stops", 119, 119, vcl::mrYes, false, false, false},
        {"Nein books", 119, 119, vcl::mrNo, true, false, false},
        {"Nein für alle books all", 119, 119, vcl::mrNoToAll, true, false, true},
        {"Ja für alle stops all", 119, 119, vcl::mrYesToAll, false, true, false},
        {"within the limit", 100, 100, -1, true, false, false},
        {"francs: the home amount is within", 150, 95, -1, true, false, false},
        {"francs: the home amount exceeds", 95, 150, vcl::mrYes, false, false, false},
        {"paid on booking: never asked", 119, 119, -1, true, false, false, "BAR"},
    };
    // Makes cash a payment type that is settled on booking. The last row is over the limit like
    // the first, yet no question may come because nothing stays open.
    c->runCommitted(L("UPDATE ZAHLUNGSARTEN SET OPALSGEZAHLTBUCHEN = 'j' WHERE ZAHLUNGSART = 'BAR'"));
    c->runCommitted(L("UPDATE ADRESSEN SET FIRMA = 'Müller GmbH', KREDITLIMIT = 100"));
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // The "for all" answers are kept in a global object. Without this reset the row after
        // "Nein für alle" would book without its question, and the one after "Ja für alle" would
        // stop.
        KreditlimitAntworten.Zuruecksetzen();
        c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
        c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 0, GESAMTPREIS = :G, GESAMTPREIS_STAMM = :S, "
                          "ZAHLUNGSART = :Z"),
                        {{L("G"), f.gesamt}, {L("S"), f.stamm}, {L("Z"), L(f.zahlungsart)}});
        oeffnen(kBeleg);
        Antworten a;
        // -1 means that no question is expected, so no answer is prepared and any text that was
        // asked fails the row.
        if (f.antwort >= 0) a.antworten = {f.antwort};
        EXPECT_EQ(buchen(), f.gebucht);
        const QStringList gefragt = a.texte();
        if (f.antwort < 0) {
            EXPECT_TRUE(gefragt.isEmpty()) << gefragt.join(L(" | ")).toStdString();
        } else {
            ASSERT_EQ(gefragt.size(), 1);
            EXPECT_EQ(gefragt[0], L("Kreditlimit für KundenNr / Kunde 10001 / Müller GmbH überschritten.\r\n"
                                    "Aktuelles Kreditlimit: 100,00!\r\nAbbrechen?"));
            EXPECT_EQ(a.gefragt[0].buttons,
                      vcl::MsgDlgButtons(vcl::mbYes | vcl::mbNo | vcl::mbNoToAll | vcl::mbYesToAll));
        }
        EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN"), f.gebucht ? 1 : 0);
        // Only the two "for all" answers may set a flag, each its own; a plain yes or no applies
        // to this voucher alone.
        EXPECT_EQ(KreditlimitAntworten.AbbruchFuerAlle, f.abbruchAlle);
        EXPECT_EQ(KreditlimitAntworten.BuchenFuerAlle, f.buchenAlle);
    }
}

// The run's example: limit 1000, open items 900, invoices of 150; "Nein für alle" books this
// and every later invoice of the run without asking; a customer without a firm is named.
TEST_F(BuchenFixture, NoToAllBooksTheRestOfTheRunWithoutAsking) {
    c->runCommitted(L("UPDATE ADRESSEN SET FIRMA = NULL, KREDITLIMIT = 1000"));
    beleg(700002);
    rechnung(700002, 150);
    rechnung(kBeleg, 150);
    // An older open item of 900. With the first invoice of 150 the customer reaches 1050, which is
    // over the limit of 1000.
    c->runCommitted(
        L("INSERT INTO OFFENEPOSTEN (KUNDENNR, BELEGNR, BELEGTYP, OPART, BELEGBETRAG, BELEGWAEHRUNG, "
          "BELEGWAEHRUNG_KURSZUEURO, ABGESCHLOSSEN) VALUES (10001, 1, 0, 0, 900, 'EUR', 1, 'n')"));
    Antworten a;
    a.antworten = {vcl::mrNoToAll};
    for (int nr : {kBeleg, 700002}) {
        oeffnen(nr);
        // OPS is the customer's sum of open items. It is 1050 for the second invoice because the
        // first one's item already counts, although the run has not committed anything yet.
        ASSERT_EQ(platz->kunde.value(L("OPS")).toDouble(), nr == kBeleg ? 900 : 1050);
        EXPECT_TRUE(buchen(false, false, true));
    }
    // Both bookings are committed together, as the run does it; the single question checked below
    // therefore covers two booked invoices.
    c->tr.commit();
    ASSERT_EQ(a.texte().size(), 1);
    EXPECT_TRUE(a.texte()[0].startsWith(L("Kreditlimit für KundenNr / Kunde 10001 / Meier überschritten.\r\n"
                                          "Aktuelles Kreditlimit: 100,00!")));
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE BELEGSTATUS = 1"), 2);
    // Clears the global answer, so that the tests that follow are asked again.
    KreditlimitAntworten.Zuruecksetzen();
    EXPECT_FALSE(KreditlimitAntworten.BuchenFuerAlle);
}

// A credit note settled by retention closes its item at once and can no longer be cancelled;
// without it, it waits as money owed to the customer and cancelling reopens it.
TEST_F(BuchenFixture, CreditNoteWithAndWithoutRetention) {
    constexpr int kGutschrift = 800001;
    const testdb::Params nr{{L("NR"), kGutschrift}};
    // Voucher and position are made like those of an invoice; the type is changed to credit note
    // afterwards.
    beleg(kGutschrift);
    rechnung(kGutschrift, 50);
    c->runCommitted(L("UPDATE BELEGE SET BELEGTYP = 1 WHERE BELEGNR = :NR"), nr);
    for (const bool einbehalt : {true, false}) {
        SCOPED_TRACE(einbehalt ? "Einbehalt" : "ohne Einbehalt");
        c->runCommitted(L("DELETE FROM ZAHLUNGEN"));
        c->runCommitted(L("DELETE FROM OFFENEPOSTEN"));
        // Both rounds use the same credit note. The first leaves it booked and settled, so status
        // and rest are set back here, after its payment and item have been removed.
        c->runCommitted(L("UPDATE BELEGE SET BELEGSTATUS = 0, REST_ZUZAHLEN = NULL WHERE BELEGNR = :NR"), nr);
        oeffnen(kGutschrift);
        {
            Antworten a;
            a.antworten = {einbehalt ? vcl::mrYes : vcl::mrNo};
            EXPECT_TRUE(buchen());
            EXPECT_EQ(a.texte(),
                      QStringList{L("Soll die Gutschrift durch Einbehalt beglichen werden? Das entspricht "
                                    "einer Buchung auf das Guthabenkonto")});
        }
        // Retention pays the whole amount at once: rest 0.00, item closed and a payment of 50.00
        // of the kind GUT. Without it, the rest stays 50.00 and no payment row exists, so its text
        // is empty and geld shows "leer".
        EXPECT_EQ(geld(wert("SELECT REST_ZUZAHLEN FROM BELEGE WHERE BELEGNR = :NR", nr)),
                  einbehalt ? L("0,00") : L("50,00"));
        EXPECT_EQ(wert("SELECT ABGESCHLOSSEN FROM OFFENEPOSTEN WHERE BELEGNR = :NR", nr).toString(),
                  einbehalt ? L("j") : L("n"));
        EXPECT_EQ(wert("SELECT BESCHREIBUNG || '|' || BUCHUNGSTYP FROM ZAHLUNGEN").toString(),
                  einbehalt ? L("Gutschrift auf Guthabenkonto gebucht|GUT") : QString());
        EXPECT_EQ(geld(wert("SELECT BETRAG FROM ZAHLUNGEN")), einbehalt ? L("50,00") : L("leer"));

        Antworten a;
        testdb::InputRecorder eingabe;
        eingabe.answers = {L("falsch ausgestellt")};
        // A credit note is cancelled without picking a target type, so an empty function is
        // passed. The result mirrors the booking: the settled one is refused with a message, the
        // open one goes through.
        EXPECT_EQ(BelegStornieren(kGutschrift, c->tr, {}), !einbehalt);
        if (einbehalt) {
            EXPECT_EQ(a.texte().last(),
                      L("Gebuchte Gutschrift, die bereits abgeschlossen ist, kann nicht storniert "
                        "werden"));
            EXPECT_EQ(anzahl("SELECT BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", nr), 1);
        } else {
            // Type and status are packed into one number: 1 * 10 + 0 = 10 is still a credit note,
            // but open again. A cancelled invoice would become type 4 instead.
            EXPECT_EQ(anzahl("SELECT BELEGTYP * 10 + BELEGSTATUS FROM BELEGE WHERE BELEGNR = :NR", nr), 10);
            EXPECT_EQ(anzahl("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE BELEGNR = :NR", nr), 0);
        }
    }
}

// The cancellation's questions and the reason: every way out before the write leaves the
// invoice booked and free for a colleague.
TEST_F(Rechnung, CancellationQuestionsAndReason) {
    ASSERT_TRUE(buchen());
    // An empty answer list still leads past the question to the reason. For grund, std::nullopt is
    // a closed input box, which quietly stops, while blanks are an entered but empty reason, which
    // raises an error.
    struct Fall {
        const char* name;
        const char* vorher; // SQL before, or nullptr
        QList<int> antworten;
        std::optional<QString> grund;
        QString frage;      // the first question
        const char* fehler; // raised, or nullptr
        bool storniert;
    };
    const QString wirklich = L("Beleg wirklich stornieren?");
    const QString bezahlt =
        L("Beleg ist bereits als bezahlt eingestuft in den offenen Posten, wirklich stornieren?");
    // "paid, Yes" has to stay last: it is the only row that cancels the invoice, and the rows
    // before it need that invoice still booked.
    const Fall faelle[] = {
        {"No to the question", nullptr, {vcl::mrNo}, L("x"), wirklich, nullptr, false},
        {"exported",
         "INSERT INTO JOURNAL (\"action_type\", \"object_majorid\", \"object_minorid\", \"occured_at\") "
         "VALUES (5, 'VOU', 700001, CURRENT_TIMESTAMP + 1)",
         {vcl::mrNo},
         L("x"),
         L("Beleg wurde bereits ausgebucht, wirklich fortfahren?"),
         nullptr,
         false},
        {"paid, No",
         "UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j'",
         {vcl::mrYes, vcl::mrNo},
         L("x"),
         wirklich,
         nullptr,
         false},
        {"reason cancelled", nullptr, {}, std::nullopt, wirklich, nullptr, false},
        {"reason empty",
         nullptr,
         {},
         L("  "),
         wirklich,
         "Es muss ein Stornogrund eingegeben werden, um fortzufahren!",
         false},
        {"paid, Yes",
         "UPDATE OFFENEPOSTEN SET ABGESCHLOSSEN = 'j'",
         {vcl::mrYes, vcl::mrYes},
         QString(150, QLatin1Char('x')),
         wirklich,
         nullptr,
         true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Removes the "exported" row's entry, which would otherwise change the first question of
        // the rows after it. That entry is dated one day ahead so that it lies after the booking.
        c->runCommitted(L("DELETE FROM JOURNAL WHERE \"action_type\" = 5"));
        if (f.vorher) c->runCommitted(L(f.vorher));
        Antworten a;
        a.antworten = f.antworten;
        testdb::InputRecorder eingabe;
        eingabe.answers = {f.grund};
        Wahl w{4, {}};
        try {
            EXPECT_EQ(BelegStornieren(kBeleg, c->tr, w.fn()), f.storniert);
            EXPECT_EQ(f.fehler, nullptr);
        } catch (const EBelegError& e) {
            ASSERT_NE(f.fehler, nullptr) << e.what();
            EXPECT_EQ(e.message(), L(f.fehler));
        }
        c->tr.commit();
        ASSERT_FALSE(a.texte().isEmpty());
        EXPECT_EQ(a.texte().first(), f.frage);
        // The change made before the row also tells whether it is one about a paid item; only
        // those rows are required to show the second question.
        if (L(f.vorher ? f.vorher : "").contains(L("ABGESCHLOSSEN"))) {
            EXPECT_TRUE(a.texte().contains(bezahlt));
        }
        EXPECT_EQ(anzahl("SELECT BELEGTYP FROM BELEGE WHERE BELEGNR = :NR", kNr), f.storniert ? 4 : 0);
        if (!f.storniert) {
            // nothing left held: another clerk locks the invoice at once
            testdb::Conn kollege(path);
            // Making a second TGlobalTables also puts it into the global pointer. The fixture's
            // tables have to be set back below, before this one is destroyed, or the next row
            // would work with a dead object.
            TGlobalTables seine(&kollege.db);
            EXPECT_TRUE(seine.LockVoucher(kBeleg, &kollege.tr));
            kollege.tr.rollback();
            GlobalTables = tables.get();
        }
    }
    // The reason of 150 characters is stored with its first 100. Reading a single description is
    // enough, because only the last row wrote a cancellation entry.
    EXPECT_EQ(wert("SELECT \"description\" FROM JOURNAL WHERE \"action_type\" = 3").toString(),
              QString(100, QLatin1Char('x')));
}

// A later booked invoice that bills the same object again blocks the cancellation: a later
// date, or the same date to a later period end; an earlier invoice does not.
TEST_F(Rechnung, ANewerBookedInvoiceOfTheSameObjectsBlocksTheCancellation) {
    ASSERT_TRUE(buchen());
    struct Fall {
        const char* name;
        QDate datum, bis;
        bool blockiert;
    };
    // The invoice under test is dated 2026-12-01 and bills the server up to 2027-01-31. The date
    // decides first; only on the same date does the period end count, and an equal end does not
    // block.
    const Fall faelle[] = {
        {"later date", QDate(2027, 1, 2), QDate(2027, 2, 28), true},
        {"same date, later period", QDate(2026, 12, 1), QDate(2027, 2, 28), true},
        {"same date, same period", QDate(2026, 12, 1), QDate(2027, 1, 31), false},
        {"earlier date", QDate(2026, 11, 1), QDate(2026, 11, 30), false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Voucher 700002 is built anew for each row, so the positions of the row before cannot
        // block the cancellation.
        c->runCommitted(L("DELETE FROM BELEGPOSITIONEN WHERE BELEGNR = 700002"));
        c->runCommitted(L("DELETE FROM BELEGE WHERE BELEGNR = 700002"));
        beleg(700002);
        c->runCommitted(L("UPDATE BELEGE SET BELEGDATUM = :D, BELEGSTATUS = 1 WHERE BELEGNR = 700002"),
                        {{L("D"), f.datum}});
        // The position bills server 501 as the first invoice does; this shared object is what
        // makes the newer voucher matter.
        vertragsPosition(700002, "SRV", 501, "n", QDate(2027, 1, 31), f.bis, 20);
        Antworten a;
        testdb::InputRecorder eingabe;
        eingabe.answers = {std::nullopt}; // a passed guard ends at the reason
        Wahl w{4, {}};
        EXPECT_FALSE(BelegStornieren(kBeleg, c->tr, w.fn()));
        // The call returns false either way, so the number of reason prompts tells the cases
        // apart: none if the guard stopped it, one if it got past.
        EXPECT_EQ(eingabe.captions.size(), f.blockiert ? 0 : 1);
        EXPECT_EQ(a.texte().contains(
                      L("Es existiert bereits ein neuerer gebuchter Beleg, der Positionen von diesem "
                        "Beleg enthält!")),
                  f.blockiert);
        // The choice comes before the guard: credit note and cancellation are offered once even
        // when the cancellation is then blocked.
        EXPECT_EQ(w.angeboten, (QList<QList<int>>{{1, 4}}));
    }
}

// A quotation taken over into an invoice: the next invoice number, the parent, a new voucher's
// date and rate, all positions and their totals; action 4 on the quotation, which may be taken
// over again. An order confirmation offers the invoice only.
TEST_F(BuchenFixture, TakeOverOfAQuotationAndAnOrderConfirmation) {
    constexpr int kAngebot = 2000050;
    const testdb::Params nr{{L("NR"), kAngebot}};
    beleg(kAngebot);
    // The quotation has an old date and the rate 0.9, so a value copied from it can be told from
    // the ones a new voucher gets: today's date and the current rate of 0.94.
    c->runCommitted(
        L("UPDATE BELEGE SET BELEGTYP = 2, BELEGWAEHRUNG = 'CHF', BELEGWAEHRUNG_KURSZUEURO = 0.9, "
          "BELEGDATUM = '2026-10-01', ZAHLUNGSART = 'ÜBW', BEMERKUNG1 = 'Angebot gilt 4 Wochen' "
          "WHERE BELEGNR = :NR"),
        nr);
    vertragsPosition(kAngebot, "SON", {}, "n", {}, {}, 100);
    vertragsPosition(kAngebot, "SON", {}, "n", {}, {}, 20);
    // The helper's amount went into GESAMTPREIS, but the take-over works the totals out again from
    // PREIS, so both need the same value.
    c->runCommitted(L("UPDATE BELEGPOSITIONEN SET PREIS = GESAMTPREIS WHERE BELEGNR = :NR"), nr);
    // Read before the take-over, since making the invoice draws the next number from this
    // generator.
    const qint64 naechste = c->generator("G_RECHNUNGSNR") + 1;

    Wahl w{0, {}};
    // With -1 no target type is given and the choice function decides. The result is the new
    // voucher's number, or 0 if nothing was made.
    const int rechnung = BelegUebernehmen(kAngebot, -1, c->tr, w.fn());
    c->tr.commit();
    EXPECT_EQ(rechnung, naechste);
    EXPECT_EQ(w.angeboten, (QList<QList<int>>{{0, 3}}));
    const testdb::Params neu{{L("NR"), rechnung}};
    EXPECT_EQ(
        wert(
            "SELECT BELEGTYP || '/' || BELEGSTATUS || '/' || PARENT_BELEGNR || '/' || BEMERKUNG1 FROM BELEGE "
            "WHERE BELEGNR = :NR",
            neu)
            .toString(),
        L("0/0/2000050/Angebot gilt 4 Wochen"));
    EXPECT_EQ(wert("SELECT BELEGDATUM FROM BELEGE WHERE BELEGNR = :NR", neu).toDate(), QDate::currentDate());
    EXPECT_DOUBLE_EQ(wert("SELECT BELEGWAEHRUNG_KURSZUEURO FROM BELEGE WHERE BELEGNR = :NR", neu).toDouble(),
                     0.94);
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGPOSITIONEN WHERE BELEGNR = :NR", neu), 2);
    // The positions are euro amounts and the head is in francs: (100 + 20) * 0.94 = 112.80. The
    // quotation's old rate would give 108.00.
    EXPECT_EQ(geld(wert("SELECT NETTOSUMME_FREMD FROM BELEGE WHERE BELEGNR = :NR", neu)), L("112,80"));
    EXPECT_EQ(
        wert("SELECT \"description\" FROM JOURNAL WHERE \"action_type\" = 4 AND \"object_minorid\" = :NR", nr)
            .toString(),
        L("Beleg wurde übernommen in Beleg ") + QString::number(rechnung));

    // Again, into an order confirmation; from that one only an invoice is offered.
    w.typ = 3;
    const int auftrag = BelegUebernehmen(kAngebot, -1, c->tr, w.fn());
    ASSERT_GT(auftrag, 0);
    // Closes the choice without picking. The offer is still recorded, which is how the last check
    // sees that an order confirmation leads to an invoice only.
    w.typ = -1;
    EXPECT_EQ(BelegUebernehmen(auftrag, -1, c->tr, w.fn()), 0) << "a closed choice makes nothing";
    EXPECT_EQ(w.angeboten.last(), QList<int>{0});
}

// A credit note made from a run's invoice leaves the run columns behind, and the invoice gets
// one credit note only.
TEST_F(BuchenFixture, CreditNoteFromARunInvoiceHasNoRunColumnsAndComesOnce) {
    // Fills every column the credit note must not inherit. Status 1 makes the invoice count as
    // booked without going through the booking itself.
    c->runCommitted(L("UPDATE BELEGE SET RECHNUNGSLAUFID = 3, REGELMAESSIGE_RECHNUNG = 'j', "
                      "REGELMAESSIG_ABGERECHNET_BIS = '2026-12-31', BELEGSTATUS = 1, REST_ZUZAHLEN = 119"));
    Wahl w{1, {}};
    {
        Antworten a;
        // Picking type 1 turns the cancellation into a take-over: a new credit note is made whose
        // parent is the invoice, and the invoice keeps its type.
        ASSERT_TRUE(BelegStornieren(kBeleg, c->tr, w.fn()));
    }
    // Joining with || gives null as soon as one part is null, so the columns expected to be empty
    // are first turned into 0 or 'leer'. Otherwise one empty column would hide all the others.
    EXPECT_EQ(wert("SELECT COALESCE(RECHNUNGSLAUFID, 0) || '/' || REGELMAESSIGE_RECHNUNG || '/' || "
                   "IIF(REGELMAESSIG_ABGERECHNET_BIS IS NULL, 'leer', 'voll') || '/' || "
                   "IIF(REST_ZUZAHLEN IS NULL, 'leer', 'voll') || '/' || BELEGTYP FROM BELEGE "
                   "WHERE PARENT_BELEGNR = :NR",
                   kNr)
                  .toString(),
              L("0/n/leer/leer/1"));
    EXPECT_EQ(anzahl("SELECT BELEGTYP FROM BELEGE WHERE BELEGNR = :NR", kNr), 0)
        << "the invoice stays booked";
    Antworten a;
    try {
        BelegStornieren(kBeleg, c->tr, w.fn());
        FAIL() << "a second credit note was made";
    } catch (const EBelegError& e) {
        EXPECT_TRUE(e.message().startsWith(L("Beleg ist bereits übernommen worden in Beleg "))) << e.what();
    }
    // Ends the refused attempt. The first credit note is still counted after this rollback, so its
    // own call had already committed it.
    c->tr.rollback();
    EXPECT_EQ(anzahl("SELECT COUNT(*) FROM BELEGE WHERE PARENT_BELEGNR = :NR", kNr), 1);
}

} // namespace
