/*
 * Prepares known customers, prices and domain endings by SQL, then lets tests run the data module
 * over them. The base fixture holds the connection and the insert helpers; ModuleFixture adds the
 * module on that same connection. SetUp does not open the module, so a test can still insert rows
 * or change settings before it calls open(). Changes made through the module's table are then
 * committed with commit() and checked with stored(), which goes by the database path instead of
 * the connection.
 */
#pragma once
// Domains on a copy of the test database: customers with their handles, name servers and free
// domains, the top-level domains ".de", ".com" (COHO, two years) and ".co.uk", DNS and redirect
// prices and the settings' defaults, written straight into the tables; every message recorded.
#include "customers/uDomainsData.h"

#include "core/uDomainNames.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

namespace domains_test {

using P = testdb::Params;

// Decodes UTF-8, so umlauts in literals such as "Bäckerei Müller" arrive as single characters;
// reading the same bytes as Latin-1 would split them in two.
inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}

struct DomainsFixture : ::testing::Test {
    const QString path = testdb::copyOf();
    // Needs path to be initialised already, which holds because members are built in declaration
    // order; keep path above it.
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        // A global flag, so it is put back to a known value before the test starts.
        ImportSilent = false;
        c->tr.startIfNeeded();
        // 1001 with two free domains, 1002 a reseller.
        customer(1001, "Bäckerei Müller", "n", 2);
        // The apostrophe works because the name is bound as a parameter; written into the SQL text
        // it would end the string literal.
        customer(1002, "O'Brien Hosting", "j", 0);
        // This and the next two statements are updates without a WHERE clause: they change all
        // rows the copied database already holds and would write nothing into an empty table.
        c->runCommitted(
            u8("UPDATE DEFAULTSETTINGS SET DEFAULTIP = '192.0.2.10', DEFAULTZONE_C_RIPE = 'ZONE-RIPE', "
               "DEFAULTTECH_C_RIPE = 'TECH-RIPE', DEFAULTZONE_C_COCO = 'ZONE-COCO', "
               "DEFAULTTECH_C_COCO = 'TECH-COCO'"));
        // Purchase, normal and reseller price differ (0.5, 1.25, 0.99), so a test can tell from
        // the resulting number which one was used.
        c->runCommitted(u8("UPDATE DNSKOSTEN SET WAEHRUNG_EK = 'EUR', PREIS_EK_PRO_MONAT = 0.5, "
                           "PREIS_VK_PRO_MONAT = 1.25, PREIS_VK_RESELLER_PRO_MONAT = 0.99"));
        c->runCommitted(u8("UPDATE REDIRECTKOSTEN SET WAEHRUNG_EK = 'EUR', PREIS_EK_PRO_MONAT = 0.3, "
                           "PREIS_VK_PRO_MONAT = 2.5, PREIS_VK_RESELLER_PRO_MONAT = 1.75, "
                           "MINDESTVERTRAGSLAUFZEIT_MONATE = 3"));
        tld(".de", "n", 0, 12, 1, 19.9, 9.9, 14.9);
        tld(".com", "j", 1, 15, 0, 29.9, 0, 24.9);
        tld(".co.uk", "n", 0, 10, 0, 25, 0, 20);
    }

    // One number serves as both ADRESSNR and KUNDENNR, and the default handles are derived from
    // it: 1001 gets DENIC-1001 and COCO-1001. The name servers are the same for all customers made
    // here, so they do not tell two customers apart. The used free domains start at 0, which
    // leaves the whole freiInsgesamt available.
    void customer(int nr, const char* firma, const char* reseller, int freiInsgesamt) {
        c->runCommitted(
            u8("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, DISPLAYNAME, KUNDE, KUNDENNR, RESELLERPREISE, "
               "HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, "
               "FREIDOMAINS_INSGESAMT, FREIDOMAINS_GENUTZT, FREIDOMAINS_SERVER, FREIDOMAINS_VHOST, "
               "DEFAULTDENICHANDLE, DEFAULTCOCO, NAMESERVER1, NAMESERVER2, NAMESERVER3, COHO1, COHO2, COHO3, "
               "COHO4) VALUES (:NR, :F, :F, 'j', :NR, :R, 'n', 'n', 'n', 0, :FI, 0, 0, 0, :DENIC, :COCO, "
               "'ns1.kunde.de', 'ns2.kunde.de', 'ns3.kunde.de', 'c1.coho.net', 'c2.coho.net', 'c3.coho.net', "
               "'c4.coho.net')"),
            {{u8("NR"), nr},
             {u8("F"), u8(firma)},
             {u8("R"), u8(reseller)},
             {u8("FI"), freiInsgesamt},
             {u8("DENIC"), u8("DENIC-%1").arg(nr)},
             {u8("COCO"), u8("COCO-%1").arg(nr)}});
    }
    // The reseller setup fee has no parameter of its own; it is half of vkSetup. For ".de" 9.9
    // becomes 4.95, for the other two endings it stays 0.
    void tld(const char* endung, const char* coho, int laufzeit, double ek, double ekSetup, double vk,
             double vkSetup, double vkReseller) {
        c->runCommitted(
            u8("INSERT INTO DOMAINARTEN (DOMAINENDUNG, COHO, LAUFZEIT, WAEHRUNG_EK, PREIS_EK, "
               "EINRICHTUNGSKOSTEN_EK, PREIS_VK_PRO_JAHR, EINRICHTUNGSKOSTEN_VK, PREIS_VK_RESELLER, "
               "EINRICHTUNGSKOSTEN_RESELLER) VALUES (:E, :C, :L, 'EUR', :EK, :EKS, :VK, :VKS, :VKR, "
               ":VKS2)"),
            {{u8("E"), u8(endung)},
             {u8("C"), u8(coho)},
             {u8("L"), laufzeit},
             {u8("EK"), ek},
             {u8("EKS"), ekSetup},
             {u8("VK"), vk},
             {u8("VKS"), vkSetup},
             {u8("VKR"), vkReseller},
             {u8("VKS2"), vkSetup / 2}});
    }
    // A domain written straight into the table, with its zone row.
    void domain(int id, const char* name, const char* endung, QVariant kundenNr, int typ = 0,
                const char* zahlungspflichtig = "j") {
        // DOMAINENDUNG keeps endung as given, while the full name is built with what
        // TopLevelDomain() returns for it. The ASCII column is derived from the full name, so
        // müller.de is stored there as xn--mller-kva.de.
        const QString n = u8(name), full = n + TopLevelDomain(u8(endung));
        // CLOSE is a reserved word in SQL and has to stay in quotes. The billed-until date is
        // fixed, so its distance from today grows with the calendar; tests should not count on
        // that gap.
        c->runCommitted(
            u8("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
               "DOMAINNAME_PLUS_ENDUNG_ASCII, DOMAINTYP, VIRTHOSTID, KUNDENNR, AKTIV, \"CLOSE\", "
               "ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, ABGERECHNET_BIS, PREIS_VK_PRO_JAHR, "
               "EINRICHTUNGSKOSTEN, PREIS_DNS_VK, PREIS_DOMAIN_EK, EINRICHTUNGSKOSTEN_DOMAIN_EK) "
               "VALUES (:ID, :N, :E, :F, :A, :T, 0, :K, 'j', 'n', :Z, 4, '2024-06-30', 0, 0, 0, 0, 0)"),
            {{u8("ID"), id},
             {u8("N"), n},
             {u8("E"), u8(endung)},
             {u8("F"), full},
             {u8("A"), DomainToPunycode(full)},
             {u8("T"), typ},
             {u8("K"), kundenNr},
             {u8("Z"), u8(zahlungspflichtig)}});
        c->runCommitted(
            u8("INSERT INTO DNSDATEN (DOMAINID, SUBDOMAINS, SUBDOMAINWWWINCLUDE) VALUES (:ID, 'n', 'n')"),
            {{u8("ID"), id}});
    }
    // Takes the path and not c, so rows changed through the module need commit() before they are
    // looked up here.
    QVariant stored(const char* sql, const P& params = {}) {
        return testdb::committed(path, u8(sql), params);
    }
};

