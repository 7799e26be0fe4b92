// The server window headless: what the clerk sees and is asked, on the real database.
#include "customers/uServerVerwaltung.h"

#include "core/uCustomActions.h"
#include "core/uReports.h"
#include "customers/uAdressen.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/vcl/Modal.h"
#include "tests/customers/ServerFixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

using namespace server_test;

namespace {
// Drives the real window through its actions and its bound dataset, then compares the controls,
// the recorded dialogs and the stored rows. A test first inserts its servers, then calls open,
// because the window reads its list on opening. TearDown closes the window while the fixture's
// connection still exists.
struct ServerWindow : ServerFixture {
    std::unique_ptr<TfmServerVerwaltung> w;
    void open() { w.reset(TQuandrelForm::CreateOnDatabase<TfmServerVerwaltung>(nullptr, &c->db, true)); }
    void TearDown() override { w.reset(); }
    db::Table& t() { return *w->dm->IBServerTable; }
    db::Field* f(const char* name) { return t().fieldByName(QLatin1String(name)); }
    // Collects the list lines in the order shown. Walking the query leaves it at its end, so a
    // test that needs a certain row must locate it afterwards.
    QStringList listed() {
        QStringList lines;
        db::DataSet* q = w->dm->ibqryIndex;
        for (q->first(); !q->eof(); q->next())
            lines << q->value(QStringLiteral("LISTTEXT")).toString();
        return lines;
    }
    // Gives a stored server as column name and text, so two rows can be compared whole. The key is
    // taken out because it differs between any two servers. NULL and an empty text look alike
    // here, and a missing row gives an empty map.
    QMap<QString, QString> row(int id) {
        c->tr.commitRetaining();
        db::Sql q(&c->db, &c->tr);
        q.setSql(QStringLiteral("SELECT * FROM SERVER WHERE SERVERID = :ID"));
        q.setParam(QStringLiteral("ID"), id);
        q.execute();
        QMap<QString, QString> out;
        if (!q.next()) return out;
        for (int i = 0; i < q.columns().size(); ++i)
            out.insert(q.columns().at(i).name, q.value(i).toString());
        out.remove(QStringLiteral("SERVERID"));
        return out;
    }
    // What the clerk and the import fill in for the same virtual server.
    static void fill(db::DataSet& s) {
        s.setValue(QStringLiteral("SERVERNAME"), QStringLiteral("vs-gleich"));
        s.setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QStringLiteral("j"));
        s.setValue(QStringLiteral("DEDSERVER"), 10);
        s.setValue(QStringLiteral("SPEICHERPLATZID"), 501);
        s.setValue(QStringLiteral("PASSWORT_ROBOTER"), QStringLiteral("r0b0t!"));
    }
};
} // namespace

// Compares the whole list of tabs at once, so a page that is added, lost or moved fails the test.
TEST_F(ServerWindow, TheFamilysFrameAroundTheServerPages) {
    open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Server-Verwaltung"));
    QStringList tabs;
    for (int i = 0; i < w->pcVertrag->count(); ++i)
        tabs << w->pcVertrag->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Server"), QStringLiteral("Zugangsdaten"),
                                 QStringLiteral("IPs"), QStringLiteral("Kunde"), QStringLiteral("Traffic"),
                                 QStringLiteral("Änderungen")}));
    EXPECT_EQ(w->mnObjekt->title(), QStringLiteral("Server"));
    EXPECT_EQ(w->mnObjekt->actions().last()->text(), QStringLiteral("Fenster schließen"));
    EXPECT_EQ(w->mnTools->title(), QStringLiteral("Tools"));
    EXPECT_EQ(w->gbSuchen->title(),
              QStringLiteral("Suchen (UMSCHALT-Taste zur jeweiligen Funktionstaste gedrückt halten)"));
    EXPECT_EQ(w->acPost->LockField, QStringLiteral("SERVERID"));
    // Typing in a control must not start an edit by itself; editing begins with acBeginEdit, which
    // also tells a second clerk of a lock.
    EXPECT_FALSE(w->ServerDataSource->autoEdit());
    EXPECT_EQ(w->comboZahlungsintervall->itemText(2), QStringLiteral("vierteljährlich"));
    EXPECT_EQ(w->ScriptDataSet(), w->dm->IBServerTable);
}

