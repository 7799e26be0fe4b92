/*
 * Formats and parses numbers, dates and file paths with fixed German conventions: a comma before
 * decimals, points between thousands, German day and month names. A finite double first becomes a
 * Decimal of at most 15 significant digits, is rounded there in decimal, and is then laid out by
 * the fixed, scientific, general or mask routines. Format scans its pattern with a small parser
 * that draws arguments through a shared cursor and hands each directive to formatArgument. The
 * parsing functions return false on bad text and write their output only on success, so a caller's
 * previous value survives a failure.
 */
#include "platform/vcl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace vcl {
namespace {

constexpr QChar kDecimalSep = u',';
constexpr QChar kThousandSep = u'.';
// Fifteen digits hide the binary noise of a double: 0.1 + 0.2 shows as 0,3 and not as
// 0,30000000000000004.
constexpr int kSignificant = 15; // what the classic runtime shows of a double
// Caps the width and precision of a directive, so a pattern such as "%999999999d" cannot demand a
// string of that length.
constexpr int kMaxWidth = 1000;

// Accepts ASCII digits only, because callers subtract '0' or narrow to char, which would be wrong
// for the digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// ---- decimal text of a double ------------------------------------------------------------------

// A non-negative number as 0.d1d2d3... x 10^exponent, without trailing zeros; no digits is zero.
struct Decimal {
    // 123.45 is held as "12345" with exponent 3, and 0.001 as "1" with exponent -2.
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
    // The digit at the place 10^place.
    char at(int place) const {
        // The first digit stands at place exponent - 1. In 123.45 place 0 gives index 2, the '3'.
        // Places beyond either end read as '0', so callers may ask for more digits than are
        // stored.
        const int i = exponent - 1 - place;
        return i >= 0 && i < int(digits.size()) ? digits[size_t(i)] : '0';
    }
    void trim() {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        // Gives zero a single form, so that no exponent is left over from digits that were rounded
        // away.
        if (digits.empty()) exponent = 0;
    }
    // Rounds half away from zero to the place 10^place, on the digits (not on the binary value).
    void roundAt(int place) {
        // The number of leading digits that survive. Rounding 123.45 to place -1 keeps 3 + 1 = 4
        // digits; the next one is '5', so "1234" becomes "1235", which is 123.5.
        const int keep = exponent - place;
        if (isZero() || keep >= int(digits.size())) return;
        // Here the number is below a tenth of the rounding unit and vanishes. With keep == 0 it
        // can still round up: 0.06 at place -1 becomes 0.1.
        if (keep < 0) {
            *this = {};
            return;
        }
        const bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            // The carry turns trailing nines into zeros. If all were nines, a new leading '1'
            // raises the exponent: 9.99 at place -1 becomes "100" with exponent 2, that is 10.
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++exponent;
            }
        }
        trim();
    }
};

// |v| (finite) with 15 significant digits; to_chars does not depend on the C locale.
Decimal toDecimal(double v) {
    Decimal d;
    v = std::fabs(v);
    if (v == 0) return d;
    // The longest text is 21 characters (digit, point, 14 digits, 'e', sign, three exponent
    // digits), so the conversion cannot run out of room and its error code is not read.
    char buf[64];
    const auto end =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kSignificant - 1).ptr;
    const std::string s(buf, end); // "d.dddddddddddddde+XX"
    const size_t e = s.find('e');
    // Joins the digit before the point with those after it, leaving out the point at index 1.
    d.digits = s.substr(0, 1) + s.substr(2, e - 2);
    int exp = 0;
    // Reading starts behind the sign because from_chars rejects a '+'; the sign is applied in the
    // next step. The added 1 moves the point before the first digit: 1.2345e+02 gets exponent 3.
    std::from_chars(s.data() + e + 2, s.data() + s.size(), exp);
    d.exponent = (s[e + 1] == '-' ? -exp : exp) + 1;
    d.trim();
    return d;
}

// Expects a value that is not finite; whatever is not NaN is reported as an infinity.
QString specialText(double v) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Trailing zeros that Decimal dropped come back through at(): "12" with exponent 4 yields "1200".
QString integerDigits(const Decimal& d) { // "" below 1
    QString s;
    for (int p = d.exponent - 1; p >= 0; --p)
        s += QLatin1Char(d.at(p));
    return s;
}

QString fractionDigits(const Decimal& d, int decimals) {
    QString s;
    for (int p = -1; p >= -decimals; --p)
        s += QLatin1Char(d.at(p));
    return s;
}

QString grouped(const QString& digits) {
    QString s;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A point goes wherever the digits still to come form whole groups. "1234567" gets one
        // with 6 left and one with 3 left, giving 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0) s += kThousandSep;
        s += digits[i];
    }
    return s;
}

