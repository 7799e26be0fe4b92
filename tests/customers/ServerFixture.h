/*
 * Fills a database copy with a small set of customers, a supplier, storage types and traffic
 * packages, then runs the server data module over it. SetUp writes the shared rows, and a test
 * adds its servers with server() before or after opening the module. ModuleFixture builds the
 * module on the same connection when open() is called. Results are checked with stored() and
 * count(), which go by the database path, so changes made through the module have to be committed
 * first.
 */
#pragma once
// Servers on a copy of the test database: customers, a supplier, storage types and traffic
// packages written straight into the tables, every message recorded.
#include "customers/uServerVerwaltungData.h"

#include "core/uGlobalSettings.h"
#include "core/uSecrets.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QDate>

#include <gtest/gtest.h>

namespace server_test {

using P = testdb::Params;

struct ServerFixture : ::testing::Test {
    const QString path = testdb::copyOf();
    // Opens the copy that path names, so path must stay declared above it.
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        // Global state that outlasts a single test, so it is set again before each one.
        GlobalSettings.SearchLength = 3;
        c->tr.startIfNeeded();
        // Customers 1001 (quarterly, reseller prices) and 1002, supplier 3001 (no customer).
        customer(1001, QStringLiteral("O'Brien Hosting"), 2, QStringLiteral("j"));
        // The opposite of 1001 in both respects, interval (0 against 2) and reseller prices ('n'
        // against 'j'), so a result shows whose settings were used.
        customer(1002, QStringLiteral("Krause Webdesign"), 0, QStringLiteral("n"));
        // KUNDE is 'n' and KUNDENNR is 0, so this address can show whether a selection of
        // customers wrongly takes in a pure supplier.
        c->runCommitted(QStringLiteral(
            "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, DISPLAYNAME, KUNDE, KUNDENNR, LIEFERANT, LIEFERANTENNR, "
            "HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) "
            "VALUES (3001, 'Rechenzentrum Nord', 'Rechenzentrum Nord', 'n', 0, 'j', 3001, 'n', 'n', 'n', "
            "0)"));
        // With a rate of 2 a converted amount differs clearly from the original: 10 becomes 5 or
        // 20, depending on the direction, so a skipped conversion is noticed.
        c->runCommitted(QStringLiteral("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, KURSZUEURO) "
                                       "VALUES ('USD', 'US-Dollar', 2)"));
        // Storage types: 501 without, 502 with an included domain.
        storageType(501, QStringLiteral("Web M"), QStringLiteral("n"));
        // Differs from 501 in name and INKL_DOMAIN alone; prices, space and traffic are equal, so
        // a different outcome comes from the included domain.
        storageType(502, QStringLiteral("Web L mit Domain"), QStringLiteral("j"));
        c->runCommitted(QStringLiteral(
            "INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG, ABRECHNUNGSART, KUNDE) VALUES "
            "(701, 'Allgemein 10 GB', 0, NULL)"));
        // Bound to customer 1002, while 701 has no customer. A test can thus compare what is
        // offered to 1002 with what is offered to 1001.
        c->runCommitted(QStringLiteral(
            "INSERT INTO TRAFFICPAKETE (TRAFFICPAKET_ID, BEZEICHNUNG, ABRECHNUNGSART, KUNDE) VALUES "
            "(702, 'Nur Krause', 0, 1002)"));
    }

    // The number is stored as both ADRESSNR and KUNDENNR. Street, postcode and town are the same
    // for all customers made here, so tests must tell them apart by number or name.
    void customer(int nr, const QString& firma, int interval, const QString& resellerPreise) {
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, DISPLAYNAME, KUNDE, KUNDENNR, STRASSE, "
                "LANDESKENNZAHL, PLZ, ORT, ZAHLUNGSINTERVALL, RESELLERPREISE, HAT_RABATTE, "
                "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, FREIDOMAINS_SERVER) "
                "VALUES (:NR, :F, :F, 'j', :NR, 'Hafenstr. 1', 'D', '24103', 'Kiel', :I, :R, 'n', 'n', "
                "'n', 0, 0)"),
            {{QStringLiteral("NR"), nr},
             {QStringLiteral("F"), firma},
             {QStringLiteral("I"), interval},
             {QStringLiteral("R"), resellerPreise}});
    }
    void storageType(int id, const QString& name, const QString& inklDomain) {
        // The six prices are all different: 10 and 20 for purchase, 15 and 49 for sale, 12 and 39
        // for resellers, the setup fee second in each pair. A price found in a server row
        // therefore shows which column it came from.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, MB, "
                "INKL_TRAFFIC_PRO_MONAT_IN_MB, INKL_DOMAIN, WAEHRUNG_EK, PREIS_EK, PREIS_EINRICHTUNG_EK, "
                "PREIS_VK, PREIS_EINRICHTUNG_VK, PREIS_VK_RESELLER, PREIS_EINRICHTUNG_VK_RESELLER, "
                "ZAHLUNGSINTERVALL) VALUES (:ID, :N, 2000, 5000, :D, 'EUR', 10, 20, 15, 49, 12, 39, 4)"),
            {{QStringLiteral("ID"), id}, {QStringLiteral("N"), name}, {QStringLiteral("D"), inklDomain}});
    }
    // A server written straight into the table; ip: one address (none when empty).
    void server(int id, const QString& name, const char* virtuell, QVariant kunde, const QString& ip = {},
                QVariant dedServer = {}) {
        // A null kunde is stored as NULL, and so is dedServer when it is left out. The server
        // starts active, without an individual price and with no free .de domains.
        c->runCommitted(
            QStringLiteral("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, KUNDE, "
                           "DEDSERVER, SERVER_AKTIV, INDIVIDUALPREIS, FREIE_DOMAINS_DE) "
                           "VALUES (:ID, :N, :V, :K, :D, 'j', 'n', 0)"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("N"), name},
             {QStringLiteral("V"), QString::fromLatin1(virtuell)},
             {QStringLiteral("K"), kunde},
             {QStringLiteral("D"), dedServer}});
        // Runs after the server row exists, because the address refers to it by SERVERID. A test
        // that needs a second address inserts another SERVERIPS row with the same id.
        if (!ip.isEmpty())
            c->runCommitted(QStringLiteral("INSERT INTO SERVERIPS (SERVERID, IP) VALUES (:ID, :IP)"),
                            {{QStringLiteral("ID"), id}, {QStringLiteral("IP"), ip}});
    }
    QVariant stored(const QString& sql, const P& params = {}) { return testdb::committed(path, sql, params); }
    // Meant for queries that return one number; a NULL result also comes out as 0.
    int count(const char* sql, const P& params = {}) {
        return stored(QString::fromUtf8(sql), params).toInt();
    }
};

// The data module alone on the fixture's database, data open.
struct ModuleFixture : ServerFixture {
    // Empty until open() is called, and t() and f() dereference it, so open() comes first in a
    // test.
    std::unique_ptr<TdmServerVerwaltung> dm;
    void open() {
        dm = std::make_unique<TdmServerVerwaltung>();
        // Has to come before OpenData(), which reads from the database set here.
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    // Destroys the module before the connection it works on, which belongs to the base fixture and
    // is released later.
    void TearDown() override { dm.reset(); }
    db::Table& t() { return *dm->IBServerTable; }
    db::Field* f(const char* name) { return dm->IBServerTable->fieldByName(QLatin1String(name)); }
    // Makes posted changes visible to stored() and count(). The retaining form keeps the
    // transaction context, so the module's tables can stay in use afterwards.
    void commit() { c->db.defaultTransaction()->commitRetaining(); }
};

} // namespace server_test
