#pragma once
// SMTP sending over one connection for many messages: STARTTLS when the server offers it
// (verified), AUTH LOGIN when asked, no read time-out. The progress callback sees the bytes
// sent and may end the transfer.
#include "platform/net/MailTransfer.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

namespace net {
namespace detail {
class CurlSession;
}

class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();

    MailServer Server;
    MailLogin Login;
    // AUTH LOGIN with Login's user and password; off: no authentication.
    bool AuthLogin = false;
    // Bytes of the current message sent so far and in all; false ends the transfer.
    std::function<bool(qint64 sent, qint64 total)> Progress;

    // Connects, says hello, starts TLS and authenticates; failures rise as MailTransferError.
    void Connect();
    // One message (with CRLF line ends) to every envelope recipient over the open connection.
    void Send(const QString& from, const QStringList& recipients, const QByteArray& message);
    void Disconnect();
    bool Connected() const;

private:
    std::unique_ptr<detail::CurlSession> m_session;
};

} // namespace net