QString fixedText(double v, int decimals, bool thousands) {
    if (!std::isfinite(v)) return specialText(v);
    Decimal d = toDecimal(v);
    // Rounding must precede the digit extraction, since a carry can add an integer digit: 9.999
    // with two decimals becomes 10,00.
    d.roundAt(-decimals);
    QString s = integerDigits(d);
    if (s.isEmpty()) s = QStringLiteral("0");
    if (thousands) s = grouped(s);
    if (decimals > 0) s += kDecimalSep + fractionDigits(d, decimals);
    // The sign is decided on the rounded number, so -0.001 with two decimals shows 0,00 and not
    // -0,00.
    return v < 0 && !d.isZero() ? QLatin1Char('-') + s : s;
}

QString exponentText(int exp, bool alwaysSign, int minDigits) {
    QString s = QString::number(std::abs(exp)).rightJustified(minDigits, u'0');
    if (exp < 0) return QLatin1Char('-') + s;
    return alwaysSign ? QLatin1Char('+') + s : s;
}

// "%e": exactly `digits` significant digits, exponent with sign and three digits.
QString scientificText(double v, int digits) {
    if (!std::isfinite(v)) return specialText(v);
    digits = std::clamp(digits, 1, kSignificant);
    Decimal d = toDecimal(v);
    // This place leaves exactly `digits` digits. 1234.5 with three digits has exponent 4, is
    // rounded at place 1 and shows as 1,23E+003.
    d.roundAt(d.exponent - digits);
    QString s(QLatin1Char(d.at(d.exponent - 1)));
    if (digits > 1) s += kDecimalSep;
    for (int k = 2; k <= digits; ++k)
        s += QLatin1Char(d.at(d.exponent - k));
    // Zero has no leading digit to derive an exponent from, so it is given 0 explicitly; otherwise
    // it would show -1.
    s += QLatin1Char('E') + exponentText(d.isZero() ? 0 : d.exponent - 1, true, 3);
    return v < 0 && !d.isZero() ? QLatin1Char('-') + s : s;
}

// FloatToStr and "%g": fixed unless the number is 10^precision or more, or below 0,0001.
QString generalText(double v, int precision) {
    if (!std::isfinite(v)) return specialText(v);
    precision = std::clamp(precision, 1, kSignificant);
    Decimal d = toDecimal(v);
    // Rounding comes before the choice of notation, because it can push a number over the limit:
    // 999.6 at precision 3 becomes 1000, whose exponent 4 exceeds 3, and shows as 1E3.
    d.roundAt(d.exponent - precision);
    if (d.isZero()) return QStringLiteral("0");
    QString s;
    // Exponent -3 is 0.0001 and still fixed; 0.00001 has exponent -4 and shows as 1E-5.
    if (d.exponent > precision || d.exponent < -3) {
        s = QLatin1Char(d.digits[0]);
        if (d.digits.size() > 1)
            s += kDecimalSep + QString::fromLatin1(d.digits.data() + 1, qsizetype(d.digits.size() - 1));
        s += QLatin1Char('E') + exponentText(d.exponent - 1, false, 1);
    } else {
        s = integerDigits(d);
        if (s.isEmpty()) s = QStringLiteral("0");
        // The place of the last stored digit tells how many decimals are needed: 123.45 gives 3 -
        // 5 = -2, so two decimals; 1200 gives 4 - 2 = 2, so none.
        const int lastPlace = d.exponent - int(d.digits.size());
        if (lastPlace < 0) s += kDecimalSep + fractionDigits(d, -lastPlace);
    }
    return v < 0 ? QLatin1Char('-') + s : s;
}

// ---- Format ------------------------------------------------------------------------------------

