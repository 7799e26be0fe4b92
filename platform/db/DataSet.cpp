/*
 * Holds the rows of a select statement in memory, with a cursor, an edit buffer and the SQL that
 * writes changes back. Opening prepares the statement, binds its columns to fields, finds the
 * table to write and reads all rows. Editing works on the copy m_edit, and post writes it to the
 * database before the list row is replaced. Datasets linked as master and details are read again
 * when the master moves and are posted together. Statements are cached by their text, and rows
 * carry ids so that bookmarks outlive inserts, deletes and keyed refreshes.
 */
#include "platform/db/DataSet.h"

#include "platform/db/Database.h"
#include "platform/db/Text.h"
#include "platform/db/Transaction.h"

namespace db {

namespace {

// The underscore and the dollar sign count as part of a word, so ORDER inside ORDER_NR or
// RDB$ORDER is not taken for a keyword.
bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

bool isPlainIdentifier(const QString& s) {
    // The first character must be a letter, so an empty name, a number or a name with a dot is not
    // plain, and storedName leaves its case alone.
    if (s.isEmpty() || !s.at(0).isLetter()) return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'))) return false;
    return true;
}

QStringList splitNames(const QString& names) {
    // Blanks and empty parts are dropped: "A; B;;" gives A and B.
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty()) out.append(n.trimmed());
    return out;
}

bool sameValue(const QVariant& a, const QVariant& b) {
    // Null equals null and nothing else. Without this test a null could compare equal to an empty
    // text or a zero, and the change from one to the other would not be written.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a == b;
}

Error dsError(const QString& text) {
    return Error(text, 0, {});
}

// RDB$DB_KEY comes as eight bytes of text through fromWire(); this undoes it exactly (toWire()
// refuses the five bytes Windows-1252 leaves unassigned).
QByteArray dbKeyBytes(const QVariant& v) {
    // A column that already arrived as bytes needs no conversion.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    QByteArray out;
    // Characters up to U+00FF stand for their own byte. The others come from the range 0x80 to
    // 0x9F and are mapped back: U+20AC becomes 0x80 again.
    for (QChar c : v.toString())
        out.append(c.unicode() <= 0xFF ? char(c.unicode()) : toWire(QString(c)).at(0));
    return out;
}

enum class Span { Code, Quoted, LineComment, BlockComment };

// Calls f(span, from, to) for each stretch of a statement: code, a quoted string or name, a comment.
template <typename F> void scanSql(const QString& sql, F&& f) {
    const qsizetype n = sql.size();
    // Start of the code not reported yet. It is handed out before each quoted stretch or comment
    // and once more at the end, so the spans follow each other without gaps.
    qsizetype code = 0;
    auto flushCode = [&](qsizetype upTo) {
        if (upTo > code) f(Span::Code, code, upTo);
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        qsizetype j = -1;
        Span kind = Span::Code;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            j = i + 1;
            // A doubled quote belongs to the text and is stepped over as a pair. In 'a''b' the
            // search starts at 1, jumps from 2 to 4 and stops at the closing quote at 5, so the
            // span is 0 to 6.
            while (j < n && !(sql.at(j) == c && !(j + 1 < n && sql.at(j + 1) == c)))
                j += sql.at(j) == c ? 2 : 1;
            // An unclosed quote ends with the statement; the limit keeps the span inside the text.
            j = qMin(j + 1, n);
            kind = Span::Quoted;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            // The line break is left out of the comment and goes on as code.
            j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            kind = Span::LineComment;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            kind = Span::BlockComment;
        }
        if (j < 0) {
            ++i;
            continue;
        }
        flushCode(i);
        f(kind, i, j);
        i = code = j;
    }
    flushCode(n);
}

// Line comments become block comments, as a condition may come to follow them.
QString blockComments(const QString& sql) {
    QString out;
    scanSql(sql, [&](Span kind, qsizetype from, qsizetype to) {
        if (kind != Span::LineComment) {
            out += QStringView(sql).mid(from, to - from);
            return;
        }
        QString body = sql.mid(from + 2, to - from - 2);
        out += QStringLiteral("/*") + body.replace(QStringLiteral("*/"), QStringLiteral("* /")) +
               QStringLiteral("*/");
    });
    return out;
}

// The text with quoted terms and comments blanked (same length), so keywords and brackets are found
// by position.
QString maskSql(const QString& sql) {
    QString mask = sql;
    scanSql(sql, [&](Span kind, qsizetype from, qsizetype to) {
        if (kind == Span::Code) return;
        // Quoted text turns into x, which is part of a word, so a column named "ORDER" no longer
        // looks like a keyword. A comment turns into blanks, because it separates words just as a
        // blank does.
        for (qsizetype k = from; k < to; ++k)
            mask[k] = kind == Span::Quoted ? QLatin1Char('x') : QLatin1Char(' ');
    });
    return mask;
}

// A savepoint in each transaction a grouped post writes in: rolled back unless released.
class SavepointGuard {
public:
    SavepointGuard(Database* db, const QList<Transaction*>& transactions) : m_db(db) {
        // Every guard gets a name of its own, QDR_POST_1, QDR_POST_2 and so on. An event handler
        // may post another dataset while this guard is alive, and with a shared name the inner
        // savepoint would replace the outer one.
        static int serial = 0;
        m_name = QStringLiteral("QDR_POST_%1").arg(++serial);
        for (Transaction* tr : transactions) {
            // A savepoint can be set only inside a running transaction.
            tr->startIfNeeded();
            Sql::exec(m_db, tr, QStringLiteral("SAVEPOINT ") + m_name);
            m_open.append(tr);
        }
    }
    // After release() the list is empty and nothing happens here. Otherwise the writes are undone
    // and the savepoint itself is removed. Errors end here, since the destructor may run while
    // another exception is on its way up.
    ~SavepointGuard() {
        for (Transaction* tr : std::as_const(m_open)) {
            try {
                Sql::exec(m_db, tr, QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
                Sql::exec(m_db, tr, QStringLiteral("RELEASE SAVEPOINT %1 ONLY").arg(m_name));
            } catch (const Error&) {
                // the attachment is gone: nothing of the writes survives it either
            }
        }
    }
    // Keeps the writes: the savepoints go, the changes stay in their transactions, and clearing
    // the list disarms the destructor.
    void release() {
        for (Transaction* tr : std::as_const(m_open))
            Sql::exec(m_db, tr, QStringLiteral("RELEASE SAVEPOINT %1 ONLY").arg(m_name));
        m_open.clear();
    }
    SavepointGuard(const SavepointGuard&) = delete;
    SavepointGuard& operator=(const SavepointGuard&) = delete;

private:
    Database* m_db;
    QString m_name;
    QList<Transaction*> m_open;
};

} // namespace

FieldError::FieldError(const QString& message, const QString& reason, const DataSet* dataSet,
                       const QString& fieldName)
    : Error(message, 0, {}), m_reason(reason), m_dataSet(dataSet), m_fieldName(fieldName) {}

