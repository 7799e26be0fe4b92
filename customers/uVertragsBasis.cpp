/*
 * Builds the common window of the contract forms and keeps it in step with its data module. The
 * constructor lays out the frame and subscribes to the module's signals; a derived form then fills
 * the tabs through the page helpers and ends with FinishLayout, which does the first enabling.
 * From then on dataset signals lead to UpdateControls, ShowCustomer and ShowMargins, while clicks
 * go through guarded handlers into the module. A search runs from the timer or ShowSearch through
 * SearchTimerTimer to the derived RunSearch. Helpers store their labels and boxes in members and
 * lists, so a form that leaves out a piece has nothing there to refresh.
 */
#include "customers/uVertragsBasis.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uReports.h"
#include "customers/uAdressen.h"
#include "customers/uVertragsBasisData.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/dbctrls/GridEditors.h"
#include "platform/report/Report.h"
#include "platform/vcl/Dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Decodes UTF-8 bytes, used here for captions with letters outside ASCII.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// The module must already have its MainTable and MainDataSource, because BuildFrame binds the
// actions to them and the connections below use them without a null check.
TfmVertragsBasis::TfmVertragsBasis(QWidget* owner, TdmVertragsBasis* dm, const QString& objectMenu)
    : TQuandrelForm(owner), dmBasis(dm) {
    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    // Starting a running QTimer begins its interval anew, so a caller that starts it on each
    // keystroke gets one search, a second after the last key.
    SearchTimer->setInterval(1000);
    SearchTimer->setSingleShot(true);
    // The handler is called from the event loop, where no caller could catch an exception, hence
    // the guard around it.
    connect(SearchTimer, &QTimer::timeout, this,
            [this] { dbctrls::runGuarded([this] { SearchTimerTimer(); }); });
    // The frame comes before the connections: UpdateControls uses pcVertrag, acSearch and
    // acDrucken unchecked, so a signal must not arrive before they exist.
    BuildFrame(objectMenu);

    connect(dm, &TdmVertragsBasis::customerChanged, this, [this] { ShowCustomer(); });
    connect(dm, &TdmVertragsBasis::marginsChanged, this, [this] { ShowMargins(); });
    db::DataSet* main = dm->MainTable;
    connect(main, &db::DataSet::stateChanged, this, [this] { UpdateControls(); });
    // Other rows bring other prices, so the margins are redrawn too. The fieldChanged connection
    // below can do without that, since the module answers a changed field with marginsChanged.
    connect(main, &db::DataSet::dataChanged, this, [this] {
        UpdateControls();
        ShowMargins();
    });
    connect(main, &db::DataSet::fieldChanged, this, [this] { UpdateControls(); });
}

TfmVertragsBasis::~TfmVertragsBasis() = default;

