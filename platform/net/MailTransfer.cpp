/*
 * Splits a server setting at its last colon. Text after it leaves the host name even when it is no
 * usable port: "mx:abc" gives "mx" and the default.
 */
#include "platform/net/MailTransfer.h"

namespace net {

MailServer ParseMailServer(const QString& text, int defaultPort) {
    MailServer s;
    s.host = text.trimmed();
    s.port = defaultPort;
    const int colon = s.host.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return s;
    bool ok = false;
    const int port = s.host.mid(colon + 1).trimmed().toInt(&ok);
    if (ok && port >= 1 && port <= 65535) s.port = port;
    s.host = s.host.left(colon).trimmed();
    return s;
}

} // namespace net
