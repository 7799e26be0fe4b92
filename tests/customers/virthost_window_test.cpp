// The host window headless: its frame, the search, "Neu" on closed data, the main domain
// rolled back with a cancelled host, the mailbox customer, FTP and the secrets.
#include "customers/uVirtHostsVerwaltung.h"

#include "core/uCustomActions.h"
#include "core/uReports.h"
#include "customers/uAdressen.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/report/Report.h"
#include "platform/vcl/Modal.h"
#include "tests/customers/VirtHostFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

using namespace vhost_test;

namespace {
// Runs the real host window without a screen by triggering its actions and reading its controls,
// its data module and the database. Each test stores its hosts first and then calls open(), with
// the data closed or already opened. Questions and messages go through the fixture's dialogs
// object, whose answer is set before the action that may ask. Selection dialogs, web addresses and
// the domain window are replaced by handlers that record or simulate what the user would do.
struct HostWindow : VirtHostFixture {
    std::unique_ptr<TfmVirtHostsVerwaltung> w;
    // As the shell opens it: data closed.
    void open(bool data = false) {
        w.reset(TQuandrelForm::CreateOnDatabase<TfmVirtHostsVerwaltung>(nullptr, &c->db, data));
    }
    // The window goes first, while the connection it was created on still exists.
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBVirtHostsTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
    // Sorted here, so the comparisons do not depend on the order of the query.
    QStringList logins() {
        QStringList out = rows(*w->dm->ibqryIndex, "BENUTZER");
        out.sort();
        return out;
    }
};
} // namespace

TEST_F(HostWindow, TheTenPagesTheBoundCombosAndTheSecretsMasked) {
    open(true);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Virtuelle Hosts Verwaltung"));
    QStringList tabs;
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    EXPECT_EQ(tabs,
              (QStringList{QStringLiteral("Benutzer"), QStringLiteral("Virtueller Host  / Lieferant"),
                           QStringLiteral("Aliase"), QStringLiteral("POP3"), QStringLiteral("GBG"),
                           QStringLiteral("Statistik"), QStringLiteral("Kosten"), QStringLiteral("Traffic"),
                           QStringLiteral("Bemerkungen"), QStringLiteral("Änderungen")}));
    EXPECT_EQ(w->gbVirtuellerHost->title(), QStringLiteral("Virtueller Host"));
    EXPECT_EQ(w->gbFremdbezug->title(), QStringLiteral("Fremdbezug"));
    EXPECT_EQ(w->comboStatIntervall->itemText(4), QStringLiteral("Echtzeit"));
    EXPECT_EQ(w->comboZahlungsintervall->itemText(2), QStringLiteral("vierteljährlich"));
    EXPECT_EQ(w->ScriptDataSet(), w->dm->IBVirtHostsTable);
    EXPECT_EQ(w->acPost->LockField, QStringLiteral("VIRTUELLEHOSTID"));
    EXPECT_EQ(w->mnTools->actions().value(0)->text(),
              QStringLiteral("Reorganisieren der Preise aus den Speicherplatzarten"));
    // Each secret is checked in three places: the edit is masked, its own action unmasks it, and
    // the reports list the column as secret.
    for (const char* column : {"PASSWORT", "BENUTZER_PASSWORT", "PASSWD", "PASSWORT_FUER_STATISTIK"}) {
        dbctrls::DBEdit* edit = nullptr;
        // The edit is found by the column it is bound to, so renaming the control does not matter
        // here.
        for (auto* e : w->findChildren<dbctrls::DBEdit*>())
            if (e->dataField() == QLatin1String(column)) edit = e;
        ASSERT_TRUE(edit) << column;
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << column;
        // The action's name is put together from a fixed prefix and the column, as in
        // acAnzeigen_PASSWD.
        auto* reveal = w->findChild<QAction*>(QStringLiteral("acAnzeigen_") + QLatin1String(column));
        ASSERT_TRUE(reveal) << column;
        reveal->trigger();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal) << column;
        EXPECT_TRUE(TfmReport::SecretColumns().contains(QLatin1String(column))) << column;
    }
    // Looks for a child object of the grid that carries the column's name.
    EXPECT_FALSE(w->dbgPOP3->findChild<QObject*>(QStringLiteral("BENUTZER_PASSWORT")))
        << "no password column in the mailbox list";
}

