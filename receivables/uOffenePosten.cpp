/*
 * Builds the window for open items and links its controls to the data module dm, which holds the
 * tables and the business rules. Actions and buttons call dm or change the filter of its item
 * table; changes of state, record or closed flag come back as signals and end in UpdateActions,
 * which decides what can be used. Search input runs through SearchTimer into SearchTimerTimer,
 * where the fields become one filter condition. The data module must get its database before
 * anything is opened, so CreateOnDatabase sets it ahead of the inherited call.
 */
#include "receivables/uOffenePosten.h"

#include "core/uApplication.h"
#include "core/uCustomActions.h"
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
#include "platform/vcl/Dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// Decodes the literal as UTF-8 at run time, for texts holding umlauts or ß.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// F8 through the action list: a closed item is not deleted, and the clerk is told why.
class TOPDelete : public TQdrDataSetDelete {
public:
    // The form is kept a second time with its own type because Execute needs its dm; the pointer
    // does not own the form.
    TOPDelete(TfmOffenePostenVerwaltung* w, dbctrls::DataSource* s) : TQdrDataSetDelete(w, s), m_w(w) {}
    void Execute() override {
        // The check reads the current record, so it has to come before the inherited step: once
        // that has run, the item may be gone.
        const QString refusal = m_w->dm->DeleteRefusal();
        if (!refusal.isEmpty()) {
            vcl::MessageDlg(refusal, vcl::MsgDlgType::Information, vcl::mbOK);
            return;
        }
        TQdrDataSetDelete::Execute();
    }

private:
    TfmOffenePostenVerwaltung* m_w;
};
} // namespace