bool storableText(const QString& text) {
    // The test is the conversion itself, so it cannot disagree with what is later sent to the
    // server.
    try {
        toWire(text);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Turns a name as written in code into the name as the catalogue holds it. Belegnr becomes
// BELEGNR, a quoted "Name" loses its quotes and keeps its case, and P.BELEGNR stays as it is
// because of the dot.
QString storedName(const QString& name) {
    const QString s = name.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        return s.mid(1, s.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return isPlainIdentifier(s) ? s.toUpper() : s;
}

// Expects a name in its stored spelling and changes no case. A quote inside the name is doubled,
// so a"b becomes "a""b".
QString quoteStored(const QString& stored) {
    return QLatin1Char('"') + QString(stored).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

QString quoteIdentifier(const QString& name) {
    return quoteStored(storedName(name));
}

// Adds a condition to a select statement without a full parse. "select * from A where X = 1 or Y =
// 2 order by Z" with the condition "K = 3" becomes "select * from A where (X = 1 or Y = 2) AND (K
// = 3) order by Z". An empty condition returns the statement unchanged.
QString addWhereCondition(const QString& select, const QString& condition) {
    if (condition.trimmed().isEmpty()) return select;
    QString sql = blockComments(select.trimmed());
    // A closing semicolon would end the statement in front of the added condition.
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.left(sql.size() - 1).trimmed();
    // The mask is as long as the statement, so a position found in it can be used to cut the
    // statement.
    const QString mask = maskSql(sql);
    // Matches whole words, whatever their case: the characters on both sides must not belong to an
    // identifier.
    auto wordAt = [&](qsizetype i, const char* w) {
        const QLatin1String word(w);
        if (i + word.size() > mask.size()) return false;
        if (i > 0 && isIdentChar(mask.at(i - 1))) return false;
        if (i + word.size() < mask.size() && isIdentChar(mask.at(i + word.size()))) return false;
        return QStringView(mask).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    };
    // Skips the rest of the current word and the blanks behind it, so that FOR and WITH end the
    // condition only when UPDATE or LOCK follows.
    auto nextWordAfter = [&](qsizetype i, const char* w) {
        qsizetype j = i;
        while (j < mask.size() && isIdentChar(mask.at(j)))
            ++j;
        while (j < mask.size() && mask.at(j).isSpace())
            ++j;
        return wordAt(j, w);
    };
    qsizetype where = -1, end = -1;
    int depth = 0;
    for (qsizetype i = 0; i < mask.size() && end < 0; ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        // Words inside brackets belong to subqueries or function calls, so a WHERE or ORDER in
        // there is passed over.
        if (depth != 0 || !c.isLetter()) continue;
        // A condition appended to a union would apply to its last part alone, so the whole union
        // becomes a derived table. The condition must then use the names of the result columns.
        if (wordAt(i, "UNION"))
            return QStringLiteral("SELECT * FROM (%1) QDR_UNION WHERE %2").arg(sql, condition);
        if (where < 0 && wordAt(i, "WHERE"))
            where = i;
        else if (wordAt(i, "GROUP") || wordAt(i, "HAVING") || wordAt(i, "PLAN") || wordAt(i, "ORDER") ||
                 wordAt(i, "ROWS") || wordAt(i, "OFFSET") || wordAt(i, "FETCH") ||
                 (wordAt(i, "FOR") && nextWordAfter(i, "UPDATE")) ||
                 (wordAt(i, "WITH") && nextWordAfter(i, "LOCK")))
            end = i;
    }
    if (end < 0) end = sql.size();
    const QString tail = sql.mid(end).trimmed();
    const QString rest = tail.isEmpty() ? QString() : QLatin1Char(' ') + tail;
    // With no WHERE of its own the statement takes the condition unbracketed, since there is
    // nothing it could be mixed up with.
    if (where < 0) return sql.left(end).trimmed() + QStringLiteral(" WHERE ") + condition + rest;
    const QString body = sql.mid(where + 5, end - where - 5).trimmed();
    // Both sides are bracketed because AND binds more tightly than OR; without that an OR on
    // either side would let in rows that the other side excludes.
    return sql.left(where + 5) + QStringLiteral(" (") + body + QStringLiteral(") AND (") + condition +
           QLatin1Char(')') + rest;
}

// ---------------------------------------------------------------------------------------------

DataSet::DataSet(QObject* owner) : QObject(owner) {}

DataSet::~DataSet() {
    // closed without events: the owner is going away and its handlers with it
    detach();
    // Details may live longer than their master, so their pointers back to it are cleared.
    for (DataSet* d : std::as_const(m_details))
        d->m_master = nullptr;
    clearStatements();
}

void DataSet::setDatabase(Database* db) {
    if (db == m_db) return;
    // The rows and prepared statements belong to the old database, so they go before the pointer
    // changes. Setting the same database again leaves an open dataset open.
    close();
    clearStatements();
    // The old database must no longer be able to close this dataset when it disconnects.
    QObject::disconnect(m_dbConnection);
    m_db = db;
    // statements die with the attachment; an open dataset closes as the original's did
    if (db)
        m_dbConnection = connect(db, &Database::beforeDisconnect, this, [this] {
            close();
            clearStatements();
        });
}

Transaction* DataSet::transaction() const {
    // A transaction set on the dataset comes first, then the database's default one. Without a
    // database the result is null, which statement() turns into an error.
    if (m_tr) return m_tr;
    return m_db ? m_db->defaultTransaction() : nullptr;
}

void DataSet::setTransaction(Transaction* tr) {
    // Prepared statements are tied to their transaction. Rows already read stay as they are, and
    // an open dataset stays open.
    clearStatements();
    m_tr = tr;
}

void DataSet::checkActive() const {
    if (!active()) throw dsError(QStringLiteral("Die Datenmenge '%1' ist nicht geöffnet.").arg(objectName()));
}

void DataSet::checkInactive() const {
    if (active())
        throw dsError(
            QStringLiteral("Die Datenmenge '%1' ist geöffnet; das geht nur mit einer geschlossenen.")
                .arg(objectName()));
}

// Hands out one prepared statement per SQL text, so repeated posts and refreshes do not prepare
// again. The reference points into the cache and is good until clearStatements or close empties
// it. Parameters of the last use are still set, so callers clear or overwrite them.
Sql& DataSet::statement(const QString& text) {
    if (!m_db)
        throw dsError(
            QStringLiteral("Der Datenmenge '%1' ist keine Datenbank zugeordnet.").arg(objectName()));
    Transaction* tr = transaction();
    if (!tr)
        throw dsError(
            QStringLiteral("Der Datenmenge '%1' ist keine Transaktion zugeordnet.").arg(objectName()));
    auto it = m_statements.find(text);
    // The default transaction can change without a call to setTransaction. An entry made for
    // another one is therefore replaced and not used.
    if (it != m_statements.end() && it.value()->transaction() == tr) return *it.value();
    auto q = std::make_shared<Sql>(m_db.data(), tr);
    q->setDeferBlobs(true); // read when a value is asked for
    q->setSql(text);
    m_statements.insert(text, q);
    return *q;
}

void DataSet::clearStatements() {
    m_statements.clear();
}

// --- fields ----------------------------------------------------------------------------------

// Looked up by name for every value the code reads or sets: by a hash, the exact spelling first.
Field* DataSet::findField(const QString& name) const {
    // Built on the first search after a change to the fields, since binding can change many of
    // them in a row.
    if (!m_fieldIndexValid) {
        m_fieldsByName.clear();
        m_fieldsByFoldedName.clear();
        for (Field* f : m_fieldList) {
            m_fieldsByName.insert(f->m_name, f);
            const QString folded = f->m_name.toCaseFolded();
            // Of several names that differ only in case, the first in field order answers a search
            // that matches none of them exactly.
            if (!m_fieldsByFoldedName.contains(folded)) m_fieldsByFoldedName.insert(folded, f);
        }
        m_fieldIndexValid = true;
    }
    if (Field* f = m_fieldsByName.value(name)) return f;
    return m_fieldsByFoldedName.value(name.toCaseFolded());
}

void DataSet::fieldsChanged() {
    // The insert plans go too: they are keyed by field positions, which mean something else once
    // the list has changed.
    m_fieldIndexValid = false;
    m_insertPlans.clear();
}

Field* DataSet::fieldByName(const QString& name) const {
    // Throws for an unknown name, where findField returns null, so callers may use the result
    // without a test.
    Field* f = findField(name);
    if (!f) throw dsError(QStringLiteral("Feld '%1' nicht gefunden.").arg(name));
    return f;
}

QList<Field*> DataSet::fieldList(const QString& names) const {
    QList<Field*> out;
    for (const QString& n : splitNames(names))
        out.append(fieldByName(n));
    return out;
}

// Defines a field before the first open, so that handlers and settings can be attached to it. Its
// type stays Unknown until bindFields finds the column. The field is persistent, which makes
// opening fail if the select does not deliver it.
Field* DataSet::addDataField(const QString& name) {
    checkInactive();
    if (findField(name)) throw dsError(QStringLiteral("Feld '%1' ist schon vorhanden.").arg(name));
    auto f = std::make_unique<Field>(this, name, FieldKind::Data, FieldType::Unknown, 0);
    f->m_persistent = true;
    Field* p = f.get();
    // data fields stay ahead of calculated ones
    qsizetype at = 0;
    while (at < m_fieldList.size() && m_fieldList.at(at)->m_kind == FieldKind::Data)
        ++at;
    m_fieldList.insert(at, p);
    fieldsChanged();
    m_fieldStore.push_back(std::move(f));
    // The field went into the middle of the list, so the ones behind it have moved and their
    // positions are counted anew. Row values are stored by these positions.
    for (int i = 0; i < m_fieldList.size(); ++i)
        m_fieldList[i]->m_index = i;
    return p;
}

Field* DataSet::addCalculatedField(const QString& name, FieldType type, int size) {
    // Rows hold one slot per field, so the list must not grow while rows exist.
    checkInactive();
    if (findField(name)) throw dsError(QStringLiteral("Feld '%1' ist schon vorhanden.").arg(name));
    auto f = std::make_unique<Field>(this, name, FieldKind::Calculated, type, size);
    f->m_persistent = true;
    Field* p = f.get();
    p->m_index = int(m_fieldList.size());
    m_fieldList.append(p);
    fieldsChanged();
    m_fieldStore.push_back(std::move(f));
    return p;
}

Field* DataSet::addLookupField(const QString& name, FieldType type, int size, DataSet* lookupDataSet,
                               const QString& keyFields, const QString& lookupKeyFields,
                               const QString& resultField) {
    // Starts as a calculated field, which gives it the same place and checks. ensureCalc later
    // fills it from the other dataset by the key fields.
    Field* f = addCalculatedField(name, type, size);
    f->m_kind = FieldKind::Lookup;
    f->setLookup(lookupDataSet, keyFields, lookupKeyFields, resultField);
    return f;
}

// Binds the statement's columns to fields: fields kept from before (or defined ahead) take their
// column again, new columns get new fields, fields made for columns that are gone go.
void DataSet::bindFields(const QList<Column>& columns) {
    QList<Field*> data;
    m_dbKeyColumn = -1;
    for (int i = 0; i < columns.size(); ++i) {
        const Column& c = columns.at(i);
        // The alias counts as the row's address only when this dataset asked for it; otherwise a
        // column of that name is an ordinary field.
        if (!m_dbKeyExpr.isEmpty() && c.name == QLatin1String(kDbKeyAlias)) {
            m_dbKeyColumn = i; // the row's address, not a field
            continue;
        }
        QString name = c.name.isEmpty() ? c.field : c.name;
        // Field names must be unique whatever their case, so repeats are numbered: three columns
        // called BELEGNR become BELEGNR, BELEGNR_1 and BELEGNR_2.
        for (int n = 1;
             std::any_of(data.begin(), data.end(),
                         [&](Field* f) { return f->m_name.compare(name, Qt::CaseInsensitive) == 0; });
             ++n)
            name = (c.name.isEmpty() ? c.field : c.name) + QStringLiteral("_%1").arg(n);
        // An existing field is used again, so handlers and formats attached to it survive closing
        // and opening.
        Field* f = nullptr;
        for (Field* old : std::as_const(m_fieldList))
            if (old->m_kind == FieldKind::Data && old->m_name.compare(name, Qt::CaseInsensitive) == 0)
                f = old;
        if (!f) {
            auto made = std::make_unique<Field>(this, name, FieldKind::Data, c.type, 0);
            f = made.get();
            m_fieldStore.push_back(std::move(made));
        }
        // A column of another type may come from another definition, so its required and read-only
        // state is read again.
        if (f->m_type != c.type) f->m_metaApplied = false;
        f->m_type = c.type;
        f->m_size = c.type == FieldType::String ? c.length : 0;
        // The server gives decimals as a negative scale: -2 becomes 2 places.
        f->m_scale = c.scale < 0 ? -c.scale : 0;
        f->m_column = i;
        f->m_originTable = c.relation;
        f->m_originColumn = c.field;
        f->m_fixedChar = c.fixed;
        f->m_nullable = c.nullable;
        data.append(f);
    }
    // A field defined in code but missing from the select is an error. The check comes before the
    // field list is replaced.
    for (Field* f : std::as_const(m_fieldList))
        if (f->m_kind == FieldKind::Data && f->m_persistent && !data.contains(f))
            throw dsError(QStringLiteral("Feld '%1' nicht gefunden.").arg(f->m_name));
    // Data fields come first in column order, then calculated and lookup fields, the same order
    // addDataField keeps.
    QList<Field*> list = data;
    for (Field* f : std::as_const(m_fieldList))
        if (f->m_kind != FieldKind::Data) list.append(f);
    // This destroys the fields whose columns are gone, so pointers to them kept elsewhere end
    // here.
    std::erase_if(m_fieldStore, [&](const std::unique_ptr<Field>& f) { return !list.contains(f.get()); });
    m_fieldList = list;
    fieldsChanged();
    for (int i = 0; i < m_fieldList.size(); ++i)
        m_fieldList[i]->m_index = i;
}

// Required and read-only as the table says, once per field: COMPUTED BY columns are read-only;
// a NOT NULL column is required unless a default, an identity or a key (filled by a trigger)
// may supply it.
void DataSet::applyFieldMeta() {
    // The catalogue is asked only when some field still lacks its data, so reopening the same
    // statement costs no extra query.
    bool pending = false;
    for (Field* f : std::as_const(m_fieldList))
        pending |= f->m_kind == FieldKind::Data && !f->m_metaApplied;
    if (!pending || m_updateTable.isEmpty()) return; // fields keep their defaults until a table is known
    struct Meta {
        bool computed = false, supplied = false;
    };
    QHash<QString, Meta> meta;
    {
        Sql& q = statement(QStringLiteral(
            "SELECT RF.RDB$FIELD_NAME, F.RDB$COMPUTED_BLR IS NOT NULL, "
            "RF.RDB$DEFAULT_SOURCE IS NOT NULL OR F.RDB$DEFAULT_SOURCE IS NOT NULL OR RF.RDB$IDENTITY_TYPE "
            "IS NOT NULL "
            "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
            "WHERE RF.RDB$RELATION_NAME = :T"));
        q.setParam(QStringLiteral("T"), m_updateTable);
        q.execute();
        // The catalogue pads names with blanks; untrimmed, they would not match the column names
        // of the fields.
        while (q.next())
            meta.insert(q.value(0).toString().trimmed(), {q.value(1).toBool(), q.value(2).toBool()});
    }
    for (Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data || f->m_metaApplied) continue;
        // Marked before the tests below, so a joined or computed column that has no entry is not
        // the reason for another query at the next open.
        f->m_metaApplied = true;
        if (f->m_originTable != m_updateTable || !meta.contains(f->m_originColumn)) continue;
        const Meta m = meta.value(f->m_originColumn);
        f->m_computed = m.computed;
        // Set but never cleared here, so a field the program made read-only stays that way.
        if (m.computed) f->m_readOnly = true;
        f->m_required =
            !f->m_nullable && !m.computed && !m.supplied && !m_keyColumns.contains(f->m_originColumn);
    }
}

void DataSet::setUpdateTarget(const QString& table, const QStringList& keyColumns,
                              const QStringList& keyExpressions) {
    // What is known about triggers belongs to the old table. The value -1 makes returningColumns
    // ask again.
    if (table != m_updateTable) m_afterTriggers = -1;
    // The plans contain the table's name and its key columns in their text.
    m_insertPlans.clear();
    m_updateTable = table;
    m_keyColumns = keyColumns;
    m_keyExpressions = keyExpressions;
}

Field* DataSet::keyField(int i) const {
    const QString& col = m_keyColumns.at(i);
    // Looks for the column a field comes from before it looks at names, so a key selected under an
    // alias is still found.
    for (Field* f : m_fieldList)
        if (f->m_kind == FieldKind::Data && f->m_originTable == m_updateTable && f->m_originColumn == col)
            return f;
    if (Field* f = findField(col)) return f;
    throw dsError(
        QStringLiteral("Das Schlüsselfeld '%1' fehlt in der Datenmenge '%2'.").arg(col, objectName()));
}

QStringList DataSet::primaryKeyOf(const QString& table) {
    // Delivers the columns in key order, as the catalogue stores them, and an empty list for a
    // table without a primary key.
    Sql& q = statement(QStringLiteral("SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C "
                                      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
                                      "WHERE C.RDB$RELATION_NAME = :T AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY "
                                      "KEY' ORDER BY S.RDB$FIELD_POSITION"));
    q.setParam(QStringLiteral("T"), table);
    q.execute();
    QStringList keys;
    while (q.next())
        keys.append(q.value(0).toString().trimmed());
    return keys;
}

QVariant DataSet::encoded(const Field* f, const QVariant& v) const {
    // A null stays null and never reaches the codec.
    if (f->m_codec.encode && !v.isNull()) return f->m_codec.encode(v);
    return v;
}

// CHAR values lose their padding blanks (as the original's string fields showed them).
QVariant DataSet::decoded(const Field* f, const QVariant& stored) const {
    if (stored.metaType() == QMetaType::fromType<BlobId>()) return stored; // decoded once read
    QVariant v = stored;
    // Padding is removed before the codec runs, so decoding sees the text without the blanks the
    // column type added.
    if (f->m_fixedChar && v.typeId() == QMetaType::QString) {
        QString s = v.toString();
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
            --n;
        s.truncate(n);
        v = s;
    }
    if (f->m_codec.decode && !v.isNull()) v = f->m_codec.decode(v);
    return v;
}

// Takes over the current row of a result. The old values are the starting point, so slots the
// result does not fill, such as calculated fields, keep what they had. With byName the columns are
// matched by name and unknown ones ignored; otherwise they stand where bindFields found them.
void DataSet::setFromResult(Row& row, const Sql& q, bool byName) {
    // unpacked once, packed once: blobs not read yet stay so
    std::vector<QVariant> values(m_fieldList.size());
    for (int i = 0; i < row.values.size() && i < int(values.size()); ++i)
        values[size_t(i)] = row.values.at(i);
    if (byName) {
        const QList<Column>& cols = q.columns();
        for (int i = 0; i < cols.size(); ++i) {
            Field* f = findField(cols.at(i).name);
            if (f && f->m_kind == FieldKind::Data) values[size_t(f->m_index)] = decoded(f, q.value(i));
        }
    } else {
        for (Field* f : std::as_const(m_fieldList))
            if (f->m_kind == FieldKind::Data && f->m_column >= 0)
                values[size_t(f->m_index)] = decoded(f, q.value(f->m_column));
        if (m_dbKeyColumn >= 0) row.dbKey = dbKeyBytes(q.value(m_dbKeyColumn));
    }
    row.values = RowBuffer(values);
    // The calculated values were derived from the old data and must be worked out again.
    row.calcValid = false;
}

DataSet::Row DataSet::blankRow() const {
    Row r;
    r.values = RowBuffer(int(m_fieldList.size()));
    return r;
}

// Delivers one value of a row and loads a blob at the first request. The loaded blob is kept in
// the row, so the next request needs no query. Until then the row holds just the blob's id, and a
// list can be shown without reading blobs nobody looks at.
QVariant DataSet::cell(const Row& row, int index) const {
    if (!row.values.isDeferredBlob(index)) return row.values.value(index);
    Transaction* tr = transaction();
    if (!m_db || !tr)
        throw dsError(
            QStringLiteral("Der Datenmenge '%1' ist keine Transaktion zugeordnet.").arg(objectName()));
    const Field* f = m_fieldList.at(index);
    QVariant v = Sql::readBlob(m_db.data(), tr, row.values.at(index).value<BlobId>());
    if (f->m_codec.decode && !v.isNull()) v = f->m_codec.decode(v);
    row.values.fill(index, v);
    return v;
}

// --- reading ---------------------------------------------------------------------------------

QList<QVariant> DataSet::masterValues() const {
    // One value per master field, in the order of m_masterFields. They are null while the master
    // is closed or has no record, so a detail then finds nothing.
    QList<QVariant> out;
    if (!m_master) return out;
    const bool has = m_master->active() && (m_master->isEditing() || !m_master->isEmpty());
    for (const QString& name : m_masterFields) {
        const Field* f = has ? m_master->fieldByName(name) : nullptr;
        // During a joint post the master's row has been written but its edit buffer still lacks
        // the key a trigger drew. The written row is used, so the details get the real key.
        if (f && m_master->m_written && f->m_kind == FieldKind::Data)
            out.append(m_master->cell(*m_master->m_written, f->m_index));
        else
            out.append(f ? f->value() : QVariant());
    }
    return out;
}

// Joins the filter and the link to the master into the select. masterParams gets one parameter
// name per master field, in the same order, because readRows pairs the names with masterValues()
// by position.
QString DataSet::effectiveSelect(QStringList& masterParams) const {
    const QString base = selectSql();
    QStringList conditions;
    if (!m_filter.trimmed().isEmpty()) conditions.append(m_filter.trimmed());
    if (m_master) {
        QStringList names;
        parseParams(base, names);
        for (int i = 0; i < m_masterFields.size(); ++i) {
            // The statement already uses the master field as a parameter, so binding the value is
            // enough. Otherwise a condition such as "RUN" = :QDR_MASTER_0 is added.
            if (names.contains(m_masterFields.at(i).toUpper())) {
                masterParams.append(m_masterFields.at(i));
                continue;
            }
            const QString p = QStringLiteral("QDR_MASTER_%1").arg(i);
            masterParams.append(p);
            conditions.append(detailExpression(m_detailFields.at(i)) + QStringLiteral(" = :") + p);
        }
    }
    // Brackets keep an OR in the filter from reaching past it once the master's condition is
    // joined on with AND.
    if (conditions.size() > 1)
        for (QString& c : conditions)
            c = QLatin1Char('(') + c + QLatin1Char(')');
    return addWhereCondition(base, conditions.join(QStringLiteral(" AND ")));
}

QString DataSet::detailExpression(const QString& detailField) const {
    return quoteIdentifier(detailField);
}

// Reads all rows into a list of the caller's. The dataset's own rows stay untouched until the read
// has succeeded, so a failing query leaves a refresh with the old rows.
void DataSet::readRows(std::vector<Row>& rows) {
    if (!active()) prepareOpen();
    QStringList masterParams;
    const QString text = effectiveSelect(masterParams);
    Sql& q = statement(text);
    q.prepare();
    // Runs at the first read only, as a refresh keeps its fields. The order matters: the update
    // table is looked for among the bound columns, and applyFieldMeta does nothing until that
    // table is known.
    if (!active()) {
        bindFields(q.columns());
        resolveUpdateTarget();
        applyFieldMeta();
    }
    q.clearParams();
    bindParams(q);
    const QList<QVariant> mv = masterValues();
    // Set after the dataset's own parameters, so for a shared name the master's value is the one
    // that counts.
    for (int i = 0; i < masterParams.size(); ++i)
        q.setParam(masterParams.at(i), mv.at(i));
    q.execute();
    // One buffer serves all rows. Every bound data slot is overwritten for each record, so nothing
    // carries over from the row before.
    std::vector<QVariant> values(m_fieldList.size()); // calculated ones stay NULL
    while (q.next()) {
        Row r;
        for (Field* f : std::as_const(m_fieldList))
            if (f->m_kind == FieldKind::Data && f->m_column >= 0)
                values[size_t(f->m_index)] = decoded(f, q.value(f->m_column));
        if (m_dbKeyColumn >= 0) r.dbKey = dbKeyBytes(q.value(m_dbKeyColumn));
        r.values = RowBuffer(values);
        r.id = ++m_lastRowId;
        rows.push_back(std::move(r));
    }
    // masterChanged compares with these later, to see whether the details really need reading
    // again.
    m_masterValuesUsed = mv;
}

void DataSet::open() {
    if (active()) return;
    beforeOpen(*this);
    // Read into a local list while the state is still inactive: readRows binds fields only then,
    // and an exception leaves the dataset closed.
    std::vector<Row> rows;
    readRows(rows);
    m_rows = std::move(rows);
    rowsReset();
    m_cur = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    m_state = DataSetState::Browse;
    emitState();
    emitData();
    afterOpen(*this);
    // An empty result has no record to have moved to.
    if (!isEmpty()) afterScroll(*this);
    notifyDetails(true);
}

// Drops the rows and an edit in progress; nothing is posted here. A second call does nothing.
void DataSet::close() {
    if (!active()) return;
    beforeClose(*this);
    m_state = DataSetState::Inactive;
    m_rows.clear();
    rowsReset();
    m_edit = Row();
    m_cur = -1;
    m_bof = m_eof = true;
    m_modified = false;
    if (!m_reopening) m_statements.clear();
    emitState();
    emitData();
    afterClose(*this);
    // Open details are read again against a master without a record, which gives them null as the
    // master value.
    notifyDetails(true);
}

QString DataSet::keyString(const Row& row) const {
    // Without key columns the row's address serves as the key, written in hexadecimal.
    if (m_keyColumns.isEmpty()) return QString::fromLatin1(row.dbKey.toHex());
    QStringList terms;
    for (int i = 0; i < m_keyColumns.size(); ++i)
        terms.append(cell(row, keyField(i)->m_index).toString());
    // The separator is a control character, so the keys 1, 23 and 12, 3 do not run together into
    // the same text.
    return terms.join(QChar(0x1f));
}

void DataSet::refresh() {
    checkActive();
    // Settles a record in editing first: changes are posted, an untouched one is cancelled.
    checkBrowseMode();
    beforeRefresh(*this);
    const bool keyed = !m_keyColumns.isEmpty() || !m_dbKeyExpr.isEmpty();
    // Old rows are matched with new ones by key, so that a record keeps its id and bookmarks still
    // find it. Without a key the new rows get new ids and earlier bookmarks no longer match.
    QHash<QString, qint64> ids;
    if (keyed)
        for (const Row& r : m_rows)
            ids.insert(keyString(r), r.id);
    const QString currentKey = keyed && m_cur >= 0 ? keyString(m_rows[size_t(m_cur)]) : QString();
    std::vector<Row> rows;
    readRows(rows);
    // If the current record is gone, the cursor stays at its place in the list.
    int cur = m_rows.empty() ? 0 : m_cur;
    if (keyed)
        for (size_t i = 0; i < rows.size(); ++i) {
            const QString k = keyString(rows[i]);
            if (ids.contains(k)) rows[i].id = ids.value(k); // bookmarks survive
            if (!currentKey.isEmpty() && k == currentKey) cur = int(i);
        }
    m_rows = std::move(rows);
    rowsReset();
    // The place is limited to the new length: index 9 of ten rows becomes index 6 when seven come
    // back.
    m_cur = m_rows.empty() ? -1 : qBound(0, cur, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.empty();
    emitData();
    afterRefresh(*this);
    notifyDetails(true);
}

bool DataSet::refreshRecord() {
    checkActive();
    checkBrowseMode();
    if (m_cur < 0) return false;
    Row& current = m_rows[size_t(m_cur)];
    // A copy is read again, so a record that has been deleted meanwhile leaves the shown row
    // unchanged and the answer is false.
    Row stored = current;
    if (!refetch(stored)) return false;
    stored.calcValid = false;
    // The old value leaves the search index before the row is replaced, because afterwards it
    // could no longer be looked up there.
    indexRow(current, false);
    current = std::move(stored);
    indexRow(current, true);
    emitData();
    return true;
}

void DataSet::setFilter(const QString& condition) {
    if (condition == m_filter) return;
    m_filter = condition;
    // A closed dataset uses the new filter at its next open.
    if (active()) refresh();
}

// --- navigation ------------------------------------------------------------------------------

int DataSet::moveBy(int distance) {
    checkActive();
    checkBrowseMode();
    beforeScroll(*this);
    int moved = 0;
    // At the end a step forward does nothing, and at the beginning a step back does nothing, so
    // loops that run until eof come to an end.
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = m_eof = false;
        const int n = int(m_rows.size());
        int target = m_cur + distance;
        // Going too far stops at the last row and sets eof. With five rows and the cursor at index
        // 3, a move by 4 ends at index 4 and returns 1.
        if (target >= n) {
            target = n - 1;
            m_eof = true;
        }
        if (target < 0) {
            target = n > 0 ? 0 : -1;
            m_bof = true;
        }
        if (n == 0) m_bof = m_eof = true;
        moved = target - m_cur;
        m_cur = target;
    }
    // The controls and details hear of a real move only, while the scroll handlers run in either
    // case.
    if (moved) {
        emitData();
        notifyDetails(false);
    }
    afterScroll(*this);
    return moved;
}

void DataSet::goTo(int index, bool setBof, bool setEof) {
    checkActive();
    checkBrowseMode();
    beforeScroll(*this);
    // Settling the edit above may have removed a blank row, so the index is limited here. In an
    // empty list index 0 becomes -1, the value for no record.
    if (index >= int(m_rows.size())) index = int(m_rows.size()) - 1;
    const bool moved = index != m_cur;
    m_cur = index;
    m_bof = setBof || m_rows.empty();
    m_eof = setEof || m_rows.empty();
    if (moved) {
        emitData();
        notifyDetails(false);
    }
    afterScroll(*this);
}

void DataSet::first() {
    goTo(0, true, false);
}
void DataSet::last() {
    checkActive();
    // Settled before the rows are counted, because cancelling an insert makes the list shorter.
    checkBrowseMode();
    goTo(int(m_rows.size()) - 1, false, true);
}

void DataSet::setRecNo(int n) {
    checkActive();
    // Record numbers start at 1; a number outside the list is ignored.
    if (n < 1 || n > recordCount()) return;
    goTo(n - 1, false, false);
}

// --- editing ---------------------------------------------------------------------------------

bool DataSet::canApply(Op op) const {
    // An insert needs just the table. Changing and deleting also need a key or the row's address
    // to name the record.
    return !m_updateTable.isEmpty() &&
           (op == Op::Insert || !m_keyColumns.isEmpty() || !m_dbKeyExpr.isEmpty());
}

bool DataSet::canModify() const {
    return !m_readOnly && (canApply(Op::Insert) || canApply(Op::Modify) || canApply(Op::Delete));
}

void DataSet::checkCanModify(Op op) const {
    if (m_readOnly) throw dsError(QStringLiteral("Die Tabelle ist schreibgeschützt."));
    if (!canApply(op))
        throw dsError(
            QStringLiteral("Die Datenmenge '%1' kann nicht geändert werden (keine Tabelle oder kein "
                           "Schlüssel zum Schreiben).")
                .arg(objectName()));
}

// Called before the cursor moves or the rows are replaced. A record with changes is posted and one
// without is cancelled. A failing post throws, so the caller stops and the clerk stays on the
// record with the input intact.
void DataSet::checkBrowseMode() {
    checkActive();
    if (!isEditing()) return;
    if (pendingChanges())
        post();
    else
        cancel();
}

// Whether this record or one of its details' records in editing holds a change; controls
// write what is typed first.
bool DataSet::pendingChanges() {
    Q_EMIT updateRecord();
    bool any = m_modified;
    // The detail is asked before any is looked at, because the call also makes its controls hand
    // over what was typed. The other way round the first change found would skip the remaining
    // details.
    for (DataSet* d : std::as_const(m_details))
        if (d->active() && d->isEditing()) any = d->pendingChanges() || any;
    return any;
}

void DataSet::collectEditing(QList<DataSet*>& out) {
    // Goes down through details of details, but not below one that is not being edited itself.
    for (DataSet* d : std::as_const(m_details))
        if (d->active() && d->isEditing()) {
            out.append(d);
            d->collectEditing(out);
        }
}

void DataSet::edit() {
    checkActive();
    if (isEditing()) return;
    // An empty dataset has nothing to change, so editing starts a new record instead.
    if (m_rows.empty()) {
        insert();
        return;
    }
    checkCanModify(Op::Modify);
    beforeEdit(*this);
    // The edit works on a copy. The row in the list keeps the values the edit began with, and
    // applyModify needs them to find what changed.
    m_edit = m_rows[size_t(m_cur)];
    m_state = DataSetState::Edit;
    m_modified = false;
    emitState();
    emitData();
    afterEdit(*this);
}

void DataSet::insert() {
    startInsert(false);
}
void DataSet::append() {
    startInsert(true);
}

// Puts a blank row into the list, before the current one or at the end, and moves the cursor to
// it. The values are collected in m_edit until the post. The old cursor position is kept for a
// cancel.
void DataSet::startInsert(bool atEnd) {
    checkActive();
    checkBrowseMode();
    checkCanModify(Op::Insert);
    beforeInsert(*this);
    beforeScroll(*this);
    m_curBeforeInsert = m_cur;
    const int pos = atEnd || m_cur < 0 ? int(m_rows.size()) : m_cur;
    Row blank = blankRow();
    blank.id = ++m_lastRowId;
    m_rows.insert(m_rows.begin() + pos, blank);
    rowsChanged(blank.id, pos);
    m_cur = pos;
    m_edit = blank;
    m_state = DataSetState::Insert;
    m_bof = m_eof = false;
    // Default values can be refused by a field's checks, and the handler may throw. The blank row
    // is then taken out again and the cursor returns, so no half-started insert stays behind.
    try {
        fillFromMaster(false);
        // Remembers that the master had no value yet. writeRecord fills the gap once the master
        // has been written.
        m_masterFillPending = m_master && masterValues().contains(QVariant());
        onNewRecord(*this);
    } catch (...) {
        m_rows.erase(m_rows.begin() + pos);
        rowsChanged(0, -1, blank.id);
        m_cur = m_rows.empty() ? -1 : qBound(0, m_curBeforeInsert, int(m_rows.size()) - 1);
        m_state = DataSetState::Browse;
        m_edit = Row();
        m_bof = m_eof = m_rows.empty();
        throw;
    }
    m_modified = false; // defaults alone do not make a record worth posting
    emitState();
    emitData();
    afterInsert(*this);
    afterScroll(*this);
    notifyDetails(false);
}

// Runs a database operation and lets a handler decide about a failure. Unless the handler changes
// the action, the original error rises. Abort ends the operation with its own exception, and any
// other choice runs it again.
template <typename F>
void DataSet::checkOperation(F&& op, Handlers<void(DataSet&, const Error&, DataAction&)>& onError) {
    for (;;) {
        try {
            op();
            return;
        } catch (const Error& e) {
            DataAction action = DataAction::Fail;
            onError(*this, e, action);
            if (action == DataAction::Fail) throw;
            if (action == DataAction::Abort) throw Abort();
        }
    }
}

// Writes this record together with the details being edited. Nothing leaves its editing state
// until all the writes have succeeded, so after an error each dataset still holds its input and
// the clerk can correct it.
void DataSet::post() {
    checkActive();
    if (!isEditing())
        throw dsError(QStringLiteral("Die Datenmenge '%1' ist nicht im Bearbeitungs- oder Einfügemodus.")
                          .arg(objectName()));
    QList<DataSet*> editing;
    collectEditing(editing);
    std::deque<PendingWrite> writes;
    if (editing.isEmpty()) {
        writeRecord(writes);
    } else {
        // The details may work in other transactions than their master, and each needs its own
        // savepoint. Every transaction is listed once.
        QList<Transaction*> transactions{transaction()};
        for (DataSet* d : std::as_const(editing))
            if (!transactions.contains(d->transaction())) transactions.append(d->transaction());
        transactions.removeAll(nullptr);
        // If a write fails, the guard's destructor takes back the ones that had worked. A single
        // record needs no guard, as it is written by one statement.
        SavepointGuard guard(m_db, transactions);
        writeRecord(writes);
        guard.release();
    }
    // Details first: the master's new state may reopen them.
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        it->dataSet->finishWrite(*it);
}

// Writes this record, then its details' pending records, without leaving any editing state.
void DataSet::writeRecord(std::deque<PendingWrite>& writes) {
    Q_EMIT updateRecord();
    // Runs before the values are checked, so the handler can still fill in required fields.
    beforePost(*this);
    const bool inserting = m_state == DataSetState::Insert;
    // The master may have got its key since; a value it had at the insert and onNewRecord
    // cleared stays cleared (a key the insert trigger draws).
    if (inserting && m_masterFillPending) fillFromMaster(true);
    Row row;
    checkOperation(
        [&] {
            checkStorable(m_edit);
            // Copied afresh on each attempt, so a handler that corrects the edit buffer and asks
            // for a retry has its correction written.
            row = m_edit;
            if (inserting)
                applyInsert(row);
            else
                applyModify(m_rows[size_t(m_cur)], row);
        },
        onPostError);
    writes.push_back({this, std::move(row), inserting, true});
    m_written = &writes.back().row; // deque: stays where it is while more are added
    try {
        for (DataSet* d : std::as_const(m_details)) {
            if (!d->active() || !d->isEditing()) continue;
            // A changed detail is written now, with the key from m_written. An unchanged one is
            // just noted and finishWrite cancels it later.
            if (d->pendingChanges())
                d->writeRecord(writes);
            else
                writes.push_back({d, Row(), false, false});
        }
    } catch (...) {
        // The pointer leads into the caller's list, which disappears with the exception.
        m_written = nullptr;
        throw;
    }
    m_written = nullptr;
}

void DataSet::finishWrite(PendingWrite& w) {
    if (!w.written) {
        // The dataset may have left editing since the entry was made, so the state is asked again.
        if (isEditing()) cancel();
        return;
    }
    // The id of the list row is carried over, so a bookmark on it stays good.
    w.row.id = m_rows[size_t(m_cur)].id;
    w.row.calcValid = false;
    // The search index is told the old value and then the new one; a stale entry would let locate
    // find the record under its former value.
    indexRow(m_rows[size_t(m_cur)], false);
    m_rows[size_t(m_cur)] = std::move(w.row);
    indexRow(m_rows[size_t(m_cur)], true);
    backToBrowse(true);
    afterPost(*this);
    notifyDetails(false);
}

// Required values and text the character set holds, named by the field.
void DataSet::checkStorable(const Row& row) const {
    for (Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data || row.values.isDeferredBlob(f->m_index)) continue; // as read
        const QVariant v = row.values.at(f->m_index);
        // Tested before the statement is sent, so the error can name the field and a window can
        // put the focus there.
        if (f->m_required && v.isNull())
            throw FieldError(QStringLiteral("Feld '%1' muss einen Wert haben.").arg(f->displayLabel()),
                             QStringLiteral("Es muss einen Wert haben."), this, f->m_name);
        // Computed columns and columns of joined tables are not written, so their text does not
        // matter.
        if (v.typeId() != QMetaType::QString || f->m_computed || f->m_originTable != m_updateTable) continue;
        const QString text = v.toString();
        if (storableText(text)) continue;
        QString reason;
        try {
            // Converted a second time to get the reason from the exception.
            toWire(text);
        } catch (const Error& e) {
            reason = e.message();
        }
        throw FieldError(QStringLiteral("Feld '%1': %2").arg(f->displayLabel(), reason), reason, this,
                         f->m_name);
    }
}

void DataSet::cancel() {
    checkActive();
    if (!isEditing()) return;
    beforeCancel(*this);
    // Details go first, as their records belong to this one. The loop runs over a copy, because
    // handlers may change the list of details.
    for (DataSet* d : QList<DataSet*>(m_details))
        if (d->active() && d->isEditing()) d->cancel();
    const bool inserting = m_state == DataSetState::Insert;
    if (inserting) {
        // The blank row never entered the search index, so only the position map has to forget it.
        const qint64 id = m_rows[size_t(m_cur)].id;
        m_rows.erase(m_rows.begin() + m_cur);
        rowsChanged(0, -1, id);
        m_cur = m_rows.empty() ? -1 : qBound(0, m_curBeforeInsert, int(m_rows.size()) - 1);
        m_bof = m_eof = m_rows.empty();
    }
    backToBrowse(false);
    afterCancel(*this);
    if (inserting) notifyDetails(false);
}

void DataSet::remove() {
    checkActive();
    // The new record exists in the list alone, so no statement is needed to be rid of it.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty()) throw dsError(QStringLiteral("Die Datenmenge ist leer; es gibt nichts zu löschen."));
    checkCanModify(Op::Delete);
    beforeDelete(*this);
    beforeScroll(*this);
    // The row leaves the list only after the database has deleted it; a refused delete changes
    // nothing here.
    checkOperation([&] { applyDelete(m_rows[size_t(m_cur)]); }, onDeleteError);
    const qint64 id = m_rows[size_t(m_cur)].id;
    // Has to happen while the row still exists, since the index entry is found by the row's value.
    indexRow(m_rows[size_t(m_cur)], false);
    m_rows.erase(m_rows.begin() + m_cur);
    rowsChanged(0, -1, id);
    // The cursor keeps its index and so lands on the following record. After the last of five rows
    // is deleted it goes from 4 to 3.
    m_cur = m_rows.empty() ? -1 : qMin(m_cur, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.empty();
    backToBrowse(true);
    afterDelete(*this);
    afterScroll(*this);
    notifyDetails(false);
}

// After a post, cancel or delete: the edit buffer goes, what was written is committed when asked.
void DataSet::backToBrowse(bool written) {
    m_edit = Row();
    m_state = DataSetState::Browse;
    m_modified = false;
    Transaction* tr = transaction();
    // The retaining commit keeps the transaction running, so other datasets on it can read on. A
    // cancel passes false and commits nothing.
    if (written && m_autoCommit && tr && tr->inTransaction()) tr->commitRetaining();
    emitState();
    emitData();
}

void DataSet::fieldSet(Field& f, const QVariant& v) {
    // While fields are being calculated, values go straight into the row being worked on, without
    // validation or events. Stored fields are refused, because calculating must not alter the
    // record.
    if (m_state == DataSetState::CalcFields) {
        if (f.m_kind == FieldKind::Data)
            throw dsError(
                QStringLiteral("Feld '%1' kann beim Berechnen nicht geändert werden.").arg(f.m_name));
        m_calcRow->values.set(f.m_index, convertValue(v, f.m_type));
        return;
    }
    if (f.m_kind != FieldKind::Data)
        throw dsError(QStringLiteral("Das berechnete Feld '%1' kann nicht geändert werden.").arg(f.m_name));
    if (!isEditing())
        throw dsError(QStringLiteral("Die Datenmenge '%1' ist nicht im Bearbeitungs- oder Einfügemodus.")
                          .arg(objectName()));
    if (f.m_readOnly)
        throw dsError(QStringLiteral("Feld '%1' kann nicht geändert werden.").arg(f.displayLabel()));
    // Converted first, so that validation and storage see the field's own type.
    QVariant nv = convertValue(v, f.m_type);
    if (f.m_emptyAsNull && f.m_type == FieldType::String && !nv.isNull() && nv.toString().isEmpty())
        nv = QVariant();
    // The handler sees the new value as the proposed one while the record still holds the old. If
    // it throws, the mark is cleared and the edit buffer has not changed.
    f.m_validating = true;
    f.m_proposed = nv;
    try {
        f.onValidate(f);
    } catch (...) {
        f.m_validating = false;
        f.m_proposed.clear();
        throw;
    }
    f.m_validating = false;
    f.m_proposed.clear();
    m_edit.values.set(f.m_index, nv);
    // Calculated fields may depend on the new value, so they are worked out again at the next
    // request.
    m_edit.calcValid = false;
    m_modified = true;
    emitField(&f);
    // Runs last, when the record already holds the new value and may be read or changed further.
    f.onChange(f);
}

// --- writing ---------------------------------------------------------------------------------

// The condition that names one record: by its key columns as the table names them (UPDATE,
// DELETE) or as the select statement does (to read it again); by RDB$DB_KEY for a table without
// a key. False while the record has no key yet.
bool DataSet::keyCondition(const Row& row, bool inSelect, QString& condition,
                           QList<QPair<QString, QVariant>>& params) const {
    // The longer prefix is for the select, which has parameters of its own; K0 stands beside the V
    // and O names of an update.
    const QString prefix = inSelect ? QStringLiteral("QDR_KEY_") : QStringLiteral("K");
    QStringList terms;
    if (m_keyColumns.isEmpty()) {
        if (m_dbKeyExpr.isEmpty() || row.dbKey.isEmpty()) return false;
        terms.append((inSelect ? m_dbKeyExpr : QStringLiteral("RDB$DB_KEY")) + QStringLiteral(" = :") +
                     prefix + QLatin1Char('0'));
        params.append({prefix + QLatin1Char('0'), row.dbKey});
    }
    for (int i = 0; i < m_keyColumns.size(); ++i) {
        const Field* f = keyField(i);
        const QVariant v = cell(row, f->m_index);
        // A comparison with null matches no row, so a record without its full key is reported
        // instead of silently missed.
        if (v.isNull()) return false;
        const QString p = prefix + QString::number(i);
        terms.append((inSelect ? m_keyExpressions.at(i) : quoteStored(m_keyColumns.at(i))) +
                     QStringLiteral(" = :") + p);
        // The value is encoded in the same way as when it was stored, or the comparison would
        // fail.
        params.append({p, encoded(f, v)});
    }
    condition = terms.join(QStringLiteral(" AND "));
    return true;
}

Sql& DataSet::run(const QString& text, const QList<QPair<QString, QVariant>>& params) {
    Sql& q = statement(text);
    // The statement may come from the cache with the values of an earlier run.
    q.clearParams();
    for (const auto& p : params)
        q.setParam(p.first, p.second);
    q.execute();
    return q;
}

void DataSet::applyInsert(Row& row) {
    // Columns left null go to defaults and triggers, so the statement depends on which are set;
    // its text is built once per such pattern (the run posts thousands of alike positions).
    QByteArray pattern(m_fieldList.size(), '\0');
    QList<int> set;
    for (const Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data || f->m_computed || f->m_originTable != m_updateTable) continue;
        // With A and C set and B null the pattern is 1, 0, 1 and the text becomes INSERT INTO "T"
        // ("A", "C") VALUES (:V0, :V1).
        if (cell(row, f->m_index).isNull()) continue;
        pattern[f->m_index] = 1;
        set.append(f->m_index);
    }
    auto plan = m_insertPlans.find(pattern);
    if (plan == m_insertPlans.end()) {
        InsertPlan p;
        QStringList cols, vals;
        for (int i : std::as_const(set)) {
            p.params.append(QStringLiteral("V%1").arg(p.params.size()));
            cols.append(quoteStored(m_fieldList.at(i)->m_originColumn));
            vals.append(QLatin1Char(':') + p.params.last());
        }
        p.text = QStringLiteral("INSERT INTO ") + quoteStored(m_updateTable);
        // A record without any value is still inserted, with the defaults alone.
        p.text += cols.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                 : QStringLiteral(" (%1) VALUES (%2)")
                                       .arg(cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", ")));
        // With a full RETURNING list the stored row comes back in the same round trip and needs no
        // second read.
        const QStringList returned = returningColumns(true);
        p.wholeRow = !returned.isEmpty();
        // else the keys a trigger fills come back, so the row can be read again as stored
        QStringList keys = returned;
        if (!p.wholeRow) {
            for (const QString& k : std::as_const(m_keyColumns))
                keys.append(quoteStored(k));
            if (keys.isEmpty() && !m_dbKeyExpr.isEmpty()) keys.append(QStringLiteral("RDB$DB_KEY"));
        }
        p.returning = !keys.isEmpty();
        if (p.returning) p.text += QStringLiteral(" RETURNING ") + keys.join(QStringLiteral(", "));
        plan = m_insertPlans.insert(pattern, p);
    }
    Sql& q = statement(plan->text);
    q.clearParams();
    // Parameters and set columns were collected in the same order, so the position links them.
    for (int i = 0; i < set.size(); ++i) {
        const Field* f = m_fieldList.at(set.at(i));
        q.setParam(plan->params.at(i), encoded(f, cell(row, f->m_index)));
    }
    q.execute();
    if (plan->wholeRow) {
        if (q.next()) takeReturned(row, q);
        return;
    }
    if (plan->returning && q.next()) {
        // The first returned column is the row's address if the table has no key. Otherwise the
        // columns follow the order of m_keyColumns.
        if (m_keyColumns.isEmpty()) row.dbKey = dbKeyBytes(q.value(0));
        for (int i = 0; i < m_keyColumns.size(); ++i) {
            const Field* f = keyField(i);
            row.values.set(f->m_index, decoded(f, q.value(i)));
        }
    }
    // If the select does not show the new record, because a join leaves it out, the row keeps the
    // values typed and the keys returned.
    refetch(row);
}