// Enters the same server twice, once through the window's actions and once through the data module
// without a window, then compares the two rows column by column. A default or conversion that
// exists on one path alone would show up as a difference.
TEST_F(ServerWindow, AServerEnteredInTheWindowIsStoredAsTheImportWritesIt) {
    server(10, QStringLiteral("ded01"), "n", {});
    open();
    w->acInsert->trigger();
    fill(t());
    w->comboZahlungsintervall->setCurrentIndex(5);
    // Qt emits activated for a choice by the user, not for setCurrentIndex, so the signal is sent
    // by hand to let the bound combo write its column.
    Q_EMIT w->comboZahlungsintervall->activated(5);
    EXPECT_EQ(f("ZAHLUNGSINTERVALL")->asInteger(), 5) << "the bound combo writes its column";
    // The key is already there before the post, so it can be kept for finding the row later.
    const int viaWindow = f("SERVERID")->asInteger();
    w->acPost->trigger();
    ASSERT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(listed().contains(QStringLiteral("vs-gleich")));
    EXPECT_EQ(w->dm->CurrentKey(), viaWindow) << "the new server is current";

    TdmServerVerwaltung alone;
    alone.SetDatabase(&c->db);
    alone.OpenData();
    alone.IBServerTable->append();
    fill(*alone.IBServerTable);
    alone.IBServerTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"), 5);
    const int viaModule = alone.IBServerTable->value(QStringLiteral("SERVERID")).toInt();
    alone.IBServerTable->post();
    QMap<QString, QString> window = row(viaWindow), module = row(viaModule);
    // The secret is stored encrypted (each time anew), never as typed.
    for (QMap<QString, QString>* r : {&window, &module}) {
        // take also removes the password from the map. This is needed because the same text
        // encrypts differently each time and would spoil the comparison of the rows.
        const QString raw = r->take(QStringLiteral("PASSWORT_ROBOTER"));
        EXPECT_TRUE(IsEncryptedSecret(raw)) << raw.toStdString();
        EXPECT_EQ(DecryptSecret(raw), QStringLiteral("r0b0t!"));
    }
    EXPECT_EQ(module, window);
}

// Triggers the reveal action twice, as it has to work as a switch: shown after the first time,
// masked again after the second.
TEST_F(ServerWindow, SecretsAreMaskedUntilRevealedAndNoTemplateReadsThem) {
    open();
    // Starts with some bound edit, so that if none has the wanted column the name comparison below
    // fails and shows which field was found instead.
    auto* edit = w->findChild<dbctrls::DBEdit*>();
    for (auto* e : w->findChildren<dbctrls::DBEdit*>())
        if (e->dataField() == QLatin1String("PASSWORT_TELNET")) edit = e;
    ASSERT_EQ(edit->dataField(), QStringLiteral("PASSWORT_TELNET"));
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    auto* reveal = w->findChild<QAction*>(QStringLiteral("acAnzeigen_PASSWORT_TELNET"));
    ASSERT_TRUE(reveal);
    reveal->trigger();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    reveal->trigger();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // These columns must be known to the reports as secret, since a template is free to bring its
    // own SQL.
    for (const char* column :
         {"PASSWORT_TELNET", "PASSWORT_SUPERUSER", "PASSWORT_WEBMIN", "PASSWORT_ROBOTER"})
        EXPECT_TRUE(TfmReport::SecretColumns().contains(QLatin1String(column))) << column;
}

