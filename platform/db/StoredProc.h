#pragma once
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Transaction.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace db {

class Sql;

// Runs an executable procedure: parameters by name as RDB$PROCEDURE_PARAMETERS lists them
// (inputs, then outputs), execProc() fills the outputs. Selectable procedures are read
// through a Query ("SELECT * FROM P(:X)").
class StoredProc : public QObject {
    Q_OBJECT
public:
    explicit StoredProc(QObject* owner = nullptr);
    ~StoredProc() override;

    Database* database() const { return m_db; }
    void setDatabase(Database* db);
    Transaction* transaction() const; // own, else the database's default
    void setTransaction(Transaction* tr);
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    const QString& storedProcName() const { return m_name; }
    void setStoredProcName(const QString& name);

    // Reads the parameter list (done on first use of a parameter or execProc()).
    void prepare();
    bool prepared() const { return m_prepared; }
    void unprepare();
    const QList<Param>& params() const { return m_params; }
    Param& paramByName(const QString& name); // throws for an unknown name
    void setParam(const QString& name, const QVariant& value) { paramByName(name).setValue(value); }
    QVariant value(const QString& name) { return paramByName(name).value(); }

    // Runs the procedure in the transaction (started when needed); outputs are set after.
    void execProc();

private:
    QPointer<Database> m_db;
    QPointer<Transaction> m_tr;
    QString m_name;
    int m_tag = 0;
    bool m_prepared = false;
    QList<Param> m_params;
    std::unique_ptr<Sql> m_sql;
    QMetaObject::Connection m_dbConnection;
};

} // namespace db