TEST_F(HostWindow, TheSearchOpensTheDataFirstAndUntickingKeepsTheHost) {
    domain(240, QStringLiteral("brötchen.de"), 2, 21);
    host(21, QStringLiteral("web21"), 1002, 240);
    host(22, QStringLiteral("web22"), 1001);
    open();
    EXPECT_FALSE(w->DataOpened());
    EXPECT_FALSE(w->dm->ibqryIndex->active());
    // Capitals on purpose: the search has to find "brötchen.de" regardless of case, the umlaut
    // included.
    w->edSuchDomain->setText(QStringLiteral("BRÖ"));
    EXPECT_TRUE(w->SearchTimer->isActive()) << "typing starts the search timer";
    w->acStartSearch->trigger(); // Strg+Enter
    EXPECT_TRUE(w->DataOpened());
    // A search started by hand must stop the timer, or the same search would run a second time.
    EXPECT_FALSE(w->SearchTimer->isActive());
    EXPECT_EQ(logins(), QStringList{QStringLiteral("web21")});
    EXPECT_EQ(w->dm->CurrentKey(), 21);
    // Unticking "Suchen" lists every host and keeps the one shown.
    w->acSearch->setChecked(true);
    w->ShowSearch(false);
    // The list grows from one host to two, and the current record must not jump meanwhile.
    EXPECT_EQ(w->dm->CurrentKey(), 21);
    EXPECT_EQ(logins(), (QStringList{QStringLiteral("web21"), QStringLiteral("web22")}));
    // The domain window's "öffnen": this window on one host.
    w->OpenOn(QStringLiteral("V.VIRTUELLEHOSTID = 22"));
    // The condition uses the alias V of the index query and replaces the full list with the one
    // host.
    EXPECT_EQ(logins(), QStringList{QStringLiteral("web22")});
}

TEST_F(HostWindow, NeuOnClosedDataShowsTheNewHostAloneAfterSaving) {
    host(23, QStringLiteral("alt"), 1002);
    open();
    ASSERT_TRUE(w->acInsert->isEnabled()) << "Neu works before the data are open";
    // Insert has to open the data by itself, but without reading the existing host "alt".
    w->acInsert->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Insert);
    EXPECT_EQ(w->dm->ibqryIndex->recordCount(), 0) << "no other host is read";
    t().setValue(QStringLiteral("BENUTZER"), QStringLiteral("neu1"));
    // The key is already assigned before saving, so it can be noted here and compared with the
    // current record afterwards.
    const int id = f("VIRTUELLEHOSTID")->asInteger();
    w->acPost->trigger();
    // A refused save would stay in Insert. The dialog texts are added to the failure because they
    // tell the reason.
    ASSERT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(logins(), QStringList{QStringLiteral("neu1")});
    EXPECT_EQ(w->dm->CurrentKey(), id);
    // A second connection sees committed rows only, so this tells a real commit from a mere post.
    testdb::Conn other(path);
    EXPECT_EQ(other
                  .scalar("SELECT BENUTZER FROM VIRTUELLEHOSTS WHERE VIRTUELLEHOSTID = :ID",
                          {{QStringLiteral("ID"), id}})
                  .toString(),
              QStringLiteral("neu1"))
        << "committed";
}

TEST_F(HostWindow, ACancelledNewHostLeavesItsMainDomainParked) {
    domain(250, QStringLiteral("geparkt.de"));
    open(true);
    w->acInsert->trigger();
    // Setting the field alone is not the whole step: MainDomainChosen() follows it, and after that
    // the domain must be gone from the free list although the host is not saved yet.
    t().setValue(QStringLiteral("HAUPTDOMAIN"), 250);
    w->dm->MainDomainChosen();
    EXPECT_TRUE(rows(*w->dm->qryFreieDomains, "DOMAINNAME_PLUS_ENDUNG").isEmpty());
    // Answers the question that cancelling may raise, so that the new host is really dropped.
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Browse);
    // Type and host are read as one text: "0/0" is a parked domain without a host. A NULL in
    // either column would make the whole expression NULL and fail the check.
    EXPECT_EQ(
        stored("SELECT DOMAINTYP || '/' || VIRTHOSTID FROM DOMAINDATEN WHERE DOMAINID = 250").toString(),
        QStringLiteral("0/0"));
    // The list is read again before the comparison, so it shows the state after the rollback.
    w->dm->RefreshDomainLists();
    EXPECT_EQ(rows(*w->dm->qryFreieDomains, "DOMAINNAME_PLUS_ENDUNG"),
              QStringList{QStringLiteral("geparkt.de")});
}

