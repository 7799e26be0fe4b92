/*
 * Composes one newsletter and puts it into the outbox table as a single row. OpenData appends that
 * row and the bound controls write straight into it; the mail type is the exception, as its combo
 * is not bound and is carried over by code. Einstellen completes and posts the row, and only then
 * does the window close as accepted. Every other result passes through done, which cancels the row
 * while it is still being edited.
 */
#include "customers/uCreateNewsletter.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "platform/db/DataSet.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

TfmCreateNewsletter::TfmCreateNewsletter(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmCreateNewsletter"));
    setWindowTitle(S("Neues Newletter"));
    ibtblKategorien = new db::Table(this);
    ibtblKategorien->setObjectName(QStringLiteral("ibtblKategorien"));
    ibtblKategorien->setTableName(QStringLiteral("NEWSLETTERKATHEGORIEN"));
    ibtblKategorien->setIndexFieldNames(QStringLiteral("BESCHREIBUNG"));
    // The categories have their own data source because they merely feed the lookup list; the
    // entry itself is edited through dsEMail.
    dsKategorien = new dbctrls::DataSource(this, ibtblKategorien);
    ibtblEMail = new db::Table(this);
    ibtblEMail->setObjectName(QStringLiteral("ibtblEMail"));
    ibtblEMail->setTableName(QStringLiteral("EMAIL_AUSGANG"));
    // Only the row written here: an impossible key keeps the others unread.
    ibtblEMail->setFilter(QStringLiteral("EMAILID < 0"));
    dsEMail = new dbctrls::DataSource(this, ibtblEMail);

    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    TFormBuilder b(this, dsEMail);
    // Shows the category's description but stores its key in the outbox row.
    cbKategorie = b.Lookup("NEWSLETTERKATID", dsKategorien, "NEWSLETTERKATID", "BESCHREIBUNG");
    edBetreff = b.Edit("SUBJECT");
    mmText = b.Memo("BODY");
    cbEMailTyp = new QComboBox(this);
    // The order matters: EMAILART is the combo's index plus 1, so Text is 1 and HTML is 2. A new
    // entry in front would shift both.
    cbEMailTyp->addItems({S("Text"), S("HTML")});
    form->addRow(S("Kategorie:"), cbKategorie);
    form->addRow(S("Betreff:"), edBetreff);
    form->addRow(S("E-MailTyp"), cbEMailTyp);
    v->addLayout(form);
    v->addWidget(new QLabel(S("Text"), this));
    v->addWidget(mmText, 1);
    auto* buttons = new QHBoxLayout;
    btnPreview = new QPushButton(S("Preview im Browser"), this);
    // The combo starts on Text, and the preview is offered for HTML alone.
    btnPreview->setVisible(false);
    btnEinstellen = new QPushButton(S("In E-Mail Ausgang stellen"), this);
    btnSchliessen = new QPushButton(S("Schließen"), this);
    buttons->addWidget(btnPreview);
    buttons->addStretch();
    buttons->addWidget(btnEinstellen);
    buttons->addWidget(btnSchliessen);
    v->addLayout(buttons);

    // The type can be switched before OpenData has appended a row; without the editing test the
    // write would then have no row to go to.
    connect(cbEMailTyp, &QComboBox::currentIndexChanged, this, [this](int i) {
        btnPreview->setVisible(i == 1);
        if (ibtblEMail->isEditing()) ibtblEMail->setValue(QStringLiteral("EMAILART"), i + 1);
    });
    connect(btnPreview, &QPushButton::clicked, this, [this] { Preview(); });
    // A refused entry leaves the window open with everything typed so far.
    connect(btnEinstellen, &QPushButton::clicked, this, [this] {
        if (Einstellen()) accept();
    });
    connect(btnSchliessen, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 460);
}

void TfmCreateNewsletter::OpenData() {
    TQuandrelForm::OpenData();
    // The row must be appended before any value is set, and it stays unposted until Einstellen.
    ibtblEMail->append();
    // Today's date with the time set to midnight, so the column carries no time of day.
    ibtblEMail->setValue(QStringLiteral("DATUM"), QDateTime(QDate::currentDate(), QTime(0, 0)));
    ibtblEMail->setValue(QStringLiteral("SENDESTATUS"), 0);
    // Set here as well because the combo's change signal does not fire for the index it already
    // has.
    ibtblEMail->setValue(QStringLiteral("EMAILART"), cbEMailTyp->currentIndex() + 1);
}

bool TfmCreateNewsletter::Einstellen() {
    const QVariant kat = ibtblEMail->value(QStringLiteral("NEWSLETTERKATID"));
    // The locate does two things: it refuses a key that is not in the category table, and it moves
    // that table to the chosen row, from which the description is read below.
    if (kat.isNull() || !ibtblKategorien->locate(QStringLiteral("NEWSLETTERKATID"), kat)) {
        vcl::MessageDlg(S("Bitte wählen Sie eine Kategorie!"), vcl::MsgDlgType::Warning, vcl::mbOK);
        return false;
    }
    ibtblEMail->setValue(QStringLiteral("EMAILART"), cbEMailTyp->currentIndex() + 1);
    ibtblEMail->setValue(QStringLiteral("AN"), ibtblKategorien->value(QStringLiteral("BESCHREIBUNG")));
    ibtblEMail->post();
    return true;
}

void TfmCreateNewsletter::Preview() {
    // A folder of this program run only: no other user can swap the file.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qdrpreview-XXXXXX"));
    // The static folder outlives this window and is removed when the program ends, so the browser
    // can still load the page after the composer is closed.
    const QString file = dir.path() + QStringLiteral("/qdrnewsletterpreview.htm");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(
            S("Die Datei \"%1\" kann nicht geschrieben werden.").arg(file).toStdString());
    // Taken from the memo rather than the row, so text just typed is included whether or not it
    // has reached the field.
    f.write(mmText->toPlainText().toUtf8());
    // Closed before the browser is started, so that the whole text is on disk when it reads the
    // file.
    f.close();
    OpenUrl(QUrl::fromLocalFile(file));
}

void TfmCreateNewsletter::done(int result) {
    // After an accepted close the row is already posted. The editing test also covers a window
    // closed before a row was begun.
    if (result != QDialog::Accepted && ibtblEMail->isEditing()) ibtblEMail->cancel();
    TQuandrelForm::done(result);
}
