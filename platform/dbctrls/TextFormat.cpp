#include "platform/dbctrls/TextFormat.h"

#include "platform/vcl/SysUtils.h"

namespace dbctrls {

namespace {
bool isNumber(db::FieldType t) {
    return t == db::FieldType::Integer || t == db::FieldType::Int64 || t == db::FieldType::Double ||
           t == db::FieldType::Numeric;
}
} // namespace

QString formatValue(const QVariant& value, db::FieldType type, const QString& mask) {
    if (value.isNull() || !value.isValid()) return {};
    const int id = value.typeId();
    const bool numeric = isNumber(type) || id == QMetaType::Double || id == QMetaType::Int ||
                         id == QMetaType::LongLong || id == QMetaType::Float;
    if (numeric && id != QMetaType::QString) {
        if (!mask.isEmpty()) return vcl::FormatFloat(mask, value.toDouble());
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
    db::Field::setTextConverter(std::move(c));
}

} // namespace dbctrls
