#pragma once
#include <QByteArray>
#include <QString>

namespace db {

// Text crosses to the server as the bytes the Windows clients sent under the
// declared ISO8859_1 set: Windows-1252, so the euro sign and typographic quotes survive.
QByteArray toWire(const QString& text); // throws db::Error for a character 1252 cannot hold
QString fromWire(const char* data, int len);
inline QString fromWire(const QByteArray& b) {
    return fromWire(b.constData(), int(b.size()));
}

} // namespace db
