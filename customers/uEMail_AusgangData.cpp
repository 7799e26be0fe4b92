/*
 * Keeps the outbox table, queues mails into it, sends them and deletes old ones with their files.
 * A mail enters through QueueEMail as an unsent row. Press then connects, lets SendCurrent or
 * SendAllUnsent work on the table's current row, and disconnects however the run ends. SendCurrent
 * picks SendOrdinary or SendNewsletter by the kind number, both hand a message to Transfer, and
 * MarkSent updates the row. The cursor and filter of ibtblEMails are shared state, so runs that
 * change the filter put it back through a local End object. SetDatabase must come before any other
 * work.
 */
#include "customers/uEMail_AusgangData.h"

#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/net/MimeMessage.h"
#include "platform/net/Pop3.h"
#include "platform/net/Smtp.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Filters the clerk's list and also picks the rows for SendAllUnsent.
const QString kUnsent = QStringLiteral("SENDESTATUS=0");

// Both kinds go to a category's addresses instead of the row's AN; kind 2 is sent as HTML, kind 1
// as plain text.
bool IsNewsletter(int kind) {
    return kind == 1 || kind == 2;
}

// An address may hold no character that would start a header or command of its own.
void CheckAddress(const QString& address) {
    // The text shown replaces each control character with a question mark, so an address with a
    // line break in the middle reads "a?b" and stays on one line.
    if (net::HasControlCharacter(address))
        throw EEmailSendException(
            S("Die E-Mail-Adresse \"%1\" enthält ein Steuerzeichen und wird nicht verwendet!")
                .arg(QString(address).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                                              QStringLiteral("?"))));
}

// Attachment names may be stored with backslashes; "2\15.pdf" becomes "2/15.pdf". The parameter is
// a copy because replace works in place.
QString LocalPath(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

// One reading of the settings row. storedPassword is still encrypted here; ConnectServers decrypts
// it.
struct TdmeMailAusgang::Settings {
    QString smtpServer, pop3Server, login, storedPassword, address, senderName, replyTo, newsletterReplyTo,
        copyTo, pdfFolder;
    bool smtpAuth = false, withoutAttachment = false;
    // Addresses per newsletter mail. Below 2, each address gets a mail of its own.
    int bccCount = 0;
};

// ---- construction ------------------------------------------------------------------------------

TdmeMailAusgang::TdmeMailAusgang(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("dmeMailAusgang"));
    // An unset variable leaves CaFile empty. ConnectServers passes it on with both logins.
    CaFile = qEnvironmentVariable("QUANDREL_MAIL_CAFILE");
    ibtblEMails = new db::Table(this);
    ibtblEMails->setObjectName(QStringLiteral("ibtblEMails"));
    ibtblEMails->setTableName(QStringLiteral("EMAIL_AUSGANG"));
    // The order of IDX_EMAIL_ART_DATUM_STATUS (descending).
    ibtblEMails->setIndexFieldNames(QStringLiteral("EMAILART DESC;DATUM DESC;SENDESTATUS DESC"));
    // The list starts with unsent mails only, in step with the form's check box, which is ticked
    // at the start without sending a signal.
    ibtblEMails->setFilter(kUnsent);
    dsEMailAusgang = new dbctrls::DataSource(this, ibtblEMails);
    // Rows added through the table draw their key from the same generator as QueueEMail, so the
    // two ways cannot collide. m_database is read when a row is added, so it may still be unset
    // here.
    ibtblEMails->onNewRecord.add([this](db::DataSet& ds) {
        ds.setValue(QStringLiteral("EMAILID"), GenId(*m_database, QStringLiteral("G_EMAILID"), 1));
    });
    ibtblEMails->beforeDelete.add([this](db::DataSet& ds) { BeforeDelete(ds); });

    ibtblNewsletterKat = new db::Table(this);
    ibtblNewsletterKat->setObjectName(QStringLiteral("ibtblNewsletterKat"));
    ibtblNewsletterKat->setTableName(QStringLiteral("NEWSLETTERKATHEGORIEN"));
    // The category row follows the current mail. SendNewsletter relies on this when it takes the
    // sender's address and name from it.
    ibtblNewsletterKat->setMasterSource(ibtblEMails, QStringLiteral("NEWSLETTERKATID"),
                                        QStringLiteral("NEWSLETTERKATID"));
    dsNewsletterKat = new dbctrls::DataSource(this, ibtblNewsletterKat);

    m_pop3 = std::make_unique<net::Pop3Client>();
    m_smtp = std::make_unique<net::SmtpClient>();
}

