/*
 * Asks the user through modal message and input boxes with German captions and returns the answer
 * as a modal result or as text. Each question first looks for an installed responder; if there is
 * one, its answer is returned unchanged and no window appears. The plain message and the exception
 * dialog go through MessageDlg, so a responder sees those too.
 */
#include "platform/vcl/Dialogs.h"

#include "platform/vcl/Modal.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vcl {
namespace {
// A static inside the function is created on first use, so a responder can be installed before
// other globals are set up.
MessageResponder& responder() {
    static MessageResponder r;
    return r;
}
InputResponder& inputResponder() {
    static InputResponder r;
    return r;
}

struct ButtonInfo {
    MsgDlgBtn btn;
    ModalResult result;
    const char* caption;
};
// The order matters: MessageDlg adds buttons in this sequence whatever the order of the flags, and
// the first one added becomes the default. For mbCancel | mbYes that is "Ja".
const ButtonInfo kButtons[] = {
    {mbYes, mrYes, "&Ja"},
    {mbNo, mrNo, "&Nein"},
    {mbOK, mrOk, "OK"},
    {mbCancel, mrCancel, "Abbrechen"},
    {mbAbort, mrAbort, "&Abbrechen"},
    {mbRetry, mrRetry, "&Wiederholen"},
    {mbIgnore, mrIgnore, "&Ignorieren"},
    {mbAll, mrAll, "&Alle"},
    {mbNoToAll, mrNoToAll, "N&ein für alle"},
    {mbYesToAll, mrYesToAll, "Ja für a&lle"},
};
} // namespace

QString ButtonCaption(MsgDlgBtn b) {
    for (const ButtonInfo& i : kButtons)
        if (i.btn == b) return QString::fromUtf8(i.caption).remove(QLatin1Char('&'));
    return {};
}

QString DialogCaption(MsgDlgType t) {
    switch (t) {
    case MsgDlgType::Warning:
        return QStringLiteral("Warnung");
    case MsgDlgType::Error:
        return QStringLiteral("Fehler");
    case MsgDlgType::Information:
        return QStringLiteral("Information");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Bestätigen");
    case MsgDlgType::Custom:
        break;
    }
    return QApplication::applicationName();
}

int MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int) {
    if (responder()) return responder()({text, type, buttons});
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(DialogCaption(type));
    box.setText(text);
    switch (type) {
    case MsgDlgType::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgDlgType::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgDlgType::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgDlgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgDlgType::Custom:
        break;
    }
    QList<QPair<QAbstractButton*, int>> map;
    for (const ButtonInfo& i : kButtons) {
        if (!(buttons & i.btn)) continue;
        const auto role = (i.result == mrCancel || i.result == mrNo || i.result == mrAbort)
                              ? QMessageBox::RejectRole
                              : QMessageBox::AcceptRole;
        QPushButton* b = box.addButton(QString::fromUtf8(i.caption), role);
        map.append({b, i.result});
        if (map.size() == 1) box.setDefaultButton(b);
    }
    ShowModal(box);
    // The buttons are custom ones, so the result is found through the button that was clicked, not
    // through the box's own return value.
    for (const auto& p : map)
        if (box.clickedButton() == p.first) return p.second;
    // closed by the window frame: the cancelling button counts
    if (buttons & mbCancel) return mrCancel;
    // Without a cancelling button, Yes and No give mrNo and a lone OK gives mrOk; a set such as
    // mbAbort | mbRetry gives mrCancel although it has no such button.
    if (buttons & mbNo) return mrNo;
    return buttons & mbOK ? mrOk : mrCancel;
}

void ShowMessage(const QString& text) {
    MessageDlg(text, MsgDlgType::Custom, mbOK);
}

void ShowException(const std::exception& e) {
    // what() is read as UTF-8, which is how EIniFileException stores its message.
    MessageDlg(QString::fromUtf8(e.what()), MsgDlgType::Error, mbOK);
}

MessageResponder SetMessageResponder(MessageResponder r) {
    // Handing back the old responder lets the caller restore it later; installing an empty
    // function brings the real dialog back.
    MessageResponder old = std::move(responder());
    responder() = std::move(r);
    return old;
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    if (inputResponder()) return inputResponder()(caption, prompt, value);
    QInputDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(value);
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Abbrechen"));
    // On cancel value keeps its preset; an empty text confirmed with OK still counts as an answer.
    if (ShowModal(box) != QDialog::Accepted) return false;
    value = box.textValue();
    return true;
}

InputResponder SetInputResponder(InputResponder r) {
    InputResponder old = std::move(inputResponder());
    inputResponder() = std::move(r);
    return old;
}

} // namespace vcl
