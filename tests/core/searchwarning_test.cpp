/*
 * Plays the user of the search warning: a modal handler takes the place of the dialog's event
 * loop, checks the buttons and clicks OK. The handler reads tick and counts shown by reference, so
 * the test body steers it between calls and sees whether a window appeared. What was dismissed is
 * kept in an ini file below a folder of its own.
 */
#include "core/uGlobalSettings.h"
#include "core/uSearchWarning.h"
#include "platform/vcl/IniFiles.h"
#include "platform/vcl/Modal.h"
#include "tests/support/TestDb.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

TEST(SearchWarning, ShownUntilDismissedAndClosableOnlyAfterTheTimer) {
    // A new folder name per run, so no dismissal from an earlier run is read.
    const QString dir = testdb::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(dir);
    SetExeDir(GlobalSettings, dir);
    int shown = 0;
    bool tick = false;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmSearchWarning*>(&d);
        EXPECT_NE(w, nullptr);
        ++shown;
        EXPECT_FALSE(w->btnOk->isEnabled());
        EXPECT_TRUE(w->Timer1->isActive());
        EXPECT_EQ(w->Timer1->interval(), 4000);
        // -1 is neither Rejected nor Accepted, so an unchanged result proves that reject did
        // nothing.
        d.setResult(-1);
        w->reject(); // Escape while the button is still disabled: refused
        EXPECT_EQ(d.result(), -1);
        // Calls the timer's slot directly instead of waiting four seconds.
        w->Timer1Timer();
        EXPECT_TRUE(w->btnOk->isEnabled());
        w->cbShowed->setChecked(tick);
        w->btnOk->click();
        return d.result();
    });
    ShowSearchWarning(QStringLiteral("Adressen"));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(vcl::TIniFile(GlobalSettings.IniPath)
                  .ReadString(QStringLiteral("Warnings"), QStringLiteral("Adressen"), {}),
              QString());
    tick = true;
    ShowSearchWarning(QStringLiteral("Adressen")); // not ticked before: shown again, now dismissed
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(vcl::TIniFile(GlobalSettings.IniPath)
                  .ReadString(QStringLiteral("Warnings"), QStringLiteral("Adressen"), {}),
              QStringLiteral("read"));
    ShowSearchWarning(QStringLiteral("Adressen"));
    ShowSearchWarning(QStringLiteral("adressen")); // keys are case-insensitive
    EXPECT_EQ(shown, 2);
    ShowSearchWarning(QStringLiteral("VHosts")); // another topic has its own key
    EXPECT_EQ(shown, 3);
    // The handler refers to local variables and must not outlive the test.
    vcl::SetModalHandler(prev);
}
