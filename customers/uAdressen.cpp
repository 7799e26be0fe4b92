/*
 * Builds and runs the address window: a list of names, tabbed pages for the current address and a
 * search panel. The datasets and most rules belong to the data module dm; the form copies its
 * component pointers and works on the same objects. Search texts pass through Suche and
 * SearchCondition into dm->SetIndexCondition, after which the list query is opened. In the other
 * direction, signals of the datasets call StateChanged, UpdateActions and the small display
 * methods. CreateOnDatabase has to give dm its database before any data can be opened.
 */
#include "customers/uAdressen.h"

#include "core/EditActions.h"
#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "core/uReports.h"
#include "customers/uAdressenursprung.h"
#include "customers/uBranchen.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/Text.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/report/Report.h"
#include "platform/vcl/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// PickCustomer points this at its picker window; the destructor clears it again, but only when it
// still points at the window being destroyed.
TfmAdressen* fmAdressen = nullptr;

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Saving: the module's refusal first, then the shared action; a field the database refuses is
// named as the clerk sees it.
class TAdressenPost : public TQdrDataSetPost {
public:
    TAdressenPost(TfmAdressen* w, dbctrls::DataSource* s) : TQdrDataSetPost(w, s), m_w(w) {}
    void Execute() override {
        db::DataSet* ds = DataSet();
        if (ds && ds->isEditing()) {
            // Asked only during an edit. A refusal returns before FillCOCO and the shared save, so
            // the record stays in editing as the clerk typed it.
            const QString refusal = m_w->dm->KindRefusal();
            if (!refusal.isEmpty()) {
                vcl::MessageDlg(refusal, vcl::MsgDlgType::Error, vcl::mbOK);
                return;
            }
            m_w->dm->FillCOCO();
        }
        // Read before the shared save, because the mode may have ended by the time it returns.
        // After an insert the list must not be reopened here, as EndInsertMode has already put it
        // on the new address.
        const bool inserting = m_w->InsertMode();
        try {
            TQdrDataSetPost::Execute();
        } catch (const db::FieldError& e) {
            NameFieldInError(m_w, e);
        }
        // The list shows the new name; a new address is listed by EndInsertMode.
        if (!inserting && ds && ds->state() == db::DataSetState::Browse && m_w->isVisible() && !ds->isEmpty())
            m_w->ReopenIndexOn(ds->fieldByName(QStringLiteral("ADRESSNR"))->asInteger());
    }

private:
    TfmAdressen* m_w;
};

class TAdressenDelete : public TQdrDataSetDelete {
public:
    TAdressenDelete(TfmAdressen* w, dbctrls::DataSource* s) : TQdrDataSetDelete(w, s), m_w(w) {}
    void Execute() override {
        const QString refusal = m_w->dm->DeleteRefusal();
        if (!refusal.isEmpty()) {
            vcl::MessageDlg(refusal, vcl::MsgDlgType::Error, vcl::mbOK);
            return;
        }
        db::DataSet* ds = DataSet();
        // The shared delete can return without having deleted anything. Only a smaller row count
        // shows that the address is gone, and only then is the list read again, with 0 for no
        // particular address.
        const int before = ds ? ds->recordCount() : 0;
        TQdrDataSetDelete::Execute();
        if (ds && ds->recordCount() < before) m_w->ReopenIndexOn(0);
    }

private:
    TfmAdressen* m_w;
};

// An action of a page button: "..." keeps its dots on a tool button.
QAction* dotsAction(QObject* owner, const char* name, const QString& tip) {
    auto* a = new QAction(QStringLiteral("..."), owner);
    a->setIconText(QStringLiteral("..."));
    a->setObjectName(QLatin1String(name));
    a->setToolTip(tip);
    return a;
}

// The text search fields with the column each searches; the number fields take digits only.
QList<std::pair<QLineEdit*, QString>> searchTextFields(const TfmAdressen& w) {
    // The qualified names are also the keys LimitSearchFields looks up in the lengths from
    // SearchTextLengths. A name missing there yields 0, and that field simply gets no limit.
    return {{w.edSuchMatchcode, QStringLiteral("ADRESSEN.MATCHCODE")},
            {w.edSuchEmail, QStringLiteral("ADRESSEN.EMAIL")},
            {w.edSuchFirma, QStringLiteral("ADRESSEN.FIRMA")},
            {w.edSuchName, QStringLiteral("ADRESSEN.NAME")},
            {w.edSuchPLZ, QStringLiteral("ADRESSEN.PLZ")},
            {w.edSuchOrt, QStringLiteral("ADRESSEN.ORT")},
            {w.edSuchRIPE, QStringLiteral("RIPEDATEN.RIPE_HANDLE")},
            {w.edSuchCOCO, QStringLiteral("COCODATEN.COCO_HANDLE")},
            {w.edSuchTelefon, QStringLiteral("ADRESSEN.TELEFON1")}};
}

// A longer text than the column holds would be refused by the server.
void LimitSearchFields(TfmAdressen& w, const QHash<QString, int>& lengths) {
    for (const auto& [edit, column] : searchTextFields(w))
        if (const int n = lengths.value(column); n > 0) edit->setMaxLength(n);
}

// The caption the clerk knows the field by (its label, or the label of its row).
QString searchCaption(const TfmAdressen& w, QLineEdit* edit) {
    // Postcode and town share one label, whose buddy is the postcode field, so the town is looked
    // up through its neighbour. The phone field's label has no buddy at all and ends at the fixed
    // text below.
    if (edit == w.edSuchOrt) edit = w.edSuchPLZ;
    for (const QLabel* l : w.gbSuchen->findChildren<QLabel*>())
        if (l->buddy() == edit) return l->text();
    return QStringLiteral("Tel. Nummer");
}

// True when every search text fits the database's character set; else the first field that
// does not gets the reason beside it, and the search is not run.
bool SearchTextsStorable(TfmAdressen& w) {
    // Found by its object name, which has to match the one BuildSearchPanel sets; the pointer is
    // used below without a test.
    auto* hint = w.gbSuchen->findChild<QLabel*>(QStringLiteral("lbSuchHinweis"));
    for (const auto& [edit, column] : searchTextFields(w)) {
        const QString text = edit->text();
        if (db::storableText(text)) continue;
        QString reason;
        try {
            // Called only for the error it raises: its message tells the clerk why the text cannot
            // be stored, and the converted bytes are dropped.
            db::toWire(text);
        } catch (const db::Error& e) {
            reason = e.message();
        }
        hint->setText(QStringLiteral("%1: %2").arg(searchCaption(w, edit), reason));
        hint->show();
        return false;
    }
    hint->hide();
    hint->clear();
    return true;
}
} // namespace

// ---- construction ------------------------------------------------------------------------------