bool isIntegerType(int id) {
    // Bool is not listed, so "%d" finds no integer in a bool argument and its directive is copied
    // to the output as written.
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id) {
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool parseInteger(QStringView s, qint64& out); // below, shared with TryStrToInt

std::optional<qint64> toInteger(const QVariant& v) {
    const int id = v.metaType().id();
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return qint64(v.toULongLong()); // bits for %u/%x
    if (isIntegerType(id)) return v.toLongLong();
    if (isFloatType(id)) {
        const double d = v.toDouble();
        // A floating value serves as an integer only if it is whole: 3.0 passes, 3.5 does not. The
        // limit stays below 2^63, beyond which the conversion to qint64 would be undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return qint64(d);
    } else if (id == QMetaType::QString) {
        qint64 r = 0;
        if (parseInteger(v.toString(), r)) return r;
    }
    return std::nullopt;
}

// Numbers given as strings follow the same German rules as user input: "1.234,5" counts as 1234.5.
std::optional<double> toNumber(const QVariant& v) {
    const int id = v.metaType().id();
    if (isIntegerType(id) || isFloatType(id)) return v.toDouble();
    double r = 0;
    if (id == QMetaType::QString && TryStrToFloat(v.toString(), r)) return r;
    return std::nullopt;
}

QString toText(const QVariant& v) {
    const int id = v.metaType().id();
    if (isFloatType(id)) return FloatToStr(v.toDouble());
    if (id == QMetaType::QDate) return FormatDateTime(QStringLiteral("ddddd"), v.toDate());
    if (id == QMetaType::QDateTime) return FormatDateTime(QStringLiteral("c"), v.toDateTime());
    // The date is just a carrier that makes the QDateTime valid; the mask "tt" prints none of it.
    if (id == QMetaType::QTime)
        return FormatDateTime(QStringLiteral("tt"), QDateTime(QDate(2000, 1, 1), v.toTime()));
    return v.toString();
}

// A negative 32-bit value shows as its 32-bit unsigned twin, as the classic Integer did.
quint64 asUnsigned(qint64 i) {
    // -1 becomes 4294967295, or FFFFFFFF in hex, while a value below INT_MIN keeps all its 64
    // bits.
    return i < 0 && i >= INT_MIN ? quint64(quint32(i)) : quint64(i);
}

struct Directive {
    // Unset means the next argument in turn.
    std::optional<qsizetype> index;
    bool left = false;
    int width = 0;
    // Unset differs from 0: "%f" falls back to two decimals, while "%.0f" shows none.
    std::optional<int> precision;
    char16_t type = 0;
};

// The text of one directive, or nothing when the argument cannot serve its type.
std::optional<QString> formatArgument(const Directive& dir, const QVariant& arg) {
    // Handled ahead of the null test, so a null pointer still prints as 00000000. Eight digits are
    // a minimum; a longer address is not cut.
    if (dir.type == u'p' && arg.metaType().id() == QMetaType::VoidStar)
        return QString::number(quintptr(arg.value<void*>()), 16).toUpper().rightJustified(8, u'0');
    // A missing, null or empty argument succeeds with empty text, which run() still pads: "%5d"
    // gives five spaces. Returning nullopt instead would make run() copy the directive itself.
    if (!arg.isValid() || arg.isNull() ||
        (arg.metaType().id() == QMetaType::QString && arg.toString().isEmpty()))
        return QString();
    const int minDigits = dir.precision.value_or(0);
    switch (dir.type) {
    case u'd': {
        const auto i = toInteger(arg);
        if (!i) return std::nullopt;
        // Negating in unsigned arithmetic also covers LLONG_MIN, whose magnitude does not fit a
        // qint64. The minus is added after the zero padding, so "%.4d" of -7 gives -0007.
        const quint64 magnitude = *i < 0 ? 0 - quint64(*i) : quint64(*i);
        const QString s = QString::number(magnitude).rightJustified(minDigits, u'0');
        return *i < 0 ? QLatin1Char('-') + s : s;
    }
    case u'u':
    case u'x':
    case u'p': {
        const auto i = toInteger(arg);
        if (!i) return std::nullopt;
        if (dir.type == u'u') return QString::number(asUnsigned(*i)).rightJustified(minDigits, u'0');
        // For 'p' the precision is ignored in favour of eight digits: 255 prints as 000000FF.
        return QString::number(asUnsigned(*i), 16)
            .toUpper()
            .rightJustified(dir.type == u'p' ? 8 : minDigits, u'0');
    }
    case u'f':
    case u'n':
    case u'm':
    case u'e':
    case u'g': {
        const auto v = toNumber(arg);
        if (!v) return std::nullopt;
        // For 'e' and 'g' the precision counts significant digits, for the other three types
        // decimals; hence the different defaults.
        if (dir.type == u'e') return scientificText(*v, dir.precision.value_or(kSignificant));
        if (dir.type == u'g') return generalText(*v, dir.precision.value_or(kSignificant));
        // Grouping applies to 'n' and 'm': 1234.5 gives 1234,50 with "%f" and 1.234,50 with "%n";
        // "%m" adds a space and the euro sign.
        const QString s = fixedText(*v, dir.precision.value_or(2), dir.type != u'f');
        return dir.type == u'm' ? s + QStringLiteral(" \u20AC") : s;
    }
    case u's': {
        const QString s = toText(arg);
        // For text the precision is a maximum length: "%.3s" of "Montag" gives "Mon".
        return dir.precision ? s.left(*dir.precision) : s;
    }
    }
    return std::nullopt;
}

// Makes one pass over the pattern, with i_ as the read position and next_ as the argument cursor.
// Pattern and arguments are held by reference and must outlive the parser, and since neither
// cursor is reset, an object serves for a single run().
class FormatParser {
public:
    FormatParser(const QString& pattern, const QVariantList& args) : p_(pattern), args_(args) {}

    QString run() {
        QString out;
        while (i_ < p_.size()) {
            if (p_[i_] != u'%') {
                out += p_[i_++];
                continue;
            }
            // Remembers the '%' so that a directive that fails can be copied out exactly as it was
            // written.
            const qsizetype start = i_++;
            if (i_ < p_.size() && p_[i_] == u'%') {
                out += u'%';
                ++i_;
                continue;
            }
            const qsizetype nextBefore = next_;
            Directive dir;
            if (!parse(dir)) {
                next_ = nextBefore; // a broken directive takes no argument
                // Copies up to the character that stopped the parser; the loop then treats that
                // one as ordinary text. "%5q" thus comes out unchanged, as "%5" followed by "q".
                out += QStringView(p_).mid(start, i_ - start);
                continue;
            }
            // An explicit index also moves the cursor: in "%1:s %s" the second directive takes
            // argument 2.
            const qsizetype argIndex = dir.index.value_or(next_);
            next_ = argIndex + 1;
            const auto text = formatArgument(dir, argIndex < args_.size() ? args_[argIndex] : QVariant());
            // The syntax was right but the argument did not fit. Unlike a broken directive, this
            // one has used up its argument, so the following directives stay aligned.
            if (!text) {
                out += QStringView(p_).mid(start, i_ - start);
                continue;
            }
            // The width is a minimum; longer text is written in full.
            const qsizetype fill = std::min(dir.width, kMaxWidth) - text->size();
            if (fill <= 0)
                out += *text;
            else if (dir.left)
                out += *text + QString(fill, u' ');
            else
                out += QString(fill, u' ') + *text;
        }
        return out;
    }

private:
    // None means that no number stands here and nothing was consumed; Bad means a '*' whose
    // argument is absent or not an integer.
    enum class Num { None, Ok, Bad };

    // Digits, or '*' for the next argument as an integer.
    Num number(qint64& value) {
        if (i_ < p_.size() && p_[i_] == u'*') {
            ++i_;
            const auto v = next_ < args_.size() ? toInteger(args_[next_]) : std::nullopt;
            // The cursor moves even when the argument is unusable; run() puts it back after the
            // failure.
            ++next_;
            if (!v) return Num::Bad;
            // The negative side is kept because a negative width asks for left justification.
            value = std::clamp<qint64>(*v, -kMaxWidth, kMaxWidth);
            return Num::Ok;
        }
        if (i_ >= p_.size() || !isDigit(p_[i_])) return Num::None;
        value = 0;
        // Saturates at INT_MAX instead of overflowing; a qint64 has ample room for ten times that
        // plus one digit.
        for (; i_ < p_.size() && isDigit(p_[i_]); ++i_)
            value = std::min<qint64>(value * 10 + (p_[i_].unicode() - u'0'), INT_MAX);
        return Num::Ok;
    }

    // "[index:][-][width][.precision]type" after the '%'; false leaves i_ where it stopped.
    bool parse(Directive& dir) {
        qint64 n = 0;
        // The first number may be an index or a width, and only a following ':' decides: "%2:5d"
        // is index 2 with width 5, "%5d" is width 5.
        Num r = number(n);
        if (r == Num::Bad) return false;
        if (i_ < p_.size() && p_[i_] == u':') {
            if (r != Num::Ok || n < 0) return false;
            ++i_;
            dir.index = qsizetype(n);
            // Marks the number as spent, so that the step below looks for a width of its own.
            r = Num::None;
        }
        // Reached after an index or when no number came first, as in "%-5d", where the '-' stopped
        // the first read.
        if (r == Num::None) {
            if (i_ < p_.size() && p_[i_] == u'-') {
                ++i_;
                dir.left = true;
            }
            r = number(n);
            if (r == Num::Bad) return false;
        }
        if (r == Num::Ok) {
            dir.left = dir.left || n < 0; // a negative '*' width left-justifies, as in C
            dir.width = int(std::min<qint64>(std::abs(n), kMaxWidth));
        }
        if (i_ < p_.size() && p_[i_] == u'.') {
            ++i_;
            n = 0; // "%.f" is precision 0
            if (number(n) == Num::Bad) return false;
            // A negative precision from '*' is dropped, which leaves the default of the type in
            // force.
            if (n >= 0) dir.precision = int(std::min<qint64>(n, kMaxWidth));
        }
        if (i_ >= p_.size()) return false;
        // Type letters count in either case; the stored type is lower case, as formatArgument
        // compares it.
        const char16_t t = p_[i_].toLower().unicode();
        if (!QStringView(u"dusxfegnmp").contains(QChar(t))) return false;
        ++i_;
        dir.type = t;
        return true;
    }

    const QString& p_;
    const QVariantList& args_;
    qsizetype i_ = 0;
    // The argument that the next '*' or directive without an index will take.
    qsizetype next_ = 0;
};

// ---- FormatFloat -------------------------------------------------------------------------------

QStringList maskSections(const QString& mask) {
    // Starts with one empty section, so the result has at least one entry and sections[0] exists
    // even for a mask without ';'.
    QStringList out{QString()};
    QChar quote;
    for (QChar c : mask) {
        // Inside quotes a ';' does not split, and the other kind of quote is plain text. The
        // quotes stay in the section because parseMask reads them again.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            out.append(QString());
            continue;
        }
        out.last() += c;
    }
    return out;
}

