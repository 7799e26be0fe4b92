/*
 * Builds the window that edits virtual host contracts and turns its search fields, buttons and
 * menu entries into calls on the data module `dm`, which holds the datasets. The constructor
 * creates the module, then the search row, the actions and the tab pages, and last connects the
 * datasets, since their handlers reach into the finished pages. From then on, changes in the
 * detail and lookup datasets lead to UpdateControls, which derives from the datasets' state what
 * the user may press. OpenData leaves the index query closed at first, so that a search already
 * typed decides what is listed. Most user steps run through dbctrls::runGuarded, whose result
 * tells whether the step succeeded.
 */
#include "customers/uVirtHostsVerwaltung.h"

#include "core/uCustomActions.h"
#include "core/uDomainNames.h"
#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "customers/uAdressen.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/report/Report.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Both hooks are static, so one assignment serves every window of this class. The first receives
// the window and a DOMAINID, the second the window, the contract key and the customer number.
// While a hook is unset, its trigger does nothing.
std::function<void(TfmVirtHostsVerwaltung&, int)> TfmVirtHostsVerwaltung::OpenDomainHook;
std::function<void(TfmVirtHostsVerwaltung&, int, int)> TfmVirtHostsVerwaltung::NewDomainHook;

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A grid column whose cells carry a small "..." button at their right edge; a click on it runs
// the column's action for the clicked row.
class EditButtonDelegate : public QStyledItemDelegate {
public:
    // The owner becomes the QObject parent and frees the delegate. That matters because
    // setItemDelegateForColumn does not take ownership.
    EditButtonDelegate(QObject* owner, std::function<void()> onClick)
        : QStyledItemDelegate(owner), m_onClick(std::move(onClick)) {}

    // The button is as wide as the cell is high, but at most 22 pixels. QRect::right() is the last
    // pixel inside the cell, hence the + 1: a cell over x 100 to 189 with height 20 gives w = 20
    // and a button from 170 to 189. Painting and hit test both use this rectangle, so they cannot
    // drift apart.
    static QRect ButtonRect(const QRect& cell) {
        const int w = qMin(cell.height(), 22);
        return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        // The text area ends one pixel before the button (169 in the example above), so a long
        // value is cut off there instead of running underneath it.
        o.rect.setRight(ButtonRect(option.rect).left() - 1);
        QStyledItemDelegate::paint(p, o, index);
        QStyleOptionButton b;
        b.rect = ButtonRect(option.rect).adjusted(1, 1, -1, -1);
        b.text = QStringLiteral("...");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &b, p);
    }
    // Reacts to the release of the mouse inside the button's rectangle and returns true, which
    // keeps the event from the standard delegate. Everything else takes the normal path, so the
    // cell can still be edited. The callback gets no index: what it starts has to work on the
    // dataset's current record.
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (e->type() == QEvent::MouseButtonRelease &&
            ButtonRect(option.rect).contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
            m_onClick();
            return true;
        }
        return QStyledItemDelegate::editorEvent(e, model, option, index);
    }

private:
    std::function<void()> m_onClick;
};

// Runs a step when a widget loses the focus.
class FocusLeft : public QObject {
public:
    // The watched widget is also the parent, so the filter lives exactly as long as the widget and
    // callers can create it with `new` without keeping the pointer.
    FocusLeft(QWidget* w, std::function<void()> step) : QObject(w), m_step(std::move(step)) {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // Qt does not support exceptions leaving an event handler, hence the guard. Returning
        // false afterwards lets the widget process its own loss of focus as usual; the filter sees
        // the event before the widget does.
        if (e->type() == QEvent::FocusOut) dbctrls::runGuarded(m_step);
        return false;
    }

private:
    std::function<void()> m_step;
};
} // namespace

