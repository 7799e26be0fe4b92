// SMTP and POP3 against real servers on loopback.
#include "platform/net/MimeMessage.h"
#include "platform/net/Pop3.h"
#include "platform/net/Smtp.h"
#include "tests/support/MailServers.h"

#include <gtest/gtest.h>

using namespace net;
using testmail::Servers;

namespace {
// With trustTestCa false the login names no CA file, so the test server's certificate cannot be
// verified.
MailLogin LoginOf(const Servers& s, const QString& password, bool trustTestCa = true) {
    return MailLogin{s.user, password, trustTestCa ? s.caFile : QString()};
}

// The To header is the same for each mail, whatever recipients are passed to Send. That lets a
// test tell the envelope's recipients from the header's.
QByteArray SimpleMail(const QString& subject) {
    MailMessage m;
    m.fromAddress = QStringLiteral("info@hoster.example");
    m.to = {QStringLiteral("kunde@example.org")};
    m.subject = subject;
    m.body = QStringLiteral("Hallo");
    return BuildMime(m);
}
} // namespace

TEST(Smtp, AuthLoginOnlyWhenAskedAndManyMessagesOverOneConnection) {
    for (bool auth : {true, false}) {
        // Fresh servers for each round, so the recorded events belong to one setting of AuthLogin.
        Servers s;
        ASSERT_TRUE(s.ok);
        SmtpClient smtp;
        smtp.Server = {QStringLiteral("127.0.0.1"), s.smtpPort};
        // The login data is set in both rounds; only AuthLogin decides whether it is used.
        smtp.Login = LoginOf(s, s.password);
        smtp.AuthLogin = auth;
        smtp.Connect();
        EXPECT_TRUE(smtp.Connected());
        smtp.Send(QStringLiteral("info@hoster.example"), {QStringLiteral("kunde@example.org")},
                  SimpleMail(QStringLiteral("Eins")));
        smtp.Send(QStringLiteral("info@hoster.example"),
                  {QStringLiteral("a@example.org"), QStringLiteral("b@example.org")},
                  SimpleMail(QStringLiteral("Zwei")));
        smtp.Disconnect();
        const QList<testmail::Event> all = s.events();
        const QList<testmail::Event> msgs = s.messages();
        ASSERT_EQ(msgs.size(), 2) << "auth " << auth;
        EXPECT_EQ(msgs[0].header(QStringLiteral("Subject")), QStringLiteral("Eins"));
        EXPECT_EQ(msgs[1].to,
                  (QStringList{QStringLiteral("a@example.org"), QStringLiteral("b@example.org")}));
        EXPECT_EQ(msgs[1].from, QStringLiteral("info@hoster.example"));
        // One login for both messages, and only when asked; always after STARTTLS.
        int logins = 0;
        for (const auto& e : all)
            if (e.event == QLatin1String("auth")) {
                ++logins;
                EXPECT_EQ(e.mechanism, QStringLiteral("LOGIN"));
                EXPECT_TRUE(e.tls && e.ok);
            }
        // This count also guards the loop above, which checks nothing when no login was recorded.
        EXPECT_EQ(logins, auth ? 1 : 0);
        for (const auto& m : msgs) {
            EXPECT_TRUE(m.tls);
            EXPECT_EQ(m.auth, auth);
        }
    }
}

TEST(Smtp, AnUntrustedCertificateGetsNoLoginAndAWrongPasswordIsATransferError) {
    Servers s;
    ASSERT_TRUE(s.ok);
    SmtpClient smtp;
    smtp.Server = {QStringLiteral("127.0.0.1"), s.smtpPort};
    smtp.AuthLogin = true;
    // The password is right here, so the certificate is the only reason for Connect to fail.
    smtp.Login = LoginOf(s, s.password, false);
    try {
        smtp.Connect();
        ADD_FAILURE() << "connected to an unverified server";
    } catch (const MailTransferError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("SMTP"))) << e.message().toStdString();
        // The error text may reach a user or a log, so it must not carry the password.
        EXPECT_FALSE(e.message().contains(s.password));
    }
    EXPECT_FALSE(smtp.Connected());
    EXPECT_TRUE(s.events().isEmpty()) << "no login, nothing sent in plain text";

    // The same client is used again after the failed attempt. Now the CA is known, so the
    // connection gets as far as the login.
    smtp.Login = LoginOf(s, QStringLiteral("falsch-geraten"));
    EXPECT_THROW(smtp.Connect(), MailTransferError);
    // The first attempt left no event, so this single one is the refused login.
    ASSERT_EQ(s.events().size(), 1);
    EXPECT_FALSE(s.events()[0].ok);
}

TEST(Smtp, WithoutStartTlsTheServerGetsPlainTextAndTheProgressCanEndATransfer) {
    Servers s({.smtpTls = false, .dropMarker = {}});
    ASSERT_TRUE(s.ok);
    SmtpClient smtp;
    smtp.Server = {QStringLiteral("127.0.0.1"), s.smtpPort};
    // Login data and a CA file are given, but the server offers no TLS and the mail still goes
    // out.
    smtp.Login = LoginOf(s, s.password);
    qint64 seen = 0;
    // Called with the bytes sent so far; returning true lets the transfer go on. The highest value
    // is kept and must end at exactly the size of the mail, so the envelope commands are not
    // counted.
    smtp.Progress = [&](qint64 sent, qint64) {
        seen = qMax(seen, sent);
        return true;
    };
    smtp.Connect();
    const QByteArray mail = SimpleMail(QStringLiteral("Klartext"));
    smtp.Send(QStringLiteral("info@hoster.example"), {QStringLiteral("kunde@example.org")}, mail);
    ASSERT_EQ(s.messages().size(), 1);
    EXPECT_FALSE(s.messages()[0].tls);
    EXPECT_EQ(seen, mail.size());

    // Returning false breaks off the transfer, which Send reports as a MailTransferError.
    smtp.Progress = [](qint64, qint64) { return false; };
    EXPECT_THROW(
        smtp.Send(QStringLiteral("info@hoster.example"), {QStringLiteral("kunde@example.org")}, mail),
        MailTransferError);
    // Still the one message from before: the broken-off mail was not delivered in part.
    EXPECT_EQ(s.messages().size(), 1);
}

TEST(Pop3, LogsInAfterStlsAndAWrongPasswordGivesTheServersWords) {
    Servers s;
    ASSERT_TRUE(s.ok);
    Pop3Client pop;
    pop.Server = {QStringLiteral("127.0.0.1"), s.pop3Port};
    pop.Login = LoginOf(s, s.password);
    // Connect also logs in, as the server's log shows below; no mailbox command is needed for
    // that.
    pop.Connect();
    EXPECT_TRUE(pop.Connected());
    // The session is closed before the log is read.
    pop.Disconnect();
    const QString log = s.pop3Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Login: user=<%1>").arg(s.user))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String(", TLS"))) << log.toStdString();

    pop.Login = LoginOf(s, QStringLiteral("falsch-geraten"));
    // Caught by hand instead of with EXPECT_THROW, because the wording matters: it starts with the
    // client's own German text and includes the server's reply, which POP3 begins with "-ERR" on
    // failure.
    try {
        pop.Connect();
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const MailTransferError& e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Anmeldung am POP3 Server")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("-ERR"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("falsch-geraten")));
    }
    // A refused login must not leave the client counted as connected, although the server was
    // reached.
    EXPECT_FALSE(pop.Connected());
}
