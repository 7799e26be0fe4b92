// The outbox module: queueing, connecting, the message of each kind, newsletters, "Alle Senden"
// and deleting, against the real database and real mail servers on loopback.
#include "tests/customers/MailOutboxFixture.h"

#include "platform/db/Transaction.h"

using namespace outbox_test;

namespace {
// Checks the path of a mail from its row in EMAIL_AUSGANG to the server and to its deletion. A
// test queues rows, places the module's dataset on one with openOn() or loads the list with
// OpenData(), and calls Press(false) for the current row or Press(true) for the whole list. The
// outcome is read from three places: the messages and logins the test servers recorded, the row's
// SENDESTATUS (0 waiting, 1 done) and the dialogs shown. Servers must be started before Press, and
// rows must be queued before the list is opened.
struct Outbox : MailOutboxFixture {};

// Keeps the order in which the server received the messages, so comparing the result checks the
// sending order too.
QStringList Subjects(const QList<testmail::Event>& messages) {
    QStringList out;
    for (const auto& m : messages)
        out << m.header(QStringLiteral("Subject"));
    return out;
}
} // namespace

TEST_F(Outbox, QueueingStoresTheRowAndRefusesWhatCannotBeSent) {
    // No recipient: the callers' message, and nothing appended.
    try {
        // The call has to throw; reaching the next line means that a mail without recipient was
        // accepted.
        queue(0, QString(), S("Ihre Rechnung"));
        ADD_FAILURE() << "queued without recipient";
    } catch (const EEmailCreateException& e) {
        EXPECT_EQ(e.message(), S("\"An\" Feld ist leer!"));
    }
    EXPECT_EQ(count(), 0);

    // A fixed time without fractions of a second, so that the stored DATUM can be compared
    // exactly.
    const QDateTime when(QDate(2026, 12, 1), QTime(10, 30));
    const int id = dm->QueueEMail(8, QStringLiteral("kunde@example.org"), S("Skript"), S("Text"),
                                  QStringLiteral("Skript_%d.pdf"), when, 3, 4, 10001,
                                  QStringLiteral("skript@hoster.example"), true);
    // The %d in the pattern stands for the new row's own number, which exists only once the row is
    // queued: row 5 gets "Skript_5.pdf".
    EXPECT_EQ(column(id, "ATTACHEMENT").toString(), QStringLiteral("Skript_%1.pdf").arg(id));
    // A malformed pattern stays as written.
    const int odd = dm->QueueEMail(8, QStringLiteral("kunde@example.org"), S("Skript"), S("Text"),
                                   QStringLiteral("Skript_%y_%d.pdf"), when, 0, 0, 0, QString(), true);
    // Only the unknown %y is kept; the %d after it is still replaced, so row 6 would get
    // "Skript_%y_6.pdf".
    EXPECT_EQ(column(odd, "ATTACHEMENT").toString(), QStringLiteral("Skript_%y_%1.pdf").arg(odd));
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 0);
    EXPECT_EQ(column(id, "EMAILART").toInt(), 8);
    EXPECT_EQ(column(id, "MAHNLAUFID").toInt(), 3);
    EXPECT_EQ(column(id, "RECHNUNGSLAUFID").toInt(), 4);
    EXPECT_EQ(column(id, "KUNDENNR").toInt(), 10001);
    EXPECT_EQ(column(id, "ABSENDER_ADRESSE").toString(), QStringLiteral("skript@hoster.example"));
    EXPECT_EQ(column(id, "DATUM").toDateTime(), when);

    // A voucher subject with a 40-character company and customer name is cut to the column.
    const QString forty(40, QLatin1Char('M'));
    // The text has 28 + 40 + 5 + 40 + 15 = 128 characters. A long subject is shortened to
    // kSubjectWidth and queued, unlike a long recipient, which is refused below.
    const int longId =
        queue(0, QStringLiteral("kunde@example.org"),
              S("Rechnung Nr. 2026-00001 von ") + forty + S(" für ") + forty + S(" vom 01.12.2026"));
    EXPECT_EQ(column(longId, "SUBJECT").toString().size(), TdmeMailAusgang::kSubjectWidth);

    // A recipient the column or the mail cannot hold is refused before anything is written.
    const int before = count();
    // The line break in the second address would end the To header and begin a Bcc header of its
    // own.
    for (const QString& bad : {QString(61, QLatin1Char('a')), QStringLiteral("a@b.de\r\nBcc: c@d.de")})
        EXPECT_THROW(queue(0, bad, S("Rechnung")), EEmailCreateException);
    // The attachment name has a limit as well; 256 characters are refused with the same exception
    // instead of being cut, since a shortened name would point to another file.
    EXPECT_THROW(queue(0, QStringLiteral("a@b.de"), S("Rechnung"), QString(256, QLatin1Char('x'))),
                 EEmailCreateException);
    EXPECT_EQ(count(), before);
}