// Tokens keep the order of the mask, so literals standing between digit placeholders are printed
// between the digits.
struct MaskToken {
    enum Kind { Literal, IntDigit, FracDigit, Point, Exponent } kind;
    QString text;         // Literal
    QChar expChar;        // Exponent: 'E' or 'e'
    bool expSign = false; // Exponent: "E+" always shows the sign
    int expDigits = 1;    // Exponent: minimum digits
};

struct Mask {
    std::vector<MaskToken> tokens;
    // Counts of placeholders. "#,##0.0#" gives intPlaces 4, minInt 1, maxDec 2 and minDec 1.
    int intPlaces = 0, minInt = 0, maxDec = 0, minDec = 0;
    bool thousands = false, scientific = false, point = false;
};

Mask parseMask(const QString& section) {
    Mask m;
    int firstZero = -1;
    const qsizetype n = section.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = section[i];
        if (c == u'\'' || c == u'"') {
            qsizetype end = section.indexOf(c, i + 1);
            // A quote that is never closed runs to the end of the section.
            if (end < 0) end = n;
            m.tokens.push_back({MaskToken::Literal, section.mid(i + 1, end - i - 1), {}, false, 1});
            i = end;
        } else if ((c == u'0' || c == u'#') && !m.scientific) {
            if (m.point) {
                ++m.maxDec;
                // The last '0' sets the minimum, so earlier '#' marks become obligatory too:
                // "0.#0" shows two decimals at least.
                if (c == u'0') m.minDec = m.maxDec;
                m.tokens.push_back({MaskToken::FracDigit, {}, {}, false, 1});
            } else {
                if (c == u'0' && firstZero < 0) firstZero = m.intPlaces;
                ++m.intPlaces;
                m.tokens.push_back({MaskToken::IntDigit, {}, {}, false, 1});
            }
        } else if (c == u'.' && !m.scientific) {
            if (!m.point) m.tokens.push_back({MaskToken::Point, {}, {}, false, 1});
            m.point = true; // further points are ignored
        } else if (c == u',' && !m.scientific) {
            // Where the comma stands does not matter; it is not printed and just switches grouping
            // on.
            m.thousands = true;
        } else if ((c == u'E' || c == u'e') && !m.scientific && i + 1 < n &&
                   (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            // At most four zeros belong to the exponent. A further '0' becomes a literal, since
            // digit placeholders end once the mask is scientific.
            int zeros = 0;
            qsizetype j = i + 2;
            for (; j < n && section[j] == u'0' && zeros < 4; ++j)
                ++zeros;
            m.tokens.push_back({MaskToken::Exponent, {}, c, section[i + 1] == u'+', std::max(zeros, 1)});
            m.scientific = true;
            // Steps back by one because the loop advances i itself.
            i = j - 1;
        } else {
            m.tokens.push_back({MaskToken::Literal, QString(c), {}, false, 1});
        }
    }
    // Each placeholder from the first '0' onwards is obligatory: "#0##" has firstZero 1 and
    // intPlaces 4, so at least three digits.
    m.minInt = firstZero < 0 ? 0 : m.intPlaces - firstZero;
    return m;
}