TfmAdressen::TfmAdressen(QWidget* owner, TdmAdressen* dataModule)
    : TQuandrelForm(owner), dm(dataModule ? dataModule : new TdmAdressen(this)) {
    setObjectName(QStringLiteral("fmAdressen"));
    setWindowTitle(QStringLiteral("Adressverwaltung"));
    // Copies the component pointers of the data module into the form's own base part. It has to
    // come before BuildLayout and the connections below, which use these pointers by their bare
    // names.
    static_cast<TAdressenComponents&>(*this) = *dm;
    // Typing alone never starts an edit: F3 does, with its lock.
    AdressenDataSource->setAutoEdit(false);

    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    SearchTimer->setInterval(700);
    SearchTimer->setSingleShot(true);
    connect(SearchTimer, &QTimer::timeout, this, [this] { SearchTimerTimer(); });

    BuildLayout();

    connect(dm, &TdmAdressen::countChanged, this,
            [this](int count) { lbAnzahl->setText(QStringLiteral("Adressen: %1").arg(count)); });
    connect(IBAdressenTable, &db::DataSet::stateChanged, this, [this] { StateChanged(); });
    connect(IBAdressenTable, &db::DataSet::dataChanged, this, [this] {
        ShowCardExpiry();
        ShowCardType();
        UpdateActions();
    });
    // A null field means that no single field can be named, so both card displays are refreshed.
    // Otherwise each is refreshed only for its own column, while the buttons are checked again
    // after any change.
    connect(IBAdressenTable, &db::DataSet::fieldChanged, this, [this](db::Field* f) {
        if (!f || f->fieldName() == QLatin1String("KREDITKARTENGUELTIGBIS")) ShowCardExpiry();
        if (!f || f->fieldName() == QLatin1String("KREDITKARTENNR")) ShowCardType();
        UpdateActions();
    });
    // The delete and assign buttons depend on whether these tables hold rows, so a change in any
    // of them has to bring the buttons up to date.
    for (db::DataSet* t :
         {static_cast<db::DataSet*>(IBRIPETable), static_cast<db::DataSet*>(IBDenicHandleTable),
          static_cast<db::DataSet*>(IBCOCOTable), static_cast<db::DataSet*>(IBZugeordneteNLKatsTable),
          static_cast<db::DataSet*>(IBNewsletterKatTable)})
        connect(t, &db::DataSet::dataChanged, this, [this] { UpdateActions(); });
    connect(IBNewsletterKatTable, &db::DataSet::dataChanged, this, [this] { FillCategoryBox(); });
    // Needed besides the data signal, because FillCategoryBox also has to empty the box when the
    // table is closed.
    connect(IBNewsletterKatTable, &db::DataSet::stateChanged, this, [this] { FillCategoryBox(); });
    // The offered categories follow the address while their page is shown.
    connect(IBAdressenTable, &db::DataSet::dataChanged, this, [this] {
        // Other pages need no filtering, as PageShown does it when the clerk turns to this one.
        // During an edit the assign and delete buttons call the filter themselves.
        if (pcAdressen->currentWidget() == tsNewsletter && !IBAdressenTable->isEditing())
            dm->FilterNewsletterCategories();
    });
    // No signal has arrived yet, so the controls are brought into line with the closed table by
    // hand.
    StateChanged();
}

TfmAdressen::~TfmAdressen() {
    if (fmAdressen == this) fmAdressen = nullptr;
}

// Returns null when the table has no such field. Callers that use the result directly first make
// sure the address table is active.
db::Field* TfmAdressen::F(const QString& name) const {
    return IBAdressenTable->findField(name);
}

void TfmAdressen::BuildLayout() {
    resize(1260, 720);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    BuildToolBar(root);

    auto* split = new QSplitter(Qt::Horizontal, this);
    dbctrlsDatenListe = new dbctrls::DBGrid(split);
    dbctrlsDatenListe->setObjectName(QStringLiteral("dbctrlsDatenListe"));
    dbctrlsDatenListe->setDataSource(dsIndex);
    dbctrlsDatenListe->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("DISPLAYNAME"), QStringLiteral("Name / Firma"), 220)});
    // The one column takes the list's width, so long names are not cut short.
    dbctrlsDatenListe->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The action is visible only after SelectAddress has turned the window into a picker; in
    // normal use a double click does nothing.
    connect(dbctrlsDatenListe, &QAbstractItemView::doubleClicked, this, [this] {
        if (acApplySelect->isVisible()) acApplySelect->trigger();
    });
    pcAdressen = new QTabWidget(split);
    pcAdressen->setObjectName(QStringLiteral("pcAdressen"));
    // Ten pages: narrower tabs keep them all in view.
    pcAdressen->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 6px; }"));
    split->addWidget(dbctrlsDatenListe);
    split->addWidget(pcAdressen);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 1000});
    root->addWidget(split, 1);

    BuildPages();
    // Connected only after the pages exist. Adding the first tab already emits currentChanged, and
    // PageShown compares with tsNewsletter and tsCOCO, which are set while the pages are built.
    connect(pcAdressen, &QTabWidget::currentChanged, this, [this](int i) { PageShown(i); });
    BuildSearchPanel(root);
}

void TfmAdressen::BuildToolBar(QVBoxLayout* root) {
    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    mnAdresse = bar->addMenu(QStringLiteral("&Adresse"));

    auto* acInsert = new TQdrDatasetInsert(this, AdressenDataSource);
    auto* acEdit = new TQdrDataSetEdit(this, AdressenDataSource);
    acEdit->LockField = QStringLiteral("ADRESSNR");
    acPost = new TAdressenPost(this, AdressenDataSource);
    acPost->LockField = QStringLiteral("ADRESSNR");
    acDelete = new TAdressenDelete(this, AdressenDataSource);
    acDelete->LockField = QStringLiteral("ADRESSNR");
    auto* acCancel = new TQdrDatasetCancel(this, AdressenDataSource);
    acCancel->LockField = QStringLiteral("ADRESSNR");
    acStartSearch = new QAction(QStringLiteral("Suchen (Strg+Enter)"), this);
    acStartSearch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(acStartSearch, &QAction::triggered, this, [this] {
        // The search opens the data itself, but it returns early while an address is being edited
        // or when a text cannot be stored. The second step then still opens data that were closed.
        SearchTimerTimer();
        if (!DataOpened()) OpenData();
    });
    addAction(acStartSearch);
    acStartSearch->setProperty("qdrCaptionDone", true); // the caption names its keys already
    acSearch = new QAction(QStringLiteral("Suchen"), this);
    acSearch->setObjectName(QStringLiteral("acSearch"));
    acSearch->setShortcut(QKeySequence(Qt::Key_F5));
    acSearch->setCheckable(true);
    acSearch->setChecked(true);
    // Uses triggered and not toggled, so the panel follows the clerk's own action and not a
    // setChecked from code.
    connect(acSearch, &QAction::triggered, this, [this](bool on) { ShowSearchPanel(on); });
    addAction(acSearch);
    acGuthabenAuszahlen = new QAction(QStringLiteral("Guthaben auszahlen..."), this);
    acGuthabenAuszahlen->setObjectName(QStringLiteral("acGuthabenAuszahlen"));
    connect(acGuthabenAuszahlen, &QAction::triggered, this, [this] { PayOutCredits(); });
    acNurLieferanten = new QAction(QStringLiteral("Nur Lieferanten anzeigen"), this);
    acNurLieferanten->setCheckable(true);
    // This replaces the condition of the list and does not add to it. Switching it off passes an
    // empty condition, so the list shows every address and not the result of the last search.
    connect(acNurLieferanten, &QAction::toggled, this,
            [this](bool on) { ReopenIndex(on ? QStringLiteral("Lieferant = 'j'") : QString()); });
    acClose = new QAction(S("Fenster schließen"), this);
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // The menu reads the plain captions; the tool-bar buttons their own texts, which the base
    // form leaves as they are.
    acApplySelect = new QAction(S("Daten übernehmen"), this);
    acApplySelect->setIconText(S("Daten übernehmen (Alt+Eingabe)"));
    acApplySelect->setProperty("qdrCaptionDone", true);
    acApplySelect->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    acApplySelect->setVisible(false);
    // Ends the modal run with this result, which SelectAddress compares with mrOk; the cancel
    // action below ends it with the other one.
    connect(acApplySelect, &QAction::triggered, this, [this] { done(vcl::mrOk); });
    acCancelSelect = new QAction(S("Auswählen abbrechen"), this);
    acCancelSelect->setIconText(QStringLiteral("Abbrechen"));
    acCancelSelect->setVisible(false);
    connect(acCancelSelect, &QAction::triggered, this, [this] { done(vcl::mrCancel); });
    // The menu gets this action only in picker mode, so the window itself carries it for the
    // shortcut's sake.
    addAction(acApplySelect);

    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel})
        mnAdresse->addAction(a);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acSearch);
    mnAdresse->addAction(acStartSearch);
    mnAdresse->addAction(acNurLieferanten);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acGuthabenAuszahlen);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acClose);

    auto* tools = new QHBoxLayout;
    auto button = [this, tools](QAction* a) {
        QToolButton* b = ActionButton(a, this);
        tools->addWidget(b);
        return b;
    };
    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel})
        button(a);
    sepAfterKontoauszug = new QFrame(this);
    static_cast<QFrame*>(sepAfterKontoauszug)->setFrameShape(QFrame::VLine);
    tools->addWidget(sepAfterKontoauszug);
    button(acStartSearch);
    btnApplySelect = button(acApplySelect);
    btnApplySelect->setVisible(false);
    btnCancelSelect = button(acCancelSelect);
    btnCancelSelect->setVisible(false);
    tools->addStretch();
    lbAnzahl = new QLabel(this);
    lbAnzahl->setObjectName(QStringLiteral("lbAnzahl"));
    tools->addWidget(lbAnzahl);
    button(acClose);
    root->addLayout(tools);
}

