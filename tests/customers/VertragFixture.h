/*
 * Adds contract test data to the server fixture: two more customers, a supplier that sells in
 * dollars, and three services that differ in how they are priced. SetUp runs the base set-up first
 * and then fills the catalogue through the same connection c. Tests add their own services,
 * networks and change-log rows with the insert helpers, which bypass the application's own data
 * modules. They then read a displayed contract list back as plain strings to compare it.
 */
#pragma once
// Services and class-C networks on the server fixture's customers and supplier, with a small
// service catalogue, written straight into the tables.
#include "tests/customers/ServerFixture.h"

namespace vertrag_test {

using server_test::P;

struct VertragFixture : server_test::ServerFixture {
    void SetUp() override {
        // Must come first: the calls below use the connection c and the customer() helper of the
        // base class, and the update of address 3001 needs its row to exist. An UPDATE that
        // matches no row raises no error, so a wrong order would leave the currency unchanged
        // without a message.
        ServerFixture::SetUp();
        // 1001 O'Brien Hosting (quarterly, reseller prices), 1002 Krause Webdesign (monthly).
        customer(1003, QStringLiteral("Müller Söhne"), 4, QStringLiteral("n"));
        // The apostrophe would end an SQL string literal, so a statement built as text from this
        // name works only if the quote is doubled.
        customer(1004, QStringLiteral("O'Neil Media"), 0, QStringLiteral("n"));
        c->runCommitted(QStringLiteral("UPDATE ADRESSEN SET WAEHRUNG_VK = 'USD' WHERE ADRESSNR = 3001"));
        // 801 flat-price job, 802 bought-in monthly contract (yearly), 803 hourly support.
        catalogue(801, "Einrichtung pauschal", "n", "n", 0, 0, {40, 0, 0, 0}, {99, 0, 0, 0}, {79, 0, 0, 0});
        // Only the monthly price is set, and it differs by price list: 20 to buy, 49.5 normal,
        // 39.9 for resellers. The amount in a result therefore shows which list was used.
        catalogue(802, "Wartung Monatsvertrag", "j", "j", 4, 12, {0, 0, 0, 20}, {0, 0, 0, 49.5},
                  {0, 0, 0, 39.9});
        // A day costs 560 and an hour 75, so a day is not a whole number of hours and the two
        // prices cannot be mistaken for each other.
        catalogue(803, "Support Stunde", "n", "n", 0, 0, {0, 30, 200, 0}, {0, 75, 560, 0}, {0, 60, 450, 0});
    }

