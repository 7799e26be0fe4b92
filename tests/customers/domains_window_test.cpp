// The domain window headless: captions, count, the refused save, browser, clipboard, DNS lookup,
// the tier reorganisation under another clerk's lock, on the real database.
#include "customers/uDomains.h"

#include "core/uCustomActions.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "tests/customers/DomainsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QUrl>

using namespace domains_test;

namespace {
// Runs the real domain form against a test database and checks what a clerk would see. A test
// first inserts its domains through the fixture, then calls open(), because the form loads its
// list from the same connection; go() makes one of the rows current. From there the test triggers
// the form's actions and reads the result from the widgets, the dataset t() and the dialogs the
// fixture records. The form lives in w, which stays null until open() and is released in TearDown.
struct DomainWindow : DomainsFixture {
    std::unique_ptr<TfmDomains> w;
    void open() { w.reset(TQuandrelForm::CreateOnDatabase<TfmDomains>(nullptr, &c->db, true)); }
    // The form uses the fixture's connection, so it is destroyed here, while that connection still
    // exists.
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBDomainTable; }
    // A fatal assertion leaves only this helper: if the name is not found, the test is marked
    // failed but its next statements still run.
    void go(const char* full) { ASSERT_TRUE(t().locate(u8("DOMAINNAME_PLUS_ENDUNG"), u8(full))); }
};
} // namespace

TEST_F(DomainWindow, CaptionsFollowTheEndingAndTheCountShowsEveryDomain) {
    domain(11, "beispiel", ".com", 1001);
    domain(12, "müller", ".de", 1001);
    open();
    EXPECT_EQ(w->windowTitle(), u8("Domains verwalten"));
    QStringList tabs;
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    EXPECT_EQ(tabs, (QStringList{u8("Domain"), u8("DNS"), u8("Redirect"), u8("Abrechnung"), u8("Bemerkungen"),
                                 u8("Änderungen")}));
    EXPECT_EQ(w->lbAnzahlDomains->text(), u8("Anzahl Domains: 2"));
    EXPECT_EQ(w->ScriptDataSet(), w->dm->IBDomainTable);
    EXPECT_EQ(w->mnTools->actions().first()->text(), u8("Preise aus Preisstaffeln reorganisieren"));
    EXPECT_FALSE(w->acWhois->isEnabled());

    // The ending of the current row decides the captions: a .com row shows "Nameserver COHO1" and
    // a fourth name server, a .de row the plain caption and no fourth one. Moving between the rows
    // must be enough to switch them.
    struct Case {
        const char* full;
        const char* caption1;
        bool fourth;
    } cases[] = {{"beispiel.com", "Nameserver COHO1", true}, {"müller.de", "Nameserver1", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.full);
        go(k.full);
        EXPECT_EQ(w->lbNameserver[0]->text(), u8(k.caption1));
        // isHidden() is asked rather than isVisible() because the window is not shown in this
        // test, and children of an unshown window count as not visible even when nothing hid them.
        EXPECT_EQ(!w->edNameserver4->isHidden(), k.fourth);
        EXPECT_EQ(!w->lbNameserver[3]->isHidden(), k.fourth);
    }

    // The virtual-host lookup only for a virtual host being edited.
    w->acBeginEdit->trigger();
    // Type 2 enables the lookup, and the change to 0 within the same edit must disable it again.
    for (int typ : {2, 0}) {
        t().setValue(u8("DOMAINTYP"), typ);
        EXPECT_EQ(w->DBLookupComboVirtHost->isEnabled(), typ == 2) << typ;
    }
    w->acCancel->trigger();
    EXPECT_FALSE(w->DBLookupComboVirtHost->isEnabled());

    // A new domain counts once saved.
    w->acInsert->trigger();
    // Name and ending are both needed, otherwise the post is refused and the count below would
    // stay at 2.
    t().setValue(u8("DOMAINNAME"), u8("neu"));
    t().setValue(u8("DOMAINENDUNG"), u8(".de"));
    w->acPost->trigger();
    EXPECT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(u8(" / ")).toStdString();
    EXPECT_EQ(w->lbAnzahlDomains->text(), u8("Anzahl Domains: 3"));
}

