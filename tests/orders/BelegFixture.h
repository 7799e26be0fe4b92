#pragma once
// A voucher of a customer on a copy of the test database: its head and positions as datasets,
// registered as the current editor's, the global tables open on the same attachment.
#include "orders/uBelegModell.h"

#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/Query.h"
#include "platform/vcl/SysUtils.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

namespace beleg_test {

inline QString L(const char* s) {
    return QString::fromUtf8(s);
}
// An amount as the clerk reads it: "1.234,56".
inline QString geld(const QVariant& v) {
    return v.isNull() ? L("leer") : vcl::FormatFloat(L("#,##0.00"), v.toDouble());
}

struct BelegFixture : ::testing::Test {
    static constexpr int kKunde = 10001;
    static constexpr int kBeleg = 700001;
    const QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;
    std::unique_ptr<TGlobalTables> tables;
    db::Query kopf, pos;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        c->tr.startIfNeeded();
        daten();
        tables = std::make_unique<TGlobalTables>(&c->db);
        tables->OpenGlobalTables();
        kopf.setDatabase(&c->db);
        kopf.setSql(L("SELECT * FROM BELEGE WHERE BELEGNR = :NR"));
        kopf.setKeyLinks({L("BELEGNR")});
        pos.setDatabase(&c->db);
        pos.setSql(L("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :NR ORDER BY POSITIONSID"));
        pos.setKeyLinks({L("POSITIONSID")});
        open(kBeleg);
        AktuellerBelegEditor = {&kopf, &pos};
    }
    // The customer 10001 with voucher 700001, and the franc as a second currency.
    virtual void daten() {
        c->runCommitted(
            L("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
              "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, WAEHRUNG_VK) "
              "VALUES (1, 'Muster GmbH', 'Meier', 'Muster GmbH', 'j', :K, 'j', 'n', 'n', 0, 'EUR')"),
            {{L("K"), kKunde}});
        c->runCommitted(L("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, SYMBOL, KURSZUEURO) "
                          "VALUES ('CHF', 'Schweizer Franken', 'Fr.', 0.94)"));
        beleg(kBeleg);
    }
    void TearDown() override {
        AktuellerBelegEditor = {};
        ImportSilent = false;
        CurrentImporter = nullptr;
    }
    // A voucher of the customer: net, 19 %, euro, open invoice unless the extra columns say else.
    void beleg(int nr, const QString& columns = {}, const QString& values = {}) {
        c->runCommitted(
            L("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, MWST, OHNEMWST, "
              "BRUTTOBELEG, GESAMTRABATT, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, "
              "REGELMAESSIGE_RECHNUNG%1) VALUES (:NR, 0, 0, :K, '2026-12-01', 19, 'n', 'n', 0, "
              "'EUR', 1, 'n'%2)")
                .arg(columns, values),
            {{L("NR"), nr}, {L("K"), kKunde}});
    }
    void open(int nr) {
        kopf.close();
        pos.close();
        kopf.setParam(L("NR"), nr);
        pos.setParam(L("NR"), nr);
        kopf.open();
        pos.open();
    }
    // A position appended and posted: price, quantity, discount, VAT rate.
    void position(const QVariant& preis, double stueck, const QVariant& rabatt = {},
                  const QVariant& mwst = 19, const QString& text = L("Leistung")) {
        pos.append();
        pos.setValue(L("POSITIONSID"), GenId(c->db, L("G_POSITIONSID"), 1));
        pos.setValue(L("BELEGNR"), kopf.value(L("BELEGNR")));
        pos.setValue(L("ARTIKELART"), L("SON"));
        pos.setValue(L("BEZEICHNUNG"), text);
        pos.setValue(L("PREIS"), preis);
        pos.setValue(L("STUECK"), stueck);
        pos.setValue(L("RABATT"), rabatt);
        pos.setValue(L("MWST"), mwst);
        pos.post();
    }
    QString kopfWert(const char* column) { return geld(kopf.value(L(column))); }
};

} // namespace beleg_test
