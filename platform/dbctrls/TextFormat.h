#pragma once
#include "platform/db/Field.h"

#include <QString>
#include <QVariant>

namespace dbctrls {

// A value as the clerk reads it, German style: numbers through vcl::FormatFloat with the mask
// ("#,##0.00", ",0.00;-,0.00"), dates and times through vcl::FormatDateTime ("dd.mm.yyyy");
// without a mask numbers as FloatToStr ("1234,5"), dates "21.12.2026", time stamps as "c".
// NULL is "".
QString formatValue(const QVariant& value, db::FieldType type, const QString& mask);

// Installs formatValue as db::Field's text converter (asString/displayText of every field).
// Parsing stays with the field layer, which reads German numbers and dates already.
// DataSource installs it when none is set, so every window with data-aware controls shows
// German text; the program may call it at start as well.
void installGermanTextConverter();

} // namespace dbctrls
