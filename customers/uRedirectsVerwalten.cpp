/*
 * Builds the window for redirects on top of the contract base and keeps its own controls in step
 * with the data module. Typing in the search field starts the base's timer, and RunSearch passes
 * the text to the module. The module's domain table follows the current redirect, and its change
 * signal refreshes the two domain labels. UpdateControls decides from the current row which
 * actions are open to the clerk.
 */
#include "customers/uRedirectsVerwalten.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "customers/uDomains.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

// The module is made in the call to the base constructor, and dm is only a typed view of the same
// object that the base holds as dmBasis.
TfmRedirectsVerwalten::TfmRedirectsVerwalten(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmRedirectsVerwalten, QStringLiteral("Redirect")),
      dm(static_cast<TdmRedirectsVerwalten*>(dmBasis)) {
    // The module was created without a parent; from here on it is destroyed together with the
    // window.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmRedirectsVerwalten"));
    setWindowTitle(QStringLiteral("Redirects verwalten"));
    m_reportFile = QStringLiteral("Redirects.frf");
    m_reportVariable = QStringLiteral("intDomainID");
    // A row made here would have neither domain nor defaults.
    acInsert->setVisible(false);
    acInsert->setEnabled(false);

    edSuchDomainname = AddSearchField(QStringLiteral("Domainname(F2)"), "edSuchDomainname", Qt::Key_F2);
    // Starting a QTimer that is already running begins its interval again, so quick typing keeps
    // pushing the timeout back until the clerk pauses.
    connect(edSuchDomainname, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
    acBrowser = new QAction(QStringLiteral("Browser"), this);
    acBrowser->setObjectName(QStringLiteral("acBrowser"));
    acBrowser->setShortcut(QKeySequence(Qt::Key_F12));
    // An action's shortcut works only once the action belongs to a widget; this makes F12 work in
    // the window apart from the menu entry below.
    addAction(acBrowser);
    connect(acBrowser, &QAction::triggered, this, [this] { OpenBrowser(); });
    // The new entry goes in front of the last two. With six entries it is inserted before index 4
    // and the former 4 and 5 follow it. The menu must already hold at least two actions, or the
    // index is out of range.
    const QList<QAction*> menu = mnObjekt->actions();
    mnObjekt->insertAction(menu.at(menu.size() - 2), acBrowser);

    TFormBuilder b(this, dm->RedirectDataSource);
    b.Page(pcVertrag, QStringLiteral("Redirects"));
    b.Group(QStringLiteral("Domain"), 0, 0);
    // Plain labels, because the form builder is bound to the redirect table while these texts come
    // from the domain table. ShowDomain fills them.
    lbDomainname = new QLabel(this);
    lbDomainname->setObjectName(QStringLiteral("lbDomainname"));
    lbDomainendung = new QLabel(this);
    lbDomainendung->setObjectName(QStringLiteral("lbDomainendung"));
    b.Add(QStringLiteral("Domainname"), lbDomainname);
    b.Add(QStringLiteral("Domainendung"), lbDomainendung);
    b.Add({}, ActionButton(acBrowser, this));
    CustomerBox(b, 1, 0);
    // The customer shown is the one of the domain, so none can be picked for the redirect itself.
    acKundeWaehlen->setVisible(false);
    b.Group(QStringLiteral("Redirect"), 0, 1, 1);
    b.Edits(
        {{QStringLiteral("Ziel"), "ZIEL"}, {QStringLiteral("E-Mail-Weiterleitung"), "EMAIL_WEITERLEITUNG"}});
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTETAM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    comboZahlungsintervall = IntervalCombo(b, "ZAHLUNGSINTERVALL", "comboZahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboZahlungsintervall);
    b.Add(QStringLiteral("Mindestlaufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    b.Add({}, b.Row({b.Check("KOSTEN_BERECHNEN", QStringLiteral("Zahlungspflichtig")),
                     b.Check("EIGENBEDARF", QStringLiteral("Eigenbedarf")),
                     b.Check("AKTIV", QStringLiteral("Aktiv"))}));
    b.Group(QStringLiteral("Preise"), 1, 1);
    QLabel* margin = MarginLabel(QStringLiteral("PREIS_EK_PRO_MONAT"), QStringLiteral("PREIS_VK_PRO_MONAT"));
    margin->setObjectName(QStringLiteral("lbMarge"));
    b.Add(QStringLiteral("VK / Monat"),
          b.Row({b.Edit("PREIS_VK_PRO_MONAT", 110), new QLabel(QStringLiteral("Marge:")), margin}));
    b.Add(QStringLiteral("EK / Monat"), b.Edit("PREIS_EK_PRO_MONAT", 110));
    b.Add(QStringLiteral("Währung EK"), b.Edit("WAEHRUNG_EK", 60));
    b.EndPage();
    b.Page(pcVertrag, QStringLiteral("Bemerkunden"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);

    connect(dm->IBDomainTable, &db::DataSet::dataChanged, this, [this] { ShowDomain(); });
    FinishLayout(425, 483);
}

// A closed or empty domain table clears both labels; otherwise the previous redirect's domain
// would stay on screen.
void TfmRedirectsVerwalten::ShowDomain() {
    db::DataSet* d = dm->IBDomainTable;
    const bool row = d->active() && !d->isEmpty();
    lbDomainname->setText(row ? d->value(QStringLiteral("DOMAINNAME")).toString() : QString());
    lbDomainendung->setText(row ? d->value(QStringLiteral("DOMAINENDUNG")).toString() : QString());
}

void TfmRedirectsVerwalten::RunSearch() {
    dm->Search(edSuchDomainname->text());
}

void TfmRedirectsVerwalten::OpenBrowser() {
    OpenDomainInBrowser(dm->DomainName());
}

void TfmRedirectsVerwalten::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    // The action is null until the constructor has made it, so an update arriving earlier ends
    // after the base's part.
    if (!acBrowser) return;
    db::DataSet* r = dm->IBRedirectTable;
    const bool row = r->active() && !r->isEmpty();
    acBeginEdit->setEnabled(row && !r->isEditing());
    acBrowser->setEnabled(row && !dm->DomainName().isEmpty());
    // Set again after the base's update, whatever that decided for a new row, so that "Neu" stays
    // off in this window.
    acInsert->setEnabled(false);
}