// The module is created inside the base initialiser, before this window exists as a QObject, and
// so starts without a parent. `dm` is the base's `dmBasis` under its real type; the cast is valid
// because the base is constructed before the members and received exactly this class.
TfmVirtHostsVerwaltung::TfmVirtHostsVerwaltung(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmVirtHostsVerwaltung, QStringLiteral("Virtueller Host")),
      dm(static_cast<TdmVirtHostsVerwaltung*>(dmBasis)) {
    // Hands the module to the window, which deletes it together with its other children.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmVirtHostsVerwaltung"));
    setWindowTitle(QStringLiteral("Virtuelle Hosts Verwaltung"));
    // These members are shortcuts to the module's data sources; the module keeps ownership. They
    // must be set before BuildPages, which binds the controls to them.
    VirtHostsDataSource = dm->VirtHostsDataSource;
    POP3DataSource = dm->POP3DataSource;
    GBGDataSource = dm->GBGDataSource;
    TrafficDataSource = dm->TrafficDataSource;
    dsIndex = dm->dsIndex;
    m_reportFile = QStringLiteral("virthost.frf");
    m_reportVariable = QStringLiteral("intVirtHostID");

    edSuchLogin = AddSearchField(QStringLiteral("Login (F2)"), "edSuchLogin", Qt::Key_F2);
    edSuchKundenNr = AddSearchField(QStringLiteral("KundenNr (F3)"), "edSuchKundenNr", Qt::Key_F3);
    edSuchDomain = AddSearchField(QStringLiteral("Domain (F4)"), "edSuchDomain", Qt::Key_F4);
    edSuchFirma = AddSearchField(QStringLiteral("Firma (F5)"), "edSuchFirma", Qt::Key_F5);
    edSuchName = AddSearchField(QStringLiteral("Name (F6)"), "edSuchName", Qt::Key_F6);
    // Starting a running timer begins its interval again, so each keystroke postpones the search
    // until the typing pauses.
    for (QLineEdit* e : {edSuchLogin, edSuchKundenNr, edSuchDomain, edSuchFirma, edSuchName})
        connect(e, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
    // Key_Return is the main keyboard's key and Key_Enter the one on the keypad; Qt treats them as
    // different keys, so both need a shortcut.
    acStartSearch = NamedAction(this, QStringLiteral("Suchen (Strg+Enter)"), "acStartSearch");
    acStartSearch->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    acStartSearch->setProperty("qdrCaptionDone", true); // the caption names its keys already
    connect(acStartSearch, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { StartSearch(); }); });
    // Attaches the action to the window itself, so the shortcuts do not depend on the button
    // created below, which is left out when the search box has no grid layout.
    addAction(acStartSearch);
    if (auto* grid = qobject_cast<QGridLayout*>(gbSuchen->layout()))
        grid->addWidget(ActionButton(acStartSearch, gbSuchen), grid->rowCount() - 1, 8);

    acAktiveAusblenden = NamedAction(this, QStringLiteral("Aktive ausblenden"), "acAktiveAusblenden");
    acAktiveAusblenden->setCheckable(true);
    connect(acAktiveAusblenden, &QAction::toggled, this,
            [this](bool on) { dbctrls::runGuarded([&] { dm->HideActive(on); }); });
    // Inserts the entry ahead of the last two, so with six entries it lands at index 4. The menu
    // must already hold at least two actions here, otherwise the index is out of range.
    const QList<QAction*> menu = mnObjekt->actions();
    mnObjekt->insertAction(menu.at(menu.size() - 2), acAktiveAusblenden);
    acReorgPreise = NamedAction(this, QStringLiteral("Reorganisieren der Preise aus den Speicherplatzarten"),
                                "acReorgPreise");
    connect(acReorgPreise, &QAction::triggered, this, [this] { ReorganisePrices(); });
    ToolsMenu()->addAction(acReorgPreise);
    acFtpClient = NamedAction(this, QStringLiteral("FTP-Client starten"), "acFtpClient");
    connect(acFtpClient, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { StartFtpClient(); }); });
    acOpenBrowser = NamedAction(this, QStringLiteral("OpenBrowser"), "acOpenBrowser");
    connect(acOpenBrowser, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { OpenBrowser(); }); });

    BuildPages();
    connect(dm, &TdmVirtHostsVerwaltung::mailboxesChanged, this, [this] { ShowMailboxCount(); });
    // UpdateControls asks these datasets whether they are open, empty or inserting, so a change in
    // one of them has to trigger it, or the buttons would show an outdated state.
    for (db::DataSet* d :
         {static_cast<db::DataSet*>(dm->IBPOP3Table), static_cast<db::DataSet*>(dm->IBGBGTable),
          static_cast<db::DataSet*>(dm->IBTrafficTable), static_cast<db::DataSet*>(dm->qryAliase),
          static_cast<db::DataSet*>(dm->qryFreieDomains)})
        connect(d, &db::DataSet::dataChanged, this, [this] { UpdateControls(); });
    connect(dm->IBSpeicherplatzTable, &db::DataSet::dataChanged, this, [this] { UpdateControls(); });
    // Returning to this page refreshes the domain lists its main-domain lookup draws on. While the
    // host is being edited they are left alone, so the lookup does not change under the user's
    // entry.
    connect(pcVertrag, &QTabWidget::currentChanged, this, [this](int i) {
        if (pcVertrag->widget(i) == tsVirtHost && !dm->IBVirtHostsTable->isEditing())
            dbctrls::runGuarded([this] { dm->RefreshDomainLists(true); });
    });
    FinishLayout(611, 682);
    resize(1180, height()); // ten pages side by side
}

