/*
 * Logs in to a POP3 server through a CurlSession and fetches nothing: Connect opens the session
 * and sends a NOOP, Disconnect closes it.
 */
#include "platform/net/Pop3.h"

#include "platform/net/CurlSession.h"

#include <curl/curl.h>

namespace net {

Pop3Client::Pop3Client() : m_session(std::make_unique<detail::CurlSession>()) {}
Pop3Client::~Pop3Client() = default;

void Pop3Client::Connect() {
    CURL* c = m_session->Open(QStringLiteral("pop3"), Server, Login, true);
    // NOOP with no body: log in and list nothing.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    try {
        m_session->Perform(QStringLiteral("Anmeldung am POP3 Server %1 fehlgeschlagen").arg(Server.host));
    } catch (...) {
        // Closed before the error goes on, so a refused login leaves no session open.
        m_session->Close();
        throw;
    }
}

void Pop3Client::Disconnect() {
    m_session->Close();
}

bool Pop3Client::Connected() const {
    return m_session->IsOpen();
}

} // namespace net
