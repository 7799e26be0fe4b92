/*
 * Puts two texts on the clipboard in turn and reads each back, the second with a letter outside
 * ASCII.
 */
#include "platform/vcl/Clipboard.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

TEST(Clipboard, TextPutThereIsReadBack) {
    vcl::SetClipboardText(QStringLiteral("xn--mller-kva.de"));
    EXPECT_EQ(vcl::ClipboardText(), QStringLiteral("xn--mller-kva.de"));
    vcl::SetClipboardText(QStringLiteral("straße.de"));
    EXPECT_EQ(vcl::ClipboardText(), QStringLiteral("straße.de"));
}
