#pragma once
// The voucher fixture with what booking reads: the customer's row, the voucher's open item, the
// payment types, a dunning type with a first deadline of 10 days, and an invoice of 119,00 by
// bank transfer (14 days net) dated 01.12.2026.
#include "orders/uBuchen.h"
#include "tests/orders/BelegFixture.h"

#include <QList>

#include <functional>
#include <memory>

namespace beleg_test {

// Answers each message dialog in turn with the next answer (Yes when none is left), and keeps
// what was asked.
struct Antworten {
    QList<vcl::DialogRequest> gefragt;
    QList<int> antworten;
    vcl::MessageResponder vorher;
    Antworten() {
        vorher = vcl::SetMessageResponder([this](const vcl::DialogRequest& r) {
            gefragt << r;
            if (r.buttons == vcl::MsgDlgButtons(vcl::mbOK)) return int(vcl::mrOk);
            return antworten.isEmpty() ? int(vcl::mrYes) : antworten.takeFirst();
        });
    }
    ~Antworten() { vcl::SetMessageResponder(vorher); }
    QStringList texte() const {
        QStringList t;
        for (const auto& r : gefragt)
            t << r.text;
        return t;
    }
};

// One clerk's voucher, customer, item and payment types, as the editor holds them, on one
// attachment (its default transaction).
struct Arbeitsplatz {
    db::Query kopf, kunde, op, za;
    explicit Arbeitsplatz(db::Database* d) {
        auto query = [&](db::Query& q, const char* sql, const char* key) {
            q.setDatabase(d);
            q.setSql(L(sql));
            q.setKeyLinks({L(key)});
        };
        query(kopf, "SELECT * FROM BELEGE WHERE BELEGNR = :NR", "BELEGNR");
        query(kunde, "SELECT * FROM ADRESSEN WHERE KUNDENNR = :K", "KUNDENNR");
        query(op, "SELECT * FROM OFFENEPOSTEN WHERE BELEGNR = :NR AND BELEGTYP = :T", "OPNR");
        query(za, "SELECT * FROM ZAHLUNGSARTEN ORDER BY ZAHLUNGSART", "ZAHLUNGSART");
    }
    void oeffnen(int nr) {
        for (db::Query* q : {&kopf, &kunde, &op, &za})
            q->close();
        kopf.setParam(L("NR"), nr);
        kopf.open();
        kunde.setParam(L("K"), kopf.value(L("KUNDENNR")));
        op.setParam(L("NR"), nr);
        op.setParam(L("T"), kopf.value(L("BELEGTYP")));
        for (db::Query* q : {&kunde, &op, &za})
            q->open();
    }
    bool buchen(bool lock = true, bool allowZero = true, bool fromRun = false) {
        return BelegBuchen(kunde, kopf, op, lock, allowZero, fromRun, za);
    }
};

struct BuchenFixture : BelegFixture {
    std::unique_ptr<Arbeitsplatz> platz;

    void daten() override {
        BelegFixture::daten();
        c->runCommitted(L("INSERT INTO MAHNARTEN (MAHNARTEN_ID, BESCHREIBUNG, MAXIMALE_MAHNSTUFE, "
                          "MAHNSTUFE1_FRIST) VALUES (9001, 'Standard', 3, 10)"));
        c->runCommitted(L("UPDATE ADRESSEN SET MAHNART = 9001, STATUS = 0 WHERE KUNDENNR = :K"),
                        {{L("K"), kKunde}});
        rechnung(kBeleg, 119);
    }
    // Payment type, terms and the total of an invoice, in euro.
    void rechnung(int nr, double brutto) {
        c->runCommitted(L("UPDATE BELEGE SET ZAHLUNGSART = 'ÜBW', NETTOTAGE = 14, GESAMTPREIS = :G, "
                          "GESAMTPREIS_STAMM = :G, KUNDENFIRMA = 'Muster GmbH', KUNDENNAME = 'Meier' "
                          "WHERE BELEGNR = :NR"),
                        {{L("G"), brutto}, {L("NR"), nr}});
    }
    void SetUp() override {
        BelegFixture::SetUp();
        KreditlimitAntworten.Zuruecksetzen();
        platz = std::make_unique<Arbeitsplatz>(&c->db);
        oeffnen(kBeleg);
    }
    void TearDown() override {
        KreditlimitAntworten.Zuruecksetzen();
        platz.reset();
        BelegFixture::TearDown();
    }
    void oeffnen(int nr) { platz->oeffnen(nr); }
    bool buchen(bool lock = true, bool allowZero = true, bool fromRun = false) {
        return platz->buchen(lock, allowZero, fromRun);
    }
    // A contract or article position written as the billing writes it.
    void vertragsPosition(int beleg, const char* art, const QVariant& internenr, const char* einrichtung,
                          const QVariant& alt, const QVariant& bis, double gesamt,
                          const QVariant& artikelnummer = {}, double stueck = 1) {
        c->runCommitted(
            L("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, INTERNENR, "
              "EINRICHTUNGSPOSITION, ALTESABGERECHNETBIS, ABGERECHNETBIS, ARTIKELNUMMER, PREIS, STUECK, "
              "RABATT, MWST, GESAMTPREIS) VALUES (:B, :A, 'Position', :I, :E, :ALT, :BIS, :N, :G, :S, "
              "0, 19, :G)"),
            {{L("B"), beleg},
             {L("A"), L(art)},
             {L("I"), internenr},
             {L("E"), L(einrichtung)},
             {L("ALT"), alt},
             {L("BIS"), bis},
             {L("N"), artikelnummer},
             {L("G"), gesamt},
             {L("S"), stueck}});
    }
    QVariant wert(const char* sql, const testdb::Params& p = {}) {
        return testdb::committed(path, L(sql), p);
    }
    int anzahl(const char* sql, const testdb::Params& p = {}) { return wert(sql, p).toInt(); }
    QString datum(const char* sql, const testdb::Params& p = {}) {
        const QDate d = wert(sql, p).toDate();
        return d.isValid() ? d.toString(L("dd.MM.yyyy")) : L("leer");
    }
};

} // namespace beleg_test