// Writes the changed columns alone and checks that nobody changed them meanwhile. Setting NAME
// from A to B on record 7 gives UPDATE "T" SET "NAME" = :V0 WHERE "ID" = :K0 AND "NAME" = :O1,
// with A as O1.
void DataSet::applyModify(const Row& old, Row& row) {
    QStringList sets, unchanged;
    QList<QPair<QString, QVariant>> params;
    for (Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data || f->m_computed || f->m_originTable != m_updateTable) continue;
        const int i = f->m_index;
        // another clerk's change to other columns stays; a blob nobody read is left alone
        if (row.values.sameStored(i, old.values) || sameValue(cell(row, i), cell(old, i))) continue;
        const QVariant v = cell(row, i);
        const QString column = quoteStored(f->m_originColumn);
        // Numbered by the count of parameters so far, which keeps the names apart: V0, O1, V2, O3.
        const QString p = QStringLiteral("V%1").arg(params.size());
        sets.append(column + QStringLiteral(" = :") + p);
        params.append({p, encoded(f, v)});
        // The column must still hold what this edit began with, or another clerk's change would
        // be overwritten. Blobs cannot be compared, encrypted values differ on each encoding.
        if (f->m_type == FieldType::Blob || f->m_type == FieldType::BlobText || f->m_codec.encode) continue;
        const QVariant was = cell(old, i);
        // An equals sign never matches null, so an empty old value needs IS NULL.
        if (was.isNull()) {
            unchanged.append(column + QStringLiteral(" IS NULL"));
            continue;
        }
        const QString o = QStringLiteral("O%1").arg(params.size());
        unchanged.append(column + QStringLiteral(" = :") + o);
        params.append({o, was});
    }
    // Nothing changed, so no statement is sent and no trigger fires.
    if (sets.isEmpty()) return;
    QString where;
    // The key comes from the old values; a changed key column would otherwise point to a record
    // that does not exist yet.
    if (!keyCondition(old, false, where, params))
        throw dsError(QStringLiteral("Der Datensatz hat keinen Schlüssel und kann nicht geändert werden."));
    if (!unchanged.isEmpty()) where += QStringLiteral(" AND ") + unchanged.join(QStringLiteral(" AND "));
    QString text = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                       .arg(quoteStored(m_updateTable), sets.join(QStringLiteral(", ")), where);
    const QStringList returned = returningColumns(false);
    if (!returned.isEmpty()) text += QStringLiteral(" RETURNING ") + returned.join(QStringLiteral(", "));
    Sql& q = run(text, params);
    // a RETURNING that matched no row still hands back one row of nulls
    if (q.rowsAffected() == 0 || (!returned.isEmpty() && !q.next())) {
        // No row matched. If the record can still be read, someone else changed it and the edit is
        // moved onto the new state. If it cannot, or if the key was the only condition, it is
        // gone.
        Row stored = old;
        if (unchanged.isEmpty() || !refetch(stored))
            throw dsError(QStringLiteral(
                "Der Datensatz wurde nicht gefunden; er wurde inzwischen geändert oder gelöscht."));
        // The error follows even though the edit is now up to date, so that the clerk sees the
        // merged values before a second post writes them.
        rebaseEdit(std::move(stored));
        throw Error(QStringLiteral("Der Datensatz wurde inzwischen von einem anderen Benutzer geändert. "
                                   "Die Maske zeigt jetzt den gespeicherten Stand mit Ihren Eingaben; "
                                   "speichern Sie erneut, um sie zu übernehmen, oder brechen Sie ab."),
                    0, {gds::update_conflict});
    }
    row.dbKey = old.dbKey; // an update keeps the record where it is
    if (returned.isEmpty())
        refetch(row);
    else
        takeReturned(row, q);
}