// The order matters: dm supplies the data sources for actions and controls, acDeleteZahlung must
// exist before BuildPages puts it on a page, and the signals are connected last because
// UpdateActions touches controls from both build methods.
TfmOffenePostenVerwaltung::TfmOffenePostenVerwaltung(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmOffenePostenVerwaltung"));
    setWindowTitle(QStringLiteral("Offene Posten Verwalten"));
    dm = new TdmOffenePostenVerwaltung(this);
    // A second name for the module's table, not a second table; dm keeps the ownership.
    IBOffenePostenTable = dm->IBOffenePostenTable;
    auto* root = new QVBoxLayout(this);

    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    QMenu* mnOP = bar->addMenu(QStringLiteral("&Offener Posten"));
    QMenu* mnTools = bar->addMenu(QStringLiteral("&Tools"));
    const QString lock = QStringLiteral("OPNR");
    auto* acInsert = new TQdrDatasetInsert(this, dm->OffenePostenDataSource);
    auto* acEdit = new TQdrDataSetEdit(this, dm->OffenePostenDataSource);
    acEdit->LockField = lock;
    auto* acPost = new TQdrDataSetPost(this, dm->OffenePostenDataSource);
    acPost->LockField = lock;
    // LockField is set through the typed pointer, since the member acDelete is a plain QAction and
    // does not offer it.
    auto* del = new TOPDelete(this, dm->OffenePostenDataSource);
    del->LockField = lock;
    acDelete = del;
    acDelete->setObjectName(QStringLiteral("acDelete"));
    auto* acCancel = new TQdrDatasetCancel(this, dm->OffenePostenDataSource);
    acCancel->LockField = lock;
    acSearch = new QAction(QStringLiteral("Suchen"), this);
    acSearch->setObjectName(QStringLiteral("acSearch"));
    acSearch->setShortcut(QKeySequence(Qt::Key_F5));
    acSearch->setCheckable(true);
    // triggered rather than toggled: ShowSearchPanel calls setChecked itself, which emits toggled
    // but not triggered, so the panel is not switched a second time.
    connect(acSearch, &QAction::triggered, this,
            [this](bool on) { RunGuarded([&] { ShowSearchPanel(on); }); });
    // Registered on the window as well, so F5 does not hang on the menu or the tool button alone.
    addAction(acSearch);
    acGuthabenKonto = new QAction(QStringLiteral("Auf Guthabenkonto buchen"), this);
    acGuthabenKonto->setObjectName(QStringLiteral("acGuthabenKonto"));
    connect(acGuthabenKonto, &QAction::triggered, this, [this] {
        RunGuarded([&] {
            dm->BookOntoCreditAccount();
            // A booked item may no longer qualify for a booking, so the actions are evaluated
            // again right after it.
            UpdateActions();
        });
    });
    acDeleteZahlung = new QAction(S("Zahlung löschen"), this);
    acDeleteZahlung->setObjectName(QStringLiteral("acDeleteZahlung"));
    connect(acDeleteZahlung, &QAction::triggered, this, [this] {
        RunGuarded([&] {
            // The text is empty as long as payments remain or there was nothing to delete; the
            // message appears after the last payment has gone.
            const QString notice = dm->DeleteCurrentPayment();
            if (!notice.isEmpty()) vcl::MessageDlg(notice, vcl::MsgDlgType::Warning, vcl::mbOK);
        });
    });
    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel})
        mnOP->addAction(a);
    mnOP->addSeparator();
    mnOP->addAction(acSearch);
    mnTools->addAction(acGuthabenKonto);

    auto* tools = new QHBoxLayout;
    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel, acSearch})
        tools->addWidget(ActionButton(a, this));
    tools->addStretch();
    root->addLayout(tools);

    // Creates pnSearch, so it has to run before the panel is put into the layout.
    BuildSearchPanel();
    root->addWidget(pnSearch);
    auto* split = new QSplitter(this);
    pcOP = new QTabWidget(split);
    pcOP->setObjectName(QStringLiteral("pcOP"));
    TFormBuilder list(this, dm->OffenePostenDataSource);
    dbgOP = list.List(dm->OffenePostenDataSource, {{"Anzeige", QStringLiteral("Offene Posten"), 320}});
    dbgOP->setParent(split);
    // The order of the two calls puts the pages on the left and the list on the right; the stretch
    // factor then gives extra width to the pages.
    split->addWidget(pcOP);
    split->addWidget(dbgOP);
    split->setStretchFactor(0, 1);
    root->addWidget(split, 1);
    BuildPages();

    // lbSkonto is created in BuildPages, so this connection cannot move above that call.
    connect(dm, &TdmOffenePostenVerwaltung::skontoChanged, lbSkonto, &QLabel::setText);
    connect(dm->OffenePostenDataSource, &dbctrls::DataSource::stateChanged, this,
            [this] { UpdateActions(); });
    connect(dm->OffenePostenDataSource, &dbctrls::DataSource::dataChanged, this, [this] { UpdateActions(); });
    // Ticking the closed box changes neither the record nor the editing state, yet it decides
    // whether the paid date can be entered, so this one field is watched separately.
    connect(IBOffenePostenTable, &db::DataSet::fieldChanged, this, [this](db::Field* f) {
        if (f && f->fieldName() == QLatin1String("ABGESCHLOSSEN")) UpdateActions();
    });
    // The same height as ShowSearchPanel uses for the hidden panel; change both together.
    resize(900, 622);
}

TfmOffenePostenVerwaltung::~TfmOffenePostenVerwaltung() = default;