TEST_F(DomainWindow, ASaveWithoutEndingMovesTheFocusAndIsRefused) {
    open();
    // Keyboard focus needs a shown, active window, so this test cannot leave the form hidden as
    // the others do.
    w->show();
    QApplication::setActiveWindow(w.get());
    w->acInsert->trigger();
    EXPECT_TRUE(w->acKundeWaehlen->isEnabled());
    t().setValue(u8("DOMAINNAME"), u8("ohne-endung"));
    // The focus starts on the ending's lookup, so finding it on edIP afterwards shows that the
    // save moved it before the check refused the record.
    w->DBLookupComboDomainEndung->setFocus();
    w->acPost->trigger();
    EXPECT_EQ(dialogs.last(),
              u8("Domainangaben sind nicht vollständig! Bitte wählen Sie einen Domainnamen und eine "
                 "Domainendung aus!"));
    // The refused record stays in insert mode, which keeps the typed name for another attempt; the
    // cancel below discards it.
    EXPECT_EQ(t().state(), db::DataSetState::Insert);
    EXPECT_TRUE(w->edIP->hasFocus());
    w->acCancel->trigger();
}

TEST_F(DomainWindow, BrowserClipboardAndTheDnsLookupUseTheAsciiName) {
    domain(11, "müller", ".de", 1001);
    domain(12, "gibtsnicht", ".invalid", 1001);
    open();
    QList<QUrl> opened;
    // The replacement opener records the address instead of starting a browser. It captures a
    // local list by reference, so the previous opener must be put back before the test ends.
    const UrlOpener previous = SetUrlOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });
    go("müller.de");
    w->acBrowser->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QString::fromLatin1(opened.first().toEncoded()), u8("http://www.xn--mller-kva.de"));
    w->acZwischenablage->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u8("xn--mller-kva.de"));
    SetUrlOpener(previous);

    // The top-level domain .invalid is reserved and does not resolve, so the lookup fails on any
    // network.
    go("gibtsnicht.invalid");
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    t().setValue(u8("IP"), u8("198.51.100.7"));
    ASSERT_TRUE(w->acDNSAbfrage->isEnabled());
    dialogs.clear();
    w->acDNSAbfrage->trigger();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_TRUE(dialogs.last().contains(u8("gibtsnicht.invalid"))) << dialogs.last().toStdString();
    // A failed lookup leaves the address that was entered before it.
    EXPECT_EQ(t().value(u8("IP")).toString(), u8("198.51.100.7"));
    w->acCancel->trigger();

    // Without a virtual host there is nothing to open.
    dialogs.clear();
    w->acVHostOeffnen->trigger();
    EXPECT_EQ(dialogs.last(), u8("Es wurde noch kein VHost zugeordnet!"));
}

TEST_F(DomainWindow, TheAuthCodeIsMaskedUntilRevealed) {
    open();
    dbctrls::DBEdit* edit = nullptr;
    // The edit is found by the column it is bound to, not by a widget name.
    for (auto* e : w->findChildren<dbctrls::DBEdit*>())
        if (e->dataField() == QLatin1String("AUTH_CODE")) edit = e;
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    auto* reveal = w->findChild<QAction*>(u8("acAnzeigen_AUTH_CODE"));
    ASSERT_TRUE(reveal);
    reveal->trigger();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
}