TEST_F(Outbox, AReportFromThePreviewIsQueuedWithItsFullPath) {
    const QString file = pdfFile(QStringLiteral("reports/Umsatz 2026.pdf"));
    // A static call that needs only the connection, so a report can be queued without an instance
    // of the module.
    const int id = TdmeMailAusgang::QueueReportMail(&c->db, QStringLiteral("chef@hoster.example"),
                                                    S("Umsatz"), S("Anbei der Report"), file);
    EXPECT_EQ(column(id, "EMAILART").toInt(), 7);
    // The full path is stored, while vouchers are queued with the bare file name. Deleting has to
    // cope with both forms.
    EXPECT_EQ(column(id, "ATTACHEMENT").toString(), file);
    EXPECT_EQ(column(id, "MAHNLAUFID").toInt(), 0);
    EXPECT_EQ(column(id, "RECHNUNGSLAUFID").toInt(), 0);
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 0);
}

TEST_F(Outbox, ACallersTransactionDecidesWhetherTheMailStays) {
    db::Transaction own(&c->db);
    own.start();
    // With a transaction passed in, the row is written inside it and neither committed nor rolled
    // back by QueueEMail; that is left to the caller, who can tie the mail to his own changes.
    const int id = dm->QueueEMail(0, QStringLiteral("kunde@example.org"), S("Rechnung"), S("Text"),
                                  QStringLiteral("RE_1.pdf"), QDateTime::currentDateTime(), 0, 7, 0,
                                  QString(), false, &own);
    own.rollback();
    // Reads committed data by way of the database path, not through the caller's transaction. A
    // null result means that the row went away with the rollback.
    EXPECT_TRUE(testdb::committed(path,
                                  QStringLiteral("SELECT EMAILID FROM EMAIL_AUSGANG WHERE EMAILID = :I"),
                                  {{QStringLiteral("I"), id}})
                    .isNull());
    // The same transaction object is started again, now to show the other outcome: after the
    // commit the row and its run number 7 are there.
    own.start();
    const int kept = dm->QueueEMail(0, QStringLiteral("kunde@example.org"), S("Rechnung"), S("Text"),
                                    QStringLiteral("RE_2.pdf"), QDateTime::currentDateTime(), 0, 7, 0,
                                    QString(), false, &own);
    own.commit();
    EXPECT_EQ(testdb::committed(
                  path, QStringLiteral("SELECT RECHNUNGSLAUFID FROM EMAIL_AUSGANG WHERE EMAILID = :I"),
                  {{QStringLiteral("I"), kept}})
                  .toInt(),
              7);
}

TEST_F(Outbox, AWrongPop3PasswordSendsNothingAndSaysWhy) {
    startMail();
    // Replaces the account's password after the servers have started, so that the login is refused
    // by a server that is otherwise reachable.
    setAccount(QStringLiteral("falsch-geraten"));
    const int id = queue(3, QStringLiteral("kunde@example.org"), S("Mahnung"));
    openOn(id);
    dm->Press(false);
    EXPECT_TRUE(dialogs.saw(S("Anmeldung am POP3 Server")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // The server's own answer is passed on to the user, but the password that was tried must not
    // appear in the dialog.
    EXPECT_TRUE(dialogs.last().contains(QLatin1String("-ERR")));
    EXPECT_FALSE(dialogs.last().contains(QLatin1String("falsch-geraten")));
    // The POP3 login comes first, so its failure must keep the SMTP server from being contacted,
    // and the row stays unsent for a later attempt.
    EXPECT_TRUE(mail->events().isEmpty());
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 0);
}

TEST_F(Outbox, TheSmtpLoginFollowsTheSettingAndComesAfterThePop3Login) {
    // "j" switches the SMTP login on and "n" off; the POP3 login takes place in both cases.
    for (const char* auth : {"j", "n"}) {
        // Starts the servers anew in each pass, so that the log and the events hold only what this
        // pass caused.
        startMail({}, QLatin1String(auth));
        const int id = queue(3, QStringLiteral("kunde@example.org"), S("Mahnung"));
        openOn(id);
        QStringList statuses;
        bool loggedInFirst = false;
        // The handler runs while Press is still working, directly when the signal is emitted. That
        // is what lets it look at the servers at the very moment between the two connections.
        auto conn = QObject::connect(dm.get(), &TdmeMailAusgang::status, [&](const QString& s) {
            statuses << s;
            // The POP3 login is in Dovecot's log before the SMTP server heard anything.
            if (s == S("Verbinde mit SMTP Server..."))
                loggedInFirst =
                    mail->pop3Log().contains(QStringLiteral("Login: user=<%1>").arg(mail->user)) &&
                    mail->events().isEmpty();
        });
        dm->Press(false);
        // The handler refers to variables of this pass. Left connected, it would write to
        // destroyed ones in the next pass.
        QObject::disconnect(conn);
        EXPECT_TRUE(loggedInFirst);
        EXPECT_EQ(statuses, (QStringList{S("Verbinde mit POP3 Server für Authorisierung..."),
                                         S("Trenne Verbindung mit POP3 Server..."),
                                         S("Verbinde mit SMTP Server..."), S("Verbunden mit SMPT Server"),
                                         S("Sende E-Mails..."), S("Verbindung getrennt")}));
        EXPECT_TRUE(mail->pop3Log().contains(QStringLiteral("Login: user=<%1>").arg(mail->user)));
        const QList<testmail::Event> events = mail->events();
        const bool withAuth = QLatin1String(auth) == QLatin1String("j");
        // With the login switched on the server records two events, the login and then the
        // message; without it only the message.
        ASSERT_EQ(events.size(), withAuth ? 2 : 1) << auth;
        if (withAuth) {
            EXPECT_EQ(events[0].mechanism, QStringLiteral("LOGIN"));
            // The SMTP login has to succeed and has to arrive over an encrypted connection.
            EXPECT_TRUE(events[0].tls && events[0].ok);
        }
        EXPECT_EQ(events.last().auth, withAuth);
        EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 1);
        EXPECT_FALSE(dm->Connected());
        // The dataset is closed so that the next pass opens it afresh and finds its own new row.
        dm->ibtblEMails->close();
    }
}

