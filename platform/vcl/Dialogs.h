#pragma once
#include <QFlags>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace vcl {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

enum MsgDlgBtn {
    mbYes = 0x1,
    mbNo = 0x2,
    mbOK = 0x4,
    mbCancel = 0x8,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
    mbAll = 0x80,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
};
Q_DECLARE_FLAGS(MsgDlgButtons, MsgDlgBtn)
Q_DECLARE_OPERATORS_FOR_FLAGS(MsgDlgButtons)

enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10
};

// The German caption of a button as the clerk reads it.
QString ButtonCaption(MsgDlgBtn b);
QString DialogCaption(MsgDlgType t);

// Every message dialog of the program: returns the modal result of the button pressed.
int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext = 0);
void ShowMessage(const QString& text);
// The application's error dialog for an exception that reached a handler.
void ShowException(const std::exception& e);

// What a test sees of a dialog that was asked.
struct DialogRequest {
    QString text;
    MsgDlgType type;
    MsgDlgButtons buttons;
};
// Installs a responder that answers instead of the clerk; returns the previous one.
using MessageResponder = std::function<int(const DialogRequest&)>;
MessageResponder SetMessageResponder(MessageResponder r);

// A one-line question: true on OK, with the typed text in value (which holds the preset).
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
// Answers instead of the clerk: gets caption and prompt, may change value, returns OK or not.
using InputResponder = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
InputResponder SetInputResponder(InputResponder r);

} // namespace vcl