// absValue through one section; zero tells whether it rounded to zero.
QString renderSection(const QString& section, double absValue, bool& zero) {
    const Mask m = parseMask(section);
    Decimal d = toDecimal(absValue);
    QString intDigits, fracDigits;
    int exp = 0;
    if (m.scientific) {
        // Keeps as many significant digits as the mask has places, but at least one. 12345 in
        // "00.0E+0" rounds to 123, takes two digits before the comma, and the exponent becomes 5 -
        // 2 = 3: 12,3E+3.
        d.roundAt(d.exponent - std::max(1, m.intPlaces + m.maxDec));
        exp = d.isZero() ? 0 : d.exponent - m.intPlaces;
        for (int k = 1; k <= m.intPlaces; ++k)
            intDigits += QLatin1Char(d.at(d.exponent - k));
        for (int k = 1; k <= m.maxDec; ++k)
            fracDigits += QLatin1Char(d.at(d.exponent - m.intPlaces - k));
    } else {
        d.roundAt(-m.maxDec);
        // 5 in "000" becomes 005. Without a '0' a number below 1 has no integer digits at all, so
        // 0.5 in "#.0" shows as ",5".
        intDigits = integerDigits(d).rightJustified(m.minInt, u'0');
        fracDigits = fractionDigits(d, m.maxDec);
    }
    // Drops zeros from the optional decimals only: 1.5 in "0.0##" has "500", which shrinks to "5".
    while (fracDigits.size() > m.minDec && fracDigits.endsWith(u'0'))
        fracDigits.chop(1);
    zero = d.isZero();

    // Integer digits are right-aligned to the placeholders; the first takes any surplus.
    QString out;
    const qsizetype len = intDigits.size();
    qsizetype pos = 0, fracPos = 0;
    int intSeen = 0;
    const bool group = m.thousands && !m.scientific;
    // Writes the digits up to upTo and a point after each one that has a multiple of three digits
    // still to follow.
    auto emitIntDigits = [&](qsizetype upTo) {
        for (; pos < upTo; ++pos) {
            out += intDigits[pos];
            if (group && len - 1 - pos > 0 && (len - 1 - pos) % 3 == 0) out += kThousandSep;
        }
    };
    for (const MaskToken& t : m.tokens) {
        switch (t.kind) {
        case MaskToken::Literal:
            out += t.text;
            break;
        case MaskToken::IntDigit: {
            // With 1234567 in "#,##0" the first of four placeholders writes up to index 7 - 4 + 1
            // = 4 and each later one a single digit. For a short number the bound is negative and
            // std::max keeps the position where it is.
            const qsizetype remaining = m.intPlaces - intSeen++;
            emitIntDigits(std::max(pos, len - remaining + 1));
            break;
        }
        case MaskToken::Point:
            // A mask such as ".00" has no placeholder to write the integer digits, so they are
            // written here: 12.5 gives 12,50.
            if (m.intPlaces == 0) emitIntDigits(len);
            // No comma is left behind when all optional decimals are gone: 3 in "0.##" shows as 3.
            if (!fracDigits.isEmpty()) out += kDecimalSep;
            break;
        case MaskToken::FracDigit:
            if (fracPos < fracDigits.size()) out += fracDigits[fracPos++];
            break;
        case MaskToken::Exponent:
            out += t.expChar + exponentText(exp, t.expSign, t.expDigits);
            break;
        }
    }
    return out;
}