TEST_F(Outbox, AServerWithAnUntrustedCertificateGetsNoLogin) {
    startMail();
    // Without this CA file the test server's certificate cannot be verified, although host,
    // account and password are all correct.
    dm->CaFile.clear();
    const int id = queue(3, QStringLiteral("kunde@example.org"), S("Mahnung"));
    openOn(id);
    // The POP3 check already refuses the server.
    dm->Press(false);
    EXPECT_TRUE(dialogs.saw(S("Anmeldung am POP3 Server")));
    // The refusal has to come before the login: the POP3 log shows none, and the SMTP server was
    // not reached.
    EXPECT_FALSE(mail->pop3Log().contains(QLatin1String("Login: user=")));
    EXPECT_TRUE(mail->events().isEmpty());
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 0);
}

TEST_F(Outbox, EachKindGetsItsSenderReplyToCopyAndAttachments) {
    startMail();
    pdfFile(QStringLiteral("RE_1001.pdf"));
    // This file is not named in any row. It belongs to RE_1001.pdf by its "EVN_" prefix and is
    // expected as a second attachment of the invoice.
    pdfFile(QStringLiteral("EVN_RE_1001.pdf"));
    pdfFile(QStringLiteral("MA_7.pdf"));
    pdfFile(QStringLiteral("Skript_5.pdf"));
    const QString report = pdfFile(QStringLiteral("reports/Umsatz.pdf"));
    setting("EMAIL_BELEGKOPIEADRESSE = 'kopie@hoster.example'");
    // The cases show what depends on the kind. "j" for withoutAttachment removes the named PDF of
    // kinds 0 and 3 but leaves the EVN file, and it has no effect on kinds 7 and 8. Kind 8 uses
    // the row's own sender for From and Reply-To; if that is empty, both fall back to the general
    // sender address and not to the reply address the other kinds use.
    const struct {
        int kind;
        const char* subject;
        QString attachment;
        const char* sender;
        const char* withoutAttachment;
        const char* from;
        const char* replyTo;
        QStringList files;
        bool copy;
    } cases[] = {
        {0,
         "Rechnung",
         QStringLiteral("RE_1001.pdf"),
         "",
         "n",
         "info@hoster.example",
         "antwort@hoster.example",
         {QStringLiteral("RE_1001.pdf"), QStringLiteral("EVN_RE_1001.pdf")},
         true},
        {0,
         "Rechnung ohne PDF",
         QStringLiteral("RE_1001.pdf"),
         "",
         "j",
         "info@hoster.example",
         "antwort@hoster.example",
         {QStringLiteral("EVN_RE_1001.pdf")},
         true},
        {3,
         "Mahnung",
         QStringLiteral("MA_7.pdf"),
         "",
         "n",
         "info@hoster.example",
         "antwort@hoster.example",
         {QStringLiteral("MA_7.pdf")},
         true},
        {3,
         "Mahnung ohne PDF",
         QStringLiteral("MA_7.pdf"),
         "",
         "j",
         "info@hoster.example",
         "antwort@hoster.example",
         {},
         true},
        {7,
         "Report",
         report,
         "",
         "j",
         "info@hoster.example",
         "antwort@hoster.example",
         {QStringLiteral("Umsatz.pdf")},
         true},
        {8,
         "Skript",
         QStringLiteral("Skript_5.pdf"),
         "skript@hoster.example",
         "j",
         "skript@hoster.example",
         "skript@hoster.example",
         {QStringLiteral("Skript_5.pdf")},
         true},
        {8,
         "Skript ohne Absender",
         QString(),
         "",
         "n",
         "info@hoster.example",
         "info@hoster.example",
         {},
         true},
    };
    for (const auto& tc : cases) {
        setting("EMAIL_BELEGE_OHNEANHANG = :J", {{QStringLiteral("J"), QLatin1String(tc.withoutAttachment)}});
        const int id = queue(tc.kind, QStringLiteral("kunde@example.org"), S(tc.subject), tc.attachment,
                             QLatin1String(tc.sender));
        openOn(id);
        // The server keeps the messages of the earlier cases, so the test looks for exactly one
        // more and takes the last.
        const int before = int(mail->messages().size());
        dm->Press(false);
        const QList<testmail::Event> msgs = mail->messages();
        ASSERT_EQ(msgs.size(), before + 1)
            << tc.subject << dialogs.texts().join(QLatin1Char('|')).toStdString();
        const testmail::Event& m = msgs.last();
        // This is the sender given in the SMTP dialogue; the From header is a separate value and
        // is checked on the next line.
        EXPECT_EQ(m.from, QLatin1String(tc.from)) << tc.subject;
        EXPECT_TRUE(m.header(QStringLiteral("From")).contains(QLatin1String(tc.from))) << tc.subject;
        EXPECT_EQ(m.header(QStringLiteral("Reply-To")), QLatin1String(tc.replyTo)) << tc.subject;
        EXPECT_EQ(m.header(QStringLiteral("To")), QStringLiteral("kunde@example.org"));
        // These are the recipients given to the server. The copy address is among them but must
        // not occur anywhere in the message text, or the customer would see it.
        EXPECT_EQ(m.to,
                  (QStringList{QStringLiteral("kunde@example.org"), QStringLiteral("kopie@hoster.example")}))
            << tc.subject;
        EXPECT_FALSE(QString::fromLatin1(m.data).contains(QLatin1String("kopie@hoster.example")))
            << tc.subject;
        QStringList files;
        const QString text = QString::fromLatin1(m.data);
        // The names are tried in this fixed order, so the expected lists must follow it. Searching
        // with "filename=" in front keeps RE_1001.pdf from matching inside EVN_RE_1001.pdf.
        for (const QString& f :
             {QStringLiteral("RE_1001.pdf"), QStringLiteral("EVN_RE_1001.pdf"), QStringLiteral("MA_7.pdf"),
              QStringLiteral("Umsatz.pdf"), QStringLiteral("Skript_5.pdf")})
            if (text.contains(QStringLiteral("filename=") + f)) files << f;
        EXPECT_EQ(files, tc.files) << tc.subject;
        EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 1) << tc.subject;
    }
}