// Fills the three tabs through one builder that keeps the current page and group, so each Add
// lands in the group opened last. Controls that are needed later, such as btnKunde, dtpGezahltAm
// and lbSkonto, are stored in members on the way.
void TfmOffenePostenVerwaltung::BuildPages() {
    TFormBuilder b(this, dm->OffenePostenDataSource);
    b.Page(pcOP, QStringLiteral("Allgemein"));
    b.Group(QStringLiteral("Beleg"), 0, 0);
    // Counted from 0, the entries match the numbers in the data module: CanBookOntoCreditAccount
    // takes OPART 0 with BELEGTYP 1 as a customer's credit note. Reordering them here would break
    // that match.
    b.Add(QStringLiteral("Art"),
          b.Row({b.Combo("OPART", {QStringLiteral("Kunde"), QStringLiteral("Lieferant")}, true),
                 b.Combo("BELEGTYP", {QStringLiteral("Rechnung"), QStringLiteral("Gutschrift")}, true)}));
    b.Edits({{QStringLiteral("Beleg-Nr."), "BELEGNR"}, {QStringLiteral("Betrag"), "BELEGBETRAG"}});
    b.Add(QStringLiteral("Belegdatum"), b.Date("BELEGDATUM"));
    // A new currency sets off the module's exchange rate rule, which may fill the rate field below
    // and asks first when a rate other than 0 is already stored.
    b.Add(S("Währung"), b.Lookup("BELEGWAEHRUNG", dm->dsWaehrungen, "KUERZEL", "KUERZEL"));
    b.Add(QStringLiteral("Kurs"), b.Edit("BELEGWAEHRUNG_KURSZUEURO"));
    b.Add(QStringLiteral("Bisher bezahlt"), b.ReadOnlyEdit("BISHERBEZAHLT"));
    b.Add({}, b.Check("ABGESCHLOSSEN", QStringLiteral("Abgeschlossen")));
    // Kept in a member because its enabling differs from the rest of the page: it also depends on
    // the closed flag.
    dtpGezahltAm = b.Date("GEZAHLTAM");
    b.Add(QStringLiteral("Gezahlt am"), dtpGezahltAm);
    b.Group(QStringLiteral("Kunde"), 0, 1);
    btnKunde = new QPushButton(S("Kunde auswählen..."), this);
    btnKunde->setObjectName(QStringLiteral("btnKundeWaehlen"));
    // The guard matters here because TakeCustomer throws db::Error when the chosen address has no
    // valid customer number.
    connect(btnKunde, &QPushButton::clicked, this, [this] { RunGuarded([&] { btnKundeWaehlenClick(); }); });
    b.Add({}, btnKunde);
    // These are the item's own columns, a copy taken when the customer was chosen, so later
    // changes to the address do not reach them.
    b.Edits({{QStringLiteral("Kunden-Nr."), "KUNDENNR"},
             {QStringLiteral("Firma"), "KUNDENFIRMA"},
             {QStringLiteral("Name"), "KUNDENNAME"},
             {S("Straße"), "KUNDENSTRASSE"},
             {QStringLiteral("PLZ / Ort"), "KUNDENPLZORT"},
             {QStringLiteral("Land"), "KUNDENLAND"},
             {QStringLiteral("USt-Id"), "KUNDENUMSTID"}});
    b.Group(QStringLiteral("Zahlung"), 1, 0, 2);
    b.Add(QStringLiteral("Zahlungsart"),
          b.Lookup("ZAHLUNGSART", dm->dsZahlungsarten, "ZAHLUNGSART", "BESCHREIBUNG"));
    // Changing the net days recalculates the due date next to it, so a due date typed by hand
    // lasts until the days or the document date change again.
    b.Add(QStringLiteral("Tage netto / fällig am"), b.Row({b.Edit("TAGENETTO", 50), b.Date("FAELLIGAM")}));
    b.Add(QStringLiteral("Skonto % / Tage"), b.Row({b.Edit("SKONTOSATZ", 60), b.Edit("SKONTOTAGE", 50)}));
    // Not bound to a field: the text is computed by the module and arrives through skontoChanged.
    lbSkonto = new QLabel(this);
    lbSkonto->setObjectName(QStringLiteral("lbSkonto"));
    b.Add({}, lbSkonto);
    b.Add({}, b.Row({b.Check("LASTSCHRIFT", S("Lastschrift / DTA-Überw.")),
                     b.Check("ABBUCHUNG", QStringLiteral("Abbuchung")),
                     b.Check("KREDITKARTE", QStringLiteral("Kreditkarte"))}));
    b.EndPage();

    b.Page(pcOP, QStringLiteral("Zahlungen"));
    // The list uses the payments' own data source, not the item source given to the builder.
    dbgZahlungen = b.List(dm->dsZahlungen, {{"DATUM", QStringLiteral("Datum"), 80},
                                            {"BUCHUNGSTYP", QStringLiteral("Typ"), 40},
                                            {"BETRAG", QStringLiteral("Betrag"), 80},
                                            {"WAEHRUNG", S("Währung"), 50},
                                            {"GELDKONTO_ID", QStringLiteral("GK"), 40},
                                            {"AUSGEBUCHT", QStringLiteral("Ausgebucht"), 70},
                                            {"BESCHREIBUNG", QStringLiteral("Beschreibung"), 220}});
    b.Box(QStringLiteral("Zahlungen"), dbgZahlungen, 0, 0);
    b.Column(1, 0);
    b.Buttons({acDeleteZahlung});
    b.EndPage(0);

    b.Page(pcOP, QStringLiteral("Mahnwesen"));
    b.Group(QStringLiteral("Mahnwesen"), 0, 0);
    b.Add(QStringLiteral("Mahnstufe"), b.ReadOnlyEdit("MAHNSTUFE", 50));
    b.Add(S("Nächste Mahnung"), b.ReadOnlyEdit("NAECHSTEMAHNUNG"));
    // The same column as on the first tab, so both controls edit one value.
    b.Add(S("Fällig am"), b.Date("FAELLIGAM"));
    b.Add(QStringLiteral("Nicht mahnen bis"), b.Date("NICHTMAHNEN_BIS"));
    b.Checks({{"MAHNEN", QStringLiteral("Mahnen")},
              {"MAHNGEBUEHRBERECHNEN", S("Mahngebühren einfordern ?")},
              {"RLV_BERECHNEN", S("RLV-Gebühren einfordern")},
              {"UNEINBRINGLICH", QStringLiteral("Uneinbringlich ?")},
              {"MAHNBESCHEID", QStringLiteral("Mahnbescheid bestellt ?")}});
    dbgMahnprotokoll =
        b.List(dm->dsMahnstufen, {{"STUFE", QStringLiteral("Stufe"), 50},
                                  {"MAHNDATUM", QStringLiteral("Datum"), 80},
                                  {"MAHNGEBUEHR", S("Gebühren"), 70},
                                  {"MAHNGEBUEHREN_GEZAHLT", S("Bezahlte Gebühren"), 110},
                                  {"VERZUGSZINSEN_BERECHNET", QStringLiteral("Verz.-Zinsen"), 80}});
    dbgMahnprotokoll->setToolTip(S("<<Doppelklick öffnet zugehörige Mahnung>>"));
    connect(dbgMahnprotokoll, &QAbstractItemView::doubleClicked, this,
            [this] { RunGuarded([&] { MahnprotokollDoubleClick(); }); });
    b.Box(QStringLiteral("Mahnprotokoll"), dbgMahnprotokoll, 0, 1);
    b.EndPage(0);
}

