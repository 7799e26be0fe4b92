/*
 * Sets up the shared tables, queries and stored procedures on one database and does the work built
 * on them: voucher numbers, discounts, exchange rates, change-log contexts, journal entries and
 * voucher locks. The constructor wires the objects and publishes itself as GlobalTables;
 * OpenGlobalTables then opens the settings, currency and redirect-cost tables, which has to happen
 * before the company name or report folder is read from the settings. Discounts and exchange rates
 * use the open tables where they can and otherwise ask the database. Voucher numbers circulate
 * between NextVoucherNumber and RecycleVoucherNumber through the table BELEGNRRECYCLER, in a
 * transaction of their own or in the caller's.
 */
#include "core/uGlobalTables.h"

#include "core/uGlobalSettings.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Table.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QApplication>

TGlobalTables* GlobalTables = nullptr;

namespace {
// The position is the payment interval code, 0 to 8, so the order must not change: code 3 is the
// column for 6 months. The names also go straight into SQL text, which is why they come from this
// fixed list.
const char* const kIntervalColumns[9] = {
    "RABATT_ZAHLINTERVAL_MON",   "RABATT_ZAHLINTERVAL_2MON",  "RABATT_ZAHLINTERVAL_3MON",
    "RABATT_ZAHLINTERVAL_6MON",  "RABATT_ZAHLINTERVAL_12MON", "RABATT_ZAHLINTERVAL_24MON",
    "RABATT_ZAHLINTERVAL_36MON", "RABATT_ZAHLINTERVAL_48MON", "RABATT_ZAHLINTERVAL_60MON"};

// Transactions the numbering starts itself are rolled back on any error.
struct OwnTransaction {
    // Borrowed, not owned. The struct has no destructor that rolls back, so the catch blocks have
    // to call rollbackOnError themselves.
    db::Transaction* t;
    // False when the work runs in the caller's transaction; rollbackOnError then does nothing and
    // leaves the decision to the caller.
    bool used;
    void rollbackOnError() {
        if (used && t->inTransaction()) {
            try {
                t->rollback();
            } catch (const db::Error&) {
                // A rollback that fails as well is swallowed here, so that the error that led to
                // it still reaches the caller.
                t->forget();
            }
        }
    }
};

// The rounds NextVoucherNumber may take: attempts 0 to 999 look for a number, the next one raises
// the error.
constexpr int kMaxNumberAttempts = 1000;
} // namespace

