/*
 * Runs SQL statements through the Firebird client API and turns their rows into QVariants. setSql
 * replaces named parameters by question marks, prepare compiles the text and lays out the buffers,
 * execute binds the parameters and either opens a cursor or takes the single row of a procedure,
 * and next has fetchRow decode the current row for value. Impl holds the statement handle together
 * with the descriptors and the buffers they point into, so these have to change together. A
 * prepared statement is reused until its text or the database handle changes.
 */
#include "platform/db/Sql.h"

#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Text.h"
#include "platform/db/Transaction.h"

#include <ibase.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace db {

namespace {

constexpr int kMjdOffset = 2400001; // Julian day of 17 Nov 1858, day 0 of ISC_DATE

// Gives a zeroed descriptor with room for n entries, at least one. It comes from calloc and must
// be released with std::free. sqln states how many entries fit; the server reports in sqld how
// many it needs.
XSQLDA* newSqlda(int n) {
    auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n < 1 ? 1 : n)));
    da->version = SQLDA_VERSION1;
    da->sqln = short(n < 1 ? 1 : n);
    return da;
}

// The lowest bit of sqltype only says that the column may be NULL, so it is masked off. A negative
// scale marks a decimal: SQL_LONG with scale -2 is Numeric, with scale 0 Integer.
FieldType typeOf(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
    case SQL_TEXT:
    case SQL_VARYING:
        return FieldType::String;
    case SQL_SHORT:
    case SQL_LONG:
        return v.sqlscale < 0 ? FieldType::Numeric : FieldType::Integer;
    case SQL_INT64:
        return v.sqlscale < 0 ? FieldType::Numeric : FieldType::Int64;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return FieldType::Double;
    case SQL_TYPE_DATE:
        return FieldType::Date;
    case SQL_TYPE_TIME:
        return FieldType::Time;
    case SQL_TIMESTAMP:
        return FieldType::Timestamp;
    case SQL_BLOB:
        return v.sqlsubtype == 1 ? FieldType::BlobText : FieldType::Blob;
    case SQL_BOOLEAN:
        return FieldType::Boolean;
    default:
        return FieldType::Unknown;
    }
}

// Dates are day numbers counted from the offset, times are ten-thousandths of a second. 17 Nov
// 1858 gives day 0, and 01:00:00.250 gives 36002500.
ISC_TIMESTAMP encodeTimestamp(const QDateTime& dt) {
    ISC_TIMESTAMP ts;
    ts.timestamp_date = ISC_DATE(dt.date().toJulianDay() - kMjdOffset);
    const QTime t = dt.time();
    ts.timestamp_time = ISC_TIME((t.hour() * 3600 + t.minute() * 60 + t.second()) * 10000 + t.msec() * 10);
    return ts;
}

// Ten units make a millisecond and the remainder is cut off: 36002509 becomes 3600250 ms, that is
// 01:00:00.250.
QTime decodeTime(ISC_TIME t) {
    const int ms = int(t / 10);
    return QTime(0, 0).addMSecs(ms);
}

double pow10(int n) {
    double r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

} // namespace

// The destructor frees memory only. Dropping the statement needs a live connection, so that is
// done in Sql.
struct Sql::Impl {
    isc_stmt_handle stmt = 0;
    XSQLDA* out = nullptr;
    XSQLDA* in = nullptr;
    // One buffer for each column or parameter. The sqldata pointers of the descriptors lead into
    // them, so resizing a buffer requires setting its pointer again.
    std::vector<std::vector<char>> outBuf, inBuf;
    std::vector<short> outInd, inInd;
    // Ids of the blobs created while binding. The descriptor points at the elements, so the vector
    // gets its full size before the first one is used.
    std::vector<ISC_QUAD> inBlobs;
    QList<Column> columns;
    QList<QVariant> row;
    int stmtType = 0;
    bool cursorOpen = false;
    // Database handle the statement was prepared on; after a reconnect it differs, and prepared()
    // turns false.
    unsigned int preparedOn = 0;

    ~Impl() {
        std::free(out);
        std::free(in);
    }
};

