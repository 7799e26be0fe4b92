/*
 * Builds the server window on the contract base: search fields, filter and price actions, and
 * tabbed pages whose controls are bound to the data module's sources. The constructor creates the
 * module and passes it to the base, takes over its data sources, adds search fields and actions,
 * builds the pages and only then connects the dataset signals. After that, a changed dataset leads
 * to ShowStorageType or UpdateControls, which work out labels and enabled states afresh from the
 * current server row. Searching, filtering and the price run are handed to the module, so the
 * window itself keeps no business data.
 */
#include "customers/uServerVerwaltung.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Used for the captions with umlauts; the plain ASCII ones use QStringLiteral.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// The module reaches the base before any member here is set, and dm is then read back from
// dmBasis. The static_cast holds because the object is created right here as a
// TdmServerVerwaltung.
TfmServerVerwaltung::TfmServerVerwaltung(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmServerVerwaltung, QStringLiteral("Server")),
      dm(static_cast<TdmServerVerwaltung*>(dmBasis)) {
    // Created without an owner above; as a child of the window it is deleted together with it.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmServerVerwaltung"));
    setWindowTitle(QStringLiteral("Server-Verwaltung"));
    ServerDataSource = dm->ServerDataSource;
    IPDataSource = dm->IPDataSource;
    TrafficDataSource = dm->TrafficDataSource;
    m_reportFile = QStringLiteral("serverdetail.frf");
    m_reportVariable = QStringLiteral("intServerID");

    edSuchServername = AddSearchField(QStringLiteral("Servername (F2)"), "edSuchServername", Qt::Key_F2);
    edSuchKundenNr = AddSearchField(QStringLiteral("Kunden-Nr (F3)"), "edSuchKundenNr", Qt::Key_F3);
    edSuchIP = AddSearchField(QStringLiteral("IP (F4)"), "edSuchIP", Qt::Key_F4);
    edSuchAufServer = AddSearchField(QStringLiteral("Auf Server (F5)"), "edSuchAufServer", Qt::Key_F5);

    acVirtuelleAusblenden =
        NamedAction(this, QStringLiteral("Virtuelle Server ausblenden"), "acVirtuelleAusblenden");
    acAktiveAusblenden = NamedAction(this, QStringLiteral("Aktive ausblenden"), "acAktiveAusblenden");
    for (QAction* a : {acVirtuelleAusblenden, acAktiveAusblenden}) {
        a->setCheckable(true);
        // Either toggle sends both states, because SetFilters replaces the whole filter and would
        // otherwise drop the other condition.
        connect(a, &QAction::toggled, this, [this] {
            dbctrls::runGuarded([this] {
                dm->SetFilters(acVirtuelleAusblenden->isChecked(), acAktiveAusblenden->isChecked());
            });
        });
    }
    // The toggles go in front of the last two entries: with six entries, at(4) is the fifth, so
    // they land between the fourth and fifth. The base must already have put at least two entries
    // into the menu, or the index is out of range.
    const QList<QAction*> menu = mnObjekt->actions();
    mnObjekt->insertActions(menu.at(menu.size() - 2), {acVirtuelleAusblenden, acAktiveAusblenden});
    acReorgPreise =
        NamedAction(this, QStringLiteral("Reorganisieren der Preise aus den Stammdaten"), "acReorgPreise");
    connect(acReorgPreise, &QAction::triggered, this, [this] { ReorganisePrices(); });
    ToolsMenu()->addAction(acReorgPreise);

    // The pages come before the connections below, whose handlers write to widgets created here.
    BuildPages();
    // The storage labels depend on two tables, the server row for the chosen type and the type
    // table for its values, so a change in either refreshes them.
    connect(dm->IBSpeicherplatzTable, &db::DataSet::dataChanged, this, [this] { ShowStorageType(); });
    connect(dm->IBServerTable, &db::DataSet::dataChanged, this, [this] { ShowStorageType(); });
    // Whether an IP can be deleted depends on the rows of the detail table, not just on the server
    // row.
    for (db::DataSet* d :
         {static_cast<db::DataSet*>(dm->IBServerIPsTable), static_cast<db::DataSet*>(dm->IBTrafficTable)})
        connect(d, &db::DataSet::dataChanged, this, [this] { UpdateControls(); });
    FinishLayout(642, 690);
}

