/*
 * Shows a hint that has to stay on screen for four seconds and can be dismissed for good. The
 * constructor builds the dialog with a disabled button and a stopped timer, and ShowSearchWarning
 * starts that timer just before the modal run. The state of btnOk is the only lock: closeEvent and
 * reject both ask it.
 */
#include "core/uSearchWarning.h"

#include "core/uGlobalSettings.h"
#include "platform/vcl/IniFiles.h"
#include "platform/vcl/Modal.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfmSearchWarning::TfmSearchWarning(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmSearchWarning"));
    setWindowTitle(QStringLiteral("Hinweis"));
    auto* lay = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("WICHTIG - Bitte lesen!!!"), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    lay->addWidget(title);
    for (const QString& line :
         {QStringLiteral("Um ALLE Datensätze anzuzeigen, drücken Sie bitte STRG+EINGABE. "),
          QStringLiteral(
              "Ansonsten werden erst nach einer Sucheingabe und anschließendem STRG+EINGABE angezeigt!"),
          QStringLiteral("\"Schließen\" kann erst nach 4 Sekunden  gedrückt werden")})
        lay->addWidget(new QLabel(line, this));
    cbShowed = new QCheckBox(QStringLiteral("Hinweis soll nicht mehr angezeigt werden."), this);
    cbShowed->setObjectName(QStringLiteral("cbShowed"));
    lay->addWidget(cbShowed);
    btnOk = new QPushButton(QStringLiteral("Schließen"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setEnabled(false);
    lay->addWidget(btnOk, 0, Qt::AlignRight);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(4000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TfmSearchWarning::Timer1Timer);
}

void TfmSearchWarning::Timer1Timer() {
    btnOk->setEnabled(true);
}

// While "Schließen" is still disabled the hint cannot be closed by any means.
void TfmSearchWarning::closeEvent(QCloseEvent* e) {
    if (!btnOk->isEnabled())
        e->ignore();
    else
        QDialog::closeEvent(e);
}

// Escape reaches a QDialog through reject() and not as a click on the button, so the lock has to
// be asked here too.
void TfmSearchWarning::reject() {
    if (btnOk->isEnabled()) QDialog::reject();
}

void ShowSearchWarning(const QString& topic) {
    vcl::TIniFile ini(GlobalSettings.IniPath);
    // Any text under the topic counts as dismissed, not just the word written below.
    if (!ini.ReadString(QStringLiteral("Warnings"), topic, QString()).isEmpty()) return;
    TfmSearchWarning dlg;
    // Without this start the button would stay disabled and the modal loop could not be left.
    dlg.Timer1->start();
    vcl::ShowModal(dlg);
    // The dismissal is stored only after the dialog has closed, and for this topic alone.
    if (dlg.cbShowed->isChecked()) {
        ini.WriteString(QStringLiteral("Warnings"), topic, QStringLiteral("read"));
        ini.UpdateFile();
    }
}
