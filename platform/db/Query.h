#pragma once
#include "platform/db/DataSet.h"

namespace db {

// A SELECT with :NAME parameters. Read-only unless it is told where to write: keyLinks (the
// key columns, written as the WHERE clause needs them, "B.BELEGNR" or "BELEGNR") with an update
// table (or one inferred: the table of a qualified key link, else the one table all columns come
// from), or explicit insert/modify/delete statements. Only columns of the update table are
// written; an explicit statement binds :NAME to the new value of field NAME and :OLD_NAME to
// the old one, and may RETURN columns into the record.
class Query : public DataSet {
    Q_OBJECT
public:
    explicit Query(QObject* owner = nullptr);

    const QString& sql() const { return m_sql; }
    // Replacing the text closes an open query; parameter values are kept by name.
    void setSql(const QString& text);

    QStringList paramNames() const;
    Param& paramByName(const QString& name); // throws for a name the text does not use
    const QList<Param>& params() const { return m_params; }
    void setParam(const QString& name, const QVariant& value) { paramByName(name).setValue(value); }

    const QStringList& keyLinks() const { return m_keyLinks; }
    void setKeyLinks(const QStringList& links) { m_keyLinks = links; }
    const QString& updateTableName() const { return m_updateTableName; }
    void setUpdateTableName(const QString& table) { m_updateTableName = table; }
    const QString& insertSql() const { return m_insertSql; }
    void setInsertSql(const QString& text) { m_insertSql = text; }
    const QString& modifySql() const { return m_modifySql; }
    void setModifySql(const QString& text) { m_modifySql = text; }
    const QString& deleteSql() const { return m_deleteSql; }
    void setDeleteSql(const QString& text) { m_deleteSql = text; }

    // Runs the text as a statement without rows (UPDATE, DELETE, EXECUTE PROCEDURE) in the
    // query's transaction; returns the rows affected.
    int execSql();

protected:
    QString selectSql() const override { return m_sql; }
    void bindParams(Sql& q) const override;
    void resolveUpdateTarget() override;
    QString detailExpression(const QString& detailField) const override { return detailField; }
    bool canApply(Op op) const override;
    void applyInsert(Row& row) override;
    void applyModify(const Row& old, Row& row) override;
    void applyDelete(const Row& old) override;

private:
    QString m_sql;
    QList<Param> m_params;
    QStringList m_keyLinks;
    QString m_updateTableName, m_insertSql, m_modifySql, m_deleteSql;
};

} // namespace db
