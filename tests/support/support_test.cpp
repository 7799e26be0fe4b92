// The test program's own guard: a dialog nobody answers fails the test instead of waiting.
#include "platform/vcl/Dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace vcl;

TEST(UnansweredDialogs, FailTheTestWithTheirTextAndAreCancelled) {
    // A dialog with a Cancel button yields mrCancel even when No is offered too; without Cancel,
    // No is the answer, and a lone OK yields mrOk.
    const struct {
        MsgDlgButtons buttons;
        int result;
    } cases[] = {
        {mbYes | mbNo, mrNo},
        {mbYes | mbNo | mbCancel, mrCancel},
        {mbOK | mbCancel, mrCancel},
        {mbOK, mrOk},
    };
    for (const auto& k : cases) {
        int result = -1;
        // Passes only if exactly one non-fatal failure containing this text is recorded; the ö is
        // written as its two UTF-8 bytes.
        EXPECT_NONFATAL_FAILURE(result = MessageDlg(QStringLiteral("Adresse wirklich löschen?"),
                                                    MsgDlgType::Confirmation, k.buttons),
                                "Adresse wirklich l\xC3\xB6schen?");
        EXPECT_EQ(result, k.result) << int(k.buttons);
    }
    QString value = QStringLiteral("14");
    // Starts as true so that the later check proves InputQuery returned false.
    bool accepted = true;
    EXPECT_NONFATAL_FAILURE(
        accepted = InputQuery(QStringLiteral("Tageszahl"), QStringLiteral("Wie viele Tage?"), value),
        "Wie viele Tage?");
    EXPECT_FALSE(accepted);
    EXPECT_EQ(value, QStringLiteral("14"));
}
