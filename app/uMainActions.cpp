// The main window's actions, menu, tool bar and overview wiring.
#include "app/uMain.h"
#include "core/uApplication.h"
#include "core/uBackup.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "platform/db/Table.h"
#include "platform/report/Report.h"

#include "core/uEigeneReports.h"
#include "core/uReports.h"
#include "core/uSearchWarning.h"
#include "customers/uAdressen.h"
#include "customers/uClassC_Verwaltung.h"
#include "customers/uCreateNewsletter.h"
#include "customers/uDienstleistungenVerwalten.h"
#include "customers/uDomains.h"
#include "customers/uEMail_Ausgang.h"
#include "customers/uNewsletterkathegorien.h"
#include "customers/uRedirectsVerwalten.h"
#include "customers/uSQLVerwaltung.h"
#include "customers/uServerVerwaltung.h"
#include "customers/uVirtHostsVerwaltung.h"
#include "orders/uAuftragsbearbeitung.h"
#include "orders/uRechnungsLauf.h"
#include "orders/uRechnungslaeufeVerwalten.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "receivables/uOffenePosten.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vcl;

namespace {

// A window shown modally over another one, on the other's database with its data opened.
template <class T> void ShowOver(TQuandrelForm& owner, const std::function<void(T&)>& prepare) {
    // The window is released as soon as ShowModal returns, and also if prepare throws, so each
    // call starts with a fresh one. Unlike ShowModalWindow, this calls prepare without testing it;
    // an empty function would throw.
    std::unique_ptr<T> w(TQuandrelForm::CreateOnDatabase<T>(&owner, owner.Database(), true));
    // Runs before the window is shown, so the clerk sees the requested record from the start.
    prepare(*w);
    w->ShowModal();
}

// The name becomes the action's object name. Menu lists, tool bar and handlers find the action by
// it, so it has to be unique: Action returns the first match.
struct ActionDef {
    const char* name;
    // Converted with fromUtf8, since captions such as "Währungen..." would be garbled by the
    // Latin-1 conversion used for the names.
    const char* caption; // UTF-8
};

// Every action of the menus, with its caption.
const ActionDef kActions[] = {
    {"acPersonenVerwalten", "Adressen..."},
    {"acDomainArten", "Domainarten..."},
    {"acSpeicherplatzTypen", "Speicherplatzarten..."},
    {"acDialIn_Tarife", "Einwahl-Tarife..."},
    {"acDienstleistungen", "Dienstleistungsarten..."},
    {"acArtikelArten", "Artikelarten..."},
    {"acTrafficKosten", "Traffickosten..."},
    {"acRedirectKosten", "Redirectkosten..."},
    {"acDNSKosten", "DNS-Kosten..."},
    {"acNewsletterKats", "Newsletter-Kategorien..."},
    {"acEigeneBankDaten", "Eigene Bankdaten..."},
    {"acKreditkartenprovider", "Kreditkartenprovider..."},
    {"acMehrwertSteuer", "Mehrwertsteuersätze..."},
    {"acWaehrungen", "Währungen..."},
    {"acZahlungsarten", "Zahlungsarten..."},
    {"acLaenderCodes", "Länder-Einstellungen..."},
    {"acMahnarten", "Mahnarten..."},
    {"acServerVerwalten", "Server verwalten..."},
    {"acDomainsVerwalten", "Domains verwalten..."},
    {"acVirtHostsVerwalten", "Virtuelle Hosts verwalten..."},
    {"acRedirectsVerwalten", "Redirects verwalten..."},
    {"acSQLAccountsVerwalten", "SQL-Accounts verwalten..."},
    {"acClassCVerwaltung", "Class-C Netze verwalten..."},
    {"acDienstleistungenVerwalten", "Dienstleistungen verwalten..."},
    {"acLagerhaltung", "Lagerhaltung..."},
    {"acDialIn_Accounts", "Einwahl-Accounts verwalten..."},
    {"acOrderVerwaltung", "Bestellungen verwalten..."},
    {"acOffenePosten", "OP-Verwaltung..."},
    {"acZahlungeneingeben", "Zahlungen eingeben..."},
    {"acRLVVerwaltung", "RLV-Verwaltung..."},
    {"acAutoZahlungen", "Zahlungen / RLVs per Online-Banking eintragen..."},
    {"acKKMailings", "Kreditkarten Faxmailing..."},
    {"acDTAUS", "DTAUS-Datei erstellen..."},
    {"acOffenePostenListe", "Offene Posten Liste"},
    {"acKontoauszuege", "Kontoauszüge..."},
    {"acVerbindlichkeiten", "Verbindlichkeiten Liste"},
    {"acMahnlauf", "Mahnlauf..."},
    {"acMahnlaufVerwalten", "Mahnläufe verwalten..."},
    {"acMahnungen", "Mahnungen..."},
    {"acFibuExport", "FiBu-Export..."},
    {"acFibuExporteVerwalten", "FiBu-Exporte verwalten..."},
    {"acBelegeverwalten", "Belege verwalten..."},
    {"acAutomatischerRechnungsLauf", "Automatischer Rechnungslauf..."},
    {"acRechnungslaeufeVerwalten", "Rechnungsläufe verwalten..."},
    {"acEMailAusgang", "eMail-Ausgang"},
    {"acAuswertung_Gesamtumsatzstatistik", "Gesamtumsatzstatistik"},
    {"acAuswertung_Umsatzstatistik", "Umsatzstatistik"},
    {"acAuswertung_Artikelarthitliste", "Artikelart-Hitliste"},
    {"acAuswertung_Kundenhitliste", "Kunden-Hitliste"},
    {"acAuswertung_KundenHistorie", "Kundenhistorie..."},
    {"acAuswertung_Rechnungsausgangsbuch", "Rechnungsausgangsbuch"},
    {"acAuswertung_Server", "Server"},
    {"acAuswertung_Domains", "Domains"},
    {"acAuswertung_VirtHosts", "Virtuelle Hosts"},
    {"acAuswertung_Redirects", "Redirects"},
    {"acAuswertung_SQLAccounts", "SQL-Accounts"},
    {"acAuswertung_ClassC", "Class-C Netz"},
    {"acAuswertung_Vertraege", "Verträge"},
    {"acAuswertung_Adressen", "Adressen"},
    {"acAuswertung_Domainarten", "TLD-Liste"},
    {"acAuswertung_NICs", "NICs"},
    {"acAuswertung_Speicherplatzarten", "Speicherplatzarten"},
    {"acAuswertung_Dienstleistungsarten", "Dienstleistungsarten"},
    {"acAuswertung_TrafficKosten", "Traffickosten"},
    {"acAuswertung_Benutzer", "Benutzer"},
    {"acAuswertung_Waehrungen", "Währungen"},
    {"acAuswertung_Zahlungsarten", "Zahlungsarten"},
    {"acReportDesigner", "Report-Designer"},
    {"acOnlineUpdate", "Online-Update..."},
    {"acWaehrungsrechner", "Währungsrechner..."},
    {"acCreateNewsletter", "Newsletter erstellen..."},
    {"acImport", "Import..."},
    {"aceMailImport", "eMail-Import..."},
    {"acASCIIExport", "ASCII-Export..."},
    {"acASCIIImport", "ASCII-Import..."},
    {"acSQLQuery", "Freie SQL-Abfrage..."},
    {"acBelegNrRecycle", "Belegnummern wiederverwenden..."},
    {"acEigeneReports", "Eigene Reports..."},
    {"acBasisZinssaetze", "Basiszinssätze..."},
    {"acAboutBox", "&Info"},
};

// "-" is a separator, ">Name" opens a submenu, "<" closes it.
const char* const kStammdaten[] = {"acPersonenVerwalten",
                                   "-",
                                   "acDomainArten",
                                   "acSpeicherplatzTypen",
                                   "-",
                                   "acDialIn_Tarife",
                                   "-",
                                   "acDienstleistungen",
                                   "acArtikelArten",
                                   "acTrafficKosten",
                                   "acRedirectKosten",
                                   "acDNSKosten",
                                   "-",
                                   "acNewsletterKats",
                                   "acProgrammBenutzer",
                                   "acEigeneBankDaten",
                                   "acKreditkartenprovider",
                                   "acMehrwertSteuer",
                                   "acWaehrungen",
                                   "acZahlungsarten",
                                   "acLaenderCodes",
                                   "-",
                                   "acMahnarten",
                                   "-",
                                   "acExit"};
// Each entry has to match an action's name exactly. CreateMenu ends the program with qFatal on a
// name it cannot find, so a typing error shows at the first start.
const char* const kVerwaltung[] = {"acServerVerwalten",
                                   "-",
                                   "acDomainsVerwalten",
                                   "-",
                                   "acVirtHostsVerwalten",
                                   "acRedirectsVerwalten",
                                   "acSQLAccountsVerwalten",
                                   "-",
                                   "acClassCVerwaltung",
                                   "-",
                                   "acDienstleistungenVerwalten",
                                   "-",
                                   "acLagerhaltung",
                                   "-",
                                   "acDialIn_Accounts",
                                   "-",
                                   "acOrderVerwaltung"};
// CreateWindowActions gives handlers to just four of these: acOffenePosten, acOffenePostenListe,
// acKontoauszuege and acVerbindlichkeiten. The others are in the menu but stay disabled, as
// MakeAction left them.
const char* const kOffenePosten[] = {"acOffenePosten",
                                     "acZahlungeneingeben",
                                     "acRLVVerwaltung",
                                     "acAutoZahlungen",
                                     "-",
                                     "acKKMailings",
                                     "acDTAUS",
                                     "-",
                                     "acOffenePostenListe",
                                     "acKontoauszuege",
                                     "acVerbindlichkeiten",
                                     "-",
                                     "acMahnlauf",
                                     "acMahnlaufVerwalten",
                                     "-",
                                     "acMahnungen",
                                     "-",
                                     "acFibuExport",
                                     "acFibuExporteVerwalten"};
const char* const kAuftrag[] = {"acBelegeverwalten", "-", "acAutomatischerRechnungsLauf",
                                "acRechnungslaeufeVerwalten"};
// ">" and "<" work on one level only. A submenu is attached to the top menu and "<" leads back to
// it, so a second ">" before the "<" would open a sibling and not a nested menu.
const char* const kAuswertungen[] = {"acAuswertung_Gesamtumsatzstatistik",
                                     "acAuswertung_Umsatzstatistik",
                                     "acAuswertung_Artikelarthitliste",
                                     "acAuswertung_Kundenhitliste",
                                     "acAuswertung_KundenHistorie",
                                     "-",
                                     "acAuswertung_Rechnungsausgangsbuch",
                                     ">Bestandslisten",
                                     "acAuswertung_Server",
                                     "acAuswertung_Domains",
                                     "acAuswertung_VirtHosts",
                                     "acAuswertung_Redirects",
                                     "acAuswertung_SQLAccounts",
                                     "acAuswertung_ClassC",
                                     "acAuswertung_Vertraege",
                                     "<",
                                     ">Stammdaten",
                                     "acAuswertung_Adressen",
                                     "acAuswertung_Domainarten",
                                     "acAuswertung_NICs",
                                     "acAuswertung_Speicherplatzarten",
                                     "acAuswertung_Dienstleistungsarten",
                                     "acAuswertung_TrafficKosten",
                                     "acAuswertung_Benutzer",
                                     "acAuswertung_Waehrungen",
                                     "acAuswertung_Zahlungsarten",
                                     "<"};
// acBackup, acDBSweep, acIndizesNeuBerechnen and acChangelog are not in kActions; CreateActions
// makes them separately. CreateMenu therefore has to run after all of CreateActions, not just
// after its table loop.
const char* const kTools[] = {"acReportDesigner",
                              "acOnlineUpdate",
                              "-",
                              "acWaehrungsrechner",
                              "acCreateNewsletter",
                              "-",
                              "acImport",
                              "aceMailImport",
                              "-",
                              "acASCIIExport",
                              "acASCIIImport",
                              "-",
                              "acSQLQuery",
                              "-",
                              "acBackup",
                              "acDBSweep",
                              "acIndizesNeuBerechnen",
                              "-",
                              "acBelegNrRecycle",
                              "-",
                              "acChangelog",
                              "-",
                              "acEigeneReports",
                              "acBasisZinssaetze"};
// Runs in parallel with kToolBarTexts: index 5, for example, pairs acOffenePosten with the caption
// "OP". Both hold 13 entries, and the loop takes its length from this one, so an entry added here
// alone would make it read past the end of the captions.
const char* const kToolBar[] = {"acPersonenVerwalten",
                                "acServerVerwalten",
                                "acDomainsVerwalten",
                                "acVirtHostsVerwalten",
                                "acDienstleistungenVerwalten",
                                "acOffenePosten",
                                "acZahlungeneingeben",
                                "acBelegeverwalten",
                                "acAutomatischerRechnungsLauf",
                                "acEMailAusgang",
                                "acReportDesigner",
                                "acCreateNewsletter",
                                "acSettings"};

// A simple picture for a tool-bar button: a coloured tile with the caption's initials.
QIcon TileIcon(const QString& text, int hue) {
    // Drawn larger than the 36 pixels the tool bar shows, so the picture is scaled down there.
    QPixmap pm(60, 60);
    // A new pixmap has undefined content; without the fill, the corners outside the rounded tile
    // would show it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from top to bottom. The hue stays the same and only saturation and
    // brightness change, from light (90, 245) to dark (200, 170). hue is in degrees and has to lie
    // within 0 to 359, which CreateToolBar ensures.
    QLinearGradient g(0, 0, 0, 60);
    g.setColorAt(0, QColor::fromHsv(hue, 90, 245));
    g.setColorAt(1, QColor::fromHsv(hue, 200, 170));
    p.setBrush(g);
    p.setPen(QPen(QColor::fromHsv(hue, 220, 120), 2));
    // Inset by 4 pixels on each side (4 + 52 + 4 = 60), which leaves room for the 2-pixel outline;
    // drawn at the very edge, half of it would be cut off.
    p.drawRoundedRect(QRectF(4, 4, 52, 52), 10, 10);
    QFont f = p.font();
    f.setBold(true);
    // A size in pixels and not in points, so that the letters keep their proportion to the tile at
    // any screen resolution.
    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(4, 4, 52, 52), Qt::AlignCenter, text);
    return QIcon(pm);
}

} // namespace

