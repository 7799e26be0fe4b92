/*
 * Starts an SMTP recorder and a Dovecot POP3 server as child processes in a temporary folder and
 * reads back what they wrote there. Construction makes the certificates and configuration first,
 * then launches both servers and waits until their ports answer. The SMTP side reports through a
 * file with one JSON object per line, which is parsed anew on each query, so a test sees whatever
 * has arrived by then. Destruction ends the processes before the folder is removed.
 */
#include "tests/support/MailServers.h"

#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testmail {

namespace {
// Port 0 lets the system pick a free port. The listening socket closes on return, which frees the
// number for the server about to start.
int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Tries up to 100 times, each with at most 200 ms for connecting and a 100 ms pause, so about 30
// seconds in the worst case. A process that has already ended stops the wait early.
bool WaitForPort(int port, QProcess* p) {
    for (int i = 0; i < 100; ++i) {
        if (p->state() == QProcess::NotRunning) return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (s.waitForConnected(200)) return true;
        QThread::msleep(100);
    }
    return false;
}

// A program that cannot be started counts as a failure like a nonzero exit code or a run of more
// than 30 seconds.
bool Run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
}

// A server ends with the test program, also when that crashes.
QProcess* NewServerProcess() {
    auto* p = new QProcess;
    // Runs in the child between fork and exec; the death signal setting survives the exec, so it
    // holds for the server program.
    p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return p;
}

// Asks politely for 5 seconds, then kills. The pointer is taken by reference and nulled, so a
// second call does nothing, as when a test has used stopPop3 and the destructor follows.
void Stop(QProcess*& p) {
    if (!p) return;
    p->terminate();
    if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(2000);
    }
    delete p;
    p = nullptr;
}
} // namespace