TdmeMailAusgang::~TdmeMailAusgang() {
    DisconnectServers();
}

void TdmeMailAusgang::SetDatabase(db::Database* database) {
    m_database = database;
    ibtblEMails->setDatabase(database);
    ibtblNewsletterKat->setDatabase(database);
}

void TdmeMailAusgang::OpenData() {
    const bool readOnly = IsTableReadOnly(QStringLiteral("EMAIL_AUSGANG"));
    ibtblEMails->setReadOnly(readOnly);
    ibtblEMails->open();
    ibtblNewsletterKat->open();
}

// ---- texts -------------------------------------------------------------------------------------

QString TdmeMailAusgang::KindText(const QVariant& kind) {
    // The position in the list is the EMAILART number, so 3 gives "Mahnung" and 9
    // "Stornorechnung". Inserting a text in the middle would rename all later kinds, and a new one
    // at the end also needs the form's loop to 9 extended.
    static const QStringList texts = {
        S("Rechnung"),     S("Newsletter"),    S("Newsletter"),          S("Mahnung"),
        S("Gutschrift"),   S("Angebot"),       S("Auftragsbestätigung"), S("Benutzer-Report"),
        S("eMail Skript"), S("Stornorechnung")};
    bool ok = false;
    const int k = kind.toInt(&ok);
    // Null is tested on its own because a typed null converts to 0 without an error and would read
    // as "Rechnung".
    if (kind.isNull() || !ok || k < 0 || k >= texts.size()) return {};
    return texts.at(k);
}

QString TdmeMailAusgang::StatusText(const QVariant& status) {
    bool ok = false;
    const int s = status.toInt(&ok);
    if (status.isNull() || !ok) return {};
    if (s == 0) return S("Ungesendet");
    if (s == 1) return S("Gesendet");
    return {};
}

// ---- queueing ----------------------------------------------------------------------------------