TEST_F(Outbox, TextGoesOutInLatinOneOrWindows1252WithUmlautsInTheSubject) {
    startMail();
    // The charset follows from the body: umlauts fit into ISO-8859-1, but the euro sign does not
    // exist there, so the second text needs Windows-1252.
    const struct {
        const char* body;
        const char* charset;
    } cases[] = {{"Grüße aus Köln", "iso-8859-1"}, {"Gutschrift über 2.500,00 €", "windows-1252"}};
    for (const auto& tc : cases) {
        const int id =
            dm->QueueEMail(4, QStringLiteral("kunde@example.org"), S("Gutschrift für März"), S(tc.body),
                           QString(), QDateTime::currentDateTime(), 0, 0, 0, QString(), false);
        openOn(id);
        dm->Press(false);
        const testmail::Event m = mail->messages().last();
        EXPECT_TRUE(
            m.header(QStringLiteral("Content-Type")).contains(QLatin1String(tc.charset), Qt::CaseInsensitive))
            << m.header(QStringLiteral("Content-Type")).toStdString();
        // Only the part with umlauts is encoded; the leading plain word "Gutschrift" stays
        // readable in the header.
        EXPECT_TRUE(m.header(QStringLiteral("Subject")).startsWith(QLatin1String("Gutschrift =?iso-8859-1?")))
            << m.header(QStringLiteral("Subject")).toStdString();
        // A character lost in the conversion would show up as a question mark, turning "über" into
        // "?ber".
        EXPECT_FALSE(QString::fromLatin1(m.data).contains(QLatin1Char('?') + QStringLiteral("ber")));
    }
}

