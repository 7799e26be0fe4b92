// Position prices and voucher totals: the rule as a pure function, then over real datasets.
#include "tests/orders/BelegFixture.h"

#include "platform/db/Table.h"

using namespace beleg_test;

namespace {

// preis and erwartet are QVariant so that a row can hold a missing price and expect a missing
// result. That differs from the full-discount row, which expects a real 0.0.
struct PreisFall {
    const char* name;
    QVariant preis;
    double stueck, rabatt, mwst;
    bool brutto;
    QVariant erwartet;
};

TEST(PositionsPreis, FollowsTheRuleForNetAndGrossVouchers) {
    // Arguments run price, quantity, discount in percent, VAT rate, gross flag. Row one: 0.12 * 4
    // = 0.48, less 10 % = 0.432. Row two: 8.4034 * 1.19 rounds to 10.00 gross, and 10.00 / 1.19 is
    // 1000 / 119, about 8.4034.
    const PreisFall faelle[] = {
        // the unit price is rounded to cents (0.125 -> 0.12, ties to even), the product is not
        {"netto mit Rabatt", 0.125, 4, 10, 19, false, 0.432},
        // the gross unit price 10.00 is kept, the total stored as net
        {"brutto 19 %", 8.4034, 1, 0, 19, true, 1000.0 / 119.0},
        {"anderthalb Stunden", 80.0, 1.5, 0, 19, false, 120.0},
        {"kein Preis", QVariant(), 3, 0, 19, false, QVariant()},
        {"voller Rabatt", 50.0, 2, 100, 19, false, 0.0},
    };
    for (const PreisFall& f : faelle) {
        const QVariant v = PositionsPreis({f.preis, f.stueck, f.rabatt, f.mwst}, f.brutto);
        ASSERT_EQ(v.isNull(), f.erwartet.isNull()) << f.name;
        if (!v.isNull()) {
            EXPECT_DOUBLE_EQ(v.toDouble(), f.erwartet.toDouble()) << f.name;
        }
    }
}

// One voucher and its two expected rows. The amounts are given as text in the format of zeile, so
// a failure prints all four at once and shows which of them moved.
struct SummenFall {
    const char* name;
    BelegKopfWerte kopf;
    std::vector<PositionsWerte> positionen;
    // netto | MwSt 1 | MwSt 2 | brutto, then the same in the home currency
    const char* fremd;
    const char* stamm;
};

// Joins the four amounts in the order of the expected strings. The comparison is at cent
// precision, so a difference that disappears in geld's rounding does not fail a case.
QString zeile(double n, double v1, double v2, double g) {
    return QStringList{geld(n), geld(v1), geld(v2), geld(g)}.join(L(" | "));
}

TEST(BelegSummenRechnen, TotalsInVoucherAndHomeCurrency) {
    // The fixed 19 is the head's VAT rate, which decides whether a position's tax goes to MwSt 1
    // or MwSt 2. The 1 before EUR is the home currency's own rate, so kurs alone makes the two
    // expected rows differ.
    auto kopf = [](bool brutto, bool ohne, double rabatt = 0, double kurs = 1) {
        return BelegKopfWerte{brutto, ohne, 19, rabatt, kurs, 1, L("EUR")};
    };
    // VAT is rounded after summing. In the row of small amounts 19 % of 0.80 is 0.152, so 0.15;
    // rounding each position first would give 0.02 + 0.04 + 0.06 + 0.03 + 0.01 = 0.16. With three
    // rates, MwSt 2 is 3.50 + 3.20 = 6.70. The voucher discount lowers the base before tax: 100
    // less 10 % is 90, and 19 % of that is 17.10.
    const SummenFall faelle[] = {
        {"eine Nettoposition",
         kopf(false, false),
         {{0.125, 4, 10, 19}},
         "0,43 | 0,08 | 0,00 | 0,51",
         "0,43 | 0,08 | 0,00 | 0,51"},
        {"Bruttobeleg",
         kopf(true, false),
         {{8.4034, 1, 0, 19}},
         "8,40 | 1,60 | 0,00 | 10,00",
         "8,40 | 1,60 | 0,00 | 10,00"},
        // the head's rate to MwSt 1, every other rate together to MwSt 2
        {"drei Sätze",
         kopf(false, false),
         {{100.0, 1, 0, 19}, {50.0, 1, 0, 7}, {20.0, 1, 0, 16}},
         "170,00 | 19,00 | 6,70 | 195,70",
         "170,00 | 19,00 | 6,70 | 195,70"},
        {"Gesamtrabatt 100",
         kopf(false, false, 100),
         {{100.0, 1, 0, 19}, {50.0, 1, 0, 7}},
         "0,00 | 0,00 | 0,00 | 0,00",
         "0,00 | 0,00 | 0,00 | 0,00"},
        {"Gesamtrabatt 10",
         kopf(false, false, 10),
         {{100.0, 1, 0, 19}},
         "90,00 | 17,10 | 0,00 | 107,10",
         "90,00 | 17,10 | 0,00 | 107,10"},
        {"ohne MwSt",
         kopf(false, true),
         {{100.0, 1, 0, 19}, {50.0, 1, 0, 7}},
         "150,00 | 0,00 | 0,00 | 150,00",
         "150,00 | 0,00 | 0,00 | 150,00"},
        {"ohne MwSt auf Bruttobeleg",
         kopf(true, true),
         {{8.4034, 1, 0, 19}},
         "8,40 | 0,00 | 0,00 | 8,40",
         "8,40 | 0,00 | 0,00 | 8,40"},
        // 0.94 francs per euro: positions are euro amounts, the head's sums francs
        {"Franken",
         kopf(false, false, 0, 0.94),
         {{100.0, 1, 0, 19}},
         "94,00 | 17,86 | 0,00 | 111,86",
         "100,00 | 19,00 | 0,00 | 119,00"},
        // amounts binary floating point cannot hold, VAT in fractions of a cent
        {"viele kleine Beträge",
         kopf(false, false),
         {{0.1, 1, 0, 19}, {0.2, 1, 0, 19}, {0.3, 1, 0, 19}, {0.15, 1, 0, 19}, {0.05, 1, 0, 19}},
         "0,80 | 0,15 | 0,00 | 0,95",
         "0,80 | 0,15 | 0,00 | 0,95"},
        // 7 % of 1,50 is exactly half a cent: ties go to the even cent (a double product gives 0,11)
        {"halber Cent",
         kopf(false, false),
         {{1.5, 1, 0, 7}},
         "1,50 | 0,00 | 0,10 | 1,60",
         "1,50 | 0,00 | 0,10 | 1,60"},
        {"Position ohne Preis",
         kopf(false, false),
         {{QVariant(), 2, 0, 19}, {10.0, 1, 0, 19}},
         "10,00 | 1,90 | 0,00 | 11,90",
         "10,00 | 1,90 | 0,00 | 11,90"},
    };
    for (const SummenFall& f : faelle) {
        const BelegSummen s = BelegSummenRechnen(f.kopf, f.positionen);
        // Without totals there is nothing to compare, so the test ends here instead of reporting
        // eight wrong amounts.
        ASSERT_TRUE(s.berechnet) << f.name;
        EXPECT_EQ(zeile(s.nettoFremd, s.mwst1, s.mwst2, s.bruttoFremd), L(f.fremd)) << f.name;
        EXPECT_EQ(zeile(s.nettoStamm, s.mwst1Stamm, s.mwst2Stamm, s.bruttoStamm), L(f.stamm)) << f.name;
    }
}

// The two zero rates behave differently. A zero voucher rate, the fifth value, only leaves
// berechnet false; a zero home rate, the sixth, raises EBelegError with a message that names the
// currency.
TEST(BelegSummenRechnen, RateZeroGivesNoTotalsAndAHomeRateOfZeroIsRefused) {
    const std::vector<PositionsWerte> eine{{100.0, 1, 0, 19}};
    EXPECT_FALSE(BelegSummenRechnen({false, false, 19, 0, 0, 1, L("EUR")}, eine).berechnet);
    try {
        BelegSummenRechnen({false, false, 19, 0, 1, 0, L("EUR")}, eine);
        FAIL() << "a home currency without rate was accepted";
    } catch (const EBelegError& e) {
        EXPECT_EQ(e.message(),
                  L("Die Standardwährung EUR hat keinen Kurs zum Euro! Bitte in den Einstellungen "
                    "ihren Kurs eintragen!"));
    }
}

// Uses the fixed rate of 1.95583 DM per euro: 1000 * 1.95583 = 1955.83, shown with a thousands
// point. Zero still yields a label, not an empty text.
TEST(BruttoDMText, TheOldCurrencyLabel) {
    EXPECT_EQ(BruttoDMText(1000), L("1.955,83 DM"));
    EXPECT_EQ(BruttoDMText(0), L("0,00 DM"));
}

// ---- over the datasets -------------------------------------------------------------------------

using BelegSummenDaten = BelegFixture;

// Net is 0.432 + 120.00 = 120.432, so 120.43. The first position's tax is 0.08208, so 0.08; the
// second, at 7 %, gives 8.40 in MwSt 2. Gross is 128.91, and times 1.95583 that is 252.13 DM.
TEST_F(BelegSummenDaten, WritesTheHeadAndThePositionsAndKeepsDecimalQuantities) {
    position(0.125, 4, 10);
    position(80.0, 1.5, QVariant(), 7);
    // Puts the cursor on row 1, so that the recNo check below can tell whether the calculation
    // came back after walking the positions. The head is put into edit by the caller, who also
    // posts it.
    pos.first();
    kopf.edit();
    QString anzeige;
    bool mwstSichtbar = false;
    // The callback is global and captures two locals by reference. It has to be cleared after the
    // call, or a later calculation would write through references to variables that no longer
    // exist.
    BelegSummenAnzeigen = [&](const QString& dm, bool sichtbar) { anzeige = dm, mwstSichtbar = sichtbar; };
    BelegSummenBerechnen(kopf, pos);
    BelegSummenAnzeigen = nullptr;
    EXPECT_EQ(kopfWert("NETTOSUMME_FREMD"), L("120,43"));
    EXPECT_EQ(kopfWert("MWST1"), L("0,08"));
    EXPECT_EQ(kopfWert("MWST2"), L("8,40"));
    EXPECT_EQ(kopfWert("GESAMTPREIS"), L("128,91"));
    EXPECT_EQ(kopfWert("GESAMTPREIS_STAMM"), L("128,91"));
    EXPECT_EQ(anzeige, L("252,13 DM"));
    EXPECT_TRUE(mwstSichtbar);
    EXPECT_EQ(pos.recNo(), 1);
    EXPECT_FALSE(SummenBerechnungLaeuft);
    kopf.post();
    c->commit();
    // Reads the voucher again after the commit, so the following checks see stored values and not
    // the datasets' buffers. The position keeps 0.432 unrounded; only the head holds cents.
    open(kBeleg);
    EXPECT_EQ(kopfWert("GESAMTPREIS"), L("128,91"));
    pos.last();
    EXPECT_EQ(pos.value(L("STUECK")).toDouble(), 1.5);
    EXPECT_EQ(geld(pos.value(L("GESAMTPREIS"))), L("120,00"));
    pos.first();
    EXPECT_DOUBLE_EQ(pos.value(L("GESAMTPREIS")).toDouble(), 0.432);
}

TEST_F(BelegSummenDaten, PositionsFollowingTheHeadAsTheEditorHoldsThem) {
    position(19.99, 3);
    position(5.0, 2, 50, 7);
    pos.close();
    pos.setSql(L("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :BELEGNR ORDER BY POSITIONSID"));
    // Ties the positions to the head: :BELEGNR is filled from the head's BELEGNR, so the
    // calculation has to work on a detail dataset that depends on the very record being edited.
    pos.setMasterSource(&kopf, L("BELEGNR"), L("BELEGNR"));
    pos.open();
    // The last row is left in edit on purpose. The calculation has to visit the other row as well
    // and then return to row 2 with its edit state intact.
    pos.last();
    pos.edit();
    kopf.edit();
    BelegSummenBerechnen(kopf, pos);
    EXPECT_EQ(pos.state(), db::DataSetState::Edit);
    EXPECT_EQ(pos.recNo(), 2);
    kopf.post();
    c->commit();
    EXPECT_EQ(geld(testdb::committed(path, L("SELECT GESAMTPREIS FROM BELEGE WHERE BELEGNR = :NR"),
                                     {{L("NR"), kBeleg}})),
              L("76,71")); // 59,97 + 5,00 net, 11,39 + 0,35 VAT
    EXPECT_EQ(testdb::committed(path,
                                L("SELECT COUNT(*) FROM BELEGPOSITIONEN WHERE BELEGNR = :NR AND "
                                  "GESAMTPREIS IS NOT NULL"),
                                {{L("NR"), kBeleg}})
                  .toInt(),
              2);
}

TEST_F(BelegSummenDaten, ThePriceRuleWaitsForEditAndCountsNullsAsZero) {
    // Discount and VAT rate are null and count as 0, so 10.00 * 2 gives 20.00. A null price is not
    // treated that way: it makes the total null.
    position(10.0, 2, QVariant(), QVariant());
    pos.first();
    const QVariant vorher = pos.value(L("GESAMTPREIS"));
    PositionsPreisBerechnen(kopf, pos); // browsing: nothing happens
    EXPECT_EQ(pos.value(L("GESAMTPREIS")), vorher);
    pos.edit();
    PositionsPreisBerechnen(kopf, pos);
    EXPECT_EQ(geld(pos.value(L("GESAMTPREIS"))), L("20,00"));
    pos.setValue(L("PREIS"), QVariant());
    PositionsPreisBerechnen(kopf, pos);
    EXPECT_TRUE(pos.value(L("GESAMTPREIS")).isNull());
}

TEST_F(BelegSummenDaten, WithoutAHomeCurrencyOrItsRateNothingIsWritten) {
    position(100.0, 1);
    struct Fall {
        const char* name;
        const char* sql;
        const char* meldung;
    } faelle[] = {
        {"keine Vorgabe", "UPDATE DEFAULTSETTINGS SET DEFAULTWAEHRUNG = 'XXX'",
         "Keine Währungsvorgabe vorhanden! Bitte in den Einstellungen eine Standardwährung festlegen!"},
        {"Kurs 0", "UPDATE WAEHRUNGEN SET KURSZUEURO = 0 WHERE KUERZEL = 'EUR'",
         "Die Standardwährung EUR hat keinen Kurs zum Euro! Bitte in den Einstellungen ihren Kurs "
         "eintragen!"},
    };
    // The change is committed and the global tables are reopened because the calculation takes the
    // home currency from them; without the reload it would still find the old setting.
    for (const Fall& f : faelle) {
        c->runCommitted(L(f.sql));
        tables->OpenGlobalTables();
        kopf.edit();
        try {
            BelegSummenBerechnen(kopf, pos);
            ADD_FAILURE() << f.name << ": no error";
        } catch (const EBelegError& e) {
            EXPECT_EQ(e.message(), L(f.meldung)) << f.name;
        }
        EXPECT_TRUE(kopf.value(L("GESAMTPREIS")).isNull()) << f.name;
        EXPECT_FALSE(SummenBerechnungLaeuft) << f.name;
        kopf.cancel();
        // Undoes the first row's change before the second row runs. If 'XXX' stayed, the second
        // row would raise the missing-default message and never reach the zero rate.
        c->runCommitted(L("UPDATE DEFAULTSETTINGS SET DEFAULTWAEHRUNG = 'EUR'"));
    }
}

TEST_F(BelegSummenDaten, AVoucherRateOfZeroWritesNoTotals) {
    position(100.0, 1);
    kopf.edit();
    // A null voucher rate counts as zero. Unlike a bad home currency it raises nothing and asks
    // nothing; the head just stays without totals.
    kopf.setValue(L("BELEGWAEHRUNG_KURSZUEURO"), QVariant());
    BelegSummenBerechnen(kopf, pos);
    EXPECT_TRUE(kopf.value(L("GESAMTPREIS")).isNull());
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(BelegSummenDaten, ARefusedPositionLeavesTheHeadAndThePositionsAsTheyWere) {
    position(10.0, 1);
    position(20.0, 1, QVariant(), 19, L("kaputt"));
    position(30.0, 1);
    // The trigger fires on updates only, so the positions can be inserted normally and the middle
    // one fails just when the calculation stores its price, after the first has been handled.
    c->script({"CREATE EXCEPTION E_TEST_KAPUTT 'Position kaputt'",
               "CREATE TRIGGER TR_TEST_KAPUTT FOR BELEGPOSITIONEN BEFORE UPDATE AS BEGIN "
               "IF (NEW.BEZEICHNUNG = 'kaputt') THEN EXCEPTION E_TEST_KAPUTT; END"});
    // A total that the positions could not produce: 1,23 after the failure proves that the head
    // was not touched. The voucher is opened again so that the head shows it.
    c->runCommitted(L("UPDATE BELEGE SET GESAMTPREIS = 1.23 WHERE BELEGNR = :NR"), {{L("NR"), kBeleg}});
    open(kBeleg);
    kopf.edit();
    pos.last();
    pos.edit();
    EXPECT_THROW(BelegSummenBerechnen(kopf, pos), db::Error);
    EXPECT_EQ(kopfWert("GESAMTPREIS"), L("1,23"));
    // The error must not skip the restoring steps: cursor on row 3, edit state, running flag and
    // enabled controls are all checked after the throw.
    EXPECT_EQ(pos.recNo(), 3);
    EXPECT_EQ(pos.state(), db::DataSetState::Edit);
    EXPECT_FALSE(SummenBerechnungLaeuft);
    EXPECT_FALSE(pos.controlsDisabled());
}

} // namespace