// What RETURNING hands back is the row as stored after its BEFORE triggers, so it replaces
// reading the row again (one statement less per post) unless an AFTER trigger of that action
// may still change the row, or the dataset shows columns that are not the table's own (joins,
// expressions, COMPUTED BY).
QStringList DataSet::returningColumns(bool insert) {
    // The triggers are asked once per table and remembered: -1 means not asked, and bits 1 and 2
    // stand for insert and update.
    if (m_afterTriggers < 0) {
        m_afterTriggers = 0;
        Sql& q =
            statement(QStringLiteral("SELECT RDB$TRIGGER_TYPE FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = :T "
                                     "AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0"));
        q.clearParams();
        q.setParam(QStringLiteral("T"), m_updateTable);
        q.execute();
        while (q.next()) {
            const qint64 type = q.value(0).toLongLong();
            if (type <= 0 || type >= 8192 || type % 2) continue; // BEFORE, or not a table trigger
            // up to three actions of two bits each: 1 insert, 2 update, 3 delete
            for (qint64 actions = type >> 1; actions; actions >>= 2) {
                if ((actions & 3) == 1) m_afterTriggers |= 1;
                if ((actions & 3) == 2) m_afterTriggers |= 2;
            }
        }
        q.close();
    }
    // An empty result tells the caller to read the row again.
    if (m_afterTriggers & (insert ? 1 : 2)) return {};
    QStringList columns;
    for (const Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data) continue;
        // One column that is not the table's own is enough, since RETURNING could not deliver the
        // row as the dataset shows it.
        if (f->m_computed || f->m_originTable != m_updateTable || f->m_originColumn.isEmpty()) return {};
        columns.append(quoteStored(f->m_originColumn));
    }
    if (m_keyColumns.isEmpty()) {
        if (m_dbKeyExpr.isEmpty()) return {};
        // Placed behind all fields, where takeReturned expects it.
        columns.append(QStringLiteral("RDB$DB_KEY"));
    }
    return columns;
}

