/*
 * Drives backup, restore, sweep and user management through the Firebird services API. A call
 * attaches a Service for its own duration, builds a request as a byte string whose first byte is
 * the action and whose rest is tagged arguments, starts it and then reads what it needs. Backup
 * and restore collect text lines and search them for errors, the calls that change users only
 * drain the output, and listing users decodes a binary reply. The attachment ends with the local
 * Service object, also when an exception leaves the function.
 */
#include "platform/db/Services.h"

#include "platform/db/Error.h"
#include "platform/db/Text.h"

#include <ibase.h>

#include <vector>

namespace db {
namespace {

// Owns one service handle from attach to detach. Keep it a local object that is not copied: a copy
// would hold the same handle and detach it a second time.
class Service {
public:
    // The parameter block is two version bytes, then a tag, one length byte and the value for each
    // login field that is set. User SYSDBA becomes the user name tag, 6 and six bytes. The single
    // length byte limits a value to 255 bytes.
    explicit Service(const ServiceLogin& login) {
        QByteArray spb;
        spb.append(char(isc_spb_version));
        spb.append(char(isc_spb_current_version));
        auto add = [&spb](char tag, const QByteArray& v) {
            spb.append(tag);
            spb.append(char(v.size()));
            spb.append(v);
        };
        // Names, paths and texts of the requests travel as UTF-8.
        spb.append(char(isc_spb_utf8_filename));
        // The tag carries no value, but its length byte must still be there.
        spb.append(char(0));
        if (!login.user.isEmpty()) add(isc_spb_user_name, login.user.toUtf8());
        if (!login.password.isEmpty()) add(isc_spb_password, login.password.toUtf8());
        if (!login.role.isEmpty()) add(isc_spb_sql_role_name, login.role.toUtf8());
        // Without a host the bare name reaches the local engine; host db1 gives db1:service_mgr.
        const QByteArray name = login.host.isEmpty()
                                    ? QByteArrayLiteral("service_mgr")
                                    : login.host.toUtf8() + QByteArrayLiteral(":service_mgr");
        ISC_STATUS_ARRAY status;
        if (isc_service_attach(status, (unsigned short)name.size(), name.constData(), &m_h,
                               (unsigned short)spb.size(), spb.constData()))
            raise(status);
    }
    ~Service() {
        ISC_STATUS_ARRAY status;
        // A detach error is dropped, since a destructor must not throw.
        if (m_h) isc_service_detach(status, &m_h);
    }
    // Only begins the action. What happens later shows up when lines, wait or a query reads from
    // the same handle.
    void start(const QByteArray& request) {
        ISC_STATUS_ARRAY status;
        if (isc_service_start(status, &m_h, nullptr, (unsigned short)request.size(), request.constData()))
            raise(status);
    }
    // Reads the service's text output line by line until it is done.
    QStringList lines(const std::function<void(const QString&)>& onLine = {}) {
        // Whole chunks of output per call: one call per line makes a verbose backup crawl.
        QStringList out;
        // Bytes stay undecoded until their newline has come, because a chunk may end in the middle
        // of a line or of a UTF-8 character.
        QByteArray pending;
        const char req = isc_info_svc_to_eof;
        std::vector<char> buf(32000); // the length travels as 16 bits
        for (;;) {
            ISC_STATUS_ARRAY status;
            if (isc_service_query(status, &m_h, nullptr, 0, nullptr, 1, &req, (unsigned short)buf.size(),
                                  buf.data()))
                raise(status);
            if (buf[0] != isc_info_svc_to_eof) break;
            // A reply is the item byte, a two-byte length with the low byte first, then the text,
            // so the text begins at offset 3.
            const unsigned short len = (unsigned short)isc_vax_integer(buf.data() + 1, 2);
            pending.append(buf.data() + 3, len);
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                // Trimming also removes a carriage return; a blank line stays as an empty entry.
                // With "a\nb" pending, "a" is delivered and "b" waits for the next chunk.
                out.append(QString::fromUtf8(pending.left(nl)).trimmed());
                pending.remove(0, nl + 1);
                if (onLine) onLine(out.last());
            }
            // isc_info_end right after the data: the service has said everything
            if (len == 0 || buf[3 + len] == isc_info_end) break;
        }
        // The last line may come without a newline; a remainder of mere whitespace is dropped.
        if (!pending.trimmed().isEmpty()) {
            out.append(QString::fromUtf8(pending).trimmed());
            if (onLine) onLine(out.last());
        }
        return out;
    }
    // Waits for a service without output (user management) and checks the result.
    void wait() { lines(); }

