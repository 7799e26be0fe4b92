#include "platform/net/Idna.h"

#include <idn2.h>

namespace net {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

QString DomainToAscii(const QString& domain) {
    char* out = nullptr;
    const int rc = idn2_to_ascii_8z(domain.toUtf8().constData(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK)
        throw Error(QStringLiteral("\"%1\" ist kein gültiger Domainname (%2).")
                        .arg(domain, QString::fromUtf8(idn2_strerror(rc))));
    const QString ascii = QString::fromLatin1(out);
    idn2_free(out);
    // The library passes pure ASCII labels unchecked: a host name holds letters, digits and
    // hyphens only (a blank or "_" would mislead DNS and browsers alike).
    for (const QChar c : ascii)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-') ||
              c == QLatin1Char('.')))
            throw Error(
                QStringLiteral("\"%1\" ist kein gültiger Domainname (Zeichen \"%2\").").arg(domain, c));
    return ascii;
}

} // namespace net
