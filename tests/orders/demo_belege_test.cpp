// The demo's vouchers add up as the voucher rules total them, and its open items have their invoices.
#include "tests/orders/BelegFixture.h"
#include "tests/orders/DemoDaten.h"
#include "tests/orders/RechnungPdf.h"

#include <QFile>
#include <QFileInfo>

using namespace beleg_test;

namespace {

// The base fixture supplies the connection, the open voucher in kopf and pos, and the helpers;
// only the data differs here.
struct DemoBelege : BelegFixture {
    void daten() override { DemoDatenLaden(*c); }
};

// Each voucher of status 0 is read, totalled again in memory and read once more; stored and new
// figures must agree as text.
TEST_F(DemoBelege, EveryVoucherKeepsItsTotalsWhenTotalledAgain) {
    const char* spalten[] = {"NETTOSUMME_FREMD", "MWST1",       "MWST2",       "GESAMTPREIS",
                             "NETTOSUMME_STAMM", "MWST1_STAMM", "MWST2_STAMM", "GESAMTPREIS_STAMM"};
    QList<int> belege;
    db::Sql q(&c->db, &c->tr);
    q.setSql(L("SELECT BELEGNR FROM BELEGE WHERE BELEGSTATUS = 0 ORDER BY BELEGNR"));
    q.execute();
    while (q.next())
        belege << q.value(0).toInt();
    // The numbers are collected and the query closed first, so opening and editing vouchers does
    // not run inside an open result.
    q.close();
    QSet<int> typen;
    for (int nr : belege) {
        open(nr);
        typen << kopf.value(L("BELEGTYP")).toInt();
        QStringList vorher, positionenVorher;
        for (const char* s : spalten)
            vorher << kopfWert(s);
        // Nine decimals show a change in a position far below a cent, while the fixed format keeps
        // equal amounts equal as text.
        for (pos.first(); !pos.eof(); pos.next())
            positionenVorher << QString::number(pos.value(L("GESAMTPREIS")).toDouble(), 'f', 9);
        // The head must be in edit mode before the totals are written into its fields.
        kopf.edit();
        BelegSummenBerechnen(kopf, pos);
        QStringList nachher, positionenNachher;
        for (const char* s : spalten)
            nachher << kopfWert(s);
        for (pos.first(); !pos.eof(); pos.next())
            positionenNachher << QString::number(pos.value(L("GESAMTPREIS")).toDouble(), 'f', 9);
        EXPECT_EQ(vorher, nachher) << "Beleg " << nr;
        EXPECT_EQ(positionenVorher, positionenNachher) << "Beleg " << nr;
        // Drops the recalculated head, so nothing of it is posted before the next voucher is
        // opened.
        kopf.cancel();
    }
    // Also guards the loop: with no vouchers found, typen stays empty and this fails.
    EXPECT_EQ(typen, (QSet<int>{0, 1, 2, 3, 4}));
}

// Counts the open items without a match, so 0 means all have one. Half a cent of tolerance absorbs
// rounding: 100.00 matches 100.004 but not 100.01. A NULL amount matches nothing and counts as a
// miss.
TEST_F(DemoBelege, EveryOpenItemHasItsBookedVoucherOfTheSameAmount) {
    EXPECT_EQ(
        c->scalar(
             "SELECT COUNT(*) FROM OFFENEPOSTEN O WHERE NOT EXISTS (SELECT 1 FROM BELEGE B WHERE "
             "B.BELEGNR = O.BELEGNR AND B.BELEGSTATUS = 1 AND ABS(B.GESAMTPREIS - O.BELEGBETRAG) < 0.005)")
            .toInt(),
        0);
}

// In the franc case net and total are both 756,31, so no tax is added; the other two totals lie
// above their net.
TEST_F(DemoBelege, NetGrossAndFrancVouchersPrintTheirTotals) {
    const struct {
        const char *kunde, *betrag, *netto;
    } faelle[] = {
        {"Elbtal Möbelwerkstatt GmbH", "Rechnungsbetrag 257,11 €", "Nettobetrag 223,58"},
        {"Herrn Dr. Martin Köhler", "Auftragssumme 217,90 €", "Nettobetrag 186,87"},
        {"Alpenblick Reisen AG", "Rechnungsbetrag 756,31 Fr.", "Nettobetrag 756,31"},
    };
    for (const auto& f : faelle) {
        // :K stands in both comparisons and is bound once, so a firm and a private customer are
        // found by the same query.
        const int nr = c->scalar("SELECT BELEGNR FROM BELEGE WHERE BELEGSTATUS = 0 AND (KUNDENFIRMA = :K OR "
                                 "KUNDENNAME = :K)",
                                 {{L("K"), L(f.kunde)}})
                           .toInt();
        const QString text = pdfText(rechnungPdf(&c->db, &c->tr, nr));
        EXPECT_TRUE(text.contains(L(f.betrag))) << f.kunde << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(L(f.netto))) << f.kunde << "\n" << text.toStdString();
    }
}

} // namespace
