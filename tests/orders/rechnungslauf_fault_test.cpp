// The invoice run killed (SIGKILL) at random moments, client/server: after each kill nothing is
// billed twice, no customer is half billed, an outbox row exists exactly where the journal says
// the invoice was mailed, and the next run starts at once. The run restarted after the last kill
// ends with the invoices an uninterrupted run makes on a copy of the start database.
#include "orders/uRechnungsLaufData.h"
#include "tests/support/TestDb.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString L(const char* s) {
    return QString::fromUtf8(s);
}

constexpr int kKunden = 300;

// Customers 30001.. with a server and a domain each, due since March; every invoice is mailed.
void Anlegen(testdb::Conn& c) {
    c.script(
        {"INSERT INTO MEHRWERTSTSAETZE (WAEHRUNG, GUELTIG_VON, GUELTIG_BIS, MWST1, MWST2, MWST3, MWST4, "
         "VORGABE) VALUES ('EUR', '2020-01-01', '2099-12-31', '19', '7', '0', '16', 0)",
         "INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAXIMALE_MAHNSTUFE, MAHNSTUFE1_FRIST) VALUES "
         "(9001, 'Standard', 3, 10)"});
    for (int i = 0; i < kKunden; ++i) {
        const testdb::Params k{{L("K"), 30001 + i}};
        const testdb::Params kp{{L("K"), 30001 + i}, {L("P"), 10 + i % 7}};
        c.run(
            "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, KUNDE, KUNDENNR, HAT_RABATTE, "
            "PORTO_NICHTBERECHNEN, "
            "NICHT_INTERVALLABRECHNEN, WAEHRUNG_VK, ZAHLUNGSART, RECHNUNGPERDRUCK, RECHNUNGPERMAIL, "
            "LIEFERSPERRE, "
            "STATUS, MAHNART, OHNEMWST) VALUES (:K, 'Firma ' || :K, 'Kunde', 'j', :K, 'n', 'n', 'n', 'EUR', "
            "'ÜBW', 'j', 'j', 'n', 0, 9001, 'n')",
            k);
        c.run("INSERT INTO SERVER (SERVERID, SERVERNAME, VIRTUELLER_WEBSERVER, SERVER_AKTIV, KUNDE, "
              "EINGERICHTET_AM, "
              "ABGERECHNET_BIS, ZAHLUNGSPFLICHTIG, ZAHLUNGSINTERVALL, EINRICHTUNG_ABGERECHNET, PREIS_VK) "
              "VALUES (:K, "
              "'srv' || :K, 'n', 'j', :K, '2026-01-01', '2027-02-28', 'j', 0, 'j', :P)",
              kp);
        c.run("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME_PLUS_ENDUNG, DOMAINENDUNG, KUNDENNR, AKTIV, "
              "\"CLOSE\", "
              "EINGERICHTET_AM, ABGERECHNET_BIS, ZAHLUNGSINTERVALL, PREIS_VK_PRO_JAHR, "
              "EINRICHTUNG_ABGERECHNET, "
              "DOMAINTYP, ZAHLUNGSPFLICHTIG) VALUES (:K, 'kunde' || :K || '.de', 'de', :K, 'j', 'n', "
              "'2026-01-01', "
              "'2027-02-28', 0, 12, 'j', 0, 'j')",
              k);
    }
    c.commit();
}

