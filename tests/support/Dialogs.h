#pragma once
// Answers the program's message dialogs and input boxes instead of the clerk while it lives,
// and keeps what was asked.
#include "platform/vcl/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace testdb {

// Yes/No questions get `answer` (Yes unless set), every other dialog OK.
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
    // How often exactly this text was asked.
    int count(const QString& text) const;
    QString last() const { return asked.isEmpty() ? QString() : asked.last().text; }
    void clear() { asked.clear(); }

private:
    vcl::MessageResponder m_previous;
};

// Answers the input boxes with the next of `answers`; an empty optional, or none left, cancels.
struct InputRecorder {
    QList<std::optional<QString>> answers;
    QStringList captions, prompts, startValues;

    InputRecorder();
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;

private:
    vcl::InputResponder m_previous;
};

// Installed by the test program: a window shown modally while no test answers it fails the
// running test with its text and is cancelled, instead of waiting for a clerk who never comes.
void FailUnansweredModalShows();

} // namespace testdb