namespace {
// A menu-bar item for an action with a tool-bar picture: the bar shows its caption, not the
// picture, and follows the action's enabled state.
QAction* MenuBarItem(QAction* action) {
    // The item is a child of the action and is deleted with it. Its caption is copied once, here,
    // so a later change of the action's text does not reach the menu bar.
    auto* item = new QAction(action->text(), action);
    // mid(2) drops the "ac" prefix, so acEMailAusgang gives miEMailAusgang.
    item->setObjectName(QStringLiteral("mi") + action->objectName().mid(2));
    // The connection below reports later changes only, so the state at this moment has to be
    // copied.
    item->setEnabled(action->isEnabled());
    // changed is emitted for any property of the action, for instance when CreateToolBar sets its
    // icon; taking over an unchanged enabled state then has no effect.
    QObject::connect(action, &QAction::changed, item,
                     [item, action] { item->setEnabled(action->isEnabled()); });
    // The click is passed on to the action, so whatever OnAction connected there runs with the
    // same error handling as from the tool bar.
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
}

// Short captions under the tool-bar pictures.
const char* const kToolBarTexts[] = {"Adressen",  "Server",     "Domains",      "VHosts",   "Dienste",
                                     "OP",        "Zahlungen",  "Belege",       "Rg.-Lauf", "eMail",
                                     "Formulare", "Newsletter", "Einstellungen"};
} // namespace

