// The main window's way into the voucher editor: the menu action and the overview's voucher rows.
#include "core/uSearchWarning.h"
#include "orders/uAuftragsbearbeitung.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/app/MainWindowEnv.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// Both rows differ only in BELEGNR, so a test can tell one voucher from the other. The environment
// runs and commits them before the main window attaches.
QStringList Belege() {
    QStringList rows;
    for (int nr : {4711, 4712})
        rows << QStringLiteral(
                    "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, "
                    "BELEGWAEHRUNG, REGELMAESSIGE_RECHNUNG) VALUES (%1, 0, 0, 0, '2026-12-01', 'EUR', 'n')")
                    .arg(nr);
    return rows;
}

TEST(Belege, TheMenuShowsTheSearchHintThenTheEditorWithoutData) {
    MainWindowEnv env(Belege());
    QStringList shown;
    // Starts as true so that the check below also fails when the editor never appears and the
    // handler never writes to it.
    bool opened = true;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        shown << QString::fromLatin1(d.metaObject()->className());
        // The table is read while the editor is being shown, because the window no longer exists
        // once the action has returned.
        if (auto* w = qobject_cast<TfmAuftragsbearbeitung*>(&d)) opened = w->IBBelegeTable->active();
        return int(vcl::mrCancel);
    });
    env.main->Action(QStringLiteral("acBelegeverwalten"))->trigger();
    vcl::SetModalHandler(prev);
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("TfmSearchWarning"), QStringLiteral("TfmAuftragsbearbeitung")}));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(env.main->findChildren<TfmAuftragsbearbeitung*>().isEmpty()); // gone once closed
}

TEST(Belege, AVoucherRowOfTheOverviewOpensTheEditorOnThatVoucher) {
    MainWindowEnv env(Belege());
    QList<int> listed;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        // The handler cancels other dialogs without recording them, so this test depends only on
        // what the editor lists.
        if (auto* w = qobject_cast<TfmAuftragsbearbeitung*>(&d))
            for (w->IBBelegeTable->first(); !w->IBBelegeTable->eof(); w->IBBelegeTable->next())
                listed << w->IBBelegeTable->value(QStringLiteral("BELEGNR")).toInt();
        return int(vcl::mrCancel);
    });
    // Both vouchers are in the database, so without the condition the list would be 4711, 4712.
    // Comparing with exactly one number catches a dropped filter as well as a wrong one.
    env.ov().OnNavigate({QStringLiteral("TfmAuftragsbearbeitung"), QStringLiteral("IBBelegeTable"),
                         QStringLiteral("BELEGNR = 4712"), false});
    vcl::SetModalHandler(prev);
    EXPECT_EQ(listed, QList<int>{4712});
}

} // namespace