void TfmVertragsBasis::BuildFrame(const QString& objectMenu) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    mnObjekt = bar->addMenu(objectMenu);

    dbctrls::DataSource* src = dmBasis->MainDataSource;
    const QString key = dmBasis->Art().keyField;
    acInsert = new TQdrDatasetInsert(this, src);
    acInsert->setObjectName(QStringLiteral("acInsert"));
    acBeginEdit = new TQdrDataSetEdit(this, src);
    acBeginEdit->setObjectName(QStringLiteral("acBeginEdit"));
    acPost = new TQdrDataSetPost(this, src);
    acPost->setObjectName(QStringLiteral("acPost"));
    acCancel = new TQdrDatasetCancel(this, src);
    acCancel->setObjectName(QStringLiteral("acCancel"));
    acDelete = new TQdrDataSetDelete(this, src);
    acDelete->setObjectName(QStringLiteral("acDelete"));
    for (TQdrLockingDataSetAction* a :
         QList<TQdrLockingDataSetAction*>{acBeginEdit, acPost, acCancel, acDelete})
        a->LockField = key;
    // The list moves the contract: navigation works on the list.
    dbctrls::DataSource* list = dmBasis->dsIndex ? dmBasis->dsIndex : src;
    // Without an index query these four step through MainTable directly, as list then falls back
    // to its data source.
    acFirst = new TQdrDataSetFirst(this, list);
    acPrior = new TQdrDataSetPrior(this, list);
    acNext = new TQdrDataSetNext(this, list);
    acLast = new TQdrDataSetLast(this, list);
    acSearch = new QAction(QStringLiteral("&Suchen"), this);
    acSearch->setObjectName(QStringLiteral("acSearch"));
    acSearch->setShortcut(QKeySequence(Qt::Key_F5));
    acSearch->setCheckable(true);
    // ShowSearch calls setChecked on this same action. That emits toggled but not triggered, so
    // listening to triggered keeps it from calling itself again.
    connect(acSearch, &QAction::triggered, this,
            [this](bool on) { dbctrls::runGuarded([&] { ShowSearch(on); }); });
    acDrucken = new QAction(QStringLiteral("Drucken"), this);
    acDrucken->setObjectName(QStringLiteral("acDrucken"));
    acDrucken->setShortcut(QKeySequence(Qt::Key_F7));
    connect(acDrucken, &QAction::triggered, this, [this] { dbctrls::runGuarded([this] { Print(); }); });
    acClose = new QAction(S("Fenster schließen"), this);
    acClose->setObjectName(QStringLiteral("acClose"));
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // Added to the window itself as well, so that F5 and F7 belong to the whole window and not
    // just to the menu and the buttons.
    for (QAction* a : QList<QAction*>{acSearch, acDrucken})
        addAction(a);

    for (QAction* a : QList<QAction*>{acInsert, acBeginEdit, acPost, acCancel, acDelete})
        mnObjekt->addAction(a);
    mnObjekt->addSeparator();
    for (QAction* a : {acFirst, acPrior, acNext, acLast})
        mnObjekt->addAction(a);
    mnObjekt->addSeparator();
    mnObjekt->addAction(acSearch);
    mnObjekt->addAction(acDrucken);
    mnObjekt->addSeparator();
    mnObjekt->addAction(acClose);

    auto* tools = new QHBoxLayout;
    for (QAction* a : QList<QAction*>{acInsert, acBeginEdit, acPost, acCancel, acDelete, acSearch, acDrucken})
        tools->addWidget(ActionButton(a, this));
    tools->addStretch();
    tools->addWidget(ActionButton(acClose, this));
    root->addLayout(tools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    pcVertrag = new QTabWidget(split);
    pcVertrag->setObjectName(QStringLiteral("pcVertrag"));
    auto* listPanel = new QWidget(split);
    auto* lv = new QVBoxLayout(listPanel);
    lv->setContentsMargins(0, 0, 0, 0);
    auto* nav = new QHBoxLayout;
    for (QAction* a : {acFirst, acPrior, acNext, acLast})
        nav->addWidget(ActionButton(a, listPanel));
    nav->addStretch();
    lv->addLayout(nav);
    // One line per contract, written by the module (LISTTEXT), a panel for each row.
    dbgIndex = new dbctrls::DBGrid(listPanel);
    dbgIndex->setObjectName(QStringLiteral("dbgIndex"));
    dbgIndex->setDataSource(list);
    // LISTTEXT is a calculated field of the index query. Without that query the field does not
    // exist, and the key column is shown in its place.
    dbgIndex->setColumns(
        {dbctrls::DBGridColumn(dmBasis->dsIndex ? QStringLiteral("LISTTEXT") : key, QString(), 260)});
    dbgIndex->horizontalHeader()->hide();
    dbgIndex->verticalHeader()->hide();
    dbgIndex->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    dbgIndex->setAlternatingRowColors(true);
    lv->addWidget(dbgIndex, 1);
    split->addWidget(pcVertrag);
    split->addWidget(listPanel);
    // The stretch factor goes to the tabs, so a wider window widens the pages while the list stays
    // near its 320.
    split->setStretchFactor(0, 1);
    split->setSizes({720, 320});
    root->addWidget(split, 1);

    gbSuchen =
        new QGroupBox(S("Suchen (UMSCHALT-Taste zur jeweiligen Funktionstaste gedrückt halten)"), this);
    gbSuchen->setObjectName(QStringLiteral("gbSuchen"));
    m_searchGrid = new QGridLayout(gbSuchen);
    // Stays hidden until ShowSearch turns it on; AddSearchField can fill the grid meanwhile.
    gbSuchen->hide();
    root->addWidget(gbSuchen);
}