void TfmAdressen::BuildPages() {
    // Bound to the address table, so every field added through it edits the current address. The
    // order of the calls is the order of the tabs: BuildHandlePages, called midway, puts its pages
    // between billing and domain defaults.
    TFormBuilder b(this, AdressenDataSource);
    b.Page(pcAdressen, QStringLiteral("Allgemein"));
    b.Group(QStringLiteral("Anschrift"), 0, 0);
    auto* anrede =
        b.Combo("ANREDE", {QStringLiteral("Firma"), QStringLiteral("Herr"), QStringLiteral("Frau")});
    anrede->setMinimumWidth(110);
    edMatchcode = b.Edit("MATCHCODE", 140);
    // The search field for this column turns its text into capitals as well, so both sides have to
    // stay that way for a case-sensitive search to match.
    edMatchcode->setCharCase(dbctrls::CharCase::Upper);
    b.Add(QStringLiteral("Anrede"), b.Row({anrede, new QLabel(QStringLiteral("Matchcode:")), edMatchcode}));
    b.Edits({{QStringLiteral("Firma"), "FIRMA"},
             {QStringLiteral("Firma 2"), "FIRMA2"},
             {QStringLiteral("Name"), "NAME"},
             {S("Straße"), "STRASSE"}});
    b.Add(QStringLiteral("LKZ / PLZ / Ort"),
          b.Row({b.Edit("LANDESKENNZAHL", 40), b.Edit("PLZ", 70), b.Edit("ORT")}));
    b.Add(QStringLiteral("Briefanrede"), b.Edit("BRIEFANREDE"));
    b.Group(QStringLiteral("Kommunikation"), 0, 1);
    b.Edits({{QStringLiteral("Telefon 1"), "TELEFON1"},
             {QStringLiteral("Telefon 2"), "TELEFON2"},
             {QStringLiteral("Mobil"), "MOBIL"},
             {QStringLiteral("Telefax"), "TELEFAX"},
             {QStringLiteral("eMail"), "EMAIL"},
             {QStringLiteral("Beleg-eMail"), "BELEG_EMAILADRESSE"},
             {QStringLiteral("Homepage"), "HOMEPAGE"}});
    b.Group(QStringLiteral("Adressart"), 1, 0);
    b.Add(QStringLiteral("Kunden-Nr."),
          b.Row({b.ReadOnlyEdit("KUNDENNR", 100), b.Check("KUNDE", QStringLiteral("Kunde"))}));
    b.Add(QStringLiteral("Lieferanten-Nr."),
          b.Row({b.ReadOnlyEdit("LIEFERANTENNR", 100), b.Check("LIEFERANT", QStringLiteral("Lieferant"))}));
    b.Add(QStringLiteral("Reseller-Nr."),
          b.Row({b.ReadOnlyEdit("RESELLERNR", 100), b.Check("RESELLER", QStringLiteral("Reseller"))}));
    b.Add(QStringLiteral("Zugeordneter Reseller"),
          b.Lookup("ZUGEORDNETER_RESELLER", dsReseller, "RESELLERNR", "DISPLAYNAME"));
    cbStatus = b.Combo("STATUS", TdmAdressen::StatusTexts(), true);
    cbStatus->setObjectName(QStringLiteral("cbStatus"));
    b.Add(QStringLiteral("Status"), cbStatus);
    b.Group(QStringLiteral("Kennzeichen"), 1, 1);
    b.Checks({{"LIEFERSPERRE", QStringLiteral("Liefersperre")},
              {"POSTANSCHRIFT_FALSCH", QStringLiteral("Postanschrift falsch")},
              {"RECHNUNGPERMAIL", QStringLiteral("Belege per eMail")},
              {"RECHNUNGPERDRUCK", QStringLiteral("Belege per Druck")}});
    b.EndPage();

    b.Page(pcAdressen, QStringLiteral("Bank / Zahlung"));
    b.Group(QStringLiteral("Bankverbindung"), 0, 0);
    b.Add(QStringLiteral("Kontoinhaber"), b.Edit("BANKDATEN_INHABER"));
    b.Add(QStringLiteral("Bankname"), b.Edit("BANKDATEN_BANKNAME"));
    edBLZ = b.Edit("BANKDATEN_BLZ", 100);
    edKontoNr = b.Edit("BANKDATEN_KONTONR", 120);
    // Only digits reach the field: blanks, letters and punctuation are swallowed.
    edBLZ->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edBLZ));
    edKontoNr->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,11}")), edKontoNr));
    b.Add(QStringLiteral("BLZ / Konto-Nr."), b.Row({edBLZ, edKontoNr}));
    b.Add(QStringLiteral("IBAN"), b.Edit("BANKDATEN_IBAN"));
    b.Add(QStringLiteral("SWIFT"), b.Edit("BANKDATEN_SWIFT", 120));
    b.Group(QStringLiteral("Kreditkarte"), 0, 1);
    b.Add(QStringLiteral("Karteninhaber"), b.Edit("KREDITKARTENINHABER"));
    edKreditkartenNr = b.Edit("KREDITKARTENNR", 170);
    // Not bound to a column: ShowCardType works out its text from the card number whenever the
    // record or that field changes.
    lbKreditkartenTyp = new QLabel;
    lbKreditkartenTyp->setObjectName(QStringLiteral("lbKreditkartenTyp"));
    b.Add(QStringLiteral("Karten-Nr."), b.Row({edKreditkartenNr, lbKreditkartenTyp}));
    // Month and year are typed apart; each change writes the column at once.
    edKKMonat = new QLineEdit;
    edKKMonat->setObjectName(QStringLiteral("edKKMonat"));
    edKKMonat->setMaximumWidth(40);
    edKKJahr = new QLineEdit;
    edKKJahr->setObjectName(QStringLiteral("edKKJahr"));
    edKKJahr->setMaximumWidth(40);
    b.Add(S("Gültig bis (MM-JJ)"), b.Row({edKKMonat, new QLabel(QStringLiteral("-")), edKKJahr}));
    b.Group(QStringLiteral("Zahlung"), 1, 0);
    b.Add(QStringLiteral("Zahlungsart"),
          b.Lookup("ZAHLUNGSART", dsZahlungsarten, "ZAHLUNGSART", "BESCHREIBUNG"));
    cbZahlungsintervall = b.Combo("ZAHLUNGSINTERVALL", PaymentIntervalTexts(), true);
    cbZahlungsintervall->setObjectName(QStringLiteral("cbZahlungsintervall"));
    b.Add(QStringLiteral("Zahlungsintervall"), cbZahlungsintervall);
    b.Add(S("Währung"), b.Lookup("WAEHRUNG_VK", dsWaehrungen, "KUERZEL", "BEZEICHNUNG"));
    b.Add(QStringLiteral("Kreditlimit"), b.Edit("KREDITLIMIT", 120));
    b.Add(QStringLiteral("Abrechnungstag"), b.Edit("ABRECHNUNGSTAG", 50));
    b.Add({}, b.Check("MAHNEN", QStringLiteral("Kunde wird gemahnt")));
    b.Add(QStringLiteral("Mahnart"), b.Lookup("MAHNART", dsMahnarten, "MAHNARTEN_ID", "BESCHREIBUNG"));
    b.Group(QStringLiteral("Steuer und Preise"), 1, 1);
    b.Add(QStringLiteral("USt-ID"), b.Edit("USTID"));
    b.Add(QStringLiteral("Steuernummer"), b.Edit("STEUERNUMMER"));
    b.Checks({{"OHNEMWST", QStringLiteral("ohne MwSt.")},
              {"BRUTTOBELEGE", QStringLiteral("Bruttobelege")},
              {"RESELLERPREISE", QStringLiteral("Resellerpreise")},
              {"HAT_RABATTE", QStringLiteral("automatische Rabatte")}});
    b.Add(QStringLiteral("Genereller Rabatt (%)"), b.Edit("GENERELLER_RABATT", 80));
    b.Add({}, b.Check("PORTO_NICHTBERECHNEN", QStringLiteral("Porto nicht berechnen")));
    b.EndPage();

    b.Page(pcAdressen, S("Zusätzlich"));
    b.Group(QStringLiteral("Kontakt"), 0, 0);
    b.Add(QStringLiteral("Geburtsdatum"), b.Date("GEBURTSDATUM"));
    b.Add(QStringLiteral("Erstkontakt"), b.Date("ERSTKONTAKT"));
    acBranchen = dotsAction(this, "acBranchen", QStringLiteral("Branchen bearbeiten"));
    connect(acBranchen, &QAction::triggered, this, [this] {
        std::unique_ptr<TfmBranchen> w(TQuandrelForm::CreateOnDatabase<TfmBranchen>(this, Database(), true));
        w->ShowModal();
        // The editor window is destroyed before the list is read again, so the refresh does not
        // run beside it. The refresh itself is left out when the table is closed.
        w.reset();
        if (IBBranchenTable->active()) IBBranchenTable->refresh();
    });
    acUrsprung = dotsAction(this, "acUrsprung", S("Kontakt-Ursprünge bearbeiten"));
    connect(acUrsprung, &QAction::triggered, this, [this] {
        std::unique_ptr<TfmAdressenUrsprung> w(
            TQuandrelForm::CreateOnDatabase<TfmAdressenUrsprung>(this, Database(), true));
        w->ShowModal();
        w.reset();
        // Closing and reopening also changes the state of the query, and that signal runs
        // fillOrigins below, which renews the entries of the box.
        ibqryUrsprung->close();
        ibqryUrsprung->open();
    });
    b.Add(QStringLiteral("Branche"),
          b.Row({b.Lookup("BRANCHE", dsBranchen, "BRANCHENID", "BRANCHE"), ActionButton(acBranchen)}));
    auto* ursprung = b.Combo("URSPRUNG", {});
    ursprung->setObjectName(QStringLiteral("cbUrsprung"));
    // The offered origins are the list's rows, whenever it is read.
    auto fillOrigins = [ursprung, this] {
        QStringList items;
        db::DataSet* q = ibqryUrsprung;
        // With the query closed or the column missing, text stays null, the loop does not run and
        // the box is emptied.
        const db::Field* text = q->active() ? q->findField(QStringLiteral("BESCHREIBUNG")) : nullptr;
        for (int i = 0; text && i < q->recordCount(); ++i)
            items << q->valueAt(i, text).toString();
        ursprung->setItems(items);
    };
    connect(ibqryUrsprung, &db::DataSet::stateChanged, ursprung, fillOrigins);
    // Covers a query that is already open at this point and would therefore send no further
    // signal.
    fillOrigins();
    b.Add(QStringLiteral("Ursprung"), b.Row({ursprung, ActionButton(acUrsprung)}));
    b.Add(QStringLiteral("Sachbearbeiter"), b.Lookup("SACHBEARBEITER", dsBenutzer, "BENUTZERID", "BENUTZER"));
    b.Add(QStringLiteral("Ausweis-Nr."), b.Edit("AUSWEIS_NR"));
    b.Group(QStringLiteral("Nummern und Support"), 0, 1);
    edPartnerNr = b.Edit("PARTNERNR", 140);
    b.Add(QStringLiteral("Partner-Nr."),
          b.Row({edPartnerNr, b.Check("PARTNERNR_AKTIV", QStringLiteral("Partner-Nr."))}));
    b.Edits({{QStringLiteral("Online-Kunden-Nr."), "ONLINE_KUNDENNR"},
             {QStringLiteral("Personenkonto (FiBu)"), "DEBITORENNR"},
             {QStringLiteral("Support-Passwort"), "SUPPORTPASSWORT"}});
    b.Add(QStringLiteral("Freier Support bis"), b.Date("FREIERSUPPORTBIS"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 1, 0, 2);
    b.EndPage(1);

    b.Page(pcAdressen, QStringLiteral("Statistik / Abrechnung"));
    b.Group(QStringLiteral("Umsatz und offene Posten"), 0, 0);
    b.Add(QStringLiteral("Gesamtumsatz"), b.ReadOnlyEdit("GESAMTUMSATZ"));
    b.Add(QStringLiteral("Offene Posten"), b.ReadOnlyEdit("OPS"));
    b.Add(QStringLiteral("Letzte Rechnung"), b.ReadOnlyEdit("LETZTERECHNUNG"));
    b.Add(QStringLiteral("Abgerechnet bis"), b.ReadOnlyEdit("ABRECHNUNG_BIS"));
    acGuthabenEinzelauszahlung = new QAction(QStringLiteral("-> auszahlen"), this);
    acGuthabenEinzelauszahlung->setObjectName(QStringLiteral("acGuthabenEinzelauszahlung"));
    connect(acGuthabenEinzelauszahlung, &QAction::triggered, this, [this] { dm->PayOutCredit(); });
    b.Add(QStringLiteral("Guthaben"),
          b.Row({b.ReadOnlyEdit("GUTHABENKONTO_BETRAG"), ActionButton(acGuthabenEinzelauszahlung)}));
    b.Group(QStringLiteral("Abrechnung"), 0, 1);
    QStringList days;
    for (int d = 1; d <= 31; ++d)
        days << QString::number(d);
    auto* tag = b.Combo("ABRECHNUNGSTAG", days);
    tag->setMaximumWidth(70);
    b.Add(QStringLiteral("Abrechnungstag"), tag);
    b.Add({}, b.Check("NICHT_INTERVALLABRECHNEN", QStringLiteral("nicht im Rechnungslauf abrechnen")));
    b.Add(QStringLiteral("Nicht abrechnen bis"), b.Date("NICHTABRECHNEN_BIS"));
    b.Add(QStringLiteral("Preisgruppe"), b.Edit("PREISGRUPPE", 70));
    b.Group(QStringLiteral("Freie .de-Domains"), 1, 0);
    b.Add(QStringLiteral("von Hand vergeben"), b.Edit("FREIDOMAINS_INSGESAMT", 70));
    b.Add(QStringLiteral("durch Server"), b.ReadOnlyEdit("FREIDOMAINS_SERVER", 70));
    b.Add(QStringLiteral("durch virtuelle Hosts"), b.ReadOnlyEdit("FREIDOMAINS_VHOST", 70));
    b.Add(QStringLiteral("genutzt"), b.ReadOnlyEdit("FREIDOMAINS_GENUTZT", 70));
    b.EndPage();

    BuildHandlePages();

    b.Page(pcAdressen, QStringLiteral("Domain-Vorgaben"));
    b.Group(QStringLiteral("Nameserver"), 0, 0);
    b.Edits({{QStringLiteral("Nameserver 1"), "NAMESERVER1"},
             {QStringLiteral("Nameserver 2"), "NAMESERVER2"},
             {QStringLiteral("Nameserver 3"), "NAMESERVER3"}});
    b.Group(QStringLiteral("Nameserver bei CORE-Registrierungen"), 0, 1);
    b.Edits({{QStringLiteral("CORE-Nameserver 1"), "COHO1"},
             {QStringLiteral("CORE-Nameserver 2"), "COHO2"},
             {QStringLiteral("CORE-Nameserver 3"), "COHO3"},
             {QStringLiteral("CORE-Nameserver 4"), "COHO4"}});
    b.Group(QStringLiteral("Vorgabe-Handles"), 1, 0);
    b.Add(QStringLiteral("RIPE-Handle"), b.Edit("DEFAULTRIPE", 200));
    b.Add(QStringLiteral("DENIC-Handle"), b.Edit("DEFAULTDENICHANDLE", 260));
    b.Add(QStringLiteral("COCO-Handle"), b.Edit("DEFAULTCOCO", 200));
    b.EndPage();

    // Print templates with copies, and mail templates, in one table.
    b.Page(pcAdressen, QStringLiteral("Belegzuordnung"));
    QGridLayout* grid = b.PageGrid();
    grid->addWidget(new QLabel(QStringLiteral("<b>Druckformular</b>")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Kopien</b>")), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("<b>Formular für eMail (PDF)</b>")), 0, 4);
    struct Doc {
        const char *caption, *report, *copies, *mail;
    };
    static const Doc docs[] = {
        {"Rechnung", "REPORT_RECHNUNG", "KOPIEZAHL_RECHNUNG", "REPORT_RECHNUNG_MAIL"},
        {"Angebot", "REPORT_ANGEBOT", "KOPIEZAHL_ANGEBOT", "REPORT_ANGEBOT_MAIL"},
        {"Auftragsbestätigung", "REPORT_AUFTRAGSBESTAETIGUNG", "KOPIEZAHL_AUFTRAGSBESTAETIGUNG",
         "REPORT_AUFTRAGSBEST_MAIL"},
        {"Kontoauszug", "REPORT_KONTOAUSZUG", "KOPIEZAHL_KONTOAUSZUG", "REPORT_KONTOAUSZUG_MAIL"},
        {"Gutschrift", "REPORT_GUTSCHRIFT", "KOPIEZAHL_GUTSCHRIFT", "REPORT_GUTSCHRIFT_MAIL"},
    };
    auto browse = [this](dbctrls::DBEdit* e) {
        auto* dlg = new QFileDialog(this, S("Formular auswählen"), m_reportDirectory,
                                    QStringLiteral("Report-Formulare (*.frf);;Alle Dateien (*.*)"));
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        dlg->setFileMode(QFileDialog::ExistingFile);
        auto* a = new TEditBrowseAction(this, e, dlg);
        a->setText(QStringLiteral("..."));
        a->setIconText(QStringLiteral("..."));
        // Named after the column, which keeps the ten dialogs apart: the first one is
        // REPORT_RECHNUNG_Dialog.
        dlg->setObjectName(e->dataField() + QStringLiteral("_Dialog"));
        // The folder is known once the window was created on its database.
        connect(
            a, &QAction::triggered, dlg,
            [this, dlg] {
                if (!m_reportDirectory.isEmpty()) dlg->setDirectory(m_reportDirectory);
            },
            Qt::DirectConnection);
        return ActionButton(a);
    };
    int r = 1;
    for (const Doc& d : docs) {
        const QString caption = S(d.caption);
        grid->addWidget(new QLabel(caption + QLatin1Char(':')), r, 0, Qt::AlignRight);
        dbctrls::DBEdit* report = b.Edit(d.report);
        dbctrls::DBEdit* copies = b.Edit(d.copies, 50);
        dbctrls::DBEdit* mail = b.Edit(d.mail);
        // One label serves the whole row, so each of its three edits carries the caption as a
        // property of its own.
        for (QWidget* e :
             {static_cast<QWidget*>(report), static_cast<QWidget*>(copies), static_cast<QWidget*>(mail)})
            e->setProperty("qdrCaption", caption);
        grid->addWidget(report, r, 1);
        grid->addWidget(browse(report), r, 2);
        grid->addWidget(copies, r, 3);
        grid->addWidget(mail, r, 4);
        grid->addWidget(browse(mail), r, 5);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    // After five documents r is 6, an empty row. It takes the spare height and keeps the table
    // together at the top of the page.
    grid->setRowStretch(r, 1);

    // Newsletter categories: the offered ones in the box, the assigned ones below.
    tsNewsletter = b.Page(pcAdressen, QStringLiteral("Newsletter"));
    acNLKatAdd = new QAction(QStringLiteral("Zuordnen"), this);
    acNLKatAdd->setObjectName(QStringLiteral("acNLKatAdd"));
    connect(acNLKatAdd, &QAction::triggered, this, [this] {
        if (IBNewsletterKatTable->isEmpty()) return;
        // Takes the current row of the table and not the entry of the box. The two agree because
        // choosing an entry moves the table to it, and FillCategoryBox selects the entry of the
        // current row.
        dm->AssignCategory(IBNewsletterKatTable->fieldByName(QStringLiteral("NEWSLETTERKATID"))->asInteger());
        dm->FilterNewsletterCategories();
    });
    acNLKatDelete = new QAction(S("Löschen"), this);
    acNLKatDelete->setObjectName(QStringLiteral("acNLKatDelete"));
    connect(acNLKatDelete, &QAction::triggered, this, [this] {
        if (IBZugeordneteNLKatsTable->isEmpty()) return;
        IBZugeordneteNLKatsTable->remove();
        dm->FilterNewsletterCategories();
    });
    QBoxLayout* top = b.Buttons({acNLKatAdd, acNLKatDelete});
    cbNLKategorie = new QComboBox;
    cbNLKategorie->setObjectName(QStringLiteral("cbNLKategorie"));
    cbNLKategorie->setMinimumWidth(260);
    top->insertWidget(0, new QLabel(QStringLiteral("Kategorie:")));
    top->insertWidget(1, cbNLKategorie);
    b.PageGrid()->addLayout(top, 0, 0);
    // activated is sent only for a choice by the clerk, so filling the box from code does not move
    // the table.
    connect(cbNLKategorie, &QComboBox::activated, this, [this](int i) {
        IBNewsletterKatTable->locate(QStringLiteral("NEWSLETTERKATID"), cbNLKategorie->itemData(i));
    });
    auto* assigned = b.List(dsZugeordneteNLKats, {{"Beschreibung", S("Zugeordnete Kategorien"), 320}});
    assigned->setObjectName(QStringLiteral("dbgZugeordneteNLKats"));
    b.PageGrid()->addWidget(assigned, 1, 0);
    b.EndPage(1);
}

void TfmAdressen::BuildHandlePages() {
    auto action = [this](const char* name, const QString& text, std::function<void()> run) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] { dbctrls::runGuarded(run); });
        return a;
    };
    // Makes the delete step for one table. It checks for an open table with rows again when it
    // runs, although UpdateActions already disables the button without them.
    auto remove = [](db::Table* t) {
        return [t] {
            if (t->active() && !t->isEmpty()) t->remove();
        };
    };
    acNeuesRIPE = action("acNeuesRIPE", QStringLiteral("Neues RIPE"), [this] { IBRIPETable->append(); });
    acRIPELoeschen = action("acRIPELoeschen", S("RIPE löschen"), remove(IBRIPETable));
    acNeuesHandle =
        action("acNeuesHandle", QStringLiteral("Neues Handle"), [this] { IBDenicHandleTable->append(); });
    acHandleLoeschen = action("acHandleLoeschen", S("Handle löschen"), remove(IBDenicHandleTable));
    acNeuesCOCO = action("acNeuesCOCO", QStringLiteral("Neues COCO"), [this] {
        IBCOCOTable->append();
        // The new row is filled right after it is appended. The same call is made when the page is
        // shown and before an address is saved, so FillCOCO has to cope with being run repeatedly.
        dm->FillCOCO();
    });
    acCOCOLoeschen = action("acCOCOLoeschen", S("COCO löschen"), remove(IBCOCOTable));

    // Each page: its buttons, the list of its rows, and two columns of the current row's fields.
    TFormBuilder b(this, nullptr);
    auto handlePage = [&](dbctrls::DataSource* src, const QString& title, QAction* add, QAction* del,
                          std::initializer_list<TFormBuilder::ListColumn> columns) {
        // The builder starts without a source, so this must come before the page and its fields;
        // whatever is added afterwards belongs to the rows of src. The caller goes on with the
        // field columns and has to finish the page with EndPage.
        b.SetSource(src);
        QWidget* page = b.Page(pcAdressen, title);
        b.PageGrid()->addLayout(b.Buttons({add, del}), 0, 0, 1, 3);
        // The list fills the left column below the buttons over two rows. The callers put their
        // fields beside it, starting at row 1 in grid columns 1 and 2, which share the remaining
        // width.
        b.PageGrid()->addWidget(b.List(src, columns, 250), 1, 0, 2, 1);
        b.PageGrid()->setColumnStretch(1, 1);
        b.PageGrid()->setColumnStretch(2, 1);
        return page;
    };
    // RIPE and DENIC handles share their columns.
    auto registryPage = [&](dbctrls::DataSource* src, const char* handle, const QString& caption,
                            const QString& title, QAction* add, QAction* del) {
        handlePage(src, title, add, del, {{handle, caption, 120}, {"PERSON", QStringLiteral("Person"), 110}});
        b.Column(1, 1);
        b.Add(caption, b.Edit(handle, 260));
        b.Edits({{QStringLiteral("Person"), "PERSON"},
                 {QStringLiteral("Firma"), "FIRMA"},
                 {QStringLiteral("Anschrift 1"), "ANSCHRIFT1"},
                 {QStringLiteral("Anschrift 2"), "ANSCHRIFT2"},
                 {QStringLiteral("Anschrift 3"), "ANSCHRIFT3"},
                 {QStringLiteral("Anschrift 4"), "ANSCHRIFT4"},
                 {QStringLiteral("Telefon"), "TELEFON"},
                 {QStringLiteral("Telefax"), "TELEFAX"},
                 {QStringLiteral("eMail"), "EMAIL"}});
        b.Column(1, 2);
        b.Edits({{QStringLiteral("Notify"), "NOTIFY"},
                 {S("Geändert von"), "GEAENDERTVON"},
                 {QStringLiteral("Maintainer"), "MAINTAINER"}});
        auto* pw = b.Edit("PASSWORT");
        // Qt shows the characters only while the field is being typed in and masks them otherwise.
        pw->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        b.Add(QStringLiteral("Passwort"), pw);
        b.Add(QStringLiteral("Registriert am"), b.Date("REGISTRIERTAM"));
        b.Add(S("Gelöscht am"), b.Date("GELOESCHTAM"));
        b.Add(QStringLiteral("Reg.-Datum"), b.Date("REGDATUM"));
        b.Add(QStringLiteral("Update-Datum"), b.Date("UPDATEDATUM"));
        b.Add(QStringLiteral("Close-Datum"), b.Date("CLOSEDATUM"));
        b.EndPage(2);
    };
    registryPage(dsRIPE, "RIPE_HANDLE", QStringLiteral("RIPE-Handle"), QStringLiteral("RIPE-Daten"),
                 acNeuesRIPE, acRIPELoeschen);
    registryPage(dsDenicHandle, "DENIC_HANDLE", QStringLiteral("DENIC-Handle"),
                 QStringLiteral("DENIC Handles"), acNeuesHandle, acHandleLoeschen);

    // CORE registry contacts.
    tsCOCO = handlePage(
        dsCOCO, QStringLiteral("COCO-Daten"), acNeuesCOCO, acCOCOLoeschen,
        {{"COCO_HANDLE", QStringLiteral("COCO-Handle"), 120}, {"NACHNAME", QStringLiteral("Nachname"), 110}});
    b.Column(1, 1);
    b.Add(QStringLiteral("COCO-Handle"), b.Edit("COCO_HANDLE", 200));
    b.Add(QStringLiteral("Titel"), b.Edit("TITEL", 120));
    b.Edits({{QStringLiteral("Vorname"), "VORNAME"},
             {QStringLiteral("Nachname"), "NACHNAME"},
             {QStringLiteral("Firma"), "FIRMA"},
             {QStringLiteral("Anschrift 1"), "ANSCHRIFT1"},
             {QStringLiteral("Anschrift 2"), "ANSCHRIFT2"}});
    b.Add(QStringLiteral("PLZ / Ort"), b.Row({b.Edit("PLZ", 70), b.Edit("ORT")}));
    b.Add(QStringLiteral("Bundesland"), b.Edit("BUNDESLAND"));
    b.Add(QStringLiteral("Land"), b.Edit("LAND"));
    b.Column(1, 2);
    b.Edits({{QStringLiteral("Telefon"), "TELEFON"},
             {QStringLiteral("Telefax"), "TELEFAX"},
             {QStringLiteral("eMail"), "EMAIL"}});
    b.Add({}, b.Check("INDIVIDUAL", QStringLiteral("Einzelperson")));
    b.Add(QStringLiteral("Reg.-Datum"), b.Date("REGDATUM"));
    b.Add(QStringLiteral("Update-Datum"), b.Date("UPDATEDATUM"));
    b.Add(QStringLiteral("Close-Datum"), b.Date("CLOSEDATUM"));
    b.EndPage(2);
}

