/*
 * Builds a small hosting database for each test and gives helpers to add to it and read it back.
 * The base fixture opens a connection to its own database copy and writes the customers, storage
 * types and web server; tests then add domains, hosts and SQL accounts by direct inserts. Results
 * are read through the file path rather than through that connection, so changes have to be
 * committed before they can be checked. The derived fixture puts the host data module on the same
 * connection, and its open() has to run before the accessors that use the module.
 */
#pragma once
// Virtual hosts on a copy of the test database: two customers (one billed at reseller prices),
// a supplier, two storage types, a web server and domains written straight into the tables,
// every message recorded.
#include "customers/uSQLVerwaltungData.h"
#include "customers/uVirtHostsVerwaltungData.h"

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

namespace vhost_test {

using P = testdb::Params;

struct VirtHostFixture : ::testing::Test {
    // Members are initialised in the order they are declared, so path has to stay above c, which
    // is opened with it.
    const QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;

    void SetUp() override {
        // The key and GlobalSettings are global, not part of the fixture. Setting them here before
        // each test means a value changed by one test does not carry over into the next test of
        // this fixture.
        SetSecretKey(QByteArray(32, '\x07'));
        GlobalSettings.SearchLength = 3;
        c->tr.startIfNeeded();
        // 1001 O'Brien: quarterly (2), reseller prices; 1002 Müller: monthly (0), normal prices.
        customer(1001, QStringLiteral("O'Brien Hosting"), QStringLiteral("Brien"), 2, "j");
        customer(1002, QStringLiteral("Bäckerei Müller"), QStringLiteral("Müller"), 0, "n");
        c->runCommitted(QStringLiteral("UPDATE DEFAULTSETTINGS SET DEFAULTSERVERADMIN = 'admin@firma.de'"));
        // Storage types: 601 "Web S" (interval 4, 3 mailboxes, 1 free domain, 500 MB traffic),
        // 602 "Web XL" (interval 5, 20 mailboxes, 3 free domains, no included traffic).
        storageType(601, QStringLiteral("Web S"), 3, 1, 500, 4);
        // Both types get the same prices from storageType(), so a host that changes from 601 to
        // 602 differs in its limits and interval: 3 to 20 mailboxes, 1 to 3 free domains, 4 to 5.
        storageType(602, QStringLiteral("Web XL"), 20, 3, 0, 5);
        // host() writes SERVER = 10 into its rows, so this number has to match the one there.
        c->runCommitted(QStringLiteral("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, "
                                       "SERVER_AKTIV, INDIVIDUALPREIS, FREIE_DOMAINS_DE) "
                                       "VALUES (10, 'web01', 'n', 'j', 'n', 0)"));
    }