int TdmeMailAusgang::QueueEMail(int EmailArt, const QString& An, const QString& Subject, const QString& Body,
                                const QString& Attachment, const QDateTime& Datum, int MahnLaufID,
                                int RechnungsLaufID, int KundenNr, const QString& AbsenderAdresse,
                                bool AttachmentWithID, db::Transaction* transaction) {
    // The recipient is checked before a number is drawn from the generator, so a refused address
    // uses none up.
    if (An.isEmpty()) throw EEmailCreateException(S("\"An\" Feld ist leer!"));
    if (An.size() > kAnWidth)
        throw EEmailCreateException(
            S("Die Empfängeradresse \"%1\" ist länger als %2 Zeichen!").arg(An).arg(kAnWidth));
    if (net::HasControlCharacter(An))
        throw EEmailCreateException(S("Die Empfängeradresse enthält ein Steuerzeichen!"));
    const int id = GenId(*m_database, QStringLiteral("G_EMAILID"), 1);
    // With AttachmentWithID the name is a pattern: "RE_%d.pdf" and id 815 give "RE_815.pdf".
    // Otherwise it is stored as it stands, percent signs included. The length can be checked only
    // after this, since the id adds digits.
    const QString attachment = AttachmentWithID ? vcl::Format(Attachment, {id}) : Attachment;
    if (attachment.size() > kAttachmentWidth)
        throw EEmailCreateException(S("Der Dateiname des Anhangs ist länger als %1 Zeichen: %2")
                                        .arg(kAttachmentWidth)
                                        .arg(attachment));
    // With a caller's transaction the row becomes part of the caller's work and is kept or undone
    // with it.
    db::Sql q(m_database, transaction ? transaction : m_database->defaultTransaction());
    q.setSql(QStringLiteral(
        "insert into EMAIL_AUSGANG (EMAILID, AN, SUBJECT, BODY, ATTACHEMENT, EMAILART, SENDESTATUS, DATUM, "
        "MAHNLAUFID, RECHNUNGSLAUFID, KUNDENNR, ABSENDER_ADRESSE) values (:ID, :AN, :SUBJECT, :BODY, :ATT, "
        ":ART, 0, :DATUM, :MLAUF, :RLAUF, :KNR, :ABS)"));
    q.setParam(QStringLiteral("ID"), id);
    q.setParam(QStringLiteral("AN"), An);
    // A long subject is cut without a word, whereas a recipient or file name that is too long is
    // refused, because a shortened one would point somewhere else.
    q.setParam(QStringLiteral("SUBJECT"), Subject.left(kSubjectWidth));
    q.setParam(QStringLiteral("BODY"), Body);
    q.setParam(QStringLiteral("ATT"), attachment);
    q.setParam(QStringLiteral("ART"), EmailArt);
    q.setParam(QStringLiteral("DATUM"), Datum);
    q.setParam(QStringLiteral("MLAUF"), MahnLaufID);
    q.setParam(QStringLiteral("RLAUF"), RechnungsLaufID);
    // No customer (0): the insert trigger looks for the one the address belongs to.
    q.setParam(QStringLiteral("KNR"), KundenNr ? QVariant(KundenNr) : QVariant());
    q.setParam(QStringLiteral("ABS"), AbsenderAdresse);
    q.execute();
    // The list is left alone when the caller brought a transaction, since the caller still decides
    // about the row.
    if (ibtblEMails->active() && !transaction) ibtblEMails->refresh();
    return id;
}

int TdmeMailAusgang::QueueReportMail(db::Database* database, const QString& an, const QString& subject,
                                     const QString& body, const QString& pdfFile, int kundenNr) {
    // A short-lived module is enough: its table is never opened, so QueueEMail skips the refresh.
    // Kind 7 is stored with an absolute path because SendOrdinary and DeletableFile use the path
    // of this kind without the PDF folder.
    TdmeMailAusgang dm;
    dm.SetDatabase(database);
    return dm.QueueEMail(7, an, subject, body, QFileInfo(pdfFile).absoluteFilePath(),
                         QDateTime::currentDateTime(), 0, 0, kundenNr, QString(), false);
}

// ---- settings ----------------------------------------------------------------------------------

TdmeMailAusgang::Settings TdmeMailAusgang::ReadSettings() const {
    // Values are read by position, so the column list and the indexes below must change together.
    db::Sql q(m_database, m_database->defaultTransaction());
    q.setSql(QStringLiteral(
        "select first 1 EMAIL_SMTPSERVER, EMAIL_POP3SERVER, EMAIL_LOGIN, EMAIL_PASSWORT, SMTP_AUTH, "
        "EMAIL_ADRESSE, EMAIL_ABSENDERNAME, EMAIL_ANTWORTADRESSE, EMAIL_ANTWORT_AN_NEWSLETTER, "
        "EMAIL_BELEGKOPIEADRESSE, EMAIL_BELEGE_OHNEANHANG, DEFAULTPDFVERZEICHNIS, NEWSLETTER_BCCZAHL "
        "from DEFAULTSETTINGS"));
    q.execute();
    Settings s;
    // Without a settings row the caller gets empty texts, false and 0, not an error.
    if (!q.next()) return s;
    auto t = [&](int i) { return q.value(i).toString().trimmed(); };
    s.smtpServer = t(0);
    s.pop3Server = t(1);
    s.login = t(2);
    // Taken untrimmed, unlike the other login texts, because blanks could belong to the stored
    // value.
    s.storedPassword = q.value(3).toString();
    // Only a small "j" counts as yes; anything else, null included, means no.
    s.smtpAuth = t(4) == QLatin1String("j");
    s.address = t(5);
    s.senderName = t(6);
    s.replyTo = t(7);
    s.newsletterReplyTo = t(8);
    s.copyTo = t(9);
    s.withoutAttachment = t(10) == QLatin1String("j");
    s.pdfFolder = q.value(11).toString();
    s.bccCount = q.value(12).toInt();
    return s;
}