// Object name and parent are what Action searches by, so an action made in another way needs both
// to be found. The action also goes on the m_unavailable list, from which OnAction takes it off.
QAction* TfmMain::MakeAction(const char* name, const QString& caption) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    // disabled until OnAction gives it its handler
    a->setEnabled(false);
    m_unavailable << a->objectName();
    return a;
}

QAction* TfmMain::Action(const QString& name) const {
    // The loop returns the first hit, if there is one. Only direct children count, which leaves
    // out the items of MenuBarItem, since they hang below an action and not below the window.
    for (QAction* a : findChildren<QAction*>(name, Qt::FindDirectChildrenOnly))
        return a;
    return nullptr;
}

// Meant to be called once for an action: a further call adds a second connection, and both
// handlers would run on a click.
void TfmMain::OnAction(QAction* action, std::function<void()> handler) {
    action->setEnabled(true);
    m_unavailable.removeAll(action->objectName());
    // The handler is moved into the closure and lives as long as the connection, which Qt drops
    // when the action or this window is destroyed.
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { RunGuarded(handler); });
}

void TfmMain::OnAction(const char* name, std::function<void()> handler) {
    QAction* a = Action(QLatin1String(name));
    // The names passed here are literals, so a miss is a programming error. It stops the program
    // at start-up, where a plain return would leave a menu entry that stays grey without a hint.
    if (!a) qFatal("main menu: no action %s", name);
    OnAction(a, std::move(handler));
}