// Copies the text, puts ? in place of each :name and appends the names in upper case, repeats
// included. Quoted text and comments pass through unchanged. "a = :x or b = ':y' or c = :X"
// becomes "a = ? or b = ':y' or c = ?" with the names X, X.
QString parseParams(const QString& text, QStringList& names) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == c) {
                    // A doubled quote stands for one quote character and does not end the literal,
                    // as in 'it''s'.
                    if (j + 1 < n && text.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // If the closing quote is missing, j equals n; mid stops at the end of the text and
            // the loop ends.
            out += text.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            // The newline is left for the next round, which copies it, so the comment still ends
            // in the server's text.
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out += text.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += text.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n &&
                   (text.at(i + 1).isLetter() || text.at(i + 1) == QLatin1Char('_'))) {
            // A name starts with a letter or underscore and may go on with digits and $. A colon
            // before anything else is copied as it is.
            qsizetype j = i + 1;
            while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_') ||
                             text.at(j) == QLatin1Char('$')))
                ++j;
            names.append(text.mid(i + 1, j - i - 1).toUpper());
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Without a transaction the database's default one is used. With neither, the object can still be
// built and prepare throws.
Sql::Sql(Database* db, Transaction* tr)
    : m_db(db), m_tr(tr ? tr : (db ? db->defaultTransaction() : nullptr)), d(new Impl) {}

// The statement is dropped only while connected, as its handle means nothing without the
// connection. An Error must not leave a destructor, hence the catch.
Sql::~Sql() {
    try {
        close();
        if (d->stmt && m_db && m_db->connected()) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
        }
    } catch (const Error&) {
    }
}

// An open cursor belongs to the old transaction and has to be closed first; the prepared statement
// is kept.
void Sql::setTransaction(Transaction* tr) {
    close();
    m_tr = tr;
}

// Drops the old statement and all parameter values. New parameters start as NULL until setParam is
// called.
void Sql::setSql(const QString& text) {
    close();
    if (d->stmt && m_db && m_db->connected()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
    }
    d->stmt = 0;
    d->preparedOn = 0;
    m_text = text;
    m_paramNames.clear();
    m_paramSlots.clear();
    m_paramValues.clear();
    // Raw text goes to the server unparsed, so no names exist: setParam throws, and question marks
    // in the text are bound as NULL.
    if (m_raw) {
        m_serverText = text;
        return;
    }
    QStringList order;
    m_serverText = parseParams(text, order);
    // A repeated name shares one value. The order X, Y, X gives the names X, Y and the slots 0, 1,
    // 0, so one setParam serves both places.
    for (const QString& name : order) {
        int k = int(m_paramNames.indexOf(name));
        if (k < 0) {
            m_paramNames.append(name);
            k = int(m_paramNames.size() - 1);
        }
        m_paramSlots.append(k);
    }
    for (int i = 0; i < m_paramNames.size(); ++i)
        m_paramValues.append(QVariant());
}

bool Sql::prepared() const {
    return d->stmt != 0 && d->preparedOn == (m_db ? m_db->handle() : 0);
}

