#pragma once
// The application object of the program and the tools: no error a handler lets through ends
// the program. What reaches the top of an event, a timer, a slot or an action is shown in the
// standard error dialog (db::Abort stays silent), and the event loop goes on.
#include <QApplication>

// Shows the exception being handled: db::Abort silently, any other in the standard error
// dialog. Only inside a catch block.
void ShowCurrentException();

// Runs f; what it raises is shown as ShowCurrentException does. False after an error.
template <class F> bool RunGuarded(F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

class TQdrApplication : public QApplication {
    Q_OBJECT
public:
    // Also loads Qt's own German texts (file dialogs, shortcut names such as "Strg+Eingabe").
    TQdrApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