struct Lauf {
    testdb::Server s;
    QString remote;
    testdb::Conn verbinden() const { return testdb::Conn(remote, s.user, s.password); }
    int zahl(const char* sql) const {
        testdb::Conn c(remote, s.user, s.password);
        return c.scalar(L(sql)).toInt();
    }
    QProcess* starten() const {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(L(QDR_FAULT_DRIVER), {remote, s.user, s.password, L("2027-03-15")});
        return p;
    }
    // "customer: total" of every invoice, by customer.
    QStringList rechnungen() const {
        testdb::Conn c(remote, s.user, s.password);
        db::Sql q(&c.db, &c.tr);
        c.tr.startIfNeeded();
        q.setSql(L("SELECT KUNDENNR, GESAMTPREIS FROM BELEGE WHERE BELEGTYP = 0 ORDER BY KUNDENNR, BELEGNR"));
        q.execute();
        QStringList r;
        while (q.next())
            r << L("%1: %2").arg(q.value(0).toInt()).arg(q.value(1).toDouble(), 0, 'f', 2);
        return r;
    }
    // What must hold whenever the run stopped, however.
    void pruefen(const char* wann) const {
        SCOPED_TRACE(wann);
        // Per object no two periods overlap and no set-up twice.
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM BELEGPOSITIONEN P JOIN BELEGPOSITIONEN Q ON Q.ARTIKELART = "
                 "P.ARTIKELART AND Q.INTERNENR = P.INTERNENR AND Q.POSITIONSID > P.POSITIONSID AND "
                 "Q.EINRICHTUNGSPOSITION = P.EINRICHTUNGSPOSITION WHERE P.EINRICHTUNGSPOSITION = 'j' OR "
                 "(P.ALTESABGERECHNETBIS < Q.ABGERECHNETBIS AND Q.ALTESABGERECHNETBIS < P.ABGERECHNETBIS)"),
            0);
        // Every invoice booked, complete with its open item; at most one per customer.
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM BELEGE B WHERE B.BELEGTYP = 0 AND (B.BELEGSTATUS <> 1 OR (SELECT "
                 "COUNT(*) FROM OFFENEPOSTEN O WHERE O.BELEGNR = B.BELEGNR) <> 1 OR (SELECT COUNT(*) FROM "
                 "BELEGPOSITIONEN P WHERE P.BELEGNR = B.BELEGNR) <> 2)"),
            0);
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM (SELECT KUNDENNR FROM BELEGE GROUP BY KUNDENNR HAVING COUNT(*) > 1)"),
            0);
        // Each object stands at its positions' end.
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM SERVER S WHERE S.ABGERECHNET_BIS <> COALESCE((SELECT "
                 "MAX(P.ABGERECHNETBIS) FROM BELEGPOSITIONEN P WHERE P.ARTIKELART = 'SRV' AND P.INTERNENR = "
                 "S.SERVERID), DATE '2027-02-28')"),
            0);
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM DOMAINDATEN D WHERE D.ABGERECHNET_BIS <> COALESCE((SELECT "
                 "MAX(P.ABGERECHNETBIS) FROM BELEGPOSITIONEN P WHERE P.ARTIKELART = 'DOM' AND P.INTERNENR = "
                 "D.DOMAINID), DATE '2027-02-28')"),
            0);
        // The run rows' totals are their invoices'.
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM RECHNUNGSLAEUFE R WHERE ABS(R.GESAMTSUMME - COALESCE((SELECT "
                 "SUM(B.GESAMTPREIS_STAMM) FROM BELEGE B WHERE B.RECHNUNGSLAUFID = R.RECHNUNGSLAUFID), 0)) > "
                 "0.005"),
            0);
        // An outbox row exactly where the journal says "mailed".
        EXPECT_EQ(
            zahl("SELECT COUNT(*) FROM BELEGE B WHERE IIF(EXISTS (SELECT 1 FROM JOURNAL J WHERE "
                 "J.\"object_majorid\" = 'VOU' AND J.\"object_minorid\" = B.BELEGNR AND J.\"action_type\" = "
                 "0), 1, 0) <> (SELECT COUNT(*) FROM EMAIL_AUSGANG E WHERE E.KUNDENNR = B.KUNDENNR AND "
                 "E.RECHNUNGSLAUFID = B.RECHNUNGSLAUFID)"),
            0);
        // The killed run's lock ended with its connection.
        testdb::Conn c = verbinden();
        db::Transaction t(&c.db);
        t.setParams({L("write"), L("read_committed"), L("rec_version"), L("nowait")});
        EXPECT_TRUE(RechnungsLaufSperren(t));
        t.rollback();
    }
};

TEST(RechnungsLaufAbbruch, KilledRunsLeaveNothingHalfBilledAndARestartFinishesTheWork) {
    const testdb::Server s = testdb::server();
    ASSERT_TRUE(s.ok);
    const QString local = testdb::copyOf();
    {
        testdb::Conn c(local);
        Anlegen(c);
    }
    const Lauf gestoert{s, s.host + QLatin1Char(':') + testdb::serverCopy(s, local)};
    const Lauf ungestoert{s, s.host + QLatin1Char(':') + testdb::serverCopy(s, local)};

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator zufall(seed);
    bool mittendrin = false; // a kill found the run with some customers billed and some not
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<QProcess> p(gestoert.starten());
        ASSERT_TRUE(p->waitForStarted());
        // Finished already: the work is done and the next kills find nothing to do.
        if (!p->waitForFinished(int(zufall.bounded(300, 2500)))) {
            p->kill();
            p->waitForFinished();
        }
        gestoert.pruefen("after a kill");
        const int rechnungen = gestoert.zahl("SELECT COUNT(*) FROM BELEGE");
        mittendrin = mittendrin || (rechnungen > 0 && rechnungen < kKunden);
    }
    EXPECT_TRUE(mittendrin);
    std::unique_ptr<QProcess> rest(gestoert.starten());
    ASSERT_TRUE(rest->waitForFinished(600000));
    EXPECT_EQ(rest->exitCode(), 0);
    gestoert.pruefen("after the restart");

    std::unique_ptr<QProcess> ganz(ungestoert.starten());
    ASSERT_TRUE(ganz->waitForFinished(600000));
    EXPECT_EQ(ganz->exitCode(), 0);
    const QStringList erwartet = ungestoert.rechnungen();
    EXPECT_EQ(erwartet.size(), kKunden);
    EXPECT_EQ(gestoert.rechnungen(), erwartet);
}

} // namespace
