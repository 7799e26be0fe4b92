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

QString Table::selectSql() const {
    if (m_tableName.trimmed().isEmpty())
        throw Error(QStringLiteral("Der Tabelle '%1' ist kein Tabellenname zugeordnet.").arg(objectName()), 0,
                    {});
    const QString table = quoteIdentifier(m_tableName);
    QString text = dbKeyExpression().isEmpty()
                       ? QStringLiteral("SELECT * FROM ") + table
                       : QStringLiteral("SELECT %1.*, %2 AS %3 FROM %1")
                             .arg(table, dbKeyExpression(), QLatin1String(kDbKeyAlias));
    QStringList order;
    for (const QString& entry : m_indexFieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QStringList words = entry.simplified().split(QLatin1Char(' '));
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
    auto it = m_keys.find(table);
    if (it == m_keys.end()) it = m_keys.insert(table, primaryKeyOf(table));
    m_key = it.value();
    setDbKeyExpression(m_key.isEmpty() ? quoteStored(table) + QStringLiteral(".RDB$DB_KEY") : QString());
}

void Table::resolveUpdateTarget() {
    QStringList expressions;
    for (const QString& k : std::as_const(m_key))
        expressions.append(quoteStored(k));
    setUpdateTarget(storedName(m_tableName), m_key, expressions);
}

} // namespace db