void TfmAdressen::BuildSearchPanel(QVBoxLayout* root) {
    // The search panel: its edits are the base form's search edits.
    gbSuchen =
        new QGroupBox(S("Suchen (UMSCHALT-Taste zur jeweiligen Funktionstaste gedrückt halten)"), this);
    gbSuchen->setObjectName(QStringLiteral("gbSuchen"));
    auto* sg = new QGridLayout(gbSuchen);
    int n = 0;
    // Fills the grid downwards, five rows to a pair of label and field columns. The postcode is
    // the eighth item, n = 7, and lands in row 2 with its label in column 2 and its field in
    // column 3. Rows 0 to 4 are all the fields use, which leaves row 5 free for the hint. A null
    // label still uses up the place.
    auto place = [sg, &n](QLabel* label, QWidget* w) {
        if (label) sg->addWidget(label, n % 5, (n / 5) * 2, Qt::AlignRight);
        sg->addWidget(w, n % 5, (n / 5) * 2 + 1);
        ++n;
    };
    auto plain = [this](const char* name) {
        auto* e = new QLineEdit(gbSuchen);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto search = [&](const QString& caption, const char* name, Qt::Key key) {
        QLineEdit* e = plain(name);
        auto* l = new QLabel(caption, gbSuchen);
        // More than a focus aid: searchCaption finds the caption of a field through this link when
        // a text is refused.
        l->setBuddy(e);
        place(l, e);
        auto* a = new QAction(this);
        // Shift keeps these apart from the plain function keys, which are in use already: F3
        // starts an edit and F5 switches the panel.
        a->setShortcut(QKeySequence(Qt::SHIFT | key));
        connect(a, &QAction::triggered, e, [e] { e->setFocus(); });
        addAction(a);
        return e;
    };
    edSuchMatchcode = search(QStringLiteral("Matchcode (F2)"), "edSuchMatchcode", Qt::Key_F2);
    connect(edSuchMatchcode, &QLineEdit::textEdited, edSuchMatchcode, [this](const QString& t) {
        // setText does not emit textEdited, so this cannot call itself. It is skipped for text
        // already in capitals, because setting the text would move the cursor to the end.
        if (t != t.toUpper()) edSuchMatchcode->setText(t.toUpper());
    });
    edSuchKundenNr = search(QStringLiteral("Kunden.-Nr (F3)"), "edSuchKundenNr", Qt::Key_F3);
    edSuchLieferantenNr = search(QStringLiteral("Lieferanten-Nr. (F4)"), "edSuchLieferantenNr", Qt::Key_F4);
    edSuchResellerNr = search(QStringLiteral("Reseller-Nr. (F5)"), "edSuchResellerNr", Qt::Key_F5);
    edSuchEmail = search(QStringLiteral("eMail-Adresse (F6)"), "edSuchEmail", Qt::Key_F6);
    edSuchFirma = search(QStringLiteral("Firma (F7)"), "edSuchFirma", Qt::Key_F7);
    edSuchName = search(QStringLiteral("Name (F8)"), "edSuchName", Qt::Key_F8);
    edSuchPLZ = search(QStringLiteral("PLZ / Ort (F9)"), "edSuchPLZ", Qt::Key_F9);
    edSuchOrt = plain("edSuchOrt");
    place(nullptr, edSuchOrt);
    edSuchSachbearbeiter =
        search(QStringLiteral("Sachbearbeiter (F10)"), "edSuchSachbearbeiter", Qt::Key_F10);
    edSuchRIPE = search(QStringLiteral("RIPE Handle (F11)"), "edSuchRIPE", Qt::Key_F11);
    edSuchCOCO = search(QStringLiteral("COCO Handle (F12)"), "edSuchCOCO", Qt::Key_F12);
    edSuchTelefon = plain("edSuchTelefon");
    place(new QLabel(QStringLiteral("Tel. Nummer"), gbSuchen), edSuchTelefon);
    cbGrossKlein = new QCheckBox(QStringLiteral("Groß- / Kleinschreibung"), gbSuchen);
    cbGrossKlein->setObjectName(QStringLiteral("cbGrossKlein"));
    place(nullptr, cbGrossKlein);
    // Why a search did not run: shown under the fields, not as a dialog at every pause in typing.
    auto* hint = new QLabel(gbSuchen);
    hint->setObjectName(QStringLiteral("lbSuchHinweis"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #c00000;"));
    hint->hide();
    sg->addWidget(hint, 5, 0, 1, -1);
    root->addWidget(gbSuchen);

    // Card month and year: checked as they are typed, written into the column at each change.
    auto checked = [this](QLineEdit* e, QString (*rule)(const QString&, bool*)) {
        connect(e, &QLineEdit::textEdited, this, [e, rule](const QString& t) {
            bool clear = false;
            const QString err = rule(t, &clear);
            // Clearing emits textChanged, so the emptied part reaches the column before the
            // message is shown.
            if (clear) e->clear();
            if (!err.isEmpty()) vcl::MessageDlg(err, vcl::MsgDlgType::Error, vcl::mbOK);
        });
        // Unlike textEdited above, this signal also comes for text set by code. It is needed for
        // the clear above, while m_showingExpiry keeps ShowCardExpiry from writing back what it
        // has just read.
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!m_showingExpiry)
                dbctrls::runGuarded([this] { dm->SetCardExpiry(edKKMonat->text(), edKKJahr->text()); });
        });
    };
    checked(edKKMonat, &TdmAdressen::CardMonthError);
    checked(edKKJahr, &TdmAdressen::CardYearError);
}