// ---- FormatDateTime ----------------------------------------------------------------------------

const char16_t* const kShortDays[] = {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"};
const char16_t* const kLongDays[] = {u"Montag",  u"Dienstag", u"Mittwoch", u"Donnerstag",
                                     u"Freitag", u"Samstag",  u"Sonntag"};
const char16_t* const kShortMonths[] = {u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun",
                                        u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
const char16_t* const kLongMonths[] = {u"Januar",    u"Februar", u"M\u00E4rz", u"April",
                                       u"Mai",       u"Juni",    u"Juli",      u"August",
                                       u"September", u"Oktober", u"November",  u"Dezember"};

QString number(int v, int minDigits) {
    return QString::number(v).rightJustified(minDigits, u'0');
}

// Maps two digits into the hundred years starting 50 years before currentYear. In 2024 the pivot
// is 1974: 74 gives 1974, while 73 gives 1973, which lies before the pivot and becomes 2073.
int expandTwoDigitYear(int yy, int currentYear) {
    const int pivot = currentYear - 50;
    const int y = yy + pivot / 100 * 100;
    return y < pivot ? y + 100 : y;
}

} // namespace

QString Format(const QString& pattern, const QVariantList& args) {
    return FormatParser(pattern, args).run();
}

QString FormatFloat(const QString& mask, double value) {
    if (!std::isfinite(value)) return specialText(value);
    if (mask.isEmpty()) return FloatToStr(value);
    const QStringList sections = maskSections(mask);
    auto usable = [&](int k) { return k < sections.size() && !sections[k].isEmpty(); };
    // Section 0 serves positive numbers, 1 negative ones and 2 zero; a missing or empty section
    // falls back to the first.
    const int wanted = value < 0 ? 1 : value == 0 ? 2 : 0;
    const int k = usable(wanted) ? wanted : 0;
    bool zero = false;
    QString s = renderSection(sections[k], std::fabs(value), zero);
    // The section was chosen by the exact value, but the rounded one may be zero. -0.001 in
    // "0.00;(0.00);-" therefore ends up as "-", and without the third section as 0,00 rather than
    // (0,00).
    if (zero && k != 2) {
        if (usable(2)) return renderSection(sections[2], 0, zero);
        if (k == 1) return renderSection(sections[0], 0, zero);
    }
    // Only the first section gets a sign of its own; the others write theirs.
    return value < 0 && k == 0 && !zero ? QLatin1Char('-') + s : s;
}

// Reads the mask in runs of equal letters, ignoring case, where the run length selects the form.
// The compound codes (ddddd, dddddd, t, c) call the function again with a simpler mask; an invalid
// value gives an empty string.
QString FormatDateTime(const QString& mask, const QDateTime& value) {
    if (!value.isValid()) return {};
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    bool afterHour = false; // "hh:mm" shows minutes
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = mask[i];
        if (c == u'\'' || c == u'"') {
            qsizetype end = mask.indexOf(c, i + 1);
            if (end < 0) end = n;
            out += QStringView(mask).mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const char16_t lc = c.toLower().unicode();
        qsizetype count = 1;
        // Only format letters form runs; other characters pass one at a time, so "//" gives two
        // points.
        if (QStringView(u"dmyhnsztc").contains(QChar(lc)))
            while (i + count < n && mask[i + count].toLower() == QChar(lc))
                ++count;
        i += count;
        switch (lc) {
        case u'd':
            // For Wednesday, 5 June 2024, one to six letters give 5, 05, Mi, Mittwoch, 05.06.2024
            // and "Mittwoch, 5. Juni 2024". A nested call starts with afterHour false, so its "mm"
            // is the month even when the outer mask has just shown an hour.
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += number(date.day(), 2);
            else if (count == 3)
                out += QString::fromUtf16(kShortDays[date.dayOfWeek() - 1]);
            else if (count == 4)
                out += QString::fromUtf16(kLongDays[date.dayOfWeek() - 1]);
            else if (count == 5)
                out += FormatDateTime(QStringLiteral("dd/mm/yyyy"), value);
            else
                out += FormatDateTime(QStringLiteral("dddd\", \"d\". \"mmmm yyyy"), value);
            break;
        case u'm':
            // Three or more letters name the month even directly after an hour.
            if (afterHour && count <= 2)
                out += number(time.minute(), int(count));
            else if (count <= 2)
                out += number(date.month(), int(count));
            else if (count == 3)
                out += QString::fromUtf16(kShortMonths[date.month() - 1]);
            else
                out += QString::fromUtf16(kLongMonths[date.month() - 1]);
            break;
        case u'y':
            out += count <= 2 ? number(date.year() % 100, 2) : number(date.year(), 4);
            break;
        case u'h':
            out += number(time.hour(), std::min<int>(int(count), 2));
            break;
        case u'n':
            out += number(time.minute(), std::min<int>(int(count), 2));
            break;
        case u's':
            out += number(time.second(), std::min<int>(int(count), 2));
            break;
        case u'z':
            // "z" leaves 7 milliseconds as 7, "zzz" pads them to 007.
            out += number(time.msec(), count >= 3 ? 3 : 1);
            break;
        case u't':
            out += FormatDateTime(count == 1 ? QStringLiteral("hh:nn") : QStringLiteral("hh:nn:ss"), value);
            break;
        case u'c':
            out += FormatDateTime(QStringLiteral("ddddd"), value);
            // At midnight the time is left out, so a pure date shows without 00:00:00.
            if (time != QTime(0, 0)) out += QLatin1Char(' ') + FormatDateTime(QStringLiteral("tt"), value);
            break;
        case u'/':
            out += u'.';
            break;
        default:
            out += c;
            break;
        }
        // Any letter other than h ends the hour state, so in "hh:mm mm" the second "mm" is the
        // month. Quoted text skips this step and leaves the state alone.
        if (lc >= u'a' && lc <= u'z') afterHour = lc == u'h'; // separators keep it
    }
    return out;
}

QString FormatDateTime(const QString& mask, const QDate& value) {
    return value.isValid() ? FormatDateTime(mask, QDateTime(value, QTime(0, 0))) : QString();
}

// Checks the German notation by hand while building a plain copy for from_chars: "1.234,5" becomes
// "01234.5" and "-,5" becomes "-0.5".
bool TryStrToFloat(const QString& text, double& value) {
    const QString s = text.trimmed();
    const qsizetype n = s.size();
    qsizetype i = 0;
    std::string c; // the number as from_chars reads it
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-') c += '-';
        ++i;
    }
    c += '0'; // from_chars wants a digit before the point
    int intDigits = 0;
    int group = -1; // digits since the last '.'; -1 before the first
    for (; i < n && (isDigit(s[i]) || s[i] == kThousandSep); ++i) {
        if (s[i] == kThousandSep) {
            // A leading group is 1 to 3 digits, not starting with 0; all further groups are 3.
            if (group < 0 ? (intDigits < 1 || intDigits > 3 || c[c.size() - size_t(intDigits)] == '0')
                          : group != 3)
                return false;
            group = 0;
            continue;
        }
        c += char(s[i].unicode());
        ++intDigits;
        if (group >= 0) ++group;
    }
    // The last group must be complete as well, so "1.5" is refused instead of being read as 15.
    if (group >= 0 && group != 3) return false;
    int fracDigits = 0;
    if (i < n && s[i] == kDecimalSep) {
        c += '.';
        for (++i; i < n && isDigit(s[i]); ++i, ++fracDigits)
            c += char(s[i].unicode());
    }
    // Needed because of the helper zero: without this test "-" or "," alone would pass as 0.
    if (intDigits + fracDigits == 0) return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        c += 'e';
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) c += char(s[i++].unicode());
        const qsizetype expStart = i;
        for (; i < n && isDigit(s[i]); ++i)
            c += char(s[i].unicode());
        if (i == expStart) return false;
    }
    if (i != n) return false;
    double r = 0;
    const auto res = std::from_chars(c.data(), c.data() + c.size(), r);
    // Also refuses numbers outside the range of double, such as 1e999.
    if (res.ec != std::errc() || res.ptr != c.data() + c.size()) return false;
    value = r;
    return true;
}