QAction* TfmVertragsBasis::NamedAction(QObject* owner, const QString& caption, const char* name) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    return a;
}

// op points to a member function of DataSet such as append, and (table->*op)() calls it on the
// given table. The owner is also the context of the connection, so the connection ends with it;
// the table has to live as long as the action can be triggered.
QAction* TfmVertragsBasis::RowAction(QObject* owner, const QString& caption, const char* name,
                                     db::DataSet* table, void (db::DataSet::*op)()) {
    QAction* a = NamedAction(owner, caption, name);
    QObject::connect(a, &QAction::triggered, owner,
                     [table, op] { dbctrls::runGuarded([=] { (table->*op)(); }); });
    return a;
}

// The builder works in call order: Page opens the tab, Box places the grid in cell (0, 0), Group
// opens cell (1, 0), and Add and Buttons then land in that group until EndPage. The grid shows the
// rows of source, whereas the lookup names no source for its TRAFFICPAKET column and so uses the
// builder's own; packages supplies the choices.
TfmVertragsBasis::TTrafficPage TfmVertragsBasis::TrafficPage(TFormBuilder& b, db::DataSet* traffic,
                                                             dbctrls::DataSource* source,
                                                             dbctrls::DataSource* packages) {
    TTrafficPage p{};
    p.page = b.Page(pcVertrag, QStringLiteral("Traffic"));
    p.insert =
        RowAction(this, QString::fromUtf8("Einfügen"), "acTrafficEinfuegen", traffic, &db::DataSet::append);
    p.edit =
        RowAction(this, QStringLiteral("Bearbeiten"), "acTrafficBearbeiten", traffic, &db::DataSet::edit);
    p.remove =
        RowAction(this, QString::fromUtf8("Löschen"), "acTrafficLoeschen", traffic, &db::DataSet::remove);
    p.grid = b.List(source, {{"MONAT", QStringLiteral("Monat"), 130},
                             {"ANZAHLMB", QStringLiteral("AnzahlMB"), 110},
                             {"ABGERECHNET", QStringLiteral("Abgerechnet"), 90},
                             {"ABGERECHNETAM", QStringLiteral("Abgerechnet Am"), 110}});
    p.grid->setObjectName(QStringLiteral("dbgTraffic"));
    p.grid->setEditable(true);
    // The editor yields a month and a year, but the column holds a full date. For a table prepared
    // by DeclareTrafficTable, beforePost sets the day to the first.
    dbctrls::SetMonthColumn(*p.grid, QStringLiteral("MONAT"));
    dbctrls::SetPickListColumn(*p.grid, QStringLiteral("ABGERECHNET"),
                               {QStringLiteral("j"), QStringLiteral("n")});
    b.Box(QStringLiteral("Traffic"), p.grid, 0, 0);
    b.Group(QStringLiteral("Traffic-Paket"), 1, 0);
    b.Add(QStringLiteral("Traffic-Paket"),
          b.Lookup("TRAFFICPAKET", packages, "TRAFFICPAKET_ID", "BEZEICHNUNG"));
    b.Buttons({p.insert, p.edit, p.remove});
    b.EndPage(0);
    return p;
}

// Fields fill the grid from left to right, four to a row, each taking one column for the label and
// one for the edit. The sixth field is added with m_searchFields at 5, which gives column (5 % 4)
// * 2 = 2 and row 5 / 4 = 1, so its edit sits in column 3.
QLineEdit* TfmVertragsBasis::AddSearchField(const QString& caption, const char* name, Qt::Key key) {
    auto* e = new QLineEdit(gbSuchen);
    e->setObjectName(QLatin1String(name));
    auto* l = new QLabel(caption, gbSuchen);
    l->setBuddy(e);
    const int column = (m_searchFields % 4) * 2, row = m_searchFields / 4;
    m_searchGrid->addWidget(l, row, column, Qt::AlignRight);
    m_searchGrid->addWidget(e, row, column + 1);
    ++m_searchFields;
    auto* a = new QAction(this);
    // Shift keeps these keys apart from the window's own: a field on F5 is reached with Shift+F5,
    // while plain F5 remains the search action.
    a->setShortcut(QKeySequence(Qt::SHIFT | key));
    connect(a, &QAction::triggered, e, [e] { e->setFocus(); });
    addAction(a);
    return e;
}