TEST_F(Outbox, ANewsletterGoesInBlindCopyBatchesToTheCategorysSender) {
    startMail();
    const int kat = category(QStringLiteral("Kunden-Info"));
    // With batches of 50 addresses, 120 readers give messages to 50, 50 and 20 recipients.
    for (int i = 0; i < 120; ++i)
        address(910000 + i, QStringLiteral("leser%1@example.org").arg(i), kat);
    // Skipped: no "@", a blank, a control character; and an address of another category.
    address(911000, QStringLiteral("ohne-at.example.org"), kat);
    address(911001, QStringLiteral("mit blank@example.org"), kat);
    address(911002, QStringLiteral("steuer\x01@example.org"), kat);
    address(911003, QStringLiteral("fremd@example.org"), category(QStringLiteral("Andere")));
    // The row is written directly because it needs a category number. For a newsletter AN holds
    // the category's name, not an address; the recipients come from the addresses assigned to
    // NEWSLETTERKATID.
    c->runCommitted(
        QStringLiteral(
            "INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, BODY, "
            "NEWSLETTERKATID) VALUES (CURRENT_TIMESTAMP, 2, 0, 'Kunden-Info', :S, '<p>Neu</p>', :K)"),
        {{QStringLiteral("S"), S("Neuigkeiten")}, {QStringLiteral("K"), kat}});
    // The highest number belongs to the row just inserted.
    const int id = c->scalar("SELECT MAX(EMAILID) FROM EMAIL_AUSGANG").toInt();
    QStringList shownLog;
    QObject::connect(dm.get(), &TdmeMailAusgang::newsletterLogReady,
                     [&](const QStringList& l) { shownLog = l; });
    openOn(id);
    dm->Press(false);

    const QList<testmail::Event> msgs = mail->messages();
    ASSERT_EQ(msgs.size(), 3);
    QList<int> sizes;
    QSet<QString> everyone;
    for (const auto& m : msgs) {
        // Counts the recipients given to the server. The To header names only the newsletter's
        // sender, so the size of a batch cannot be read from the message itself.
        sizes << int(m.to.size());
        for (const QString& r : m.to)
            everyone.insert(r);
        EXPECT_EQ(m.header(QStringLiteral("To")), QStringLiteral("news@hoster.example"));
        EXPECT_EQ(m.from, QStringLiteral("news@hoster.example"));
        EXPECT_EQ(m.header(QStringLiteral("Reply-To")), QStringLiteral("leser@hoster.example"));
        // Kind 2 is sent as HTML; kind 1, used in the next test, as plain text.
        EXPECT_TRUE(m.header(QStringLiteral("Content-Type")).startsWith(QLatin1String("text/html")));
        EXPECT_FALSE(QString::fromLatin1(m.data).contains(QLatin1String("leser1@example.org")))
            << "readers never see each other";
    }
    EXPECT_EQ(sizes, (QList<int>{50, 50, 20}));
    // The three sizes add up to 120, so 120 different addresses mean that no reader was left out
    // and none was served twice.
    EXPECT_EQ(everyone.size(), 120);
    EXPECT_FALSE(everyone.contains(QStringLiteral("fremd@example.org")));
    // Two lines per batch, the recipients and then the result, for three batches. The list starts
    // with the reader added last.
    ASSERT_EQ(shownLog.size(), 6);
    EXPECT_TRUE(shownLog[0].startsWith(S("Sende Newsletter an leser119@example.org, leser118@example.org")));
    EXPECT_EQ(shownLog[1], QStringLiteral("=>OK"));
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 1);
}

TEST_F(Outbox, SmallBatchSizesSendOneMessagePerAddressAndLogFailures) {
    // The server cuts the connection when it meets the marker, which the last part of this test
    // puts into a subject.
    startMail({.smtpTls = true, .dropMarker = QStringLiteral("Abbruch")});
    const int kat = category(QStringLiteral("Technik"));
    address(920001, QStringLiteral("a@example.org"), kat);
    address(920002, QStringLiteral("b@example.org"), kat);
    // Batch sizes 0 and 1 mean the same: a message of its own for each address.
    for (const char* batch : {"0", "1"}) {
        setting("NEWSLETTER_BCCZAHL = :B", {{QStringLiteral("B"), QString::fromLatin1(batch).toInt()}});
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, BODY, "
                "NEWSLETTERKATID) VALUES (CURRENT_TIMESTAMP, 1, 0, 'Technik', 'Wartung', 'Text', :K)"),
            {{QStringLiteral("K"), kat}});
        const int before = int(mail->messages().size());
        openOn(c->scalar("SELECT MAX(EMAILID) FROM EMAIL_AUSGANG").toInt());
        dm->Press(false);
        const QList<testmail::Event> msgs = mail->messages().mid(before);
        ASSERT_EQ(msgs.size(), 2) << batch;
        EXPECT_EQ(msgs[0].to, QStringList{QStringLiteral("b@example.org")});
        // With a single recipient the To header names the reader instead of the newsletter's
        // sender.
        EXPECT_EQ(msgs[0].header(QStringLiteral("To")), QStringLiteral("b@example.org"));
        EXPECT_EQ(msgs[1].to, QStringList{QStringLiteral("a@example.org")});
        EXPECT_TRUE(msgs[0].header(QStringLiteral("Content-Type")).startsWith(QLatin1String("text/plain")));
        // The second pass expects these four lines as well, so the log has to start empty with
        // every sending and must not grow from one to the next.
        EXPECT_EQ(dm->NewsletterLog(),
                  (QStringList{S("Sende Newsletter an b@example.org"), QStringLiteral("=>OK"),
                               S("Sende Newsletter an a@example.org"), QStringLiteral("=>OK")}));
    }

    // A batch that fails is logged and the others go on; the row counts as sent all the same.
    c->runCommitted(
        QStringLiteral("INSERT INTO EMAIL_AUSGANG (DATUM, EMAILART, SENDESTATUS, AN, SUBJECT, BODY, "
                       "NEWSLETTERKATID) VALUES (CURRENT_TIMESTAMP, 1, 0, 'Technik', 'Abbruch', 'Text', :K)"),
        {{QStringLiteral("K"), kat}});
    const int id = c->scalar("SELECT MAX(EMAILID) FROM EMAIL_AUSGANG").toInt();
    openOn(id);
    dm->Press(false);
    const QStringList log = dm->NewsletterLog();
    ASSERT_EQ(log.size(), 4);
    // Both batches carry the marker, but only the first loses its connection. The second one goes
    // out, so the module must have connected again after the failure.
    EXPECT_TRUE(log[1].startsWith(S("=>Fehler: "))) << log[1].toStdString();
    EXPECT_EQ(log[3], QStringLiteral("=>OK"));
    EXPECT_EQ(mail->messages().last().to, QStringList{QStringLiteral("a@example.org")});
    // The row is marked as sent in spite of the failed batch. Sending it again would reach the
    // readers who already have the newsletter, so the log is where the failure can be found.
    EXPECT_EQ(column(id, "SENDESTATUS").toInt(), 1);
}