// Relies on the order returningColumns built: the data fields in list order, then the row's
// address for a table without a key. Changing one of the two methods means changing the other.
void DataSet::takeReturned(Row& row, const Sql& q) {
    std::vector<QVariant> values(m_fieldList.size());
    int column = 0;
    for (const Field* f : std::as_const(m_fieldList))
        if (f->m_kind == FieldKind::Data) values[size_t(f->m_index)] = decoded(f, q.value(column++));
    // Calculated fields are not part of the result and keep their old values until they are worked
    // out again.
    for (int i = 0; i < row.values.size() && i < int(values.size()); ++i)
        if (m_fieldList.at(i)->m_kind != FieldKind::Data) values[size_t(i)] = row.values.at(i);
    if (m_keyColumns.isEmpty()) row.dbKey = dbKeyBytes(q.value(column));
    row.values = RowBuffer(values);
    row.calcValid = false;
}

// Merges the clerk's changes into the row as it is now stored. If the edit began with A 1, B 1,
// the clerk set A to 2 and someone stored B 5, the edit becomes A 2, B 5 and the list row A 1, B
// 5. The next post then compares with the list row.
void DataSet::rebaseEdit(Row stored) {
    Row& current = m_rows[size_t(m_cur)];
    Row edit = stored;
    for (Field* f : std::as_const(m_fieldList)) {
        if (f->m_kind != FieldKind::Data) continue;
        const int i = f->m_index;
        if (m_edit.values.sameStored(i, current.values) || sameValue(cell(m_edit, i), cell(current, i)))
            continue;
        edit.values.set(i, cell(m_edit, i));
    }
    // Both copies stay the same record for bookmarks, whatever id the reread row carried.
    stored.id = edit.id = current.id;
    stored.calcValid = edit.calcValid = false;
    indexRow(current, false);
    current = std::move(stored);
    indexRow(current, true);
    m_edit = std::move(edit);
    // The clerk's input is still unsaved, so leaving the record must post it.
    m_modified = true;
    emitData();
}