TEST_F(HostWindow, EditingEnablesTheDetailActionsAndShowsIncludedTraffic) {
    host(24, QStringLiteral("web24"), 1002);
    c->runCommitted(
        QStringLiteral("UPDATE VIRTUELLEHOSTS SET SPEICHERPLATZID = 601 WHERE VIRTUELLEHOSTID = 24"));
    open(true);
    // The window shows the host the index stands on, so the record is chosen here before the
    // controls are checked.
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), 24));
    for (QAction* a : {w->acPOP3Einfuegen, w->acGBGEinfuegen, w->acTrafficEinfuegen, w->acKundeWaehlen})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->acNeueDomain->isEnabled());
    EXPECT_FALSE(w->lbInklTraffic->isHidden());
    // The 500 comes from storage type 601, which the update above gave to the host.
    EXPECT_EQ(w->lbInklTraffic->text(), QStringLiteral("Traffic inkl.: 500 MB"));
    // Editing reverses the state: the detail actions become available, while a new domain and the
    // search are blocked until the edit ends.
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    for (QAction* a : {w->acPOP3Bearbeiten, w->acGBGEinfuegen, w->acTrafficEinfuegen, w->acKundeWaehlen})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(w->acPOP3Einfuegen->isEnabled()) << "a mailbox is being inserted already";
    EXPECT_FALSE(w->acNeueDomain->isEnabled());
    EXPECT_FALSE(w->acSearch->isEnabled());
    // The mailbox just being inserted is not counted yet.
    EXPECT_EQ(w->lbAnzahlPOP3->text(), QStringLiteral("0"));
    // Has to be set before the storage type changes, so that a question raised by the change is
    // answered with No.
    dialogs.answer = vcl::mrNo;
    t().setValue(QStringLiteral("SPEICHERPLATZID"), 602);
    EXPECT_TRUE(w->lbInklTraffic->isHidden()) << "no included traffic in Web XL";
    // Leaving "Verzeichnisname" copies it.
    t().setValue(QStringLiteral("VERZEICHNISNAME"), QStringLiteral("/srv/web24"));
    // Called directly in place of leaving the field; it takes the name from the record and not
    // from the control.
    w->dm->CopyDirectoryName();
    EXPECT_EQ(f("ZEIGTAUFVERZEICHNIS")->asString(), QStringLiteral("/srv/web24"));
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
}

TEST_F(HostWindow, TheMailboxCustomerMustBeACustomer) {
    // A supplier only: KUNDE is 'n' and KUNDENNR is 0, so the address can be picked but must not
    // be accepted as a customer.
    c->runCommitted(QStringLiteral(
        "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, DISPLAYNAME, KUNDE, KUNDENNR, LIEFERANT, LIEFERANTENNR, "
        "HAT_RABATTE, "
        "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) VALUES (3001, 'Rechenzentrum Nord', "
        "'Rechenzentrum Nord', 'n', 0, 'j', 3001, 'n', 'n', 'n', 0)"));
    host(25, QStringLiteral("web25"), 1002);
    c->runCommitted(
        QStringLiteral("INSERT INTO POP3ACCOUNTS (POP3_ID, VIRTUELLEHOSTID, BENUTZER_LOGIN, AUTORESPONDER) "
                       "VALUES (901, 25, 'buchhaltung', 'n')"));
    open(true);
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), 25));
    int pick = 0;
    // Stands in for the user in the address window: it opens the window on the address in pick,
    // applies the selection and returns the result. pick is captured by reference, so one handler
    // serves both attempts. Any other dialog is cancelled.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* aw = qobject_cast<TfmAdressen*>(&d);
        if (!aw) return int(vcl::mrCancel);
        aw->OpenOn(QStringLiteral("ADRESSNR = %1").arg(pick));
        aw->acApplySelect->trigger();
        return aw->result();
    });
    w->acBeginEdit->trigger();
    pick = 3001;
    w->acPOP3KundeWaehlen->trigger();
    // Compares the whole list, so exactly one message may have appeared up to here.
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!")});
    // The refused choice must leave NULL behind and not the supplier's customer number 0.
    EXPECT_TRUE(w->dm->IBPOP3Table->value(QStringLiteral("KUNDENNR")).isNull());
    pick = 1001;
    w->acPOP3KundeWaehlen->trigger();
    // The handler refers to local variables and must not outlive this test.
    vcl::SetModalHandler(prev);
    // The accepted number stands in the mailbox record first and reaches the table only when the
    // host is saved below.
    EXPECT_EQ(w->dm->IBPOP3Table->value(QStringLiteral("KUNDENNR")).toInt(), 1001);
    w->acPost->trigger();
    EXPECT_EQ(stored("SELECT KUNDENNR FROM POP3ACCOUNTS WHERE POP3_ID = 901").toInt(), 1001);
}

