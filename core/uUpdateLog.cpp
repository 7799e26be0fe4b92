/*
 * Collects text lines and a percentage from a running job and lets the clerk read them afterwards.
 * The job calls Append and SetProgress, which write straight into the widgets, so the text box
 * itself is the only store and LogText reads it back from there. The same window can then be run
 * modally through ShowModalLog.
 */
#include "core/uUpdateLog.h"

#include "platform/vcl/Modal.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfmUpdateLog* fmUpdateLog = nullptr;

TfmUpdateLog::TfmUpdateLog(QWidget* parent) : QDialog(parent), m_designedHeight(420) {
    setObjectName(QStringLiteral("fmUpdateLog"));
    setWindowTitle(QStringLiteral("Update-Log"));
    auto* lay = new QVBoxLayout(this);
    memoLog = new QPlainTextEdit(this);
    memoLog->setObjectName(QStringLiteral("memoLog"));
    memoLog->setReadOnly(true);
    memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 100);
    pbProgress->setTextVisible(false);
    btnClose = new QPushButton(QStringLiteral("Schließen"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(memoLog, 1);
    lay->addWidget(pbProgress);
    lay->addWidget(btnClose, 0, Qt::AlignRight);
    // Qt sizes the client area itself, so the designed height holds under any title bar.
    resize(640, m_designedHeight);
}

void TfmUpdateLog::Append(const QString& line) {
    memoLog->appendPlainText(line);
    // The job does not return to the event loop, so the window repaints only here. User input
    // stays queued, so no click can start something in the middle of the run.
    if (isVisible()) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfmUpdateLog::SetProgress(int percent) {
    pbProgress->setValue(percent);
}

QString TfmUpdateLog::LogText() const {
    return memoLog->toPlainText();
}

void TfmUpdateLog::ShowModalLog() {
    vcl::ShowModal(*this);
}
