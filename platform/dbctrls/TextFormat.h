#pragma once
#include "platform/db/Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace dbctrls {

// A value as the clerk reads it, German style: numbers through vcl::FormatFloat with the mask
// ("#,##0.00", ",0.00;-,0.00"), dates and times through vcl::FormatDateTime ("dd.mm.yyyy");
// without a mask numbers as FloatToStr ("1234,5"), dates "21.12.2026", time stamps as "c".
// NULL is "".
QString formatValue(const QVariant& value, db::FieldType type, const QString& mask);

// A value of the field as text through the installed converter (else formatValue).
QString fieldText(const db::Field& field, const QVariant& value, const QString& mask);

// The mask a field is shown with when neither the field nor a grid column names one:
// fixed-point numbers with decimals and floating-point columns of an amount domain as German
// amounts ("2.500,00"; further decimals only where the value has them, up to five or the
// column's scale); integers and other floating-point numbers stay as they are (empty mask).
QString defaultMask(const db::Field& field);
// What a control shows for a field while the clerk is not working in it: onGetText, else the
// field's display format, else defaultMask.
QString displayText(const db::Field& field);
// The domains whose floating-point columns hold amounts (default "MONEY").
void setAmountDomains(const QStringList& domains);

// Installs formatValue as db::Field's text converter (asString/displayText of every field),
// and German number parsing for what controls write (setAsString); dates and the rest are
// parsed by the field layer.
// DataSource installs it when none is set, so every window with data-aware controls shows
// German text; the program may call it at start as well.
void installGermanTextConverter();

} // namespace dbctrls
