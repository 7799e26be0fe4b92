/*
 * Builds the SELECT for a whole table, its ORDER BY and the key by which records are written back.
 * prepareOpen() reads the primary key and the named index into m_key and m_indexOrder; selectSql()
 * and resolveUpdateTarget() work from what it stored, so it has to come first.
 */
#include "platform/db/Table.h"

namespace db {

Table::Table(QObject* owner) : DataSet(owner) {}

void Table::setTableName(const QString& name) {
    if (name == m_tableName) return;
    checkInactive();
    m_tableName = name;
}

void Table::setIndexFieldNames(const QString& names) {
    if (names == m_indexFieldNames) return;
    m_indexFieldNames = names;
    if (active()) refresh();
}

void Table::setIndexName(const QString& name) {
    if (name == m_indexName) return;
    if (active()) {
        checkBrowseMode();
        // indexOrder() throws for an index it cannot use, so it runs before any member changes: a
        // refused name leaves the old order in force. A blank name gives an empty list, and
        // indexFieldNames counts again.
        QStringList order = name.trimmed().isEmpty() ? QStringList() : indexOrder(name);
        m_indexName = name;
        m_indexOrder = std::move(order);
        refresh();
        return;
    }
    // While closed the name is taken unchecked; prepareOpen() resolves it, and an unusable one
    // fails there.
    m_indexName = name;
    m_indexOrder.clear();
}

QStringList Table::indexOrder(const QString& indexName) {
    // The direction belongs to the index, not to a column: a descending index on two columns
    // yields two items that both end in DESC.
    Sql& q = statement(QStringLiteral("SELECT S.RDB$FIELD_NAME, I.RDB$INDEX_TYPE FROM RDB$INDICES I "
                                      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                      "WHERE I.RDB$INDEX_NAME = :I AND I.RDB$RELATION_NAME = :T "
                                      "ORDER BY S.RDB$FIELD_POSITION"));
    q.setParam(QStringLiteral("I"), storedName(indexName));
    q.setParam(QStringLiteral("T"), storedName(m_tableName));
    q.execute();
    QStringList order;
    while (q.next())
        order.append(quoteStored(q.value(0).toString().trimmed()) +
                     (q.value(1).toInt() == 1 ? QStringLiteral(" DESC") : QString()));
    if (order.isEmpty())
        throw Error(
            QStringLiteral("Die Tabelle '%1' hat keinen Index '%2' mit Spalten.").arg(m_tableName, indexName),
            0, {});
    // rows equal in the index (two entries of one domain) keep one order from read to read
    for (const QString& k : std::as_const(m_key))
        if (!order.contains(quoteStored(k)) && !order.contains(quoteStored(k) + QStringLiteral(" DESC")))
            order.append(quoteStored(k));
    return order;
}

QString Table::selectSql() const {
    if (m_tableName.trimmed().isEmpty())
        throw Error(QStringLiteral("Der Tabelle '%1' ist kein Tabellenname zugeordnet.").arg(objectName()), 0,
                    {});
    const QString table = quoteIdentifier(m_tableName);
    // Without a primary key the record's RDB$DB_KEY is selected as one more column; the star then
    // needs the table name in front, as a bare star cannot share the list with other columns.
    QString text = dbKeyExpression().isEmpty()
                       ? QStringLiteral("SELECT * FROM ") + table
                       : QStringLiteral("SELECT %1.*, %2 AS %3 FROM %1")
                             .arg(table, dbKeyExpression(), QLatin1String(kDbKeyAlias));
    // m_indexOrder is empty unless an index is named, and the field names are split only when none
    // is, so the two orders do not mix.
    QStringList order = m_indexOrder;
    for (const QString& entry : (m_indexName.trimmed().isEmpty() ? m_indexFieldNames : QString())
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // "NAME; ID desc" gives the items NAME and ID DESC. A second word other than DESC is
        // ignored.
        QStringList words = entry.simplified().split(QLatin1Char(' '));
        // SkipEmptyParts keeps an entry made of blanks, as in "A; ;B"; it is dropped here.
        if (words.first().isEmpty()) continue;
        QString item = quoteIdentifier(words.takeFirst());
        if (!words.isEmpty() && words.first().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0)
            item += QStringLiteral(" DESC");
        order.append(item);
    }
    if (!order.isEmpty()) text += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return text;
}

void Table::prepareOpen() {
    const QString table = storedName(m_tableName);
    // The key is read once per table name for the life of this object; a primary key changed
    // meanwhile is not noticed.
    auto it = m_keys.find(table);
    if (it == m_keys.end()) it = m_keys.insert(table, primaryKeyOf(table));
    // Has to be set before indexOrder() is called below, which appends the key columns to the
    // index's own.
    m_key = it.value();
    setDbKeyExpression(m_key.isEmpty() ? quoteStored(table) + QStringLiteral(".RDB$DB_KEY") : QString());
    m_indexOrder = m_indexName.trimmed().isEmpty() ? QStringList() : indexOrder(m_indexName);
}

void Table::resolveUpdateTarget() {
    QStringList expressions;
    for (const QString& k : std::as_const(m_key))
        expressions.append(quoteStored(k));
    setUpdateTarget(storedName(m_tableName), m_key, expressions);
}

} // namespace db