TEST_F(Outbox, SendingAllGoesFromTheLastRowToTheFirstAndEndsOnTheFilteredList) {
    startMail();
    const QDateTime day(QDate(2026, 11, 2), QTime(9, 0));
    queue(3, QStringLiteral("a@example.org"), S("Erste"), {}, {}, day);
    queue(3, QStringLiteral("b@example.org"), S("Zweite"), {}, {}, day.addDays(1));
    const int sent = queue(3, QStringLiteral("c@example.org"), S("Schon gesendet"), {}, {}, day);
    // Marks the third mail as sent before the list is opened, so that the filter for unsent mails
    // leaves it out.
    c->run(QStringLiteral("UPDATE EMAIL_AUSGANG SET SENDESTATUS = 1 WHERE EMAILID = :I"),
           {{QStringLiteral("I"), sent}});
    // Kind 12 has no message of its own. Its row must still be marked as done, or it would stay in
    // the list of unsent mails.
    const int unknown = queue(12, QStringLiteral("d@example.org"), S("Unbekannte Art"), {}, {}, day);
    dm->OpenData();
    QList<int> progress;
    QObject::connect(dm.get(), &TdmeMailAusgang::overallProgress,
                     [&](int percent, int, int) { progress << percent; });
    dm->Press(true);
    // In list order (kind, then date, descending) the last rows come first; kind 12 sends nothing.
    EXPECT_EQ(Subjects(mail->messages()), (QStringList{S("Erste"), S("Zweite")}));
    EXPECT_EQ(count("SENDESTATUS = 0"), 0);
    EXPECT_EQ(column(unknown, "SENDESTATUS").toInt(), 1);
    // Three rows give 1/3, 2/3 and 3/3, cut to whole percent, after a 0 at the start; the last 0
    // resets the display.
    EXPECT_EQ(progress, (QList<int>{0, 33, 66, 100, 0}));
    // The row already sent is outside the filter, so not even the question about sending again may
    // appear.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // "Nur ungesendete eMails anzeigen" is ticked: nothing left to show.
    EXPECT_TRUE(dm->ibtblEMails->isEmpty());

    // A sent row is sent again only on Yes.
    dm->SetOnlyUnsent(false);
    ASSERT_TRUE(dm->ibtblEMails->locate(QStringLiteral("EMAILID"), sent));
    for (int answer : {int(vcl::mrNo), int(vcl::mrYes)}) {
        dialogs.answer = answer;
        dialogs.clear();
        dm->Press(false);
        EXPECT_EQ(dialogs.texts(), QStringList{S("E-Mail ist bereits gesendet! Nochmal senden?")});
    }
    // The question came twice, but only the Yes added a message.
    EXPECT_EQ(Subjects(mail->messages()), (QStringList{S("Erste"), S("Zweite"), S("Schon gesendet")}));
}

