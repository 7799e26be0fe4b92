/*
 * Passes plain text to and from the application's clipboard, naming the clipboard mode rather than
 * the mouse selection.
 */
#include "platform/vcl/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vcl {

void SetClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString ClipboardText() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace vcl