void DataSet::applyDelete(const Row& old) {
    QString where;
    QList<QPair<QString, QVariant>> params;
    // Named by key alone: unlike an update, a delete does not compare the other columns with what
    // was read.
    if (!keyCondition(old, false, where, params))
        throw dsError(QStringLiteral("Der Datensatz hat keinen Schlüssel und kann nicht gelöscht werden."));
    run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(quoteStored(m_updateTable), where), params);
}

// Reads the record again by its key through the dataset's own statement (without filter and
// master conditions), so trigger-set columns show as stored.
bool DataSet::refetch(Row& row) {
    QString condition;
    QList<QPair<QString, QVariant>> keyParams;
    if (!keyCondition(row, true, condition, keyParams)) return false;
    // The condition has fixed parameter names, so the text is the same for each record and the
    // prepared statement is reused.
    Sql& q = statement(addWhereCondition(selectSql(), condition));
    q.clearParams();
    bindParams(q);
    // Parameters the select names itself must have values even here; the conditions added for the
    // master are left out.
    if (m_master) {
        const QList<QVariant> mv = masterValues();
        const QStringList names = q.paramNames();
        for (int i = 0; i < m_masterFields.size(); ++i)
            if (names.contains(m_masterFields.at(i).toUpper())) q.setParam(m_masterFields.at(i), mv.at(i));
    }
    for (const auto& p : std::as_const(keyParams))
        q.setParam(p.first, p.second);
    q.execute();
    const bool found = q.next();
    // A row that is not found stays as it was, and the caller learns of it from the result.
    if (found) setFromResult(row, q, false);
    q.close();
    return found;
}