// The actions of the table come first, then the ones that are kept in a member.
// CreateWindowActions is called at the end because it looks the table's actions up by name, and a
// name not yet made would end the program.
void TfmMain::CreateActions() {
    for (const ActionDef& d : kActions)
        MakeAction(d.name, QString::fromUtf8(d.caption));
    // acSettings is made by the frame; its window comes with its own module
    m_unavailable << acSettings->objectName();
    // Made without a handler, so it stays in m_unavailable, and UpdateActions keeps it disabled
    // whatever rights the user has.
    acProgrammBenutzer = MakeAction("acProgrammBenutzer", QStringLiteral("Benutzer..."));
    acExit = MakeAction("acExit", QStringLiteral("Be&enden"));
    OnAction(acExit, [] { QCoreApplication::exit(0); });
    acBackup = MakeAction("acBackup", QStringLiteral("Backup..."));
    OnAction(acBackup, [this] {
        TfrmBackup backup(this, &IBMainDatabase);
        // A backup at the clerk's own wish passes false and no version; the one before a patch, in
        // CheckSchemaVersion, passes true and the version of the database.
        backup.RunBackup(false, QString());
    });
    acDBSweep = MakeAction("acDBSweep", QStringLiteral("Datenbank aufräumen"));
    OnAction(acDBSweep, [this] { acDBSweepExecute(); });
    acIndizesNeuBerechnen = MakeAction("acIndizesNeuBerechnen", QStringLiteral("Indizes neu berechnen"));
    OnAction(acIndizesNeuBerechnen, [this] { IndizesNeuBerechnenClick(); });
    acChangelog = MakeAction("acChangelog", QStringLiteral("Änderungsprotokoll einstellen..."));
    OnAction(acChangelog, [this] { acChangelogExecute(); });
    acRefresh = MakeAction("acRefresh", QStringLiteral("aktualisieren (F5)"));
    acRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    acRefresh->setShortcutContext(Qt::WindowShortcut);
    // The overview does not exist yet when this runs. The closure captures the window and reads
    // the member only when the action is triggered.
    OnAction(acRefresh, [this] { cxOverwiew->Refresh(); });
    // The action is in no menu and on no tool bar. Without being added to the window it would
    // belong to no widget, and F5 would do nothing.
    addAction(acRefresh);
    acCustOpen = MakeAction("acCustOpen", QStringLiteral("Kunden anzeigen"));
    // Qt treats the main Return key and the Enter key of the number pad as different keys, so each
    // needs its own combination.
    acCustOpen->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    OnAction(acCustOpen, [this] { cxOverwiew->CustomerOfRow(); });
    // Added to the window for the same reason as acRefresh: no menu carries it, and the shortcut
    // needs a widget.
    addAction(acCustOpen);
    CreateWindowActions();
}

namespace {
// The list reports of the menu and their templates in the report folder.
const struct {
    // Has to be a name from kActions; the handler is attached through OnAction, which ends the
    // program on an unknown one.
    const char* action;
    // In UTF-8, as two names contain umlauts. The spelling counts down to the capitals, as in
    // Redirects.frf, where the file system distinguishes them.
    const char* file;
} kListReports[] = {
    {"acOffenePostenListe", "offeneposten.frf"},
    {"acVerbindlichkeiten", "verbindlichkeiten.frf"},
    {"acAuswertung_Gesamtumsatzstatistik", "gesamtumsatzstatistik.frf"},
    {"acAuswertung_Umsatzstatistik", "umsatzstatistik.frf"},
    {"acAuswertung_Artikelarthitliste", "artikelarthitliste.frf"},
    {"acAuswertung_Kundenhitliste", "kundenhitliste.frf"},
    {"acAuswertung_Rechnungsausgangsbuch", "rechnungsausgangsbuch.frf"},
    {"acAuswertung_Server", "server.frf"},
    {"acAuswertung_Domains", "domains.frf"},
    {"acAuswertung_VirtHosts", "virthosts.frf"},
    {"acAuswertung_Redirects", "Redirects.frf"},
    {"acAuswertung_SQLAccounts", "sql-accounts.frf"},
    {"acAuswertung_ClassC", "class-c.frf"},
    {"acAuswertung_Vertraege", "verträge.frf"},
    {"acAuswertung_Adressen", "adressen.frf"},
    {"acAuswertung_Domainarten", "tld-liste.frf"},
    {"acAuswertung_NICs", "nics.frf"},
    {"acAuswertung_Speicherplatzarten", "speicherplatzarten.frf"},
    {"acAuswertung_Dienstleistungsarten", "Dienstleistungen.frf"},
    {"acAuswertung_TrafficKosten", "traffickosten.frf"},
    {"acAuswertung_Benutzer", "benutzer.frf"},
    {"acAuswertung_Waehrungen", "währungen.frf"},
    {"acAuswertung_Zahlungsarten", "zahlungsarten.frf"},
};
} // namespace