TGlobalTables::TGlobalTables(db::Database* mainDatabase, QObject* owner)
    : QObject(owner), ibtransBelegNrRecycle(mainDatabase), m_db(mainDatabase) {
    // The newest instance takes over the global pointer, which is why the destructor clears it
    // only while it still points to the object being destroyed.
    GlobalTables = this;
    setObjectName(QStringLiteral("GlobalTables"));
    // read_committed lets each statement see the numbers other workstations have committed
    // meanwhile, and rec_version reads the last committed version of a row that someone is
    // changing. nowait makes a conflict fail at once instead of blocking the clerk until the other
    // side finishes.
    ibtransBelegNrRecycle.setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});

    IBDefaultSettingsTable = new db::Table(this);
    IBDefaultSettingsTable->setObjectName(QStringLiteral("IBDefaultSettingsTable"));
    IBDefaultSettingsTable->setDatabase(m_db);
    IBDefaultSettingsTable->setTableName(QStringLiteral("DEFAULTSETTINGS"));
    // Declared before the table is opened for the first time. A further password column would have
    // to join this list.
    for (const char* secret : {"EMAIL_PASSWORT", "EMAILIMPORT_PASSWORT", "UPDATE_PROXY_PWD"})
        DeclareSecretField(*IBDefaultSettingsTable, QLatin1String(secret));

    IBDefaultWaehrungTable = new db::Table(this);
    IBDefaultWaehrungTable->setObjectName(QStringLiteral("IBDefaultWaehrungTable"));
    IBDefaultWaehrungTable->setDatabase(m_db);
    IBDefaultWaehrungTable->setTableName(QStringLiteral("WAEHRUNGEN"));
    IBDefaultWaehrungTable->setIndexFieldNames(QStringLiteral("KUERZEL"));
    // Ties the currency table to the settings row: with DEFAULTWAEHRUNG "EUR" it shows the row
    // whose KUERZEL is "EUR". ExchangeRate relies on this when it takes the home rate from the
    // table without searching.
    IBDefaultWaehrungTable->setMasterSource(IBDefaultSettingsTable, QStringLiteral("DEFAULTWAEHRUNG"),
                                            QStringLiteral("KUERZEL"));

    IBredirectKostenTable = new db::Table(this);
    IBredirectKostenTable->setObjectName(QStringLiteral("IBredirectKostenTable"));
    IBredirectKostenTable->setDatabase(m_db);
    IBredirectKostenTable->setTableName(QStringLiteral("REDIRECTKOSTEN"));

    // Prepares a query without running it; parameters such as :ID are left for the user of the
    // query to set.
    auto query = [this](const char* name, const QString& sql) {
        auto* q = new db::Query(this);
        q->setObjectName(QLatin1String(name));
        q->setDatabase(m_db);
        q->setSql(sql);
        return q;
    };
    // ABGERECHNET = 'n' limits this query and the next to traffic not yet billed, oldest month
    // first, with TRAFFICID settling the order within a month.
    IBTrafficQueryServer =
        query("IBTrafficQueryServer", QStringLiteral("SELECT * FROM SERVERTRAFFICDATEN WHERE SERVER = :ID "
                                                     "AND ABGERECHNET = 'n' ORDER BY MONAT, TRAFFICID"));
    IBTrafficQueryVirtHost = query(
        "IBTrafficQueryVirtHost",
        QStringLiteral("SELECT * FROM VIRTHOSTSTRAFFICDATEN WHERE VIRTHOSTID = :ID AND ABGERECHNET = 'n' "
                       "ORDER BY MONAT, TRAFFICID"));
    // The lower bound belongs to the tier and the upper one does not: with tiers 0 to 1000 and
    // 1000 to NULL, a traffic of 1000 falls into the second alone. A NULL upper bound means the
    // tier is open-ended.
    IBTrafficKostenQuery =
        query("IBTrafficKostenQuery",
              QStringLiteral(
                  "SELECT PREIS_VK_PRO_GB, PREIS_VK_RESELLER_PRO_GB, VOLUMENEINHEIT_MB FROM TRAFFICKOSTEN "
                  "WHERE :Traffic >= ABANZAHLMB AND (:Traffic < BISANZAHLMB OR BISANZAHLMB IS NULL) "
                  "AND TRAFFICPAKET = :TrafficPaket"));

    auto proc = [this](const char* name, const char* procedure) {
        auto* p = new db::StoredProc(this);
        p->setObjectName(QLatin1String(name));
        p->setDatabase(m_db);
        p->setStoredProcName(QLatin1String(procedure));
        return p;
    };
    SP_RechnungBuchen = proc("SP_RechnungBuchen", "SP_RECHNUNG_BUCHEN");
    SP_RechnungsStornieren = proc("SP_RechnungsStornieren", "SP_RECHNUNG_STORNIEREN");
    SP_GuthabenAusGutschrift = proc("SP_GuthabenAusGutschrift", "SP_GUTSCHRIFT_AUF_GUTHABENKONTO");
    SP_Guthaben_In_Gutschrift = proc("SP_Guthaben_In_Gutschrift", "SP_GUTHABENKONTO_IN_GUTSCHRIFT");
    Sp_Guthaben_Gutschriften = proc("Sp_Guthaben_Gutschriften", "SP_GUTHABEN_IN_GUTSCHRIFTEN");
    // Has to come before the first opening of the settings table, because the field handlers are
    // attached in its afterOpen event.
    InstallSettingsHandlers();
}

TGlobalTables::~TGlobalTables() {
    if (GlobalTables == this) GlobalTables = nullptr;
}

