#pragma once
#include <QString>

namespace net {

// The first IPv4 address of a host name (an ASCII name, see DomainToAscii), dotted. Blocks
// until the system's resolver answers. A name under ".invalid" never resolves (it is reserved
// for that) and is refused without asking. Throws net::Error with a German message.
QString ResolveHostIPv4(const QString& hostName);

} // namespace net
