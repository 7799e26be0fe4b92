#pragma once
// Invoice runs made as the run leaves them, without the run: a RECHNUNGSLAEUFE row, invoices
// of it written through the voucher model (head from the customer, a server's January, totals)
// and booked as the run books them, and outbox rows carrying the run's id.
//
// Customers 10001 "Muster GmbH" (server 501) and 10002 "Beispiel AG" (server 502), both by bank
// transfer; both servers billed to 31.12.2026.
#include "customers/uEMail_AusgangData.h"
#include "orders/uAbrechnung.h"
#include "tests/orders/BuchenFixture.h"

#include <QDate>
#include <QDateTime>

namespace beleg_test {

struct LaufFixture : BuchenFixture {
    static constexpr int kKunde2 = 10002;
    db::Query adresse;
    TdmeMailAusgang mail;

    void daten() override {
        BuchenFixture::daten();
        c->runCommitted(
            L("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
              "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, WAEHRUNG_VK, MAHNART, STATUS) "
              "VALUES (2, 'Beispiel AG', 'Schulz', 'Beispiel AG', 'j', :K, 'j', 'n', 'n', 0, 'EUR', 9001, "
              "0)"),
            {{L("K"), kKunde2}});
        c->runCommitted(L("UPDATE ADRESSEN SET ZAHLUNGSART = 'ÜBW', OHNEMWST = 'n'"));
        for (auto [server, kunde] : {std::pair{501, kKunde}, std::pair{502, kKunde2}})
            c->runCommitted(
                L("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SERVER_AKTIV, "
                  "KUNDE, EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
                  "EINRICHTUNG_ABGERECHNET, PREIS_VK) "
                  "VALUES (:S, :N, 'j', 'j', :K, '2026-01-01', '2026-12-31', 'j', 0, 'j', 30)"),
                {{L("S"), server}, {L("N"), L("web%1").arg(server)}, {L("K"), kunde}});
    }
    void SetUp() override {
        BuchenFixture::SetUp();
        adresse.setDatabase(&c->db);
        adresse.setSql(L("SELECT * FROM ADRESSEN WHERE KUNDENNR = :KUNDENNR"));
        mail.SetDatabase(&c->db);
    }

    // A run row as step 5 of the run writes it; its id.
    int lauf(const QDate& datum, const QDate& bis, double summe) {
        const int id = GenId(c->db, L("G_RECHNUNGSLAUFID"), 1);
        c->runCommitted(
            L("INSERT INTO RECHNUNGSLAEUFE (RECHNUNGSLAUFID, DATUM, SACHBEARBEITER, ABGERECHNETBIS, "
              "GESAMTSUMME) VALUES (:ID, :D, 'SYSDBA', :B, :S)"),
            {{L("ID"), id}, {L("D"), datum}, {L("B"), bis}, {L("S"), summe}});
        return id;
    }

    // An invoice of the run for the customer: the server's period from `alt` to `bis` at 20,00
    // net, dated `datum`; booked as the run books it when asked. Its number.
    int rechnung(int laufId, int kunde, int server, bool gebucht, const QDate& datum = QDate(2027, 1, 1),
                 const QDate& alt = QDate(2026, 12, 31), const QDate& bis = QDate(2027, 1, 31)) {
        const int nr = kopfAnlegen(laufId, kunde, datum, bis);
        neuePosition(nr);
        setzen(pos, {{"ARTIKELART", L("SRV")},
                     {"BEZEICHNUNG", L("Server web%1").arg(server)},
                     {"INTERNENR", server},
                     {"ALTESABGERECHNETBIS", alt},
                     {"ABGERECHNETBIS", bis},
                     {"PREIS", 20},
                     {"RABATT", 0}});
        pos.post();
        abschliessen(nr, gebucht);
        return nr;
    }

    // An invoice of the run as the run bills it: every server of the customer through the
    // billing engine up to `bis`, dated the day after, booked.
    int abgerechnet(int laufId, int kunde, const QDate& bis) {
        const int nr = kopfAnlegen(laufId, kunde, bis.addDays(1), bis);
        TAbrechnungsDaten daten;
        daten.Lesen(c->db, &c->tr, kunde, kunde, true);
        for (daten.Server.first(); !daten.Server.eof(); daten.Server.next()) {
            neuePosition(nr);
            pos.setValue(L("ARTIKELART"), L("SRV"));
            ServerAbrechnen(kopf, pos, daten.Server, daten.Server, false, bis, daten);
            if (pos.state() == db::DataSetState::Insert) pos.post();
        }
        abschliessen(nr, true);
        return nr;
    }

    // The head from the customer under the next invoice number, posted.
    int kopfAnlegen(int laufId, int kunde, const QDate& datum, const QDate& bis) {
        const int nr = GlobalTables->NextVoucherNumber(0, &c->tr, true);
        open(nr);
        kopf.append();
        setzen(kopf, {{"BELEGNR", nr},
                      {"BELEGTYP", 0},
                      {"BELEGSTATUS", 0},
                      {"KUNDENNR", kunde},
                      {"BELEGDATUM", datum},
                      {"RECHNUNGSLAUFID", laufId},
                      {"REGELMAESSIGE_RECHNUNG", L("j")},
                      {"REGELMAESSIG_ABGERECHNET_BIS", bis},
                      {"MWST", 19},
                      {"GESAMTRABATT", 0},
                      {"BELEGWAEHRUNG_KURSZUEURO", 1},
                      {"NETTOTAGE", 14}});
        adresse.close();
        adresse.setParam(L("KUNDENNR"), kunde);
        adresse.open();
        KundeInBelegUebernehmen(kopf, adresse, kunde);
        kopf.post();
        return nr;
    }
    // A new position with the defaults the run gives it.
    void neuePosition(int nr) {
        pos.last();
        pos.append();
        setzen(pos, {{"POSITIONSID", GenId(c->db, L("G_POSITIONSID"), 1)},
                     {"BELEGNR", nr},
                     {"EINRICHTUNGSPOSITION", L("n")},
                     {"STUECK", 1},
                     {"MWST", 19}});
    }
    // Totals, commit, and the booking as the run books.
    void abschliessen(int nr, bool gebucht) {
        kopf.edit();
        BelegSummenBerechnen(kopf, pos);
        kopf.post();
        c->commitRetaining();
        if (gebucht) {
            oeffnen(nr);
            EXPECT_TRUE(buchen(false, false, true)) << nr;
            c->commitRetaining();
        }
    }

    static void setzen(db::DataSet& ds, std::initializer_list<std::pair<const char*, QVariant>> werte) {
        for (const auto& [feld, wert] : werte)
            ds.setValue(L(feld), wert);
    }

    // The run's e-mail of an invoice, sent or not.
    void email(int laufId, int kunde, int beleg, bool gesendet) {
        const int id =
            mail.QueueEMail(0, L("kunde@example.org"), L("Rechnung %1").arg(beleg), L("Anbei"),
                            L("Rechnung_%1.pdf").arg(beleg), QDateTime(QDate(2027, 1, 1), QTime(8, 0)), 0,
                            laufId, kunde, L("buchhaltung@example.org"), false, &c->tr);
        if (gesendet) c->run("UPDATE EMAIL_AUSGANG SET SENDESTATUS = 1 WHERE EMAILID = :ID", {{L("ID"), id}});
        c->commitRetaining();
    }

    QString serverBis(int server) {
        return datum("SELECT ABGERECHNET_BIS FROM SERVER WHERE SERVERID = :S", {{L("S"), server}});
    }
};

} // namespace beleg_test
