#pragma once
// The outbox window "e-Mail Ausgang": the queued mails, sending one or all, deleting with their
// files, and the newsletter windows that sending opens. The rules and the sending are the data
// module TdmeMailAusgang's.
#include "core/uQuandrelForm.h"
#include "customers/uEMail_AusgangData.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TQdrDataSetDelete;
namespace dbctrls {
class DBGrid;
}

class TfmeMailAusgang : public TQuandrelForm {
    Q_OBJECT
public:
    explicit TfmeMailAusgang(QWidget* owner = nullptr);
    ~TfmeMailAusgang() override;

    void CreateOnDatabase(db::Database* database, bool openData) override;
    void OpenData() override;

    // Queues one mail (see TdmeMailAusgang::QueueEMail).
    int QueueEMail(int EmailArt, const QString& An, const QString& Subject, const QString& Body,
                   const QString& Attachment, const QDateTime& Datum, int MahnLaufID, int RechnungsLaufID,
                   int KundenNr, const QString& AbsenderAdresse, bool AttachmentWithID,
                   db::Transaction* transaction = nullptr) {
        return dm->QueueEMail(EmailArt, An, Subject, Body, Attachment, Datum, MahnLaufID, RechnungsLaufID,
                              KundenNr, AbsenderAdresse, AttachmentWithID, transaction);
    }

    TdmeMailAusgang* dm;
    db::Table* ibtblEMails;
    dbctrls::DataSource* dsEMailAusgang;
    dbctrls::DBGrid* dbgEMails;
    QPushButton *btnAlleSenden, *btnSenden, *btnLoeschen, *btnAlteLoeschen, *btnAbbrechen;
    TQdrDataSetDelete* acDelete;
    QCheckBox* cbNurUngesendete;
    QProgressBar *pbGesamt, *pbEMail;
    QLabel *lbGesamt, *lbBytes;
    QStatusBar* StatusBar;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void UpdateButtons();
    void ShowNewsletterLog(const QStringList& log);
    bool m_readOnly = false;
    QDialog* m_status = nullptr;
};

// "Newsletter Sendestatus": the three steps, the current one in bold, and two bars.
class TfmNewsletterStatus : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewsletterStatus(QWidget* owner = nullptr);
    void SetStep(int step);
    QLabel* lbSteps[3];
    QProgressBar *pbSammeln, *pbVersenden;
};

// "Newsletter-Log": the sending log to read.
class TfmNewsletterLog : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewsletterLog(QWidget* owner = nullptr);
    QPlainTextEdit* mmLog;
    QPushButton* btnSchliessen;
};

extern TfmeMailAusgang* fmeMailAusgang;