void Sql::prepare() {
    if (prepared()) return;
    if (!m_db || !m_db->connected())
        throw Error(QStringLiteral("Die Datenbank ist nicht verbunden."), -902, {});
    if (!m_tr) throw Error(QStringLiteral("Der Anweisung ist keine Transaktion zugeordnet."), 0, {});
    // Covers raw mode being switched on after setSql has already parsed the text.
    if (m_raw && m_serverText != m_text) m_serverText = m_text;
    m_tr->startIfNeeded();
    ISC_STATUS_ARRAY status;
    // The allocate call expects a zero handle.
    d->stmt = 0;
    if (isc_dsql_allocate_statement(status, m_db->handlePtr(), &d->stmt)) raise(status);
    std::free(d->out);
    // Twenty columns are enough for many statements; wider ones are described again below.
    d->out = newSqlda(20);
    const QByteArray text = toWire(m_serverText);
    // Length 0 tells the client that the text ends with a null byte, which QByteArray supplies.
    // The 3 is the SQL dialect.
    if (isc_dsql_prepare(status, m_tr->handlePtr(), &d->stmt, 0, text.constData(), 3, d->out)) {
        // A second status array keeps the prepare error intact for raise.
        ISC_STATUS_ARRAY s2;
        isc_dsql_free_statement(s2, &d->stmt, DSQL_drop);
        d->stmt = 0;
        raise(status);
    }
    // With 35 columns, sqld is 35 and sqln 20: a descriptor for 35 is allocated and filled by
    // describe, without preparing again.
    if (d->out->sqld > d->out->sqln) {
        const int n = d->out->sqld;
        std::free(d->out);
        d->out = newSqlda(n);
        if (isc_dsql_describe(status, &d->stmt, 1, d->out)) raise(status);
    }
    // statement type
    char item = isc_info_sql_stmt_type;
    char buf[16];
    if (isc_dsql_sql_info(status, &d->stmt, 1, &item, sizeof buf, buf)) raise(status);
    const int len = int(isc_vax_integer(buf + 1, 2));
    d->stmtType = int(isc_vax_integer(buf + 3, short(len)));

    // output buffers
    const int nOut = d->out->sqld;
    d->outBuf.assign(nOut, {});
    d->outInd.assign(nOut, 0);
    d->columns.clear();
    for (int i = 0; i < nOut; ++i) {
        XSQLVAR& v = d->out->sqlvar[i];
        int size = v.sqllen;
        // VARCHAR data starts with a two-byte length that sqllen does not count. A sqllen of 10
        // needs 12 bytes.
        if ((v.sqltype & ~1) == SQL_VARYING) size += 2;
        d->outBuf[i].assign(size_t(size < 8 ? 8 : size), 0);
        v.sqldata = d->outBuf[i].data();
        v.sqlind = &d->outInd[i];
        Column c;
        // The alias is the name columnIndex searches for; relation and field name the table and
        // column behind it.
        c.name = fromWire(v.aliasname, v.aliasname_length);
        c.relation = fromWire(v.relname, v.relname_length);
        c.field = fromWire(v.sqlname, v.sqlname_length);
        c.type = typeOf(v);
        c.length = v.sqllen;
        c.scale = v.sqlscale;
        c.nullable = v.sqltype & 1;
        c.fixed = (v.sqltype & ~1) == SQL_TEXT;
        d->columns.append(c);
    }
    // input description
    std::free(d->in);
    // Sized from the parsed parameters. Raw text has no slots, so its descriptor may prove too
    // small and is then described again.
    d->in = newSqlda(int(m_paramSlots.size()));
    if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in)) raise(status);
    if (d->in->sqld > d->in->sqln) {
        const int n = d->in->sqld;
        std::free(d->in);
        d->in = newSqlda(n);
        if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in)) raise(status);
    }
    // Values are matched to question marks by position, so the counts must agree. A plain ?
    // written beside named parameters would add a marker without a slot.
    if (!m_raw && d->in->sqld != m_paramSlots.size())
        throw Error(QStringLiteral("Parameteranzahl stimmt nicht: %1").arg(m_text), 0, {});
    // Set last, so that a prepare that failed halfway does not count as prepared.
    d->preparedOn = m_db->handle();
}

void Sql::clearParams() {
    for (QVariant& v : m_paramValues)
        v = QVariant();
}

// Names are stored in upper case, which makes the lookup independent of case. A value stays set
// for later executions until it is replaced or cleared.
void Sql::setParam(const QString& name, const QVariant& value) {
    const int k = int(m_paramNames.indexOf(name.toUpper()));
    if (k < 0) throw Error(QStringLiteral("Unbekannter Parameter: %1").arg(name), 0, {});
    m_paramValues[k] = value;
}