// Two servers, one with an apostrophe in its name, go through the search, the jump from outside
// and the enabling of actions. A list line is the server's name, a comma and the customer's
// company.
TEST_F(ServerWindow, SearchAndPrintOnlyWhileNotEditingAndTheSearchBoxFindsByName) {
    server(10, QStringLiteral("ded-kiel"), "n", 1002, QStringLiteral("192.168.1.10"));
    server(11, QStringLiteral("O'Brien-Box"), "j", 1001, QStringLiteral("192.168.1.11"), 10);
    open();
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("O'Brien-Box, O'Brien Hosting"),
                                     QStringLiteral("ded-kiel, Krause Webdesign")}));
    w->acSearch->trigger();
    EXPECT_TRUE(w->acSearch->isChecked());
    w->edSuchServername->setText(QStringLiteral("O'B"));
    // Called directly instead of waiting for the timer that follows typing. The apostrophe in the
    // search text must reach the query without breaking its SQL.
    w->SearchTimerTimer();
    EXPECT_EQ(listed(), QStringList{QStringLiteral("O'Brien-Box, O'Brien Hosting")});
    w->acSearch->trigger();
    EXPECT_EQ(listed().size(), 2) << "unticked: every server";
    // The overview opens the window on one server.
    w->OpenOn(QStringLiteral("S.SERVERID = 10"));
    EXPECT_EQ(listed(), QStringList{QStringLiteral("ded-kiel, Krause Webdesign")});
    EXPECT_EQ(w->dm->CurrentKey(), 10);

    EXPECT_TRUE(w->acSearch->isEnabled());
    EXPECT_TRUE(w->acDrucken->isEnabled());
    // Choosing a customer changes the record, so it goes the opposite way to search and print: off
    // while browsing, on while editing.
    EXPECT_FALSE(w->acKundeWaehlen->isEnabled());
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_FALSE(w->acSearch->isEnabled());
    EXPECT_FALSE(w->acDrucken->isEnabled());
    EXPECT_TRUE(w->acKundeWaehlen->isEnabled());
    EXPECT_TRUE(w->acIPLoeschen->isEnabled());
    // Set beforehand so that a question raised by the cancel is answered with yes and the edit
    // really ends.
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    EXPECT_FALSE(t().isEditing());
}

// The margin is the profit over the purchase price: (15 - 10) / 10 gives 50,0%, and a reseller
// price of 8 gives (8 - 10) / 10, so -20,0% in red. Without a purchase price it is shown as
// 100,0%. The values are set on the dataset, not in the edits, so the labels must follow the
// fields.
TEST_F(ServerWindow, MarginLabelsFollowPricesAndThePurchaseCurrency) {
    open();
    w->acInsert->trigger();
    // Labels 1 and 2 show the sale and set-up prices, 3 and 4 the reseller's price and set-up
    // price.
    auto label = [this](int i) { return w->findChild<QLabel*>(QStringLiteral("lbMarge%1").arg(i)); };
    t().setValue(QStringLiteral("PREIS_VK"), 15);
    EXPECT_EQ(label(1)->text(), QStringLiteral("100,0%")) << "no purchase price";
    t().setValue(QStringLiteral("WAEHRUNG_EK"), QStringLiteral("EUR"));
    t().setValue(QStringLiteral("PREIS_EK"), 10);
    EXPECT_EQ(label(1)->text(), QStringLiteral("50,0%"));
    t().setValue(QStringLiteral("PREIS_VK_RESELLER"), 8);
    EXPECT_EQ(label(3)->text(), QStringLiteral("-20,0%"));
    EXPECT_EQ(label(3)->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(label(1)->palette().color(QPalette::WindowText), QColor(Qt::black));
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_EK"), 20);
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_VK"), 30);
    t().setValue(QStringLiteral("PREIS_EINRICHTUNG_RESELLER"), 20);
    // Dollars at 2 to the euro: every label anew.
    t().setValue(QStringLiteral("WAEHRUNG_EK"), QStringLiteral("USD"));
    // The purchase prices of 10 and 20 dollars count as 5 and 10 euros: (15 - 5) / 5 and (30 - 10)
    // / 10 are 200%, (8 - 5) / 5 is 60% and (20 - 10) / 10 is 100%. Changing the currency alone
    // must therefore recompute all four.
    EXPECT_EQ((QStringList{label(1)->text(), label(2)->text(), label(3)->text(), label(4)->text()}),
              (QStringList{QStringLiteral("200,0%"), QStringLiteral("200,0%"), QStringLiteral("60,0%"),
                           QStringLiteral("100,0%")}));
}

// Being in edit mode is not enough for the supplier and storage fields: they wait for FREMDBEZUG
// and VIRTUELLER_WEBSERVER. The second half unticks the cancelled box and declines the question.
TEST_F(ServerWindow, EditingEnablesBySupplierAndVirtualFlagsAndTheCancelledBoxAsks) {
    server(20, QStringLiteral("srv20"), "n", 1001);
    open();
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_FALSE(w->edLieferant->isEnabled());
    EXPECT_FALSE(w->edSpeicherplatz->isEnabled());
    // isHidden tells the state of the group box itself, whereas isVisible would also depend on its
    // window being shown.
    EXPECT_TRUE(w->gbSpeicherplatzart->isHidden());
    t().setValue(QStringLiteral("FREMDBEZUG"), QStringLiteral("j"));
    t().setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QStringLiteral("j"));
    EXPECT_TRUE(w->edLieferant->isEnabled());
    EXPECT_TRUE(w->edPreisEK->isEnabled());
    EXPECT_TRUE(w->edSpeicherplatz->isEnabled());
    EXPECT_FALSE(w->gbSpeicherplatzart->isHidden());

    // Reactivation declined: still ticked, the date kept.
    t().setValue(QStringLiteral("GEKUENDIGT"), QStringLiteral("j"));
    t().setValue(QStringLiteral("KUENDIGUNG_DATUM"), QDate(2023, 5, 31));
    ASSERT_TRUE(w->cbGekuendigt->isChecked());
    dialogs.answer = vcl::mrNo;
    // click acts like the clerk and unticks the box, which raises the question; answering no must
    // put the tick back. The setValue on GEKUENDIGT above asks nothing, since exactly one text is
    // recorded.
    w->cbGekuendigt->click();
    EXPECT_TRUE(w->cbGekuendigt->isChecked());
    EXPECT_EQ(f("KUENDIGUNG_DATUM")->asDate(), QDate(2023, 5, 31));
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Wollen Sie diesen Datensatz wirklich reaktivieren?")});
}

