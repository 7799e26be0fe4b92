/*
 * Sends mails over one curl connection that stays open between messages. Connect logs in with a
 * NOOP, Send uploads one message on the same handle and may be repeated, Disconnect ends the
 * session.
 */
#include "platform/net/Smtp.h"

#include "platform/net/CurlSession.h"

#include <curl/curl.h>

#include <cstring>

namespace net {

namespace {
struct Upload {
    const QByteArray* data;
    qsizetype pos = 0;
};

// Hands curl the next piece: with 10 bytes left and room for 16 it copies 10, and the next call
// returns 0, which curl takes as the end.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const qsizetype n = qMin(qsizetype(size * count), u->data->size() - u->pos);
    std::memcpy(buffer, u->data->constData() + u->pos, size_t(n));
    u->pos += n;
    return size_t(n);
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
};
} // namespace

SmtpClient::SmtpClient() : m_session(std::make_unique<detail::CurlSession>()) {}
SmtpClient::~SmtpClient() = default;

void SmtpClient::Connect() {
    CURL* c = m_session->Open(QStringLiteral("smtp"), Server, Login, AuthLogin);
    // Looks at Progress on each call, so a callback set after Connect works too; without one the
    // transfer goes on.
    m_session->Progress = [this](qint64 sent, qint64 total) { return !Progress || Progress(sent, total); };
    if (AuthLogin) curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    // NOOP opens the session (hello, TLS, login) without a message; the connection stays.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    try {
        m_session->Perform(QStringLiteral("Verbindung mit SMTP Server %1 fehlgeschlagen").arg(Server.host));
    } catch (...) {
        m_session->Close();
        throw;
    }
    // Undoes the NOOP settings; otherwise Send would run that command again and upload nothing.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
}

void SmtpClient::Send(const QString& from, const QStringList& recipients, const QByteArray& message) {
    CURL* c = m_session->Handle();
    if (!c) throw MailTransferError(QStringLiteral("Nicht mit dem SMTP Server verbunden"));
    const QByteArray sender = QByteArray('<' + from.toUtf8() + '>');
    SList rcpt;
    QList<QByteArray> keep;
    for (const QString& r : recipients) {
        keep << QByteArray('<' + r.toUtf8() + '>');
        rcpt.list = curl_slist_append(rcpt.list, keep.last().constData());
    }
    // curl keeps pointers to this and to the recipient list, so both must outlive Perform.
    Upload upload{&message};
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.list);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // Clears those pointers on success and on failure, as the locals behind them end with this
    // call.
    auto reset = [c] {
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    };
    try {
        m_session->Perform(QStringLiteral("Senden der E-Mail fehlgeschlagen"));
    } catch (...) {
        reset();
        throw;
    }
    reset();
}

void SmtpClient::Disconnect() {
    m_session->Close();
}

bool SmtpClient::Connected() const {
    return m_session->IsOpen();
}

} // namespace net