void TfmServerVerwaltung::BuildPages() {
    TFormBuilder b(this, ServerDataSource);
    b.Page(pcVertrag, QStringLiteral("Server"));
    b.Group(QStringLiteral("Allgemein"), 0, 0);
    b.Add(QStringLiteral("Servername"), b.Edit("SERVERNAME"));
    b.Add({}, b.Check("VIRTUELLER_WEBSERVER", QStringLiteral("Virtueller Webserver"), &cbVirtuell));
    // DEDSERVER stores the SERVERID of the chosen row while the name is shown. The module filters
    // this list to servers that are not virtual, so a virtual one is not offered as host.
    edAufServer = b.Lookup("DEDSERVER", dm->dsDedServer, "SERVERID", "SERVERNAME");
    b.Add(QStringLiteral("Auf Server"), edAufServer);
    b.Add({}, b.Check("SERVER_AKTIV", QStringLiteral("Server aktiv ?")));
    b.Add(QStringLiteral("Sachbearbeiter"),
          b.Lookup("SACHBEARBEITER", dm->dsBenutzer, "BENUTZERID", "BENUTZER"));
    b.Group(QStringLiteral("Sonstiges"), 0, 1);
    b.Checks({{"EIGENBEDARF", QStringLiteral("Eigenbedarf")},
              {"INDIVIDUALPREIS", QStringLiteral("Individualpreis")}});
    b.Edits({{QStringLiteral("Mindestvertragslaufzeit (Monate)"), "MINDESTVERTRAGSLAUFZEIT_MONATE"},
             {QStringLiteral("Preisgruppe"), "PREISGRUPPE"},
             {QStringLiteral("Freie .de-Domains"), "FREIE_DOMAINS_DE"},
             {QStringLiteral("Freier Traffic in MB"), "FREITRAFFIC"}});
    b.Group(QStringLiteral("Lieferant"), 1, 0);
    b.Add({}, b.Check("FREMDBEZUG", QStringLiteral("Fremdbezug"), &cbFremdbezug));
    edLieferant = b.Lookup("LIEFERANTENNR", dm->dsLieferanten, "LIEFERANTENNR", "FIRMA");
    b.Add(QStringLiteral("Lieferant"), edLieferant);
    b.Add(QStringLiteral("Zuletzt bezahlt"), b.Date("LIEFERANT_ZULETZTBEZAHLT"));
    b.Add(QStringLiteral("Mindestlaufzeit (Monate)"), b.Edit("LIEFERANT_MINDESTLAUFZEIT", 70));
    comboLieferant_Zahlungsintervall =
        IntervalCombo(b, "LIEFERANT_ZAHLUNGSINTERVALL", "comboLieferant_Zahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboLieferant_Zahlungsintervall);
    edWaehrungEK = b.Lookup("WAEHRUNG_EK", dm->dsWaehrungenAlle, "KUERZEL", "BEZEICHNUNG");
    b.Add(S("Währung EK"), edWaehrungEK);
    edPreisEK = b.Edit("PREIS_EK", 110);
    b.Add(QStringLiteral("Preis EK / Monat"), edPreisEK);
    edPreisEinrichtungEK = b.Edit("PREIS_EINRICHTUNG_EK", 110);
    b.Add(QStringLiteral("Einrichtung EK"), edPreisEinrichtungEK);
    // Group returns the inner layout; its parent widget is the box itself, which UpdateControls
    // needs to hide the group as a whole.
    gbSpeicherplatzart =
        qobject_cast<QGroupBox*>(b.Group(QStringLiteral("Speicherplatzart"), 1, 1)->parentWidget());
    edSpeicherplatz = b.Lookup("SPEICHERPLATZID", dm->dsSpeicherplatz, "SPEICHERPLATZID", "BEZEICHNUNG");
    b.Add(QStringLiteral("Speicherplatzart"), edSpeicherplatz);
    // Plain labels, not bound to a column: the values belong to the storage type, not to the
    // server, and ShowStorageType fills them.
    lbAnzahlMB = new QLabel(this);
    lbInklTraffic = new QLabel(this);
    b.Add(QStringLiteral("Anzahl MB"), lbAnzahlMB);
    b.Add(QStringLiteral("inkl. Traffic"), lbInklTraffic);
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Zugangsdaten"));
    b.Group(QStringLiteral("Zugangsdaten"), 0, 0);
    b.Add(QStringLiteral("Login Telnet"), b.Edit("LOGIN_TELNET"));
    // The four columns edited through SecretEdit are the ones the module declares as secret
    // fields; another password column has to be added in both places.
    b.Add(QStringLiteral("Passwort Telnet"), SecretEdit(b, "PASSWORT_TELNET"));
    b.Add(QStringLiteral("Passwort Superuser"), SecretEdit(b, "PASSWORT_SUPERUSER"));
    b.Add(QStringLiteral("Login Webmin"), b.Edit("LOGIN_WEBMIN"));
    b.Add(QStringLiteral("Passwort Webmin"), SecretEdit(b, "PASSWORT_WEBMIN"));
    b.Add(QStringLiteral("Login Roboter"), b.Edit("LOGIN_ROBOTER"));
    b.Add(QStringLiteral("Passwort Roboter"), SecretEdit(b, "PASSWORT_ROBOTER"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 1, 0);
    b.EndPage(1);

    b.Page(pcVertrag, QStringLiteral("IPs"));
    acIPHinzufuegen =
        RowAction(this, S("IP &hinzufügen"), "acIPHinzufuegen", dm->IBServerIPsTable, &db::DataSet::append);
    acIPLoeschen =
        RowAction(this, S("IP &löschen"), "acIPLoeschen", dm->IBServerIPsTable, &db::DataSet::remove);
    dbgIPs = b.List(IPDataSource, {{"IP", QStringLiteral("IP"), 200}});
    dbgIPs->setObjectName(QStringLiteral("dbgIPs"));
    // Addresses are typed straight into the grid; the module's CheckIP examines them when the row
    // is posted.
    dbgIPs->setEditable(true);
    b.Box(QStringLiteral("IP-Adressen"), dbgIPs, 0, 0);
    b.Group(QStringLiteral("Class-C Netz"), 1, 0);
    b.Add(QStringLiteral("Class-C Netz"),
          b.Lookup("CLASSC_NETZ", dm->dsClassC, "CLASSC_ID", "NET_IP_VONBIS"));
    b.Buttons({acIPHinzufuegen, acIPLoeschen});
    b.EndPage(0);

    b.Page(pcVertrag, QStringLiteral("Kunde"));
    CustomerBox(b, 0, 0);
    comboZahlungsintervall = BillingGroup(b, 0, 1);
    b.Group(QStringLiteral("Preise"), 1, 0, 2);
    // Captions and column pairs are matched by position, so a change to the order in MarginColumns
    // has to be repeated here.
    MarginPriceRows(b, TdmServerVerwaltung::MarginColumns(),
                    {QStringLiteral("VK / Monat"), QStringLiteral("VK Einrichtung"),
                     QStringLiteral("Reseller / Monat"), QStringLiteral("Reseller Einrichtung")});
    b.EndPage();

    const TTrafficPage traffic = TrafficPage(b, dm->IBTrafficTable, TrafficDataSource, dm->dsTrafficPakete);
    acTrafficEinfuegen = traffic.insert;
    acTrafficBearbeiten = traffic.edit;
    acTrafficLoeschen = traffic.remove;
    dbgTraffic = traffic.grid;
}

// Starts from blank texts, so a missing row, no chosen type or an unknown id clears what the
// previous server showed.
void TfmServerVerwaltung::ShowStorageType() {
    if (!lbAnzahlMB) return;
    db::DataSet* types = dm->IBSpeicherplatzTable;
    db::DataSet* server = dm->IBServerTable;
    QString mb, traffic;
    // During the insert into an empty table there may be no stored row yet, but the edited one
    // already has a type.
    if (types->active() && server->active() && (!server->isEmpty() || server->isEditing())) {
        const QVariant id = server->fieldByName(QStringLiteral("SPEICHERPLATZID"))->value();
        if (!id.isNull()) {
            const QVariant v = types->lookup(QStringLiteral("SPEICHERPLATZID"), {id},
                                             QStringLiteral("MB;INKL_TRAFFIC_PRO_MONAT_IN_MB"));
            const QVariantList values = v.toList();
            // Two requested columns come back as a list of two in the order named; a failed lookup
            // gives no such list, and the labels stay blank.
            if (values.size() == 2) {
                mb = values.at(0).toString();
                traffic = values.at(1).toString();
            }
        }
    }
    lbAnzahlMB->setText(mb);
    lbInklTraffic->setText(traffic);
}

void TfmServerVerwaltung::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    // The base may call this before BuildPages has run, when the widgets and actions below are
    // still null.
    if (!gbSpeicherplatzart) return;
    db::DataSet* server = dm->IBServerTable;
    const bool editing = server->isEditing();
    const bool row = server->active() && (editing || !server->isEmpty());
    // Without a row the field is not read and the flag counts as not set.
    auto flag = [&](const char* f) {
        return row && server->fieldByName(QLatin1String(f))->asString() == QLatin1String("j");
    };
    const bool bought = flag("FREMDBEZUG"), virtuell = flag("VIRTUELLER_WEBSERVER");
    // Purchase data can be entered only for a server bought from a supplier, host and storage type
    // only for a virtual one.
    for (QWidget* w : {edLieferant, edWaehrungEK, edPreisEK, edPreisEinrichtungEK})
        w->setEnabled(editing && bought);
    for (QWidget* w : {edAufServer, edSpeicherplatz})
        w->setEnabled(editing && virtuell);
    gbSpeicherplatzart->setVisible(virtuell);
    // The filters stay fixed during an edit, so the edited row cannot be filtered away beneath the
    // clerk.
    acVirtuelleAusblenden->setEnabled(!editing);
    acAktiveAusblenden->setEnabled(!editing);
    for (QAction* a : {acIPHinzufuegen, acTrafficEinfuegen, acTrafficBearbeiten, acTrafficLoeschen})
        a->setEnabled(editing);
    acIPLoeschen->setEnabled(editing && dm->IBServerIPsTable->active() && !dm->IBServerIPsTable->isEmpty());
    acReorgPreise->setEnabled(!editing && Database());
}

TServerSuche TfmServerVerwaltung::Suche() const {
    // Filled by position, and since the values are all strings the compiler would not notice two
    // of them swapped.
    return {edSuchServername->text(), edSuchKundenNr->text(), edSuchIP->text(), edSuchAufServer->text()};
}

void TfmServerVerwaltung::RunSearch() {
    dm->Search(Suche());
}

void TfmServerVerwaltung::ReorganisePrices() {
    if (!ConfirmPriceReorganisation()) return;
    bool done = false;
    {
        // The inner block ends the hourglass before the closing message appears, and done stays
        // false unless the guarded run reports success.
        vcl::Hourglass hourglass;
        done = dbctrls::runGuarded([this] { dm->ReorganisePrices(); });
    }
    if (done) vcl::MessageDlg(QStringLiteral("Fertig"), vcl::MsgDlgType::Information, vcl::mbOK);
}