// Declining the first question must end it there: the second is not asked and the price stays 1.
// With yes to both, the server of the ordinary customer 1002 gets the sale price 15 of storage
// type 501.
TEST_F(ServerWindow, TheReorganisationAsksTwiceThenSaysFertig) {
    c->runCommitted(
        QStringLiteral("INSERT INTO SERVER (SERVERID, SERVERNAME, KUNDE, INDIVIDUALPREIS, SPEICHERPLATZID, "
                       "PREIS_VK) VALUES (80, 'reorg', 1002, 'n', 501, 1)"));
    open();
    const QStringList both = {QStringLiteral("Haben Sie eine Sicherheitskopie Ihrer Datenbank angelegt ?"),
                              QStringLiteral("Wollen Sie wirklich ALLE VK-Preise neu erstellen?")};
    dialogs.answer = vcl::mrNo;
    w->acReorgPreise->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{both.first()});
    EXPECT_EQ(count("SELECT CAST(PREIS_VK AS INTEGER) FROM SERVER WHERE SERVERID = 80"), 1);

    // The texts pile up over the test, so they are cleared before the second run is compared.
    dialogs.clear();
    dialogs.answer = vcl::mrYes;
    w->acReorgPreise->trigger();
    EXPECT_EQ(dialogs.texts(), both + QStringList{QStringLiteral("Fertig")});
    EXPECT_EQ(count("SELECT CAST(PREIS_VK AS INTEGER) FROM SERVER WHERE SERVERID = 80"), 15) << "committed";
    // Goes back to the server in the list, so that the field read next belongs to number 80.
    ASSERT_TRUE(w->dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 80));
    EXPECT_EQ(f("PREIS_VK")->asInteger(), 15) << "reread";
}

// Two windows on two connections stand for two workstations. The first holds the server by editing
// it, so the second must stay in browse mode and say why.
TEST_F(ServerWindow, ASecondClerkEditingTheSameServerIsToldItIsLocked) {
    server(20, QStringLiteral("srv20"), "n", 1001);
    open();
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    testdb::Conn other(path);
    // The second connection's transaction is started before a window is built on it.
    other.tr.startIfNeeded();
    std::unique_ptr<TfmServerVerwaltung> second(
        TQuandrelForm::CreateOnDatabase<TfmServerVerwaltung>(nullptr, &other.db, true));
    ASSERT_TRUE(second->dm->ibqryIndex->locate(QStringLiteral("SERVERID"), 20));
    // Drops whatever opening the second window may have said, so the lock message must be the
    // single text.
    dialogs.clear();
    second->acBeginEdit->trigger();
    EXPECT_FALSE(second->dm->IBServerTable->isEditing());
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!")});
    // The second window is closed while its connection still exists, and before the first gives up
    // its edit.
    second.reset();
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
}