// Runs for each execution and gives every value a new buffer. Entries are rewritten to the type of
// the value at hand, and the server converts to what the statement needs.
void Sql::bindParams() {
    const int n = d->in->sqld;
    d->inBuf.assign(n, {});
    d->inInd.assign(n, 0);
    d->inBlobs.assign(n, ISC_QUAD{});
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = d->in->sqlvar[i];
        const QVariant val = i < m_paramSlots.size() ? m_paramValues.at(m_paramSlots.at(i)) : QVariant();
        const int described = v.sqltype & ~1;
        v.sqlind = &d->inInd[i];
        if (val.isNull()) {
            // The nullable bit has to be set for the indicator -1 to count. The entry still gets a
            // valid buffer.
            v.sqltype = short(described | 1);
            d->inInd[i] = -1;
            d->inBuf[i].assign(size_t(v.sqllen + 2 < 8 ? 8 : v.sqllen + 2), 0);
            v.sqldata = d->inBuf[i].data();
            continue;
        }
        std::vector<char>& b = d->inBuf[i];
        // The contents are written to a new blob in the statement's transaction first, and only
        // its id is bound. An empty value that is not NULL gives an empty blob.
        if (described == SQL_BLOB) {
            QByteArray bytes =
                val.typeId() == QMetaType::QByteArray ? val.toByteArray() : toWire(val.toString());
            ISC_STATUS_ARRAY status;
            isc_blob_handle bh = 0;
            ISC_QUAD id{};
            if (isc_create_blob2(status, m_db->handlePtr(), m_tr->handlePtr(), &bh, &id, 0, nullptr))
                raise(status);
            // A segment's length is a 16-bit number, hence the pieces: 70000 bytes go out as
            // 32000, 32000 and 6000.
            for (qsizetype off = 0; off < bytes.size(); off += 32000) {
                const qsizetype chunk = qMin<qsizetype>(32000, bytes.size() - off);
                if (isc_put_segment(status, &bh, (unsigned short)chunk, bytes.constData() + off))
                    raise(status);
            }
            if (isc_close_blob(status, &bh)) raise(status);
            d->inBlobs[i] = id;
            v.sqltype = SQL_BLOB + 1;
            v.sqldata = reinterpret_cast<char*>(&d->inBlobs[i]);
            continue;
        }
        switch (val.typeId()) {
        case QMetaType::Bool:
            if (described == SQL_BOOLEAN) {
                b.assign(1, val.toBool() ? 1 : 0);
                v.sqltype = SQL_BOOLEAN + 1;
                v.sqllen = 1;
            } else {
                // Where the target is not BOOLEAN, truth values are stored as the letters j and n.
                const QByteArray s = val.toBool() ? QByteArrayLiteral("j") : QByteArrayLiteral("n");
                b.assign(s.begin(), s.end());
                v.sqltype = SQL_TEXT + 1;
                v.sqllen = 1;
            }
            v.sqlsubtype = 0;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::Short: {
            const ISC_INT64 x = val.toLongLong();
            b.resize(8);
            std::memcpy(b.data(), &x, 8);
            v.sqltype = SQL_INT64 + 1;
            v.sqllen = 8;
            // The scale must be reset: with a leftover scale of -2 the server would read 5 as
            // 0.05.
            v.sqlscale = 0;
            v.sqlsubtype = 0;
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double x = val.toDouble();
            b.resize(8);
            std::memcpy(b.data(), &x, 8);
            v.sqltype = SQL_DOUBLE + 1;
            v.sqllen = 8;
            v.sqlscale = 0;
            v.sqlsubtype = 0;
            break;
        }
        case QMetaType::QDate: {
            const ISC_DATE x = ISC_DATE(val.toDate().toJulianDay() - kMjdOffset);
            b.resize(sizeof x);
            std::memcpy(b.data(), &x, sizeof x);
            v.sqltype = SQL_TYPE_DATE + 1;
            v.sqllen = sizeof x;
            break;
        }
        case QMetaType::QDateTime: {
            const ISC_TIMESTAMP x = encodeTimestamp(val.toDateTime());
            b.resize(sizeof x);
            std::memcpy(b.data(), &x, sizeof x);
            v.sqltype = SQL_TIMESTAMP + 1;
            v.sqllen = sizeof x;
            break;
        }
        case QMetaType::QTime: {
            const QTime t = val.toTime();
            const ISC_TIME x =
                ISC_TIME((t.hour() * 3600 + t.minute() * 60 + t.second()) * 10000 + t.msec() * 10);
            b.resize(sizeof x);
            std::memcpy(b.data(), &x, sizeof x);
            v.sqltype = SQL_TYPE_TIME + 1;
            v.sqllen = sizeof x;
            break;
        }
        default: {
            // Any other type travels as text and is converted by the server; byte arrays skip the
            // text conversion.
            const QByteArray s =
                val.typeId() == QMetaType::QByteArray ? val.toByteArray() : toWire(val.toString());
            b.assign(s.begin(), s.end());
            // The data of an empty vector may be a null pointer, so one byte is kept while sqllen
            // stays 0.
            if (b.empty()) b.push_back(0);
            v.sqltype = SQL_TEXT + 1;
            v.sqllen = short(s.size());
            v.sqlsubtype = 0;
            v.sqlscale = 0;
            break;
        }
        }
        // Set only now, because assign and resize may move the buffer.
        v.sqldata = b.data();
        d->inInd[i] = 0;
    }
}