TEST_F(Outbox, ALostConnectionAsksWhetherToStop) {
    for (int answer : {int(vcl::mrNo), int(vcl::mrYes)}) {
        // Each answer gets new servers, so the marker can cut the connection once more and the
        // list of messages starts empty.
        startMail({.smtpTls = true, .dropMarker = QStringLiteral("Abbruch")});
        // Removes the rows of the first pass, which would otherwise be counted together with the
        // new ones.
        c->run("DELETE FROM EMAIL_AUSGANG");
        const QDateTime day(QDate(2026, 11, 2), QTime(9, 0));
        // The older row is last in the list and goes first.
        queue(3, QStringLiteral("a@example.org"), S("Abbruch"), {}, {}, day);
        queue(3, QStringLiteral("b@example.org"), S("Danach"), {}, {}, day.addDays(1));
        dm->ibtblEMails->close();
        dm->OpenData();
        dialogs.answer = answer;
        dialogs.clear();
        dm->Press(true);
        // One question for the one lost connection; a second would mean that the repeated row
        // failed again.
        ASSERT_EQ(dialogs.asked.size(), 1) << answer;
        EXPECT_TRUE(dialogs.last().startsWith(S("Es ist folgender Fehler aufgetreten: ")));
        EXPECT_TRUE(dialogs.last().endsWith(S(". Wollen Sie abbrechen ?")));
        if (answer == vcl::mrNo) {
            // Reconnected, the same row once, then the rest.
            EXPECT_EQ(Subjects(mail->messages()), (QStringList{S("Abbruch"), S("Danach")}));
            EXPECT_EQ(count("SENDESTATUS = 0"), 0);
        } else {
            // On Yes nothing more is sent, and the interrupted row must not be marked either: both
            // rows are still waiting.
            EXPECT_TRUE(mail->messages().isEmpty());
            EXPECT_EQ(count("SENDESTATUS = 0"), 2);
        }
    }
}

TEST_F(Outbox, AMissingAttachmentStopsSendingAllWithTheFileError) {
    startMail();
    const QDateTime day(QDate(2026, 11, 2), QTime(9, 0));
    // The older row is last in the list and goes first.
    queue(3, QStringLiteral("a@example.org"), S("Danach"), {}, {}, day.addDays(1));
    const int missing =
        queue(3, QStringLiteral("b@example.org"), S("Ohne Datei"), QStringLiteral("MA_fehlt.pdf"), {}, day);
    dm->OpenData();
    try {
        // A missing file is no connection problem, so trying again could not help. The error
        // leaves Press as an exception and ends the whole run, not just this row.
        dm->Press(true);
        ADD_FAILURE() << "sent without the file";
    } catch (const net::MailFileError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("MA_fehlt.pdf")));
    }
    EXPECT_TRUE(dialogs.asked.isEmpty()) << "no retry question for a file";
    // The row without its file came first, so the mail behind it was not sent either.
    EXPECT_EQ(Subjects(mail->messages()), QStringList());
    EXPECT_EQ(column(missing, "SENDESTATUS").toInt(), 0);
    // The connection has to be closed even when Press is left by an exception.
    EXPECT_FALSE(dm->Connected());
}