// ---- base-form steps ---------------------------------------------------------------------------

void TfmAdressen::CreateOnDatabase(db::Database* database, bool openData) {
    // The data open on the first search; the argument is not used (silent imports open
    // through OpenData themselves).
    Q_UNUSED(openData);
    // Comes first, because the column lengths in the next step are asked of the data module, which
    // needs its database for them.
    dm->SetDatabase(database);
    LimitSearchFields(*this, dm->SearchTextLengths());
    // Passes false whatever the caller asked for, so the base form does not open the data.
    TQuandrelForm::CreateOnDatabase(database, false);
    // The folder is taken only when the global tables belong to the same database. Otherwise it
    // stays empty, and the file dialogs keep their own directory.
    if (GlobalTables && GlobalTables->IBMainDatabase() == database)
        m_reportDirectory = GlobalTables->ReportDirectory();
    // A silent import has nobody to start a search, so the data are opened here, after the base
    // form has been set up.
    if (ImportSilent) OpenData();
}

db::DataSet* TfmAdressen::ScriptDataSet() {
    return IBAdressenTable;
}

void TfmAdressen::OpenData() {
    dm->OpenData(false);
    TQuandrelForm::OpenData();
    // With a search still waiting in the timer the list stays closed. That search opens it with
    // its own condition, and reading it here would be done for nothing.
    if (!SearchTimer->isActive() && !ibqryIndey->active()) ibqryIndey->open();
}