// Asks in order and stops at the first answer other than Yes, so the second question appears only
// after the backup was confirmed.
bool TfmVertragsBasis::ConfirmPriceReorganisation() {
    for (const QString& q : {QStringLiteral("Haben Sie eine Sicherheitskopie Ihrer Datenbank angelegt ?"),
                             QStringLiteral("Wollen Sie wirklich ALLE VK-Preise neu erstellen?")})
        if (vcl::MessageDlg(q, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) != vcl::mrYes)
            return false;
    return true;
}

// Relies on the menu bar that BuildFrame made in the constructor. Menus appear in the order they
// are added, so this one lands behind the object menu.
QMenu* TfmVertragsBasis::ToolsMenu() {
    if (!mnTools) mnTools = findChild<QMenuBar*>()->addMenu(QStringLiteral("Tools"));
    return mnTools;
}

// Has to be the last step of the derived constructor. Tabs stand in the order they are added,
// which puts the change log behind the form's own pages. The closing UpdateControls is virtual and
// already reaches the override of the class whose constructor is running, so whatever that
// override touches must exist by now.
void TfmVertragsBasis::FinishLayout(int height, int heightWithSearch) {
    m_height = height;
    m_heightWithSearch = heightWithSearch;
    resize(1040, height);
    // Made without a parent; addTab below hands it over to pcVertrag.
    tsAenderungen = new QWidget;
    tsAenderungen->setObjectName(QStringLiteral("tsAenderungen"));
    auto* l = new QVBoxLayout(tsAenderungen);
    dbgAenderungen = new dbctrls::DBGrid(tsAenderungen);
    dbgAenderungen->setObjectName(QStringLiteral("dbgAenderungen"));
    dbgAenderungen->setDataSource(dmBasis->dsChangelog);
    // Makes a column that belongs to the grid but is not displayed, used for the ids and the table
    // name.
    auto hidden = [](const char* f) {
        dbctrls::DBGridColumn c{QLatin1String(f)};
        c.visible = false;
        return c;
    };
    dbgAenderungen->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("CHANGEDATE"), QStringLiteral("Zeitpunkt"), 130),
         dbctrls::DBGridColumn(QStringLiteral("RECORD_VER"), QStringLiteral("Version"), 60),
         dbctrls::DBGridColumn(QStringLiteral("USER_LOGIN"), QStringLiteral("Benutzer"), 90),
         dbctrls::DBGridColumn(QStringLiteral("CONTEXT"), QStringLiteral("Kontext"), 110),
         dbctrls::DBGridColumn(QStringLiteral("FIELDNAME"), QStringLiteral("Feld"), 140),
         dbctrls::DBGridColumn(QStringLiteral("OLDVALUE"), QStringLiteral("Alter Wert"), 150),
         dbctrls::DBGridColumn(QStringLiteral("NEWVALUE"), QStringLiteral("Neuer Wert"), 150),
         hidden("RECORD_ID"), hidden("PARENT_ID"), hidden("TABLENAME")});
    l->addWidget(dbgAenderungen);
    pcVertrag->addTab(tsAenderungen, S("Änderungen"));
    // The log is queried on the first visit to its tab, which spares the query when nobody looks.
    // The module's OpenData leaves it closed because its tag is not 0. Without a database nothing
    // is opened, and a later visit tries again.
    connect(pcVertrag, &QTabWidget::currentChanged, this, [this](int i) {
        if (pcVertrag->widget(i) == tsAenderungen && Database() && !dmBasis->qryChangelog->active())
            dbctrls::runGuarded([this] { dmBasis->qryChangelog->open(); });
    });
    UpdateControls();
}

// ---- pieces of the pages -----------------------------------------------------------------------