TEST_F(Outbox, DeletingRemovesOnlyTheRowsOwnFilesInsideThePdfFolder) {
    const QString re = pdfFile(QStringLiteral("RE_1.pdf"));
    const int id = queue(0, QStringLiteral("a@example.org"), S("Rechnung"), QStringLiteral("RE_1.pdf"));
    dm->OpenData();
    ASSERT_TRUE(dm->ibtblEMails->locate(QStringLiteral("EMAILID"), id));
    // Deleting through the dataset is what brings up the question about the PDF; a plain DELETE
    // statement would bypass the module.
    dm->ibtblEMails->remove();
    EXPECT_EQ(dialogs.texts(), QStringList{S("Zugehörige PDF Datei löschen ?")});
    EXPECT_FALSE(QFile::exists(re));
    EXPECT_EQ(count(), 0);

    // "Alte löschen": rows before the day after the date go with their files; a file a remaining
    // row names stays, and nothing outside the folder or other than a file is touched.
    const QDateTime old(QDate(2026, 10, 1), QTime(12, 0));
    const QString outside = testdb::tempDir() + QStringLiteral("/x.pdf");
    // Creates an empty file next to the PDF folder, which the row with "..\x.pdf" points to.
    QFile(outside).open(QIODevice::WriteOnly);
    // The file makes "sub" a real directory, so the row that names "sub" points to something that
    // exists but is not a file.
    pdfFile(QStringLiteral("sub/y.pdf"));
    const QString shared = pdfFile(QStringLiteral("RE_2.pdf"));
    const QString own = pdfFile(QStringLiteral("RE_3.pdf"));
    const QString report = pdfFile(QStringLiteral("reports/R.pdf"));
    queue(0, QStringLiteral("a@example.org"), S("Alt 1"), QStringLiteral("RE_2.pdf"), {}, old);
    // Fifteen days after 1 October is 16 October at noon, the first day that must survive when 15
    // October is entered.
    queue(0, QStringLiteral("a@example.org"), S("Alt 2"), QStringLiteral("RE_3.pdf"), {}, old.addDays(15));
    queue(7, QStringLiteral("a@example.org"), S("Alt 3"), report, {}, old);
    for (const QString& name : {QString(), QStringLiteral("..\\x.pdf"), QStringLiteral("sub")})
        queue(0, QStringLiteral("a@example.org"), S("Alt ohne"), name, {}, old);
    // Names the same file as "Alt 1" but is dated 17 October, so the file is still needed once
    // "Alt 1" is gone.
    queue(0, QStringLiteral("a@example.org"), S("Neu"), QStringLiteral("RE_2.pdf"), {}, old.addDays(16));
    const QString filterBefore = dm->ibtblEMails->filter();
    testdb::InputRecorder input;
    input.answers = {QStringLiteral("15.10.2026")};
    dialogs.clear();
    // The date passed in stands for today. The suggested limit lies 60 days before it: from 27
    // December 27 days back to 30 November, 30 to 31 October and 3 to 28 October.
    dm->DeleteOld(QDate(2026, 12, 27));
    EXPECT_EQ(input.captions, QStringList{S("Alte eMails löschen...")});
    EXPECT_EQ(input.prompts, QStringList{S("Bis zu welchen Datum sollen die eMails gelöscht werden ?")});
    EXPECT_EQ(input.startValues, QStringList{QStringLiteral("28.10.2026")});
    EXPECT_EQ(dialogs.texts(),
              QStringList{S("Wirklich ALLE alten eMails vor einem bestimmten Datum löschen ?")});
    // The entered day itself is included: rows before 16 October at midnight go, so "Alt 2" from
    // that day at noon stays.
    EXPECT_EQ(c->scalar("SELECT LIST(SUBJECT) FROM EMAIL_AUSGANG").toString(), QStringLiteral("Alt 2,Neu"));
    EXPECT_TRUE(QFile::exists(shared)) << "still named by a row that stays";
    EXPECT_TRUE(QFile::exists(own)) << "its row stays";
    // The report is stored with its full path and lies in a subfolder, but still inside the PDF
    // folder, so it is deleted with its row.
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(pdf + QStringLiteral("/sub/y.pdf")));
    // Deleting must leave the list's filter as the user had it.
    EXPECT_EQ(dm->ibtblEMails->filter(), filterBefore);

    // Not a date: the conversion error, nothing deleted.
    input.answers = {QStringLiteral("gestern")};
    // The text is converted before anything is deleted, so the two rows left over from above are
    // still there.
    EXPECT_THROW(dm->DeleteOld(), std::runtime_error);
    EXPECT_EQ(count(), 2);
}

TEST_F(Outbox, TheDatabaseFillsTheCustomerAndDropsADeletedCategorysAssignments) {
    // The address has two mail addresses, a general one and one for vouchers; either of them must
    // lead to the customer.
    address(930001, QStringLiteral("info@kunde.example"), 0, "belege@kunde.example");
    const int knr = c->scalar("SELECT KUNDENNR FROM ADRESSEN WHERE ADRESSNR = 930001").toInt();
    // A recipient is matched without regard to case, and an unknown one leaves the number null. A
    // number the caller passes is kept even though the address belongs to another customer, and
    // for kind 1, a newsletter, nothing is filled in.
    const struct {
        int kind;
        const char* an;
        int kundenNr;
        QVariant expected;
    } cases[] = {
        {0, "INFO@kunde.example", 0, knr},        {3, "belege@kunde.example", 0, knr},
        {0, "fremd@example.org", 0, QVariant()},  {0, "info@kunde.example", 4711, 4711},
        {1, "info@kunde.example", 0, QVariant()},
    };
    for (const auto& tc : cases) {
        const int id = dm->QueueEMail(tc.kind, QLatin1String(tc.an), S("Betreff"), S("Text"), QString(),
                                      QDateTime::currentDateTime(), 0, 0, tc.kundenNr, QString(), false);
        EXPECT_EQ(column(id, "KUNDENNR"), tc.expected) << tc.an << " " << tc.kind;
    }

    const int kat = category(QStringLiteral("Weg damit"));
    const int other = category(QStringLiteral("Bleibt"));
    address(930002, QStringLiteral("a@example.org"), kat);
    // The address now belongs to two categories, so the test can tell removing one assignment from
    // removing them all.
    c->runCommitted(
        QStringLiteral(
            "INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (930002, :K)"),
        {{QStringLiteral("K"), other}});
    c->runCommitted(QStringLiteral("DELETE FROM NEWSLETTERKATHEGORIEN WHERE NEWSLETTERKATID = :K"),
                    {{QStringLiteral("K"), kat}});
    // LIST joins the remaining numbers with commas. Had the deleted category's assignment stayed,
    // the text would hold two numbers and toInt() would give 0 instead of the expected one.
    EXPECT_EQ(c->scalar("SELECT LIST(NEWSLETTERKATID) FROM NEWSLETTERKATZUORDNUNGEN WHERE ADRESSNR = 930002")
                  .toInt(),
              other);
}
