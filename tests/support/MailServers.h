#pragma once
// Real mail servers on free loopback ports for one test: aiosmtpd (AUTH LOGIN, STARTTLS) that
// records each login and message, and Dovecot's POP3 (STLS), with an account, password and a
// certificate authority made for the test. A server that does not start fails the test.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace testmail {

struct Event {
    QString event; // "auth", "message", "dropped"
    QString mechanism;
    bool ok = false, tls = false, auth = false;
    QString from;
    QStringList to;
    QByteArray data;
    // The header's value (unfolded, not decoded); empty when absent.
    QString header(const QString& name) const;
    bool hasHeader(const QString& name) const;
};

struct Options {
    bool smtpTls = true;
    // A message whose subject holds this text loses its connection the first time.
    QString dropMarker;
};

class Servers {
public:
    explicit Servers(Options options = {});
    ~Servers();
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    bool ok = false;
    int smtpPort = 0, pop3Port = 0;
    QString user = QStringLiteral("buchhaltung"), password;
    // The authority that signed the servers' certificate (not among the system's).
    QString caFile;
    QString dir;

    QList<Event> events() const;
    QList<Event> messages() const;
    // Dovecot's log (logins, logouts).
    QString pop3Log() const;
    // Ends the POP3 server (a dead login server).
    void stopPop3();

private:
    bool start(Options options);
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_smtp = nullptr, *m_pop3 = nullptr;
};

} // namespace testmail