QString TdmeMailAusgang::PdfFolder(const Settings& s) const {
    // SendOrdinary joins a file name straight onto this result, so it counts on a separator at the
    // end.
    return AbsoluteDirectory(s.pdfFolder);
}

// ---- connecting --------------------------------------------------------------------------------

bool TdmeMailAusgang::ConnectServers() {
    // Logs in to the POP3 server first, because some providers accept mail over SMTP only from a
    // client that has just done so. A failing POP3 login is shown here and gives false; a failing
    // SMTP connection leaves as an exception for the caller of Press.
    const Settings s = ReadSettings();
    m_pop3->Server = net::ParseMailServer(s.pop3Server, 110);
    m_smtp->Server = net::ParseMailServer(s.smtpServer, 25);
    // The password is decrypted only into the clients' login.
    const net::MailLogin login{s.login, DecryptSecret(s.storedPassword), CaFile};
    m_pop3->Login = login;
    m_smtp->Login = login;
    m_smtp->AuthLogin = s.smtpAuth;
    Q_EMIT status(S("Verbinde mit POP3 Server für Authorisierung..."));
    try {
        m_pop3->Connect();
    } catch (const net::MailTransferError& e) {
        Q_EMIT status(QString());
        vcl::MessageDlg(e.message(), vcl::MsgDlgType::Error, vcl::mbOK);
        return false;
    }
    Q_EMIT status(S("Trenne Verbindung mit POP3 Server..."));
    // The mailbox is not read; the login was all that was needed.
    m_pop3->Disconnect();
    Q_EMIT status(S("Verbinde mit SMTP Server..."));
    m_smtp->Connect();
    Q_EMIT status(S("Verbunden mit SMPT Server"));
    Q_EMIT status(S("Sende E-Mails..."));
    return true;
}

void TdmeMailAusgang::DisconnectServers() {
    // Asks each client first, so calling this repeatedly does no harm: Press, the destructors and
    // the closing window all do.
    if (m_pop3 && m_pop3->Connected()) m_pop3->Disconnect();
    if (m_smtp && m_smtp->Connected()) m_smtp->Disconnect();
}

bool TdmeMailAusgang::Connected() const {
    return m_smtp->Connected();
}

void TdmeMailAusgang::Press(bool all) {
    // The flag is set before busyChanged, because the form asks Sending() as soon as it gets the
    // signal.
    m_sending = true;
    m_abortTransfer = false;
    Q_EMIT busyChanged(true);
    // Runs on every way out, including the early return and exceptions. m_sending falls before
    // busyChanged(false) for the same reason as above; otherwise the buttons would stay locked.
    struct End {
        TdmeMailAusgang* dm;
        ~End() {
            dm->DisconnectServers();
            Q_EMIT dm->status(S("Verbindung getrennt"));
            dm->m_sending = false;
            Q_EMIT dm->busyChanged(false);
        }
    } end{this};
    // ConnectServers has already shown the reason.
    if (!ConnectServers()) return;
    try {
        if (all)
            SendAllUnsent();
        else
            SendCurrent();
    } catch (const net::MailTransferError&) {
        // Ended on purpose (the window closes): nothing to tell.
        if (!m_abortTransfer) throw;
    }
}

