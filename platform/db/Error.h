#pragma once
#include <QList>
#include <QString>
#include <stdexcept>

namespace db {

// A refused statement, a lost connection, a text the server cannot hold: one type for all,
// with the codes windows map to their own messages.
class Error : public std::runtime_error {
public:
    Error(const QString& message, int sqlCode, QList<long> gdsCodes, int osError = 0);

    const QString& message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    // The first code of the status vector: the one callers compare against.
    long gdsCode() const { return m_gds.isEmpty() ? 0 : m_gds.first(); }
    const QList<long>& gdsCodes() const { return m_gds; }
    bool hasGds(long code) const { return m_gds.contains(code); }
    // The operating system's error number the engine passed on (errno), 0 without one.
    int osError() const { return m_osError; }

private:
    QString m_message;
    int m_sqlCode;
    QList<long> m_gds;
    int m_osError = 0;
};

// Codes callers test for.
namespace gds {
constexpr long unique_key_violation = 335544665; // isc_unique_key_violation
constexpr long not_null = 335544347;             // isc_not_valid (validation error for column)
constexpr long lock_conflict = 335544345;        // isc_lock_conflict
constexpr long deadlock = 335544336;             // isc_deadlock
constexpr long update_conflict = 335544451;      // isc_update_conflict
constexpr long login = 335544472;                // isc_login
constexpr long network_error = 335544721;        // isc_network_error
constexpr long io_error = 335544344;             // isc_io_error
constexpr long conn_reject = 335544421;          // isc_conn_reject (also the connect timeout)
constexpr long net_lookup_err = 335544704;       // isc_net_lookup_err
constexpr long net_connect_err = 335544722;      // isc_net_connect_err
constexpr long net_connect_listen_err = 335544723;
} // namespace gds

// Why an attachment failed, as far as the clerk can do something about it.
enum class ConnectFailure { Login, MissingFile, NoPermission, InUse, Refused, UnknownHost, NoAnswer, Other };
ConnectFailure connectFailure(const Error& e);

// The status vector of a failed call turned into an Error (the call site names the step).
[[noreturn]] void raise(const long* status, const QString& step = {});

} // namespace db