// The data module alone on the fixture's database, data open.
struct ModuleFixture : DomainsFixture {
    // Null until open() has run; t(), f(), s() and write() all dereference it.
    std::unique_ptr<TdmDomains> dm;
    void open() {
        // The database has to be set before OpenData() can read from it. On a second open() the
        // new module is built before the assignment destroys the old one.
        dm = std::make_unique<TdmDomains>();
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    void TearDown() override {
        // The module goes first, while the base fixture's connection still exists. ImportSilent is
        // then reset so that a test that switched it on does not affect later ones.
        dm.reset();
        ImportSilent = false;
    }
    db::Table& t() { return *dm->IBDomainTable; }
    db::Field* f(const char* name) { return dm->IBDomainTable->fieldByName(QLatin1String(name)); }
    QString s(const char* name) { return f(name)->asString(); }
    // A retaining commit makes the changes permanent but keeps the transaction context, so the
    // module can go on working with its open tables.
    void commit() { c->db.defaultTransaction()->commitRetaining(); }
    // As the import writes a domain: name, ending with its handler, the columns, post.
    void write(const char* name, const char* endung, QVariant kundenNr = {}) {
        // The order matters: append() starts the new row, and the ending must be in its column
        // before the exit handler works on it. That handler is called by hand, since no control
        // loses focus here. This method makes no post() call itself, so a caller that needs the
        // row stored must see to that.
        t().append();
        t().setValue(u8("DOMAINNAME"), u8(name));
        t().setValue(u8("DOMAINENDUNG"), u8(endung));
        dm->DBLookupComboDomainEndungExit();
        // A null kundenNr skips this step; 0 is not null and would be passed on as a customer
        // number.
        if (!kundenNr.isNull()) dm->TakeCustomer(kundenNr.toInt());
    }
};

} // namespace domains_test