// ---- sending -----------------------------------------------------------------------------------

void TdmeMailAusgang::Transfer(const net::MailMessage& message, const QStringList& envelope) {
    // The envelope decides who receives the mail, while the addresses in message are only what the
    // reader sees. The two differ for copies and for newsletter batches.
    const QByteArray mime = net::BuildMime(message);
    m_smtp->Progress = [this](qint64 sent, qint64) {
        Q_EMIT mailProgress(sent);
        // Keeps the window alive during a long transfer and lets a close request in. Returning
        // false tells the client to stop. Since any click can arrive here, a second Press is held
        // off only by the disabled buttons.
        QCoreApplication::processEvents();
        return !m_abortTransfer;
    };
    m_smtp->Send(message.fromAddress, envelope, mime);
}

void TdmeMailAusgang::MarkSent() {
    // Works on the table's current row, so nothing may move the cursor between sending and this
    // call. The final 0 resets the byte display.
    ibtblEMails->edit();
    ibtblEMails->setValue(QStringLiteral("SENDESTATUS"), 1);
    ibtblEMails->post();
    Q_EMIT mailProgress(0);
}

void TdmeMailAusgang::SendCurrent() {
    db::Table& t = *ibtblEMails;
    if (!t.active() || t.isEmpty()) return;
    // Concerns single sending: in a run over all mails the filter leaves out rows already sent.
    if (t.value(QStringLiteral("SENDESTATUS")).toInt() == 1 &&
        vcl::MessageDlg(S("E-Mail ist bereits gesendet! Nochmal senden?"), vcl::MsgDlgType::Confirmation,
                        vcl::mbYes | vcl::mbNo) != vcl::mrYes)
        return;
    const QVariant kindValue = t.value(QStringLiteral("EMAILART"));
    // A null kind becomes -1, because toInt would make it 0 and send the mail as an invoice.
    const int kind = kindValue.isNull() ? -1 : kindValue.toInt();
    const Settings s = ReadSettings();
    if (IsNewsletter(kind))
        SendNewsletter(s, kind);
    else if (kind == 0 || (kind >= 3 && kind <= 9))
        SendOrdinary(s, kind);
    // An exception from sending skips this, so the mail stays unsent and can be tried again. A
    // newsletter logs its failed transfers instead of throwing and is therefore marked as sent
    // even when some addresses failed.
    MarkSent();
}

void TdmeMailAusgang::SendOrdinary(const Settings& s, int kind) {
    db::Table& t = *ibtblEMails;
    net::MailMessage m;
    m.subject = t.value(QStringLiteral("SUBJECT")).toString();
    m.body = t.value(QStringLiteral("BODY")).toString();
    const QString scriptSender = t.value(QStringLiteral("ABSENDER_ADRESSE")).toString().trimmed();
    // Only kind 8 may bring its own sender, and then without a display name. Its replies go to
    // whichever sender was chosen, not to the general reply address.
    if (kind == 8 && !scriptSender.isEmpty()) {
        m.fromAddress = scriptSender;
    } else {
        m.fromAddress = s.address;
        m.fromName = s.senderName;
    }
    m.replyTo = kind == 8 ? m.fromAddress : s.replyTo;
    const QString to = t.value(QStringLiteral("AN")).toString().trimmed();
    CheckAddress(to);
    CheckAddress(s.copyTo);
    CheckAddress(m.fromAddress);
    m.to = {to};
    QStringList envelope = {to};
    // The copy goes into the envelope only: the customer never sees it.
    if (!s.copyTo.isEmpty()) envelope << s.copyTo;

    const QString folder = PdfFolder(s);
    const QString attachment = LocalPath(t.value(QStringLiteral("ATTACHEMENT")).toString());
    if (!attachment.isEmpty()) {
        // Kind 7 holds a full path; the other names are relative to the PDF folder. The setting to
        // send without attachments does not affect kinds 7 and 8.
        if (kind == 7)
            m.attachments << attachment;
        else if (kind == 8 || !s.withoutAttachment)
            m.attachments << folder + attachment;
        // Itemised dial-in records of an invoice go along whenever they were written.
        const QString evn = folder + QStringLiteral("EVN_") + attachment;
        // For "RE_5.pdf" the extra file is "EVN_RE_5.pdf" in the same folder. It is attached even
        // when the invoice itself is left out by the setting.
        if (kind == 0 && QFileInfo(evn).isFile()) m.attachments << evn;
    }
    Transfer(m, envelope);
}