    void customer(int nr, const QString& firma, const QString& name, int interval, const char* reseller) {
        // nr serves as both address and customer number, so a lookup by either finds the row, and
        // :F fills both FIRMA and DISPLAYNAME. RESELLER stays 'n' even when reseller prices are
        // on: the customer is billed at those prices without being a reseller. The count of free
        // domains starts at 0.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, "
                "ZAHLUNGSINTERVALL, "
                "RESELLERPREISE, RESELLER, HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, "
                "GESAMTUMSATZ, FREIDOMAINS_VHOST) VALUES (:NR, :F, :N, :F, 'j', :NR, :I, :R, 'n', 'n', 'n', "
                "'n', 0, 0)"),
            {{QStringLiteral("NR"), nr},
             {QStringLiteral("F"), firma},
             {QStringLiteral("N"), name},
             {QStringLiteral("I"), interval},
             {QStringLiteral("R"), QLatin1String(reseller)}});
    }
    // The last four arguments are all int and do not follow the column order, so a swap compiles
    // unnoticed. 601 is called with 3, 1, 500, 4: mailboxes, free domains, traffic, interval. The
    // prices are fixed in the statement: 9.9 a period and 29 for set-up, or 7.5 and 19 for
    // resellers.
    void storageType(int id, const QString& name, int pop3, int domains, int traffic, int interval) {
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO SPEICHERPLATZSORTEN (SPEICHERPLATZID, BEZEICHNUNG, MB, "
                "INKL_TRAFFIC_PRO_MONAT_IN_MB, "
                "INKL_DOMAIN, MAX_POP3, FREIE_DOMAINS_DE, FREMDBEZUG, WAEHRUNG_EK, PREIS_EK, "
                "PREIS_EINRICHTUNG_EK, PREIS_VK, PREIS_EINRICHTUNG_VK, PREIS_VK_RESELLER, "
                "PREIS_EINRICHTUNG_VK_RESELLER, MINDESTVERTRAGSLAUFZEIT_MONATE, ZAHLUNGSINTERVALL) "
                "VALUES (:ID, :N, 1000, :T, 'n', :P3, :D, 'n', 'EUR', 4, 8, 9.9, 29, 7.5, 19, 12, :I)"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("N"), name},
             {QStringLiteral("P3"), pop3},
             {QStringLiteral("D"), domains},
             {QStringLiteral("T"), traffic},
             {QStringLiteral("I"), interval}});
    }
    // A domain; type 0 parked, 2 of a host.
    void domain(int id, const QString& full, int typ = 0, int virtHost = 0, QVariant kunde = {}) {
        // The split is at the first dot and the ending keeps it: "mueller.de" becomes "mueller"
        // and ".de", "shop.co.uk" becomes "shop" and ".co.uk". The name needs a dot; without one
        // indexOf gives -1 and both parts hold the whole name.
        const int dot = full.indexOf(QLatin1Char('.'));
        // CLOSE is a reserved word in Firebird, so the column name has to stay in double quotes.
        // For a domain of a host the caller passes both typ and virtHost, as neither is derived
        // from the other.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, "
                "KUNDENNR, \"CLOSE\", AKTIV, DOMAINTYP, VIRTHOSTID, INDIVIDUALPREISE, "
                "ZAHLUNGSPFLICHTIG) VALUES (:ID, :N, :E, :F, :K, 'n', 'j', :T, :V, 'n', 'j')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("N"), full.left(dot)},
             {QStringLiteral("E"), full.mid(dot)},
             {QStringLiteral("F"), full},
             {QStringLiteral("K"), kunde},
             {QStringLiteral("T"), typ},
             {QStringLiteral("V"), virtHost}});
    }
    // A host written straight into the table.
    void host(int id, const QString& login, QVariant kunde, QVariant mainDomain = {}, int interval = 0,
              int freeDomains = 0, const char* aktiv = "j") {
        // The payment interval is stored as given and not taken from the customer, so with the
        // default 0 a host of customer 1001 is monthly although that customer pays quarterly.
        // Server 10 from SetUp is fixed.
        c->runCommitted(
            QStringLiteral("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, BENUTZER, KUNDE, HAUPTDOMAIN, "
                           "ZAHLUNGSINTERVALL, FREIE_DOMAINS_DE, ACCOUNTAKTIV, INDIVIDUALPREISE, SERVER, "
                           "GEKUENDIGT) VALUES (:ID, :B, :K, :H, :I, :D, :A, 'n', 10, 'n')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("B"), login},
             {QStringLiteral("K"), kunde},
             {QStringLiteral("H"), mainDomain},
             {QStringLiteral("I"), interval},
             {QStringLiteral("D"), freeDomains},
             {QStringLiteral("A"), QLatin1String(aktiv)}});
    }
    void sqlAccount(int id, int host, const char* coupled, int interval, const QString& login = {}) {
        // Login and database name are derived from the id, so accounts stay distinct without extra
        // arguments: id 5 gives "db5" and "shop5". The coupling flag and the interval are stored
        // independently, so an account can start with an interval that differs from its host's.
        c->runCommitted(
            QStringLiteral("INSERT INTO SQLDATEN (SQLID, VIRTUELLERHOST, SQL_LOGIN, SQL_DATENBANK, AKTIV, "
                           "KOSTEN_BERECHNEN, ZAHLUNGSINTERVALL_KOPPELN, ZAHLUNGSINTERVALL, GEKUENDIGT) "
                           "VALUES (:ID, :H, :L, :D, 'j', 'j', :C, :I, 'n')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("H"), host},
             {QStringLiteral("L"), login.isEmpty() ? QStringLiteral("db%1").arg(id) : login},
             {QStringLiteral("D"), QStringLiteral("shop%1").arg(id)},
             {QStringLiteral("C"), QLatin1String(coupled)},
             {QStringLiteral("I"), interval}});
    }
    // Reads by path and not on c, so it does not see what c's transaction has not committed yet. A
    // check made before the commit would get the old value.
    QVariant stored(const QString& sql, const P& params = {}) { return testdb::committed(path, sql, params); }
    QVariant stored(const char* sql, const P& params = {}) { return stored(QString::fromUtf8(sql), params); }
    int freeDomains(int kundenNr) {
        // toInt() turns a NULL into 0 as well, so a 0 here does not tell an empty column from a
        // count of zero.
        return stored("SELECT FREIDOMAINS_VHOST FROM ADRESSEN WHERE KUNDENNR = :K",
                      {{QStringLiteral("K"), kundenNr}})
            .toInt();
    }
    // Leaves the data set at its end, so a test has to position it again before it edits or reads
    // a row. A NULL field comes out as an empty string.
    static QStringList rows(db::DataSet& ds, const char* field) {
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.value(QLatin1String(field)).toString();
        return out;
    }
};

// The host module alone on the fixture's database, data open.
struct HostModuleFixture : VirtHostFixture {
    // Null until open() runs. It is not opened in SetUp, so a test can insert its rows first and
    // have them there when the module loads its data.
    std::unique_ptr<TdmVirtHostsVerwaltung> dm;
    void open() {
        dm = std::make_unique<TdmVirtHostsVerwaltung>();
        // The module needs its database before OpenData() can read from it. It keeps working on
        // c->db, so c has to outlive dm.
        dm->SetDatabase(&c->db);
        dm->OpenData();
    }
    // Releases the module while the connection in the base class is still alive. This override
    // does not call the base version, which does nothing at present; a TearDown added to
    // VirtHostFixture would have to be called from here.
    void TearDown() override { dm.reset(); }
    // Valid only after open(), as this and f() dereference dm without a check.
    db::Table& t() { return *dm->IBVirtHostsTable; }
    db::Field* f(const char* name) { return dm->IBVirtHostsTable->fieldByName(QLatin1String(name)); }
    // A retaining commit makes the changes visible to stored() but keeps the transaction context,
    // so the module's open data sets can go on being used.
    void commit() { c->db.defaultTransaction()->commitRetaining(); }
};

} // namespace vhost_test
