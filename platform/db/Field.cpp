/*
 * Converts field values between their typed form and the text users read and type, and gives Field
 * its access to the data set. convertValue() takes a value to a field's type or throws an Error;
 * variantAsString() goes the other way in German notation. A Field holds no stored data: value()
 * reads the data set's active row and setValue() hands over to DataSet::fieldSet(). One
 * TextConverter shared by all fields can replace the text conversion in either direction.
 */
#include "platform/db/Field.h"

#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/db/Text.h"

#include <cmath>
#include <limits>

namespace db {

namespace {

// Built on first use, so it is ready whenever the first caller comes, even during static
// initialisation.
TextConverter& converter() {
    static TextConverter c;
    return c;
}

// Never returns, which is why the parsers and the cases in convertValue() can end on it.
[[noreturn]] void invalid(const QString& text, const char* what) {
    throw Error(QStringLiteral("'%1' ist kein gültiger %2.").arg(text, QString::fromUtf8(what)), 0, {});
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

// "1.234,56" and "1234.56" alike: with a comma, dots group thousands.
double parseNumber(const QString& raw) {
    // "1.234,56" loses its dots and becomes "1234.56". Without a comma the dot is the decimal
    // point, so "1.234" is a little over one, not a thousand.
    QString s = raw.trimmed();
    if (s.contains(QLatin1Char(',')))
        s = s.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok) invalid(raw, "Gleitkommawert");
    return d;
}

// Takes plain digits with an optional sign: "1.234" and "5,0" are refused, not rounded.
qint64 parseInteger(const QString& raw) {
    bool ok = false;
    const qint64 x = raw.trimmed().toLongLong(&ok);
    if (!ok) invalid(raw, "Integerwert");
    return x;
}

// "21.12.2026", "1.2.26" (two-digit years as the original: below 50 this century) or ISO.
QDate parseDate(const QString& raw) {
    const QString s = raw.trimmed();
    const QStringList fields = s.split(QLatin1Char('.'));
    if (fields.size() == 3) {
        bool okD = false, okM = false, okY = false;
        const int d = fields.at(0).toInt(&okD), m = fields.at(1).toInt(&okM);
        int y = fields.at(2).toInt(&okY);
        // The length of the text decides, not the number: "26" becomes 2026 and "75" becomes 1975,
        // but "0026" stays the year 26.
        if (okY && fields.at(2).size() <= 2) y += y < 50 ? 2000 : 1900;
        const QDate date(y, m, d);
        if (okD && okM && okY && date.isValid()) return date;
    }
    const QDate iso = QDate::fromString(s, Qt::ISODate);
    if (iso.isValid()) return iso;
    invalid(raw, "Datumswert");
}

QTime parseTime(const QString& raw) {
    const QString s = raw.trimmed();
    for (const char* f : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
        const QTime t = QTime::fromString(s, QLatin1String(f));
        if (t.isValid()) return t;
    }
    invalid(raw, "Zeitwert");
}

QDateTime parseDateTime(const QString& raw) {
    const QString s = raw.trimmed();
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    // Without a blank it is either ISO with a 'T' or a date alone, which gets midnight.
    if (blank < 0) {
        const QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (iso.isValid()) return iso;
        return QDateTime(parseDate(s), QTime(0, 0));
    }
    // Each half has its own parser, so "21.12.2026 14:30" and "2026-12-21 14:30" both work.
    return QDateTime(parseDate(s.left(blank)), parseTime(s.mid(blank + 1)));
}

// A word on neither list throws, unlike in Field::asBoolean(), where unknown text counts as false.
bool parseBool(const QString& raw) {
    const QString s = raw.trimmed().toLower();
    for (const char* t : {"j", "ja", "true", "wahr", "y", "yes", "t", "1"})
        if (s == QLatin1String(t)) return true;
    for (const char* f : {"n", "nein", "false", "falsch", "no", "f", "0"})
        if (s == QLatin1String(f)) return false;
    invalid(raw, "Wahrheitswert");
}

qint64 asWhole(const QVariant& v, const char* what) {
    if (isText(v)) return parseInteger(v.toString());
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // The bound lies just under the qint64 maximum of about 9.22e18, so the rounding below
        // cannot overflow. NaN and infinity are refused as well.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) invalid(v.toString(), what);
        // A double of 2.5 gives 3, whereas the text "2.5" has already failed in parseInteger().
        return qRound64(d);
    }
    bool ok = false;
    const qint64 x = v.toLongLong(&ok);
    if (!ok) invalid(v.toString(), what);
    return x;
}

} // namespace

