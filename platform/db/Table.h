#pragma once
#include "platform/db/DataSet.h"

#include <QHash>

namespace db {

// All rows of one table, in the order of indexFieldNames ("NAME;ID", a name may end in
// " DESC"), restricted by the filter and a master. Posts write by primary key (read from the
// system tables at open); a table without one by the record's RDB$DB_KEY, as the original's
// table component did.
class Table : public DataSet {
    Q_OBJECT
public:
    explicit Table(QObject* owner = nullptr);

    const QString& tableName() const { return m_tableName; }
    void setTableName(const QString& name); // while closed
    const QString& indexFieldNames() const { return m_indexFieldNames; }
    void setIndexFieldNames(const QString& names); // an open table rereads
    // The order of a named index of the table ("idx_Domains_Endung_DomainName"): its columns
    // and direction come from the system tables, at open or when set while open (the table
    // then rereads and stays on its record). While set it takes the place of indexFieldNames;
    // an index that is not the table's, or has no columns (an expression index), is refused.
    // The key follows the index's columns, so equal rows keep their order.
    const QString& indexName() const { return m_indexName; }
    void setIndexName(const QString& name);
    // Key columns, known once the table was opened.
    QStringList primaryKey() const { return keyColumns(); }

protected:
    QString selectSql() const override;
    void prepareOpen() override;
    void resolveUpdateTarget() override;

private:
    // ORDER BY items of the named index, read from the system tables.
    QStringList indexOrder(const QString& indexName);

    QString m_tableName, m_indexFieldNames, m_indexName;
    QStringList m_indexOrder;
    QHash<QString, QStringList> m_keys; // per table: read once
    QStringList m_key;
};

} // namespace db