TEST_F(DomainWindow, TheTierReorganisationTellsOfAnotherClerksLock) {
    domain(11, "eins", ".de", 1001);
    open();
    testdb::Conn other(path);
    // Writing the same value back changes no data, but the row stays locked for other connections
    // until this transaction ends.
    other.run("UPDATE DOMAINDATEN SET DOMAINID = DOMAINID WHERE DOMAINID = 11");
    w->acReorgPreise->trigger();
    EXPECT_EQ(dialogs.texts(),
              (QStringList{u8("Haben Sie eine Sicherheitskopie Ihrer Datenbank angelegt ?"),
                           u8("Wollen Sie wirklich ALLE VK-Preise neu erstellen?"),
                           u8("Domains werden gerade von einem anderen Benutzer bearbeitet!")}));
    // Ending the other transaction frees the row, so the same action now runs through and stores
    // the price.
    other.tr.rollback();
    dialogs.clear();
    w->acReorgPreise->trigger();
    EXPECT_EQ(dialogs.last(), u8("Fertig"));
    EXPECT_EQ(stored("SELECT PREIS_VK_PRO_JAHR FROM DOMAINDATEN WHERE DOMAINID = 11").toDouble(), 19.9);
}

TEST_F(DomainWindow, FilterBoxesRestrictTheListAndJoinARunningSearch) {
    domain(11, "aktiv", ".de", 1001);
    domain(12, "ruhend", ".de", 1002);
    domain(13, "anders", ".com", 1002);
    c->runCommitted(u8("UPDATE DOMAINDATEN SET AKTIV = 'n' WHERE DOMAINID = 12"));
    open();
    // Walks the dataset from its first row, so the result shows the filter and the sort order
    // together. It leaves the dataset at its end.
    auto listed = [this] {
        QStringList names;
        for (t().first(); !t().eof(); t().next())
            names << t().value(u8("DOMAINNAME_PLUS_ENDUNG")).toString();
        return names.join(u8(","));
    };
    w->cbAktiveAusblenden->click();
    EXPECT_EQ(listed(), u8("ruhend.de"));
    w->cbAktiveAusblenden->click();
    EXPECT_EQ(listed(), u8("aktiv.de,anders.com,ruhend.de"));
    w->cbNachTLDs->click();
    // By name the order is aktiv, anders, ruhend; grouped by ending, .com comes before .de and
    // anders moves to the front.
    EXPECT_EQ(listed(), u8("anders.com,aktiv.de,ruhend.de"));

    // While searching a box is part of the search: customer 1002 and only active ones.
    w->acSearch->trigger();
    w->edSuchKundenNr->setText(u8("1002"));
    // The timer's handler is called directly, so the test does not have to wait for the delay
    // after typing.
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), u8("anders.com,ruhend.de"));
    w->cbNurAktive->click();
    EXPECT_EQ(listed(), u8("anders.com"));
    // Editing: the boxes wait.
    w->acBeginEdit->trigger();
    EXPECT_FALSE(w->cbNurAktive->isEnabled());
    w->acCancel->trigger();
    EXPECT_TRUE(w->cbNurAktive->isEnabled());
}

TEST_F(DomainWindow, ChoosingTheEndingInItsLookupDerivesTheName) {
    open();
    w->acInsert->trigger();
    t().setValue(u8("DOMAINNAME"), u8("www.Test"));
    dbctrls::DBLookupComboBox* lookup = w->DBLookupComboDomainEndung;
    const int de = lookup->findText(u8(".de"));
    ASSERT_GE(de, 0);
    lookup->setCurrentIndex(de);
    // Setting the index in code does not emit activated(), which Qt sends only for a user's
    // choice, so the test emits it itself.
    Q_EMIT lookup->activated(de);
    EXPECT_EQ(t().value(u8("DOMAINENDUNG")).toString(), u8(".de"));
    EXPECT_EQ(t().value(u8("DOMAINNAME")).toString(), u8("test"));
    EXPECT_EQ(t().value(u8("DOMAINNAME_PLUS_ENDUNG")).toString(), u8("test.de"));
    EXPECT_EQ(t().value(u8("ZONE_C")).toString(), u8("ZONE-RIPE"));
    w->acCancel->trigger();
}