    // The lines of a contract list, top to bottom.
    static QStringList listTexts(db::DataSet& index) {
        // The walk starts at first(), so the cursor's earlier position does not matter. It ends at
        // eof, so a caller that needs a current row afterwards has to move the cursor again.
        QStringList lines;
        for (index.first(); !index.eof(); index.next())
            lines << index.value(QStringLiteral("LISTTEXT")).toString();
        return lines;
    }
    // The catalogue calls fill this by position, so the order of the fields is part of their
    // meaning: {0, 30, 200, 0} is 30 per hour and 200 per day. Reordering the fields would
    // silently shift the prices.
    struct Prices {
        double einmalig, proStd, proTag, monatlich;
    };
    // The contract flag comes before the bought-in flag here, while the column list below has them
    // the other way round. Both are 'j' or 'n' strings, so swapped arguments still compile.
    void catalogue(int id, const char* name, const char* vertrag, const char* fremdbezug, int interval,
                   int laufzeit, Prices ek, Prices vk, Prices reseller) {
        // E, V and R stand for the buying, selling and reseller prices, and the digits 1 to 4
        // follow the field order of Prices. A new price needs its column, its placeholder and its
        // binding together.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO DIENSTLEISTUNGEN (DIENSTLEISTUNGSID, BEZEICHNUNG, FREMDBEZUG, WAEHRUNG_EK, "
                "VERTRAG, BUCHUNGSINTERVALL, MINDESTVERTRAGSLAUFZEIT_MONATE, PREIS_EK_EINMALIG, "
                "PREIS_EK_PRO_STD, PREIS_EK_PRO_TAG, PREIS_EK_MONATLICH, PREIS_VK_EINMALIG, "
                "PREIS_VK_PRO_STD, "
                "PREIS_VK_PRO_TAG, PREIS_VK_MONATLICH, PREIS_VK_EINMALIG_RESELLER, "
                "PREIS_VK_PRO_STD_PRO_RESELLER, PREIS_VK_PRO_TAG_PRO_RESELLER, PREIS_VK_MONATLICH_RESELLER) "
                "VALUES (:ID, :N, :FB, 'EUR', :V, :I, :L, :E1, :E2, :E3, :E4, :V1, :V2, :V3, :V4, :R1, :R2, "
                ":R3, :R4)"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("N"), QString::fromUtf8(name)},
             {QStringLiteral("FB"), QString::fromLatin1(fremdbezug)},
             {QStringLiteral("V"), QString::fromLatin1(vertrag)},
             {QStringLiteral("I"), interval},
             {QStringLiteral("L"), laufzeit},
             {QStringLiteral("E1"), ek.einmalig},
             {QStringLiteral("E2"), ek.proStd},
             {QStringLiteral("E3"), ek.proTag},
             {QStringLiteral("E4"), ek.monatlich},
             {QStringLiteral("V1"), vk.einmalig},
             {QStringLiteral("V2"), vk.proStd},
             {QStringLiteral("V3"), vk.proTag},
             {QStringLiteral("V4"), vk.monatlich},
             {QStringLiteral("R1"), reseller.einmalig},
             {QStringLiteral("R2"), reseller.proStd},
             {QStringLiteral("R3"), reseller.proTag},
             {QStringLiteral("R4"), reseller.monatlich}});
    }
    // A service written straight into the table.
    void service(int id, QVariant kunde, QVariant dienstleistung, const char* vertrag, const QDate& datum) {
        // The row is payable and not cancelled; a test that needs another state has to update it
        // afterwards.
        c->runCommitted(
            QStringLiteral("INSERT INTO DIENSTLEISTUNGSDATEN (ID, KUNDE, DIENSTLEISTUNG, VERTRAG, "
                           "DATUM, ZAHLUNGSPFLICHTIG, GEKUENDIGT) VALUES (:ID, :K, :D, :V, :DT, "
                           "'j', 'n')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("K"), kunde},
             {QStringLiteral("D"), dienstleistung},
             {QStringLiteral("V"), QString::fromLatin1(vertrag)},
             {QStringLiteral("DT"), datum}});
    }
    // A change-log row of a record, as the change-log triggers write it (the view shows it).
    void changeLog(int logId, const char* table, int record, const char* field,
                   const QString& newValue = QStringLiteral("neu")) {
        // One call writes a header row and one detail row for a single field, tied together by
        // logId. The header names the table and the record, the detail holds the field with 'alt'
        // as its old value.
        c->runCommitted(
            QStringLiteral("INSERT INTO CHANGELOG (CHANGELOG_ID, RECORD_ID, RECORD_VER, CHANGEDATE, "
                           "TABLENAME, USER_LOGIN, OPERATION) VALUES (:ID, :R, 1, CURRENT_TIMESTAMP, "
                           ":T, 'SYSDBA', 'U')"),
            {{QStringLiteral("ID"), logId},
             {QStringLiteral("R"), record},
             {QStringLiteral("T"), QString::fromLatin1(table)}});
        c->runCommitted(QStringLiteral("INSERT INTO CHANGELOG_DETAILS (CHANGELOG_ID, FIELDNAME, OLDVALUE, "
                                       "NEWVALUE) VALUES (:ID, :F, 'alt', :N)"),
                        {{QStringLiteral("ID"), logId},
                         {QStringLiteral("F"), QString::fromLatin1(field)},
                         {QStringLiteral("N"), newValue}});
    }
    // A class-C network written straight into the table.
    void network(int id, const char* displayIndex, QVariant kunde, const char* von = "") {
        // The network starts active and not cancelled, and von fills just the start address; no
        // end address is written.
        c->runCommitted(
            QStringLiteral("INSERT INTO CLASSC_DATEN (CLASSC_ID, DISPLAYINDEX, KUNDE, NET_IP_VON, "
                           "AKTIV, GEKUENDIGT) VALUES (:ID, :D, :K, :V, 'j', 'n')"),
            {{QStringLiteral("ID"), id},
             {QStringLiteral("D"), QString::fromUtf8(displayIndex)},
             {QStringLiteral("K"), kunde},
             {QStringLiteral("V"), QString::fromLatin1(von)}});
    }
};

} // namespace vertrag_test