// One builder is passed through all page methods and keeps its current page and data source
// between calls. A method that switches the source therefore has to switch it back to
// VirtHostsDataSource before it adds host fields or returns. The order of the calls is the order
// of the tabs.
void TfmVirtHostsVerwaltung::BuildPages() {
    TFormBuilder b(this, VirtHostsDataSource);
    tsBenutzer = b.Page(pcVertrag, QStringLiteral("Benutzer"));
    b.Group(QStringLiteral("Benutzer"), 0, 0);
    b.Add(QStringLiteral("Login"), b.Edit("BENUTZER"));
    b.Add(QStringLiteral("Passwort"), SecretEdit(b, "PASSWORT"));
    edVerzeichnisname = b.Edit("VERZEICHNISNAME");
    new FocusLeft(edVerzeichnisname, [this] { dm->CopyDirectoryName(); });
    b.Add(QStringLiteral("Verzeichnisname"), edVerzeichnisname);
    b.Add(QStringLiteral("Mailweiterleitung"), b.Edit("MAILWEITERLEITUNG"));
    b.Group(QStringLiteral("Rechte"), 0, 1);
    b.Checks({{"ACCOUNTAKTIV", QStringLiteral("Account aktiv ?")},
              {"FTP_ZUGRIFF", QStringLiteral("FTP-Zugriff")},
              {"GESCHUETZE_VERZEICHNISSE", S("Geschützte Verzeichnisse")},
              {"MAILINGLISTEN_VERWALTUNG", QStringLiteral("Mailinglisten-Verwaltung")}});
    b.Buttons({acFtpClient, acOpenBrowser});
    b.EndPage();

    // Group hands back an object inside the box, so the QGroupBox is reached through its parent;
    // the cast yields null if that parent is of another type.
    tsVirtHost = b.Page(pcVertrag, QStringLiteral("Virtueller Host  / Lieferant"));
    gbVirtuellerHost =
        qobject_cast<QGroupBox*>(b.Group(QStringLiteral("Virtueller Host"), 0, 0)->parentWidget());
    b.Add(QStringLiteral("Server"), b.Lookup("SERVER", dm->dsServer, "SERVERID", "SERVERNAME"));
    edHauptdomain = b.Lookup("HAUPTDOMAIN", dm->dsHauptdomain, "DOMAINID", "DOMAINNAME_PLUS_ENDUNG");
    edHauptdomain->setObjectName(QStringLiteral("edHauptdomain"));
    // Leaving the field also happens when somebody merely tabs through a host. The step therefore
    // runs only while the host is edited and the domain list is open with rows to choose from.
    new FocusLeft(edHauptdomain, [this] {
        if (dm->IBVirtHostsTable->isEditing() && dm->qryHauptdomain->active() &&
            !dm->qryHauptdomain->isEmpty())
            dm->MainDomainChosen();
    });
    b.Add(QStringLiteral("Hauptdomain"), edHauptdomain);
    b.Add(QStringLiteral("Zeigt auf Verzeichnis"), b.Edit("ZEIGTAUFVERZEICHNIS"));
    b.Add(QStringLiteral("Server-Admin"), b.Edit("SERVER_ADMIN"));
    // Binds the columns FEHLERDOC_401 to FEHLERDOC_405, labelled "Fehlerdokument 401" and so on.
    // The name is held in a local QByteArray because constData() points into it and must stay
    // valid during the call to Edit.
    for (int i = 401; i <= 405; ++i) {
        const QByteArray field = "FEHLERDOC_" + QByteArray::number(i);
        b.Add(QStringLiteral("Fehlerdokument %1").arg(i), b.Edit(field.constData()));
    }
    b.Group(QStringLiteral("Optionen"), 0, 1);
    b.Checks({{"ALIASABSOLUT", QStringLiteral("Alias absolut")},
              {"TRANSFER_LOG", QStringLiteral("Transfer-Log")},
              {"CUSTOM_LOG", QStringLiteral("Custom-Log")},
              {"ERROR_LOG", QStringLiteral("Error-Log")},
              {"CGI", QStringLiteral("CGI")},
              {"FRONTPAGE2000EXTENSIONS", QStringLiteral("Frontpage 2000 Extensions")},
              {"DURSUCHENDERDIRS", QStringLiteral("Durchsuchen der Verzeichnisse")}});
    gbFremdbezug = qobject_cast<QGroupBox*>(b.Group(QStringLiteral("Fremdbezug"), 1, 0, 2)->parentWidget());
    b.Add({}, b.Check("FREMDBEZUG", QStringLiteral("Fremdbezug"), &cbFremdbezug));
    QWidget* lieferant = b.Lookup("LIEFERANT", dm->dsLieferanten, "LIEFERANTENNR", "FIRMA");
    b.Add(QStringLiteral("Lieferant"), lieferant);
    QWidget* bezahlt = b.Date("LIEFERANT_ZULETZTBEZAHLT");
    b.Add(QStringLiteral("Zuletzt bezahlt"), bezahlt);
    QWidget* laufzeit = b.Edit("LIEFERANT_MINDESTLAUFZEIT", 70);
    b.Add(QStringLiteral("Mindestlaufzeit (Monate)"), laufzeit);
    comboLieferant_Zahlungsintervall =
        IntervalCombo(b, "LIEFERANT_ZAHLUNGSINTERVALL", "comboLieferant_Zahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboLieferant_Zahlungsintervall);
    // The fields that only make sense for a host bought from a supplier; UpdateControls enables
    // them together, depending on FREMDBEZUG. Purchase currency and purchase prices below are not
    // in the list and do not follow that flag.
    m_supplierFields = {lieferant, bezahlt, laufzeit, comboLieferant_Zahlungsintervall};
    b.Add(S("Währung EK"), b.Lookup("WAEHRUNG_EK", dm->dsWaehrungenAlle, "KUERZEL", "BEZEICHNUNG"));
    b.Add(QStringLiteral("EK / Monat"), b.Edit("PREIS_EK_PRO_MONAT", 110));
    b.Add(QStringLiteral("EK Einrichtung"), b.Edit("EINRICHTUNGSKOSTEN_EK", 110));
    b.EndPage();

    BuildDomainPages(b);
    BuildDetailPages(b);
}

// Lays the page out in three columns: free domains on the left, the two move buttons in the
// middle, the host's aliases on the right. The buttons act on the current row of the list they
// take from, which is why UpdateControls disables each of them when its list is empty.
void TfmVirtHostsVerwaltung::BuildDomainPages(TFormBuilder& b) {
    tsAliase = b.Page(pcVertrag, QStringLiteral("Aliase"));
    dbgFreieDomains = b.List(dm->dsFreieDomains, {{"DOMAINNAME_PLUS_ENDUNG", QStringLiteral("Domain"), 220}});
    dbgFreieDomains->setObjectName(QStringLiteral("dbgFreieDomains"));
    b.Box(QStringLiteral("Freie Domains"), dbgFreieDomains, 0, 0);
    acAliasHinzufuegen = NamedAction(this, QStringLiteral(">"), "acAliasHinzufuegen");
    connect(acAliasHinzufuegen, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { dm->AssignAlias(); }); });
    acAliasEntfernen = NamedAction(this, QStringLiteral("<"), "acAliasEntfernen");
    connect(acAliasEntfernen, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { dm->RemoveAlias(); }); });
    auto* moves = new QWidget(this);
    auto* ml = new QVBoxLayout(moves);
    // A stretch above and one below keep the two buttons vertically centred between the lists.
    ml->addStretch();
    ml->addWidget(ActionButton(acAliasHinzufuegen, moves));
    ml->addWidget(ActionButton(acAliasEntfernen, moves));
    ml->addStretch();
    b.PageGrid()->addWidget(moves, 0, 1);
    dbgAliase = b.List(dm->dsAliase, {{"DOMAINNAME_PLUS_ENDUNG", QStringLiteral("Domain"), 220}});
    dbgAliase->setObjectName(QStringLiteral("dbgAliase"));
    b.Box(QStringLiteral("Aliase"), dbgAliase, 0, 2);
    connect(dbgAliase, &dbctrls::DBGrid::recordDoubleClicked, this, [this] {
        // A double click can also arrive on an empty or closed list, where there is no DOMAINID to
        // read.
        if (!OpenDomainHook || !dm->qryAliase->active() || dm->qryAliase->isEmpty()) return;
        // The number is copied before the hook runs, so it stays the same even if the hook moves
        // or reopens the alias list.
        const int id = dm->qryAliase->value(QStringLiteral("DOMAINID")).toInt();
        dbctrls::runGuarded([&] { OpenDomainHook(*this, id); });
    });
    acNeueDomain = NamedAction(this, QStringLiteral("Neue Domain anlegen und zuordnen..."), "acNeueDomain");
    // Runs the hook with the host's key and customer, then refreshes both lists so that a domain
    // created there shows up. The refresh sits in the same guarded step, so an exception from the
    // hook skips it. UpdateControls offers the action only outside editing, when the host has a
    // stored key to assign to.
    connect(acNeueDomain, &QAction::triggered, this, [this] {
        if (!NewDomainHook) return;
        dbctrls::runGuarded([this] {
            NewDomainHook(*this, dm->CurrentKey(),
                          dm->IBVirtHostsTable->fieldByName(QStringLiteral("KUNDE"))->asInteger());
            dm->RefreshDomainLists();
        });
    });
    auto* buttons = new QWidget(this);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(ActionButton(acNeueDomain, buttons));
    bl->addStretch();
    b.PageGrid()->addWidget(buttons, 1, 0, 1, 3);
    b.EndPage(0);
}