double StrToFloatDef(const QString& text, double def) {
    double v = 0;
    return TryStrToFloat(text, v) ? v : def;
}

namespace {
// Reads decimal, or hex after '$' or "0x", with an optional sign in front: "-$FF" is -255 and
// "0x1F" is 31.
bool parseInteger(QStringView s, qint64& out) {
    s = s.trimmed();
    const qsizetype n = s.size();
    qsizetype i = 0;
    const bool negative = i < n && s[i] == u'-';
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    int base = 10;
    if (i < n && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits is not a number.
    if (i == n) return false;
    quint64 v = 0;
    for (; i < n; ++i) {
        const int digit = isDigit(s[i]) ? s[i].unicode() - u'0'
                          : base == 16 && s[i].toLower() >= u'a' && s[i].toLower() <= u'f'
                              ? s[i].toLower().unicode() - u'a' + 10
                              : -1;
        // Tests by division before multiplying, so v cannot wrap. The bound is 2^63, one more than
        // LLONG_MAX, because a negative number may reach it.
        if (digit < 0 || v > (quint64(LLONG_MAX) + 1 - quint64(digit)) / quint64(base)) return false;
        v = v * quint64(base) + quint64(digit);
    }
    // 2^63 itself is valid only with a minus; the unsigned negation below then yields LLONG_MIN.
    if (v > quint64(LLONG_MAX) + (negative ? 1 : 0)) return false;
    out = negative ? qint64(0 - v) : qint64(v);
    return true;
}
} // namespace

bool TryStrToInt(const QString& text, int& value) {
    qint64 v = 0;
    // "$FFFFFFFF" reads as 4294967295 and is refused here, not turned into -1.
    if (!parseInteger(text, v) || v < INT_MIN || v > INT_MAX) return false;
    value = int(v);
    return true;
}

int StrToIntDef(const QString& text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

// Accepts day.month or day.month.year, taking the year from today when it is absent. "5.6." fails,
// because its closing point creates an empty third part.
bool TryStrToDate(const QString& text, QDate& value, const QDate& today) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() < 2 || parts.size() > 3) return false;
    auto read = [](const QString& part, qsizetype maxLen, int& out) {
        // The length limit, at most four digits, also keeps toInt() from overflowing.
        if (part.isEmpty() || part.size() > maxLen || !std::all_of(part.begin(), part.end(), isDigit))
            return false;
        out = part.toInt();
        return true;
    };
    const int currentYear = today.isValid() ? today.year() : QDate::currentDate().year();
    int day = 0, month = 0, year = currentYear;
    if (!read(parts[0], 2, day) || !read(parts[1], 2, month)) return false;
    if (parts.size() == 3) {
        const QString& y = parts[2];
        // read() only limits the length upwards, so three-digit years need a test of their own.
        if (y.size() == 3 || !read(y, 4, year)) return false;
        if (y.size() <= 2) year = expandTwoDigitYear(year, currentYear);
    }
    const QDate d(year, month, day);
    // Catches days and months that do not exist, such as 31.2. or month 13.
    if (!d.isValid()) return false;
    value = d;
    return true;
}

