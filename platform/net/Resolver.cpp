/*
 * Looks up a host's first IPv4 address with getaddrinfo and turns each failure into a net::Error
 * with a German cause.
 */
#include "platform/net/Resolver.h"

#include "platform/net/Idna.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace net {

namespace {
QString lookupError(const QString& name, int rc) {
    QString cause;
    switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        cause = QStringLiteral("Der Name ist unbekannt oder hat keine IPv4-Adresse.");
        break;
    case EAI_AGAIN:
        cause = QStringLiteral("Der Namensserver antwortet nicht, bitte später noch einmal versuchen.");
        break;
    case EAI_FAIL:
        cause = QStringLiteral("Der Namensserver meldet einen Fehler.");
        break;
    default:
        cause = QString::fromLocal8Bit(gai_strerror(rc));
    }
    return QStringLiteral("Host \"%1\" konnte nicht aufgelöst werden: %2").arg(name, cause);
}
} // namespace

QString ResolveHostIPv4(const QString& hostName) {
    const QString name = hostName.trimmed();
    if (name.isEmpty()) throw Error(QStringLiteral("Es ist kein Hostname angegeben."));
    QString bare = name.toLower();
    // One trailing dot goes, so "test.invalid." is refused like "test.invalid"; the query below
    // still uses the name as given.
    if (bare.endsWith(QLatin1Char('.'))) bare.chop(1);
    if (bare == QLatin1String("invalid") || bare.endsWith(QLatin1String(".invalid")))
        throw Error(lookupError(name, EAI_NONAME));

    addrinfo hints{};
    // IPv4 alone is asked for, which is what lets the result be read as sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.toLatin1().constData(), nullptr, &hints, &result);
    // Success without an entry counts as an unknown name, so the code after this can rely on a
    // result.
    if (rc != 0 || !result) {
        if (result) freeaddrinfo(result);
        throw Error(lookupError(name, rc != 0 ? rc : EAI_NONAME));
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    // Freed after inet_ntop has copied the address into text.
    freeaddrinfo(result);
    return QString::fromLatin1(text);
}

} // namespace net
