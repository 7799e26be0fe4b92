#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace db {

class Transaction;

// Seconds a connect waits for the server unless set otherwise.
constexpr int kDefaultConnectTimeout = 15;

// One attachment. A local path opens through the embedded engine, "host:path" through
// the server over TCP/IP. Parameters are kept as "name=value" lines as the windows set them.
class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    QString databaseName() const { return m_name; }
    void setDatabaseName(const QString& name) { m_name = name; }

    QStringList& params() { return m_params; }
    const QStringList& params() const { return m_params; }
    void setParams(const QStringList& p) { m_params = p; }
    // One parameter's value ("user_name", "password", "lc_ctype", "sql_role_name").
    QString param(const QString& name) const;
    void setParam(const QString& name, const QString& value);

    int sqlDialect() const { return 3; }

    int connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }

    void connect();
    void disconnect();
    bool connected() const { return m_handle != 0; }

    // Creates a new database file and leaves this object attached to it.
    void createDatabase(int pageSize = 8192);

    // The transaction datasets and plain statements use when they name none.
    Transaction* defaultTransaction() const { return m_default; }
    void setDefaultTransaction(Transaction* t) { m_default = t; }

    const QList<Transaction*>& transactions() const { return m_transactions; }

    // For the layer's own classes.
    unsigned int* handlePtr() { return &m_handle; }
    unsigned int handle() const { return m_handle; }

Q_SIGNALS:
    void afterConnect();
    void beforeDisconnect();
    void afterDisconnect();

private:
    friend class Transaction;
    QByteArray buildDpb() const;

    QString m_name;
    QStringList m_params;
    unsigned int m_handle = 0;
    int m_connectTimeout = kDefaultConnectTimeout;
    Transaction* m_default = nullptr;
    QList<Transaction*> m_transactions;
};

} // namespace db
