// The shell's ways into the domain window: its menu action and a domain row of the overview.
#include "customers/uDomains.h"
#include "customers/uRedirectsVerwalten.h"
#include "customers/uVirtHostsVerwaltung.h"
#include "platform/db/Table.h"
#include "platform/vcl/Modal.h"
#include "tests/app/MainWindowEnv.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {
// The two domains differ in id and name, 21 for alpha.de and 22 for beta.de, so a filter on
// DOMAINID shows up in the listed names. CLOSE is quoted because it is a reserved word in SQL.
const QStringList kDomains = {
    QStringLiteral(
        "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, AKTIV, "
        "\"CLOSE\", DOMAINTYP) VALUES (21, 'alpha', '.de', 'alpha.de', 'j', 'n', 0)"),
    QStringLiteral(
        "INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, DOMAINNAME_PLUS_ENDUNG, AKTIV, "
        "\"CLOSE\", DOMAINTYP) VALUES (22, 'beta', '.de', 'beta.de', 'j', 'n', 0)")};
} // namespace

TEST(DomainsShell, TheMenuListsEveryDomainAndTheOverviewOnlyItsOwn) {
    MainWindowEnv env(kDomains);
    QStringList listed;
    // One handler serves both ways of opening the window, so the list is cleared between them and
    // the previous handler comes back only at the end.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmDomains*>(&d);
        EXPECT_NE(w, nullptr);
        // EXPECT_NE records the failure but does not leave the handler, so the null pointer has to
        // be caught separately. ASSERT_NE cannot be used in a lambda that returns int.
        if (!w) return int(vcl::mrCancel);
        EXPECT_EQ(w->parent(), env.main.get());
        db::DataSet* t = w->dm->IBDomainTable;
        for (t->first(); !t->eof(); t->next())
            listed << t->value(QStringLiteral("DOMAINNAME_PLUS_ENDUNG")).toString();
        return int(vcl::mrCancel);
    });
    env.main->findChild<QAction*>(QStringLiteral("acDomainsVerwalten"))->trigger();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("alpha.de"), QStringLiteral("beta.de")}));
    listed.clear();
    // Both rows are still in the database, so a lost condition would list alpha.de as well.
    env.ov().OnNavigate({QStringLiteral("TfmDomains"), QStringLiteral("IBDomainTable"),
                         QStringLiteral("DOMAINID = 22"), false});
    EXPECT_EQ(listed, QStringList{QStringLiteral("beta.de")});
    vcl::SetModalHandler(prev);
}

TEST(DomainsShell, TheRedirectMenuOpensTheRedirectWindow) {
    MainWindowEnv env(kDomains);
    // Stays empty if some other window opens, so the title check also proves the window type.
    QString title;
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        if (auto* w = qobject_cast<TfmRedirectsVerwalten*>(&d)) title = w->windowTitle();
        return int(vcl::mrCancel);
    });
    env.main->findChild<QAction*>(QStringLiteral("acRedirectsVerwalten"))->trigger();
    EXPECT_EQ(title, QStringLiteral("Redirects verwalten"));
    vcl::SetModalHandler(prev);
}

TEST(DomainsShell, AHostsDomainAndTheDomainsHostOpenEachOther) {
    // The domain refers to its host through VIRTHOSTID 31, the id of the host inserted just
    // before. This link is what lets each window find the other.
    MainWindowEnv env({QStringLiteral("INSERT INTO VIRTUELLEHOSTS (VIRTUELLEHOSTID, BENUTZER, ACCOUNTAKTIV) "
                                      "VALUES (31, 'web31', 'j')"),
                       QStringLiteral("INSERT INTO DOMAINDATEN (DOMAINID, DOMAINNAME, DOMAINENDUNG, "
                                      "DOMAINNAME_PLUS_ENDUNG, AKTIV, \"CLOSE\", DOMAINTYP, VIRTHOSTID) "
                                      "VALUES (23, 'gamma', '.de', 'gamma.de', 'j', 'n', 2, 31)")});
    QStringList shown;
    // The handler is entered again from within itself, because each window opens the next one
    // before it is cancelled. The entries in shown therefore follow the order of opening.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        if (auto* w = qobject_cast<TfmVirtHostsVerwaltung*>(&d)) {
            shown << QStringLiteral("host %1").arg(
                w->dm->MainTable->value(QStringLiteral("VIRTUELLEHOSTID")).toInt());
            // Asks for domain 23 by id, so the third entry shows whether the host's side leads
            // back to the same record.
            TfmVirtHostsVerwaltung::OpenDomainHook(*w, 23);
        } else if (auto* dw = qobject_cast<TfmDomains*>(&d)) {
            shown << QStringLiteral("domain %1")
                         .arg(dw->dm->IBDomainTable->value(QStringLiteral("DOMAINID")).toInt());
            // Only the first domain window goes on to the host. The second finds three entries and
            // stops; without this condition the two windows would open each other endlessly.
            if (shown.size() == 1) dw->OpenVirtHost();
        }
        return int(vcl::mrCancel);
    });
    env.ov().OnNavigate({QStringLiteral("TfmDomains"), QStringLiteral("IBDomainTable"),
                         QStringLiteral("DOMAINID = 23"), false});
    // Navigation adds domain 23, its host adds host 31, and the way back adds domain 23 again. A
    // missing entry shows which of the steps failed.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("domain 23"), QStringLiteral("host 31"),
                                  QStringLiteral("domain 23")}));
    vcl::SetModalHandler(prev);
}
