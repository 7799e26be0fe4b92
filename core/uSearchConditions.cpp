/*
 * Turns typed search text into SQL conditions whose values travel as named parameters. Each
 * condition builder stores its values in the caller's map through AddSearchParam and puts the
 * returned references into its text. Conditions built one after another on the same map can
 * therefore be joined in one statement without their names clashing.
 */
#include "core/uSearchConditions.h"

#include "core/uQuandrelLib.h"

#include <QStringList>

namespace {
constexpr qint64 kIntegerMax = 2147483647;

bool AllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
} // namespace

QString AddSearchParam(QMap<QString, QVariant>& params, const QVariant& value) {
    // The size is only a starting guess: with P1 and P3 in the map the search starts at P3, finds
    // it taken and returns P4.
    int n = int(params.size()) + 1;
    while (params.contains(QStringLiteral("P%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("P%1").arg(n);
    params.insert(name, value);
    return QLatin1Char(':') + name;
}

QString TextPrefixCondition(const QString& column, const QString& text, bool caseSensitive,
                            QMap<QString, QVariant>& params) {
    if (caseSensitive)
        return QStringLiteral("(%1 STARTING WITH %2)").arg(column, AddSearchParam(params, text));
    return QStringLiteral("(UPPER(%1) STARTING WITH %2)")
        .arg(column, AddSearchParam(params, UpperCaseForSearch(text)));
}

QString NumericPrefixCondition(const QString& column, const QString& digits,
                               QMap<QString, QVariant>& params) {
    // Numbers carry no leading zero: "0" is the number 0 alone, "01" no number at all.
    const bool ranged = AllDigits(digits) && digits.size() <= 10 &&
                        (digits == QLatin1String("0") || digits.at(0) != QLatin1Char('0'));
    // Ten digits at most always fit qint64; 2147483648 gets this far and is turned away by the
    // next test.
    const qint64 prefix = ranged ? digits.toLongLong() : -1;
    if (!ranged || prefix > kIntegerMax)
        return QStringLiteral("(%1 STARTING WITH %2)").arg(column, AddSearchParam(params, digits));

    QStringList parts{QStringLiteral("%1 = %2").arg(column, AddSearchParam(params, int(prefix)))};
    // Zero must stay out: 0 * scale never exceeds the limit, so the loop would not end.
    if (prefix > 0) {
        // Every number with k more digits: prefix * 10^k up to (prefix + 1) * 10^k - 1.
        for (qint64 scale = 10; prefix * scale <= kIntegerMax; scale *= 10) {
            const qint64 low = prefix * scale;
            // 21474836 with scale 100 would reach 2147483699, so the end is cut to 2147483647.
            const qint64 high = qMin((prefix + 1) * scale - 1, kIntegerMax);
            const QString from = AddSearchParam(params, int(low));
            const QString to = AddSearchParam(params, int(high));
            parts << QStringLiteral("%1 BETWEEN %2 AND %3").arg(column, from, to);
        }
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}
