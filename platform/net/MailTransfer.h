#pragma once
// What the mail clients share: the one error of a failed transfer, server addresses as the
// settings hold them, and the login.
#include <QString>

#include <stdexcept>

namespace net {

// An error that carries the clerk's German text.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A mail transfer that failed: no connection, TLS refused or unverified, login refused, an
// unexpected reply, the connection lost. File problems are not of this kind.
class MailTransferError : public MessageError {
public:
    using MessageError::MessageError;
};

// An attachment that cannot be read.
class MailFileError : public MessageError {
public:
    using MessageError::MessageError;
};

struct MailServer {
    QString host;
    int port = 0;
};
// "host" or "host:port" (blanks around ignored); no port, or one that is no number from 1 to
// 65535, gives defaultPort.
MailServer ParseMailServer(const QString& text, int defaultPort);

struct MailLogin {
    QString user;
    // Given to the mail library's options only, never to a URL, a message or a log.
    QString password;
    // A CA file to verify the server against besides the system's CAs (empty: system only).
    QString caFile;
};

} // namespace net