// Works in two stages: collect the category's addresses, then send to them one by one or in
// batches. The form follows along through newsletterStep and newsletterProgress.
void TdmeMailAusgang::SendNewsletter(const Settings& s, int kind) {
    db::Table& t = *ibtblEMails;
    Q_EMIT newsletterStep(1);
    Q_EMIT newsletterProgress(0, 0);
    QStringList found;
    {
        // The block ends the query before the long sending starts.
        db::Sql q(m_database, m_database->defaultTransaction());
        q.setSql(QStringLiteral(
            "select A.EMAIL from NEWSLETTERKATZUORDNUNGEN N join ADRESSEN A on A.ADRESSNR = N.ADRESSNR "
            "where N.NEWSLETTERKATID = :KAT and A.EMAIL is not null and A.EMAIL <> '' order by A.ADRESSNR"));
        q.setParam(QStringLiteral("KAT"), t.value(QStringLiteral("NEWSLETTERKATID")));
        q.execute();
        while (q.next())
            found << q.value(0).toString();
    }
    QStringList addresses;
    // Runs backwards, so the highest ADRESSNR is served first. With 4 rows the bar goes 25, 50,
    // 75, 100; with none the loop does not run and nothing is divided by 0.
    for (int i = int(found.size()) - 1; i >= 0; --i) {
        const QString& a = found.at(i);
        // Unusable addresses are left out without a log entry. An address stored for two customers
        // stays in twice.
        if (a.contains(QLatin1Char('@')) && !a.contains(QLatin1Char(' ')) && !net::HasControlCharacter(a))
            addresses << a;
        Q_EMIT newsletterProgress(int((found.size() - i) * 100 / found.size()), 0);
    }

    Q_EMIT newsletterStep(2);
    m_log.clear();
    const int batch = s.bccCount;
    net::MailMessage m;
    m.html = kind == 2;
    m.fromAddress = ibtblNewsletterKat->value(QStringLiteral("SMTP_ABSENDERADRESSE")).toString().trimmed();
    m.fromName = ibtblNewsletterKat->value(QStringLiteral("SMTP_ABSENDERNAME")).toString();
    m.replyTo = s.newsletterReplyTo;
    m.subject = t.value(QStringLiteral("SUBJECT")).toString();
    m.body = t.value(QStringLiteral("BODY")).toString();
    CheckAddress(m.fromAddress);
    // used moves on before the transfer, so a failing batch is not repeated and the loop is sure
    // to end.
    for (int used = 0; used < addresses.size();) {
        QStringList envelope;
        // With 5 addresses and a batch of 2 the envelopes hold 2, 2 and 1, and the bar shows 40,
        // 80 and 100. The visible recipient is the sender's own address, so the readers do not see
        // each other.
        if (batch >= 2) {
            const QStringList bcc = addresses.mid(used, batch);
            used += int(bcc.size());
            m.to = {m.fromAddress};
            envelope = bcc;
            m_log << S("Sende Newsletter an ") + bcc.join(QStringLiteral(", "));
        } else {
            m.to = {addresses.at(used++)};
            envelope = m.to;
            m_log << S("Sende Newsletter an ") + m.to.first();
        }
        // One failing transfer must not keep the newsletter from the remaining addresses, so the
        // error only goes into the log.
        try {
            Transfer(m, envelope);
            m_log << QStringLiteral("=>OK");
        } catch (const std::exception& e) {
            m_log << S("=>Fehler: ") + QString::fromUtf8(e.what());
        }
        Q_EMIT newsletterProgress(100, int(used * 100 / addresses.size()));
    }
    // Without a usable address there is no log to show.
    if (!addresses.isEmpty()) Q_EMIT newsletterLogReady(m_log);
    Q_EMIT newsletterStep(3);
    Q_EMIT newsletterStep(0);
}

