/*
 * Tests the message dialog at two levels. A responder answers in place of the box and sees only
 * the request; a modal handler gets the real QMessageBox and clicks one of its buttons. Both hooks
 * outlast a test, so the previous one is put back.
 */
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vcl;

TEST(MessageDlg, TheResponderAnswersAndSeesWhatWasAsked) {
    QList<DialogRequest> asked;
    auto prev = SetMessageResponder([&](const DialogRequest& r) {
        asked.append(r);
        return int(mrNo);
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Wirklich abbrechen?"), MsgDlgType::Confirmation, mbYes | mbNo),
              mrNo);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, QStringLiteral("Wirklich abbrechen?"));
    EXPECT_EQ(asked[0].type, MsgDlgType::Confirmation);
    EXPECT_EQ(asked[0].buttons, MsgDlgButtons(mbYes | mbNo));
    SetMessageResponder(prev);
}

TEST(MessageDlg, TheRealBoxHasGermanButtonsAndMapsTheClick) {
    struct Case {
        MsgDlgButtons buttons;
        const char* click;
        int result;
        QStringList captions;
    } cases[] = {
        {mbYes | mbNo, "&Nein", mrNo, {QStringLiteral("&Ja"), QStringLiteral("&Nein")}},
        {mbOK | mbCancel, "Abbrechen", mrCancel, {QStringLiteral("OK"), QStringLiteral("Abbrechen")}},
        {mbOK, "OK", mrOk, {QStringLiteral("OK")}},
    };
    for (const Case& k : cases) {
        QStringList seen;
        auto prev = SetModalHandler([&](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            EXPECT_NE(box, nullptr);
            // Captions are read in a pass of their own, before a click can close the box.
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String(k.click)) b->click();
            // The answer has to come from the clicked button, not from this value.
            return 0;
        });
        EXPECT_EQ(MessageDlg(QStringLiteral("Frage"), MsgDlgType::Warning, k.buttons), k.result);
        // Sorted on both sides, as the order of the buttons depends on the platform's style.
        seen.sort();
        QStringList expected = k.captions;
        expected.sort();
        EXPECT_EQ(seen, expected);
        SetModalHandler(prev);
    }
    EXPECT_EQ(DialogCaption(MsgDlgType::Confirmation), QStringLiteral("Bestätigen"));
    EXPECT_EQ(ButtonCaption(mbNo), QStringLiteral("Nein"));
}