void DataSet::bindRecordParams(Sql& q, const Row* old, const Row* row) const {
    for (const QString& name : q.paramNames()) {
        // For a delete there is no new row, so the names without a prefix take the old values as
        // well.
        const Row* source = row ? row : old;
        Field* f = nullptr;
        // OLD_NAME means the value of NAME before the edit. If no field NAME exists, the whole
        // name is looked up, so a column really called OLD_NAME works too.
        if (name.startsWith(QLatin1String("OLD_")) && (f = findField(name.mid(4))))
            source = old;
        else
            f = findField(name);
        if (!f) throw dsError(QStringLiteral("Unbekannter Parameter: %1").arg(name));
        if (f->m_kind != FieldKind::Data || !source) {
            q.setParam(name, QVariant());
            continue;
        }
        q.setParam(name, encoded(f, cell(*source, f->m_index)));
    }
}

// --- calculated fields -----------------------------------------------------------------------

DataSet::Row* DataSet::activeRow() {
    // The order decides what field values mean: the row being calculated, then the edit buffer,
    // then the row under the cursor.
    if (m_state == DataSetState::CalcFields) return m_calcRow;
    if (isEditing()) return &m_edit;
    if (m_cur >= 0 && m_cur < int(m_rows.size())) return &m_rows[size_t(m_cur)];
    return nullptr;
}

const DataSet::Row* DataSet::currentRow() const {
    // The row in the list, without regard to an edit in progress, unlike activeRow.
    if (m_cur >= 0 && m_cur < int(m_rows.size())) return &m_rows[size_t(m_cur)];
    return nullptr;
}

void DataSet::ensureCalc(Row& row) {
    // Calculated fields are filled at the first request and kept until the record changes. Inside
    // a calculation the call returns at once, so a handler reading another calculated field does
    // not start it over.
    if (row.calcValid || m_state == DataSetState::CalcFields) return;
    row.calcValid = true;
    bool any = false;
    for (Field* f : std::as_const(m_fieldList))
        any |= f->m_kind != FieldKind::Data;
    if (!any) return;
    m_stateBeforeCalc = m_state;
    // The state makes fieldSet accept calculated fields and send their values to m_calcRow.
    m_state = DataSetState::CalcFields;
    m_calcRow = &row;
    try {
        for (Field* f : std::as_const(m_fieldList)) {
            if (f->m_kind == FieldKind::Data) continue;
            // Emptied first, so a lookup without a match, or a handler that sets nothing, leaves
            // null and not the former value.
            row.values.set(f->m_index, QVariant());
            DataSet* lds = f->lookupDataSet();
            if (f->m_kind != FieldKind::Lookup || !lds || !lds->active()) continue;
            QVariantList keys;
            // A lookup whose key is itself calculated gets its value only if that field stands
            // earlier in the list.
            for (Field* k : fieldList(f->m_keyFields))
                keys.append(cell(row, k->m_index));
            row.values.set(f->m_index, lds->lookup(f->m_lookupKeyFields, keys, f->m_lookupResultField));
        }
        // Runs after the lookups, so the handler can use their results.
        onCalcFields(*this);
    } catch (...) {
        // The state must be restored before the error rises, or the dataset would go on treating
        // writes as calculation results.
        m_state = m_stateBeforeCalc;
        m_calcRow = nullptr;
        row.calcValid = false;
        throw;
    }
    m_state = m_stateBeforeCalc;
    m_calcRow = nullptr;
}

QVariant DataSet::valueAt(int row, const Field* field) {
    if (!field || field->m_dataSet != this || row < 0 || row >= int(m_rows.size())) return {};
    // The record being edited is shown from the buffer, so a grid displays what has been typed so
    // far.
    Row& r = (row == m_cur && isEditing()) ? m_edit : m_rows[size_t(row)];
    if (field->m_kind != FieldKind::Data) ensureCalc(r);
    return cell(r, field->m_index);
}

Bookmark DataSet::bookmarkAt(int row) const {
    if (row < 0 || row >= int(m_rows.size())) return {};
    return {m_rows[size_t(row)].id};
}

// --- searching -------------------------------------------------------------------------------

// A searched value, converted once for its field.
struct DataSet::SearchValue {
    QVariant raw;
    QString text;       // compared with text values
    QVariant converted; // compared with the others
    bool convertible = true;
};

std::vector<DataSet::SearchValue> DataSet::searchValues(const QList<Field*>& fields,
                                                        const QVariantList& values) const {
    std::vector<SearchValue> out(size_t(fields.size()));
    for (int k = 0; k < fields.size(); ++k) {
        SearchValue& w = out[size_t(k)];
        w.raw = values.at(k);
        if (w.raw.isNull()) continue;
        w.text = w.raw.toString();
        // A value that does not fit the field, such as abc for a number, is no error; it simply
        // matches no number.
        try {
            w.converted = convertValue(w.raw, fields.at(k)->m_type);
        } catch (const Error&) {
            w.convertible = false;
        }
    }
    return out;
}

bool DataSet::matches(const Row& row, const QList<Field*>& fields, const std::vector<SearchValue>& values,
                      LocateOptions o) const {
    for (int k = 0; k < fields.size(); ++k) {
        const QVariant v = cell(row, fields.at(k)->m_index);
        const SearchValue& want = values[size_t(k)];
        // Searching for null finds null and nothing else.
        if (want.raw.isNull() || v.isNull()) {
            if (want.raw.isNull() != v.isNull()) return false;
            continue;
        }
        // The stored value's own type decides: text is compared as text with the chosen options,
        // while other types need equality with the converted value.
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            const Qt::CaseSensitivity cs = o.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (o.partialKey ? !s.startsWith(want.text, cs) : s.compare(want.text, cs) != 0) return false;
            continue;
        }
        if (!want.convertible || !sameValue(v, want.converted)) return false;
    }
    return true;
}

namespace {
bool wholeNumber(const QVariant& v) {
    // Both integer widths are accepted and stored in the index as 64 bits, so they compare alike.
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
}
} // namespace

// A field of text or whole numbers searched exactly (the key of a list, mostly) is searched
// through a hash of its values, built on first use and kept as records are posted, inserted and
// deleted; of several equal values the first record in the dataset's order is found.
int DataSet::indexedRow(const QList<Field*>& fields, const QVariantList& values, LocateOptions o) {
    // The index answers exact searches for one value. For the rest kNotIndexed sends findRow
    // through the rows, while -1 means searched and not found.
    if (fields.size() != 1 || o.caseInsensitive || o.partialKey || values.first().isNull())
        return kNotIndexed;
    const Field* f = fields.first();
    const bool text = f->m_type == FieldType::String;
    if (f->m_kind != FieldKind::Data ||
        !(text || f->m_type == FieldType::Integer || f->m_type == FieldType::Int64))
        return kNotIndexed;
    // There is one index at a time; a search on another field replaces it.
    if (!m_keyIndex || m_keyIndex->field != f) {
        auto index = std::make_unique<KeyIndex>();
        index->field = f;
        index->text = text;
        // All values are checked before the old index is given up. One value of another type rules
        // the index out, as it could not be stored in the hash.
        for (const Row& r : m_rows) {
            const QVariant v = r.values.value(f->m_index);
            if (v.isNull()) continue;
            if (text ? v.typeId() != QMetaType::QString : !wholeNumber(v)) return kNotIndexed;
        }
        m_keyIndex = std::move(index);
        for (const Row& r : m_rows)
            indexRow(r, true);
    }
    const SearchValue want = searchValues(fields, values).front();
    QList<qint64> ids;
    if (text) {
        ids = m_keyIndex->byText.values(want.text);
    } else {
        // A value that cannot become a number, or becomes null, matches nothing. One that converts
        // to a kind the hash does not hold is left to the scan.
        if (!want.convertible || !wholeNumber(want.converted))
            return want.convertible && !want.converted.isNull() ? kNotIndexed : -1;
        ids = m_keyIndex->byNumber.values(want.converted.toLongLong());
    }
    int first = -1;
    // The hash keeps no order, so the smallest position among the equal values is looked for,
    // which is the row a scan would have found.
    for (qint64 id : std::as_const(ids)) {
        const int pos = rowOfId(id);
        if (pos >= 0 && (first < 0 || pos < first)) first = pos;
    }
    return first;
}

