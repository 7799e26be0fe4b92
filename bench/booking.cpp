// Measures BelegBuchen as the invoice run calls it (datasets, the voucher lock, committed per
// customer) over invoices of five contract positions (five servers of the customer, one
// period each), against the same writes as prepared statements: the open item, the status, the
// booking procedure, the context and the journal row. A scratch database made from the template
// and the patch chain.
//   bench_booking [DIR] [INVOICES]   (default 10000 invoices, five per customer)
#include "bench/BenchDb.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "orders/uBuchen.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// Books invoices in two ways and prints their times side by side: through BelegBuchen on open
// datasets, and through seven prepared statements per invoice. daten first makes customers for
// both ways in two separate number ranges, so neither way meets an invoice the other has booked.
// mitModul and vorbereitet both commit once per customer, which keeps the number of commits equal.
// The second way is the baseline of the printed ratio.
constexpr int kProKunde = 5;
// Also the number of servers per customer, as each invoice has one position for each server.
constexpr int kPositionen = 5;

// The SQL text must be read as UTF-8, because the payment type 'ÜBW' in it is not plain ASCII.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Customers from `first` on, each with five servers and five open invoices of the five
// servers' next periods.
void daten(db::Database& d, db::Transaction& t, int first, int kunden) {
    db::Sql adr(&d, &t), srv(&d, &t), kopf(&d, &t), pos(&d, &t);
    adr.setSql(S(
        "INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS) VALUES (:K, 'j', :K, 'Kunde', 0)"));
    srv.setSql(S("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, ABGERECHNET_BIS) VALUES (:S, 'srv', :K, "
                 "'2026-12-31')"));
    // The total fits the positions inserted below: five of 10 each make 50, and 19 percent tax
    // brings that to 59.5.
    kopf.setSql(
        S("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, ZAHLUNGSART, NETTOTAGE, "
          "GESAMTPREIS, GESAMTPREIS_STAMM, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, REGELMAESSIGE_RECHNUNG, "
          "KUNDENFIRMA) VALUES (:NR, 0, 0, :K, :D, 'ÜBW', 14, 59.5, 59.5, 'EUR', 1, 'j', 'Kunde')"));
    pos.setSql(
        S("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, INTERNENR, EINRICHTUNGSPOSITION, "
          "ALTESABGERECHNETBIS, ABGERECHNETBIS, STUECK, PREIS, MWST, GESAMTPREIS) VALUES (:NR, 'SRV', "
          "'Server', :S, 'n', :ALT, :BIS, 1, 10, 19, 10)"));
    for (int k = first; k < first + kunden; ++k) {
        adr.setParam(S("K"), k);
        adr.execute();
        for (int s = 0; s < kPositionen; ++s) {
            // Server and invoice ids are the customer number times 10 plus an index, so neither
            // constant may exceed 10 or customers would share ids. Customer 10000 has servers and
            // invoices 100000 to 100004.
            srv.setParam(S("S"), k * 10 + s);
            srv.setParam(S("K"), k);
            srv.execute();
        }
        for (int i = 0; i < kProKunde; ++i) {
            const int nr = k * 10 + i;
            // The first invoice starts at 2026-12-31, the date the servers are billed up to, and
            // runs to 2027-01-31; each further invoice starts a month later.
            const QDate alt = QDate(2026, 12, 31).addMonths(i);
            kopf.setParam(S("NR"), nr);
            kopf.setParam(S("K"), k);
            kopf.setParam(S("D"), QDate(2027, 1, 1).addMonths(i));
            kopf.execute();
            for (int s = 0; s < kPositionen; ++s) {
                pos.setParam(S("NR"), nr);
                pos.setParam(S("S"), k * 10 + s);
                pos.setParam(S("ALT"), alt);
                pos.setParam(S("BIS"), alt.addMonths(1));
                pos.execute();
            }
        }
    }
    // Commits the test data before anything is timed and opens a new transaction for what follows.
    t.commit();
    t.start();
}