// Null stays null for every type. A value that does not fit throws, so callers get either a
// converted value or an Error.
QVariant convertValue(const QVariant& v, FieldType type) {
    if (v.isNull()) return {};
    // A cleared input box means "no value" for numbers, dates and the like, while text fields keep
    // the empty string as it is.
    if (isText(v) && type != FieldType::String && type != FieldType::BlobText && type != FieldType::Unknown &&
        v.toString().trimmed().isEmpty())
        return {};
    switch (type) {
    case FieldType::String:
    case FieldType::BlobText:
        return isText(v) ? v : QVariant(variantAsString(v, FieldType::Unknown));
    case FieldType::Integer: {
        const qint64 x = asWhole(v, "Integerwert");
        // Checked at 64 bits before narrowing: 3000000000 is refused instead of wrapping to a
        // negative int.
        if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
            invalid(v.toString(), "Integerwert");
        return int(x);
    }
    case FieldType::Int64:
        return asWhole(v, "Integerwert");
    case FieldType::Double:
    case FieldType::Numeric: {
        if (isText(v)) return parseNumber(v.toString());
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) invalid(v.toString(), "Gleitkommawert");
        return d;
    }
    case FieldType::Date:
        if (v.typeId() == QMetaType::QDate) return v;
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
        if (isText(v)) return parseDate(v.toString());
        invalid(v.toString(), "Datumswert");
    case FieldType::Time:
        if (v.typeId() == QMetaType::QTime) return v;
        if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().time();
        if (isText(v)) return parseTime(v.toString());
        invalid(v.toString(), "Zeitwert");
    case FieldType::Timestamp:
        if (v.typeId() == QMetaType::QDateTime) return v;
        // A bare date gets midnight, which variantAsString() shows as the date alone again.
        if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
        if (isText(v)) return parseDateTime(v.toString());
        invalid(v.toString(), "Zeitstempel");
    case FieldType::Boolean:
        if (isText(v)) return parseBool(v.toString());
        return v.toBool();
    case FieldType::Blob:
        if (v.typeId() == QMetaType::QByteArray) return v;
        return toWire(v.toString());
    case FieldType::Unknown:
        return v;
    }
    return v;
}

// The value's own type picks the format; the field type matters for byte arrays alone, which give
// text for Blob and an empty string otherwise.
QString variantAsString(const QVariant& v, FieldType type) {
    if (v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as "0,3". parseNumber()
        // reads the comma back.
        return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        // as the original's DateTimeToStr: midnight shows the date alone
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0)) return dt.date().toString(QStringLiteral("dd.MM.yyyy"));
        return dt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return type == FieldType::Blob ? fromWire(v.toByteArray()) : QString();
    default:
        return v.toString();
    }
}

Field::Field(DataSet* dataSet, const QString& name, FieldKind kind, FieldType type, int size)
    : m_dataSet(dataSet), m_name(name), m_kind(kind), m_type(type), m_size(size) {}

void Field::setTextConverter(TextConverter c) {
    converter() = std::move(c);
}
const TextConverter& Field::textConverter() {
    return converter();
}

// While m_validating is set, the proposed value stands in for the one in the row. With no active
// row, or an index outside it, the result is a null variant.
QVariant Field::value() const {
    if (m_validating) return m_proposed;
    DataSet::Row* r = m_dataSet->activeRow();
    if (!r || m_index < 0 || m_index >= r->values.size()) return {};
    // Fields of the other kinds are computed on demand, so this has to come before the cell is
    // read.
    if (m_kind != FieldKind::Data) m_dataSet->ensureCalc(*r);
    return m_dataSet->cell(*r, m_index);
}

void Field::setValue(const QVariant& v) {
    m_dataSet->fieldSet(*this, v);
}

QVariant Field::oldValue() const {
    switch (m_dataSet->state()) {
    case DataSetState::Insert:
        return {};
    case DataSetState::Edit:
        // Reads the row at m_cur directly, where value() would go through activeRow(). Other kinds
        // of field have no separate old value and give the current one.
        if (m_kind == FieldKind::Data)
            return m_dataSet->cell(m_dataSet->m_rows.at(size_t(m_dataSet->m_cur)), m_index);
        return value();
    default:
        return value();
    }
}

QString Field::asString() const {
    const TextConverter& c = converter();
    // The empty string means no display format; displayText() passes m_displayFormat here instead.
    if (c.format) return c.format(*this, value(), QString());
    return variantAsString(value(), m_type);
}

bool Field::asBoolean() const {
    const QVariant v = value();
    if (v.isNull()) return false;
    // Text off this list, "x" for example, is false and does not throw.
    if (isText(v)) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("j") || s == QLatin1String("ja") || s == QLatin1String("y") ||
               s == QLatin1String("t") || s == QLatin1String("true") || s == QLatin1String("1");
    }
    return v.toBool();
}

QDateTime Field::asDateTime() const {
    const QVariant v = value();
    if (v.isNull()) return {};
    // Null has returned an invalid QDateTime by now, but text that is no date still throws here.
    return convertValue(v, FieldType::Timestamp).toDateTime();
}

void Field::setAsString(const QString& text) {
    const TextConverter& c = converter();
    // Without a parser the raw text is passed on unconverted.
    setValue(c.parse ? c.parse(*this, text) : QVariant(text));
}

// The field's own handler comes first, then the shared converter, then the plain text.
// m_displayFormat takes effect through the converter alone.
QString Field::displayText() const {
    if (onGetText) return onGetText(*this);
    const TextConverter& c = converter();
    if (c.format) return c.format(*this, value(), m_displayFormat);
    return asString();
}

DataSet* Field::lookupDataSet() const {
    return m_lookupDataSet.data();
}

// Just stores the description; the field names are not checked here.
void Field::setLookup(DataSet* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                      const QString& resultField) {
    m_lookupDataSet = lookupDataSet;
    m_keyFields = keyFields;
    m_lookupKeyFields = lookupKeyFields;
    m_lookupResultField = resultField;
}

} // namespace db