void TfmVertragsBasis::CustomerBox(TFormBuilder& b, int row, int column) {
    // The labels are not bound to data: ShowCustomer writes them when the module emits
    // customerChanged. Until a form calls this helper, lbKundeNr and acKundeWaehlen stay null, and
    // that is what ShowCustomer and UpdateControls test to see whether the box exists.
    b.Group(QStringLiteral("Kunde"), row, column);
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lbKundeNr = label("lbKundeNr");
    lbKundeFirma = label("lbKundeFirma");
    lbKundeName = label("lbKundeName");
    lbKundeAnschrift = label("lbKundeAnschrift");
    b.Add(QStringLiteral("Kunden-Nr."), lbKundeNr);
    b.Add(QStringLiteral("Firma"), lbKundeFirma);
    b.Add(QStringLiteral("Name"), lbKundeName);
    b.Add(QStringLiteral("Anschrift"), lbKundeAnschrift);
    acKundeWaehlen = new QAction(S("Kunde wählen..."), this);
    acKundeWaehlen->setObjectName(QStringLiteral("acKundeWaehlen"));
    connect(acKundeWaehlen, &QAction::triggered, this,
            [this] { dbctrls::runGuarded([this] { PickCustomer(); }); });
    b.Add({}, ActionButton(acKundeWaehlen, this));
}

// Because the column holds a position in IntervalTexts(), reordering that list or inserting into
// its middle would give saved contracts another interval.
dbctrls::DBComboBox* TfmVertragsBasis::IntervalCombo(TFormBuilder& b, const char* field, const char* name) {
    dbctrls::DBComboBox* c = b.Combo(field, TdmVertragsBasis::IntervalTexts(), true);
    c->setObjectName(QLatin1String(name));
    return c;
}

// The label starts empty. Its entry in m_margins is what makes ShowMargins recompute it from the
// two columns.
QLabel* TfmVertragsBasis::MarginLabel(const QString& purchaseField, const QString& saleField) {
    auto* l = new QLabel(this);
    l->setMinimumWidth(60);
    m_margins.append({l, purchaseField, saleField});
    return l;
}

