#include "platform/db/Error.h"

#include "platform/db/Text.h"

#include <cstring>
#include <ibase.h>

namespace db {

Error::Error(const QString& message, int sqlCode, QList<long> gdsCodes)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode),
      m_gds(std::move(gdsCodes)) {}

void raise(const long* status, const QString& step) {
    const ISC_STATUS* sv = reinterpret_cast<const ISC_STATUS*>(status);
    QList<long> codes;
    for (const ISC_STATUS* p = sv; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            if (*p) codes.append(long(*p));
            ++p;
        } else if (kind == isc_arg_cstring) {
            p += 2;
        } else {
            ++p;
        }
    }
    const int sqlCode = int(isc_sqlcode(sv));
    QStringList lines;
    char buf[1024];
    const ISC_STATUS* pv = sv;
    while (fb_interpret(buf, sizeof buf, &pv) > 0)
        lines.append(fromWire(buf, int(strlen(buf))));
    QString text = lines.join(QLatin1Char('\n'));
    if (!step.isEmpty() && text.isEmpty()) text = step;
    throw Error(text, sqlCode, codes);
}

} // namespace db