void TfmAdressen::showEvent(QShowEvent* e) {
    TQuandrelForm::showEvent(e);
    // The returned number is not used here; the label is written by the countChanged handler
    // connected in the constructor.
    CountAddresses();
}

void TfmAdressen::BeginInsertMode() {
    TQuandrelForm::BeginInsertMode();
    // No address is expected to have the number -1, so the list is empty while a new one is typed.
    ReopenIndex(QStringLiteral("Adressnr = -1"));
}

void TfmAdressen::EndInsertMode() {
    // Done before the base call, while InsertMode() still answers for the insert just finished.
    // The list then holds only the new address, or nothing when the number kept by the module
    // matches no row.
    if (InsertMode()) ReopenIndex(QStringLiteral("ADRESSNR = %1").arg(dm->SavedAdressNr()));
    TQuandrelForm::EndInsertMode();
}

// Puts a new condition on the list and reopens it if it was open or the window's data are. Before
// the first opening the condition is only stored, and the list uses it once something opens it.
void TfmAdressen::ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params) {
    // Has to be read before the condition is set, because setting it can close the query.
    const bool wasOpen = ibqryIndey->active() || DataOpened();
    dm->SetIndexCondition(condition, params);
    if (wasOpen && Database()) ibqryIndey->open();
}

void TfmAdressen::OpenOn(const QString& condition) {
    // The condition goes in before the data are opened, so the list is not first read under the
    // old one.
    ReopenIndex(condition);
    if (!DataOpened()) OpenData();
    // OpenData leaves the list closed while the search timer is running, so this step is needed
    // for the list to be open in that case too.
    if (!ibqryIndey->active()) ibqryIndey->open();
}