// Rows added with an empty caption hold check boxes, which carry their own text.
dbctrls::DBComboBox* TfmVertragsBasis::BillingGroup(TFormBuilder& b, int row, int column) {
    b.Group(QStringLiteral("Abrechnung"), row, column);
    b.Add(QStringLiteral("Eingerichtet am"), b.Date("EINGERICHTET_AM"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.Date("ABGERECHNET_BIS"));
    b.Add({}, b.Check("ZAHLUNGSPFLICHTIG", QStringLiteral("Zahlungspflichtig ?")));
    dbctrls::DBComboBox* interval = IntervalCombo(b, "ZAHLUNGSINTERVALL", "comboZahlungsintervall");
    b.Add(QStringLiteral("Zahlungsintervall"), interval);
    b.Add({}, SetupBilledRow(b));
    b.Add({}, CancelledRow(b));
    return interval;
}

// margins and captions run in parallel: pair i appears under captions.at(i), so captions needs at
// least as many entries as margins. Label names count from 1, so the pair at index 0 gets
// lbMarge1.
QList<QLabel*> TfmVertragsBasis::MarginPriceRows(TFormBuilder& b,
                                                 const QList<QPair<QString, QString>>& margins,
                                                 const QStringList& captions) {
    QList<QLabel*> labels;
    for (int i = 0; i < margins.size(); ++i) {
        const auto& [purchase, sale] = margins.at(i);
        QLabel* margin = MarginLabel(purchase, sale);
        margin->setObjectName(QStringLiteral("lbMarge%1").arg(i + 1));
        labels << margin;
        // The Latin-1 bytes are a temporary that lives until the end of this statement, so the
        // pointer is valid during the call to Edit.
        dbctrls::DBEdit* price = b.Edit(sale.toLatin1().constData(), 110);
        // The amount stays readable however narrow the group.
        price->setMinimumWidth(110);
        b.Add(captions.at(i), b.Row({price, new QLabel(QStringLiteral("Marge:")), margin}));
    }
    return labels;
}

QWidget* TfmVertragsBasis::CancelledRow(TFormBuilder& b) {
    // Not bound: a click asks first (the module writes the column), then the box shows it.
    cbGekuendigt = new QCheckBox(QStringLiteral("Gekündigt ?"), this);
    cbGekuendigt->setObjectName(QStringLiteral("cbGekuendigt"));
    // clicked comes from the user and not from setChecked, so UpdateControls can set the box
    // without asking the question again. The UpdateControls afterwards puts the box back to the
    // stored value when the question was declined or SetCancelled failed.
    connect(cbGekuendigt, &QCheckBox::clicked, this, [this](bool on) {
        dbctrls::runGuarded([&] { dmBasis->SetCancelled(on); });
        UpdateControls();
    });
    return b.Row({cbGekuendigt, b.Date("KUENDIGUNG_DATUM")});
}

QWidget* TfmVertragsBasis::SetupBilledRow(TFormBuilder& b) {
    dbctrls::DBCheckBox* box = nullptr;
    QWidget* check = b.Check("EINRICHTUNG_ABGERECHNET", QStringLiteral("Einrichtung abgerechnet ?"), &box);
    dbctrls::TDBDateTimePicker* date = b.Date("EINRICHTUNG_ABGERECHNETAM");
    // The box is bound to its column, yet the click also goes to the module, because ticking has
    // to fill in the date as well.
    connect(box, &QCheckBox::clicked, this, [this](bool on) {
        if (dmBasis->MainTable->isEditing()) dbctrls::runGuarded([&] { dmBasis->SetSetupBilled(on); });
    });
    // Kept as a pair so that UpdateControls can let the date follow its box.
    m_setupBilled.append({box, date});
    return b.Row({check, date});
}

// Only the display is masked: the echo mode changes what is painted, while the edit's text stays
// the real value. The reveal action is a child of the edit and goes away with it.
QWidget* TfmVertragsBasis::SecretEdit(TFormBuilder& b, const char* field) {
    dbctrls::DBEdit* e = b.Edit(field);
    e->setEchoMode(QLineEdit::Password);
    auto* reveal = new QAction(QStringLiteral("Anzeigen"), e);
    reveal->setCheckable(true);
    reveal->setObjectName(QStringLiteral("acAnzeigen_") + QLatin1String(field));
    connect(reveal, &QAction::toggled, e,
            [e](bool on) { e->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    return b.Row({e, ActionButton(reveal, this)});
}

// ---- base-form steps ---------------------------------------------------------------------------

void TfmVertragsBasis::CreateOnDatabase(db::Database* database, bool openData) {
    // The module's datasets get their database before the base step, so they are attached by the
    // time the form opens anything.
    dmBasis->SetDatabase(database);
    TQuandrelForm::CreateOnDatabase(database, openData);
}

db::DataSet* TfmVertragsBasis::ScriptDataSet() {
    return dmBasis->MainTable;
}

void TfmVertragsBasis::SetReportVariables() {
    // The variable is entered under its name in capitals. With no current contract CurrentKey
    // gives 0, and the report then receives 0.
    report::Report::globalVariables().insert(m_reportVariable.toUpper(), dmBasis->CurrentKey());
}

void TfmVertragsBasis::OpenData() {
    // With false the module leaves the index query closed; it is opened two lines further down,
    // after the base step, unless it is already active. The labels and the enabling come last
    // because they read the opened tables.
    dmBasis->OpenData(false);
    TQuandrelForm::OpenData();
    if (dmBasis->ibqryIndex && !dmBasis->ibqryIndex->active()) dmBasis->ibqryIndex->open();
    ShowCustomer();
    UpdateControls();
}

// The condition replaces whatever search was in force. Opening the data first means it is applied
// to a list that is already set up.
void TfmVertragsBasis::OpenOn(const QString& condition) {
    if (!DataOpened()) OpenData();
    dmBasis->ApplySearch(condition);
}

// ---- search, print, enabling -------------------------------------------------------------------

void TfmVertragsBasis::SearchTimerTimer() {
    // ShowSearch calls this directly, so a timeout may still be pending; without the stop it would
    // repeat the same search.
    SearchTimer->stop();
    // A search reopens or filters the list and could take the user off the record being edited, so
    // it is dropped during editing.
    if (dmBasis->MainTable->isEditing() || !Database()) return;
    if (!DataOpened()) OpenData();
    RunSearch();
}

void TfmVertragsBasis::ShowSearch(bool on) {
    acSearch->setChecked(on);
    gbSuchen->setVisible(on);
    // The width stays as the user left it; the height switches between the two values given to
    // FinishLayout.
    if (isVisible()) resize(width(), on ? m_heightWithSearch : m_height);
    if (on) {
        // Lets the box and the new size be painted before the search, which may hold up the window
        // for a moment.
        QCoreApplication::processEvents();
        SearchTimerTimer();
    } else {
        // Lists all rows again and returns to the contract that was current.
        dmBasis->ClearSearch();
    }
}

void TfmVertragsBasis::Print() {
    // The key has to be in the global variables before the preview starts, since the template
    // takes it from there. With no report module nothing is previewed.
    SetReportVariables();
    if (fmReport) fmReport->PreviewReport(m_reportFile);
}

// Derives the enabling afresh from the state of the main table and remembers nothing, so it may be
// called as often as needed and from several signals for one change.
void TfmVertragsBasis::UpdateControls() {
    db::DataSet* main = dmBasis->MainTable;
    const bool editing = main->isEditing();
    // The change log is left out, because its page is for reading whether or not the contract is
    // being edited.
    for (int i = 0; i < pcVertrag->count(); ++i)
        if (pcVertrag->widget(i) != tsAenderungen) SetControlsEditable(pcVertrag->widget(i), editing);
    acSearch->setEnabled(!editing);
    // Printing needs a current contract that is not being edited.
    acDrucken->setEnabled(!editing && main->active() && !main->isEmpty());
    if (acKundeWaehlen) acKundeWaehlen->setEnabled(editing);
    // A first record being inserted counts as well, even though the table may still report itself
    // empty.
    const bool active = main->active() && (!main->isEmpty() || editing);
    if (cbGekuendigt) {
        // Showing the stored flag must not look like a change made by the user, so the box sends
        // no signals during the update.
        const QSignalBlocker block(cbGekuendigt);
        db::Field* f = active ? main->findField(QStringLiteral("GEKUENDIGT")) : nullptr;
        cbGekuendigt->setChecked(f && f->asString() == QLatin1String("j"));
        cbGekuendigt->setEnabled(editing);
    }
    // Comes after the loop over the pages, which has just set these dates along with everything
    // else on their page. In the reverse order the tick would have no effect.
    for (const auto& [box, date] : m_setupBilled)
        date->setEnabled(editing && box->isChecked());
}

void TfmVertragsBasis::ShowCustomer() {
    // Forms without the customer box stop here; CustomerBox creates the four labels together, so
    // testing one is enough.
    if (!lbKundeNr) return;
    db::DataSet* k = dmBasis->IBKundeTable;
    const bool row = k->active() && !k->isEmpty();
    // With no customer row the texts become empty, so the previous customer does not stay on
    // screen.
    auto text = [&](const char* f) { return row ? k->fieldByName(QLatin1String(f))->asString() : QString(); };
    lbKundeNr->setText(text("KUNDENNR"));
    lbKundeFirma->setText(text("FIRMA"));
    lbKundeName->setText(text("NAME"));
    // The module separates the address lines with CR and LF; the label gets plain LF.
    lbKundeAnschrift->setText(
        dmBasis->CustomerAddressText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TfmVertragsBasis::ShowMargins() {
    // Without a current record the labels keep their last text. An insert into an empty table does
    // count as a record.
    if (!dmBasis->MainTable->active() || (dmBasis->MainTable->isEmpty() && !dmBasis->MainTable->isEditing()))
        return;
    // Both rates hold for the whole contract, so they are fetched once and reused for each label.
    const double rate = dmBasis->PurchaseRate(), home = dmBasis->DefaultRateToEuro();
    for (const auto& [label, purchase, sale] : m_margins)
        ShowMargin(*dmBasis->MainDataSource, purchase, sale, label, rate, home);
}

void TfmVertragsBasis::PickCustomer() {
    db::DataSet* main = dmBasis->MainTable;
    if (!main->isEditing()) return;
    // The present number goes to the dialog along with the variable for the chosen one, which is
    // used only when the dialog returns true.
    const int current = main->fieldByName(dmBasis->Art().customerField)->asInteger();
    int kundenNr = 0;
    if (!TfmAdressen::PickCustomer(Database(), current, kundenNr)) return;
    // TakeCustomer is virtual, so a derived module can also fill in defaults of the customer. A
    // number below 1 makes it throw, and the guard around the menu action catches that.
    dmBasis->TakeCustomer(kundenNr);
}
