#pragma once
#include <QObject>
#include <QStringList>

namespace db {

class Database;

// A transaction on one attachment. Parameters as the windows write them:
// "read_committed", "rec_version", "nowait", "concurrency", "consistency", "read", "write", "wait".
class Transaction : public QObject {
    Q_OBJECT
public:
    explicit Transaction(Database* db = nullptr, QObject* parent = nullptr);
    ~Transaction() override;

    Database* database() const { return m_db; }
    void setDatabase(Database* db);

    QStringList& params() { return m_params; }
    void setParams(const QStringList& p) { m_params = p; }

    void start();
    void commit();
    void commitRetaining();
    void rollback();
    void rollbackRetaining();
    bool inTransaction() const { return m_handle != 0; }
    void startIfNeeded() {
        if (!inTransaction()) start();
    }

    unsigned int* handlePtr() { return &m_handle; }

    // The handle is dead with its connection: drop it without a call.
    void forget() { m_handle = 0; }

Q_SIGNALS:
    void afterStart();
    void afterEnd();

private:
    friend class Database;
    QByteArray buildTpb() const;
    Database* m_db = nullptr;
    QStringList m_params;
    unsigned int m_handle = 0;
};

// Holds a transaction in C++ code: rolls back unless committed.
class TransactionGuard {
public:
    explicit TransactionGuard(Transaction& t) : m_t(t) { m_t.startIfNeeded(); }
    ~TransactionGuard();
    void commit();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    Transaction& m_t;
    bool m_done = false;
};

} // namespace db
