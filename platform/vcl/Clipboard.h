#pragma once
#include <QString>

namespace vcl {

// The system clipboard's plain text, as "-> In Zwischenablage" and the like put it there.
void SetClipboardText(const QString& text);
QString ClipboardText();

} // namespace vcl
