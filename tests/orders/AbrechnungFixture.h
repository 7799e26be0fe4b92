#pragma once
// Contract objects of customer 10001 billed into voucher 700001: the inputs read for the
// customer, the object row from the inputs' contract datasets (with their aliases), and the
// positions as the clerk reads them, one line each.
#include "orders/uAbrechnung.h"
#include "tests/orders/BelegFixture.h"

#include "core/uQuandrelLib.h"

#include <QRegularExpression>

#include <functional>

namespace beleg_test {

struct AbrechnungFixture : BelegFixture {
    TAbrechnungsDaten daten;
    bool reseller = false;

    void SetUp() override {
        BelegFixture::SetUp();
        // A new position's defaults, as the voucher editor and the run give them.
        pos.onNewRecord.add([this](db::DataSet& p) {
            p.setValue(L("POSITIONSID"), GenId(c->db, L("G_POSITIONSID"), 1));
            p.setValue(L("BELEGNR"), kopf.value(L("BELEGNR")));
            p.setValue(L("EINRICHTUNGSPOSITION"), L("n"));
            p.setValue(L("STUECK"), 1);
            p.setValue(L("MWST"), kopf.value(L("MWST")));
        });
    }
    // A statement in the test's transaction, which the inputs read in. An INSERT may list
    // several rows, "VALUES (...), (...)": each row is inserted on its own.
    void sql(const char* text, const testdb::Params& params = {}) {
        const QString t = L(text);
        const qsizetype v = t.indexOf(L(" VALUES "));
        if (!t.startsWith(L("INSERT")) || v < 0) {
            c->run(t, params);
            return;
        }
        int tiefe = 0;
        bool inText = false;
        qsizetype anfang = v + 8;
        for (qsizetype i = anfang; i < t.size(); ++i) {
            const QChar ch = t[i];
            if (ch == QLatin1Char('\'')) inText = !inText;
            if (inText) continue;
            if (ch == QLatin1Char('(')) ++tiefe;
            if (ch == QLatin1Char(')') && --tiefe == 0) {
                const QString zeile =
                    t.left(v + 8) +
                    t.mid(anfang, i + 1 - anfang).trimmed().remove(QRegularExpression(L("^,\\s*")));
                testdb::Params benutzt;
                for (auto it = params.begin(); it != params.end(); ++it)
                    if (zeile.contains(QLatin1Char(':') + it.key())) benutzt.insert(it.key(), it.value());
                c->run(zeile, benutzt);
                anfang = i + 1;
            }
        }
    }

    static QString datum(const QVariant& v) { return vcl::FormatDateTime(L("ddddd"), v.toDate()); }
    static QString zahl(const QVariant& v) { return v.isNull() ? L("leer") : vcl::FloatToStr(v.toDouble()); }
    // "ART|INTERNENR|EINRICHTUNG|BEZEICHNUNG|ZEITRAUM|PREIS|STUECK|RABATT|ALT|BIS|GESAMT"
    QStringList positionen() {
        QStringList zeilen;
        for (pos.first(); !pos.eof(); pos.next())
            zeilen << QStringList{pos.value(L("ARTIKELART")).toString(),
                                  pos.value(L("INTERNENR")).toString(),
                                  pos.value(L("EINRICHTUNGSPOSITION")).toString(),
                                  pos.value(L("BEZEICHNUNG")).toString(),
                                  pos.value(L("ZEITRAUM")).toString(),
                                  geld(pos.value(L("PREIS"))),
                                  zahl(pos.value(L("STUECK"))),
                                  zahl(pos.value(L("RABATT"))),
                                  datum(pos.value(L("ALTESABGERECHNETBIS"))),
                                  datum(pos.value(L("ABGERECHNETBIS"))),
                                  geld(pos.value(L("GESAMTPREIS")))}
                          .join(QLatin1Char('|'));
        return zeilen;
    }

    enum class Art { CLC, SRV, VHS, DOM, RED, DLS, SQL };
    // Reads the inputs of the customer, starts a position of the type, bills the object of that
    // key as of the date, posts what is pending and returns every position of the voucher.
    QStringList abrechnen(Art art, int key, const QDate& bis) {
        daten.Lesen(c->db, &c->tr, kKunde, kKunde, true);
        rufen(daten, art, key, bis);
        return positionen();
    }
    void rufen(TAbrechnungsDaten& d, Art art, int key, const QDate& bis) {
        static const char* const codes[] = {"CLC", "SRV", "VHS", "DOM", "RED", "DLS", "SQL"};
        struct Quelle {
            db::DataSet& ds;
            const char* key;
        };
        const Quelle quellen[] = {{d.ClassC, "CLASSC_ID"},          {d.Server, "SERVERID"},
                                  {d.VirtHosts, "VIRTUELLEHOSTID"}, {d.Domains, "DOMAINID"},
                                  {d.Redirects, "DOMAINID"},        {d.Dienstleistungen, "ID"},
                                  {d.SQLAccounts, "SQLID"}};
        const Quelle& q = quellen[int(art)];
        if (!q.ds.locate(L(q.key), key)) throw std::runtime_error("object not read");
        pos.last();
        pos.append();
        pos.setValue(L("ARTIKELART"), L(codes[int(art)]));
        switch (art) {
        case Art::CLC:
            ClassCAbrechnen(kopf, pos, q.ds, reseller, bis, d);
            break;
        case Art::SRV:
            ServerAbrechnen(kopf, pos, q.ds, q.ds, reseller, bis, d);
            break;
        case Art::VHS:
            VirtHostAbrechnen(kopf, pos, q.ds, q.ds, reseller, bis, d);
            break;
        case Art::DOM:
            DomainAbrechnen(kopf, pos, q.ds, bis, d);
            break;
        case Art::RED:
            RedirectAbrechnen(kopf, pos, q.ds, bis, d);
            break;
        case Art::DLS:
            DienstleistungAbrechnen(kopf, pos, q.ds, bis, d);
            break;
        case Art::SQL:
            SQLAccountAbrechnen(kopf, pos, q.ds, bis, d);
            break;
        }
        if (pos.state() == db::DataSetState::Insert) pos.post();
    }
};

} // namespace beleg_test