// Shows up to 15 digits without trailing zeros; 1e15 has 16 integer digits and shows as 1E15.
QString FloatToStr(double value) {
    return generalText(value, kSignificant);
}

namespace {
bool hasDrive(const QString& p) {
    return p.size() >= 2 && p[1] == u':' && p[0].isLetter();
}

// Without a slash the colon of a drive counts as the delimiter, so "C:a.txt" splits into "C:" and
// "a.txt". The result -1 for none lets callers add 1 and cut at 0.
qsizetype lastDelimiter(const QString& p) {
    const qsizetype i = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
    return i < 0 && hasDrive(p) ? 1 : i;
}
} // namespace

QString IncludeTrailingPathDelimiter(const QString& path) {
    // An empty path stays empty; a delimiter added to it would name the root.
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\')) return path;
    // A '/' anywhere decides for '/'; otherwise a backslash or a drive decides for '\'. "C:"
    // becomes "C:\" and plain "data" becomes "data/".
    const bool windows = !path.contains(u'/') && (path.contains(u'\\') || hasDrive(path));
    return path + (windows ? u'\\' : u'/');
}

// Keeps the delimiter, so this part followed by ExtractFileName gives the original name again.
QString ExtractFilePath(const QString& fileName) {
    return fileName.left(lastDelimiter(fileName) + 1);
}

QString ExtractFileName(const QString& fileName) {
    return fileName.mid(lastDelimiter(fileName) + 1);
}

QString ChangeFileExt(const QString& fileName, const QString& ext) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in a directory name is not an extension: "a.b/c" with ".txt" gives "a.b/c.txt". The
    // new extension must bring its own dot.
    return (dot > lastDelimiter(fileName) ? fileName.left(dot) : fileName) + ext;
}

} // namespace vcl
