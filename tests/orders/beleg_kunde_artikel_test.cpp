// The customer copy into a voucher head, and positions filled from the article catalogue.
#include "tests/orders/BelegFixture.h"

using namespace beleg_test;

namespace {

using KundeInBeleg = BelegFixture;

// The customer query as a caller would pass it, opened on number 0 instead of the customer under
// test. KundeInBelegUebernehmen therefore has to move it to the right customer itself. The
// database is only borrowed and must outlive the query.
struct Adresse {
    db::Query q;
    explicit Adresse(db::Database* d) {
        q.setDatabase(d);
        q.setSql(L("SELECT * FROM ADRESSEN WHERE KUNDENNR = :KUNDENNR"));
        q.setParam(L("KUNDENNR"), 0);
        q.open();
    }
};

TEST_F(KundeInBeleg, SalutationBeforeTheName) {
    // Herr becomes Herrn as an address line needs it, Frau stays as it is, and Firma or an empty
    // salutation leaves the bare name. An empty name gives an empty field, never a salutation on
    // its own.
    const struct {
        const char *anrede, *name, *erwartet;
    } faelle[] = {
        {"Frau", "Meier", "Frau Meier"},
        {"Herr", "Meier", "Herrn Meier"},
        {"Firma", "Meier", "Meier"},
        {"", "Meier", "Meier"},
        {"Herr", "", ""},
    };
    Adresse a(&c->db);
    for (const auto& f : faelle) {
        c->runCommitted(L("UPDATE ADRESSEN SET ANREDE = :A, NAME = :N WHERE KUNDENNR = :K"),
                        {{L("A"), L(f.anrede)}, {L("N"), L(f.name)}, {L("K"), kKunde}});
        a.q.setParam(L("KUNDENNR"), 0); // another customer shown: the copy rereads
        a.q.close();
        a.q.open();
        // The copy writes into the fields of the head, so the head must be in edit state. The
        // cancel at the end of the round drops the values, and the next case starts from the
        // stored voucher again.
        kopf.edit();
        KundeInBelegUebernehmen(kopf, a.q, kKunde);
        EXPECT_EQ(kopf.value(L("KUNDENNAME")).toString(), L(f.erwartet)) << f.anrede << "/" << f.name;
        kopf.cancel();
    }
}

TEST_F(KundeInBeleg, CopiesAddressFlagsAndClerkAndCutsLongTexts) {
    // Ten characters more than the 40 the voucher head keeps, so the copy must cut and not fail on
    // the long value.
    const QString firma = QString(50, QLatin1Char('F'));
    // The town alone has exactly 40 characters. With the postcode and a space in front it comes to
    // 46, so the joined text has to be cut after joining, down to "82467 Garmisch-Partenkirchen im
    // Werdenfe".
    const QString ort = L("Garmisch-Partenkirchen im Werdenfelser L"); // as long as the address holds
    c->runCommitted(L("UPDATE ADRESSEN SET FIRMA = :F, FIRMA2 = 'Abteilung', STRASSE = 'Hauptstraße 1', "
                      "PLZ = '82467', ORT = :O, LANDESKENNZAHL = 'D', WAEHRUNG_VK = 'CHF', USTID = 'DE123', "
                      "RECHNUNGPERMAIL = 'j', RECHNUNGPERDRUCK = 'j', POSTANSCHRIFT_FALSCH = 'j', "
                      "OHNEMWST = 'n', BANKDATEN_BANKNAME = 'Sparkasse', "
                      "BRUTTOBELEGE = 'j' WHERE KUNDENNR = :K"),
                    {{L("F"), firma}, {L("O"), ort}, {L("K"), kKunde}});
    // The clerk in the voucher is the full name of the logged-in user: the user name ERIKA is
    // looked up here and gives Erika Mustermann.
    c->runCommitted(L("INSERT INTO PROGRAMMBENUTZER (BENUTZERID, BENUTZER, NAME) VALUES (77, 'ERIKA', "
                      "'Erika Mustermann')"));
    // This is global state. The checks below use EXPECT, which does not leave the test, so the
    // reset at the end is reached even when one of them fails.
    GlobalSettings.UserName = L("ERIKA");
    Adresse a(&c->db);
    kopf.edit();
    KundeInBelegUebernehmen(kopf, a.q, kKunde);
    EXPECT_EQ(kopf.value(L("KUNDENFIRMA")).toString(), firma.left(40));
    EXPECT_EQ(kopf.value(L("KUNDENPLZORT")).toString(), (L("82467 ") + ort).left(40));
    EXPECT_EQ(kopf.value(L("KUNDENSTRASSE")).toString(), L("Hauptstraße 1"));
    // Trimmed because a fixed-length column may return the code padded with spaces.
    EXPECT_EQ(kopf.value(L("BELEGWAEHRUNG")).toString().trimmed(), L("CHF"));
    EXPECT_EQ(kopf.value(L("VERSANDPERMAIL")).toString(), L("j"));
    EXPECT_EQ(kopf.value(L("VERSANDPERDRUCK")).toString(), L("n")); // the postal address is wrong
    EXPECT_EQ(kopf.value(L("BRUTTOBELEG")).toString(), L("j"));
    EXPECT_EQ(kopf.value(L("BANKDATEN_BANKNAME")).toString(), L("Sparkasse"));
    EXPECT_EQ(kopf.value(L("SACHBEARBEITER")).toString(), L("Erika Mustermann"));
    // The following checks read the database through its path and see only committed data, so the
    // head must be posted and committed first.
    kopf.post();
    c->commit();
    EXPECT_EQ(
        testdb::committed(path, L("SELECT KUNDENFIRMA FROM BELEGE WHERE BELEGNR = :NR"), {{L("NR"), kBeleg}})
            .toString(),
        firma.left(40));
    EXPECT_EQ(testdb::committed(path, L("SELECT FIRMA FROM ADRESSEN WHERE KUNDENNR = :K"), {{L("K"), kKunde}})
                  .toString(),
              firma); // the address keeps the full text
    GlobalSettings.UserName.clear();
}

// ---- articles ----------------------------------------------------------------------------------

struct Artikel : BelegFixture {
    // The base must run first, as it provides the connection and the position dataset used here.
    // At the end pos stands on a new, unposted row with quantity 1, and that current row is what
    // ArtikelEinfuegen and StaffelpreisSetzen fill.
    void SetUp() override {
        BelegFixture::SetUp();
        // tiers at 10 and 50 pieces, the threshold 0 ends the search
        artikel(1, L("'Webspace', 'n', 'j', 10, 50, 0, 9.00, 8.00, 7.00, 6.00, 8.50, 7.50, 6.50, 0"));
        // No tier prices, but an advance booking fee of 2.50 in the last value; that fee makes a
        // second position.
        artikel(2, L("'Konzertkarte', 'n', 'n', 0, 0, 0, 40.00, 0, 0, 0, 35.00, 0, 0, 2.50"));
        // Locked by the 'j', so it may not be put into a voucher.
        artikel(3, L("'Altes Modem', 'j', 'n', 0, 0, 0, 20.00, 0, 0, 0, 20.00, 0, 0, 0"));
        pos.append();
        pos.setValue(L("POSITIONSID"), GenId(c->db, L("G_POSITIONSID"), 1));
        pos.setValue(L("BELEGNR"), kBeleg);
        pos.setValue(L("STUECK"), 1);
    }
    // The values are pasted in as SQL and must follow the column order from BEZEICHNUNG to
    // VVG_ABSOLUT: name, locked, tiered, three thresholds, four net prices, three reseller prices,
    // fee. Article kind and both VAT rates are the same for each article.
    void artikel(int nr, const QString& values) {
        c->runCommitted(
            L("INSERT INTO LAGERDATEN (ARTIKELNUMMER, ARTIKELART, MWST, BEZEICHNUNG, GESPERRT, "
              "STAFFELPREISE, STUECK_STUFE_2, STUECK_STUFE_3, STUECK_STUFE_4, PREIS_NETTO_VK, "
              "PREIS_NETTO_VK_STUFE_2, PREIS_NETTO_VK_STUFE_3, PREIS_NETTO_VK_STUFE_4, "
              "PREIS_RESELLER_VK, PREIS_RESELLER_VK_STUFE_2, PREIS_RESELLER_VK_STUFE_3, VVG_ABSOLUT, "
              "VVG_MWST) VALUES (:NR, 'VER', 19, %1, 7)")
                .arg(values),
            {{L("NR"), nr}});
    }
    // Leaving edit state first brings the row still being filled into the list. The walk ends
    // behind the last row, so a test that wants to edit afterwards has to call first() again.
    QStringList positionen() {
        pos.checkBrowseMode();
        QStringList l;
        for (pos.first(); !pos.eof(); pos.next())
            l << QStringLiteral("%1 x %2 à %3")
                     .arg(vcl::FormatFloat(L("0.###"), pos.value(L("STUECK")).toDouble()),
                          pos.value(L("BEZEICHNUNG")).toString(), geld(pos.value(L("PREIS"))));
        return l;
    }
};

TEST_F(Artikel, TierPricesByQuantityAndForResellers) {
    // A threshold belongs to its own tier: 9 pieces cost 9,00, 10 already 8,00, 49 still 8,00 and
    // 50 cost 7,00. Resellers use the same thresholds with their own prices, 8,50 for one piece
    // and 6,50 for 50. The fourth net price of 6.00 is not reached, as its threshold is 0.
    const struct {
        double stueck;
        bool reseller;
        const char* preis;
    } faelle[] = {
        {50, false, "7,00"}, {10, false, "8,00"}, {9, false, "9,00"}, {1, false, "9,00"},
        {49, false, "8,00"}, {50, true, "6,50"},  {1, true, "8,50"},
    };
    for (const auto& f : faelle) {
        // The reseller flag is changed between calls on the same position, so the price function
        // must read it afresh each time.
        c->runCommitted(L("UPDATE ADRESSEN SET RESELLERPREISE = :R WHERE KUNDENNR = :K"),
                        {{L("R"), f.reseller ? L("j") : L("n")}, {L("K"), kKunde}});
        ASSERT_TRUE(StaffelpreisSetzen(1, f.stueck));
        EXPECT_EQ(geld(pos.value(L("PREIS"))), L(f.preis))
            << f.stueck << (f.reseller ? " Wiederverkäufer" : "");
    }
    // With tiers switched off, 50 pieces cost the base price of 9,00 although the thresholds are
    // still stored. An unknown article number is reported by false.
    c->runCommitted(L("UPDATE LAGERDATEN SET STAFFELPREISE = 'n' WHERE ARTIKELNUMMER = 1"));
    c->runCommitted(L("UPDATE ADRESSEN SET RESELLERPREISE = 'n' WHERE KUNDENNR = :K"), {{L("K"), kKunde}});
    ASSERT_TRUE(StaffelpreisSetzen(1, 50));
    EXPECT_EQ(geld(pos.value(L("PREIS"))), L("9,00"));
    EXPECT_FALSE(StaffelpreisSetzen(99, 1));
}

TEST_F(Artikel, TheAdvanceBookingFeeComesOnceAndFollowsTheQuantity) {
    // The fill adds the fee as a position of its own. Filling the same row again must find that
    // position and not add another, hence the same two rows after the second call.
    ASSERT_TRUE(ArtikelEinfuegen(2));
    EXPECT_EQ(positionen(), (QStringList{L("1 x Konzertkarte à 40,00"), L("1 x Konzertkarte VVG à 2,50")}));
    pos.first();
    pos.edit();
    ASSERT_TRUE(ArtikelEinfuegen(2));
    EXPECT_EQ(positionen(), (QStringList{L("1 x Konzertkarte à 40,00"), L("1 x Konzertkarte VVG à 2,50")}));
    pos.first();
    pos.edit();
    // The new quantity is set in the row and also passed to the price function. The call carries
    // it over to the fee row as well, where the price per piece stays 2,50.
    pos.setValue(L("STUECK"), 3);
    ASSERT_TRUE(StaffelpreisSetzen(2, 3));
    EXPECT_EQ(positionen(), (QStringList{L("3 x Konzertkarte à 40,00"), L("3 x Konzertkarte VVG à 2,50")}));
}

TEST_F(Artikel, FillTakesUnlockedArticlesOnlyAndNoDiscountOfZero) {
    EXPECT_FALSE(ArtikelEinfuegen(3)); // locked
    EXPECT_FALSE(ArtikelEinfuegen(99));
    EXPECT_FALSE(ArtikelEinfuegen(QVariant()));
    // A refused fill leaves the row untouched: no article number remains from the three attempts
    // above.
    EXPECT_TRUE(pos.value(L("ARTIKELNUMMER")).isNull());
    // Without discounts the field stays NULL and does not become 0. With a general discount of 5
    // the same call writes 5.
    c->runCommitted(L("UPDATE ADRESSEN SET HAT_RABATTE = 'n' WHERE KUNDENNR = :K"), {{L("K"), kKunde}});
    ASSERT_TRUE(ArtikelEinfuegen(1));
    EXPECT_EQ(pos.value(L("BEZEICHNUNG")).toString(), L("Webspace"));
    EXPECT_EQ(pos.value(L("ARTIKELART")).toString(), L("VER"));
    EXPECT_EQ(geld(pos.value(L("PREIS"))), L("9,00"));
    EXPECT_TRUE(pos.value(L("RABATT")).isNull());
    c->runCommitted(L("UPDATE ADRESSEN SET HAT_RABATTE = 'j', GENERELLER_RABATT = 5 WHERE KUNDENNR = :K"),
                    {{L("K"), kKunde}});
    ASSERT_TRUE(ArtikelEinfuegen(1));
    EXPECT_EQ(pos.value(L("RABATT")).toDouble(), 5.0);
    // The flag is global and stands for a fill already running, so the call must return false at
    // once. It is reset by hand, since the fill would otherwise stay refused.
    ArtikelFuellungLaeuft = true; // a fill under way is not entered again
    EXPECT_FALSE(ArtikelEinfuegen(1));
    ArtikelFuellungLaeuft = false;
    // The article kind is compared without regard to case.
    EXPECT_TRUE(ArtikelartHatArtikel(L("ver")));
    EXPECT_FALSE(ArtikelartHatArtikel(L("DOM")));
}

TEST_F(Artikel, PrintedDescriptionBecomesOnePositionPerLine) {
    // The text mixes both kinds of line end and contains an empty line and a trailing break.
    // Neither may give an empty position, so three rows result: the article itself and the two
    // lines of text.
    c->runCommitted(
        L("UPDATE LAGERDATEN SET BESCHREIBUNG_DRUCKEN = 'j', BESCHREIBUNG = :B WHERE ARTIKELNUMMER = 1"),
        {{L("B"), L("10 GB Speicher\r\n\r\nmit SSL\n")}});
    ASSERT_TRUE(ArtikelEinfuegen(1));
    pos.checkBrowseMode();
    QStringList texte;
    for (pos.first(); !pos.eof(); pos.next())
        texte << pos.value(L("BEZEICHNUNG")).toString();
    EXPECT_EQ(texte, (QStringList{L("Webspace"), L("10 GB Speicher"), L("mit SSL")}));
}

// Keeps the messages in order and marks errors with a prefix, so that one list comparison checks
// text, order and error flag together.
struct Protokoll : IImportLog {
    QStringList zeilen;
    void Log(const QString& m, bool isError) override { zeilen << (isError ? L("Fehler: ") : QString()) + m; }
};

TEST_F(Artikel, StockWarningAsDialogOrImportLogRefusesNothing) {
    c->runCommitted(L("UPDATE LAGERDATEN SET MIT_BESTAND = 'j', BESTAND = 2 WHERE ARTIKELNUMMER = 1"));
    const QString warnung = L("Die angegebene Stückzahl überschreitet den Artikelbestand im Lager!");
    // Asking for exactly the stock of 2 is allowed; the warning starts at 3.
    LagerbestandPruefen(1, 2);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    LagerbestandPruefen(1, 3);
    EXPECT_EQ(dialogs.texts(), QStringList{warnung});
    Protokoll log;
    // From here on the same warning goes to the importer's log and no dialog may appear. The fill
    // with 5 pieces still succeeds and keeps its quantity, as the warning only informs.
    ImportSilent = true;
    CurrentImporter = &log;
    dialogs.clear();
    pos.setValue(L("STUECK"), 5);
    ASSERT_TRUE(ArtikelEinfuegen(1));
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(log.zeilen, QStringList{warnung});
    EXPECT_EQ(pos.value(L("STUECK")).toDouble(), 5.0);
}

TEST(MessageDlgOrLog, DuringAnImportOnlyOkNoticesGoToTheLog) {
    testdb::DialogRecorder dialogs;
    Protokoll log;
    CurrentImporter = &log;
    // A question is shown even during an import, because it needs an answer. The importer stays
    // set through all four cases, so the last one shows that ImportSilent alone decides whether a
    // notice becomes a dialog.
    const struct {
        bool silent;
        vcl::MsgDlgType type;
        vcl::MsgDlgButtons buttons;
        const char* text;
        bool shown;
    } faelle[] = {
        {true, vcl::MsgDlgType::Warning, vcl::mbOK, "Warnung", false},
        {true, vcl::MsgDlgType::Error, vcl::mbOK, "Fehler", false},
        {true, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo, "Frage", true},
        {false, vcl::MsgDlgType::Warning, vcl::mbOK, "ohne Import", true},
    };
    for (const auto& f : faelle) {
        ImportSilent = f.silent;
        MessageDlgOrLog(L(f.text), f.type, f.buttons);
        EXPECT_EQ(dialogs.saw(L(f.text)), f.shown) << f.text;
    }
    // Both are global, and log ends with this test, so the pointer must not outlive it.
    ImportSilent = false;
    CurrentImporter = nullptr;
    // Only the type Error is logged as an error: the warning has no prefix, while the text Fehler
    // gets one and reads "Fehler: Fehler".
    EXPECT_EQ(log.zeilen, (QStringList{L("Warnung"), L("Fehler: Fehler")}));
}

} // namespace
