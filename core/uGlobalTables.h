#pragma once
#include "platform/db/Transaction.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace db {
class Database;
class Table;
class Query;
class StoredProc;
} // namespace db
class THYModuleManager;

// What the discount look-up found for one customer, article type, master-data id and interval.
// A null specific or per-type value means no row.
struct RabattQuellen {
    bool hatRabatte = true; // HAT_RABATTE is not 'n'
    double generell = 0;    // GENERELLER_RABATT
    QVariant spezifisch;    // KUNDENRABATTE with the master-data id
    QVariant proArt;        // KUNDENRABATTE without a master-data id
    double artikelart = 0;  // ARTIKELARTEN's column of the interval
    double einstellung = 0; // the settings row's column of the interval
};
// The discount order: none without HAT_RABATTE, then the first of specific, per type, general,
// article type's interval and the settings' interval that is above 0.
double RabattNachReihenfolge(const RabattQuellen& q);
// The interval discount column of a code 0..8 ("RABATT_ZAHLINTERVAL_MON" ...); "" for others.
QString RabattIntervallSpalte(int code);

// What every window needs: the settings row, the home currency, the redirect costs,
// voucher numbers, discounts, exchange rates, the journal and change-log contexts.
class TGlobalTables : public QObject {
    Q_OBJECT
public:
    explicit TGlobalTables(db::Database* mainDatabase, QObject* owner = nullptr);
    ~TGlobalTables() override;

    db::Database* IBMainDatabase() const { return m_db; }

    db::Table* IBDefaultSettingsTable;
    db::Table* IBDefaultWaehrungTable;
    db::Table* IBredirectKostenTable;
    db::Query* IBTrafficQueryServer;
    db::Query* IBTrafficQueryVirtHost;
    db::Query* IBTrafficKostenQuery;
    db::StoredProc* SP_RechnungBuchen;
    db::StoredProc* SP_RechnungsStornieren;
    db::StoredProc* SP_GuthabenAusGutschrift;
    db::StoredProc* SP_Guthaben_In_Gutschrift;
    db::StoredProc* Sp_Guthaben_Gutschriften;
    // The numbering's own transaction: a taken recycled number is committed at once.
    db::Transaction ibtransBelegNrRecycle;
    // Filled by the module host.
    THYModuleManager* HYModuleManager = nullptr;

    void OpenGlobalTables();
    QString CompanyName() const;
    QString ReportDirectory() const;

    int NextVoucherNumber(int voucherType, db::Transaction* transaction, bool useCallerTransaction);
    void RecycleVoucherNumber(int number, int voucherType, bool useCallerTransaction,
                              db::Transaction* transaction);
    double GetDiscount(const QString& articleType, const QString& masterDataId, int customerNumber,
                       int paymentInterval);
    // Holds the voucher row against every other transaction until `transaction` ends (a dummy
    // update that never waits): false when another clerk's transaction holds it. Type and status
    // are what `transaction` sees under the lock (both -1 when the voucher is not stored).
    bool LockVoucher(int voucherNumber, db::Transaction* transaction, int* voucherType = nullptr,
                     int* voucherStatus = nullptr);
    // Releases nothing: the lock ends with its transaction's commit or rollback.
    void UnlockVoucher(int voucherNumber, db::Transaction* transaction);
    int EnterChangelogContext(const QString& context, db::Transaction* transaction = nullptr);
    void LeaveChangelogContext(int contextId, db::Transaction* transaction = nullptr);
    double ExchangeRate(const QString& symbol) const;
    void AddJournalEntry(const QString& description, const QString& objectKind, int objectKey, int actionType,
                         db::Transaction* transaction, int fibuExportId = 0);
    // Runs the cancellation procedure, turning a lock conflict into the clerk's message.
    void ExecuteCancellation(int voucherNumber, db::Transaction* transaction);

    // The generator of a voucher type (a cancellation invoice shares the invoice numbers).
    static QString VoucherGenerator(int voucherType);

private:
    void DeleteTracesOfNumber(int number, db::Transaction* transaction);
    void InstallSettingsHandlers();
    db::Database* m_db;
    bool m_keyProblemShown = false;
};

extern TGlobalTables* GlobalTables;
