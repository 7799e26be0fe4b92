// The redirect window headless: its list by domain name, the search, editing, deleting a
// redirect (its domain becomes parked) and the browser on the domain, on the real database.
#include "customers/uRedirectsVerwalten.h"

#include "core/uCustomActions.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "tests/customers/DomainsFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QUrl>

using namespace domains_test;

namespace {
// Opens the real window on the fixture's database with two redirects. Their domains are inserted
// as bäcker.de, then anker.com, the reverse of the name order, so a list sorted by DOMAINID would
// not pass.
struct RedirectWindow : DomainsFixture {
    std::unique_ptr<TfmRedirectsVerwalten> w;
    void SetUp() override {
        DomainsFixture::SetUp();
        domain(11, "bäcker", ".de", 1001, 1);
        domain(12, "anker", ".com", 1002, 1);
        for (int id : {11, 12})
            c->runCommitted(
                u8("INSERT INTO REDIRECTDATEN (DOMAINID, ZIEL, KOSTEN_BERECHNEN, AKTIV, "
                   "PREIS_VK_PRO_MONAT, PREIS_EK_PRO_MONAT, WAEHRUNG_EK, ZAHLUNGSINTERVALL) VALUES "
                   "(:ID, 'http://ziel.example/', 'j', 'j', 2.5, 0.3, 'EUR', 4)"),
                {{u8("ID"), id}});
        w.reset(TQuandrelForm::CreateOnDatabase<TfmRedirectsVerwalten>(nullptr, &c->db, true));
    }
    // The window was given a pointer to c->db, so it is released here while the fixture's
    // connection still exists.
    void TearDown() override { w.reset(); }
    // Walks the window's own index query, so a call leaves that query at its end; a test that
    // needs a certain row must position it again.
    QStringList listed() {
        QStringList names;
        db::DataSet* q = w->dm->ibqryIndex;
        for (q->first(); !q->eof(); q->next())
            names << q->value(u8("DOMAINNAME_PLUS_ENDUNG")).toString();
        return names;
    }
};
} // namespace

TEST_F(RedirectWindow, ListedByDomainNameWithDomainAndCustomerAndNoNewRow) {
    EXPECT_EQ(w->windowTitle(), u8("Redirects verwalten"));
    EXPECT_FALSE(w->acInsert->isVisible());
    EXPECT_EQ(listed(), (QStringList{u8("anker.com"), u8("bäcker.de")}));
    w->dm->ibqryIndex->last();
    EXPECT_EQ(w->lbDomainname->text(), u8("bäcker"));
    EXPECT_EQ(w->lbDomainendung->text(), u8(".de"));
    EXPECT_EQ(w->lbKundeFirma->text(), u8("Bäckerei Müller"));
    EXPECT_FALSE(w->acKundeWaehlen->isVisible());

    w->acSearch->trigger();
    w->edSuchDomainname->setText(u8("bä"));
    // Calling the timer's slot directly runs the search at once, without waiting for the timer.
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), QStringList{u8("bäcker.de")});

    QList<QUrl> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const QUrl& u) {
        opened << u;
        return true;
    });
    w->acBrowser->trigger();
    // The opener is put back before the ASSERT, which would leave the test at once and keep a
    // lambda that refers to the local list.
    SetUrlOpener(previous);
    ASSERT_EQ(opened.size(), 1);
    // The host is expected in its ASCII form: "bäcker" becomes "xn--bcker-gra".
    EXPECT_EQ(QString::fromLatin1(opened.first().toEncoded()), u8("http://www.xn--bcker-gra.de"));
}

TEST_F(RedirectWindow, AnEditIsSavedAndADeletedRedirectParksItsDomain) {
    w->dm->ibqryIndex->first(); // anker.com
    w->acBeginEdit->trigger();
    ASSERT_TRUE(w->dm->IBRedirectTable->isEditing());
    // Both redirects start with interval 4, so the 2 read back, and its text in the combo box, can
    // only come from this edit.
    w->dm->IBRedirectTable->setValue(u8("ZAHLUNGSINTERVALL"), 2);
    w->acPost->trigger();
    EXPECT_EQ(stored("SELECT ZAHLUNGSINTERVALL FROM REDIRECTDATEN WHERE DOMAINID = 12").toInt(), 2);
    EXPECT_EQ(w->comboZahlungsintervall->currentText(), u8("vierteljährlich"));
    EXPECT_EQ(w->dm->CurrentKey(), 12) << "still on the saved redirect";

    w->acDelete->trigger();
    EXPECT_EQ(stored("SELECT COUNT(*) FROM REDIRECTDATEN WHERE DOMAINID = 12").toInt(), 0)
        << dialogs.texts().join(u8(" / ")).toStdString();
    // DOMAINTYP 0 is the parked state: the domain row outlives its redirect.
    EXPECT_EQ(stored("SELECT DOMAINTYP FROM DOMAINDATEN WHERE DOMAINID = 12").toInt(), 0);
    EXPECT_EQ(listed(), QStringList{u8("bäcker.de")});
}