void TfmAdressen::ReopenIndexOn(int adressNr) {
    dm->ReopenIndexOn(adressNr);
}

// ---- counting, picking, searching --------------------------------------------------------------

int TfmAdressen::CountAddresses() {
    return dm->CountAddresses();
}

bool TfmAdressen::SelectAddress(int customerNumber) {
    // The menu entries are added only once, even when the same window is used as a picker again;
    // showing the actions and buttons below is harmless to repeat.
    if (!m_pickerMode) {
        m_pickerMode = true;
        mnAdresse->addSeparator();
        mnAdresse->addAction(acApplySelect);
        mnAdresse->addAction(acCancelSelect);
    }
    acApplySelect->setVisible(true);
    acCancelSelect->setVisible(true);
    btnApplySelect->setVisible(true);
    btnCancelSelect->setVisible(true);
    sepAfterKontoauszug->setVisible(false);
    // Changing a window flag hides a window that is already on screen, so this has to stay ahead
    // of ShowModal.
    setWindowFlag(Qt::WindowSystemMenuHint, false);
    // 0 means no starting customer. Any other number goes through the search field and the search
    // action, so it is handled like typed text and the clerk can see and change it.
    if (customerNumber != 0) {
        edSuchKundenNr->setText(QString::number(customerNumber));
        acStartSearch->trigger();
    }
    return ShowModal() == vcl::mrOk;
}

// Runs the window as a picker of its own and returns false on cancel, leaving kundenNr as it was.
// True means that the clerk confirmed, not that there is a customer: kundenNr is 0 when no row is
// current or the address has no customer number. The number is read before the window is destroyed
// on return.
bool TfmAdressen::PickCustomer(db::Database* database, int start, int& kundenNr) {
    std::unique_ptr<TfmAdressen> w(TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, database, true));
    fmAdressen = w.get();
    if (!w->SelectAddress(start)) return false;
    const db::Field* nr = w->IBAdressenTable->findField(QStringLiteral("KUNDENNR"));
    kundenNr = nr && w->IBAdressenTable->active() && !w->IBAdressenTable->isEmpty() ? nr->asInteger() : 0;
    return true;
}

TAdressSuche TfmAdressen::Suche() const {
    // Takes the texts exactly as typed, without trimming. The copy lets the data module build the
    // condition without knowing the widgets.
    TAdressSuche s;
    s.matchcode = edSuchMatchcode->text();
    s.kundenNr = edSuchKundenNr->text();
    s.resellerNr = edSuchResellerNr->text();
    s.lieferantenNr = edSuchLieferantenNr->text();
    s.plz = edSuchPLZ->text();
    s.ort = edSuchOrt->text();
    s.sachbearbeiter = edSuchSachbearbeiter->text();
    s.name = edSuchName->text();
    s.firma = edSuchFirma->text();
    s.telefon = edSuchTelefon->text();
    s.ripe = edSuchRIPE->text();
    s.coco = edSuchCOCO->text();
    s.email = edSuchEmail->text();
    s.caseSensitive = cbGrossKlein->isChecked();
    return s;
}

QString TfmAdressen::SearchCondition(QMap<QString, QVariant>& params) const {
    return TdmAdressen::SearchCondition(Suche(), params);
}

void TfmAdressen::SearchTimerTimer() {
    // Also reached by the search key and the panel switch, so a timer still waiting is stopped and
    // the same search does not run twice. With the timer stopped, OpenData below opens the list as
    // well.
    SearchTimer->stop();
    // A search would move the list and with it the address, so nothing is searched during an edit.
    if (IBAdressenTable->isEditing()) return;
    if (!SearchTextsStorable(*this)) return;
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(params);
    // Set before either open below, and also without a database; the condition then waits for the
    // first opening.
    dm->SetIndexCondition(condition, params);
    if (!Database()) return;
    if (!DataOpened()) OpenData();
    // Needed when the data were open before: OpenData is skipped then, and setting the condition
    // has left the list closed.
    if (!ibqryIndey->active()) ibqryIndey->open();
}

