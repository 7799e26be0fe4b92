// The main window's ways into the open items: the menu action and the overview's item rows.
#include "receivables/uOffenePosten.h"

#include "app/uOverview.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/app/MainWindowEnv.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// KUNDENNR stays null in both rows, so the test needs no customer row in ADRESSEN.
const QStringList kItems = {
    QStringLiteral(
        "INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, BELEGBETRAG) VALUES (901, 4711, NULL, 10)"),
    QStringLiteral(
        "INSERT INTO OFFENEPOSTEN (OPNR, BELEGNR, KUNDENNR, BELEGBETRAG) VALUES (902, 4712, NULL, 20)"),
};

TEST(OPMenu, TheActionOpensTheWindowWithItsDataAndAnOverviewRowOpensItsItem) {
    MainWindowEnv env(kItems);
    QList<int> counts;
    QStringList titles;
    QList<TfmOffenePostenVerwaltung*> windows;
    // The handler runs in place of the modal loop, so row count and title are taken while the
    // window is up. Its mrCancel then lets the call that showed the window return.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmOffenePostenVerwaltung*>(&d);
        EXPECT_NE(w, nullptr);
        if (!w) return int(vcl::mrCancel);
        windows << w;
        counts << w->IBOffenePostenTable->recordCount();
        titles << w->windowTitle();
        return int(vcl::mrCancel);
    });
    QAction* a = env.main->findChild<QAction*>(QStringLiteral("acOffenePosten"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QStringLiteral("OP-Verwaltung..."));
    a->trigger();
    ASSERT_EQ(counts.size(), 1);
    // A lower bound, so items the database already holds do not matter here.
    EXPECT_GE(counts[0], 2);
    EXPECT_EQ(titles[0], QStringLiteral("Offene Posten Verwalten")); // released once closed

    // 902 comes first so that the window ends on 901. A window that kept its first condition would
    // still show one row, but with BELEGNR 4712 instead of 4711. The pointer from the menu's
    // window is left out of the comparison below, as that window is gone by then.
    for (const char* op : {"902", "901"})
        env.ov().OnNavigate({QStringLiteral("TfmOffenePostenVerwaltung"),
                             QStringLiteral("IBOffenePostenTable"),
                             QStringLiteral("OPNR = ") + QLatin1String(op), false});
    ASSERT_EQ(counts.size(), 3);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(windows[1], windows[2]); // made once, shown again
    EXPECT_EQ(windows[2]->parent(), nullptr);
    EXPECT_EQ(windows[2]->IBOffenePostenTable->fieldByName(QStringLiteral("BELEGNR"))->asInteger(), 4711);
    vcl::SetModalHandler(prev);
}

} // namespace