// The run's way: per customer its row, its invoices and each one's item detail.
void mitModul(db::Database& d, db::Transaction& t, int first, int kunden) {
    db::Query kunde, kopf, op, za;
    for (db::Query* q : {&kunde, &kopf, &op, &za})
        q->setDatabase(&d);
    kunde.setSql(S("SELECT * FROM ADRESSEN WHERE KUNDENNR = :K"));
    kunde.setKeyLinks({S("KUNDENNR")});
    kopf.setSql(S("SELECT * FROM BELEGE WHERE KUNDENNR = :K ORDER BY BELEGNR"));
    kopf.setKeyLinks({S("BELEGNR")});
    op.setSql(S("SELECT * FROM OFFENEPOSTEN WHERE BELEGNR = :BELEGNR"));
    op.setKeyLinks({S("OPNR")});
    // Ties op to the voucher kopf stands on, so BelegBuchen gets the open items of the invoice
    // being booked.
    op.setMasterSource(&kopf, S("BELEGNR"), S("BELEGNR"));
    za.setSql(S("SELECT * FROM ZAHLUNGSARTEN"));
    za.setKeyLinks({S("ZAHLUNGSART")});
    // Does not depend on the customer, so it is opened once and serves the whole run.
    za.open();
    for (int k = first; k < first + kunden; ++k) {
        // Closed before the parameter changes, so that the open below runs the query for the new
        // customer.
        kunde.close();
        kopf.close();
        kunde.setParam(S("K"), k);
        kopf.setParam(S("K"), k);
        kunde.open();
        kopf.open();
        op.open();
        for (kopf.first(); !kopf.eof(); kopf.next())
            BelegBuchen(kunde, kopf, op, true, false, true, za);
        // One commit for the customer's five invoices. The retaining form keeps the transaction
        // going, and za is used on without being reopened.
        t.commitRetaining();
    }
}