// Builds the remaining pages, among them two whose lists are details of the host. Those switch the
// builder to the detail's source for the single-row fields and back again afterwards.
void TfmVirtHostsVerwaltung::BuildDetailPages(TFormBuilder& b) {
    // Mailboxes: the list, the current mailbox's fields below (its password masked).
    tsPOP3 = b.Page(pcVertrag, QStringLiteral("POP3"));
    acPOP3Einfuegen =
        RowAction(this, S("&Einfügen"), "acPOP3Einfuegen", dm->IBPOP3Table, &db::DataSet::append);
    acPOP3Bearbeiten = RowAction(this, QStringLiteral("Bearbeiten"), "acPOP3Bearbeiten", dm->IBPOP3Table,
                                 &db::DataSet::edit);
    acPOP3Loeschen = RowAction(this, S("&Löschen"), "acPOP3Loeschen", dm->IBPOP3Table, &db::DataSet::remove);
    dbgPOP3 = b.List(POP3DataSource, {{"BENUTZER_LOGIN", QStringLiteral("Login"), 140},
                                      {"ALIAS", QStringLiteral("Alias"), 180},
                                      {"WEITERLEITUNG", QStringLiteral("Weiterleitung"), 160},
                                      {"AUTORESPONDER", QStringLiteral("Autoresponder"), 90},
                                      {"KUNDENNR", QStringLiteral("Kunde"), 90}});
    dbgPOP3->setObjectName(QStringLiteral("dbgPOP3"));
    dbgPOP3->setEditable(true);
    // The customer column's button picks the customer the mailbox is billed to.
    acPOP3KundeWaehlen = NamedAction(this, S("Kunde wählen..."), "acPOP3KundeWaehlen");
    connect(acPOP3KundeWaehlen, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { PickMailboxCustomer(); }); });
    // Column 4 is KUNDENNR in the list above; the number has to follow if columns are added or
    // moved. The button is painted even when picking is not allowed, so the click asks the
    // action's enabled state first.
    dbgPOP3->setItemDelegateForColumn(4, new EditButtonDelegate(dbgPOP3, [this] {
                                          if (acPOP3KundeWaehlen->isEnabled()) acPOP3KundeWaehlen->trigger();
                                      }));
    b.Box(QStringLiteral("Postfächer"), dbgPOP3, 0, 0, 2);
    // From here on the fields bind to the current mailbox row, not to the host. This also applies
    // to columns such as PASSWORT and BENUTZER_PASSWORT, which belong to different tables.
    b.SetSource(POP3DataSource);
    b.Group(QStringLiteral("Postfach"), 1, 0);
    b.Add(QStringLiteral("Login"), b.Edit("BENUTZER_LOGIN"));
    b.Add(QStringLiteral("Passwort"), SecretEdit(b, "BENUTZER_PASSWORT"));
    b.Add(QStringLiteral("Weiterleitung"), b.Edit("WEITERLEITUNG"));
    b.Add(QStringLiteral("Alias"), b.Edit("ALIAS"));
    b.Group(QStringLiteral("Autoresponder"), 1, 1);
    b.Add({}, b.Check("AUTORESPONDER", QStringLiteral("Autoresponder")));
    b.Add(QStringLiteral("Betreff"), b.Edit("AUTORESPONDER_SUBJECT"));
    b.Add(QStringLiteral("Text"), b.Memo("AUTORESPONDER_TEXT"));
    // Back to the host before the row below is built: MAX_POP3ACCOUNTS is a column of the host and
    // would otherwise be looked up in the mailbox table.
    b.SetSource(VirtHostsDataSource);
    lbAnzahlPOP3 = new QLabel(this);
    lbAnzahlPOP3->setObjectName(QStringLiteral("lbAnzahlPOP3"));
    auto* row = new QWidget(this);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    for (QAction* a : {acPOP3Einfuegen, acPOP3Bearbeiten, acPOP3Loeschen})
        rl->addWidget(ActionButton(a, row));
    rl->addStretch();
    rl->addWidget(new QLabel(QStringLiteral("Anzahl POP3:"), row));
    rl->addWidget(lbAnzahlPOP3);
    rl->addWidget(new QLabel(QStringLiteral("max."), row));
    rl->addWidget(b.ReadOnlyEdit("MAX_POP3ACCOUNTS", 50));
    b.PageGrid()->addWidget(row, 2, 0, 1, 2);
    b.EndPage(0);

    tsGBG = b.Page(pcVertrag, QStringLiteral("GBG"));
    acGBGEinfuegen = RowAction(this, S("&Einfügen"), "acGBGEinfuegen", dm->IBGBGTable, &db::DataSet::append);
    acGBGLoeschen = RowAction(this, S("&Löschen"), "acGBGLoeschen", dm->IBGBGTable, &db::DataSet::remove);
    dbgGBG = b.List(GBGDataSource, {{"VERZEICHNIS", QStringLiteral("Verzeichnis"), 180},
                                    {"USERNAME", QStringLiteral("Username"), 140},
                                    {"REALMNAME", QStringLiteral("Realmname"), 180}});
    dbgGBG->setObjectName(QStringLiteral("dbgGBG"));
    dbgGBG->setEditable(true);
    b.Box(QStringLiteral("Geschlossene Benutzergruppen"), dbgGBG, 0, 0);
    // PASSWD is not among the grid's columns; it is edited here, for the group user selected in
    // the grid. The source returns to the host right after this one field.
    b.SetSource(GBGDataSource);
    b.Group(QStringLiteral("Benutzer"), 1, 0);
    b.Add(QStringLiteral("Passwort"), SecretEdit(b, "PASSWD"));
    b.SetSource(VirtHostsDataSource);
    b.Buttons({acGBGEinfuegen, acGBGLoeschen});
    b.EndPage(0);

    tsStatistik = b.Page(pcVertrag, QStringLiteral("Statistik"));
    b.Group(QStringLiteral("Statistik"), 0, 0);
    b.Add({}, b.Check("STATISTIK", QStringLiteral("Statistik")));
    b.Add(QStringLiteral("Verzeichnis"), b.Edit("VERZEICHNIS"));
    comboStatIntervall = b.Combo("INTERVALLDERSTATISTIK",
                                 {S("stündlich"), S("täglich"), S("wöchentlich"), QStringLiteral("monatlich"),
                                  QStringLiteral("Echtzeit")},
                                 true);
    comboStatIntervall->setObjectName(QStringLiteral("comboStatIntervall"));
    b.Add(QStringLiteral("Intervall"), comboStatIntervall);
    b.Add(QStringLiteral("Login"), b.Edit("LOGIN_FUER_STATISTIK"));
    b.Add(QStringLiteral("Passwort"), SecretEdit(b, "PASSWORT_FUER_STATISTIK"));
    b.EndPage();

    tsKosten = b.Page(pcVertrag, QStringLiteral("Kosten"));
    CustomerBox(b, 0, 0);
    b.Group(QStringLiteral("Abrechnung"), 0, 1);
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTET_AM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    b.Add({}, b.Check("ZAHLUNGSPFLICHTIG", QStringLiteral("Zahlungspflichtig ?")));
    comboZahlungsintervall = IntervalCombo(b, "ZAHLUNGSINTERVALL", "comboZahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), comboZahlungsintervall);
    b.Add({}, SetupBilledRow(b));
    b.Add({}, CancelledRow(b));
    // The host's own cancellation rule (the date only for a cancelled host).
    disconnect(cbGekuendigt, &QCheckBox::clicked, this, nullptr);
    // `clicked` fires for the user's click but not for setChecked, so code that sets the box back
    // does not start the rule again. TdmVertragsBasis::SetCancelled is not virtual, so the call
    // must go through `dm`, typed as the host's module, to reach a version declared there.
    // UpdateControls stands outside the guarded step and also follows a failed one.
    connect(cbGekuendigt, &QCheckBox::clicked, this, [this](bool on) {
        dbctrls::runGuarded([&] { dm->SetCancelled(on); });
        UpdateControls();
    });
    b.Group(QStringLiteral("Speicherplatzart"), 1, 0);
    b.Add(QStringLiteral("Speicherplatzart"),
          b.Lookup("SPEICHERPLATZID", dm->dsSpeicherplatz, "SPEICHERPLATZID", "BEZEICHNUNG"));
    b.Add(QStringLiteral("Max. POP3-Accounts"), b.Edit("MAX_POP3ACCOUNTS", 70));
    b.Add(QStringLiteral("Freie .de-Domains"), b.Edit("FREIE_DOMAINS_DE", 70));
    lbInklTraffic = new QLabel(this);
    lbInklTraffic->setObjectName(QStringLiteral("lbInklTraffic"));
    b.Add({}, lbInklTraffic);
    b.Checks({{"EIGENBEDARF", QStringLiteral("Eigenbedarf")},
              {"INDIVIDUALPREISE", QStringLiteral("Individualpreise")}});
    b.Group(QStringLiteral("Preise"), 1, 1);
    // The two lists are matched by position: margins.at(0) belongs to PREIS_VK_PRO_MONAT and its
    // label becomes lbMarge1, margins.at(1) belongs to EINRICHTUNGSKOSTEN and lbMarge2.
    // MarginColumns must keep at least these two pairs in this order, or a margin would appear
    // beside the wrong price.
    const QList<QPair<QString, QString>>& margins = TdmVirtHostsVerwaltung::MarginColumns();
    const QList<std::pair<const char*, QString>> prices = {
        {"PREIS_VK_PRO_MONAT", QStringLiteral("VK / Monat")},
        {"EINRICHTUNGSKOSTEN", QStringLiteral("VK Einrichtung")}};
    for (int i = 0; i < prices.size(); ++i) {
        QLabel* margin = MarginLabel(margins.at(i).first, margins.at(i).second);
        margin->setObjectName(QStringLiteral("lbMarge%1").arg(i + 1));
        b.Add(prices.at(i).second,
              b.Row({b.Edit(prices.at(i).first, 110), new QLabel(QStringLiteral("Marge:")), margin}));
    }
    b.Add(QStringLiteral("Mindestvertragslaufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    b.EndPage();

    // The page comes ready-made from the base; its actions and grid are kept in members so that
    // UpdateControls can enable them with the rest.
    const TTrafficPage traffic = TrafficPage(b, dm->IBTrafficTable, TrafficDataSource, dm->dsTrafficPakete);
    acTrafficEinfuegen = traffic.insert;
    acTrafficBearbeiten = traffic.edit;
    acTrafficLoeschen = traffic.remove;
    dbgTraffic = traffic.grid;
    tsTraffic = traffic.page;

    // Must remain the last page built: UpdateControls takes a set tsBemerkungen as the sign that
    // all the other controls exist.
    tsBemerkungen = b.Page(pcVertrag, QStringLiteral("Bemerkungen"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);
}

// ---- base-form steps ---------------------------------------------------------------------------

void TfmVirtHostsVerwaltung::SetReportVariables() {
    TfmVertragsBasis::SetReportVariables();
    auto& vars = report::Report::globalVariables();
    vars.insert(QStringLiteral("INTVHOSTID"), dm->CurrentKey());
    db::DataSet* pop3 = dm->IBPOP3Table;
    // Without an open mailbox table or a current mailbox the variable becomes 0. It is written on
    // every call, so no number from an earlier host remains in the global variables.
    vars.insert(QStringLiteral("INTPOP3ID"),
                pop3->active() && !pop3->isEmpty() ? pop3->value(QStringLiteral("POP3_ID")).toInt() : 0);
}

// Opens the module's tables, then the form, and only then decides about the index. With a search
// pending on the timer the index stays closed for it; an index that a search has opened already is
// not opened again. The qualified call goes straight to TQuandrelForm, past any OpenData in
// TfmVertragsBasis.
void TfmVirtHostsVerwaltung::OpenData() {
    // The index waits for a pending search instead of reading every host first.
    dm->OpenData(false);
    TQuandrelForm::OpenData();
    if (!SearchTimer->isActive() && !dm->ibqryIndex->active()) dm->ibqryIndex->open();
    dm->RefreshDomainLists(true);
    UpdateControls();
}

// While a new host is entered the list shows nothing: with positive keys, -1 matches no row.
void TfmVirtHostsVerwaltung::BeginInsertMode() {
    TfmVertragsBasis::BeginInsertMode();
    dm->ApplySearch(QStringLiteral("VirtuelleHostID = -1"));
}

// Narrows the list to the remembered contract, for example "VirtuelleHostId = 57"; with nothing
// remembered the key is 0. InsertMode() has to be asked before the base step, which ends the mode.
// The value is an int, so it can go into the condition unquoted.
void TfmVirtHostsVerwaltung::EndInsertMode() {
    if (InsertMode()) dm->ApplySearch(QStringLiteral("VirtuelleHostId = %1").arg(dm->RememberedKey()));
    TfmVertragsBasis::EndInsertMode();
}

// ---- search, tools, enabling -------------------------------------------------------------------

TVirtHostSuche TfmVirtHostsVerwaltung::Suche() const {
    // The values are assigned by position, and all five are strings, so the compiler would not
    // notice two swapped fields. Their order must match the members of TVirtHostSuche.
    return {edSuchLogin->text(), edSuchKundenNr->text(), edSuchDomain->text(), edSuchFirma->text(),
            edSuchName->text()};
}

void TfmVirtHostsVerwaltung::RunSearch() {
    dm->Search(Suche());
}

// Performs the timer's step at once instead of waiting for it. The search comes first, so that
// when the data is opened afterwards, OpenData finds the index already active and does not load
// the unfiltered list.
void TfmVirtHostsVerwaltung::StartSearch() {
    SearchTimerTimer();
    if (!DataOpened()) OpenData();
}

// Any answer other than Yes to either question ends the method before anything is changed.
void TfmVirtHostsVerwaltung::ReorganisePrices() {
    auto yes = [](const QString& text) {
        return vcl::MessageDlg(text, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
    };
    if (!yes(QStringLiteral("Haben Sie eine Sicherheitskopie Ihrer Datenbank angelegt ?"))) return;
    if (!yes(QStringLiteral("Wollen Sie wirklich ALLE VK-Preise neu erstellen?"))) return;
    bool done = false;
    {
        // The inner block ends the hourglass before the closing message appears. `done` stays
        // false when the step fails, so "Fertig" is shown only after a complete run.
        vcl::Hourglass hourglass;
        done = dbctrls::runGuarded([this] { dm->ReorganisePrices(); });
    }
    if (done) vcl::MessageDlg(QStringLiteral("Fertig"), vcl::MsgDlgType::Information, vcl::mbOK);
}

// Returns an empty text whenever there is no name to show: host table closed, no row, domain list
// closed, no main domain chosen, or its number not in the list. A new host counts as a row
// although its table may still be empty, hence the extra isEditing test.
QString TfmVirtHostsVerwaltung::MainDomainText() const {
    db::DataSet* host = dm->IBVirtHostsTable;
    if (!host->active() || (host->isEmpty() && !host->isEditing()) || !dm->qryHauptdomain->active())
        return {};
    const QVariant id = host->fieldByName(QStringLiteral("HAUPTDOMAIN"))->value();
    if (id.isNull()) return {};
    return dm->qryHauptdomain
        ->lookup(QStringLiteral("DOMAINID"), {id}, QStringLiteral("DOMAINNAME_PLUS_ENDUNG"))
        .toString();
}

// The action is enabled for every host row, even one lacking details the address needs. In that
// case FtpUrl returns no value and fills `why`, which is shown instead of starting anything.
void TfmVirtHostsVerwaltung::StartFtpClient() {
    QString why;
    const std::optional<QUrl> url = dm->FtpUrl(MainDomainText(), &why);
    if (!url) {
        vcl::MessageDlg(why, vcl::MsgDlgType::Warning, vcl::mbOK);
        return;
    }
    OpenUrl(*url);
}

void TfmVirtHostsVerwaltung::OpenBrowser() {
    QString why;
    const std::optional<QUrl> url = DomainBrowserUrl(MainDomainText(), &why);
    if (!url) {
        vcl::MessageDlg(why, vcl::MsgDlgType::Warning, vcl::mbOK);
        return;
    }
    OpenUrl(*url);
}

// A mailbox is changed only as part of editing its host, so without that the method returns
// silently. The picker starts at the mailbox's present customer, or at 0 without a mailbox. When
// it returns false, nothing is written.
void TfmVirtHostsVerwaltung::PickMailboxCustomer() {
    db::DataSet* pop3 = dm->IBPOP3Table;
    if (!dm->IBVirtHostsTable->isEditing() || !pop3->active()) return;
    const int current = pop3->isEmpty() ? 0 : pop3->value(QStringLiteral("KUNDENNR")).toInt();
    int kundenNr = 0;
    if (!TfmAdressen::PickCustomer(Database(), current, kundenNr)) return;
    dm->TakeMailboxCustomer(kundenNr);
}

// Can be called before the label exists and then does nothing. With three stored mailboxes and a
// counted blank row, recordCount() is 4 and 3 is shown; once something is typed, modified() is
// true and the row counts. If the blank row is not in the count of an empty table, n drops to -1
// and qMax turns it into 0.
void TfmVirtHostsVerwaltung::ShowMailboxCount() {
    if (!lbAnzahlPOP3) return;
    db::DataSet* pop3 = dm->IBPOP3Table;
    int n = pop3->active() ? pop3->recordCount() : 0;
    // A blank mailbox row opened with the host is no mailbox.
    if (pop3->state() == db::DataSetState::Insert && !pop3->modified()) --n;
    lbAnzahlPOP3->setText(QString::number(qMax(n, 0)));
}

// Recomputes all states from scratch, so it may be called at any time and as often as needed. The
// base goes first, because a state read below comes from one of its actions. The early return
// covers calls made while the pages are still being built.
void TfmVirtHostsVerwaltung::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    if (!tsBemerkungen) return;
    db::DataSet* host = dm->IBVirtHostsTable;
    const bool editing = host->isEditing();
    // A host being inserted counts as a row even if the table is otherwise empty, so its fields
    // can be read.
    const bool row = host->active() && (editing || !host->isEmpty());
    // The flag is stored as text with "j" for yes; a null or any other value counts as not bought.
    // `row` is tested first, so the field is not read without a record.
    const bool bought =
        row && host->fieldByName(QStringLiteral("FREMDBEZUG"))->asString() == QLatin1String("j");
    for (QWidget* w : m_supplierFields)
        w->setEnabled(editing && bought);
    comboStatIntervall->setEnabled(editing);
    tsAliase->setEnabled(editing);
    // Without a row, or with no traffic included, the value is 0 and the label disappears rather
    // than showing "0 MB".
    const int traffic = row ? dm->IncludedTraffic() : 0;
    lbInklTraffic->setVisible(traffic != 0);
    lbInklTraffic->setText(QStringLiteral("Traffic inkl.: %1 MB").arg(traffic));
    acAliasHinzufuegen->setEnabled(editing && dm->qryFreieDomains->active() &&
                                   !dm->qryFreieDomains->isEmpty());
    acAliasEntfernen->setEnabled(editing && dm->qryAliase->active() && !dm->qryAliase->isEmpty());
    // The opposite of the neighbouring rules: this one needs a host that is not being edited,
    // because the hook receives its key and customer number from the current row.
    acNeueDomain->setEnabled(dm->ibqryIndex->active() && host->active() && !editing && !host->isEmpty());
    db::DataSet* pop3 = dm->IBPOP3Table;
    // While a new mailbox is still open for insertion, a second one cannot be started.
    acPOP3Einfuegen->setEnabled(editing && pop3->state() != db::DataSetState::Insert);
    acPOP3Bearbeiten->setEnabled(editing);
    acPOP3KundeWaehlen->setEnabled(editing);
    acPOP3Loeschen->setEnabled(editing && pop3->active() && !pop3->isEmpty());
    acGBGEinfuegen->setEnabled(editing);
    acGBGLoeschen->setEnabled(editing && dm->IBGBGTable->active() && !dm->IBGBGTable->isEmpty());
    acTrafficEinfuegen->setEnabled(editing);
    acTrafficBearbeiten->setEnabled(editing);
    acTrafficLoeschen->setEnabled(editing && dm->IBTrafficTable->active() && !dm->IBTrafficTable->isEmpty());
    // Both this and the search change which hosts are listed, so they are blocked as long as one
    // is being edited.
    acAktiveAusblenden->setEnabled(!editing);
    // Copies the state acBeginEdit has after the base step, so prices can be reorganised only when
    // an edit could be started.
    acReorgPreise->setEnabled(acBeginEdit->isEnabled());
    acStartSearch->setEnabled(!editing);
    acFtpClient->setEnabled(row);
    acOpenBrowser->setEnabled(!MainDomainText().isEmpty());
    ShowMailboxCount();
}
