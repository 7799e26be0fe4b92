/*
 * Turns a MailMessage into the bytes of a MIME mail with GMime. BuildMime reads the attachments,
 * lets MailCharset pick one charset for subject, sender name and body, then sets headers and parts
 * and writes the message into a memory stream. GMime objects are reference-counted: a container
 * takes its own reference to what it is given, so the local one is dropped afterwards, by Ptr or
 * by hand.
 */
#include "platform/net/MimeMessage.h"

#include "platform/Cp1252.h"
#include "platform/net/MailTransfer.h"

#include <QFile>
#include <QFileInfo>

#include <gmime/gmime.h>

namespace net {

namespace {
// The text in the charset MailCharset chose for it.
QByteArray Encode(const QString& text, const QString& charset) {
    if (charset == QLatin1String("UTF-8")) return text.toUtf8();
    // The one table serves both single-byte charsets: MailCharset answers ISO-8859-1 just for text
    // without U+0080 to U+009F, the range where the two differ.
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(char(cp1252::byteOf(c.unicode())));
    return out;
}

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T> using Ptr = std::unique_ptr<T, Unref>;

// The local static runs the initialiser once, even when two threads arrive together.
void InitGMime() {
    static const bool done = [] {
        g_mime_init();
        return true;
    }();
    (void)done;
}

// An empty name passes as null, which gives a bare address without a display name; charset is the
// one GMime encodes the name in.
void AddMailbox(GMimeMessage* msg, GMimeAddressType type, const QString& name, const QString& address,
                const QByteArray& charset) {
    InternetAddress* ia = internet_address_mailbox_new(name.isEmpty() ? nullptr : name.toUtf8().constData(),
                                                       address.toUtf8().constData());
    internet_address_set_charset(ia, charset.constData());
    internet_address_list_add(g_mime_message_get_addresses(msg, type), ia);
    g_object_unref(ia);
}

// Gives back a new part whose one reference the caller must release. The base64 encoding is
// applied when the message is written; the wrapper holds the raw bytes.
GMimeObject* FilePart(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw MailFileError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(path));
    const QByteArray data = f.readAll();
    const bool pdf = path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
    GMimePart* part = g_mime_part_new_with_type("application", pdf ? "pdf" : "octet-stream");
    Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
    Ptr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
    g_mime_part_set_filename(part, QFileInfo(path).fileName().toUtf8().constData());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_OBJECT(part);
}
} // namespace

// Latin-1 characters pass at once, others are looked up: "Grüße" stays ISO-8859-1, "5 €" needs
// windows-1252, and "Łódź" has no byte for Ł there, so the answer is UTF-8 at that character.
QString MailCharset(const QString& text) {
    bool needs1252 = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u <= 0xFF && !(u >= 0x80 && u < 0xA0)) continue;
        if (cp1252::byteOf(u) < 0) return QStringLiteral("UTF-8");
        needs1252 = true;
    }
    return needs1252 ? QStringLiteral("windows-1252") : QStringLiteral("ISO-8859-1");
}

bool HasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

QByteArray BuildMime(const MailMessage& m) {
    InitGMime();
    // Read the files first: a missing one fails before anything is built.
    QList<GMimeObject*> files;
    try {
        for (const QString& path : m.attachments)
            files << FilePart(path);
    } catch (...) {
        // A later file that fails must not leak the parts already made, which no message owns yet.
        for (GMimeObject* f : files)
            g_object_unref(f);
        throw;
    }

    // One charset for all three: a euro sign in the subject alone moves the body to windows-1252
    // as well.
    const QString charsetName = MailCharset(m.subject + m.body + m.fromName);
    const QByteArray charset = charsetName.toLatin1();
    Ptr<GMimeMessage> msg(g_mime_message_new(TRUE));
    AddMailbox(msg.get(), GMIME_ADDRESS_TYPE_FROM, m.fromName, m.fromAddress, charset);
    if (!m.replyTo.isEmpty()) AddMailbox(msg.get(), GMIME_ADDRESS_TYPE_REPLY_TO, {}, m.replyTo, charset);
    for (const QString& to : m.to)
        AddMailbox(msg.get(), GMIME_ADDRESS_TYPE_TO, {}, to, charset);
    g_mime_message_set_subject(msg.get(), m.subject.toUtf8().constData(), charset.constData());
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(msg.get(), now);
    g_date_time_unref(now);
    const int at = m.fromAddress.indexOf(QLatin1Char('@'));
    const QByteArray domain = at >= 0 ? m.fromAddress.mid(at + 1).toUtf8() : QByteArray("localhost");
    char* id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(msg.get(), id);
    g_free(id);
    g_mime_object_set_header(GMIME_OBJECT(msg.get()), "X-Mailer", "Quandrel", nullptr);

    GMimeTextPart* text = g_mime_text_part_new_with_subtype(m.html ? "html" : "plain");
    // Encoded with the same name that the part's charset header states below; a mismatch would
    // garble umlauts.
    const QByteArray body = Encode(m.body, charsetName);
    Ptr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(body.constData(), size_t(body.size())));
    Ptr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(text), wrapper.get());
    g_mime_text_part_set_charset(text, charset.constData());
    g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);

    if (files.isEmpty()) {
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(text));
    } else {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, GMIME_OBJECT(text));
        for (GMimeObject* f : files) {
            g_mime_multipart_add(mixed, f);
            g_object_unref(f);
        }
        g_mime_message_set_mime_part(msg.get(), GMIME_OBJECT(mixed));
        g_object_unref(mixed);
    }
    g_object_unref(text);

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    Ptr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(msg.get()), options, out.get());
    g_mime_format_options_free(options);
    // The array stays the stream's property, so it is copied before out lets go of it.
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    // GMime writes iconv's name into encoded words; readers know the label better.
    const qsizetype headEnd = result.indexOf("\r\n\r\n");
    // Replaced in the head alone; the same characters in a body stay as they are.
    QByteArray head = result.left(headEnd);
    head.replace("=?CP1252?", "=?windows-1252?");
    return head + result.mid(headEnd);
}

} // namespace net
