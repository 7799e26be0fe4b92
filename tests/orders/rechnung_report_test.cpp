// The invoice template prints the head's totals in the voucher's currency.
#include "tests/orders/RechnungPdf.h"

#include "core/uGlobalTables.h"
#include "core/uSecrets.h"

namespace {

using beleg_test::pdfText;
using beleg_test::rechnungPdf;

// Reads the literal as UTF-8, so that "€" and "ä" in the expectations compare as characters, not
// as single bytes.
QString L(const char* s) {
    return QString::fromUtf8(s);
}

TEST(RechnungFrf, AFrancVoucherShowsItsHeadTotalsAndSymbol) {
    SetSecretKey(QByteArray(32, '\x07'));
    const QString path = testdb::copyOf();
    testdb::Conn c(path);
    // The euro gets a symbol here so that the check for its absence at the end could find one if
    // the template printed it.
    c.run("UPDATE WAEHRUNGEN SET SYMBOL = '€' WHERE KUERZEL = 'EUR'");
    c.run("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, SYMBOL, KURSZUEURO) VALUES ('CHF', 'Franken', "
          "'Fr.', 0.94)");
    // the head's net total is a cent off the positions' sum: the head is what was booked
    c.run("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, BELEGDATUM, KUNDENNR, KUNDENNAME, MWST, "
          "OHNEMWST, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, NETTOSUMME_FREMD, MWST1, MWST2, GESAMTPREIS, "
          "REGELMAESSIGE_RECHNUNG) VALUES (5001, 0, 0, '2026-12-21', 10001, 'Frau Meier', 19, 'n', 'CHF', "
          "0.94, 108.11, 20.54, 0, 128.65, 'n')");
    // The position prices are stored before conversion: times 0.94, 100 prints as 94,00, and 10
    // and 15 below print as 9,40 and 14,10. Together that is 108,10, one cent less than the head's
    // 108,11 that has to appear.
    c.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS, MWST) "
          "VALUES (5001, 'SON', 'Einrichtung', 100, 1, 100, 19)");
    c.run("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, PREIS, STUECK, GESAMTPREIS, MWST) "
          "VALUES (5001, 'SON', 'Support', 10, 1.5, 15, 19)");
    c.commit();
    // The report is handed this transaction, so a new one is begun after the commit.
    c.tr.start();
    TGlobalTables tables(&c.db);
    tables.OpenGlobalTables();
    const QString text = pdfText(rechnungPdf(&c.db, &c.tr, 5001));
    for (const char* expected :
         {"Gesamt Fr.", "1 94,00 19 % 94,00", "1,5 9,40 19 % 14,10", "Nettobetrag 108,11",
          "zzgl. 19 % MwSt. 20,54", "Rechnungsbetrag 128,65 Fr."})
        EXPECT_TRUE(text.contains(L(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(L("€"))) << text.toStdString();
    // MWST2 is 0 on this voucher, so the text about other rates has to be absent.
    EXPECT_FALSE(text.contains(L("anderen Sätzen"))) << text.toStdString();
}

} // namespace
