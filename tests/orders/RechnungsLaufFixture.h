/*
 * Builds the database rows an invoice run depends on, hands the run a fixed date and a recording
 * display, and reads the outcome back. A test adds customers and their servers, calls starten,
 * then compares the recorded lines and outputs with what the query helpers return. SetUp goes from
 * connection to global tables to run object, as each is built on the one before. Inserts are
 * committed at once, and wert reads over a new connection, so it sees committed work only.
 * neuerLauf replaces the run object but keeps the database and the recordings, so a second run
 * adds to both.
 */
#pragma once
// The invoice run on a copy of the test database: customers from 20001 on, paying by bank
// transfer in euro at 19 %, each with what the test gives them; the run dated 15.03.2027,
// billing up to 31.03.2027, its log and outputs recorded.
#include "orders/uRechnungsLaufData.h"

#include "orders/uBuchen.h"
#include "platform/db/DataSet.h"
#include "tests/orders/BelegFixture.h"

#include <functional>
#include <memory>

namespace lauf_test {

using beleg_test::geld;
using beleg_test::L;

// Records the log and the outputs; `nachKunde` runs after each customer (progress).
struct Anzeige : IRechnungsLaufAnzeige {
    QStringList zeilen, ausgaben;
    // Gets the progress value handed to Fortschritt, not a customer number.
    std::function<void(int)> nachKunde;
    // Called after the mail is recorded, so a callback that throws still leaves its "Mail" entry
    // in ausgaben.
    std::function<void(db::DataSet&)> mail;
    void Protokoll(const QString& z) override {
        if (!z.isEmpty()) zeilen << z;
    }
    void Fortschritt(int p) override {
        if (nachKunde) nachKunde(p);
    }
    // Prints and mails share one list, so ausgaben also shows the order in which the run produced
    // them.
    void Drucken(db::DataSet& beleg, db::DataSet&) override {
        ausgaben << L("Druck %1").arg(beleg.value(L("BELEGNR")).toInt());
    }
    void PerMail(db::DataSet& beleg, db::DataSet&) override {
        ausgaben << L("Mail %1").arg(beleg.value(L("BELEGNR")).toInt());
        if (mail) mail(beleg);
    }
};

struct RechnungsLaufFixture : ::testing::Test {
    static constexpr int kKunde = 20001;
    QString path;
    std::unique_ptr<testdb::Conn> c;
    testdb::DialogRecorder dialogs;
    std::unique_ptr<TGlobalTables> tables;
    Anzeige anzeige;
    std::unique_ptr<TdmRechnungsLauf> lauf;

    // Called once per SetUp; the returned path serves every later verbinden.
    virtual QString datenbank() { return testdb::copyOf(); }
    // Who the run and the checks connect as.
    QString benutzer = QStringLiteral("SYSDBA"), passwort;
    // Reads benutzer and passwort at the time of the call: set them before SetUp to change who the
    // run connects as, afterwards to change only the checks.
    std::unique_ptr<testdb::Conn> verbinden() {
        return std::make_unique<testdb::Conn>(path, benutzer, passwort);
    }

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        path = datenbank();
        c.reset();
        c = verbinden();
        c->runCommitted(L("INSERT INTO MEHRWERTSTSAETZE (WAEHRUNG, GUELTIG_VON, GUELTIG_BIS, MWST1, MWST2, "
                          "MWST3, MWST4, VORGABE) VALUES ('EUR', '2020-01-01', '2099-12-31', '7', '19', '0', "
                          "'16', 1)"));
        c->runCommitted(L("INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAXIMALE_MAHNSTUFE, "
                          "MAHNSTUFE1_FRIST) VALUES (9001, 'Standard', 3, 10)"));
        tables.reset();
        tables = std::make_unique<TGlobalTables>(&c->db);
        tables->OpenGlobalTables();
        // A global that outlives the test, so it is cleared here and in TearDown to keep one
        // test's answers out of the next.
        KreditlimitAntworten.Zuruecksetzen();
        neuerLauf();
    }
    void TearDown() override {
        // The run goes first, while the connection and the display it points to still exist.
        lauf.reset();
        KreditlimitAntworten.Zuruecksetzen();
    }
    void neuerLauf() {
        lauf = std::make_unique<TdmRechnungsLauf>(&c->db);
        lauf->Heute = QDate(2027, 3, 15);
        lauf->Optionen.AbrechnungBis = QDate(2027, 3, 31);
        lauf->Anzeige = &anzeige;
    }
    void starten() { lauf->acStartExecute(); }

