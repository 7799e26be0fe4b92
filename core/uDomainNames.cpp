/*
 * Converts a domain name to ASCII, cuts a top-level domain out of a free text value and builds a
 * web address. The address goes through the ASCII conversion first and reports a refusal as a
 * German text instead of an exception.
 */
#include "core/uDomainNames.h"

#include "platform/net/Idna.h"

EPunycodeError::EPunycodeError()
    : std::runtime_error("Fehler bei Erstellung des Punycodes!"),
      m_message(QStringLiteral("Fehler bei Erstellung des Punycodes!")) {}

QString DomainToPunycode(const QString& domain) {
    try {
        return net::DomainToAscii(domain);
    } catch (const net::Error&) {
        throw EPunycodeError();
    }
}

QString TopLevelDomain(const QString& domainEndung) {
    const QString s = domainEndung.toLower();
    qsizetype end = 0;
    for (; end < s.size(); ++end) {
        const QChar c = s.at(end);
        if (c == QLatin1Char('.')) {
            // Only a second dot ends the result: "co.uk" stays whole because nothing before its
            // dot contains one.
            if (end > 0 && s.left(end).contains(QLatin1Char('.'))) break;
        } else if (c < QLatin1Char('a') || c > QLatin1Char('z')) {
            break;
        }
    }
    return s.left(end);
}

std::optional<QUrl> DomainBrowserUrl(const QString& fullName, QString* error) {
    const QString refused =
        QStringLiteral("Die Domain \"%1\" ergibt keine gültige Internetadresse.").arg(fullName);
    QString ascii;
    try {
        ascii = DomainToPunycode(fullName.trimmed());
    } catch (const EPunycodeError&) {
        if (error) *error = refused;
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("www.") + ascii, QUrl::StrictMode);
    if (ascii.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        if (error) *error = refused;
        return std::nullopt;
    }
    return url;
}
