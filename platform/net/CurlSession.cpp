/*
 * Wraps a libcurl handle for mail transfers and turns failures into readable exceptions. Open()
 * sets what all transfers share, the caller adds its own options to the handle, and Perform() can
 * then run repeatedly until Close(). Two static callbacks get the object's address from libcurl:
 * one notes the server's last reply for error messages, the other reports progress and can stop
 * the transfer.
 */
#include "platform/net/CurlSession.h"

#include <curl/curl.h>

namespace net::detail {

namespace {
struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
} // namespace

CurlSession::CurlSession() {
    // A static local runs libcurl's global start once per process, with the first session.
    static GlobalInit init;
}

CurlSession::~CurlSession() {
    Close();
}

CURL* CurlSession::Open(const QString& scheme, const MailServer& server, const MailLogin& login,
                        bool authenticate) {
    Close();
    m_curl = curl_easy_init();
    if (!m_curl) throw MailTransferError(QStringLiteral("Die Mail-Bibliothek konnte nicht starten."));
    m_url = QStringLiteral("%1://%2:%3/").arg(scheme, server.host).arg(server.port).toUtf8();
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
    // libcurl writes into this buffer during transfers, so it has to live as long as the handle.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
    // Keeps libcurl from using signals for timeouts, which would disturb programs with several
    // threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    // TLS when the server offers it, verified; a server without it gets plain text.
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!login.caFile.isEmpty()) {
        m_caFile = login.caFile.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.constData());
    }
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, 30L);
    if (authenticate) {
        m_user = login.user.toUtf8();
        m_password = login.password.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_password.constData());
    }
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &CurlSession::Debug);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, this);
    // libcurl calls the debug function only in verbose mode, and the progress function only with
    // NOPROGRESS at 0.
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CurlSession::XferInfo);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    return m_curl;
}

int CurlSession::Debug(CURL*, int type, char* data, size_t size, void* self) {
    if (type != CURLINFO_HEADER_IN) return 0;
    // The data has no terminating zero, so the size is passed along.
    QByteArray line(data, qsizetype(size));
    line = line.trimmed();
    if (!line.isEmpty()) static_cast<CurlSession*>(self)->m_lastReply = line.left(200);
    return 0;
}

int CurlSession::XferInfo(void* self, long long, long long, long long ultotal, long long ulnow) {
    auto* s = static_cast<CurlSession*>(self);
    // A result other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Perform()
    // reports as "abgebrochen".
    if (s->Progress && !s->Progress(ulnow, ultotal)) return 1;
    return 0;
}

void CurlSession::Perform(const QString& doing) {
    if (!m_curl) throw MailTransferError(doing + QStringLiteral(": keine Verbindung"));
    // The handle is reused, so text left from an earlier transfer must not appear in a new error.
    m_error[0] = 0;
    m_lastReply.clear();
    const CURLcode rc = curl_easy_perform(m_curl);
    if (rc == CURLE_OK) return;
    QString detail = QString::fromUtf8(m_error).trimmed();
    // The error buffer can stay empty; the general text for the code then stands in.
    if (detail.isEmpty()) detail = QString::fromUtf8(curl_easy_strerror(rc));
    if (rc == CURLE_ABORTED_BY_CALLBACK) detail = QStringLiteral("abgebrochen");
    // A refusal is the server's own words; other failures (connect, TLS) have no reply to add.
    const bool refused = rc == CURLE_LOGIN_DENIED || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR ||
                         rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_QUOTE_ERROR;
    if (refused && !m_lastReply.isEmpty())
        detail += QStringLiteral(" (Antwort des Servers: %1)").arg(QString::fromLatin1(m_lastReply));
    throw MailTransferError(doing + QStringLiteral(": ") + detail);
}

void CurlSession::Close() {
    if (!m_curl) return;
    // Saying goodbye to the server can still call the callbacks, so the object must be intact
    // here.
    curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    // Overwriting comes first, since clear() lets go of the buffer.
    m_password.fill('\0');
    m_password.clear();
}

} // namespace net::detail
