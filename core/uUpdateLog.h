#pragma once
#include "core/IBPatcher.h"

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The log of a schema update run: statements that failed, the after-patch notes.
class TfmUpdateLog : public QDialog, public IUpdateLog {
    Q_OBJECT
public:
    explicit TfmUpdateLog(QWidget* parent = nullptr);

    QPlainTextEdit* memoLog;
    QProgressBar* pbProgress;
    QPushButton* btnClose;

    void Append(const QString& line) override;
    void SetProgress(int percent) override;
    QString LogText() const;
    // The second, modal show at the end of a run; returns when the clerk closes it.
    void ShowModalLog();

private:
    int m_designedHeight;
};

// The one instance while a run is under way, for the after-patch handlers.
extern TfmUpdateLog* fmUpdateLog;
