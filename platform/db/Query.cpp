/*
 * Keeps a query's text with its named parameters and works out where changed rows are written.
 * setSql() rebuilds the parameter list from the text, and bindParams() hands those values to a
 * statement, for execSql() as well. Each of the three apply methods runs its own explicit
 * statement if there is one and otherwise falls back to the DataSet version, which needs key
 * links.
 */
#include "platform/db/Query.h"

namespace db {

Query::Query(QObject* owner) : DataSet(owner) {}

// The new list is built beside m_params because old values are still read from there. A name used
// twice gets one parameter: ":A, :B, :A" gives A and B. Values of names that the new text lacks
// are dropped.
void Query::setSql(const QString& text) {
    close();
    m_sql = text;
    QStringList names;
    parseParams(text, names);
    QList<Param> params;
    for (const QString& n : std::as_const(names)) {
        if (std::any_of(params.begin(), params.end(), [&](const Param& p) { return p.name() == n; }))
            continue;
        Param p(n);
        for (const Param& old : std::as_const(m_params))
            if (old.name() == n) p.setValue(old.value());
        params.append(p);
    }
    m_params = params;
}

QStringList Query::paramNames() const {
    QStringList out;
    for (const Param& p : m_params)
        out.append(p.name());
    return out;
}

// The reference points into m_params, which setSql() replaces, so do not hold it across a change
// of text.
Param& Query::paramByName(const QString& name) {
    for (Param& p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0) return p;
    throw Error(QStringLiteral("Unbekannter Parameter: %1").arg(name), 0, {});
}

// Names are matched exactly here, unlike in paramByName(), and a parameter the statement does not
// use is skipped.
void Query::bindParams(Sql& q) const {
    const QStringList names = q.paramNames();
    for (const Param& p : m_params)
        if (names.contains(p.name())) q.setParam(p.name(), p.value());
}

int Query::execSql() {
    Sql& q = statement(m_sql);
    q.clearParams();
    bindParams(q);
    q.execute();
    const int n = q.rowsAffected();
    q.close();
    return n;
}

void Query::resolveUpdateTarget() {
    QString table = storedName(m_updateTableName);
    if (table.isEmpty()) {
        QStringList relations;
        for (Field* f : fields())
            if (f->fieldKind() == FieldKind::Data && !f->originTable().isEmpty() &&
                !relations.contains(f->originTable()))
                relations.append(f->originTable());
        // The qualifier is all before the last dot: "B.BELEGNR" gives "B". It counts only if it is
        // an origin table of some data field, so an alias is passed over; with several matches the
        // last one wins.
        for (const QString& link : m_keyLinks)
            if (link.contains(QLatin1Char('.')) &&
                relations.contains(storedName(link.section(QLatin1Char('.'), 0, -2))))
                table = storedName(link.section(QLatin1Char('.'), 0, -2));
        // With two or more origin tables and no matching link, the table stays empty.
        if (table.isEmpty() && relations.size() == 1) table = relations.first();
    }
    QStringList columns;
    for (const QString& link : m_keyLinks)
        columns.append(storedName(link.section(QLatin1Char('.'), -1)));
    setUpdateTarget(table, columns, m_keyLinks);
}

// An explicit statement is enough by itself, even without key links.
bool Query::canApply(Op op) const {
    const QString& explicitSql = op == Op::Insert   ? m_insertSql
                                 : op == Op::Modify ? m_modifySql
                                                    : m_deleteSql;
    if (!explicitSql.trimmed().isEmpty()) return true;
    return !m_keyLinks.isEmpty() && DataSet::canApply(op);
}

void Query::applyInsert(Row& row) {
    if (m_insertSql.trimmed().isEmpty()) {
        DataSet::applyInsert(row);
        return;
    }
    Sql& q = statement(m_insertSql);
    bindRecordParams(q, nullptr, &row);
    q.execute();
    // Returned columns go into the row before refetch() is given it.
    if (q.columnCount() > 0 && q.next()) setFromResult(row, q, true);
    refetch(row);
}

void Query::applyModify(const Row& old, Row& row) {
    if (m_modifySql.trimmed().isEmpty()) {
        DataSet::applyModify(old, row);
        return;
    }
    Sql& q = statement(m_modifySql);
    bindRecordParams(q, &old, &row);
    q.execute();
    if (q.columnCount() > 0 && q.next()) setFromResult(row, q, true);
    refetch(row);
}

void Query::applyDelete(const Row& old) {
    if (m_deleteSql.trimmed().isEmpty()) {
        DataSet::applyDelete(old);
        return;
    }
    Sql& q = statement(m_deleteSql);
    bindRecordParams(q, &old, nullptr);
    q.execute();
}

} // namespace db