// The actions that open a window or a report, and the windows the overview opens.
void TfmMain::CreateWindowActions() {
    // The handlers make their window when they run and release it when it closes, so each click
    // gets a new window and nothing entered in the previous one is carried over.
    OnAction("acPersonenVerwalten", [this] {
        ShowSearchWarning(QStringLiteral("Adressen"));
        // opened with its data closed: the first search reads them
        ShowModalWindow<TfmAdressen>(this, false);
    });
    OnAction("acEigeneReports", [this] { ShowModalWindow<TfmEigeneReports>(this, true); });
    OnAction("acEMailAusgang", [this] { ShowModalWindow<TfmeMailAusgang>(this, true); });
    OnAction("acNewsletterKats", [this] { ShowModalWindow<TfmNewsletterKats>(this, true); });
    OnAction("acCreateNewsletter", [this] { ShowModalWindow<TfmCreateNewsletter>(this, true); });
    OnAction("acBelegeverwalten", [this] {
        ShowSearchWarning(QStringLiteral("Belege"));
        // The data stay closed here too, as in the overview's entry below, which brings a
        // condition for the voucher.
        ShowModalWindow<TfmAuftragsbearbeitung>(this, false);
    });
    OnAction("acAutomatischerRechnungsLauf", [this] { ShowModalWindow<TfmRechnungsLauf>(this, true); });
    // Voucher tabs: the editor on that voucher.
    OverviewTargets.insert(QStringLiteral("TfmAuftragsbearbeitung"), [this](const OverviewNavigation& n) {
        // n may be captured by reference because prepare is called within this handler, before the
        // modal window is shown.
        ShowModalWindow<TfmAuftragsbearbeitung>(
            this, false, [&n](TfmAuftragsbearbeitung& w) { w.OeffnenMitFilter(n.condition); });
    });
    // Address tabs and the customer of a row: the address window on that address.
    OverviewTargets.insert(QStringLiteral("TfmAdressen"), [this](const OverviewNavigation& n) {
        // Opened with its data, unlike the menu entry above, which leaves them closed until a
        // search.
        ShowModalWindow<TfmAdressen>(this, true, [&n](TfmAdressen& w) { w.OpenOn(n.condition); });
    });
    OnAction("acRechnungslaeufeVerwalten",
             [this] { ShowModalWindow<TfmRechnungslaeufeVerwalten>(this, true); });
    OnAction("acServerVerwalten", [this] { ShowModalWindow<TfmServerVerwaltung>(this, true); });
    // A server of the overview: its window on the index rows of the condition ("S.SERVERID = 12").
    OverviewTargets.insert(QStringLiteral("TfmServerVerwaltung"), [this](const OverviewNavigation& n) {
        ShowModalWindow<TfmServerVerwaltung>(this, true,
                                             [&n](TfmServerVerwaltung& w) { w.OpenOn(n.condition); });
    });
    OnAction("acOffenePosten", [this] { ShowModalWindow<TfmOffenePostenVerwaltung>(this, true); });
    // Open-item tabs: one window without owner, made once and shown again on each item.
    auto items = std::make_shared<std::unique_ptr<TfmOffenePostenVerwaltung>>();
    // std::function needs a closure that can be copied, which a captured unique_ptr would prevent;
    // hence the shared_ptr around it. The pointer is empty until the first navigation. The window
    // then lives as long as this entry in OverviewTargets, a member that is destroyed before
    // IBMainDatabase, because members go in reverse order of declaration.
    OverviewTargets.insert(QStringLiteral("TfmOffenePostenVerwaltung"),
                           [this, items](const OverviewNavigation& n) {
                               if (!*items)
                                   items->reset(TQuandrelForm::CreateOnDatabase<TfmOffenePostenVerwaltung>(
                                       nullptr, &IBMainDatabase, false));
                               (*items)->OpenOn(n.condition);
                               (*items)->ShowModal();
                           });
    OnAction("acDienstleistungenVerwalten",
             [this] { ShowModalWindow<TfmDienstleistungVerwalten>(this, true); });
    // A service or contract of the overview ("D.ID = 12" on the index query).
    OverviewTargets.insert(QStringLiteral("TfmDienstleistungVerwalten"), [this](const OverviewNavigation& n) {
        ShowModalWindow<TfmDienstleistungVerwalten>(
            this, true, [&n](TfmDienstleistungVerwalten& w) { w.OpenOn(n.condition); });
    });
    OnAction("acClassCVerwaltung", [this] { ShowModalWindow<TfmClassC_Netze>(this, true); });
    OnAction("acDomainsVerwalten", [this] { ShowModalWindow<TfmDomains>(this, true); });
    // A domain of the overview: the domain table filtered on the condition ("DOMAINID = 12").
    OverviewTargets.insert(QStringLiteral("TfmDomains"), [this](const OverviewNavigation& n) {
        ShowModalWindow<TfmDomains>(this, true, [&n](TfmDomains& w) { w.OpenOn(n.condition); });
    });
    OnAction("acRedirectsVerwalten", [this] { ShowModalWindow<TfmRedirectsVerwalten>(this, true); });
    OnAction("acVirtHostsVerwalten", [this] {
        ShowSearchWarning(QStringLiteral("VHosts"));
        // opened with its data closed: the first search or "Neu" reads them
        ShowModalWindow<TfmVirtHostsVerwaltung>(this, false);
    });
    OnAction("acSQLAccountsVerwalten", [this] { ShowModalWindow<TfmSQLAccountsVerwalten>(this, true); });
    // Hosts and domains open each other, each window over the one that asked, on its database
    // (the hooks outlive this window: they capture nothing of it).
    TfmVirtHostsVerwaltung::OpenDomainHook = [](TfmVirtHostsVerwaltung& owner, int domainId) {
        // The condition has the same form as the one the overview passes: domainId 12 gives
        // "DOMAINID = 12". domainId is captured by value, so the closure does not depend on the
        // caller's variable.
        ShowOver<TfmDomains>(owner, [domainId](TfmDomains& w) {
            w.OpenOn(QStringLiteral("DOMAINID = ") + QString::number(domainId));
        });
    };
    // No condition is passed here, because there is no domain to show yet: the window starts a new
    // one with the host and customer number it is given.
    TfmVirtHostsVerwaltung::NewDomainHook = [](TfmVirtHostsVerwaltung& owner, int hostId, int kundenNr) {
        ShowOver<TfmDomains>(owner,
                             [hostId, kundenNr](TfmDomains& w) { w.NewForVirtHost(hostId, kundenNr); });
    };
    TfmDomains::OpenVirtHostHook = [](TfmDomains& owner, int hostId) {
        ShowOver<TfmVirtHostsVerwaltung>(owner, [hostId](TfmVirtHostsVerwaltung& w) {
            // The column carries the prefix V here, while the domain condition above has none; the
            // two forms are not interchangeable.
            w.OpenOn(QStringLiteral("V.VIRTUELLEHOSTID = ") + QString::number(hostId));
        });
    };
    // One row gives one handler, so a further list report needs a row here, an entry in kActions
    // and a place in a menu list.
    for (const auto& r : kListReports) {
        const QString file = QString::fromUtf8(r.file);
        // file is captured by value, since the loop variable is gone by the time of the click. The
        // report form is made in main after this window, so it is tested at the click and not
        // here.
        OnAction(r.action, [file] {
            if (fmReport) fmReport->PreviewReport(file);
        });
    }
    // Customer-bound reports: the clerk picks the customer first.
    auto customerReport = [this](const char* action, std::function<QString()> file) {
        // file is a function and not a text, so the template name is fetched at each click. The
        // account statement needs that: its name comes from the default settings, which are opened
        // only after the connection is made.
        OnAction(action, [this, file] {
            int kundenNr = 0;
            // There is no customer to start from, so the search begins at 0. A cancelled pick ends
            // the action before the report's variable is touched.
            if (!TfmAdressen::PickCustomer(&IBMainDatabase, 0, kundenNr)) return;
            // The number reaches the template through this global variable, so it has to be set
            // before the preview starts. It keeps its value afterwards.
            report::Report::globalVariables().insert(QStringLiteral("INTKUNDENNR"), kundenNr);
            if (fmReport) fmReport->PreviewReport(file());
        });
    };
    customerReport("acAuswertung_KundenHistorie", [] { return QStringLiteral("kundenhistorie.frf"); });
    // The form is configured in the default settings. Without the global tables the name is empty
    // and is handed on as such.
    customerReport("acKontoauszuege", [] {
        return GlobalTables
                   ? GlobalTables->IBDefaultSettingsTable->value(QStringLiteral("KONTOAUSZUGSFORMULAR"))
                         .toString()
                   : QString();
    });
    OnAction("acReportDesigner", [] {
        if (fmReport) fmReport->ShowDesigner();
    });
}