void TGlobalTables::InstallSettingsHandlers() {
    // A new settings row starts with both mail switches at 'n' instead of NULL.
    IBDefaultSettingsTable->onNewRecord.add([](db::DataSet& ds) {
        ds.setValue(QStringLiteral("EMAIL_WEITERLEITEN"), QStringLiteral("n"));
        ds.setValue(QStringLiteral("EMAIL_MAILSAUFSERVERLASSEN"), QStringLiteral("n"));
    });
    // The field handlers are attached after opening, when the columns can be looked up. A column
    // the table does not have is skipped.
    IBDefaultSettingsTable->afterOpen.add([](db::DataSet& ds) {
        for (const char* c : kIntervalColumns) {
            db::Field* f = ds.findField(QLatin1String(c));
            if (!f) continue;
            // An empty discount is 0.
            f->onChange.add([](db::Field& fld) {
                // Should setting the value raise the event again, the field is no longer null and
                // the handler ends there.
                if (fld.isNull()) fld.setValue(0.0);
            });
        }
        if (db::Field* f = ds.findField(QStringLiteral("ABRECHNUNGSTAG"))) {
            f->onChange.add([](db::Field& fld) {
                using namespace vcl;
                // Answering no leaves the customers as they are; the new day in the settings field
                // itself is not taken back.
                if (MessageDlg(
                        QStringLiteral(
                            "Wollen Sie den neu festgelegten Abrechnungstag bei ALLEN Kunden eintragen "
                            "lassen ?"),
                        MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
                    return;
                {
                    // The inner block ends the hourglass before the closing message waits for the
                    // clerk.
                    Hourglass h;
                    db::Database* d = fld.dataSet()->database();
                    // There is no where clause: the day is set in each row of ADRESSEN, as the
                    // question announces.
                    db::Sql::exec(d, d->defaultTransaction(),
                                  QStringLiteral("update adressen set Abrechnungstag = :Abrechnungstag"),
                                  {{QStringLiteral("Abrechnungstag"), fld.value()}});
                }
                ShowMessage(QStringLiteral("Fertig."));
            });
        }
    });
}

void TGlobalTables::OpenGlobalTables() {
    try {
        // Comes before the settings table is opened, since that table carries the secret fields.
        SettleSecretKey(*m_db);
    } catch (const db::Error& e) {
        // said once; the settings open with their secrets locked
        if (!m_keyProblemShown) vcl::MessageDlg(e.message(), vcl::MsgDlgType::Error, vcl::mbOK);
        // Remembered for the life of this object, so reopening the tables does not show the same
        // message again.
        m_keyProblemShown = true;
    }
    // Closed first so that the method can be called again: the read-only flag is set while the
    // table is closed, and the reopening fetches current data.
    IBDefaultSettingsTable->close();
    IBDefaultSettingsTable->setReadOnly(IsTableReadOnly(QStringLiteral("DEFAULTSETTINGS")));
    IBDefaultSettingsTable->open();
    // Opened after the settings table, which is its master and determines the currency row.
    IBDefaultWaehrungTable->close();
    IBDefaultWaehrungTable->setReadOnly(IsTableReadOnly(QStringLiteral("WAEHRUNGEN")));
    IBDefaultWaehrungTable->open();
    // Errors are swallowed for this table alone; a failure to open one of the two above goes to
    // the caller.
    try {
        IBredirectKostenTable->close();
        IBredirectKostenTable->setReadOnly(IsTableReadOnly(QStringLiteral("REDIRECTKOSTEN")));
        IBredirectKostenTable->open();
    } catch (const db::Error&) {
        // the redirect costs are optional for every window that opens
    }
}

QString TGlobalTables::CompanyName() const {
    // A tenant chosen at login takes precedence over FIRMANAME, and the settings table is then not
    // touched.
    if (GlobalSettings.CurrentTenant) return GlobalSettings.CurrentTenant->Name;
    return IBDefaultSettingsTable->value(QStringLiteral("FIRMANAME")).toString();
}

QString TGlobalTables::ReportDirectory() const {
    return AbsoluteDirectory(IBDefaultSettingsTable->value(QStringLiteral("REPORTVERZEICHNIS")).toString());
}

QString TGlobalTables::VoucherGenerator(int voucherType) {
    switch (voucherType) {
    case 1:
        return QStringLiteral("G_GUTSCHRIFTNR");
    case 2:
        return QStringLiteral("G_ANGEBOTSNR");
    case 3:
        return QStringLiteral("G_AUFTRAGSBESTAETIGUNGSNR");
    // Types 0 and 4 draw from one generator, so a number drawn for one is not drawn again for the
    // other. An unknown type raises an error instead of landing in some other series.
    case 0:
    case 4:
        return QStringLiteral("G_RECHNUNGSNR");
    }
    throw db::Error(QStringLiteral("Unbekannter Belegtyp %1").arg(voucherType), 0, {});
}

// A number can be used again, and the new voucher must not inherit the history of the old one. The
// three deletes run in the given transaction and so stand or fall with the rest of its work.
void TGlobalTables::DeleteTracesOfNumber(int number, db::Transaction* tr) {
    const QMap<QString, QVariant> p{{QStringLiteral("NR"), number}};
    db::Sql::exec(m_db, tr,
                  QStringLiteral("delete from CHANGELOG where TABLENAME = 'Belege' and RECORD_ID = :NR"), p);
    db::Sql::exec(
        m_db, tr,
        QStringLiteral("delete from CHANGELOG where TABLENAME = 'Belegpositionen' and PARENT_ID = :NR"), p);
    // The journal's columns were created with quoted lower-case names; without the quotes Firebird
    // would look for upper-case ones.
    db::Sql::exec(
        m_db, tr,
        QStringLiteral("delete from JOURNAL where \"object_majorid\" = 'VOU' and \"object_minorid\" = :NR"),
        p);
}

// Takes the smallest returned number of this type first and turns to the generator when there is
// none. Within the loop 0 means "nothing yet": if 17 comes from the recycler but Belege already
// has it, number goes back to 0 and the next round tries the next candidate. The caller's
// transaction is used in both modes, for the check against Belege and for deleting the traces.
int TGlobalTables::NextVoucherNumber(int voucherType, db::Transaction* caller, bool useCallerTransaction) {
    db::Transaction* own = &ibtransBelegNrRecycle;
    db::Transaction* recycler = useCallerTransaction ? caller : own;
    OwnTransaction guard{own, !useCallerTransaction};
    try {
        int number = 0;
        // Bounded: a recycler that keeps handing out numbers already in use must not hang the clerk.
        for (int attempt = 0; number == 0; ++attempt) {
            if (attempt >= kMaxNumberAttempts)
                throw db::Error(QStringLiteral("Es konnte keine freie Belegnummer gefunden werden."), 0, {});
            if (!useCallerTransaction) own->startIfNeeded();
            const QVariant recycled = db::Sql::scalar(
                m_db, recycler,
                QStringLiteral("select MIN(BELEGNR) from BELEGNRRECYCLER where Belegart = :belegart"),
                {{QStringLiteral("belegart"), voucherType}});
            // MIN over no rows still returns one row holding NULL, so an empty recycler shows up
            // here and not as a missing result. A stored 0 is passed over too, as 0 is the loop's
            // mark for "no number".
            if (!recycled.isNull() && recycled.toInt() != 0) {
                number = recycled.toInt();
                // Only the workstation whose delete removed the row keeps the number;
                // a failing delete raises.
                const int removed = db::Sql::exec(
                    m_db, recycler,
                    QStringLiteral(
                        "delete from BELEGNRRECYCLER where BELEGNR = :BELEGNR and Belegart = :belegart"),
                    {{QStringLiteral("BELEGNR"), number}, {QStringLiteral("belegart"), voucherType}});
                // Someone else removed the row between the select and the delete, so the number is
                // theirs and the search goes on.
                if (removed == 0) number = 0;
                // Publishes the delete at once, so other workstations no longer see the number,
                // and keeps the transaction open for a further round. In the caller's transaction
                // the delete takes effect with the caller's commit, and a rollback puts the number
                // back.
                if (!useCallerTransaction) own->commitRetaining();
            } else {
                // Generators stand outside transactions: a number drawn here is not returned by a
                // rollback, so a failed booking can leave a gap.
                number = GenId(*m_db, VoucherGenerator(voucherType), 1);
            }
            // Run in the caller's transaction, so vouchers it has inserted but not yet committed
            // count as well.
            if (number != 0 && db::Sql::scalar(m_db, caller,
                                               QStringLiteral("select Count(BelegNr) from Belege where "
                                                              "BelegNr = :BelegNr and Belegtyp = :belegart;"),
                                               {{QStringLiteral("BelegNr"), number},
                                                {QStringLiteral("belegart"), voucherType}})
                                       .toInt() > 0)
                number = 0;
        }
        DeleteTracesOfNumber(number, caller);
        // Also needed when the number came from the generator, because the select on the recycler
        // has already started the own transaction.
        if (own->inTransaction() && !useCallerTransaction) own->commit();
        return number;
    } catch (...) {
        // Catching everything and rethrowing passes the original exception on with its type and
        // codes.
        guard.rollbackOnError();
        throw;
    }
}

// Returns a number to the recycler, but only if it is not 0 and no voucher of this type still has
// it. The voucher therefore has to be deleted, in the transaction used for the check, before this
// call; otherwise nothing is stored and no error is raised.
void TGlobalTables::RecycleVoucherNumber(int number, int voucherType, bool useCallerTransaction,
                                         db::Transaction* caller) {
    db::Transaction* own = &ibtransBelegNrRecycle;
    db::Transaction* tr = caller ? caller : m_db->defaultTransaction();
    OwnTransaction guard{own, !useCallerTransaction};
    try {
        if (!useCallerTransaction) own->startIfNeeded();
        const int existing =
            db::Sql::scalar(
                m_db, tr,
                QStringLiteral(
                    "select Count(BelegNr) from Belege where BelegNr = :BelegNr and Belegtyp = :belegart;"),
                {{QStringLiteral("BelegNr"), number}, {QStringLiteral("belegart"), voucherType}})
                .toInt();
        if (existing == 0 && number != 0) {
            // In the own transaction the number is on offer to others from the commit below,
            // whatever the caller does later. Should the caller roll back the deletion of its
            // voucher, the check against Belege in NextVoucherNumber passes over the number.
            db::Sql::exec(
                m_db, useCallerTransaction ? tr : own,
                QStringLiteral("Insert into BELEGNRRECYCLER(BELEGNR, BELEGART) values(:BELEGNR, :BELEGART);"),
                {{QStringLiteral("BELEGNR"), number}, {QStringLiteral("BELEGART"), voucherType}});
            DeleteTracesOfNumber(number, tr);
        }
        if (!useCallerTransaction && own->inTransaction()) own->commit();
    } catch (const std::exception& e) {
        guard.rollbackOnError();
        // The new error has code 0 and no Firebird codes; the cause survives in the text alone, so
        // callers cannot test for a lock conflict here.
        throw db::Error(QStringLiteral("Kann BelegNr %1 nicht recyclen!").arg(number) + QLatin1Char(' ') +
                            QString::fromUtf8(e.what()),
                        0, {});
    }
}

// The first source above 0 wins, not the highest: with nothing specific, 0 per type, 5 general and
// 10 for the article type, the result is 5.
double RabattNachReihenfolge(const RabattQuellen& q) {
    if (!q.hatRabatte) return 0;
    // These two are variants because their row may be missing; an empty one converts to 0 and so
    // passes to the next source.
    for (const QVariant& v : {q.spezifisch, q.proArt})
        if (v.toDouble() > 0) return v.toDouble();
    for (double v : {q.generell, q.artikelart})
        if (v > 0) return v;
    // The last resort is returned as it is, including 0.
    return q.einstellung;
}

QString RabattIntervallSpalte(int code) {
    // Code 0 gives the monthly column, 8 the one for 60 months; -1 and 9 give an empty string, at
    // which GetDiscount skips both interval discounts.
    return code < 0 || code > 8 ? QString() : QLatin1String(kIntervalColumns[code]);
}

// Collects the possible discounts first and leaves the choice to RabattNachReihenfolge, so the
// order of the queries here has no influence on which one wins.
double TGlobalTables::GetDiscount(const QString& articleType, const QString& masterDataId, int customerNumber,
                                  int paymentInterval) {
    db::Transaction* tr = m_db->defaultTransaction();
    RabattQuellen quellen;
    db::Sql q(m_db, tr);
    q.setSql(QStringLiteral("select genereller_rabatt, hat_rabatte from Adressen where kundennr= :kundennr"));
    q.setInt(QStringLiteral("kundennr"), customerNumber);
    q.execute();
    if (q.next()) {
        // 'n' settles the matter at once and saves the remaining queries; NULL or another value
        // goes on.
        if (q.value(1).toString() == QLatin1String("n")) return 0;
        quellen.generell = q.value(0).toDouble();
    }
    q.close();
    // An empty master-data id matches no row; of several rows the first entered counts.
    if (!masterDataId.isEmpty())
        quellen.spezifisch =
            db::Sql::scalar(m_db, tr,
                            QStringLiteral("select k.rabatt from kundenrabatte k where k.artikelart = "
                                           ":artikelart and k.kundennr= :kundennr "
                                           "and k.stammdaten_id= :stammdaten_id order by k.rabatt_id"),
                            {{QStringLiteral("artikelart"), articleType},
                             {QStringLiteral("kundennr"), customerNumber},
                             {QStringLiteral("stammdaten_id"), masterDataId}});
    // Rows without a master-data id hold the customer's discount for the whole article type, as
    // opposed to the single item above.
    quellen.proArt = db::Sql::scalar(
        m_db, tr,
        QStringLiteral(
            "select k.rabatt from kundenrabatte k where k.artikelart = :artikelart and k.kundennr= :kundennr "
            "and k.stammdaten_id is null order by k.rabatt_id"),
        {{QStringLiteral("artikelart"), articleType}, {QStringLiteral("kundennr"), customerNumber}});
    // A column name cannot be an SQL parameter and is inserted into the text, so it must come from
    // the fixed list and not from input.
    const QString column = RabattIntervallSpalte(paymentInterval);
    if (!column.isEmpty()) {
        quellen.artikelart =
            db::Sql::scalar(
                m_db, tr,
                QStringLiteral("select %1 from ARTIKELARTEN where ARTIKELART = :artikelart").arg(column),
                {{QStringLiteral("artikelart"), articleType}})
                .toDouble();
        // The open settings table saves a query; the fallback lets the discount work while that
        // table is closed.
        quellen.einstellung =
            IBDefaultSettingsTable->active()
                ? IBDefaultSettingsTable->value(column).toDouble()
                : db::Sql::scalar(m_db, tr, QStringLiteral("select %1 from DEFAULTSETTINGS").arg(column))
                      .toDouble();
    }
    return RabattNachReihenfolge(quellen);
}

// Marks the work that follows with a context, which AddJournalEntry copies into its entries.
// Contexts can be nested: the highest CONTEXT_ID of the user counts, so after an inner one is left
// the outer one applies again. Keep the returned id for LeaveChangelogContext.
int TGlobalTables::EnterChangelogContext(const QString& context, db::Transaction* transaction) {
    db::Transaction* tr = transaction ? transaction : m_db->defaultTransaction();
    const int id = GenId(*m_db, QStringLiteral("g_changelog_context_id"), 1);
    db::Sql::exec(m_db, tr,
                  QStringLiteral("insert into CHANGELOG_CONTEXTS(CONTEXT, CONTEXT_ID, USER_LOGIN) values "
                                 "(:CONTEXT, :CONTEXT_ID, user)"),
                  {{QStringLiteral("CONTEXT"), context}, {QStringLiteral("CONTEXT_ID"), id}});
    return id;
}

// Pass the transaction used on entering: until that one is committed, no other sees the row, and
// the delete would find nothing.
void TGlobalTables::LeaveChangelogContext(int contextId, db::Transaction* transaction) {
    db::Transaction* tr = transaction ? transaction : m_db->defaultTransaction();
    db::Sql::exec(m_db, tr, QStringLiteral("delete from CHANGELOG_CONTEXTS where CONTEXT_ID = :CONTEXT_ID"),
                  {{QStringLiteral("CONTEXT_ID"), contextId}});
}

double TGlobalTables::ExchangeRate(const QString& symbol) const {
    // The cast gives the parameter room for 100 characters; otherwise Firebird would size it by
    // the column and raise an error for a longer symbol instead of finding no row.
    const QVariant rate = db::Sql::scalar(
        m_db, m_db->defaultTransaction(),
        QStringLiteral("SELECT kurszueuro FROM waehrungen WHERE symbol = CAST(:symbol AS VARCHAR(100))"),
        {{QStringLiteral("symbol"), symbol}});
    if (!rate.isValid())
        throw db::Error(QStringLiteral("Kann keinen Kurs für Währung %1 finden").arg(symbol), 0, {});
    const double found = rate.toDouble();
    // The rate is the divisor below, so 0 gets a message of its own telling the clerk what to fill
    // in.
    if (found == 0)
        throw db::Error(
            QStringLiteral("Der Kurs der Währung %1 ist 0: bitte in den Währungen eintragen.").arg(symbol), 0,
            {});
    double home = 0;
    // The link to the settings has already placed this table on the home currency. Closed or
    // empty, it is replaced by a join that finds the same row.
    if (IBDefaultWaehrungTable->active() && !IBDefaultWaehrungTable->isEmpty())
        home = IBDefaultWaehrungTable->value(QStringLiteral("KURSZUEURO")).toDouble();
    else
        home = db::Sql::scalar(m_db, m_db->defaultTransaction(),
                               QStringLiteral("select w.kurszueuro from waehrungen w, defaultsettings d "
                                              "where w.kuerzel = d.defaultwaehrung"))
                   .toDouble();
    // With a home rate of 1 and a stored rate of 0.5 the result is 2.
    return home / found;
}

// The context is looked up by the database login, while user_name records the program's login;
// without an open context the column stays NULL. The time comes from the workstation's clock. A
// fibuExportId of 0 means no export and is stored as NULL.
void TGlobalTables::AddJournalEntry(const QString& description, const QString& objectKind, int objectKey,
                                    int actionType, db::Transaction* transaction, int fibuExportId) {
    db::Sql::exec(
        m_db, transaction ? transaction : m_db->defaultTransaction(),
        QStringLiteral(
            "insert into JOURNAL (\"action_type\", \"context\", \"description\", \"object_majorid\", "
            "\"object_minorid\", \"user_name\", \"occured_at\", \"fibu_export_id\") values (:ACTION_TYPE, "
            "(select first 1 CONTEXT from CHANGELOG_CONTEXTS where USER_LOGIN = user order by CONTEXT_ID "
            "desc), "
            ":DESCRIPTION, :MAJORID, :MINORID, :USER_NAME, :OCCURED_AT, :FIBU_EXPORT_ID)"),
        {{QStringLiteral("ACTION_TYPE"), actionType},
         {QStringLiteral("DESCRIPTION"), description},
         {QStringLiteral("MAJORID"), objectKind},
         {QStringLiteral("MINORID"), objectKey},
         {QStringLiteral("USER_NAME"), GlobalSettings.UserName},
         {QStringLiteral("OCCURED_AT"), QDateTime::currentDateTime()},
         {QStringLiteral("FIBU_EXPORT_ID"), fibuExportId == 0 ? QVariant() : QVariant(fibuExportId)}});
}

void TGlobalTables::ExecuteCancellation(int voucherNumber, db::Transaction* transaction) {
    // The procedure object is shared, so the transaction is set on each call; otherwise that of an
    // earlier cancellation would still be attached.
    SP_RechnungsStornieren->setTransaction(transaction);
    SP_RechnungsStornieren->setParam(QStringLiteral("BELEGNR"), voucherNumber);
    try {
        SP_RechnungsStornieren->execProc();
    } catch (const db::Error& e) {
        // A row held by a colleague: Firebird 3 reports it inside a procedure as an update
        // conflict (-913) as often as a lock conflict (-901).
        if (e.hasGds(db::gds::lock_conflict) || e.hasGds(db::gds::update_conflict))
            throw db::Error(
                QStringLiteral(
                    "Fehler beim Stornieren einer Rechnung: Einige Positionen werden z.Zt. bearbeitet!"),
                e.sqlCode(), e.gdsCodes());
        // Errors other than a held row go on unchanged; the translated one above keeps its codes,
        // so callers can still test for them.
        throw;
    }
}

// False means that someone else holds the voucher; other database errors are raised. Both output
// pointers may be null, and on false their targets stay untouched.
bool TGlobalTables::LockVoucher(int voucherNumber, db::Transaction* transaction, int* voucherType,
                                int* voucherStatus) {
    db::Sql q(m_db, transaction ? transaction : m_db->defaultTransaction());
    q.setSql(QStringLiteral("EXECUTE PROCEDURE SP_LOCK_BELEG :BELEGNR"));
    q.setInt(QStringLiteral("BELEGNR"), voucherNumber);
    try {
        q.execute();
    } catch (const db::Error& e) {
        // The database's own exception is recognised by its name in the message text, so renaming
        // it there would turn a held voucher into a raised error.
        if (e.message().contains(QLatin1String("E_BUCHENSTORNO_LOCKING")) ||
            e.hasGds(db::gds::lock_conflict) || e.hasGds(db::gds::update_conflict))
            return false;
        throw;
    }
    // EXECUTE PROCEDURE delivers a single row, which is read right after execute without a call of
    // next.
    const QVariant type = q.value(0), status = q.value(1);
    // -1 stands for a NULL from the procedure, as 0 is a valid voucher type.
    if (voucherType) *voucherType = type.isNull() ? -1 : type.toInt();
    if (voucherStatus) *voucherStatus = status.isNull() ? -1 : status.toInt();
    return true;
}

// A null transaction means the default one, as in LockVoucher, so passing the same argument to
// both keeps the pair in one transaction.
void TGlobalTables::UnlockVoucher(int voucherNumber, db::Transaction* transaction) {
    db::Sql::exec(m_db, transaction ? transaction : m_db->defaultTransaction(),
                  QStringLiteral("EXECUTE PROCEDURE SP_UNLOCK_BELEG :BELEGNR"),
                  {{QStringLiteral("BELEGNR"), voucherNumber}});
}