QString Event::header(const QString& name) const {
    const QString text = QString::fromLatin1(data);
    // The blank line ends the headers, so text in the body is not mistaken for one. Without a
    // blank line the index is -1 and left() returns the whole text.
    const int end = text.indexOf(QLatin1String("\r\n\r\n"));
    const QStringList lines = text.left(end).split(QLatin1String("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(name + QLatin1Char(':'), Qt::CaseInsensitive)) continue;
        QString value = lines[i].mid(name.size() + 1).trimmed();
        // Lines that begin with a blank or tab continue the header above them: "Subject: a"
        // followed by " b" gives "a b".
        while (i + 1 < lines.size() &&
               (lines[i + 1].startsWith(QLatin1Char(' ')) || lines[i + 1].startsWith(QLatin1Char('\t'))))
            value += QLatin1Char(' ') + lines[++i].trimmed();
        return value;
    }
    return {};
}

bool Event::hasHeader(const QString& name) const {
    const QString text = QString::fromLatin1(data);
    const QString head = text.left(text.indexOf(QLatin1String("\r\n\r\n")));
    // The line break put in front lets the very first header match too. Requiring it before the
    // name keeps "To" from being found inside "Reply-To".
    return (QLatin1String("\r\n") + head)
        .contains(QLatin1String("\r\n") + name + QLatin1Char(':'), Qt::CaseInsensitive);
}

Servers::Servers(Options options) {
    ok = start(options);
    if (!ok) ADD_FAILURE() << "mail servers did not start; log in " << dir.toStdString();
}

Servers::~Servers() {
    // The recorder writes each event at once, so it may simply be killed; Dovecot ends its
    // children itself. Both end side by side.
    if (m_smtp) m_smtp->kill();
    if (m_pop3) m_pop3->terminate();
    Stop(m_smtp);
    Stop(m_pop3);
}

bool Servers::start(Options options) {
    // Dovecot's own users read the account and certificate: a folder of its own, open to read.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qdr-mail-XXXXXX"));
    dir = m_dir->path();
    // Qt writes these rights as one hex digit each for owner, user, group and others, so 0x7755 is
    // what chmod calls 755.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7755));
    QDir().mkpath(dir + QStringLiteral("/run"));
    QDir().mkpath(dir + QStringLiteral("/state"));
    QDir().mkpath(dir + QStringLiteral("/mail"));
    // Open to all for writing, since mail may be handled under another user than the one running
    // the test.
    QFile::setPermissions(dir + QStringLiteral("/mail"), QFileDevice::Permissions(0x7777));
    // A new number for each start, written in base 36. It holds letters and digits only, so it
    // cannot break the colon-separated passwd line below.
    password = QString::number(QRandomGenerator::global()->generate64(), 36);
    caFile = dir + QStringLiteral("/ca.crt");
    const QString openssl = QStringLiteral("openssl");
    Write(dir + QStringLiteral("/ext"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // The order is fixed: the authority signs itself, the server's key and request follow, and
    // then the authority signs the request. The file names are relative because Run works inside
    // the folder, and the first failing step skips the rest.
    if (!Run(openssl,
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
              QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
              QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.crt"),
              QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
              QStringLiteral("/CN=Quandrel Test CA")},
             dir) ||
        !Run(openssl,
             {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
              QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
              QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
              QStringLiteral("/CN=localhost")},
             dir) ||
        !Run(openssl,
             {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
              QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
              QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
              QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext")},
             dir))
        return false;
    // Dovecot reads its key as its own user.
    QFile::setPermissions(dir + QStringLiteral("/server.key"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    smtpPort = FreePort();
    QStringList smtpArgs = {QStringLiteral(QDR_SMTP_RECORDER),
                            QStringLiteral("--port"),
                            QString::number(smtpPort),
                            QStringLiteral("--out"),
                            dir + QStringLiteral("/smtp.jsonl"),
                            QStringLiteral("--user"),
                            user,
                            QStringLiteral("--password"),
                            password};
    // Only the recorder's use of the certificate is optional; it is made in any case because
    // Dovecot needs it.
    if (options.smtpTls)
        smtpArgs << QStringLiteral("--cert") << dir + QStringLiteral("/server.crt") << QStringLiteral("--key")
                 << dir + QStringLiteral("/server.key");
    if (!options.dropMarker.isEmpty()) smtpArgs << QStringLiteral("--drop") << options.dropMarker;
    m_smtp = NewServerProcess();
    m_smtp->setStandardOutputFile(dir + QStringLiteral("/smtp.log"));
    // Both streams share one file, so the error stream appends instead of truncating it.
    m_smtp->setStandardErrorFile(dir + QStringLiteral("/smtp.log"), QIODevice::Append);
    // Debian's interpreter: the one first in PATH may lack the aiosmtpd module.
    m_smtp->start(QStringLiteral("/usr/bin/python3"), smtpArgs);

    pop3Port = FreePort();
    Write(dir + QStringLiteral("/passwd"),
          (user + QStringLiteral(":{PLAIN}") + password + QLatin1Char('\n')).toUtf8());
    // %1 is the folder, %2 the POP3 port, %3 and %4 the user and group for the mail. QString::arg
    // replaces numbered markers only, so %u reaches Dovecot, which puts the login name there. Port
    // 0 switches the pop3s listener off, leaving STLS on the plain port. Dovecot refuses mail
    // access as root, so a root run uses 65534, while an ordinary user keeps his own ids because
    // he cannot change to others.
    const QString conf = QStringLiteral(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = yes
ssl_cert = <%1/server.crt
ssl_key = <%1/server.key
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN %1/passwd
}
userdb {
  driver = static
  args = uid=%3 gid=%4 home=%1/mail/%u
}
mail_location = maildir:%1/mail/%u
service pop3-login {
  inet_listener pop3 {
    port = %2
  }
  inet_listener pop3s {
    port = 0
  }
}
)")
                             .arg(dir)
                             .arg(pop3Port)
                             .arg(getuid() == 0 ? 65534 : getuid())
                             .arg(getuid() == 0 ? 65534 : getgid());
    Write(dir + QStringLiteral("/dovecot.conf"), conf.toUtf8());
    m_pop3 = NewServerProcess();
    m_pop3->setStandardOutputFile(dir + QStringLiteral("/dovecot.out"));
    m_pop3->setStandardErrorFile(dir + QStringLiteral("/dovecot.out"), QIODevice::Append);
    // With -F Dovecot stays in the foreground. Otherwise it would detach, and the process watched
    // here would end although the server runs.
    m_pop3->start(QStringLiteral("/usr/sbin/dovecot"),
                  {QStringLiteral("-F"), QStringLiteral("-c"), dir + QStringLiteral("/dovecot.conf")});
    // Both servers are already starting at this point, so the second wait overlaps with the first.
    return WaitForPort(smtpPort, m_smtp) && WaitForPort(pop3Port, m_pop3);
}

QList<Event> Servers::events() const {
    QList<Event> out;
    QFile f(dir + QStringLiteral("/smtp.jsonl"));
    // No file yet means that nothing was recorded, so the list is simply empty.
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        Event e;
        e.event = o.value(QLatin1String("event")).toString();
        e.mechanism = o.value(QLatin1String("mechanism")).toString();
        e.ok = o.value(QLatin1String("ok")).toBool();
        e.tls = o.value(QLatin1String("tls")).toBool();
        e.auth = o.value(QLatin1String("auth")).toBool();
        e.from = o.value(QLatin1String("from")).toString();
        for (const QJsonValue& v : o.value(QLatin1String("to")).toArray())
            e.to << v.toString();
        // Latin-1 maps each character up to 255 to one byte, and header() converts back the same
        // way, so the raw bytes of a message survive.
        e.data = o.value(QLatin1String("data")).toString().toLatin1();
        out << e;
    }
    return out;
}

QList<Event> Servers::messages() const {
    QList<Event> out;
    for (const Event& e : events())
        if (e.event == QLatin1String("message")) out << e;
    return out;
}

QString Servers::pop3Log() const {
    QFile f(dir + QStringLiteral("/dovecot.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// pop3Port keeps its value, so a client can still be pointed at the port where nothing listens any
// more.
void Servers::stopPop3() {
    Stop(m_pop3);
}

} // namespace testmail