// The same writes as prepared statements.
void vorbereitet(db::Database& d, db::Transaction& t, int first, int kunden) {
    db::Sql lock(&d, &t), ctx(&d, &t), item(&d, &t), status(&d, &t), proc(&d, &t), journal(&d, &t),
        leave(&d, &t);
    lock.setSql(S("EXECUTE PROCEDURE SP_LOCK_BELEG :NR"));
    // The context row goes in before the writes and is deleted by its id after them, so it exists
    // while they run.
    ctx.setSql(S("INSERT INTO CHANGELOG_CONTEXTS (CONTEXT, CONTEXT_ID, USER_LOGIN) VALUES ('Beleg/Buchen', "
                 ":ID, USER)"));
    // Copies the amounts and customer data from the voucher inside the database, so the invoice
    // number is the one parameter. The fixed 14 days match the NETTOTAGE that daten gives each
    // invoice.
    item.setSql(
        S("INSERT INTO OFFENEPOSTEN (OPNR, BELEGTYP, OPART, ABGESCHLOSSEN, LASTSCHRIFT, ABBUCHUNG, "
          "KREDITKARTE, "
          "BISHERBEZAHLT, MAHNSTUFE, MAHNEN, MAHNGEBUEHRBERECHNEN, UNEINBRINGLICH, RLV_BERECHNEN, "
          "MAHNBESCHEID, GUTHABEN_RUECKUEBERWEISUNG, BELEGNR, BELEGDATUM, BELEGWAEHRUNG, "
          "BELEGWAEHRUNG_KURSZUEURO, KUNDENNR, BELEGBETRAG, KUNDENFIRMA, ZAHLUNGSART, TAGENETTO, "
          "NAECHSTEMAHNUNG, FAELLIGAM) SELECT GEN_ID(G_OFFENEPOSTENID, 1), 0, 0, 'n', 'n', 'n', 'n', 0, 0, "
          "'j', 'j', 'n', 'j', 'n', 'n', B.BELEGNR, B.BELEGDATUM, B.BELEGWAEHRUNG, "
          "B.BELEGWAEHRUNG_KURSZUEURO, B.KUNDENNR, B.GESAMTPREIS, B.KUNDENFIRMA, B.ZAHLUNGSART, B.NETTOTAGE, "
          "B.BELEGDATUM + 14, B.BELEGDATUM + 14 FROM BELEGE B WHERE B.BELEGNR = :NR"));
    status.setSql(S("UPDATE BELEGE SET BELEGSTATUS = 1 WHERE BELEGNR = :NR"));
    proc.setSql(S("EXECUTE PROCEDURE SP_RECHNUNG_BUCHEN :NR"));
    journal.setSql(
        S("INSERT INTO JOURNAL (\"action_type\", \"context\", \"description\", \"object_majorid\", "
          "\"object_minorid\", \"occured_at\") VALUES (2, 'Beleg/Buchen', 'Beleg gebucht', 'VOU', :NR, "
          "CURRENT_TIMESTAMP)"));
    leave.setSql(S("DELETE FROM CHANGELOG_CONTEXTS WHERE CONTEXT_ID = :ID"));
    for (int k = first; k < first + kunden; ++k) {
        for (int i = 0; i < kProKunde; ++i) {
            const int nr = k * 10 + i;
            const int id = GenId(d, S("G_CHANGELOG_CONTEXT_ID"), 1);
            lock.setParam(S("NR"), nr);
            lock.execute();
            ctx.setParam(S("ID"), id);
            ctx.execute();
            // These four share the parameter :NR and run in this order, after the lock and inside
            // the context.
            for (db::Sql* q : {&item, &status, &proc, &journal}) {
                q->setParam(S("NR"), nr);
                q->execute();
            }
            leave.setParam(S("ID"), id);
            leave.execute();
        }
        t.commitRetaining();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // At least five invoices, so that there is one customer to book even if the argument is 0 or
    // not a number.
    const int rechnungen = argc > 2 ? std::max(kProKunde, std::atoi(argv[2])) : 10000;
    const int kunden = rechnungen / kProKunde;
    const QString path = dir + S("/bench_booking.fdb");
    try {
        SetSecretKey(QByteArray(32, '\x07'));
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, path);
        TGlobalTables tables(&d);
        tables.OpenGlobalTables();
        // With the default of 10000 invoices there are 2000 customers per way: 10000 to 11999 for
        // BelegBuchen and 12000 to 13999 for the prepared statements.
        daten(d, t, 10000, kunden);
        daten(d, t, 10000 + kunden, kunden);

        QElapsedTimer timer;
        timer.start();
        mitModul(d, t, 10000, kunden);
        const qint64 modul = timer.elapsed();
        timer.restart();
        vorbereitet(d, t, 10000 + kunden, kunden);
        const qint64 roh = timer.elapsed();
        t.commit();
        // Counts the items of both ways together, while the other numbers in the printed line are
        // per way.
        const int gebucht = db::Sql::scalar(&d, &t, S("SELECT COUNT(*) FROM OFFENEPOSTEN")).toInt();
        t.commit();
        auto proSekunde = [&](qint64 ms) { return ms ? 1000.0 * rechnungen / double(ms) : 0.0; };
        std::printf("%d invoices of %d contract positions each way, %d items written\n", rechnungen,
                    kPositionen, gebucht);
        std::printf("%-34s %10s %14s %8s\n", "way", "ms", "invoices/s", "ratio");
        // Above 1 means BelegBuchen took longer: 6000 ms against 2000 ms print 3.00.
        std::printf("%-34s %10lld %14.1f %8.2f\n", "BelegBuchen (datasets, lock)", modul, proSekunde(modul),
                    roh ? double(modul) / double(roh) : 0.0);
        std::printf("%-34s %10lld %14.1f %8.2f\n", "prepared statements", roh, proSekunde(roh), 1.0);
        // Closes the connection before the database file is deleted below.
        d.disconnect();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_booking: %s\n", e.what());
        return 1;
    }
    QFile::remove(path);
    return 0;
}
