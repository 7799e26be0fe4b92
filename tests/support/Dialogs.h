#pragma once
// Answers the program's message dialogs instead of the clerk while it lives, and keeps what
// was asked. Yes/No questions get `answer` (Yes unless set), every other dialog OK.
#include "platform/vcl/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace testdb {

struct DialogRecorder {
    QList<vcl::DialogRequest> asked;
    int answer = vcl::mrYes;

    DialogRecorder();
    ~DialogRecorder();
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    QStringList texts() const;
    // Whether a dialog asked began with the text.
    bool saw(const QString& start) const;
    QString last() const { return asked.isEmpty() ? QString() : asked.last().text; }
    void clear() { asked.clear(); }

private:
    vcl::MessageResponder m_previous;
};

} // namespace testdb
