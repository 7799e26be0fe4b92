// The message text the outbox hands to the SMTP server.
#include "platform/net/MailTransfer.h"
#include "platform/net/MimeMessage.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace net;

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Header block and body of a built message.
QString Head(const QByteArray& mime) {
    // Latin-1 maps each byte to one character, so nothing is lost or merged whatever charset the
    // message uses.
    const QString t = QString::fromLatin1(mime);
    // Returns the headers only, without the CRLF that ends the last one. If there is no empty
    // line, indexOf gives -1 and left returns the whole text.
    return t.left(t.indexOf(QLatin1String("\r\n\r\n")));
}

// The file is closed, and so fully written, when f goes out of scope on return; BuildMime can then
// read it by the path.
QString WriteFile(const QString& name, const QByteArray& data) {
    const QString path = testdb::tempDir() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}
} // namespace

TEST(MailCharset, LatinOneWhereItFitsWindows1252ForTheEuroAndTypographicQuotes) {
    // The narrowest charset that holds the whole text wins. Umlauts and ß fit ISO-8859-1; the euro
    // sign, the low quotes and the dash need windows-1252; Japanese fits neither and goes as
    // UTF-8.
    const struct {
        const char* text;
        const char* charset;
    } cases[] = {
        {"Rechnung", "ISO-8859-1"},
        {"Grüße aus Köln, Maß", "ISO-8859-1"},
        {"Betrag: 2.500,00 €", "windows-1252"},
        {"„Angebot“ – gültig", "windows-1252"},
        {"日本", "UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailCharset(S(c.text)), QLatin1String(c.charset)) << c.text;
}

TEST(MimeMessage, HeadersCarrySenderReplyToRecipientAndEncodedSubjectButNoBlindCopy) {
    MailMessage m;
    m.fromName = S("Müller Hosting");
    m.fromAddress = QStringLiteral("rechnung@mueller.example");
    m.replyTo = QStringLiteral("antwort@mueller.example");
    m.to = {QStringLiteral("kunde@example.org")};
    m.subject = S("Ihre Rechnung für März");
    m.body = S("Sehr geehrte Damen und Herren,\nanbei die Rechnung über 2.500,00 €.");
    const QByteArray mime = BuildMime(m);
    const QString head = Head(mime);
    EXPECT_TRUE(head.contains(QLatin1String("\r\nX-Mailer: Quandrel"))) << head.toStdString();
    EXPECT_TRUE(head.contains(QLatin1String("<rechnung@mueller.example>")));
    // Subject and body get their charsets separately: this subject fits Latin-1, while the euro
    // sign moves the body to windows-1252. Plain words ahead of the first umlaut stay readable,
    // and encoding starts at "für".
    EXPECT_TRUE(head.contains(QLatin1String("Subject: Ihre Rechnung =?iso-8859-1?"))) << head.toStdString();
    // FC is ü in Latin-1. Only the word that needs it is encoded; "Hosting" stays plain.
    EXPECT_TRUE(head.contains(QLatin1String("From: =?iso-8859-1?q?M=FCller?= Hosting")));
    EXPECT_TRUE(head.contains(QLatin1String("Reply-To: antwort@mueller.example")));
    EXPECT_TRUE(head.contains(QLatin1String("To: kunde@example.org")));
    EXPECT_TRUE(head.contains(QLatin1String("charset=windows-1252"))) << head.toStdString();
    EXPECT_FALSE(head.contains(QLatin1String("\nBcc:"), Qt::CaseInsensitive));
    // 80 is the euro sign's byte in windows-1252. It may appear only in its escaped form, so that
    // the body stays 7-bit.
    EXPECT_FALSE(mime.contains('\x80')) << "the body goes quoted-printable";
    EXPECT_TRUE(mime.contains("=80")) << "the euro sign as windows-1252";
    EXPECT_FALSE(QString::fromLatin1(mime).contains(QLatin1String("?2.500")));
    // Every line ends in CRLF.
    EXPECT_FALSE(QString::fromLatin1(mime).contains(QRegularExpression(QStringLiteral("[^\r]\n"))));

    // A euro sign in the subject goes as windows-1252, never as "?".
    m.subject = S("Gutschrift über 2.500,00 €");
    // The euro sign comes late in the subject, yet the encoded part starting at "über" already
    // names windows-1252: the charset is chosen for the whole subject.
    const QString euro = Head(BuildMime(m));
    EXPECT_TRUE(euro.contains(QLatin1String("Subject: Gutschrift =?windows-1252?Q?"))) << euro.toStdString();
}

TEST(MimeMessage, AttachmentsGoAsBase64AndAMissingFileIsAFileError) {
    const QByteArray pdf("%PDF-1.4\n\x01\x02\xff binary\n", 24);
    MailMessage m;
    m.fromAddress = QStringLiteral("a@example.org");
    m.to = {QStringLiteral("b@example.org")};
    m.subject = S("Grüße");
    m.body = QStringLiteral("<p>Hallo</p>");
    m.html = true;
    m.attachments = {WriteFile(QStringLiteral("RE_1001.pdf"), pdf),
                     WriteFile(QStringLiteral("EVN_RE_1001.pdf"), "evn")};
    const QString text = QString::fromLatin1(BuildMime(m));
    EXPECT_TRUE(text.contains(QLatin1String("multipart/mixed")));
    EXPECT_TRUE(text.contains(QLatin1String("text/html; charset=iso-8859-1"), Qt::CaseInsensitive))
        << text.toStdString();
    // The name is the bare file name, without the temporary directory it was read from.
    EXPECT_TRUE(text.contains(QLatin1String("filename=RE_1001.pdf")));
    EXPECT_TRUE(text.contains(QLatin1String("filename=EVN_RE_1001.pdf")));
    // The data is short enough for its base64 text to fit on one line, so it can be looked for in
    // one piece.
    EXPECT_TRUE(text.contains(QString::fromLatin1(pdf.toBase64())));
    // Exactly two, one for each attachment; the HTML body is not sent as base64.
    EXPECT_EQ(text.count(QLatin1String("Content-Transfer-Encoding: base64")), 2);

    // This path was never written. Attachments are read while building, so the error comes from
    // BuildMime and not from adding the path.
    m.attachments << testdb::tempDir() + QStringLiteral("/fehlt.pdf");
    try {
        BuildMime(m);
        ADD_FAILURE() << "built without the file";
    } catch (const MailFileError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("fehlt.pdf")));
    }
}

TEST(MailAddresses, ControlCharactersAreFoundAndServerPortsParsed) {
    EXPECT_FALSE(HasControlCharacter(QStringLiteral("kunde@example.org")));
    // In a header, a line break inside an address would begin a new header line, as the first
    // sample shows with Bcc. A tab and the control byte 1 count as well.
    for (const char* bad : {"a@b.de\r\nBcc: x@y.de", "a@b.de\n", "a\t@b.de", "a\x01@b.de"})
        EXPECT_TRUE(HasControlCharacter(QString::fromLatin1(bad))) << bad;

    // Spaces around the text are dropped. A port that is not a number, or is above 65535 like
    // 70000, falls back to the given default of 25, while the host is still cut at the colon.
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"mail.example.org", "mail.example.org", 25},
        {" mail.example.org:2525 ", "mail.example.org", 2525},
        {"127.0.0.1:587", "127.0.0.1", 587},
        {"mail.example.org:abc", "mail.example.org", 25},
        {"mail.example.org:70000", "mail.example.org", 25},
    };
    for (const auto& c : cases) {
        const MailServer s = ParseMailServer(QLatin1String(c.text), 25);
        EXPECT_EQ(s.host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
    }
}
