#pragma once
// A mail as the outbox sends it, made into its MIME text: plain text or HTML in ISO-8859-1, or
// windows-1252 when the text holds characters only that has (the euro sign, typographic
// quotes); subject and names RFC 2047 encoded; files attached in base64. Blind copies are no
// part of the text: they go into the envelope only.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace net {

struct MailMessage {
    QString fromName, fromAddress;
    QString replyTo;
    QStringList to;
    QString subject, body;
    bool html = false;
    // Full paths of the files to attach, in order.
    QStringList attachments;
};

// "ISO-8859-1" when the text fits, "windows-1252" when it needs that, else "UTF-8".
QString MailCharset(const QString& text);
// The message with CRLF line ends and "X-Mailer: Quandrel". An attachment that cannot be read
// rises as MailFileError.
QByteArray BuildMime(const MailMessage& message);
// Whether the text holds a carriage return, a line feed or another control character (refused in
// addresses: it would start a header or command of its own).
bool HasControlCharacter(const QString& text);

} // namespace net