void TfmAdressen::PayOutCredits() {
    QString text = QStringLiteral("0,00");
    if (!vcl::InputQuery(QStringLiteral("Guthaben-Grenze"), S("Ab welchem Betrag ausschütten ?"), text))
        return;
    // The amount goes to the module as typed, decimal comma included, and is turned into a number
    // there. The call is guarded, because it can raise an error.
    dbctrls::runGuarded([&] { dm->PayOutCredits(text); });
}

// ---- what the window shows ---------------------------------------------------------------------

void TfmAdressen::ShowCardExpiry() {
    db::Field* f = IBAdressenTable->active() ? F(QStringLiteral("KREDITKARTENGUELTIGBIS")) : nullptr;
    const auto [month, year] = TdmAdressen::SplitCardExpiry(f ? f->asString() : QString());
    // Without this flag, going from a card with 03-25 to one with 11-27 would write 11-25 into the
    // new record as soon as the month was set.
    m_showingExpiry = true;
    if (edKKMonat->text() != month) edKKMonat->setText(month);
    if (edKKJahr->text() != year) edKKJahr->setText(year);
    m_showingExpiry = false;
}

void TfmAdressen::ShowCardType() {
    db::Field* f = IBAdressenTable->active() ? F(QStringLiteral("KREDITKARTENNR")) : nullptr;
    lbKreditkartenTyp->setText(TdmAdressen::CardType(f ? f->asString() : QString()));
}

void TfmAdressen::StateChanged() {
    const bool editing = IBAdressenTable->isEditing();
    edKKMonat->setEnabled(editing);
    edKKJahr->setEnabled(editing);
    // The list stays on the address being edited.
    dbctrlsDatenListe->setEnabled(!editing);
    // Rows of the handles are typed into only while their address is edited.
    for (dbctrls::DataSource* s : {dsRIPE, dsDenicHandle, dsCOCO})
        s->setAutoEdit(editing);
    // The masked card number turns into the full one (and back).
    if (IBAdressenTable->active())
        edKreditkartenNr->setText(F(QStringLiteral("KREDITKARTENNR"))->displayText());
    SetControlsEditable(pcAdressen, editing);
    // Has to follow SetControlsEditable, which treats all controls of the pages alike; the partner
    // number has a rule of its own that would otherwise be overwritten.
    UpdateActions();
}

// Works out every button from the present state of the tables and keeps nothing between calls, so
// it can run after any signal. Rows of the detail tables can be added or deleted only while their
// address is edited. The payouts are the other way round and wait until no edit is open.
void TfmAdressen::UpdateActions() {
    const bool open = IBAdressenTable->active();
    const bool editing = IBAdressenTable->isEditing();
    for (QAction* a : {acNeuesRIPE, acNeuesHandle, acNeuesCOCO, acBranchen, acUrsprung})
        a->setEnabled(editing);
    acRIPELoeschen->setEnabled(editing && IBRIPETable->active() && !IBRIPETable->isEmpty());
    acHandleLoeschen->setEnabled(editing && IBDenicHandleTable->active() && !IBDenicHandleTable->isEmpty());
    acCOCOLoeschen->setEnabled(editing && IBCOCOTable->active() && !IBCOCOTable->isEmpty());
    acNLKatAdd->setEnabled(editing && IBNewsletterKatTable->active() && !IBNewsletterKatTable->isEmpty());
    acNLKatDelete->setEnabled(editing && IBZugeordneteNLKatsTable->active() &&
                              !IBZugeordneteNLKatsTable->isEmpty());
    const bool row = open && !IBAdressenTable->isEmpty();
    db::Field* credit = row ? F(QStringLiteral("GUTHABENKONTO_BETRAG")) : nullptr;
    db::Field* kunde = row ? F(QStringLiteral("KUNDENNR")) : nullptr;
    // A single payout needs a credit above zero and a customer number. An address that is only a
    // supplier, with no number or 0, keeps the button disabled.
    acGuthabenEinzelauszahlung->setEnabled(!editing && credit && credit->asFloat() > 0 && kunde &&
                                           kunde->asInteger() != 0);
    acGuthabenAuszahlen->setEnabled(!editing && Database());
    acSearch->setEnabled(!editing);
    // The test for an open table comes before the field is used, since F may return null without
    // one.
    const bool partner =
        editing && open && F(QStringLiteral("PARTNERNR_AKTIV"))->asString() == QLatin1String("j");
    edPartnerNr->setReadOnly(!partner);
    // Outside an edit the field stays enabled but read-only, so its text can still be selected and
    // copied. During an edit it is greyed out unless the flag beside it holds "j".
    edPartnerNr->setEnabled(partner || !editing);
}

void TfmAdressen::FillCategoryBox() {
    // Clearing and refilling would otherwise report each change of the current entry to anyone
    // listening to the box.
    const QSignalBlocker block(cbNLKategorie);
    cbNLKategorie->clear();
    db::DataSet* t = IBNewsletterKatTable;
    if (!t->active()) return;
    const db::Field* id = t->fieldByName(QStringLiteral("NEWSLETTERKATID"));
    const db::Field* text = t->fieldByName(QStringLiteral("BESCHREIBUNG"));
    // The rows are read by index and the table's current row stays where it is; the last line
    // needs it, and moving it would bring on the signal that leads here.
    for (int i = 0; i < t->recordCount(); ++i)
        cbNLKategorie->addItem(t->valueAt(i, text).toString(), t->valueAt(i, id));
    // Records count from 1 and box entries from 0, so record 3 selects entry 2. An empty table
    // selects nothing.
    cbNLKategorie->setCurrentIndex(t->isEmpty() ? -1 : t->recNo() - 1);
}

void TfmAdressen::PageShown(int index) {
    QWidget* page = pcAdressen->widget(index);
    // These pages are brought up to date when the clerk turns to them, so the work is not done for
    // every address that is only passed by in the list.
    if (page == tsNewsletter) dm->FilterNewsletterCategories();
    if (page == tsCOCO) dm->FillCOCO();
}

// ---- search panel, reports ---------------------------------------------------------------------

void TfmAdressen::ShowSearchPanel(bool on) {
    // True when the panel is not yet as wanted: hidden while it should show, or the reverse.
    // isHidden is used because isVisible is also false for a shown panel whose window is not yet
    // on screen, and the panel would then be handled wrongly.
    if (gbSuchen->isHidden() == on) {
        const int h = gbSuchen->sizeHint().height() + 6;
        gbSuchen->setVisible(on);
        // The window grows or shrinks by the height of the panel, so the list and pages above keep
        // theirs. A window not yet shown keeps its planned size.
        if (isVisible()) resize(width(), height() + (on ? h : -h));
    }
    if (on) {
        // The fields keep their texts while hidden, so showing the panel applies them again at
        // once.
        SearchTimerTimer();
        return;
    }
    // Every address, on the one shown; before the first search the data open here.
    const int current = IBAdressenTable->active() && !IBAdressenTable->isEmpty()
                            ? F(QStringLiteral("ADRESSNR"))->asInteger()
                            : 0;
    // The current address has to be read before this, because the new condition can close the list
    // that the address follows. With 0 the list is reopened on no particular address.
    dm->SetIndexCondition(QString(), {});
    if (!DataOpened() && Database()) OpenData();
    ReopenIndexOn(current);
}

// Puts the current address into variables shared by all reports of the program, so it has to be
// called again whenever another address is to be printed. Without a current row both numbers are
// 0, and an address without a customer number gives 0 for INTKUNDENNR, so a template meets a
// number and not null there.
void TfmAdressen::SetReportVariables() {
    auto& vars = report::Report::globalVariables();
    const bool row = IBAdressenTable->active() && !IBAdressenTable->isEmpty();
    vars.insert(QStringLiteral("INTADRESSNR"), row ? F(QStringLiteral("ADRESSNR"))->value() : QVariant(0));
    vars.insert(QStringLiteral("INTKUNDENNR"), row && !F(QStringLiteral("KUNDENNR"))->isNull()
                                                   ? F(QStringLiteral("KUNDENNR"))->value()
                                                   : QVariant(0));
}