// The order matters: the previous cursor is closed before the statement runs again, and the
// transaction must be active before bindParams creates blobs in it. prepare returns early for a
// prepared statement, so it cannot be relied on to start the transaction.
void Sql::execute() {
    prepare();
    close();
    m_tr->startIfNeeded();
    bindParams();
    ISC_STATUS_ARRAY status;
    XSQLDA* in = d->in->sqld > 0 ? d->in : nullptr;
    // Such a statement delivers its row with the execution itself and has no cursor. INSERT with
    // RETURNING is reported as this type too. The row is decoded at once, and m_eof false tells
    // next that it is waiting.
    if (d->stmtType == isc_info_sql_stmt_exec_procedure && d->out->sqld > 0) {
        if (isc_dsql_execute2(status, m_tr->handlePtr(), &d->stmt, 1, in, d->out)) raise(status);
        fetchRow();
        m_eof = false;
        d->cursorOpen = false;
        return;
    }
    if (isc_dsql_execute(status, m_tr->handlePtr(), &d->stmt, 1, in)) raise(status);
    // Executing a select opens its cursor but brings no row yet; the first one comes with next.
    if (d->stmtType == isc_info_sql_stmt_select || d->stmtType == isc_info_sql_stmt_select_for_upd) {
        d->cursorOpen = true;
        m_eof = false;
        d->row.clear();
    } else {
        m_eof = true;
    }
}

bool Sql::next() {
    if (!d->cursorOpen) {
        // the one row of EXECUTE PROCEDURE is read once
        if (!m_eof && !d->row.isEmpty()) {
            m_eof = true;
            return true;
        }
        return false;
    }
    ISC_STATUS_ARRAY status;
    const ISC_STATUS r = isc_dsql_fetch(status, &d->stmt, 1, d->out);
    // 100 is the client's code for no more rows. Closing frees the cursor for another execution,
    // while the last decoded row stays readable.
    if (r == 100) {
        m_eof = true;
        close();
        return false;
    }
    if (r) raise(status);
    fetchRow();
    return true;
}

void Sql::fetchRow() {
    const int n = d->out->sqld;
    d->row.clear();
    for (int i = 0; i < n; ++i) {
        const XSQLVAR& v = d->out->sqlvar[i];
        // The indicator counts only when the nullable bit is set. NULL becomes an invalid
        // QVariant, whatever the column type.
        if ((v.sqltype & 1) && *v.sqlind == -1) {
            d->row.append(QVariant());
            continue;
        }
        const char* p = v.sqldata;
        QVariant val;
        switch (v.sqltype & ~1) {
        case SQL_TEXT:
            val = fromWire(p, v.sqllen);
            break;
        case SQL_VARYING: {
            // The first two bytes give the actual length; what follows the text in the buffer may
            // be left from an earlier row.
            short len;
            std::memcpy(&len, p, 2);
            val = fromWire(p + 2, len);
            break;
        }
        case SQL_SHORT: {
            short x;
            std::memcpy(&x, p, 2);
            // A stored 12345 with scale -2 becomes the double 123.45; without a scale the value
            // stays an integer.
            val = v.sqlscale < 0 ? QVariant(x / pow10(-v.sqlscale)) : QVariant(int(x));
            break;
        }
        case SQL_LONG: {
            ISC_LONG x;
            std::memcpy(&x, p, 4);
            val = v.sqlscale < 0 ? QVariant(x / pow10(-v.sqlscale)) : QVariant(int(x));
            break;
        }
        case SQL_INT64: {
            ISC_INT64 x;
            std::memcpy(&x, p, 8);
            val = v.sqlscale < 0 ? QVariant(double(x) / pow10(-v.sqlscale)) : QVariant(qint64(x));
            break;
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, 4);
            val = double(x);
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, p, 8);
            val = x;
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE x;
            std::memcpy(&x, p, sizeof x);
            val = QDate::fromJulianDay(qint64(x) + kMjdOffset);
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME x;
            std::memcpy(&x, p, sizeof x);
            val = decodeTime(x);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP x;
            std::memcpy(&x, p, sizeof x);
            val = QDateTime(QDate::fromJulianDay(qint64(x.timestamp_date) + kMjdOffset),
                            decodeTime(x.timestamp_time));
            break;
        }
        case SQL_BOOLEAN:
            val = bool(*p);
            break;
        case SQL_BLOB: {
            quint64 id;
            std::memcpy(&id, p, sizeof id);
            const BlobId blob{id, v.sqlsubtype == 1};
            // Deferring keeps only the id, which spares the server calls for contents that may not
            // be needed. Otherwise the blob is read right away in this transaction.
            val = m_deferBlobs ? QVariant::fromValue(blob) : readBlob(m_db, m_tr, blob);
            break;
        }
        default:
            val = QVariant();
            break;
        }
        d->row.append(val);
    }
}

