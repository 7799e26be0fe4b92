#pragma once
// The outbox: every mail the system sends is a row of EMAIL_AUSGANG, queued here by vouchers,
// dunning, reports and scripts without any window, and sent from the outbox window over one SMTP
// connection per press after a POP3 login. Newsletter rows go out at sending time to every
// address of their category in blind-copy batches. The module asks its questions through the
// message dialogs and tells status and progress through its signals.
#include "platform/net/MailTransfer.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace db {
class Database;
class DataSet;
class Table;
class Transaction;
} // namespace db
namespace dbctrls {
class DataSource;
}
namespace net {
class Pop3Client;
class SmtpClient;
struct MailMessage;
} // namespace net

// A mail that cannot be queued.
class EEmailCreateException : public net::MessageError {
public:
    using MessageError::MessageError;
};

// A row that cannot be sent as it stands (an address the mail would misread).
class EEmailSendException : public net::MessageError {
public:
    using MessageError::MessageError;
};

class TdmeMailAusgang : public QObject {
    Q_OBJECT
public:
    // Widths of EMAIL_AUSGANG.
    static constexpr int kSubjectWidth = 100, kAnWidth = 60, kAttachmentWidth = 255;

    explicit TdmeMailAusgang(QObject* owner = nullptr);
    ~TdmeMailAusgang() override;

    db::Table* ibtblEMails;
    dbctrls::DataSource* dsEMailAusgang;
    db::Table* ibtblNewsletterKat;
    dbctrls::DataSource* dsNewsletterKat;

    db::Database* Database() const { return m_database; }
    // Binds both tables to the database (closed).
    void SetDatabase(db::Database* database);
    // Opens the list filtered to unsent rows, and its category.
    void OpenData();

    // Appends one unsent row and returns its EMAILID. Attachment is a file name in the PDF folder
    // (kind 7: a full path), or with attachmentWithId a pattern whose one integer placeholder gets
    // the new id. An empty, too long or broken recipient raises EEmailCreateException and appends
    // nothing; a subject over 100 characters is cut. Posted in the given transaction, or in the
    // database's default one.
    int QueueEMail(int EmailArt, const QString& An, const QString& Subject, const QString& Body,
                   const QString& Attachment, const QDateTime& Datum, int MahnLaufID, int RechnungsLaufID,
                   int KundenNr, const QString& AbsenderAdresse, bool AttachmentWithID,
                   db::Transaction* transaction = nullptr);

    // The queueing step of a report mailed from the preview: kind 7 with the saved PDF's full
    // path, no run ids, posted in the database's default transaction.
    static int QueueReportMail(db::Database* database, const QString& an, const QString& subject,
                               const QString& body, const QString& pdfFile, int kundenNr = 0);

    // ---- sending ----
    // A CA file to verify the servers against besides the system's (QUANDREL_MAIL_CAFILE by default).
    QString CaFile;
    // The POP3 login, then the SMTP connection. False when the POP3 login failed (the clerk was
    // told the server's words); an SMTP failure rises.
    bool ConnectServers();
    void DisconnectServers();
    bool Connected() const;
    // One press of "Senden" (all = false) or "Alle Senden": connect, send, disconnect.
    void Press(bool all);
    // Sends the current row (asks first when it was sent already) and marks it sent.
    void SendCurrent();
    // Every unsent row from the last to the first; a transfer error asks whether to stop.
    void SendAllUnsent();
    // "Abbrechen": no further row of "Alle Senden".
    void CancelSending() { m_cancelRun = true; }
    // Ends a transfer under way (the window closes).
    void AbortTransfer() { m_abortTransfer = true; }
    bool Sending() const { return m_sending; }

    // "Nur ungesendete eMails anzeigen".
    void SetOnlyUnsent(bool only);
    bool OnlyUnsent() const { return m_onlyUnsent; }

    // The newsletter log of the last newsletter row sent.
    const QStringList& NewsletterLog() const { return m_log; }

    // ---- deleting ----
    // The file a row names, when it may be deleted: a regular file, for kinds other than 7 inside
    // the PDF folder; empty otherwise.
    QString DeletableFile(const QVariant& kind, const QString& attachment) const;
    // "Alte löschen": asks, asks for the date (today minus 60 days), deletes the rows before the
    // day after it and their files (a file a remaining row names stays).
    void DeleteOld(const QDate& today = QDate::currentDate());

    // The clerk's texts of a kind and a send status (others: empty).
    static QString KindText(const QVariant& kind);
    static QString StatusText(const QVariant& status);

Q_SIGNALS:
    void status(const QString& text);
    // Rows done of all in "Alle Senden" (percent, done, all).
    void overallProgress(int percent, int done, int total);
    // Bytes of the current mail sent so far (0: none under way).
    void mailProgress(qint64 bytes);
    // Newsletter: the step under way (1..3, 0 ended), the collecting and sending bars.
    void newsletterStep(int step);
    void newsletterProgress(int collectPercent, int sendPercent);
    // Newsletter sent: the log for the clerk to read.
    void newsletterLogReady(const QStringList& log);
    void busyChanged(bool busy);

private:
    struct Settings;
    Settings ReadSettings() const;
    QString PdfFolder(const Settings& s) const;
    void SendOrdinary(const Settings& s, int kind);
    void SendNewsletter(const Settings& s, int kind);
    void MarkSent();
    void Transfer(const net::MailMessage& message, const QStringList& envelope);
    void BeforeDelete(db::DataSet& ds);

    QPointer<db::Database> m_database;
    std::unique_ptr<net::Pop3Client> m_pop3;
    std::unique_ptr<net::SmtpClient> m_smtp;
    QStringList m_log;
    bool m_onlyUnsent = true;
    bool m_cancelRun = false, m_abortTransfer = false, m_sending = false, m_deletingOld = false;
};