TEST_F(HostWindow, FtpOpensTheMainDomainWithTheLoginOnlyAndPrintSetsTheVariables) {
    domain(260, QStringLiteral("kiel-web.de"), 2, 26);
    host(26, QStringLiteral("web1@x.de/y"), 1002, 260);
    c->runCommitted(
        QStringLiteral("INSERT INTO POP3ACCOUNTS (POP3_ID, VIRTUELLEHOSTID, BENUTZER_LOGIN, AUTORESPONDER) "
                       "VALUES (902, 26, 'info', 'n')"));
    open(true);
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), 26));
    QList<QUrl> opened;
    // Catches the addresses instead of starting a program and reports each one as opened.
    const UrlOpener prev = SetUrlOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    w->acFtpClient->trigger();
    ASSERT_TRUE(w->acOpenBrowser->isEnabled());
    w->acOpenBrowser->trigger();
    // The opener writes to the local list, so the previous one is put back once both addresses are
    // caught.
    SetUrlOpener(prev);
    // Fatal, because at(0) and at(1) below need both entries.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).toString(QUrl::FullyEncoded), QStringLiteral("ftp://web1%40x.de%2Fy@kiel-web.de"));
    EXPECT_TRUE(opened.at(0).password().isEmpty());
    EXPECT_EQ(opened.at(1).toString(), QStringLiteral("http://www.kiel-web.de"));

    w->SetReportVariables();
    const auto& vars = report::Report::globalVariables();
    // The current host is published under two variable names, and both must hold the same key.
    EXPECT_EQ(vars.value(QStringLiteral("INTVIRTHOSTID")).toInt(), 26);
    EXPECT_EQ(vars.value(QStringLiteral("INTVHOSTID")).toInt(), 26);
    // The mailbox variable follows the current record of the mailbox list, here the host's only
    // one.
    EXPECT_EQ(vars.value(QStringLiteral("INTPOP3ID")).toInt(), 902);
}

TEST_F(HostWindow, TheDomainWindowHooksGetTheAliasAndTheHostsCustomer) {
    // Host 27 gets no main domain, so this domain can only show up in its alias list.
    domain(280, QStringLiteral("alias-eins.de"), 2, 27, 1002);
    host(27, QStringLiteral("web27"), 1002);
    open(true);
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), 27));
    QList<int> opened;
    QList<QPair<int, int>> created;
    // The hooks are static members shared by all windows of this class. Opening passes the id of
    // the domain, creating passes the host and its customer.
    TfmVirtHostsVerwaltung::OpenDomainHook = [&](TfmVirtHostsVerwaltung& owner, int id) {
        EXPECT_EQ(&owner, w.get());
        opened << id;
    };
    TfmVirtHostsVerwaltung::NewDomainHook = [&](TfmVirtHostsVerwaltung&, int hostId, int kundenNr) {
        created << qMakePair(hostId, kundenNr);
        // What the domain window saves for the host.
        domain(281, QStringLiteral("neu-zugeordnet.de"), 2, hostId, kundenNr);
    };
    // Emits the grid's own signal, as a double click on the current alias would.
    Q_EMIT w->dbgAliase->recordDoubleClicked();
    ASSERT_TRUE(w->acNeueDomain->isEnabled());
    w->acNeueDomain->trigger();
    // Cleared at once, since the lambdas refer to lists of this test and would otherwise stay set
    // for the next window.
    TfmVirtHostsVerwaltung::OpenDomainHook = nullptr;
    TfmVirtHostsVerwaltung::NewDomainHook = nullptr;
    EXPECT_EQ(opened, QList<int>{280});
    EXPECT_EQ(created, (QList<QPair<int, int>>{{27, 1002}}));
    // Domain 281 was stored inside the hook, so it can appear only if the window queries the
    // aliases again after the hook returns.
    EXPECT_EQ(rows(*w->dm->qryAliase, "DOMAINNAME_PLUS_ENDUNG"),
              (QStringList{QStringLiteral("alias-eins.de"), QStringLiteral("neu-zugeordnet.de")}))
        << "the alias list is reread afterwards";
}
