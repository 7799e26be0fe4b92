// The main menu opens the outbox, the newsletter composer and the category list.
#include "tests/app/MainWindowEnv.h"

#include "platform/vcl/Modal.h"

#include <QAction>
#include <QDialog>

#include <gtest/gtest.h>

TEST(MailActions, TheOutboxComposerAndCategoriesOpenFromTheMenu) {
    MainWindowEnv env;
    QStringList opened;
    // The handler is called in place of running each dialog, so trigger() comes back without
    // anyone at the screen, and a dialog leaves its trace only as object name and title in opened.
    const auto previous = vcl::SetModalHandler([&](QDialog& d) {
        opened << d.objectName() + QLatin1Char(':') + d.windowTitle();
        // Rejected ends each dialog as cancelled, which is why EMAIL_AUSGANG must still count 0
        // rows at the end.
        return int(QDialog::Rejected);
    });
    for (const char* name : {"acEMailAusgang", "acCreateNewsletter", "acNewsletterKats"}) {
        QAction* a = env.main->Action(QLatin1String(name));
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isEnabled()) << name;
        EXPECT_FALSE(env.main->UnavailableActions().contains(QLatin1String(name))) << name;
        a->trigger();
    }
    // The handler holds a reference to the local list opened, so the previous handler is put back
    // before that list goes away.
    vcl::SetModalHandler(previous);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("fmeMailAusgang:e-Mail Ausgang"),
                                   QStringLiteral("fmCreateNewsletter:Neues Newletter"),
                                   QStringLiteral("fmNewsletterKats:Newsletter-Kategorien")}));
    // The composer closed without queueing: no row stays.
    EXPECT_EQ(testdb::committed(env.path, QStringLiteral("SELECT COUNT(*) FROM EMAIL_AUSGANG")).toInt(), 0);
}
