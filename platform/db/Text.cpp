/*
 * Converts text to and from the single bytes of Windows-1252. toWire() stops with an error at the
 * first character that has no byte, so nothing is stored with a substitute, while fromWire() takes
 * every byte.
 */
#include "platform/db/Text.h"
#include "platform/Cp1252.h"
#include "platform/db/Error.h"

namespace db {
QByteArray toWire(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (const int byte = cp1252::byteOf(u); byte >= 0) {
            out.append(char(byte));
            continue;
        }
        char32_t code = u;
        QString shown(text.at(i));
        // Both halves of a surrogate pair are joined for the message, so it shows the whole
        // character and names U+1F600 rather than U+D83D.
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
        // Only 0x80 to 0x9F differ from Latin-1: 0x80 becomes the euro sign, 0xE4 stays U+00E4. A
        // zero in the table marks an unassigned byte, which passes through as the code of the same
        // number.
        if (c >= 0x80 && c < 0xA0 && cp1252::kHigh[c - 0x80])
            s.append(QChar(cp1252::kHigh[c - 0x80]));
        else
            s.append(QChar(char16_t(c)));
    }
    return s;
}

} // namespace db
