/*
 * Turns field values into German text and typed numbers back into values. displayText() asks the
 * field for its own format first, then defaultMask(), and the text is made by the installed
 * converter or by formatValue(). For floating-point fields the mask depends on the column's
 * domain, which is looked up in the database's system tables and cached per connection and table.
 * Converter, domain list and cache are shared by the whole program.
 */
#include "platform/dbctrls/TextFormat.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/SysUtils.h"

#include <QHash>
#include <QSet>

namespace dbctrls {

namespace {
bool isNumber(db::FieldType t) {
    return t == db::FieldType::Integer || t == db::FieldType::Int64 || t == db::FieldType::Double ||
           t == db::FieldType::Numeric;
}

QStringList& amountDomains() {
    static QStringList domains{QStringLiteral("MONEY")};
    return domains;
}

// Per connection and table, the columns declared in an amount domain: read from the system
// tables once, forgotten when the connection ends (the next one may be another database).
using AmountColumns = QHash<QString, QSet<QString>>;
QHash<const db::Database*, AmountColumns>& amountColumnCache() {
    static QHash<const db::Database*, AmountColumns> cache;
    return cache;
}

// The result points into the cache and holds only until the cache changes, so callers use it at
// once. A failed query throws before anything is stored for the table, and the next call tries
// again.
const QSet<QString>* amountColumns(db::Database* database, db::Transaction* tr, const QString& table) {
    auto& cache = amountColumnCache();
    auto perDb = cache.find(database);
    if (perDb == cache.end()) {
        perDb = cache.insert(database, {});
        QObject::connect(database, &db::Database::beforeDisconnect, database, [database] {
            // Only the tables are emptied. The entry itself stays, so a reconnect does not hook up
            // the two signals a second time.
            if (auto found = amountColumnCache().find(database); found != amountColumnCache().end())
                found->clear();
        });
        // The pointer is used as a key only. Removing it keeps a later connection at the same
        // address from finding old columns.
        QObject::connect(database, &QObject::destroyed, [database] { amountColumnCache().remove(database); });
    }
    auto it = perDb->find(table);
    if (it == perDb->end()) {
        QSet<QString> columns;
        db::Sql q(database, tr);
        q.setSql(QStringLiteral("SELECT RDB$FIELD_NAME, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS "
                                "WHERE RDB$RELATION_NAME = :T"));
        q.setParam(QStringLiteral("T"), table);
        q.execute();
        while (q.next())
            if (amountDomains().contains(q.value(1).toString().trimmed(), Qt::CaseInsensitive))
                columns.insert(q.value(0).toString().trimmed());
        it = perDb->insert(table, columns);
    }
    return &*it;
}

bool inAmountDomain(const db::Field& f) {
    db::DataSet* ds = f.dataSet();
    // A field that does not come straight from a table column has no domain to look up.
    if (f.fieldKind() != db::FieldKind::Data || f.originTable().isEmpty() || !ds) return false;
    db::Database* database = ds->database();
    db::Transaction* tr = ds->transaction();
    // The query runs in the dataset's own transaction and only while that is active; showing a
    // value never starts one.
    if (!database || !database->connected() || !tr || !tr->inTransaction()) return false;
    try {
        return amountColumns(database, tr, f.originTable())->contains(f.originColumn());
    } catch (const db::Error&) {
        return false; // without the system tables the value shows unformatted; the data is unharmed
    }
}
} // namespace

QString fieldText(const db::Field& f, const QVariant& value, const QString& mask) {
    const db::TextConverter& conv = db::Field::textConverter();
    return conv.format ? conv.format(f, value, mask) : formatValue(value, f.dataType(), mask);
}

QString defaultMask(const db::Field& f) {
    static const QString amount = QStringLiteral("#,##0.00");
    if (f.dataType() == db::FieldType::Numeric && f.scale() > 0)
        return f.scale() == 1 ? QStringLiteral("#,##0.0") : amount + QString(f.scale() - 2, QLatin1Char('#'));
    // The type is checked first, so other fields cause no query.
    if (f.dataType() == db::FieldType::Double && inAmountDomain(f)) return amount + QStringLiteral("###");
    return {};
}

QString displayText(const db::Field& f) {
    if (f.onGetText || !f.displayFormat().isEmpty()) return f.displayText();
    const QString mask = defaultMask(f);
    return mask.isEmpty() ? f.displayText() : fieldText(f, f.value(), mask);
}

void setAmountDomains(const QStringList& domains) {
    amountDomains() = domains;
    // The cached column sets were chosen by the old domains.
    amountColumnCache().clear();
}

QString formatValue(const QVariant& value, db::FieldType type, const QString& mask) {
    if (value.isNull() || !value.isValid()) return {};
    const int id = value.typeId();
    const bool numeric = isNumber(type) || id == QMetaType::Double || id == QMetaType::Int ||
                         id == QMetaType::LongLong || id == QMetaType::Float;
    // A number held as a string skips this branch and is shown without the mask.
    if (numeric && id != QMetaType::QString) {
        if (!mask.isEmpty()) return vcl::FormatFloat(mask, value.toDouble());
        // Whole numbers do not go through double, which would turn 9007199254740993 into
        // 9007199254740992.
        if (id == QMetaType::Int || id == QMetaType::LongLong) return QString::number(value.toLongLong());
        return vcl::FloatToStr(value.toDouble());
    }
    if (id == QMetaType::QDate) {
        return vcl::FormatDateTime(mask.isEmpty() ? QStringLiteral("dd.mm.yyyy") : mask, value.toDate());
    }
    if (id == QMetaType::QDateTime) {
        return vcl::FormatDateTime(mask.isEmpty() ? QStringLiteral("c") : mask, value.toDateTime());
    }
    if (id == QMetaType::QTime) {
        // The formatter wants a date as well, so the time is set on 30.12.1899, day zero of the
        // VCL calendar.
        return vcl::FormatDateTime(mask.isEmpty() ? QStringLiteral("hh:nn:ss") : mask,
                                   QDateTime(QDate(1899, 12, 30), value.toTime()));
    }
    return db::variantAsString(value, type);
}

void installGermanTextConverter() {
    db::TextConverter c;
    c.format = [](const db::Field& f, const QVariant& v, const QString& mask) {
        return formatValue(v, f.dataType(), mask);
    };
    // Numbers as the clerk types them: "2.500,00", "2500", "2.500"; a point is never a
    // decimal point ("3000.5" is refused rather than read as something else).
    c.parse = [](const db::Field& f, const QString& text) -> QVariant {
        if ((f.dataType() != db::FieldType::Double && f.dataType() != db::FieldType::Numeric) ||
            text.trimmed().isEmpty())
            return text;
        double value = 0;
        if (!vcl::TryStrToFloat(text, value))
            throw db::Error(QStringLiteral("'%1' ist kein gültiger Gleitkommawert.").arg(text), 0, {});
        return value;
    };
    db::Field::setTextConverter(std::move(c));
}

} // namespace dbctrls
