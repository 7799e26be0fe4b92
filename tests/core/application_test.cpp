// The application object: what a handler lets through is shown and the event loop goes on.
#include "core/uApplication.h"

#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace vcl;

namespace {

// A widget whose key handler raises what the test gives it.
class ThrowingEdit : public QWidget {
public:
    // Has to be set before a key event arrives, because calling an empty std::function throws
    // std::bad_function_call and the test would then see the wrong error.
    std::function<void()> onKey;

protected:
    void keyPressEvent(QKeyEvent*) override { onKey(); }
};

} // namespace

// Runs four errors through four paths, sixteen runs in all. Each run gets its own dialog recorder
// and event loop, so a dialog or a timer left over from one run cannot count in the next.
TEST(ErrorGuard, WhatAHandlerLetsThroughIsShownAndTheLoopGoesOn) {
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* shown; // null: nothing shown
    } cases[] = {
        {"database error",
         [] { throw db::Error(QStringLiteral("lock conflict on no wait transaction"), -901, {335544345}); },
         "lock conflict on no wait transaction"},
        {"own error with umlauts", [] { throw std::runtime_error("Übertrag fehlgeschlagen"); },
         "Übertrag fehlgeschlagen"},
        {"abort stays silent", [] { throw db::Abort(); }, nullptr},
        {"not an exception class", [] { throw 42; }, "Unbekannter Fehler."},
    };
    // the ways a handler is reached from the loop: timer, queued call, mouse click, key press
    QPushButton button;
    ThrowingEdit edit;
    button.show();
    edit.show();
    // A path only arms its handler. The error is raised later, inside loop.exec(), which is where
    // the guard has to catch it.
    const std::function<void(const std::function<void()>&)> paths[] = {
        [](const std::function<void()>& f) { QTimer::singleShot(0, f); },
        [&](const std::function<void()>& f) { QMetaObject::invokeMethod(&button, f, Qt::QueuedConnection); },
        [&](const std::function<void()>& f) {
            // The button outlives the single run, so the handlers of earlier cases would stay
            // connected and one click would raise their errors as well.
            QObject::disconnect(&button, &QPushButton::clicked, nullptr, nullptr);
            QObject::connect(&button, &QPushButton::clicked, f);
            // Clicking from a timer puts the click inside the running loop. A direct call here
            // would raise the error before loop.exec() has started.
            QTimer::singleShot(0, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
        },
        [&](const std::function<void()>& f) {
            edit.onKey = f;
            QTimer::singleShot(0, [&] { QTest::keyClick(&edit, Qt::Key_Return); });
        },
    };
    for (const auto& c : cases) {
        for (size_t path = 0; path < std::size(paths); ++path) {
            SCOPED_TRACE(std::string(c.name) + ", path " + std::to_string(path));
            testdb::DialogRecorder dialogs;
            QEventLoop loop;
            bool afterwards = false;
            paths[path](c.raise);
            // the loop still turns after the error: a later timer ends it
            QTimer::singleShot(20, &loop, [&] {
                afterwards = true;
                loop.quit();
            });
            // Watchdog: if the loop hangs or the first timer is lost, it ends with code 1 instead
            // of blocking the test run. Both timers have the loop as context object, so they are
            // dropped with it and cannot fire into a later run.
            QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
            // 0 comes from quit() in the 20 ms timer, 1 from the watchdog.
            EXPECT_EQ(loop.exec(), 0);
            EXPECT_TRUE(afterwards);
            if (!c.shown) {
                EXPECT_TRUE(dialogs.asked.isEmpty());
                continue;
            }
            // ASSERT instead of EXPECT, because the checks below index the first entry and an
            // empty list must end the test here.
            ASSERT_EQ(dialogs.asked.size(), 1);
            EXPECT_EQ(dialogs.asked[0].text, QString::fromUtf8(c.shown));
            EXPECT_EQ(dialogs.asked[0].type, MsgDlgType::Error);
            EXPECT_EQ(dialogs.asked[0].buttons, MsgDlgButtons(mbOK));
        }
    }
}

// The result is true only when the function ran through. An abort gives false just as an error
// does, so a caller can stop its work in both cases, but only the error opens a dialog.
TEST(ErrorGuard, RunGuardedShowsTheErrorAndReportsIt) {
    testdb::DialogRecorder dialogs;
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_FALSE(RunGuarded([] { throw db::Abort(); }));
    // Checked before the next call, so that the one dialog counted below can only come from the
    // runtime error.
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("Kein Drucker gefunden"); }));
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("Kein Drucker gefunden"));
}

// The test installs no translation itself, so the German texts have to be in place before it
// starts.
TEST(GermanInterface, QtsOwnTextsReadGerman) {
    EXPECT_EQ(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText),
              QStringLiteral("Strg+Eingabe"));
    EXPECT_EQ(QKeySequence(Qt::ALT | Qt::Key_Return).toString(QKeySequence::NativeText),
              QStringLiteral("Alt+Eingabe"));
    EXPECT_EQ(QKeySequence(Qt::SHIFT | Qt::Key_F2).toString(QKeySequence::NativeText),
              QStringLiteral("Umschalt+F2"));
    // the file dialog the report preview and the backup use
    QFileDialog dlg(nullptr, QStringLiteral("Speichern unter"));
    // A native dialog has no Qt child widgets, and findChildren would find neither labels nor
    // buttons.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    // The mode decides the text of the accept button, so it is set before the texts are collected.
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Suchen in:"))) << labels.join(QLatin1Char('|')).toStdString();
    QStringList buttons;
    for (auto* b : dlg.findChildren<QPushButton*>())
        buttons << b->text();
    // The ampersand marks the shortcut letter and is part of what text() returns.
    EXPECT_TRUE(buttons.contains(QStringLiteral("S&peichern")))
        << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen")))
        << buttons.join(QLatin1Char('|')).toStdString();
}