// Builds the hidden panel with captions in row 0 and inputs in row 1. The inputs do not search by
// themselves but restart SearchTimer, so a burst of changes ends in a single query.
void TfmOffenePostenVerwaltung::BuildSearchPanel() {
    pnSearch = new QWidget(this);
    pnSearch->setObjectName(QStringLiteral("pnSearch"));
    auto* g = new QGridLayout(pnSearch);
    // Creates one labelled input in the given grid column, with Shift plus the given key as a jump
    // to it. The F5 used for the name is therefore Shift+F5 and does not collide with the plain F5
    // of acSearch.
    auto edit = [this, g](const char* name, const QString& caption, int column, Qt::Key key) {
        auto* e = new QLineEdit(pnSearch);
        e->setObjectName(QLatin1String(name));
        g->addWidget(new QLabel(caption, pnSearch), 0, column);
        g->addWidget(e, 1, column);
        auto* jump = new QAction(this);
        jump->setShortcut(QKeySequence(Qt::SHIFT | key));
        connect(jump, &QAction::triggered, e, [e] { e->setFocus(); });
        addAction(jump);
        // start() on a running timer begins the wait anew. Letters typed at 0, 150 and 300 ms lead
        // to one search at 700 ms.
        connect(e, &QLineEdit::textChanged, this, [this] { SearchTimer->start(); });
        return e;
    };
    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    SearchTimer->setSingleShot(true);
    SearchTimer->setInterval(400);
    connect(SearchTimer, &QTimer::timeout, this, [this] { RunGuarded([&] { SearchTimerTimer(); }); });
    edBelegNr = edit("BelegNr", QStringLiteral("Beleg-Nr."), 0, Qt::Key_F2);
    cbDatum = new QCheckBox(QStringLiteral("Datum"), pnSearch);
    dtpDatum = new QDateEdit(QDate::currentDate(), pnSearch);
    dtpDatum->setObjectName(QStringLiteral("Datum"));
    dtpDatum->setCalendarPopup(true);
    dtpDatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    g->addWidget(cbDatum, 0, 1);
    g->addWidget(dtpDatum, 1, 1);
    auto* jumpDate = new QAction(this);
    jumpDate->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(jumpDate, &QAction::triggered, dtpDatum, [this] { dtpDatum->setFocus(); });
    addAction(jumpDate);
    connect(cbDatum, &QCheckBox::toggled, this, [this] { SearchTimer->start(); });
    // Connected after the start date was set, so building the panel starts no search. While
    // cbDatum is off, a changed date still starts the timer, but the condition leaves the date
    // out.
    connect(dtpDatum, &QDateEdit::dateChanged, this, [this] { SearchTimer->start(); });
    edFirma = edit("Firma", QStringLiteral("Firma"), 2, Qt::Key_F4);
    edName = edit("Name", QStringLiteral("Name"), 3, Qt::Key_F5);
    edKundenNr = edit("KundenNr", QStringLiteral("Kunden-Nr."), 4, Qt::Key_F6);
    cbAbgeschlosseneAusblenden = new QCheckBox(QStringLiteral("Abgeschlossene ausblenden"), this);
    cbAbgeschlosseneAusblenden->setObjectName(QStringLiteral("cbAbgeschlosseneAusblenden"));
    g->addWidget(cbAbgeschlosseneAusblenden, 1, 5);
    connect(cbAbgeschlosseneAusblenden, &QCheckBox::toggled, this, [this](bool on) {
        RunGuarded([&] {
            // With the panel open, the box is one of several criteria and the full condition is
            // rebuilt. isVisible is also false as long as the window itself is not shown.
            if (pnSearch->isVisible()) {
                SearchTimerTimer();
                return;
            }
            // Here the flag alone makes up the filter and replaces a condition set before, for
            // example by OpenOn.
            IBOffenePostenTable->setFilter(on ? QStringLiteral("Abgeschlossen = 'n'") : QString());
            IBOffenePostenTable->first();
        });
    });
    pnSearch->setVisible(false);
}