// Has to run after CreateActions, because every entry is looked up by name. The menus appear in
// the bar in the order of the calls below.
void TfmMain::CreateMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // target is the menu that receives the next entry. In kAuswertungen, ">Bestandslisten" points
    // it at a new submenu, the following seven actions go there, and "<" points it back at the top
    // menu, where ">Stammdaten" then opens the next one.
    auto fill = [this](QMenu* menu, const char* const* items, size_t count) {
        QMenu* target = menu;
        for (size_t i = 0; i < count; ++i) {
            const QString item = QLatin1String(items[i]);
            if (item == QLatin1String("-"))
                target->addSeparator();
            else if (item.startsWith(QLatin1Char('>')))
                target = menu->addMenu(item.mid(1));
            else if (item == QLatin1String("<"))
                target = menu;
            else if (QAction* a = Action(item))
                target->addAction(a);
            else
                qFatal("main menu: no action %s", items[i]);
        }
    };
    // The length is passed separately because an array turns into a plain pointer on the way in;
    // std::size takes it from the array itself, so a longer list needs no change here.
    auto menu = [&](const QString& title, const char* const* items, size_t count) {
        QMenu* m = bar->addMenu(title);
        fill(m, items, count);
    };
    menu(QStringLiteral("&Stammdaten"), kStammdaten, std::size(kStammdaten));
    menu(QStringLiteral("&Verwaltung"), kVerwaltung, std::size(kVerwaltung));
    menu(QStringLiteral("&Offene Posten"), kOffenePosten, std::size(kOffenePosten));
    menu(QStringLiteral("&Auftragsbearbeitung"), kAuftrag, std::size(kAuftrag));
    bar->addAction(MenuBarItem(Action(QStringLiteral("acEMailAusgang"))));
    menu(QStringLiteral("Aus&wertungen"), kAuswertungen, std::size(kAuswertungen));
    menu(QStringLiteral("&Tools"), kTools, std::size(kTools));
    // acSettings is disabled at this point, so its item starts grey, whereas the item for
    // acEMailAusgang starts enabled because CreateWindowActions has already given that action its
    // handler.
    bar->addAction(MenuBarItem(acSettings));
    QMenu* help = bar->addMenu(QStringLiteral("&?"));
    // No handler is attached to acAboutBox in CreateActions or CreateWindowActions, so the entry
    // is shown disabled.
    help->addAction(Action(QStringLiteral("acAboutBox")));
}

void TfmMain::CreateToolBar() {
    MainToolBar = new QToolBar(QStringLiteral("Symbolleiste"), this);
    MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
    MainToolBar->setMovable(false);
    MainToolBar->setFloatable(false);
    MainToolBar->setIconSize(QSize(36, 36));
    MainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainToolBar->setMinimumHeight(73);
    int hue = 200;
    for (size_t i = 0; i < std::size(kToolBar); ++i) {
        // The result is not tested. It holds because each name in kToolBar is either in kActions
        // or is acSettings; a new name needs its action first, or the next lines work on a null
        // pointer.
        QAction* a = Action(QLatin1String(kToolBar[i]));
        const QString text = QString::fromUtf8(kToolBarTexts[i]);
        // The icon text is used by the tool bar alone. The menus keep the long caption, which also
        // serves as the tool tip.
        a->setIconText(text);
        a->setToolTip(a->text());
        // The first two letters of the short caption go on the tile, so "Server" gives "Se" and
        // "OP" stays whole.
        a->setIcon(TileIcon(text.left(2), hue));
        // Steps of 29 degrees from 200 give 229, 258 and so on up to 345, then 374 % 360 = 14. The
        // remainder keeps the value in the range fromHsv accepts, and 13 buttons span 12 * 29 =
        // 348 degrees, so no hue comes twice.
        hue = (hue + 29) % 360;
        MainToolBar->addAction(a);
        // The button exists only after addAction has made it. The cast covers an action that the
        // bar shows with another kind of widget.
        if (auto* b = qobject_cast<QToolButton*>(MainToolBar->widgetForAction(a))) b->setMinimumSize(67, 66);
    }
    addToolBar(Qt::TopToolBarArea, MainToolBar);
}