// Adds or removes the row's current value. A removal must therefore come before the row is
// changed, with the value it was added under.
void DataSet::indexRow(const Row& row, bool add) {
    if (!m_keyIndex) return;
    const QVariant v = row.values.value(m_keyIndex->field->m_index);
    if (v.isNull()) return;
    if (m_keyIndex->text ? v.typeId() != QMetaType::QString : !wholeNumber(v)) {
        m_keyIndex.reset(); // a value of another kind: searched by scanning again
        return;
    }
    if (m_keyIndex->text) {
        if (add)
            m_keyIndex->byText.insert(v.toString(), row.id);
        else
            m_keyIndex->byText.remove(v.toString(), row.id);
    } else {
        if (add)
            m_keyIndex->byNumber.insert(v.toLongLong(), row.id);
        else
            m_keyIndex->byNumber.remove(v.toLongLong(), row.id);
    }
}

int DataSet::findRow(const QList<Field*>& fields, const QVariantList& values, LocateOptions o) {
    const int indexed = indexedRow(fields, values, o);
    if (indexed != kNotIndexed) return indexed;
    const std::vector<SearchValue> wanted = searchValues(fields, values);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Calculated fields are filled only for those searched, and only up to the row that
        // matches.
        for (Field* f : fields)
            if (f->m_kind != FieldKind::Data) ensureCalc(m_rows[i]);
        if (matches(m_rows[i], fields, wanted, o)) return int(i);
    }
    return -1;
}

bool DataSet::locate(const QString& fields, const QVariantList& values, LocateOptions options) {
    checkActive();
    // Runs before the search, because posting or cancelling can change the rows and their
    // positions.
    checkBrowseMode();
    const QList<Field*> list = fieldList(fields);
    if (list.size() != values.size())
        throw dsError(
            QStringLiteral("Locate: %1 Felder, aber %2 Werte.").arg(list.size()).arg(values.size()));
    const int found = findRow(list, values, options);
    if (found < 0) return false;
    goTo(found, false, false);
    return true;
}

// Moves no cursor and ends no edit, so it can be used while another dataset calculates its fields.
// It searches the rows of the list, not the edit buffer. One result field gives its value, several
// give a list, and no match gives null.
QVariant DataSet::lookup(const QString& keyFields, const QVariantList& values, const QString& resultFields) {
    checkActive();
    const QList<Field*> keys = fieldList(keyFields);
    const QList<Field*> results = fieldList(resultFields);
    if (keys.size() != values.size())
        throw dsError(
            QStringLiteral("Lookup: %1 Felder, aber %2 Werte.").arg(keys.size()).arg(values.size()));
    const int found = findRow(keys, values, {});
    if (found < 0) return {};
    Row& r = m_rows[size_t(found)];
    for (Field* f : results)
        if (f->m_kind != FieldKind::Data) ensureCalc(r);
    if (results.size() == 1) return cell(r, results.first()->m_index);
    QVariantList out;
    for (Field* f : results)
        out.append(cell(r, f->m_index));
    return out;
}

// --- bookmarks -------------------------------------------------------------------------------

Bookmark DataSet::getBookmark() const {
    const Row* r = currentRow();
    // A record not yet posted has no bookmark, as a cancel would take it away again.
    if (!r || m_state == DataSetState::Insert) return {};
    return {r->id};
}

// Each insert or delete moves a record by one place at most, so a position read before k of
// them is found within k places; past a few dozen the map is rebuilt.
int DataSet::rowOfId(qint64 id) const {
    constexpr int kMaxDrift = 32;
    if (id == 0) return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Rebuilding costs a pass through all rows, so it waits until the positions are missing or
        // too far off.
        if (!m_rowPosValid || m_rowDrift > kMaxDrift) {
            m_rowPos.clear();
            m_rowPos.reserve(qsizetype(m_rows.size()));
            for (size_t i = 0; i < m_rows.size(); ++i)
                m_rowPos.insert(m_rows[i].id, int(i));
            m_rowPosValid = true;
            m_rowDrift = 0;
        }
        const auto it = m_rowPos.constFind(id);
        // The map knows every row even when positions have shifted, so an unknown id needs no
        // search.
        if (it == m_rowPos.constEnd()) return -1;
        const int n = int(m_rows.size());
        // If two rows before it were deleted, a record noted at 10 now stands at 8 and is found
        // with a distance of 2. The id in the row confirms the hit.
        for (int d = 0; d <= m_rowDrift; ++d)
            for (int pos : {*it - d, *it + d})
                if (pos >= 0 && pos < n && m_rows[size_t(pos)].id == id) return pos;
        // Not found within the distance: the second attempt rebuilds the map and then looks at
        // exact positions.
        m_rowPosValid = false;
    }
    return -1;
}

// Keeps the position map usable after one insert or delete without rebuilding it. The other
// positions may now be off by one more place, which the counter records.
void DataSet::rowsChanged(qint64 addedId, int at, qint64 removedId) {
    ++m_rowsVersion;
    if (!m_rowPosValid) return;
    if (addedId) m_rowPos.insert(addedId, at);
    if (removedId) m_rowPos.remove(removedId);
    ++m_rowDrift;
}

// For when the whole list is replaced: positions and the search index refer to rows that no longer
// exist.
void DataSet::rowsReset() {
    ++m_rowsVersion;
    m_rowPosValid = false;
    m_rowPos.clear();
    m_keyIndex.reset();
}

int DataSet::rowOf(const Bookmark& b) const {
    return active() ? rowOfId(b.id) : -1;
}

bool DataSet::bookmarkValid(const Bookmark& b) const {
    return !b.isNull() && rowOf(b) >= 0;
}

void DataSet::gotoBookmark(const Bookmark& b) {
    checkActive();
    // Comes before the position is looked up, since cancelling an insert shifts the rows.
    checkBrowseMode();
    const int pos = rowOfId(b.id);
    if (pos < 0) throw dsError(QStringLiteral("Datensatz nicht gefunden."));
    goTo(pos, false, false);
}

// --- master-detail ---------------------------------------------------------------------------

void DataSet::detach() {
    if (m_master) m_master->m_details.removeAll(this);
    m_master = nullptr;
}

void DataSet::setMasterSource(DataSet* master, const QString& masterFields, const QString& detailFields) {
    // The field names are checked before the old link is cut, so a wrong call leaves the dataset
    // as it was. A null master just removes the link.
    const QStringList mf = splitNames(masterFields), df = splitNames(detailFields);
    if (master && (mf.isEmpty() || mf.size() != df.size()))
        throw dsError(QStringLiteral("Master- und Detailfelder passen nicht zusammen: '%1' / '%2'.")
                          .arg(masterFields, detailFields));
    if (master == this) throw dsError(QStringLiteral("Eine Datenmenge kann nicht ihr eigener Master sein."));
    detach();
    m_master = master;
    m_masterFields = master ? mf : QStringList();
    m_detailFields = master ? df : QStringList();
    if (master) master->m_details.append(this);
    // An open dataset shows rows chosen for the old master and is read again.
    if (active()) {
        close();
        open();
    }
}

// A detail record belongs to the master's current one. For a query the detail field may be
// written as the WHERE clause needs it ("P.BELEGNR"): the field is the name after the dot.
void DataSet::fillFromMaster(bool onlyEmpty) {
    if (!m_master) return;
    const QList<QVariant> mv = masterValues();
    for (int i = 0; i < m_detailFields.size(); ++i) {
        // P.BELEGNR gives BELEGNR. A detail field the select does not deliver is skipped.
        Field* f = findField(storedName(m_detailFields.at(i)).section(QLatin1Char('.'), -1));
        // A null from the master overwrites nothing. With onlyEmpty a value already entered stays
        // as well.
        if (f && !mv.at(i).isNull() && (!onlyEmpty || f->isNull())) f->setValue(mv.at(i));
    }
}

void DataSet::notifyDetails(bool force) {
    if (m_details.isEmpty()) return;
    // While the controls are disabled the notice is kept for enableControls. One forced notice
    // among several makes the whole of them forced.
    if (controlsDisabled()) {
        m_pendingDetails = true;
        m_pendingForce |= force;
        return;
    }
    // A copy, because opening a detail runs handlers that may link or unlink details.
    const QList<DataSet*> details = m_details;
    for (DataSet* d : details)
        d->masterChanged(force);
}

void DataSet::masterChanged(bool force) {
    if (!active()) return;
    // The same master values would bring the same rows, so moving between such records costs no
    // query. Opening, closing or refreshing the master forces the read.
    if (!force && masterValues() == m_masterValuesUsed) return;
    // Never written behind the clerk's back: a pending edit goes with the record it belonged to.
    if (isEditing()) cancel();
    // Closing and opening would show an empty list in between; the controls hear of both as one
    // change at the end.
    disableControls();
    m_reopening = true; // the statement stays prepared
    try {
        close();
        m_reopening = false;
        open();
    } catch (...) {
        m_reopening = false;
        // The calls must stay in pairs, or the controls would remain silent after an error.
        enableControls();
        throw;
    }
    enableControls();
}

// --- controls --------------------------------------------------------------------------------

void DataSet::emitState() {
    if (controlsDisabled())
        m_pendingState = true;
    else
        Q_EMIT stateChanged();
}

void DataSet::emitData() {
    if (controlsDisabled())
        m_pendingData = true;
    else
        Q_EMIT dataChanged();
}

void DataSet::emitField(Field* f) {
    // A single field cannot be remembered, so the controls reload the whole record later.
    if (controlsDisabled())
        m_pendingData = true;
    else
        Q_EMIT fieldChanged(f);
}

void DataSet::enableControls() {
    // Calls nest: the last one to enable sends the signals, and one too many is ignored.
    if (m_disableCount == 0 || --m_disableCount > 0) return;
    // A changed state also reports changed data, so the controls show the right values for it.
    const bool state = m_pendingState, data = m_pendingData || m_pendingState;
    const bool details = m_pendingDetails, force = m_pendingForce;
    // Cleared before the signals go out, because a handler may disable the controls again and
    // collect new notices.
    m_pendingState = m_pendingData = m_pendingDetails = m_pendingForce = false;
    if (state) Q_EMIT stateChanged();
    if (data) Q_EMIT dataChanged();
    if (details) notifyDetails(force);
}

// --- registry --------------------------------------------------------------------------------

QList<DataSet*> DataSet::dataSets(const QObject* owner) {
    if (!owner) return {};
    // Datasets of nested owners are left out.
    return owner->findChildren<DataSet*>(QString(), Qt::FindDirectChildrenOnly);
}

DataSet* DataSet::findDataSet(const QObject* owner, const QString& name) {
    // Component names are compared whatever their case, and the first match is returned.
    for (DataSet* d : dataSets(owner))
        if (d->objectName().compare(name, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

} // namespace db