// Uses nothing but its arguments, so a deferred blob can be read later without the statement that
// delivered its id.
QVariant Sql::readBlob(Database* db, Transaction* tr, const BlobId& blob) {
    if (!db || !db->connected()) throw Error(QStringLiteral("Die Datenbank ist nicht verbunden."), -902, {});
    tr->startIfNeeded();
    ISC_QUAD id;
    static_assert(sizeof id == sizeof blob.id);
    std::memcpy(&id, &blob.id, sizeof id);
    ISC_STATUS_ARRAY status;
    isc_blob_handle bh = 0;
    if (isc_open_blob2(status, db->handlePtr(), tr->handlePtr(), &bh, &id, 0, nullptr)) raise(status);
    QByteArray bytes;
    char seg[16384];
    unsigned short got = 0;
    for (;;) {
        const ISC_STATUS r = isc_get_segment(status, &bh, &got, sizeof seg, seg);
        // isc_segment is no failure: the segment was longer than the buffer and the rest comes
        // with the next call. A segment of 40000 bytes arrives as 16384, 16384 and 7232.
        if (r == 0 || status[1] == isc_segment) {
            bytes.append(seg, got);
            continue;
        }
        if (status[1] == isc_segstr_eof) break;
        // The blob is closed with a status of its own so that raise still reports the read error.
        ISC_STATUS_ARRAY s2;
        isc_close_blob(s2, &bh);
        raise(status);
    }
    isc_close_blob(status, &bh);
    return blob.text ? QVariant(fromWire(bytes)) : QVariant(bytes);
}

// Ends the cursor but keeps the statement prepared. The flag is cleared even without a connection,
// and a repeated call does nothing more.
void Sql::close() {
    if (d && d->cursorOpen && d->stmt && m_db && m_db->connected()) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_close);
    }
    if (d) d->cursorOpen = false;
}

int Sql::columnCount() const {
    return int(d->columns.size());
}
const QList<Column>& Sql::columns() const {
    return d->columns;
}

// Case is ignored, and with duplicate names the first column wins.
int Sql::columnIndex(const QString& name) const {
    for (int i = 0; i < d->columns.size(); ++i)
        if (d->columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Throws for an index outside the current row, which includes any index before the first row has
// been read.
QVariant Sql::value(int i) const {
    if (i < 0 || i >= d->row.size()) throw Error(QStringLiteral("Kein Wert für Spalte %1").arg(i), 0, {});
    return d->row.at(i);
}

QVariant Sql::value(const QString& name) const {
    const int i = columnIndex(name);
    if (i < 0) throw Error(QStringLiteral("Feld '%1' nicht gefunden").arg(name), 0, {});
    return value(i);
}

// Adds up inserted, updated and deleted rows. Counts of selected rows are in the reply as well but
// are passed over.
int Sql::rowsAffected() const {
    if (!d->stmt) return 0;
    char item = isc_info_sql_records;
    char buf[64];
    ISC_STATUS_ARRAY status;
    if (isc_dsql_sql_info(status, &d->stmt, 1, &item, sizeof buf, buf)) raise(status);
    if (buf[0] != isc_info_sql_records) return 0;
    int total = 0;
    // After the three-byte head come entries of a code, a two-byte length and a count, closed by
    // isc_info_end. Updates of 3 and inserts of 2 give 5.
    const char* p = buf + 3;
    while (*p != isc_info_end) {
        const char code = *p++;
        const short len = short(isc_vax_integer(p, 2));
        p += 2;
        const int count = int(isc_vax_integer(p, len));
        p += len;
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count ||
            code == isc_info_req_delete_count)
            total += count;
    }
    return total;
}

// Relies on the type stored by the last prepare, and is false before the first one.
bool Sql::isSelect() const {
    return d->stmtType == isc_info_sql_stmt_select || d->stmtType == isc_info_sql_stmt_select_for_upd;
}

// Gives the first column of the first row. No row yields an invalid QVariant, just as NULL does,
// so the caller cannot tell the two apart.
QVariant Sql::scalar(Database* db, Transaction* tr, const QString& text,
                     const QMap<QString, QVariant>& params) {
    Sql q(db, tr);
    q.setSql(text);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
    if (!q.next()) return {};
    return q.value(0);
}

int Sql::exec(Database* db, Transaction* tr, const QString& text, const QMap<QString, QVariant>& params) {
    Sql q(db, tr);
    q.setSql(text);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    // The count must be read while q exists, because its destructor drops the statement.
    q.execute();
    return q.rowsAffected();
}

} // namespace db
