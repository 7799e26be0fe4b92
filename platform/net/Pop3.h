#pragma once
// A POP3 login, as the SMTP server of some providers asks for before it relays: connect (STLS
// when the server offers it), log in and quit. Nothing is fetched.
#include "platform/net/MailTransfer.h"

#include <memory>

namespace net {
namespace detail {
class CurlSession;
}

class Pop3Client {
public:
    Pop3Client();
    ~Pop3Client();

    MailServer Server;
    MailLogin Login;

    // Connects and logs in; a failure rises as MailTransferError.
    void Connect();
    void Disconnect();
    bool Connected() const;

private:
    std::unique_ptr<detail::CurlSession> m_session;
};

} // namespace net