// Shows or hides the panel and keeps the checked state of acSearch and the window height in step;
// the panel accounts for 694 - 622 = 72 pixels. Texts from an earlier search stay in the inputs
// and apply again at once on opening.
void TfmOffenePostenVerwaltung::ShowSearchPanel(bool on) {
    pnSearch->setVisible(on);
    acSearch->setChecked(on);
    resize(width(), on ? 694 : 622);
    if (on) {
        // Setting the date can start the timer through dateChanged. The direct search that follows
        // stops it again, so opening the panel searches once.
        dtpDatum->setDate(QDate::currentDate());
        SearchTimerTimer();
    } else {
        IBOffenePostenTable->setFilter(QString());
    }
}

// Runs from the timer and also directly, from the panel and the box for closed items; stopping the
// timer first keeps a pending run from repeating the same search.
void TfmOffenePostenVerwaltung::SearchTimerTimer() {
    SearchTimer->stop();
    TOPSuche s;
    s.belegNr = edBelegNr->text();
    s.kundenNr = edKundenNr->text();
    s.firma = edFirma->text();
    s.name = edName->text();
    s.mitDatum = cbDatum->isChecked();
    s.belegDatum = dtpDatum->date();
    s.abgeschlosseneAusblenden = cbAbgeschlosseneAusblenden->isChecked();
    IBOffenePostenTable->disableControls();
    // The guard enables the controls again even if setFilter throws; without it the grids would
    // stay cut off from the table.
    const auto enable = qScopeGuard([this] { IBOffenePostenTable->enableControls(); });
    // With no criteria the condition is empty, which removes the filter.
    IBOffenePostenTable->setFilter(TdmOffenePostenVerwaltung::SearchCondition(s));
}

