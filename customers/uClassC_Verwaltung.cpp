/*
 * Builds the window for Class-C networks on top of the contract base: the constructor creates the
 * data module, adjusts the inherited actions and then lays out the pages, whose controls are bound
 * to ClassCDataSource. Search is switched off in several places that belong together: the action
 * is hidden and disabled, its buttons are hidden, RunSearch is empty, and UpdateControls disables
 * the action again after the base has run.
 */
#include "customers/uClassC_Verwaltung.h"

#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"

#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

namespace {
// For captions with characters outside ASCII, such as the umlaut in "Währung EK"; the source file
// has to stay UTF-8.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// The static_cast holds because the module handed to the base is created in this same initialiser
// list, and the base is constructed before dm reads dmBasis.
TfmClassC_Netze::TfmClassC_Netze(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmClassC_Netze, QStringLiteral("Class-C Netz")),
      dm(static_cast<TdmClassC_Netze*>(dmBasis)) {
    // From here the window owns the module and deletes it with its other children.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmClassC_Netze"));
    setWindowTitle(QStringLiteral("Class-C Netze"));
    ClassCDataSource = dm->ClassCDataSource;
    m_reportFile = QStringLiteral("class-cdetail.frf");
    m_reportVariable = QStringLiteral("intClassCID");

    // No search here: the action and its button go.
    acSearch->setVisible(false);
    acSearch->setEnabled(false);
    // Hiding an action does not hide a tool button that has it as default action, so the buttons
    // are hidden one by one. This reaches only buttons that already exist here.
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->defaultAction() == acSearch) b->hide();
    // The whois window is not there yet: the action stays disabled until it is.
    acWhois = new QAction(QStringLiteral("Whois Abfrage starten"), this);
    acWhois->setObjectName(QStringLiteral("acWhois"));
    acWhois->setEnabled(false);
    ToolsMenu()->addAction(acWhois);

    // Needs ClassCDataSource and acWhois set before it, as the pages bind to the one and place a
    // button for the other. Removing the tab further down only takes the page out of the tab
    // widget; the page object is not deleted.
    BuildPages();
    FinishLayout(560, 560);
    // No change log is kept of the networks.
    pcVertrag->removeTab(pcVertrag->indexOf(tsAenderungen));
}

void TfmClassC_Netze::BuildPages() {
    TFormBuilder b(this, ClassCDataSource);
    b.Page(pcVertrag, QStringLiteral("Netz"));
    b.Group(QStringLiteral("Netz"), 0, 0);
    b.Add(QStringLiteral("Anzeigename"), b.Edit("DISPLAYINDEX"));
    // Kept in a member because WhoisSearchText reads its text later.
    edNetIPVon = b.Edit("NET_IP_VON", 150);
    edNetIPVon->setObjectName(QStringLiteral("edNetIPVon"));
    b.Add(QStringLiteral("Erste IP"), edNetIPVon);
    b.Add(QStringLiteral("Letzte IP"), b.Edit("NET_IP_BIS", 150));
    b.Add({}, b.Check("AKTIV", QStringLiteral("Class-C aktiv ?")));
    // Button and menu entry share one action, so enabling acWhois switches both.
    b.Add({}, ActionButton(acWhois, this));
    b.Group(QStringLiteral("Netz-Objekt"), 0, 1);
    b.Edits({{QStringLiteral("netname"), "NET_NETNAME"},
             {QStringLiteral("descr"), "NET_DESCR"},
             {QStringLiteral("country"), "NET_COUNTRY"},
             {QStringLiteral("admin-c"), "NET_ADMIN_C"},
             {QStringLiteral("tech-c"), "NET_TECH_C"},
             {QStringLiteral("status"), "NET_STATUS"},
             {QStringLiteral("mnt-by"), "NET_MNT_BY"},
             {QStringLiteral("changed"), "NET_CHANGED"},
             {QStringLiteral("source"), "NET_SOURCE"}});
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Route"));
    b.Group(QStringLiteral("Route-Objekt"), 0, 0);
    // Captions such as descr and mnt-by repeat those of the network object, but the columns here
    // are the ROUTE_ ones.
    b.Edits({{QStringLiteral("route"), "ROUTE"},
             {QStringLiteral("descr"), "ROUTE_DESCR"},
             {QStringLiteral("origin"), "ROUTE_ORIGIN"},
             {QStringLiteral("mnt-by"), "ROUTE_MNT_BY"},
             {QStringLiteral("changed"), "ROUTE_CHANGED"},
             {QStringLiteral("source"), "ROUTE_SOURCE"}});
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Kosten"));
    b.Group(QStringLiteral("Sonstiges"), 0, 0);
    b.Add({}, b.Check("EIGENBEDARF", QStringLiteral("Eigenbedarf")));
    b.Add(QStringLiteral("Laufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    // The captions carry no column names, so their order has to follow that of MarginColumns().
    lbMargen = MarginPriceRows(b, TdmClassC_Netze::MarginColumns(),
                               {QStringLiteral("VK / Monat"), QStringLiteral("Reseller / Monat"),
                                QStringLiteral("VK Einrichtung"), QStringLiteral("Reseller Einr.")});
    b.Group(QStringLiteral("Lieferant"), 0, 1);
    // The contract stores the LIEFERANTENNR while the clerk sees FIRMA.
    b.Add(QStringLiteral("Lieferant"), b.Lookup("LIEFERANT", dm->dsLieferanten, "LIEFERANTENNR", "FIRMA"));
    b.Add(S("Währung EK"), b.Lookup("WAEHRUNG_EK", dm->dsWaehrungenAlle, "KUERZEL", "BEZEICHNUNG"));
    b.Add(QStringLiteral("Preis EK / Monat"), b.Edit("PREIS_EK", 110));
    b.Add(QStringLiteral("Einrichtung EK"), b.Edit("PREIS_EINRICHTUNG_EK", 110));
    b.Add(QStringLiteral("Zuletzt bezahlt"), b.Date("LIEFERANT_ZULETZTBEZAHLT"));
    b.Add(QStringLiteral("Mindestlaufzeit (Monate)"), b.Edit("LIEFERANT_MINDESTLAUFZEIT", 70));
    comboLieferant_Zahlungsintervall =
        IntervalCombo(b, "LIEFERANT_ZAHLUNGSINTERVALL", "comboLieferant_Zahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboLieferant_Zahlungsintervall);
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Kunde"));
    CustomerBox(b, 0, 0);
    // The customer's payment interval, separate from the supplier's on the page before.
    comboZahlungsintervall = BillingGroup(b, 0, 1);
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Bemerkungen"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);
}

// The base has to run first; in the reverse order it could enable the search again.
void TfmClassC_Netze::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    // Searching is not offered here, whatever the base's enabling says.
    acSearch->setEnabled(false);
}

// Takes what stands in the edit, posted or not; before BuildPages has created the edit, an empty
// text is passed on.
QString TfmClassC_Netze::WhoisSearchText() const {
    return TdmClassC_Netze::WhoisSearchText(edNetIPVon ? edNetIPVon->text() : QString());
}
