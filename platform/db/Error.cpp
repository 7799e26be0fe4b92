/*
 * Turns the engine's status vector into an Error and sorts failed attachments into the few causes
 * a window can explain. raise() walks the vector once for the gds codes and the operating system's
 * error, then asks the client library for the SQL code and the message text. connectFailure()
 * later works from the collected codes alone and never reads the message.
 */
#include "platform/db/Error.h"

#include "platform/db/Text.h"

#include <cerrno>
#include <cstring>
#include <ibase.h>

namespace db {

Error::Error(const QString& message, int sqlCode, QList<long> gdsCodes, int osError)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode),
      m_gds(std::move(gdsCodes)), m_osError(osError) {}

// hasGds() searches the whole list, so the order of the tests decides when several codes are
// present. io_error says too little by itself and is split by errno: with ENOENT it becomes
// MissingFile, with no errno (0) Other.
ConnectFailure connectFailure(const Error& e) {
    if (e.hasGds(gds::login)) return ConnectFailure::Login;
    if (e.hasGds(gds::net_lookup_err)) return ConnectFailure::UnknownHost;
    if (e.hasGds(gds::net_connect_err) || e.hasGds(gds::net_connect_listen_err))
        return ConnectFailure::Refused;
    if (e.hasGds(gds::conn_reject)) return ConnectFailure::NoAnswer;
    if (e.hasGds(gds::io_error)) {
        switch (e.osError()) {
        case ENOENT:
        case ENOTDIR:
            return ConnectFailure::MissingFile;
        case EACCES:
        case EPERM:
        case EROFS:
            return ConnectFailure::NoPermission;
        case EAGAIN:
        case EBUSY:
            return ConnectFailure::InUse;
        default:
            break;
        }
    }
    return ConnectFailure::Other;
}

namespace {

// Compares with this process's own strerror() wording, and just for the codes connectFailure()
// tells apart. Other text gives 0, meaning no error number.
int errnoOf(const char* text) {
    if (!text) return 0;
    for (int code : {ENOENT, ENOTDIR, EACCES, EPERM, EROFS, EAGAIN, EBUSY})
        if (std::strcmp(text, std::strerror(code)) == 0) return code;
    return 0;
}

} // namespace

void raise(const long* status, const QString& step) {
    const ISC_STATUS* sv = reinterpret_cast<const ISC_STATUS*>(status);
    QList<long> codes;
    int osError = 0;
    // The vector is a run of kind and argument, closed by isc_arg_end. A gds entry 335544344
    // followed by a unix entry 2 gives codes = [335544344] and osError = 2.
    for (const ISC_STATUS* p = sv; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            // A zero code stands for success and is not recorded.
            if (*p) codes.append(long(*p));
            ++p;
        } else if (kind == isc_arg_cstring) {
            // A counted string has two arguments, length and pointer; skipping just one would read
            // the pointer as the next kind.
            p += 2;
        } else if (kind == isc_arg_unix) {
            if (!osError) osError = int(*p);
            ++p;
        } else if (kind == isc_arg_interpreted) {
            // a server passes its errno on as text
            if (!osError) osError = errnoOf(reinterpret_cast<const char*>(*p));
            ++p;
        } else {
            ++p;
        }
    }
    const int sqlCode = int(isc_sqlcode(sv));
    QStringList lines;
    char buf[1024];
    // fb_interpret() moves this pointer forward by one message per call and returns 0 at the end.
    const ISC_STATUS* pv = sv;
    while (fb_interpret(buf, sizeof buf, &pv) > 0)
        lines.append(fromWire(buf, int(strlen(buf))));
    QString text = lines.join(QLatin1Char('\n'));
    // The step is a fallback for a vector without text; otherwise it is dropped.
    if (!step.isEmpty() && text.isEmpty()) text = step;
    throw Error(text, sqlCode, codes, osError);
}

} // namespace db
