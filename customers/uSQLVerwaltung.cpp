/*
 * Builds the window for SQL accounts on the contract base and passes the clerk's clicks and search
 * texts to the data module, which holds the rules. Clicks on the billing boxes and on the
 * cancellation box change fields through the module and then refresh the controls. UpdateControls
 * locks the price and the payment interval according to the flags of the current row.
 */
#include "customers/uSQLVerwaltung.h"

#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

TfmSQLAccountsVerwalten::TfmSQLAccountsVerwalten(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmSQLAccountsVerwalten, QStringLiteral("SQL Account")),
      dm(static_cast<TdmSQLAccountsVerwalten*>(dmBasis)) {
    // Gives the module, created above without a parent, to the window, which then destroys it.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmSQLAccountsVerwalten"));
    setWindowTitle(QStringLiteral("SQL Accounts verwalten"));
    SQLDataSource = dm->SQLDataSource;
    m_reportFile = QStringLiteral("sql-accountsdetail.frf");
    m_reportVariable = QStringLiteral("intSQLID");

    edSuchLogin = AddSearchField(QStringLiteral("Login (F2)"), "edSuchLogin", Qt::Key_F2);
    edSuchDatenbank = AddSearchField(QStringLiteral("Datenbank (F3)"), "edSuchDatenbank", Qt::Key_F3);
    edSuchVirtHost = AddSearchField(QStringLiteral("VirtHost (F4)"), "edSuchVirtHost", Qt::Key_F4);
    // All three fields share one timer, so typing in one and moving on to the next restarts the
    // same wait.
    for (QLineEdit* e : {edSuchLogin, edSuchDatenbank, edSuchVirtHost})
        connect(e, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));

    TFormBuilder b(this, SQLDataSource);
    tsSQLAccount = b.Page(pcVertrag, QStringLiteral("SQL Account"));
    b.Group(QStringLiteral("SQL Account"), 0, 0);
    b.Add(QStringLiteral("Virtueller Host"),
          b.Lookup("VIRTUELLERHOST", dm->dsVHostsLookup, "VIRTUELLEHOSTID", "BENUTZER"));
    b.Add(QStringLiteral("SQL-IP"), b.Edit("SQL_IP", 130));
    b.Add(QStringLiteral("Login"), b.Edit("SQL_LOGIN"));
    b.Add(QStringLiteral("Passwort"), SecretEdit(b, "SQL_PASSWORT"));
    b.Add(QStringLiteral("Datenbank"), b.Edit("SQL_DATENBANK"));
    // Check hands the box back through its last argument; it is kept just for the connections made
    // further down.
    dbctrls::DBCheckBox* aktiv = nullptr;
    b.Add({}, b.Check("AKTIV", QStringLiteral("Account aktiv ?"), &aktiv));
    b.Add({}, b.Check("EIGENBEDARF", QStringLiteral("Eigenbedarf")));
    CustomerBox(b, 0, 1);
    b.Group(QStringLiteral("Abrechnung"), 1, 0, 2);
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTET_AM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    b.Add({}, b.Check("KOSTEN_BERECHNEN", QStringLiteral("Zahlungspflichtig"), &cbKostenBerechnen));
    edPreisVK = b.Edit("PREIS_VK", 110);
    b.Add(QStringLiteral("VK / Monat"), edPreisVK);
    b.Add(QStringLiteral("VK Einrichtung"), b.Edit("PREIS_EINRICHTUNG_VK", 110));
    QWidget* setup = SetupBilledRow(b);
    b.Add({}, setup);
    b.Add(QStringLiteral("Mindestvertragslaufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    b.Add({}, b.Check("ZAHLUNGSINTERVALL_KOPPELN", QStringLiteral("An VHost binden"), &cbKoppeln));
    comboZahlungsintervall = IntervalCombo(b, "ZAHLUNGSINTERVALL", "comboZahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboZahlungsintervall);
    b.Add({}, CancelledRow(b));
    // Cancelling an account weighs "Zahlungspflichtig" (KOSTEN_BERECHNEN).
    disconnect(cbGekuendigt, &QCheckBox::clicked, this, nullptr);
    // The clicked signal comes from the user's click and not from setChecked, so moving to another
    // row does not start a cancellation.
    connect(cbGekuendigt, &QCheckBox::clicked, this, [this](bool on) {
        dbctrls::runGuarded([&] { dm->SetCancelled(on); });
        UpdateControls();
    });
    // The three billing boxes: an account billed from now on.
    auto* setupBox = setup->findChild<dbctrls::DBCheckBox*>();
    // The casts bring the boxes to one common type, which the braced list needs.
    for (QCheckBox* box : {static_cast<QCheckBox*>(cbKostenBerechnen), static_cast<QCheckBox*>(aktiv),
                           static_cast<QCheckBox*>(setupBox)})
        if (box)
            connect(box, &QCheckBox::clicked, this, [this] {
                dbctrls::runGuarded([this] { dm->BillingClicked(); });
                UpdateControls();
            });
    b.EndPage();

    tsBemerkungen = b.Page(pcVertrag, QStringLiteral("Bemerkungen"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);

    FinishLayout(558, 628);
    // SQL accounts keep no change log.
    pcVertrag->removeTab(pcVertrag->indexOf(tsAenderungen));
    tsAenderungen->setParent(this);
    tsAenderungen->hide();
}

// The texts go in by position, in the order login, database, host; a swap would still compile and
// search the wrong columns.
TSQLSuche TfmSQLAccountsVerwalten::Suche() const {
    return {edSuchLogin->text(), edSuchDatenbank->text(), edSuchVirtHost->text()};
}

void TfmSQLAccountsVerwalten::RunSearch() {
    dm->Search(Suche());
}

void TfmSQLAccountsVerwalten::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    // The notes page is built last. While it is null, the controls used below may be missing too.
    if (!tsBemerkungen) return;
    db::DataSet* t = dm->IBSQLTable;
    const bool editing = t->isEditing();
    // A first account being entered in an empty table counts as a row, because the table is
    // editing.
    const bool row = t->active() && (editing || !t->isEmpty());
    auto ticked = [&](const char* f) {
        return row && t->fieldByName(QLatin1String(f))->asString() == QLatin1String("j");
    };
    // The price can be edited only for an account that is billed.
    edPreisVK->setEnabled(ticked("KOSTEN_BERECHNEN"));
    // A coupled interval is overwritten with the host's at the post, so anything chosen here would
    // be lost.
    comboZahlungsintervall->setEnabled(editing && !ticked("ZAHLUNGSINTERVALL_KOPPELN"));
}