void TfmMain::CreateOverview(QWidget* central) {
    cxOverwiew = new TcxOverwiew(central, &IBMainDatabase, &IBMainTransaction);
    cxOverwiew->OnNavigate = [this](const OverviewNavigation& n) { Navigate(n); };
    cxbtnRefresh = new QPushButton(QStringLiteral("aktualisieren (F5)"), central);
    cxbtnRefresh->setObjectName(QStringLiteral("cxbtnRefresh"));
    // The button triggers the action and does not call the overview itself, so a click and F5 take
    // the same guarded path. acRefresh has to exist by now.
    connect(cxbtnRefresh, &QPushButton::clicked, acRefresh, &QAction::trigger);
    lbOverviewHint = new QLabel(
        QStringLiteral("<<Doppelklick für passende Verwaltung, Strg+Enter für zugeordneten Kunden>>"),
        central);
    lbOverviewHint->setObjectName(QStringLiteral("lbOverviewHint"));
    CallTimer = new QTimer(this);
    CallTimer->setObjectName(QStringLiteral("CallTimer"));
    // In milliseconds: the call button stays green for five seconds. A further call starts the
    // interval again, so the colour lasts five seconds from the latest one.
    CallTimer->setInterval(5000);
    connect(CallTimer, &QTimer::timeout, this, &TfmMain::CallTimerTimer);
}

// A handler in OnOverviewNavigate takes every request, and the table is then not consulted.
// Otherwise the window's class name selects an entry of OverviewTargets, and a class without an
// entry leads to the message at the end.
void TfmMain::Navigate(const OverviewNavigation& n) {
    if (OnOverviewNavigate) {
        OnOverviewNavigate(n);
        return;
    }
    if (const auto target = OverviewTargets.constFind(n.window); target != OverviewTargets.constEnd()) {
        RunGuarded([&] {
            // Lives inside the guarded function, so an error that leaves it restores the cursor
            // before the error is shown.
            vcl::Hourglass wait;
            (*target)(n);
        });
        return;
    }
    MessageDlg(QStringLiteral("Die passende Verwaltung (%1, %2) ist in dieser Version noch nicht enthalten.")
                   .arg(n.window, n.condition),
               MsgDlgType::Information, mbOK);
}

// Also reached when a window closes while there is no connection. The query is then skipped, but
// the actions are still updated.
void TfmMain::RefreshOverview() {
    if (cxOverwiew && IBMainDatabase.connected()) cxOverwiew->Refresh();
    UpdateActions();
}

void TfmMain::ShowDefaultView() {
    // errors of this step are ignored: the clerk can pick a tab
    const int tab = GlobalSettings.DefaultView;
    // Valid tabs run from 0 to TabCount - 1; a value outside, such as -1, opens no tab and is not
    // reported.
    if (tab < 0 || tab >= TcxOverwiew::TabCount) return;
    auto prev = cxOverwiew->OnError;
    // Replaced by a handler that does nothing for this one switch, and put back below so that
    // errors are reported again when the clerk changes tabs.
    cxOverwiew->OnError = [](const std::exception&) {};
    if (cxOverwiew->currentIndex() == tab)
        cxOverwiew->TabChanged(tab); // selecting the selected tab sends no change
    else
        cxOverwiew->setCurrentIndex(tab);
    cxOverwiew->OnError = prev;
}

// SYSDBA is let through without a query, so the answer does not depend on a connection in that
// case. Other users need an open connection and a matching row.
bool TfmMain::ProgrammBenutzerAllowed() {
    if (GlobalSettings.UserName.compare(QLatin1String("SYSDBA"), Qt::CaseInsensitive) == 0) return true;
    if (!IBMainDatabase.connected()) return false;
    try {
        const QVariant v = db::Sql::scalar(
            &IBMainDatabase, &IBMainTransaction,
            QStringLiteral("SELECT FIRST 1 ISADMIN FROM PROGRAMMBENUTZER WHERE UPPER(BENUTZER) = UPPER(:U) "
                           "ORDER BY BENUTZERID"),
            {{QStringLiteral("U"), GlobalSettings.UserName}});
        // Only the lower-case letter counts. A missing row or a null gives an empty text and
        // therefore false.
        return v.toString() == QLatin1String("j");
    } catch (const std::exception&) {
        return false; // the rule: an error in the test leaves it disabled
    }
}

void TfmMain::UpdateActions() {
    // the users window is not in this build: the rule applies once it is
    const bool windowThere = !m_unavailable.contains(acProgrammBenutzer->objectName());
    // The order matters for cost: while the action is listed as unavailable, the second operand is
    // not evaluated and no query is sent.
    acProgrammBenutzer->setEnabled(windowThere && ProgrammBenutzerAllowed());
}

namespace {
const QString kSysdbaOnly = QStringLiteral("Kann nur vom Benutzer SYSDBA ausgeführt werden!");
// An exact comparison, where ProgrammBenutzerAllowed ignores case. It suffices because LoginDialog
// stores the user name in upper case.
bool IsSysdba() {
    return GlobalSettings.UserName == QLatin1String("SYSDBA");
}
} // namespace