    // Zero while not attached, which the destructor tests. listUsers passes it to a query of its
    // own.
    isc_svc_handle m_h = 0;
};

// Request strings have a two-byte length, low byte first, unlike the one-byte lengths of the login
// block. A value of 300 bytes is preceded by 0x2C 0x01.
void addString(QByteArray& b, char tag, const QByteArray& v) {
    b.append(tag);
    const unsigned short n = (unsigned short)v.size();
    b.append(char(n & 0xFF));
    b.append(char(n >> 8));
    b.append(v);
}

// Numbers have no length prefix: the tag is followed by exactly four bytes, lowest first. 8192 is
// sent as 00 20 00 00.
void addInt(QByteArray& b, char tag, unsigned int v) {
    b.append(tag);
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The backup and restore services report failure only in their output.
void checkOutput(const QStringList& lines) {
    // One matching line is enough, and the whole output becomes the message, so the lines leading
    // up to the error are kept.
    for (const QString& l : lines)
        if (l.contains(QLatin1String("ERROR:"), Qt::CaseInsensitive) ||
            l.startsWith(QLatin1String("gbak: ERROR"), Qt::CaseInsensitive))
            throw Error(lines.join(QLatin1Char('\n')), 0, {});
}

} // namespace

// Returns only when the service has finished, since lines reads to the end. onLine runs inside
// that loop, before checkOutput, so it sees error lines too.
QStringList backupDatabase(const ServiceLogin& login, const QString& database, const QString& gbkFile,
                           bool verbose, const std::function<void(const QString&)>& onLine) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_backup));
    addString(req, isc_spb_dbname, database.toUtf8());
    addString(req, isc_spb_bkp_file, gbkFile.toUtf8());
    if (verbose) req.append(char(isc_spb_verbose));
    // limbo transactions would otherwise stop the backup
    addInt(req, isc_spb_options, isc_spb_bkp_ignore_limbo);
    s.start(req);
    const QStringList out = s.lines(onLine);
    checkOutput(out);
    return out;
}

QStringList restoreDatabase(const ServiceLogin& login, const QString& gbkFile, const QString& database,
                            bool replace, int pageSize) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_restore));
    addString(req, isc_spb_bkp_file, gbkFile.toUtf8());
    addString(req, isc_spb_dbname, database.toUtf8());
    // With the create option the server refuses an existing database file.
    addInt(req, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    // Zero or less leaves the page size out of the request, and the server then chooses it.
    if (pageSize > 0) addInt(req, isc_spb_res_page_size, (unsigned)pageSize);
    req.append(char(isc_spb_verbose));
    s.start(req);
    const QStringList out = s.lines();
    checkOutput(out);
    return out;
}

// No output is read here, so a normal return means only that the server accepted the start.
void sweepDatabase(const ServiceLogin& login, const QString& database) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_repair));
    addString(req, isc_spb_dbname, database.toUtf8());
    addInt(req, isc_spb_options, isc_spb_rpr_sweep_db);
    s.start(req);
}

void addUser(const ServiceLogin& login, const QString& user, const QString& password,
             const QString& firstName, const QString& lastName) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_add_user));
    addString(req, isc_spb_sec_username, user.toUtf8());
    addString(req, isc_spb_sec_password, password.toUtf8());
    if (!firstName.isEmpty()) addString(req, isc_spb_sec_firstname, firstName.toUtf8());
    if (!lastName.isEmpty()) addString(req, isc_spb_sec_lastname, lastName.toUtf8());
    s.start(req);
    // Reading to the end makes an error found while the user is being created reach the caller.
    s.wait();
}

void modifyUserPassword(const ServiceLogin& login, const QString& user, const QString& password) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_modify_user));
    addString(req, isc_spb_sec_username, user.toUtf8());
    addString(req, isc_spb_sec_password, password.toUtf8());
    s.start(req);
    s.wait();
}

void deleteUser(const ServiceLogin& login, const QString& user) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_delete_user));
    addString(req, isc_spb_sec_username, user.toUtf8());
    s.start(req);
    s.wait();
}

// The user list is a binary reply, not text, so it is queried directly instead of through lines.
QStringList listUsers(const ServiceLogin& login) {
    Service s(login);
    QByteArray req;
    req.append(char(isc_action_svc_display_user));
    s.start(req);
    QStringList users;
    char buf[32768];
    const char item = isc_info_svc_get_users;
    ISC_STATUS_ARRAY status;
    if (isc_service_query(status, &s.m_h, nullptr, 0, nullptr, 1, &item, sizeof buf, buf)) raise(status);
    if (buf[0] != isc_info_svc_get_users) return users;
    const char* p = buf + 3;
    const char* end = buf + 3 + isc_vax_integer(buf + 1, 2);
    while (p < end && *p != isc_info_end) {
        const char tag = *p++;
        // Numeric entries are four bytes without a length; reading one as a string would take its
        // value for a length and lose the position of what follows.
        if (tag == isc_spb_sec_userid || tag == isc_spb_sec_groupid || tag == isc_spb_sec_admin) {
            p += 4;
            continue;
        }
        const unsigned short len = (unsigned short)isc_vax_integer(p, 2);
        p += 2;
        // Other strings, such as first and last names, are stepped over by their length.
        if (tag == isc_spb_sec_username) users.append(QString::fromUtf8(p, len));
        p += len;
    }
    return users;
}

} // namespace db
