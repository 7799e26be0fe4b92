/*
 * Attaches to a Firebird database through the ibase C API, detaches from it and creates new
 * database files. The "name=value" list in m_params feeds both ways in: buildDpb() packs it into
 * the parameter block that connect() sends, and createDatabase() writes user and password into an
 * SQL statement before it calls connect(). A nonzero m_handle is what counts as connected.
 * disconnect() ends open transactions before it gives the handle up. Engine calls that fail leave
 * through raise() as an Error, except the short detach inside createDatabase().
 */
#include "platform/db/Database.h"

#include "platform/db/Error.h"
#include "platform/db/Text.h"
#include "platform/db/Transaction.h"

#include <ibase.h>

namespace db {

Database::Database(QObject* parent) : QObject(parent) {}

Database::~Database() {
    if (connected()) {
        try {
            disconnect();
        } catch (const Error&) {
            // a dead connection cannot be detached cleanly; the handle is gone either way
        }
    }
    // The transactions are not deleted here; each loses its pointer back so that none refers to a
    // destroyed Database.
    for (Transaction* t : m_transactions)
        t->m_db = nullptr;
}

// Names match without regard to case and the first match wins. The value is everything after the
// first '=', so a line "Password=a=b" yields "a=b" for "password". An unknown name yields a null
// string, which callers test with isEmpty().
QString Database::param(const QString& name) const {
    const QString key = name.toLower() + QLatin1Char('=');
    for (const QString& p : m_params)
        if (p.toLower().startsWith(key)) return p.mid(key.size());
    return {};
}

void Database::setParam(const QString& name, const QString& value) {
    const QString key = name.toLower() + QLatin1Char('=');
    for (QString& p : m_params)
        if (p.toLower().startsWith(key)) {
            // Replaced in place, so a name set twice keeps one line; the caller's spelling of the
            // name takes over.
            p = name + QLatin1Char('=') + value;
            return;
        }
    m_params.append(name + QLatin1Char('=') + value);
}

QByteArray Database::buildDpb() const {
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    // Text entries are a tag byte, one length byte and then the bytes without a terminator.
    auto add = [&dpb](char tag, const QByteArray& v) {
        dpb.append(tag);
        dpb.append(char(v.size()));
        dpb.append(v);
    };
    const QString user = param(QStringLiteral("user_name"));
    const QString pass = param(QStringLiteral("password"));
    QString ctype = param(QStringLiteral("lc_ctype"));
    const QString role = param(QStringLiteral("sql_role_name"));
    if (ctype.isEmpty()) ctype = QStringLiteral("ISO8859_1");
    if (!user.isEmpty()) add(isc_dpb_user_name, toWire(user));
    if (!pass.isEmpty()) add(isc_dpb_password, toWire(pass));
    if (!role.isEmpty()) add(isc_dpb_sql_role_name, toWire(role));
    add(isc_dpb_lc_ctype, ctype.toLatin1());
    // "force_write=0" switches synchronous writes off (owner only): for bulk building.
    const QString fw = param(QStringLiteral("force_write"));
    // Without the parameter no entry is sent at all; any value other than "0" sends 1.
    if (!fw.isEmpty()) {
        dpb.append(char(isc_dpb_force_write));
        dpb.append(char(1));
        dpb.append(char(fw == QLatin1String("0") ? 0 : 1));
    }
    // A server that takes the connection but never answers must not hold the window for minutes.
    const int timeout = m_connectTimeout > 0 ? m_connectTimeout : kDefaultConnectTimeout;
    dpb.append(char(isc_dpb_connect_timeout));
    dpb.append(char(4));
    // Lowest byte first, whatever the byte order of the host: 15 seconds go out as 0F 00 00 00.
    for (int i = 0; i < 4; ++i)
        dpb.append(char((timeout >> (8 * i)) & 0xFF));
    // The file name is a Linux path: UTF-8, whatever the connection's character set.
    dpb.append(char(isc_dpb_utf8_filename));
    // Length zero: the tag takes no value, its presence is the switch. connect() relies on it when
    // it passes the name as UTF-8.
    dpb.append(char(0));
    dpb.append(char(isc_dpb_sql_dialect));
    dpb.append(char(1));
    dpb.append(char(3));
    return dpb;
}

void Database::connect() {
    if (connected()) return;
    if (m_name.isEmpty()) throw Error(QStringLiteral("Kein Datenbankname angegeben."), -902, {});
    ISC_STATUS_ARRAY status;
    const QByteArray name = m_name.toUtf8();
    const QByteArray dpb = buildDpb();
    // The engine wants a zero handle to attach. A local one leaves m_handle untouched on failure,
    // so connected() stays false and connect() can be tried again.
    isc_db_handle h = 0;
    if (isc_attach_database(status, short(name.size()), name.constData(), &h, short(dpb.size()),
                            dpb.constData()))
        raise(status);
    m_handle = h;
    Q_EMIT afterConnect();
}

void Database::disconnect() {
    if (!connected()) return;
    // Sent while the handle is still valid, because listeners such as EventAlerter make their last
    // engine calls in it.
    Q_EMIT beforeDisconnect();
    // The engine refuses to detach while transactions are open, so they are rolled back first;
    // uncommitted work is lost.
    for (Transaction* t : m_transactions)
        if (t->inTransaction()) {
            try {
                t->rollback();
            } catch (const Error&) {
                // One failed rollback must not keep the remaining transactions from their turn or
                // stop the detach.
                t->forget();
            }
        }
    ISC_STATUS_ARRAY status;
    isc_db_handle h = m_handle;
    // Cleared before the call, so connected() is already false for afterDisconnect listeners and
    // stays false if the detach fails.
    m_handle = 0;
    if (isc_detach_database(status, &h)) {
        // raise() throws, so the signal has to go out first.
        Q_EMIT afterDisconnect();
        raise(status);
    }
    Q_EMIT afterDisconnect();
}

void Database::createDatabase(int pageSize) {
    if (connected()) disconnect();
    QString rest;
    const QString user = param(QStringLiteral("user_name"));
    const QString pass = param(QStringLiteral("password"));
    // Quotes inside a value are doubled to keep the SQL literal closed where it should be: a'b
    // becomes 'a''b'.
    if (!user.isEmpty())
        rest +=
            QStringLiteral(" USER '%1'").arg(QString(user).replace(QLatin1Char('\''), QStringLiteral("''")));
    if (!pass.isEmpty())
        rest += QStringLiteral(" PASSWORD '%1'")
                    .arg(QString(pass).replace(QLatin1Char('\''), QStringLiteral("''")));
    rest += QStringLiteral(" PAGE_SIZE %1 DEFAULT CHARACTER SET ISO8859_1").arg(pageSize);
    // Joined as bytes, not as one QString, because the file name is UTF-8 while the rest goes
    // through toWire().
    const QByteArray text = QByteArrayLiteral("CREATE DATABASE '") +
                            m_name.toUtf8().replace('\'', QByteArrayLiteral("''")) + '\'' + toWire(rest);
    ISC_STATUS_ARRAY status;
    isc_db_handle h = 0;
    isc_tr_handle tr = 0;
    // Runs with no attachment and no transaction: both handles go in as zero, and h comes back
    // attached to the new file.
    if (isc_dsql_execute_immediate(status, &h, &tr, 0, text.constData(), 3, nullptr)) raise(status);
    // Attach again with our own parameters (character set, dialect).
    isc_detach_database(status, &h);
    connect();
}

} // namespace db
