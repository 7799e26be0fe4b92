#pragma once
// One libcurl handle that keeps its connection between transfers, for the SMTP and POP3
// clients. Internal to platform/net.
#include "platform/net/MailTransfer.h"

#include <QByteArray>

#include <functional>

typedef void CURL;

namespace net::detail {

class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // A new handle (the old one, if any, says goodbye to its server first).
    CURL* Open(const QString& scheme, const MailServer& server, const MailLogin& login, bool authenticate);
    CURL* Handle() const { return m_curl; }
    // Runs the prepared transfer; a failure rises as MailTransferError with what was being done.
    void Perform(const QString& doing);
    // Ends the connection (QUIT) and the handle.
    void Close();
    bool IsOpen() const { return m_curl != nullptr; }

    // Bytes sent so far and in all; false ends the transfer.
    std::function<bool(qint64 sent, qint64 total)> Progress;

private:
    static int Debug(CURL*, int type, char* data, size_t size, void* self);
    static int XferInfo(void* self, long long dltotal, long long dlnow, long long ultotal, long long ulnow);
    CURL* m_curl = nullptr;
    char m_error[256] = {};
    // The server's last reply line, for the message of a failure (what we send is not kept).
    QByteArray m_lastReply;
    QByteArray m_url, m_user, m_password, m_caFile;
};

} // namespace net::detail