// Picks a pure supplier first, which must be refused with the old customer kept, then customer
// 1001. Taking 1001 also brings over its payment interval and refreshes the company and address
// labels at once, before saving.
TEST_F(ServerWindow, KundeWaehlenRefusesASupplierAndTakesACustomerWithItsInterval) {
    server(20, QStringLiteral("srv20"), "n", 1002);
    open();
    int pick = 0; // the address the clerk takes in the picker
    // Replaces the modal loop, which would wait for a user: the handler places the picker on one
    // address and applies it. It captures pick by reference, so changing pick before each trigger
    // decides what is chosen. Any other dialog is cancelled.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        auto* aw = qobject_cast<TfmAdressen*>(&d);
        EXPECT_TRUE(aw);
        if (!aw) return int(vcl::mrCancel);
        aw->OpenOn(QStringLiteral("ADRESSNR = %1").arg(pick));
        aw->acApplySelect->trigger();
        return aw->result();
    });
    w->acBeginEdit->trigger();
    ASSERT_TRUE(t().isEditing());
    EXPECT_EQ(w->lbKundeFirma->text(), QStringLiteral("Krause Webdesign"));
    pick = 3001;
    dialogs.clear();
    w->acKundeWaehlen->trigger();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!")});
    EXPECT_EQ(f("KUNDE")->asInteger(), 1002);
    pick = 1001;
    dialogs.clear();
    w->acKundeWaehlen->trigger();
    // The old handler comes back before the checks, because this one refers to variables that end
    // with the test.
    vcl::SetModalHandler(prev);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f("KUNDE")->asInteger(), 1001);
    EXPECT_EQ(w->comboZahlungsintervall->currentText(), QStringLiteral("vierteljährlich"));
    EXPECT_EQ(w->lbKundeFirma->text(), QStringLiteral("O'Brien Hosting"));
    EXPECT_EQ(w->lbKundeAnschrift->text(), QStringLiteral("Hafenstr. 1\nD-24103 Kiel"));
    w->acPost->trigger();
    EXPECT_EQ(count("SELECT ZAHLUNGSINTERVALL FROM SERVER WHERE SERVERID = 20"), 2);
}

// The IP is entered while the new server is still unsaved, so saving the server has to deal with
// both. On a duplicate the insert must stay open, letting the clerk change the address and save
// again.
TEST_F(ServerWindow, ASecondDedicatedServerOnAnIPIsToldAndStaysInEdit) {
    server(10, QStringLiteral("ded01"), "n", {}, QStringLiteral("10.0.0.1"));
    open();
    w->acInsert->trigger();
    t().setValue(QStringLiteral("SERVERNAME"), QStringLiteral("ded02"));
    w->acIPHinzufuegen->trigger();
    w->dm->IBServerIPsTable->setValue(QStringLiteral("IP"), QStringLiteral("10.0.0.1"));
    dialogs.clear();
    w->acPost->trigger();
    EXPECT_TRUE(dialogs.saw(QStringLiteral("IP ist bereits vergeben!")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(t().state(), db::DataSetState::Insert);
    // Another address, and the server is saved with it.
    w->dm->IBServerIPsTable->setValue(QStringLiteral("IP"), QStringLiteral("10.0.0.2"));
    w->acPost->trigger();
    EXPECT_EQ(t().state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // Joining through the server's name shows that the IP row was stored under the key of the new
    // server.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SERVERIPS I JOIN SERVER S ON S.SERVERID = I.SERVERID "
                    "WHERE S.SERVERNAME = 'ded02' AND I.IP = '10.0.0.2'"),
              1);
}

// The failed save must leave the clerk at the cause: the message gives caption, page and
// character, and the window turns to that page.
TEST_F(ServerWindow, ACharacterTheDatabaseCannotHoldIsNamedByItsCaptionAndPageAndStaysInEdit) {
    open();
    // Starting on the last page makes the final check meaningful, as the window would otherwise be
    // on the right page already.
    w->pcVertrag->setCurrentIndex(w->pcVertrag->count() - 1); // away from the field's page
    w->acInsert->trigger();
    t().setValue(QStringLiteral("SERVERNAME"), QString::fromUtf8("Łódź-server"));
    dialogs.clear();
    w->acPost->trigger();
    EXPECT_TRUE(
        dialogs.saw(QString::fromUtf8("Feld \"Servername\" auf der Seite \"Server\": Das Zeichen „Ł“")))
        << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(t().state(), db::DataSetState::Insert) << "the typed values stay for another save";
    EXPECT_EQ(w->pcVertrag->tabText(w->pcVertrag->currentIndex()), QStringLiteral("Server"));
}
