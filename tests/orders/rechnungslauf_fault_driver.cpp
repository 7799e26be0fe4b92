// Runs the invoice run (booking on, printing and mailing) on a database until it ends or is
// killed; the fault test starts it and kills it. The mail output queues an outbox row in the
// invoice's transaction, as the outbox does, and printing prints nothing.
//   rechnungslauf_fault_driver DATABASE USER PASSWORD YYYY-MM-DD
#include "core/uGlobalTables.h"
#include "core/uSecrets.h"
#include "orders/uRechnungsLaufData.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Dialogs.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {

struct Ausgabe : IRechnungsLaufAnzeige {
    void Drucken(db::DataSet&, db::DataSet&) override {}
    void PerMail(db::DataSet& beleg, db::DataSet&) override {
        db::Sql::exec(
            beleg.database(), beleg.transaction(),
            QStringLiteral("INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, "
                           "KUNDENNR, RECHNUNGSLAUFID) VALUES (CURRENT_TIMESTAMP, 0, 0, 'kunde@example.de', "
                           "'Rechnung', :K, :L)"),
            {{QStringLiteral("K"), beleg.value(QStringLiteral("KUNDENNR"))},
             {QStringLiteral("L"), beleg.value(QStringLiteral("RECHNUNGSLAUFID"))}});
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 5) return 2;
    SetSecretKey(QByteArray(32, '\x07'));
    // Printing all at once; nothing else is asked.
    vcl::SetMessageResponder([](const vcl::DialogRequest&) { return int(vcl::mrNo); });
    try {
        db::Database d;
        db::Transaction t(&d);
        t.setParams(
            {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
        d.setDefaultTransaction(&t);
        d.setDatabaseName(QString::fromLocal8Bit(argv[1]));
        d.setParam(QStringLiteral("user_name"), QString::fromLocal8Bit(argv[2]));
        d.setParam(QStringLiteral("password"), QString::fromLocal8Bit(argv[3]));
        d.connect();
        TGlobalTables tables(&d);
        tables.OpenGlobalTables();
        Ausgabe ausgabe;
        TdmRechnungsLauf lauf(&d);
        lauf.Anzeige = &ausgabe;
        lauf.Scheibe = 20;
        lauf.Heute = QDate::fromString(QString::fromLatin1(argv[4]), Qt::ISODate);
        lauf.Optionen.AbrechnungBis = lauf.Heute.addDays(16);
        lauf.Optionen.Drucken = true;
        lauf.acStartExecute();
        std::printf("%lld\n", qint64(lauf.Rechnungen().size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
