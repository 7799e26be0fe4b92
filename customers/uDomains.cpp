/*
 * Runs the domain window on the contract base: it builds the pages, the list panel and the search
 * box, and hands work on the data to dm. The constructor creates the actions first, then the
 * controls that carry them, and connects the signals through which dm reports changed name server
 * captions and margins. Filter boxes and search fields are read afresh into a value object for a
 * run, so the window keeps no second copy of them. UpdateControls derives the enabled states from
 * the table's current row and edit state, while m_customerFixed holds the customer for a domain
 * begun from a host window.
 */
#include "customers/uDomains.h"

#include "core/uCustomActions.h"
#include "core/uDomainNames.h"
#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Clipboard.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The owner becomes the Qt parent and so deletes the box; the object name lets it be found by
// findChild.
QCheckBox* check(QWidget* owner, const QString& caption, const char* name) {
    auto* c = new QCheckBox(caption, owner);
    c->setObjectName(QLatin1String(name));
    return c;
}
void fail(const QString& text) {
    vcl::MessageDlg(text, vcl::MsgDlgType::Error, vcl::mbOK);
}
} // namespace

// The data module is created here and handed to the base, which holds it as dmBasis. The cast back
// to TdmDomains is valid because it is the very object passed in the line above it.
TfmDomains::TfmDomains(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmDomains, QStringLiteral("Domain")),
      dm(static_cast<TdmDomains*>(dmBasis)) {
    // From here on the window owns the data module and deletes it with its other children.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmDomains"));
    setWindowTitle(QStringLiteral("Domains verwalten"));
    // BuildPages binds its fields to these sources, so they have to be set before it runs.
    DomainDataSource = dm->DomainDataSource;
    DNSDataSource = dm->DNSDataSource;
    DomainEndungDataSource = dm->DomainEndungDataSource;
    m_reportFile = QStringLiteral("domaindetails.frf");
    m_reportVariable = QStringLiteral("intDomainID");

    // The actions come before the pages, because BuildPages places buttons for several of them and
    // takes their pointers as they are at that moment.
    acDNSAbfrage = NamedAction(this, QStringLiteral("<- DNS-Abfrage"), "acDNSAbfrage");
    connect(acDNSAbfrage, &QAction::triggered, this, [this] { LookupIP(); });
    acUebernahmeTLD = NamedAction(this, QStringLiteral("<- Übernahme aus TLDs"), "acUebernahmeTLD");
    connect(acUebernahmeTLD, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { dm->TakeIntervalFromTld(); }); });
    acBrowser = NamedAction(this, QStringLiteral("Browser"), "acBrowser");
    acBrowser->setShortcut(QKeySequence(Qt::Key_F12));
    // Qt serves a shortcut only for an action that belongs to a widget; added to the window, F12
    // works without the menu being opened.
    addAction(acBrowser);
    connect(acBrowser, &QAction::triggered, this, [this] { OpenBrowser(); });
    acZwischenablage = NamedAction(this, QStringLiteral("-> In Zwischenablage"), "acZwischenablage");
    connect(acZwischenablage, &QAction::triggered, this, [this] { CopyAsciiName(); });
    acVHostOeffnen = NamedAction(this, QStringLiteral("öffnen"), "acVHostOeffnen");
    connect(acVHostOeffnen, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { OpenVirtHost(); }); });
    // The whois window is not there yet.
    acWhois = NamedAction(this, QStringLiteral("Whois Abfrage..."), "acWhois");
    acWhois->setEnabled(false);
    acReorgPreise =
        NamedAction(this, QStringLiteral("Preise aus Preisstaffeln reorganisieren"), "acReorgPreise");
    connect(acReorgPreise, &QAction::triggered, this, [this] { ReorganiseTierPrices(); });
    ToolsMenu()->addAction(acReorgPreise);
    const QList<QAction*> menu = mnObjekt->actions();
    // Inserts before the last but one entry, so the base's final two entries stay at the end: with
    // 6 entries the new ones go before index 4. The base's menu must therefore hold at least two
    // entries by now.
    mnObjekt->insertActions(menu.at(menu.size() - 2), {acBrowser, acZwischenablage, acWhois});

    // The three builders run before the captions are set below, which needs the name server labels
    // to exist.
    BuildPages();
    BuildListPanel();
    BuildSearch();
    connect(dm, &TdmDomains::nameserverCaptionsChanged, this,
            [this](bool coho) { SetNameserverCaptions(coho); });
    // The DNS margin is worked out here with its own purchase rate, set against the default rate
    // for the sale price. The label is created in BuildPages, hence the null test.
    connect(dm, &TdmVertragsBasis::marginsChanged, this, [this] {
        const db::DataSet* d = dm->IBDomainTable;
        // isEditing() lets a new row through even where the table still reports itself empty; with
        // neither a row nor an edit there are no prices to read.
        if (m_dnsMargin && d->active() && (d->isEditing() || !d->isEmpty()))
            ShowMargin(*DomainDataSource, QStringLiteral("PREIS_DNS_EK"), QStringLiteral("PREIS_DNS_VK"),
                       m_dnsMargin, dm->DnsPurchaseRate(), dm->DefaultRateToEuro());
    });
    // "Speichern" while the lookup holds the focus: its choice is committed before the post.
    connect(dm->IBDomainTable, &db::DataSet::updateRecord, this, [this] {
        if (DBLookupComboDomainEndung && DBLookupComboDomainEndung->hasFocus()) edIP->setFocus();
    });
    // Saving a new domain or deleting one changes the total, so the count is fetched again after
    // both.
    dm->IBDomainTable->afterPost.add([this](db::DataSet&) { ShowCount(); });
    dm->IBDomainTable->afterDelete.add([this](db::DataSet&) { ShowCount(); });
    // The plain captions, with the fourth name server hidden, hold until dm signals otherwise.
    SetNameserverCaptions(false);
    FinishLayout(479, 578);
}

