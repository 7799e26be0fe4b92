#pragma once
// Text, number and date helpers with the semantics of the classic Pascal runtime, fixed to the
// German settings the system ran under: decimal separator ',', thousands separator '.',
// dates dd.mm.yyyy, time separator ':', currency "1.234,56 €". They never depend on the
// process locale.
//
// Numbers are formatted from their decimal text with 15 significant digits, rounded half away
// from zero, as the classic runtime did: 1.005 shows as "1,01" with two decimals. A value that
// rounds to zero carries no minus sign.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace vcl {

// Fills "%[index:][-][width][.precision]type" directives with args. Types (case-insensitive):
//   s  text (numbers as FloatToStr, dates as dd.mm.yyyy, date-times as FormatDateTime "c");
//      precision cuts the text
//   d  integer; precision is the minimum number of digits ("%.5d" of -12 is "-00012")
//   u  unsigned (a negative 32-bit value shows as its unsigned twin), x  upper-case hex
//   f  fixed, n  fixed with thousands, m  money "1.234,56 €"; precision = decimals, default 2
//   e  scientific "1,23450000000000E+003"; precision = significant digits, default 15
//   g  shortest of fixed and scientific, as FloatToStr; precision default 15
//   p  pointer or integer as eight or more hex digits
// "%1:s" picks argument 1; a directive without index takes the one after the previous
// directive's. '*' as index, width or precision takes it from the next argument. "%%" is '%'.
//
// The pattern may come from the database, so nothing in it is an error:
//   - a directive that does not parse ("%", "%y", "% Rabatt", "%5.") stays in the text as
//     written and takes no argument;
//   - a missing argument (index past the end), an invalid or null QVariant and an empty string
//     stand for an empty text (width still pads it), so "Domain %0:s" without args is "Domain ";
//   - an argument that cannot serve the type ("abc" for %d, 2.5 for %d, a date for %f) leaves
//     the directive text in place and is used up. Integer-valued doubles and strings holding a
//     (German) number are converted.
// Width and precision are capped at 1000 so a garbled pattern cannot allocate without bound.
QString Format(const QString& pattern, const QVariantList& args);

// Display masks: '0' digit, '#' optional digit, '.' decimal point, ',' anywhere switches on
// thousands separators, "E+00"/"E-0" scientific, text in '...' or "..." and any other
// character literal. Up to three sections "positive;negative;zero": the negative section
// carries its own sign, an empty or missing section falls back to the first (with a '-'
// prepended for negative values), and a value that rounds to zero uses the zero section.
// The integer part is never cut: 1234567 with "0" is "1234567". An empty mask is FloatToStr.
QString FormatFloat(const QString& mask, double value);

// Masks: d dd ddd(Mo) dddd(Montag) ddddd(dd.mm.yyyy) dddddd(long date), m mm mmm(Jan)
// mmmm(Januar), yy yyyy, h hh, n nn, s ss, z zzz, t (hh:nn) tt (hh:nn:ss), c (date, then the
// time unless it is midnight). m/mm right after an h/hh means minutes. '/' prints '.', ':' ':'.
// Text in '...' or "..." and other characters are literal. An invalid date-time gives "".
QString FormatDateTime(const QString& mask, const QDateTime& value);
QString FormatDateTime(const QString& mask, const QDate& value);

// German number text: "1.234,56", "1234,56", "-0,5", ",5", "1,5E3", blanks around it allowed.
// A '.' is only a thousands separator and must sit between groups of three digits, so the
// English "1234.56" and the ambiguous "1.5" are rejected, while "1.234" is 1234.
bool TryStrToFloat(const QString& text, double& value);
double StrToFloatDef(const QString& text, double def);

// Decimal or hex ("$1F", "0x1F") 32-bit integer, optional sign, blanks around it allowed.
bool TryStrToInt(const QString& text, int& value);
int StrToIntDef(const QString& text, int def);

// "21.12.2026", "1.2.2026", "21.12.26", and "21.12" (the current year). A year of one or two
// digits lands in the 100 years from 50 years before today's year: in 2026, "75" is 2075 and
// "76" is 1976. today is a parameter so that tests can pin it.
bool TryStrToDate(const QString& text, QDate& value, const QDate& today = QDate::currentDate());

// German, shortest form with up to 15 significant digits: "63", "1234,5", "0,0001", "1E-5",
// "1,5E20" (scientific from 1E15 up and below 0,0001). NaN and infinities give "NAN", "INF",
// "-INF".
QString FloatToStr(double value);

// Paths in Windows ('\') or Linux ('/') form; a drive prefix "C:" counts as a folder.
// IncludeTrailingPathDelimiter appends the separator the path already uses ('\' when it holds
// only backslashes, else '/'); an empty path stays empty, so it never turns into the root.
QString IncludeTrailingPathDelimiter(const QString& path);
// The folder with its trailing separator ("C:\Daten\a.txt" gives "C:\Daten\").
QString ExtractFilePath(const QString& fileName);
QString ExtractFileName(const QString& fileName);
// Replaces the extension from the last '.' of the name on (or appends one); ext includes its
// dot (".pdf"), an empty ext removes the extension.
QString ChangeFileExt(const QString& fileName, const QString& ext);

} // namespace vcl