void TdmeMailAusgang::SendAllUnsent() {
    db::Table& t = *ibtblEMails;
    m_cancelRun = false;
    // Needed on every way out: the run forces the unsent filter, which may differ from what the
    // clerk chose, and leaves the progress display in mid-run.
    struct End {
        TdmeMailAusgang* dm;
        ~End() {
            Q_EMIT dm->overallProgress(0, 0, 0);
            // The list shows again what "Nur ungesendete eMails anzeigen" says.
            dm->ibtblEMails->setFilter(dm->m_onlyUnsent ? kUnsent : QString());
            dm->ibtblEMails->refresh();
            dm->ibtblEMails->first();
        }
    } end{this};
    t.setFilter(kUnsent);
    // Goes from the last row to the first. As the index is descending, the lowest kind comes first
    // and, within a kind, the oldest mail.
    t.last();
    const int n = t.recordCount();
    Q_EMIT overallProgress(0, 0, n);
    while (!t.bof() && !t.isEmpty() && !m_cancelRun) {
        try {
            SendCurrent();
        } catch (const net::MailTransferError& e) {
            // The window is closing: no question now, Press ends the run.
            if (m_abortTransfer) throw;
            // Yes ends the run and leaves this mail and the rest unsent. No tries the same row
            // again, since continue skips the step to the next one.
            if (vcl::MessageDlg(S("Es ist folgender Fehler aufgetreten: ") + e.message() +
                                    S(". Wollen Sie abbrechen ?"),
                                vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes)
                break;
            // The failed session may be in an unknown state, so the retry starts on a new one. If
            // this connection fails too, the error leaves the loop and ends the run.
            m_smtp->Disconnect();
            m_smtp->Connect();
            continue;
        }
        // With 3 mails the rows run 3, 2, 1, giving done 1, 2, 3 and 33, 66, 100 percent. This
        // counts on a sent row keeping its place in the list until End refreshes it.
        const int row = t.recNo();
        const int done = n - row + 1;
        Q_EMIT overallProgress(n ? done * 100 / n : 0, done, n);
        if (row <= 1) break;
        t.prior();
        // Lets a click on Abbrechen in before the loop condition tests m_cancelRun.
        QCoreApplication::processEvents();
    }
}

void TdmeMailAusgang::SetOnlyUnsent(bool only) {
    // Remembered so that SendAllUnsent can restore this choice after its own filter.
    m_onlyUnsent = only;
    ibtblEMails->setFilter(only ? kUnsent : QString());
}

// ---- deleting ----------------------------------------------------------------------------------

QString TdmeMailAusgang::DeletableFile(const QVariant& kind, const QString& attachment) const {
    // Gives the full path of the mail's file, or an empty text when there is nothing that may be
    // deleted.
    if (attachment.trimmed().isEmpty()) return {};
    QString path;
    if (kind.toInt() == 7 && !kind.isNull()) {
        path = QDir::cleanPath(LocalPath(attachment));
    } else {
        const QString folder = QDir::cleanPath(PdfFolder(ReadSettings()));
        path = QDir::cleanPath(folder + QLatin1Char('/') + LocalPath(attachment));
        // Cleaning resolves "..", so a name leading out of the PDF folder is caught. With folder
        // "/data/pdf", "../pdf2/a.pdf" becomes "/data/pdf2/a.pdf"; the slash in the comparison is
        // what keeps that from passing.
        if (!path.startsWith(folder + QLatin1Char('/'))) return {};
    }
    const QFileInfo info(path);
    // A directory, a missing file or a symbolic link is left alone.
    if (!info.isFile() || info.isSymLink()) return {};
    return path;
}

void TdmeMailAusgang::BeforeDelete(db::DataSet& ds) {
    // DeleteOld removes files by its own rules and must not ask for each row.
    if (m_deletingOld) return;
    const QVariant kind = ds.value(QStringLiteral("EMAILART"));
    const int k = kind.isNull() ? -1 : kind.toInt();
    // Newsletters and kind 8 lose only their row, without a question about a file.
    if (IsNewsletter(k) || k == 8) return;
    if (vcl::MessageDlg(S("Zugehörige PDF Datei löschen ?"), vcl::MsgDlgType::Confirmation,
                        vcl::mbYes | vcl::mbNo) != vcl::mrYes)
        return;
    // Answering no keeps just the file; the row is deleted either way.
    const QString file = DeletableFile(kind, ds.value(QStringLiteral("ATTACHEMENT")).toString());
    if (!file.isEmpty()) QFile::remove(file);
}

void TdmeMailAusgang::DeleteOld(const QDate& today) {
    if (vcl::MessageDlg(S("Wirklich ALLE alten eMails vor einem bestimmten Datum löschen ?"),
                        vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
        return;
    // Suggests the day 60 days before today; the clerk can overwrite it.
    QString text = vcl::FormatDateTime(QStringLiteral("dd.mm.yyyy"), today.addDays(-60));
    if (!vcl::InputQuery(S("Alte eMails löschen..."),
                         S("Bis zu welchen Datum sollen die eMails gelöscht werden ?"), text))
        return;
    QDate until;
    if (!vcl::TryStrToDate(text, until, today))
        throw std::runtime_error(S("'%1' ist kein gültiges Datum").arg(text).toStdString());
    // The entered day is included in full. For 31.01. the filter is "before 01.02.", so a mail
    // from 23:59 that evening goes too.
    const QString dayAfter = FormatIsoDate(until.addDays(1));
    db::Table& t = *ibtblEMails;
    const QString previous = t.filter();
    m_deletingOld = true;
    // Restores the clerk's filter and the question in BeforeDelete even when a deletion throws.
    struct End {
        TdmeMailAusgang* dm;
        QString filter;
        ~End() {
            dm->m_deletingOld = false;
            dm->ibtblEMails->setFilter(filter);
        }
    } end{this, previous};
    // Replaces the list's filter, so sent and unsent mails are both deleted, whatever the check
    // box says. Rows without a date do not match and stay.
    t.setFilter(QStringLiteral("Datum < '") + dayAfter + QStringLiteral("'"));
    t.first();
    // Each remove takes the current row out of the filtered set, so the loop ends when none is
    // left.
    while (!t.isEmpty()) {
        const QString attachment = t.value(QStringLiteral("ATTACHEMENT")).toString();
        const QString file = DeletableFile(t.value(QStringLiteral("EMAILART")), attachment);
        // The count covers the rows this run will not delete. When several deleted rows share a
        // file, the first removes it and DeletableFile returns empty for the others.
        if (!file.isEmpty()) {
            // A row that stays may still need the file.
            db::Sql q(m_database, m_database->defaultTransaction());
            q.setSql(QStringLiteral("select count(*) from EMAIL_AUSGANG where ATTACHEMENT = :A and (DATUM >= "
                                    ":D or DATUM is null)"));
            q.setParam(QStringLiteral("A"), attachment);
            q.setParam(QStringLiteral("D"), QDateTime(until.addDays(1), QTime(0, 0)));
            q.execute();
            if (q.next() && q.value(0).toInt() == 0) QFile::remove(file);
        }
        t.remove();
    }
}