// Fields are bound to the source the builder holds when they are added. The pages therefore switch
// it with SetSource before their first field, and a field moved to another page changes its table
// too.
void TfmDomains::BuildPages() {
    TFormBuilder b(this, DomainDataSource);
    b.Page(pcVertrag, QStringLiteral("Domain"));
    b.Group(QStringLiteral("Domain"), 0, 0);
    edDomainName = b.Edit("DOMAINNAME");
    edDomainName->setObjectName(QStringLiteral("edDomainName"));
    DBLookupComboDomainEndung =
        b.Lookup("DOMAINENDUNG", DomainEndungDataSource, "DOMAINENDUNG", "DOMAINENDUNG");
    DBLookupComboDomainEndung->setObjectName(QStringLiteral("DBLookupComboDomainEndung"));
    DBLookupComboDomainEndung->setFixedWidth(90);
    // activated comes only from a choice by the user, not from a change of index by code, so
    // scrolling to another domain does not set off the rules for a newly chosen ending.
    connect(DBLookupComboDomainEndung, &QComboBox::activated, this,
            [this] { DBLookupComboDomainEndungExit(); });
    b.Add(QStringLiteral("Domainname / Endung"), b.Row({edDomainName, DBLookupComboDomainEndung}));
    b.Add(QStringLiteral("Punycode:"), b.ReadOnlyEdit("DOMAINNAME_PLUS_ENDUNG_ASCII", 260));
    // The position in this list matters beyond the display: NewForVirtHost writes DOMAINTYP 2,
    // UpdateControls tests for 2, and the search passes its list index as the type. Reordering the
    // texts would shift their meaning.
    comboDomaintyp = b.Combo("DOMAINTYP", TdmDomains::DomainTypTexte(), true);
    comboDomaintyp->setObjectName(QStringLiteral("comboDomaintyp"));
    b.Add(QStringLiteral("Domaintyp"), comboDomaintyp);
    DBLookupComboVirtHost = b.Lookup("VIRTHOSTID", dm->dsVirtHosts, "VIRTUELLEHOSTID", "BENUTZER");
    DBLookupComboVirtHost->setObjectName(QStringLiteral("DBLookupComboVirtHost"));
    b.Add(QStringLiteral("Virtueller Host"),
          b.Row({DBLookupComboVirtHost, ActionButton(acVHostOeffnen, this)}));
    edIP = b.Edit("IP", 130);
    edIP->setObjectName(QStringLiteral("edIP"));
    b.Add(QStringLiteral("IP"), b.Row({edIP, ActionButton(acDNSAbfrage, this)}));
    b.Add({}, b.Row({b.Check("AKTIV", QStringLiteral("Domain aktiv ?")),
                     b.Check("CLOSE", QStringLiteral("Close")), b.Date("CLOSEDATUM")}));
    auto* buttons = new QWidget(this);
    QBoxLayout* row = b.Buttons({acBrowser, acZwischenablage, acWhois});
    row->setContentsMargins(0, 0, 0, 0);
    buttons->setLayout(row);
    b.Add({}, buttons);
    b.Group(QStringLiteral("Registrierung"), 0, 1);
    b.Edits({{QStringLiteral("Admin-C"), "ADMIN_C"},
             {QStringLiteral("Tech-C"), "TECH_C"},
             {QStringLiteral("Zone-C"), "ZONE_C"}});
    b.Add(QStringLiteral("Auth-Code"), SecretEdit(b, "AUTH_CODE"));
    b.Add(QStringLiteral("Bestellt am"), b.Date("BESTELLTAM"));
    b.Add(QStringLiteral("Registriert am"), b.Date("REGDATUM"));
    b.Add(QStringLiteral("KK gestellt am"), b.Date("KKGESTELLTAM"));
    b.Add(QStringLiteral("KK-Datum"), b.Date("KKDATUM"));
    b.Add({}, b.Check("INDIVIDUAL", QStringLiteral("Individual")));
    QFormLayout* ns = b.Group(QStringLiteral("Nameserver"), 1, 0, 2);
    // Columns and captions count from 1, the arrays from 0: i = 2 gives NAMESERVER3 and
    // lbNameserver[2].
    for (int i = 0; i < 4; ++i) {
        QWidget* edit = b.Edit(QStringLiteral("NAMESERVER%1").arg(i + 1).toLatin1().constData());
        b.Add(QStringLiteral("Nameserver%1").arg(i + 1), edit);
        // The form layout creates the label itself, so it is fetched back through the edit it
        // belongs to. It is kept because SetNameserverCaptions rewrites the text later.
        lbNameserver[i] = qobject_cast<QLabel*>(ns->labelForField(edit));
        if (lbNameserver[i]) lbNameserver[i]->setObjectName(QStringLiteral("lbNameserver%1").arg(i + 1));
        if (i == 3) edNameserver4 = edit;
    }
    b.EndPage();

    // The zone has columns with the same names as the domain, such as NAMESERVER1 and IP; only the
    // source decides which row is shown and written.
    b.SetSource(DNSDataSource);
    b.Page(pcVertrag, QStringLiteral("DNS"));
    b.Group(QStringLiteral("Zone"), 0, 0);
    b.Edits({{QStringLiteral("Nameserver1"), "NAMESERVER1"},
             {QStringLiteral("Nameserver2"), "NAMESERVER2"},
             {QStringLiteral("IP"), "IP"},
             {QStringLiteral("Mailexchanger1"), "MAILEXCHANGER1"},
             {QStringLiteral("Mailexchanger2"), "MAILEXCHANGER2"},
             {QStringLiteral("Mailexchanger3"), "MAILEXCHANGER3"}});
    b.Group(QStringLiteral("Subdomains"), 0, 1);
    b.Add({}, b.Row({b.Check("SUBDOMAINS", QStringLiteral("Subdomains vorhanden")),
                     b.Check("SUBDOMAINWWWINCLUDE", QStringLiteral("WWW Include"))}));
    // For i = 3 the row is captioned "Subdomain 3 / IP" and binds SUBDOMAINNAME3 and SUBDOMAINIP3.
    for (int i = 1; i <= 5; ++i)
        b.Add(QStringLiteral("Subdomain %1 / IP").arg(i),
              b.Row({b.Edit(QStringLiteral("SUBDOMAINNAME%1").arg(i).toLatin1().constData()),
                     b.Edit(QStringLiteral("SUBDOMAINIP%1").arg(i).toLatin1().constData(), 120)}));
    b.EndPage();

    b.SetSource(dm->dsRedirect);
    b.Page(pcVertrag, QStringLiteral("Redirect"));
    b.Group(QStringLiteral("Redirect"), 0, 0);
    b.Edits(
        {{QStringLiteral("Ziel"), "ZIEL"}, {QStringLiteral("E-Mail-Weiterleitung"), "EMAIL_WEITERLEITUNG"}});
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTETAM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    b.Add(QStringLiteral("VK / Monat"), b.Edit("PREIS_VK_PRO_MONAT", 110));
    b.Add({}, b.Row({b.Check("KOSTEN_BERECHNEN", QStringLiteral("Zahlungspflichtig")),
                     b.Check("AKTIV", QStringLiteral("Aktiv"))}));
    b.EndPage();

    // Back to the domain's own row, since the redirect also has an ABGERECHNET_BIS and would
    // otherwise receive the date entered on this page.
    b.SetSource(DomainDataSource);
    b.Page(pcVertrag, QStringLiteral("Abrechnung"));
    CustomerBox(b, 0, 0);
    b.Group(QStringLiteral("Abrechnung"), 0, 1);
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTET_AM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    b.Add({}, b.Row({b.Check("ZAHLUNGSPFLICHTIG", QStringLiteral("Zahlungspflichtig ?")),
                     b.Check("EIGENBEDARF", QStringLiteral("Eigenbedarf")),
                     b.Check("INDIVIDUALPREISE", QStringLiteral("Individualpreise"))}));
    comboZahlungsintervall = IntervalCombo(b, "ZAHLUNGSINTERVALL", "comboZahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"),
          b.Row({comboZahlungsintervall, ActionButton(acUebernahmeTLD, this)}));
    b.Add(QStringLiteral("Mindestlaufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    b.Add(QStringLiteral("Zuletzt bezahlt beim Lieferanten"), b.Date("ZULEZTBEZAHLT_AM"));
    b.Add({}, SetupBilledRow(b));
    b.Group(QStringLiteral("Preise"), 1, 0, 2);
    // Margin columns and price rows are matched by position alone, so both lists must keep the
    // same order.
    const QList<QPair<QString, QString>>& margins = TdmDomains::MarginColumns();
    const QList<std::tuple<const char*, const char*, QString>> prices = {
        {"PREIS_VK_PRO_JAHR", "PREIS_DOMAIN_EK", QStringLiteral("Domain VK / Jahr")},
        {"EINRICHTUNGSKOSTEN", "EINRICHTUNGSKOSTEN_DOMAIN_EK", QStringLiteral("Domain Einrichtung VK")},
        {"PREIS_DNS_VK", "PREIS_DNS_EK", QStringLiteral("DNS VK / Monat")}};
    for (int i = 0; i < prices.size(); ++i) {
        // For i = 1 this gives EINRICHTUNGSKOSTEN as sale price, EINRICHTUNGSKOSTEN_DOMAIN_EK as
        // purchase price and a label named lbMarge2. A row beyond the end of the margin list gets
        // a plain label.
        const auto& [sale, purchase, caption] = prices.at(i);
        QLabel* margin =
            i < margins.size() ? MarginLabel(margins.at(i).first, margins.at(i).second) : new QLabel(this);
        margin->setObjectName(QStringLiteral("lbMarge%1").arg(i + 1));
        // The third row is the DNS price; its label is remembered for the marginsChanged handler
        // in the constructor. Moving that row means changing this index.
        if (i == 2) m_dnsMargin = margin;
        b.Add(caption, b.Row({b.Edit(sale, 110), new QLabel(QStringLiteral("EK:")), b.Edit(purchase, 110),
                              new QLabel(QStringLiteral("Marge:")), margin}));
    }
    b.Add(QStringLiteral("Währung Domain EK / DNS EK"),
          b.Row({b.Edit("WAEHRUNG_DOMAIN_EK", 60), b.Edit("WAEHRUNG_DNS_EK", 60)}));
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Bemerkungen"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);
}

void TfmDomains::BuildListPanel() {
    dbgIndex->setColumns({dbctrls::DBGridColumn(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"), QString(), 260)});
    // The panel is the layout the base put around the list. The count goes in at index 0, above
    // the list, and the boxes are appended below it.
    auto* panel = qobject_cast<QVBoxLayout*>(dbgIndex->parentWidget()->layout());
    lbAnzahlDomains = new QLabel(this);
    lbAnzahlDomains->setObjectName(QStringLiteral("lbAnzahlDomains"));
    panel->insertWidget(0, lbAnzahlDomains);
    cbNachTLDs = check(this, QStringLiteral("Nach TLDs sortieren"), "cbNachTLDs");
    // toggled also fires when code sets the box, so the sort order follows either way.
    connect(cbNachTLDs, &QCheckBox::toggled, this,
            [this](bool on) { dbctrls::runGuarded([&] { dm->SetSortByTld(on); }); });
    panel->addWidget(cbNachTLDs);
    cbNurAktive = check(this, QStringLiteral("Nur aktive anzeigen"), "cbNurAktive");
    cbOhneKunde = check(this, QStringLiteral("Alle keinem Kunden zugeordneten Domains"), "cbOhneKunde");
    cbNurReservierte = check(this, QStringLiteral("Nur reservierte anzeigen"), "cbNurReservierte");
    cbAktiveAusblenden = check(this, QStringLiteral("Aktive ausblenden"), "cbAktiveAusblenden");
    cbNurClosed = check(this, QStringLiteral("Nur closed anzeigen"), "cbNurClosed");
    // These boxes react to clicked, which setChecked does not raise: code that sets one of them
    // must apply the filter itself.
    for (QCheckBox* c : {cbNurAktive, cbOhneKunde, cbNurReservierte, cbAktiveAusblenden, cbNurClosed}) {
        panel->addWidget(c);
        connect(c, &QCheckBox::clicked, this, [this] { FiltersClicked(); });
    }
    // A key released in the list: the record's combos and captions follow.
    connect(dbgIndex, &QAbstractItemView::clicked, this,
            [this] { dm->IBDomainTable->afterScroll(*dm->IBDomainTable); });
}

// The search starts through SearchTimer and not directly. Starting a running timer begins its wait
// again, so quick typing does not search after every letter.
void TfmDomains::BuildSearch() {
    edSuchName = AddSearchField(QStringLiteral("Name (ohne www.) (F2)"), "edSuchName", Qt::Key_F2);
    edSuchKunde = AddSearchField(QStringLiteral("Kunde (F5)"), "edSuchKunde", Qt::Key_F5);
    edSuchKundenNr = AddSearchField(QStringLiteral("KundenNr (F6)"), "edSuchKundenNr", Qt::Key_F6);
    auto* grid = qobject_cast<QGridLayout*>(gbSuchen->layout());
    // Builds a tick box with its list side by side in grid row 1. The box says whether the
    // criterion counts, the list gives its value; box and list are returned through the reference
    // parameters.
    auto pair = [this, grid](int column, const QString& caption, const char* name, QCheckBox*& box,
                             QComboBox*& list, Qt::Key key) {
        box = check(gbSuchen, caption, name);
        list = new QComboBox(gbSuchen);
        // Drops the leading "cb" of the box's name: "cbSuchTyp" becomes "cbxSuchTyp".
        list->setObjectName(QStringLiteral("cbx") + QLatin1String(name).mid(2));
        grid->addWidget(box, 1, column, Qt::AlignRight);
        grid->addWidget(list, 1, column + 1);
        connect(box, &QCheckBox::clicked, SearchTimer, qOverload<>(&QTimer::start));
        connect(list, &QComboBox::currentIndexChanged, SearchTimer, qOverload<>(&QTimer::start));
        // Key_unknown stands for a list without a shortcut, as for the ending. With a key, Shift
        // and that key put the focus into the list.
        if (key == Qt::Key_unknown) return;
        auto* focus = new QAction(this);
        focus->setShortcut(QKeySequence(Qt::SHIFT | key));
        connect(focus, &QAction::triggered, list, [list] { list->setFocus(); });
        addAction(focus);
    };
    pair(0, QStringLiteral("Endung"), "cbSuchEndung", cbSuchEndung, cbxSuchEndung, Qt::Key_unknown);
    pair(2, QStringLiteral("Domaintyp (F3)"), "cbSuchTyp", cbSuchTyp, cbxSuchTyp, Qt::Key_F3);
    pair(4, QStringLiteral("Virtueller Host (F4)"), "cbSuchVirtHost", cbSuchVirtHost, cbxSuchVirtHost,
         Qt::Key_F4);
    // The same texts in the same order as the record's type combo, so that the index found here
    // can be compared with DOMAINTYP.
    cbxSuchTyp->addItems(TdmDomains::DomainTypTexte());
    cbGrossKlein = check(gbSuchen, QStringLiteral("Groß- / Kleinschreibung"), "cbGrossKlein");
    grid->addWidget(cbGrossKlein, 1, 6, 1, 2);
    connect(cbGrossKlein, &QCheckBox::clicked, SearchTimer, qOverload<>(&QTimer::start));
    for (QLineEdit* e : {edSuchName, edSuchKunde, edSuchKundenNr})
        connect(e, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
}

// Both lists are emptied and filled from the open tables, which drops the earlier selection. A
// table that is not open leaves its list empty.
void TfmDomains::FillSearchLists() {
    cbxSuchEndung->clear();
    db::DataSet* tlds = dm->IBDomainEndungTable;
    if (tlds->active())
        for (int row = 0; row < tlds->recordCount(); ++row)
            cbxSuchEndung->addItem(
                tlds->valueAt(row, tlds->fieldByName(QStringLiteral("DOMAINENDUNG"))).toString());
    cbxSuchVirtHost->clear();
    // The item shows the host's user name and carries its id as item data; Suche reads the id from
    // there, so equal names stay distinct.
    db::DataSet* hosts = dm->qryVirtHosts;
    if (hosts->active())
        for (int row = 0; row < hosts->recordCount(); ++row)
            cbxSuchVirtHost->addItem(
                hosts->valueAt(row, hosts->fieldByName(QStringLiteral("BENUTZER"))).toString(),
                hosts->valueAt(row, hosts->fieldByName(QStringLiteral("VIRTUELLEHOSTID"))));
}

// The base goes first, because the search lists are read from tables that have to be open by then.
void TfmDomains::OpenData() {
    TfmVertragsBasis::OpenData();
    FillSearchLists();
    ShowCount();
}

// ---- list, filters, search ----------------------------------------------------------------------

void TfmDomains::ShowCount() {
    // Without a label or a database there is nothing to show, and the call is simply passed over.
    if (lbAnzahlDomains && Database())
        lbAnzahlDomains->setText(QStringLiteral("Anzahl Domains: %1").arg(dm->CountDomains()));
}

// The boxes are handed over just as they are ticked, including combinations such as active only
// together with closed only; how these combine is left to dm.
TDomainFilter TfmDomains::Filter() const {
    TDomainFilter f;
    f.nurAktive = cbNurAktive->isChecked();
    f.ohneKunde = cbOhneKunde->isChecked();
    f.nurReservierte = cbNurReservierte->isChecked();
    f.aktiveAusblenden = cbAktiveAusblenden->isChecked();
    f.nurClosed = cbNurClosed->isChecked();
    return f;
}

// Collects the whole search from the controls. The filter boxes are part of it, so a search keeps
// to the same restrictions as the plain list.
TDomainSuche TfmDomains::Suche() const {
    TDomainSuche s;
    s.name = edSuchName->text();
    s.mitEndung = cbSuchEndung->isChecked();
    s.endung = cbxSuchEndung->currentText();
    s.mitTyp = cbSuchTyp->isChecked();
    s.typ = cbxSuchTyp->currentIndex();
    // Without a selected item currentData() is empty and toInt() gives 0. The index test keeps a
    // ticked box with an empty list from searching for host 0.
    s.mitVirtHost = cbSuchVirtHost->isChecked() && cbxSuchVirtHost->currentIndex() >= 0;
    s.virtHostId = cbxSuchVirtHost->currentData().toInt();
    s.kunde = edSuchKunde->text();
    s.kundenNr = edSuchKundenNr->text();
    s.caseSensitive = cbGrossKlein->isChecked();
    s.filter = Filter();
    return s;
}

void TfmDomains::RunSearch() {
    dm->Search(Suche());
}

// A click runs the search at once, without the wait the text fields go through. Outside a search
// the filters alone are applied.
void TfmDomains::FiltersClicked() {
    // While searching the boxes are part of the search.
    if (acSearch->isChecked())
        dbctrls::runGuarded([this] { SearchTimerTimer(); });
    else
        dbctrls::runGuarded([this] { dm->SetFilters(Filter()); });
}

// ---- the record's actions -----------------------------------------------------------------------

void TfmDomains::DBLookupComboDomainEndungExit() {
    dbctrls::runGuarded([this] {
        // The clerk's choice is in the column once the lookup wrote it.
        dm->DBLookupComboDomainEndungExit();
    });
}

void TfmDomains::SetNameserverCaptions(bool coho) {
    for (int i = 0; i < 4; ++i)
        if (lbNameserver[i])
            lbNameserver[i]->setText(
                (coho ? QStringLiteral("Nameserver COHO%1") : QStringLiteral("Nameserver%1")).arg(i + 1));
    // For the plain captions the loop still writes "Nameserver4", but label and edit are hidden
    // together, so no caption is left without its field.
    if (lbNameserver[3]) lbNameserver[3]->setVisible(coho);
    if (edNameserver4) edNameserver4->setVisible(coho);
}

// Needs only the name and no window of this class. The address is built and checked in
// DomainBrowserUrl; without one the reason is shown and no browser is started.
void OpenDomainInBrowser(const QString& fullName) {
    QString error;
    const std::optional<QUrl> url = DomainBrowserUrl(fullName, &error);
    if (!url) {
        fail(error);
        return;
    }
    OpenUrl(*url);
}

void TfmDomains::OpenBrowser() {
    const db::DataSet* d = dm->IBDomainTable;
    // Without a current row an empty name is passed on, so that case goes through the same check
    // as a name that cannot be used.
    OpenDomainInBrowser(d->active() && !d->isEmpty()
                            ? d->value(QStringLiteral("DOMAINNAME_PLUS_ENDUNG")).toString()
                            : QString());
}

void TfmDomains::CopyAsciiName() {
    // Without a row the clipboard keeps what it held.
    if (!dm->IBDomainTable->active() || dm->IBDomainTable->isEmpty()) return;
    vcl::SetClipboardText(
        dm->IBDomainTable->value(QStringLiteral("DOMAINNAME_PLUS_ENDUNG_ASCII")).toString());
}

void TfmDomains::LookupIP() {
    // The wait cursor belongs to this object and ends with the method, on whichever path it is
    // left.
    vcl::Hourglass hourglass;
    dbctrls::runGuarded([this] { dm->LookupIP(); });
}

// One hook for all windows of this class, empty until it is set.
std::function<void(TfmDomains&, int)> TfmDomains::OpenVirtHostHook;

void TfmDomains::OpenVirtHost() {
    // A closed table and an empty column both give 0, which counts as no host assigned.
    const int id =
        dm->IBDomainTable->active() ? dm->IBDomainTable->value(QStringLiteral("VIRTHOSTID")).toInt() : 0;
    // Callers other than the action must be ready for this exception; the action catches it
    // through runGuarded.
    if (id == 0) throw db::Error(QStringLiteral("Es wurde noch kein VHost zugeordnet!"), 0, {});
    if (OpenVirtHostHook) OpenVirtHostHook(*this, id);
}

// Runs the normal insert action, so the new domain starts as it would from the button, and then
// fills in the host's values. The row is left in edit mode for the clerk to complete and save.
void TfmDomains::NewForVirtHost(int virtHostId, int kundenNr) {
    if (!dm->IBDomainTable->active()) OpenData();
    acInsert->trigger();
    // If the insert did not begin, the values below would have no new row to go to, and the
    // customer must not be fixed either.
    if (!dm->IBDomainTable->isEditing()) return;
    dm->TakeCustomer(kundenNr);
    // Type 2 is the value for which UpdateControls enables the host lookup.
    dm->IBDomainTable->setValue(QStringLiteral("DOMAINTYP"), 2);
    dm->IBDomainTable->setValue(QStringLiteral("VIRTHOSTID"), virtHostId);
    // the host's customer is the domain's: no other may be chosen here
    m_customerFixed = true;
    if (acKundeWaehlen) acKundeWaehlen->setEnabled(false);
}

// There are three outcomes: an error ends quietly here after runGuarded, a lock held by another
// user gives the notice, and a full run gives "Fertig".
void TfmDomains::ReorganiseTierPrices() {
    if (!ConfirmPriceReorganisation()) return;
    bool locked = true;
    bool done = false;
    {
        // The inner block ends the wait cursor before the message box appears.
        vcl::Hourglass hourglass;
        done = dbctrls::runGuarded([&] { locked = dm->ReorganiseTierPrices(); });
    }
    if (!done) return;
    vcl::MessageDlg(locked ? QStringLiteral("Fertig")
                           : QStringLiteral("Domains werden gerade von einem anderen Benutzer bearbeitet!"),
                    vcl::MsgDlgType::Information, vcl::mbOK);
}

// ---- enabling -----------------------------------------------------------------------------------

void TfmDomains::UpdateControls() {
    // The base sets its own controls first; the lines below then refine or override them.
    TfmVertragsBasis::UpdateControls();
    // Can be called while the constructor is still building. cbNurClosed is the last created of
    // the controls used below, so once it exists the others do too; a control added here must be
    // created before it.
    if (!acReorgPreise || !cbNurClosed) return;
    db::DataSet* d = dm->IBDomainTable;
    const bool editing = d->isEditing();
    // The customer is fixed for one edit only: saving or cancelling releases it, and the next
    // domain may choose freely.
    if (!editing) m_customerFixed = false;
    // Repeated on every call, after the base, so that the choice stays closed for as long as the
    // edit lasts.
    if (m_customerFixed && acKundeWaehlen) acKundeWaehlen->setEnabled(false);
    // True during an edit even where the table reports itself empty. The helper below returns an
    // empty text without a row and then touches no field.
    const bool row = d->active() && (editing || !d->isEmpty());
    auto text = [&](const char* f) { return row ? d->fieldByName(QLatin1String(f))->asString() : QString(); };
    // A lookup needs the full name, so "example" without an ending does not enable it.
    const bool named = !text("DOMAINNAME").isEmpty() && !text("DOMAINENDUNG").isEmpty();
    acDNSAbfrage->setEnabled(editing && named);
    acUebernahmeTLD->setEnabled(editing);
    acBrowser->setEnabled(row && !text("DOMAINNAME_PLUS_ENDUNG").isEmpty());
    acZwischenablage->setEnabled(row && !text("DOMAINNAME_PLUS_ENDUNG_ASCII").isEmpty());
    // The run covers prices across domains, so it has to wait until the open edit is finished.
    acReorgPreise->setEnabled(!editing && Database());
    // The row test comes before the field is read; && stops there when no row is present.
    DBLookupComboVirtHost->setEnabled(editing && row &&
                                      d->fieldByName(QStringLiteral("DOMAINTYP"))->asInteger() == 2);
    // These boxes change which domains are listed or in what order, so they are closed while a row
    // is being edited.
    for (QCheckBox* c :
         {cbNurAktive, cbOhneKunde, cbNurReservierte, cbAktiveAusblenden, cbNurClosed, cbNachTLDs})
        c->setEnabled(!editing);
}