// The right is tested before the clerk is asked, so that nobody confirms a long run that is then
// refused.
void TfmMain::acDBSweepExecute() {
    if (!IsSysdba()) {
        MessageDlg(kSysdbaOnly, MsgDlgType::Error, mbOK);
        return;
    }
    if (MessageDlg(
            QStringLiteral("Dieser Vorgang kann einige Minuten oder unter Umständen sogar einige Stunden "
                           "dauern. Während dieser Zeit ist die Geschwindigkeit beim Datenbankzugriff "
                           "stark heruntergesetzt. Wollen Sie fortfahren ?"),
            MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
        return;
    if (!SweepService) {
        MessageDlg(QStringLiteral("Der Aufräumdienst des Datenbankservers steht in dieser Version nicht zur "
                                  "Verfügung."),
                   MsgDlgType::Error, mbOK);
        return;
    }
    {
        // The block restores the cursor before "Fertig." appears. An exception from the service
        // skips that message and goes to the guard that OnAction put around this handler.
        Hourglass h;
        SweepService();
    }
    MessageDlg(QStringLiteral("Fertig."), MsgDlgType::Information, mbOK);
}

QStringList UserIndexNames(db::Database* database, db::Transaction* transaction) {
    db::Sql q(database, transaction);
    // coalesce treats a null flag like 0, so an index without the flag counts as a user index.
    q.setSql(QStringLiteral("select RDB$INDEX_NAME from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                            "order by RDB$INDEX_NAME"));
    q.execute();
    QStringList names;
    while (q.next())
        names << q.value(0).toString().trimmed();
    // The list is complete and the query closed before the names are returned, so the SET
    // STATISTICS statements do not run while a cursor on the index table is open.
    q.close();
    return names;
}

void RecomputeIndexStatistics(db::Database* database, db::Transaction* transaction, const QStringList& names,
                              const std::function<void(const QString&, const std::exception&)>& onError) {
    for (const QString& name : names) {
        QString quoted = name;
        // Inside a quoted name, a double quote is written twice: a"b becomes "a""b". The quotes
        // are needed for names with lower-case letters or special characters, which would
        // otherwise be read as upper case or rejected.
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        try {
            db::Sql::exec(database, transaction,
                          QStringLiteral("SET STATISTICS INDEX \"") + quoted + QLatin1Char('"'));
        } catch (const std::exception& e) {
            // One failing index does not stop the others. Without a callback its error is dropped.
            if (onError) onError(name, e);
        }
        // Lets the window repaint between two statements. Input is held back, so the clerk cannot
        // start another action in the middle of the loop.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void TfmMain::IndizesNeuBerechnenClick() {
    if (!IsSysdba()) {
        MessageDlg(kSysdbaOnly, MsgDlgType::Error, mbOK);
        return;
    }
    Hourglass h;
    // The names are read while the arguments are evaluated, so the whole list is fixed before the
    // first statement runs. A failure shows one message for its index, and the loop waits until it
    // is closed.
    RecomputeIndexStatistics(
        &IBMainDatabase, &IBMainTransaction, UserIndexNames(&IBMainDatabase, &IBMainTransaction),
        [](const QString& name, const std::exception& e) {
            MessageDlg(QStringLiteral("Index %1: %2").arg(name, QString::fromUtf8(e.what())),
                       MsgDlgType::Error, mbOK);
        });
}

// No setting is read or written here: both kinds of user get a message, and only the text differs.
void TfmMain::acChangelogExecute() {
    if (!IsSysdba()) {
        MessageDlg(QStringLiteral("Das Änderungsprotokoll kann nur als Benutzer SYSDBA eingestellt werden!"),
                   MsgDlgType::Error, mbOK);
        return;
    }
    MessageDlg(QStringLiteral("Die Einstellungen des Änderungsprotokolls sind in dieser Version noch nicht "
                              "enthalten."),
               MsgDlgType::Information, mbOK);
}

void TfmMain::IncomingCall(int, const QString& callingNumber, const QString& calledNumber, int,
                           const QString&) {
    // An empty list accepts every call. Otherwise the called number has to equal one entry as a
    // whole, apart from surrounding blanks: "4711, 4712" accepts 4712 but not 712.
    const QString msns = GlobalSettings.CapiMsns.trimmed();
    if (!msns.isEmpty()) {
        bool mine = false;
        for (const QString& m : msns.split(QLatin1Char(',')))
            if (m.trimmed() == calledNumber.trimmed()) mine = true;
        if (!mine) return;
    }
    btnCall->setStyleSheet(QStringLiteral("background-color: lime;"));
    btnCall->setProperty("calling", true);
    // start also restarts a running timer, so a call that comes in during the five seconds extends
    // them.
    CallTimer->start();
    // A call without a number turns the button green but opens no window. The window without a
    // number is left to the call button, which passes an empty text.
    if (!callingNumber.isEmpty() && OnShowCaller) OnShowCaller(callingNumber);
}

// Takes back what IncomingCall set. The timer repeats by itself, so it is stopped here and runs
// again only with the next call.
void TfmMain::CallTimerTimer() {
    btnCall->setStyleSheet(QString());
    btnCall->setProperty("calling", false);
    CallTimer->stop();
}

void TfmMain::CustSelectButtonClick(db::Field* field, const std::function<bool(int, int&)>& pick) {
    // Nothing is reported when the field cannot be changed: no field, a read-only one, a missing
    // picker or a data set that refuses changes all end the click silently, before the clerk is
    // asked to pick anything.
    if (!field || field->readOnly() || !pick) return;
    db::DataSet* ds = field->dataSet();
    if (!ds || !ds->canModify()) return;
    bool ok = false;
    int start = field->asString().trimmed().toInt(&ok);
    // An empty or non-numeric field starts the search at 0.
    if (!ok) start = 0;
    int kundenNr = 0;
    if (!pick(start, kundenNr)) return;
    // A successful pick with number 0 is a person who is no customer. The exception comes before
    // edit, so the record is left as it was.
    if (kundenNr == 0)
        throw EMainWindowError(QStringLiteral("Ausgewählte Person / Firma ist nicht als Kunde markiert!"));
    // A record already being edited stays in that state, which keeps what the clerk has entered in
    // its other fields; post then writes those together with the number.
    if (!ds->isEditing()) ds->edit();
    field->setValue(kundenNr);
    ds->post();
}
