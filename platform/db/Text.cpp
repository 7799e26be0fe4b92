#include "platform/db/Text.h"
#include "platform/db/Error.h"

namespace db {
namespace {
// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes.
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

QByteArray toWire(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        int found = -1;
        for (int k = 0; k < 32 && found < 0; ++k)
            if (kHigh[k] && kHigh[k] == u) found = k;
        if (found >= 0) {
            out.append(char(0x80 + found));
            continue;
        }
        char32_t code = u;
        QString shown(text.at(i));
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            shown.append(text.at(i + 1));
        }
        throw Error(
            QStringLiteral("Das Zeichen \u201E%1\u201C (U+%2) kann in der Datenbank nicht "
                           "gespeichert werden (Zeichensatz ISO8859_1).")
                .arg(shown, QString::number(uint(code), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
            0, {});
    }
    return out;
}

QString fromWire(const char* data, int len) {
    QString s;
    s.reserve(len);
    for (int i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80 && c < 0xA0 && kHigh[c - 0x80])
            s.append(QChar(kHigh[c - 0x80]));
        else
            s.append(QChar(char16_t(c)));
    }
    return s;
}

} // namespace db