    // A customer; `spalten`/`werte` (comma-separated, in step) add or override ADRESSEN columns.
    void kunde(int nr, const QString& spalten = {}, const QString& werte = {}) {
        // namen and literale are matched by index: a column added here needs its value at the same
        // place below.
        QStringList namen{L("FIRMA"),
                          L("NAME"),
                          L("KUNDE"),
                          L("HAT_RABATTE"),
                          L("PORTO_NICHTBERECHNEN"),
                          L("NICHT_INTERVALLABRECHNEN"),
                          L("WAEHRUNG_VK"),
                          L("ZAHLUNGSART"),
                          L("RECHNUNGPERDRUCK"),
                          L("RECHNUNGPERMAIL"),
                          L("LIEFERSPERRE"),
                          L("STATUS"),
                          L("MAHNART"),
                          L("OHNEMWST")};
        QStringList literale{L("'Firma ' || :K"), L("'Meier'"), L("'j'"), L("'n'"), L("'n'"), L("'n'"),
                             L("'EUR'"),          L("'ÜBW'"),   L("'j'"), L("'n'"), L("'n'"), L("0"),
                             L("9001"),           L("'n'")};
        // The split knows no quoting, so a value must not contain a comma, and werte needs an
        // entry for each column in spalten. Values are SQL literals: text brings its own quotes,
        // as in "'n'".
        const QStringList extra = spalten.isEmpty() ? QStringList() : spalten.split(QLatin1Char(','));
        const QStringList extraWerte = werte.isEmpty() ? QStringList() : werte.split(QLatin1Char(','));
        for (int i = 0; i < extra.size(); ++i) {
            const qsizetype at = namen.indexOf(extra[i].trimmed());
            if (at >= 0)
                literale[at] = extraWerte[i].trimmed();
            else {
                namen << extra[i].trimmed();
                literale << extraWerte[i].trimmed();
            }
        }
        c->runCommitted(L("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, %1) VALUES (:K, :K, %2)")
                            .arg(namen.join(L(", ")), literale.join(L(", "))),
                        {{L("K"), nr}});
    }
    // A paying server of the customer, billed monthly (19,90) up to `bis`.
    void server(int id, int kunde, const QDate& bis = QDate(2027, 2, 28), double preis = 19.9) {
        // With the defaults and the run's 31.03.2027, one period is due: 01.03.2027 to 31.03.2027
        // at 19,90.
        c->runCommitted(
            L("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SERVER_AKTIV, KUNDE, "
              "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, "
              "EINRICHTUNG_ABGERECHNET, PREIS_VK) VALUES (:ID, 'srv' || :ID, 'n', 'j', :K, "
              "'2026-01-01', :BIS, 'j', 0, 'j', :P)"),
            {{L("ID"), id}, {L("K"), kunde}, {L("BIS"), bis}, {L("P"), preis}});
    }

    // What another workstation sees now.
    QVariant wert(const char* sql, const testdb::Params& p = {}) { return verbinden()->scalar(L(sql), p); }
    int anzahl(const char* sql, const testdb::Params& p = {}) { return wert(sql, p).toInt(); }
    // The run's invoices as "customer: total" in customer order.
    QStringList rechnungen() {
        // Each entry ends with BELEGSTATUS in brackets. Committing and starting anew lets the
        // query see what was committed since the old transaction began; startIfNeeded makes sure
        // there is one to commit. Two invoices of one customer come in no fixed order.
        QStringList r;
        db::Sql q(&c->db, &c->tr);
        c->tr.startIfNeeded();
        c->tr.commit();
        c->tr.start();
        q.setSql(
            L("SELECT KUNDENNR, GESAMTPREIS, BELEGSTATUS FROM BELEGE WHERE BELEGTYP = 0 ORDER BY KUNDENNR"));
        q.execute();
        while (q.next())
            r << L("%1: %2 (%3)").arg(q.value(0).toInt()).arg(geld(q.value(1))).arg(q.value(2).toInt());
        return r;
    }
    // The log without the run's own frame lines.
    QStringList log() const { return anzeige.zeilen; }
};

} // namespace lauf_test
