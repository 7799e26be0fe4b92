/*
 * Plugs callbacks into the vcl hooks for messages, input boxes and modal windows, so tests run
 * without anyone at the screen. The two recorders install theirs on construction and put the
 * former one back on destruction, so they may be nested as long as the inner one ends first. What
 * they were asked stays in their lists for the test to check. The modal handler is the fallback:
 * it turns an unexpected window into a test failure.
 */
#include "tests/support/Dialogs.h"

#include "platform/vcl/Modal.h"

#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <algorithm>

namespace testdb {

DialogRecorder::DialogRecorder() {
    m_previous = vcl::SetMessageResponder([this](const vcl::DialogRequest& r) {
        asked << r;
        // The presence of a Yes button decides, so a Yes/No/Cancel question gets the set answer as
        // well.
        return r.buttons.testFlag(vcl::mbYes) ? answer : int(vcl::mrOk);
    });
}

DialogRecorder::~DialogRecorder() {
    vcl::SetMessageResponder(m_previous);
}

QStringList DialogRecorder::texts() const {
    QStringList t;
    for (const vcl::DialogRequest& r : asked)
        t << r.text;
    return t;
}

bool DialogRecorder::saw(const QString& start) const {
    for (const vcl::DialogRequest& r : asked)
        if (r.text.startsWith(start)) return true;
    return false;
}

int DialogRecorder::count(const QString& text) const {
    return int(std::count_if(asked.begin(), asked.end(),
                             [&](const vcl::DialogRequest& r) { return r.text == text; }));
}

InputRecorder::InputRecorder() {
    m_previous =
        vcl::SetInputResponder([this](const QString& caption, const QString& prompt, QString& value) {
            captions << caption;
            prompts << prompt;
            startValues << value;
            // Each box uses up one entry. An empty optional therefore cancels just that box and
            // the next one gets the following answer; with a cancel the value stays untouched.
            const std::optional<QString> a = answers.isEmpty() ? std::nullopt : answers.takeFirst();
            if (!a) return false;
            value = *a;
            return true;
        });
}

InputRecorder::~InputRecorder() {
    vcl::SetInputResponder(m_previous);
}

void FailUnansweredModalShows() {
    vcl::SetModalHandler([](QDialog& d) {
        QString what = QString::fromLatin1(d.metaObject()->className()) + QStringLiteral(" \"") +
                       d.windowTitle() + QLatin1Char('"');
        // For message and input boxes the text tells more than class name and title, so it
        // replaces them in the failure.
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            what = QStringLiteral("message \"%1\"").arg(box->text());
        else if (auto* input = qobject_cast<QInputDialog*>(&d))
            what = QStringLiteral("input box \"%1\"").arg(input->labelText());
        ADD_FAILURE() << "shown modally with nobody to answer it: " << what.toStdString();
        // a message box closed by its frame counts as its cancelling button
        return int(QDialog::Rejected);
    });
}

} // namespace testdb