// Brings buttons and inputs in line with the current record and editing state. It is called on
// each signal connected in the constructor, after opening and after a booking, so it must stay
// cheap and must not change data.
void TfmOffenePostenVerwaltung::UpdateActions() {
    const bool editing = IBOffenePostenTable->isEditing();
    // Page controls take input only while the item is edited; the paid date only on a closed one.
    SetControlsEditable(pcOP, editing);
    btnKunde->setEnabled(editing);
    // Has to follow the call for the whole tab control, which also covers this date. The
    // conditions are ordered so that the field is not read unless the table is active and being
    // edited.
    dtpGezahltAm->setEnabled(editing && IBOffenePostenTable->active() &&
                             IBOffenePostenTable->fieldByName(QStringLiteral("ABGESCHLOSSEN"))->asString() ==
                                 QLatin1String("j"));
    acGuthabenKonto->setEnabled(dm->CanBookOntoCreditAccount());
    acDeleteZahlung->setEnabled(editing);
    // The search and the box below replace the table's filter, which could take the record away
    // from under an unfinished edit.
    acSearch->setEnabled(!editing);
    cbAbgeschlosseneAusblenden->setEnabled(!editing);
}

void TfmOffenePostenVerwaltung::btnKundeWaehlenClick() {
    if (!IBOffenePostenTable->isEditing()) return;
    // The qualified name is needed because this class has a CreateOnDatabase of its own that hides
    // the inherited one. The unique_ptr destroys the address window on each way out, also when
    // TakeCustomer throws.
    std::unique_ptr<TfmAdressen> w(TQuandrelForm::CreateOnDatabase<TfmAdressen>(this, Database(), true));
    if (!w->SelectAddress(IBOffenePostenTable->fieldByName(QStringLiteral("KUNDENNR"))->asInteger())) return;
    // Reads the record the address window stands on, so it must happen while that window still
    // exists.
    dm->TakeCustomer(*w->AdressenDataSource->dataSet());
}

void TfmOffenePostenVerwaltung::MahnprotokollDoubleClick() {
    db::DataSet* log = dm->ibqryMahnstufen;
    // A closed or empty log has no current row whose MAHNUNG_ID could be read.
    if (!log->active() || log->isEmpty()) return;
    if (log->fieldByName(QStringLiteral("MAHNUNG_ID"))->isNull()) {
        vcl::MessageDlg(
            S("Die zugehörige Mahnung wurde mit einer Version vor der 1.50 erstellt. Daher kann Sie "
              "nicht in der Mahnverwaltung geöffnet werden!"),
            vcl::MsgDlgType::Information, vcl::mbOK);
    }
    // The dunning letters' window comes with its own unit.
}

void TfmOffenePostenVerwaltung::CreateOnDatabase(db::Database* database, bool openData) {
    // The module's data sets need their database before the inherited call, which receives
    // openData.
    dm->SetDatabase(database);
    TQuandrelForm::CreateOnDatabase(database, openData);
}

void TfmOffenePostenVerwaltung::OpenData() {
    dm->OpenData();
    TQuandrelForm::OpenData();
    // An explicit update, so the controls are also right when opening sends no signal, for example
    // on an empty table.
    UpdateActions();
}

db::DataSet* TfmOffenePostenVerwaltung::ScriptDataSet() {
    return IBOffenePostenTable;
}

void TfmOffenePostenVerwaltung::OpenOn(const QString& condition) {
    // Set before opening, so the first read already fetches just the matching items. If the window
    // is open already, the new filter alone is enough and OpenData is not repeated.
    IBOffenePostenTable->setFilter(condition);
    if (!DataOpened()) OpenData();
}
