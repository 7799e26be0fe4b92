#pragma once
#include "core/IBPatcher.h"

// Captures what a patch run writes to its log while it lives.
struct CaptureLog : IUpdateLog {
    QStringList lines;
    QList<int> progress;
    CaptureLog() { TIBPatcher::SetCurrentLog(this); }
    ~CaptureLog() override { TIBPatcher::SetCurrentLog(nullptr); }
    void Append(const QString& l) override { lines.append(l); }
    void SetProgress(int p) override { progress.append(p); }
};
