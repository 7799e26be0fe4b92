#include "customers/uAdressen.h"

#include "core/EditActions.h"
#include "core/uCustomActions.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "core/uSecrets.h"
#include "customers/uAdressenursprung.h"
#include "customers/uBranchen.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QSignalBlocker>
#include <QDate>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TfmAdressen* fmAdressen = nullptr;

namespace {
const QString kIndexSql = QStringLiteral("select DISPLAYNAME, ADRESSNR from ADRESSEN order by Displayname");

QString S(const char* latin1) { return QString::fromUtf8(latin1); }

// The first up to four characters with every non-ASCII-letter among them dropped.
QString LetterPart(const QString& text) {
    QString t = text;
    for (int i = qMin(4, int(t.size())) - 1; i >= 0; --i) {
        const QChar c = t.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter) t.remove(i, 1);
    }
    return t;
}

// Saving or deleting with the address checks in front of the shared action.
class TAdressenPost : public TQdrDataSetPost {
public:
    TAdressenPost(TfmAdressen* w, dbctrls::DataSource* s) : TQdrDataSetPost(w, s), m_w(w) {}
    void Execute() override {
        db::DataSet* ds = DataSet();
        if (ds && ds->isEditing()) {
            auto flag = [ds](const char* n) { return ds->fieldByName(QLatin1String(n))->asString() == QLatin1String("j"); };
            if (!flag("KUNDE") && !flag("LIEFERANT") && !flag("RESELLER")) {
                vcl::MessageDlg(QStringLiteral("Es muss mindestens eins der Felder Kunden-Nr., "
                                               "Lieferanten-Nr. oder Reseller-Nr. angeklickt sein"),
                                vcl::MsgDlgType::Error, vcl::mbOK);
                return;
            }
            m_w->FillCOCO();
        }
        const bool inserting = m_w->InsertMode();
        TQdrDataSetPost::Execute();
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
        const QString refusal = m_w->DeleteRefusal();
        if (!refusal.isEmpty()) {
            vcl::MessageDlg(refusal, vcl::MsgDlgType::Error, vcl::mbOK);
            return;
        }
        db::DataSet* ds = DataSet();
        const int before = ds ? ds->recordCount() : 0;
        TQdrDataSetDelete::Execute();
        if (ds && ds->recordCount() < before) m_w->ReopenIndexOn(0);
    }

private:
    TfmAdressen* m_w;
};

const QStringList kIntervals = {S("monatlich"),     S("alle 2 Monate"), S("vierteljährlich"),
                                S("halbjährlich"),  S("jährlich"),      S("alle 2 Jahre"),
                                S("alle 3 Jahre"),  S("alle 4 Jahre"),  S("alle 5 Jahre")};
const QStringList kStatus = {S("Interessent"), S("Neukunde"), S("Kunde"), S("Ex-Kunde")};
} // namespace

// ---- pure rules --------------------------------------------------------------------------------

QString TfmAdressen::MatchCode(const QString& current, const QString& firmaOrName, const QString& ort) {
    const QString name = LetterPart(firmaOrName);
    const QString town = LetterPart(ort);
    const bool rebuild = current.isEmpty() ||
                         (current.size() == 4 && current.compare(name.left(4), Qt::CaseInsensitive) == 0);
    if (!rebuild) return current;
    return (name.left(4) + town.left(4)).toUpper();
}

QString TfmAdressen::CardType(const QString& number) {
    if (number.isEmpty()) return {};
    switch (number.at(0).unicode()) {
    case '3': return QStringLiteral("Amex");
    case '4': return QStringLiteral("VISA");
    case '5': return QStringLiteral("Euro-/Mastercard");
    default: return QStringLiteral("Nicht bekannt");
    }
}

QString TfmAdressen::MaskCardNumber(const QString& number) {
    if (number.size() <= 4) return number;
    return QString(number.size() - 4, QLatin1Char('*')) + number.right(4);
}

QString TfmAdressen::CardMonthError(const QString& text, bool* clear) {
    if (clear) *clear = false;
    if (text.size() > 2) {
        if (clear) *clear = true;
        return S("Die Angabe für \"Kreditkarte gültig bis\" darf nur 2 stellig sein!");
    }
    if (text.isEmpty()) return {};
    bool ok = false;
    const int m = text.toInt(&ok);
    if (!ok) return S("'%1' ist kein gültiger Integerwert").arg(text);
    if ((m < 1 || m > 12) && text.size() > 1) return S("Wert muss im Bereich 1..12 liegen!");
    return {};
}

QString TfmAdressen::CardYearError(const QString& text, bool* clear) {
    if (clear) *clear = false;
    if (text.size() > 2) {
        if (clear) *clear = true;
        return S("Die Angabe für \"Kreditkarte gültig bis\" darf nur 2 stellig sein!");
    }
    bool ok = false;
    if (!text.isEmpty()) text.toInt(&ok);
    if (!text.isEmpty() && !ok) return S("'%1' ist kein gültiger Integerwert").arg(text);
    return {};
}

// ---- construction ------------------------------------------------------------------------------

TfmAdressen::TfmAdressen(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmAdressen"));
    setWindowTitle(QStringLiteral("Adressverwaltung"));

    // The index list lives in the main transaction; the window opens it itself.
    ibqryIndey = new db::Query(this);
    ibqryIndey->setObjectName(QStringLiteral("ibqryIndey"));
    ibqryIndey->setSql(kIndexSql);
    dsIndex = new dbctrls::DataSource(this, ibqryIndey);

    IBAdressenTable = new db::Table(this);
    IBAdressenTable->setObjectName(QStringLiteral("IBAdressenTable"));
    IBAdressenTable->setTableName(QStringLiteral("ADRESSEN"));
    IBAdressenTable->setMasterSource(ibqryIndey, QStringLiteral("ADRESSNR"), QStringLiteral("ADRESSNR"));
    AdressenDataSource = new dbctrls::DataSource(this, IBAdressenTable);

    auto lookupTable = [this](const char* table, const char* order, dbctrls::DataSource*& src) {
        auto* t = new db::Table(this);
        t->setTableName(QLatin1String(table));
        t->setIndexFieldNames(QLatin1String(order));
        src = new dbctrls::DataSource(this, t);
        return t;
    };
    IBZahlungsartenTable = lookupTable("ZAHLUNGSARTEN", "ZAHLUNGSART", dsZahlungsarten);
    IBWaehrungenTable = lookupTable("WAEHRUNGEN", "KUERZEL", dsWaehrungen);
    IBBranchenTable = lookupTable("BRANCHEN", "BRANCHE", dsBranchen);
    IBBenutzerTable = lookupTable("PROGRAMMBENUTZER", "BENUTZER", dsBenutzer);
    IBResellerTable = lookupTable("ADRESSEN", "DISPLAYNAME", dsReseller);
    IBResellerTable->setFilter(QStringLiteral("Reseller='j'"));
    ibqryMahnarten = new db::Query(this);
    ibqryMahnarten->setSql(QStringLiteral("select BESCHREIBUNG, MAHNARTEN_ID from MAHNARTEN"));
    dsMahnarten = new dbctrls::DataSource(this, ibqryMahnarten);
    ibqryUrsprung = new db::Query(this);
    ibqryUrsprung->setSql(QStringLiteral("select BESCHREIBUNG from ADRESSENURSPRUNG"));
    // Card number and registry passwords are stored encrypted.
    DeclareSecretField(*IBAdressenTable, QStringLiteral("KREDITKARTENNR"));

    auto detail = [this](const char* table, const char* name, dbctrls::DataSource*& src) {
        auto* t = new db::Table(this);
        t->setObjectName(QLatin1String(name));
        t->setTableName(QLatin1String(table));
        t->setMasterSource(IBAdressenTable, QStringLiteral("ADRESSNR"), QStringLiteral("ADRESSNR"));
        src = new dbctrls::DataSource(this, t);
        return t;
    };
    IBRIPETable = detail("RIPEDATEN", "IBRIPETable", dsRIPE);
    IBDenicHandleTable = detail("DENICHDLDATEN", "IBDenicHandleTable", dsDenicHandle);
    IBDenicHandleTable->setIndexFieldNames(QStringLiteral("DENIC_HANDLE"));
    IBCOCOTable = detail("COCODATEN", "IBCOCOTable", dsCOCO);
    DeclareSecretField(*IBRIPETable, QStringLiteral("PASSWORT"));
    DeclareSecretField(*IBDenicHandleTable, QStringLiteral("PASSWORT"));
    // Descriptions of the assigned categories come from the unfiltered list.
    IBNLKatAlleTable = new db::Table(this);
    IBNLKatAlleTable->setObjectName(QStringLiteral("IBNLKatAlleTable"));
    IBNLKatAlleTable->setTableName(QStringLiteral("NEWSLETTERKATHEGORIEN"));
    IBZugeordneteNLKatsTable =
        detail("NEWSLETTERKATZUORDNUNGEN", "IBZugeordneteNLKatsTable", dsZugeordneteNLKats);
    IBZugeordneteNLKatsTable->addLookupField(QStringLiteral("Beschreibung"), db::FieldType::String, 60, IBNLKatAlleTable,
                                             QStringLiteral("NEWSLETTERKATID"), QStringLiteral("NEWSLETTERKATID"),
                                             QStringLiteral("BESCHREIBUNG"));
    IBNewsletterKatTable = lookupTable("NEWSLETTERKATHEGORIEN", "BESCHREIBUNG", NewsletterKatDataSource);
    IBNewsletterKatTable->setObjectName(QStringLiteral("IBNewsletterKatTable"));

    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    SearchTimer->setInterval(700);
    SearchTimer->setSingleShot(true);
    connect(SearchTimer, &QTimer::timeout, this, [this] { SearchTimerTimer(); });

    BuildLayout();

    IBAdressenTable->onNewRecord.add([this](db::DataSet& ds) { NewRecord(ds); });
    IBAdressenTable->beforePost.add([this](db::DataSet& ds) { BeforePost(ds); });
    IBAdressenTable->afterScroll.add([this](db::DataSet&) { AfterScroll(); });
    IBAdressenTable->afterOpen.add([this](db::DataSet& ds) {
        // Fields are kept over a reopen: their rules are installed once.
        if (!m_fieldRulesInstalled) InstallFieldRules(ds);
        m_fieldRulesInstalled = true;
    });
    IBAdressenTable->onPostError.add([](db::DataSet&, const db::Error& e, db::DataAction& action) {
        if (e.sqlCode() == -803 || e.hasGds(db::gds::unique_key_violation)) {
            vcl::MessageDlg(S("Der Matchcode muß eindeutig sein"), vcl::MsgDlgType::Error, vcl::mbOK);
            action = db::DataAction::Abort;
        }
    });
    InstallCompanionRules();
    connect(IBAdressenTable, &db::DataSet::stateChanged, this, [this] { StateChanged(); });
    connect(IBAdressenTable, &db::DataSet::dataChanged, this, [this] { UpdateActions(); });
    connect(IBAdressenTable, &db::DataSet::fieldChanged, this, [this] { UpdateActions(); });
    for (db::DataSet* t : {static_cast<db::DataSet*>(IBRIPETable), static_cast<db::DataSet*>(IBDenicHandleTable),
                           static_cast<db::DataSet*>(IBCOCOTable), static_cast<db::DataSet*>(IBZugeordneteNLKatsTable),
                           static_cast<db::DataSet*>(IBNewsletterKatTable)})
        connect(t, &db::DataSet::dataChanged, this, [this] { UpdateActions(); });
    ibqryIndey->afterOpen.add([this](db::DataSet&) { CountAddresses(); });
    StateChanged();
}

TfmAdressen::~TfmAdressen() {
    if (fmAdressen == this) fmAdressen = nullptr;
}

db::Field* TfmAdressen::F(const QString& name) const { return IBAdressenTable->findField(name); }

void TfmAdressen::BuildLayout() {
    resize(1260, 720);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);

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
    connect(acSearch, &QAction::triggered, this, [this](bool on) { ShowSearchPanel(on); });
    addAction(acSearch);
    acGuthabenAuszahlen = new QAction(QStringLiteral("Guthaben auszahlen..."), this);
    acGuthabenAuszahlen->setObjectName(QStringLiteral("acGuthabenAuszahlen"));
    connect(acGuthabenAuszahlen, &QAction::triggered, this, [this] { PayOutCredits(); });
    acNurLieferanten = new QAction(QStringLiteral("Nur Lieferanten anzeigen"), this);
    acNurLieferanten->setCheckable(true);
    connect(acNurLieferanten, &QAction::toggled, this, [this](bool on) {
        ReopenIndex(on ? QStringLiteral("Lieferant = 'j'") : QString());
    });
    acClose = new QAction(S("Fenster schließen"), this);
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    acApplySelect = new QAction(S("Daten übernehmen"), this);
    acApplySelect->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    acApplySelect->setVisible(false);
    connect(acApplySelect, &QAction::triggered, this, [this] { done(vcl::mrOk); });
    acCancelSelect = new QAction(S("Auswählen abbrechen"), this);
    acCancelSelect->setVisible(false);
    connect(acCancelSelect, &QAction::triggered, this, [this] { done(vcl::mrCancel); });
    addAction(acApplySelect);

    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel}) mnAdresse->addAction(a);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acSearch);
    mnAdresse->addAction(acStartSearch);
    mnAdresse->addAction(acNurLieferanten);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acGuthabenAuszahlen);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acClose);

    // Tool bar.
    auto* tools = new QHBoxLayout;
    auto button = [this, tools](QAction* a) {
        QToolButton* b = ActionButton(a, this);
        tools->addWidget(b);
        return b;
    };
    for (QAction* a : QList<QAction*>{acInsert, acEdit, acPost, acDelete, acCancel}) button(a);
    sepAfterKontoauszug = new QFrame(this);
    static_cast<QFrame*>(sepAfterKontoauszug)->setFrameShape(QFrame::VLine);
    tools->addWidget(sepAfterKontoauszug);
    button(acStartSearch);
    btnApplySelect = button(acApplySelect);
    btnApplySelect->setText(S("Daten übernehmen (Alt+Eingabe)"));
    btnApplySelect->setVisible(false);
    btnCancelSelect = button(acCancelSelect);
    btnCancelSelect->setText(QStringLiteral("Abbrechen"));
    btnCancelSelect->setVisible(false);
    tools->addStretch();
    lbAnzahl = new QLabel(this);
    lbAnzahl->setObjectName(QStringLiteral("lbAnzahl"));
    tools->addWidget(lbAnzahl);
    button(acClose);
    root->addLayout(tools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    dbctrlsDatenListe = new dbctrls::DBGrid(split);
    dbctrlsDatenListe->setObjectName(QStringLiteral("dbctrlsDatenListe"));
    dbctrlsDatenListe->setDataSource(dsIndex);
    dbctrlsDatenListe->setColumns({dbctrls::DBGridColumn(QStringLiteral("DISPLAYNAME"), QStringLiteral("Name / Firma"), 220)});
    connect(dbctrlsDatenListe, &QAbstractItemView::doubleClicked, this, [this] {
        if (acApplySelect->isVisible()) acApplySelect->trigger();
    });
    pcAdressen = new QTabWidget(split);
    pcAdressen->setObjectName(QStringLiteral("pcAdressen"));
    // Ten pages: narrower tabs keep them all in view.
    pcAdressen->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 7px; }"));
    split->addWidget(dbctrlsDatenListe);
    split->addWidget(pcAdressen);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 1040});
    root->addWidget(split, 1);

    // Data controls.
    auto edit = [this](const char* field, int width = 0) {
        auto* e = new dbctrls::DBEdit;
        e->setDataSource(AdressenDataSource);
        e->setDataField(QLatin1String(field));
        if (width) e->setMaximumWidth(width);
        return e;
    };
    auto check = [this](const char* field, const QString& text) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto* c = new dbctrls::DBCheckBox;
        c->setDataSource(AdressenDataSource);
        c->setDataField(QLatin1String(field));
        c->setValueChecked(QStringLiteral("j"));
        c->setValueUnchecked(QStringLiteral("n"));
        h->addWidget(c);
        h->addWidget(new QLabel(text));
        h->addStretch();
        return w;
    };
    auto lookup = [this](const char* field, dbctrls::DataSource* list, const char* key, const char* shown) {
        auto* c = new dbctrls::DBLookupComboBox;
        c->setDataSource(AdressenDataSource);
        c->setDataField(QLatin1String(field));
        c->setListSource(list);
        c->setKeyField(QLatin1String(key));
        c->setListField(QLatin1String(shown));
        return c;
    };
    auto date = [this](const char* field) {
        auto* d = new dbctrls::TDBDateTimePicker;
        d->setDataSource(AdressenDataSource);
        d->setDataField(QLatin1String(field));
        d->setMaximumWidth(130);
        return d;
    };
    auto row = [](std::initializer_list<QWidget*> ws) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        bool allNarrow = true;
        for (QWidget* x : ws) {
            h->addWidget(x);
            allNarrow = allNarrow && (x->maximumWidth() < QWIDGETSIZE_MAX || qobject_cast<QAbstractButton*>(x));
        }
        // fields of a fixed width stay on the left
        if (allNarrow) h->addStretch();
        return w;
    };
    auto group = [](const QString& title, QFormLayout*& form) {
        auto* g = new QGroupBox(title);
        form = new QFormLayout(g);
        form->setLabelAlignment(Qt::AlignRight);
        return g;
    };

    // Page "Allgemein".
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        QFormLayout* f;
        auto* gAdr = group(QStringLiteral("Anschrift"), f);
        auto* anrede = new dbctrls::DBComboBox;
        anrede->setDataSource(AdressenDataSource);
        anrede->setDataField(QStringLiteral("ANREDE"));
        anrede->setItems({QStringLiteral("Firma"), QStringLiteral("Herr"), QStringLiteral("Frau")});
        anrede->setMinimumWidth(110);
        edMatchcode = edit("MATCHCODE", 140);
        edMatchcode->setCharCase(dbctrls::CharCase::Upper);
        f->addRow(QStringLiteral("Anrede:"), row({anrede, new QLabel(QStringLiteral("Matchcode:")), edMatchcode}));
        f->addRow(QStringLiteral("Firma:"), edit("FIRMA"));
        f->addRow(QStringLiteral("Firma 2:"), edit("FIRMA2"));
        f->addRow(QStringLiteral("Name:"), edit("NAME"));
        f->addRow(S("Straße:"), edit("STRASSE"));
        f->addRow(QStringLiteral("LKZ / PLZ / Ort:"), row({edit("LANDESKENNZAHL", 40), edit("PLZ", 70), edit("ORT")}));
        f->addRow(QStringLiteral("Briefanrede:"), edit("BRIEFANREDE"));
        grid->addWidget(gAdr, 0, 0);

        auto* gKom = group(QStringLiteral("Kommunikation"), f);
        f->addRow(QStringLiteral("Telefon 1:"), edit("TELEFON1"));
        f->addRow(QStringLiteral("Telefon 2:"), edit("TELEFON2"));
        f->addRow(QStringLiteral("Mobil:"), edit("MOBIL"));
        f->addRow(QStringLiteral("Telefax:"), edit("TELEFAX"));
        f->addRow(QStringLiteral("eMail:"), edit("EMAIL"));
        f->addRow(QStringLiteral("Beleg-eMail:"), edit("BELEG_EMAILADRESSE"));
        f->addRow(QStringLiteral("Homepage:"), edit("HOMEPAGE"));
        grid->addWidget(gKom, 0, 1);

        auto* gArt = group(QStringLiteral("Adressart"), f);
        auto ro = [&](const char* field) {
            auto* e = edit(field, 100);
            e->setReadOnly(true);
            return e;
        };
        f->addRow(QStringLiteral("Kunden-Nr.:"), row({ro("KUNDENNR"), check("KUNDE", QStringLiteral("Kunde"))}));
        f->addRow(QStringLiteral("Lieferanten-Nr.:"), row({ro("LIEFERANTENNR"), check("LIEFERANT", QStringLiteral("Lieferant"))}));
        f->addRow(QStringLiteral("Reseller-Nr.:"), row({ro("RESELLERNR"), check("RESELLER", QStringLiteral("Reseller"))}));
        f->addRow(QStringLiteral("Zugeordneter Reseller:"), lookup("ZUGEORDNETER_RESELLER", dsReseller, "RESELLERNR", "DISPLAYNAME"));
        cbStatus = new QComboBox;
        cbStatus->setObjectName(QStringLiteral("cbStatus"));
        cbStatus->addItems(kStatus);
        f->addRow(QStringLiteral("Status:"), cbStatus);
        grid->addWidget(gArt, 1, 0);

        auto* gSon = group(QStringLiteral("Kennzeichen"), f);
        f->addRow(QString(), check("LIEFERSPERRE", QStringLiteral("Liefersperre")));
        f->addRow(QString(), check("POSTANSCHRIFT_FALSCH", QStringLiteral("Postanschrift falsch")));
        f->addRow(QString(), check("RECHNUNGPERMAIL", QStringLiteral("Belege per eMail")));
        f->addRow(QString(), check("RECHNUNGPERDRUCK", QStringLiteral("Belege per Druck")));
        grid->addWidget(gSon, 1, 1);
        grid->setRowStretch(2, 1);
        pcAdressen->addTab(page, QStringLiteral("Allgemein"));
    }
    // Page "Bank / Zahlung".
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        QFormLayout* f;
        auto* gBank = group(QStringLiteral("Bankverbindung"), f);
        f->addRow(QStringLiteral("Kontoinhaber:"), edit("BANKDATEN_INHABER"));
        f->addRow(QStringLiteral("Bankname:"), edit("BANKDATEN_BANKNAME"));
        edBLZ = edit("BANKDATEN_BLZ", 100);
        edKontoNr = edit("BANKDATEN_KONTONR", 120);
        // Only digits reach the field: blanks, letters and punctuation are swallowed.
        edBLZ->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), edBLZ));
        edKontoNr->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,11}")), edKontoNr));
        f->addRow(QStringLiteral("BLZ / Konto-Nr.:"), row({edBLZ, edKontoNr}));
        f->addRow(QStringLiteral("IBAN:"), edit("BANKDATEN_IBAN"));
        f->addRow(QStringLiteral("SWIFT:"), edit("BANKDATEN_SWIFT", 120));
        grid->addWidget(gBank, 0, 0);

        auto* gKarte = group(QStringLiteral("Kreditkarte"), f);
        f->addRow(QStringLiteral("Karteninhaber:"), edit("KREDITKARTENINHABER"));
        edKreditkartenNr = edit("KREDITKARTENNR", 170);
        lbKreditkartenTyp = new QLabel;
        lbKreditkartenTyp->setObjectName(QStringLiteral("lbKreditkartenTyp"));
        f->addRow(QStringLiteral("Karten-Nr.:"), row({edKreditkartenNr, lbKreditkartenTyp}));
        edKKMonat = new QLineEdit;
        edKKMonat->setObjectName(QStringLiteral("edKKMonat"));
        edKKMonat->setMaximumWidth(40);
        edKKJahr = new QLineEdit;
        edKKJahr->setObjectName(QStringLiteral("edKKJahr"));
        edKKJahr->setMaximumWidth(40);
        auto* gueltig = row({edKKMonat, new QLabel(QStringLiteral("-")), edKKJahr});
        static_cast<QHBoxLayout*>(gueltig->layout())->addStretch();
        f->addRow(S("Gültig bis (MM-JJ):"), gueltig);
        grid->addWidget(gKarte, 0, 1);

        auto* gZahl = group(QStringLiteral("Zahlung"), f);
        f->addRow(QStringLiteral("Zahlungsart:"), lookup("ZAHLUNGSART", dsZahlungsarten, "ZAHLUNGSART", "BESCHREIBUNG"));
        cbZahlungsintervall = new QComboBox;
        cbZahlungsintervall->setObjectName(QStringLiteral("cbZahlungsintervall"));
        cbZahlungsintervall->addItems(kIntervals);
        f->addRow(QStringLiteral("Zahlungsintervall:"), cbZahlungsintervall);
        f->addRow(S("Währung:"), lookup("WAEHRUNG_VK", dsWaehrungen, "KUERZEL", "BEZEICHNUNG"));
        f->addRow(QStringLiteral("Kreditlimit:"), edit("KREDITLIMIT", 120));
        f->addRow(QStringLiteral("Abrechnungstag:"), edit("ABRECHNUNGSTAG", 50));
        f->addRow(QString(), check("MAHNEN", QStringLiteral("Kunde wird gemahnt")));
        f->addRow(QStringLiteral("Mahnart:"), lookup("MAHNART", dsMahnarten, "MAHNARTEN_ID", "BESCHREIBUNG"));
        grid->addWidget(gZahl, 1, 0);

        auto* gSteuer = group(QStringLiteral("Steuer und Preise"), f);
        f->addRow(QStringLiteral("USt-ID:"), edit("USTID"));
        f->addRow(QStringLiteral("Steuernummer:"), edit("STEUERNUMMER"));
        f->addRow(QString(), check("OHNEMWST", QStringLiteral("ohne MwSt.")));
        f->addRow(QString(), check("BRUTTOBELEGE", QStringLiteral("Bruttobelege")));
        f->addRow(QString(), check("RESELLERPREISE", QStringLiteral("Resellerpreise")));
        f->addRow(QString(), check("HAT_RABATTE", QStringLiteral("automatische Rabatte")));
        f->addRow(QStringLiteral("Genereller Rabatt (%):"), edit("GENERELLER_RABATT", 80));
        f->addRow(QString(), check("PORTO_NICHTBERECHNEN", QStringLiteral("Porto nicht berechnen")));
        grid->addWidget(gSteuer, 1, 1);
        grid->setRowStretch(2, 1);
        pcAdressen->addTab(page, QStringLiteral("Bank / Zahlung"));
    }
    // Page "Zusätzlich".
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        QFormLayout* f;
        auto* gPers = group(QStringLiteral("Kontakt"), f);
        f->addRow(QStringLiteral("Geburtsdatum:"), date("GEBURTSDATUM"));
        f->addRow(QStringLiteral("Erstkontakt:"), date("ERSTKONTAKT"));
        acBranchen = new QAction(QStringLiteral("..."), this);
        acBranchen->setIconText(QStringLiteral("...")); // a tool button drops a trailing "..." of the text
        acBranchen->setObjectName(QStringLiteral("acBranchen"));
        acBranchen->setToolTip(QStringLiteral("Branchen bearbeiten"));
        connect(acBranchen, &QAction::triggered, this, [this] {
            std::unique_ptr<TfmBranchen> b(TQuandrelForm::CreateOnDatabase<TfmBranchen>(this, Database(), true));
            b->ShowModal();
            b.reset();
            if (IBBranchenTable->active()) IBBranchenTable->refresh();
        });
        acUrsprung = new QAction(QStringLiteral("..."), this);
        acUrsprung->setIconText(QStringLiteral("..."));
        acUrsprung->setObjectName(QStringLiteral("acUrsprung"));
        acUrsprung->setToolTip(S("Kontakt-Ursprünge bearbeiten"));
        connect(acUrsprung, &QAction::triggered, this, [this] {
            std::unique_ptr<TfmAdressenUrsprung> u(
                TQuandrelForm::CreateOnDatabase<TfmAdressenUrsprung>(this, Database(), true));
            u->ShowModal();
            u.reset();
            ibqryUrsprung->close();
            ibqryUrsprung->open();
        });
        auto* branche = lookup("BRANCHE", dsBranchen, "BRANCHENID", "BRANCHE");
        f->addRow(QStringLiteral("Branche:"), row({branche, ActionButton(acBranchen)}));
        auto* ursprung = new dbctrls::DBComboBox;
        ursprung->setObjectName(QStringLiteral("cbUrsprung"));
        ursprung->setDataSource(AdressenDataSource);
        ursprung->setDataField(QStringLiteral("URSPRUNG"));
        ibqryUrsprung->afterOpen.add([ursprung](db::DataSet& q) {
            QStringList items;
            for (q.first(); !q.eof(); q.next()) items << q.value(QStringLiteral("BESCHREIBUNG")).toString();
            ursprung->setItems(items);
        });
        f->addRow(QStringLiteral("Ursprung:"), row({ursprung, ActionButton(acUrsprung)}));
        f->addRow(QStringLiteral("Sachbearbeiter:"), lookup("SACHBEARBEITER", dsBenutzer, "BENUTZERID", "BENUTZER"));
        f->addRow(QStringLiteral("Ausweis-Nr.:"), edit("AUSWEIS_NR"));
        grid->addWidget(gPers, 0, 0);
        auto* gNr = group(QStringLiteral("Nummern und Support"), f);
        edPartnerNr = edit("PARTNERNR", 140);
        f->addRow(QStringLiteral("Partner-Nr.:"), row({edPartnerNr, check("PARTNERNR_AKTIV", QStringLiteral("Partner-Nr."))}));
        f->addRow(QStringLiteral("Online-Kunden-Nr.:"), edit("ONLINE_KUNDENNR"));
        f->addRow(QStringLiteral("Personenkonto (FiBu):"), edit("DEBITORENNR"));
        f->addRow(QStringLiteral("Support-Passwort:"), edit("SUPPORTPASSWORT"));
        f->addRow(QStringLiteral("Freier Support bis:"), date("FREIERSUPPORTBIS"));
        grid->addWidget(gNr, 0, 1);
        auto* gBem = new QGroupBox(QStringLiteral("Bemerkungen"));
        auto* v = new QVBoxLayout(gBem);
        auto* memo = new dbctrls::DBMemo;
        memo->setDataSource(AdressenDataSource);
        memo->setDataField(QStringLiteral("BEMERKUNGEN"));
        v->addWidget(memo);
        grid->addWidget(gBem, 1, 0, 1, 2);
        grid->setRowStretch(1, 1);
        pcAdressen->addTab(page, S("Zusätzlich"));
    }

    auto ro = [&](const char* field, int width = 120) {
        auto* e = edit(field, width);
        e->setReadOnly(true);
        return e;
    };
    // Page "Statistik / Abrechnung".
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        QFormLayout* f;
        auto* gUmsatz = group(QStringLiteral("Umsatz und offene Posten"), f);
        f->addRow(QStringLiteral("Gesamtumsatz:"), ro("GESAMTUMSATZ"));
        f->addRow(QStringLiteral("Offene Posten:"), ro("OPS"));
        f->addRow(QStringLiteral("Letzte Rechnung:"), ro("LETZTERECHNUNG"));
        f->addRow(QStringLiteral("Abgerechnet bis:"), ro("ABRECHNUNG_BIS"));
        acGuthabenEinzelauszahlung = new QAction(QStringLiteral("-> auszahlen"), this);
        acGuthabenEinzelauszahlung->setObjectName(QStringLiteral("acGuthabenEinzelauszahlung"));
        connect(acGuthabenEinzelauszahlung, &QAction::triggered, this, [this] { PayOutCredit(); });
        f->addRow(QStringLiteral("Guthaben:"), row({ro("GUTHABENKONTO_BETRAG"), ActionButton(acGuthabenEinzelauszahlung)}));
        grid->addWidget(gUmsatz, 0, 0);
        auto* gAbr = group(QStringLiteral("Abrechnung"), f);
        auto* tag = new dbctrls::DBComboBox;
        tag->setDataSource(AdressenDataSource);
        tag->setDataField(QStringLiteral("ABRECHNUNGSTAG"));
        QStringList days;
        for (int d = 1; d <= 31; ++d) days << QString::number(d);
        tag->setItems(days);
        tag->setMaximumWidth(70);
        f->addRow(QStringLiteral("Abrechnungstag:"), tag);
        f->addRow(QString(), check("NICHT_INTERVALLABRECHNEN", QStringLiteral("nicht im Rechnungslauf abrechnen")));
        f->addRow(QStringLiteral("Nicht abrechnen bis:"), date("NICHTABRECHNEN_BIS"));
        f->addRow(QStringLiteral("Preisgruppe:"), edit("PREISGRUPPE", 70));
        grid->addWidget(gAbr, 0, 1);
        auto* gFrei = group(QStringLiteral("Freie .de-Domains"), f);
        f->addRow(QStringLiteral("von Hand vergeben:"), edit("FREIDOMAINS_INSGESAMT", 70));
        f->addRow(QStringLiteral("durch Server:"), ro("FREIDOMAINS_SERVER", 70));
        f->addRow(QStringLiteral("durch virtuelle Hosts:"), ro("FREIDOMAINS_VHOST", 70));
        f->addRow(QStringLiteral("genutzt:"), ro("FREIDOMAINS_GENUTZT", 70));
        grid->addWidget(gFrei, 1, 0);
        grid->setRowStretch(2, 1);
        pcAdressen->addTab(page, QStringLiteral("Statistik / Abrechnung"));
    }
    BuildHandlePages();
    // Page "Domain-Vorgaben".
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        QFormLayout* f;
        auto* gNs = group(QStringLiteral("Nameserver"), f);
        for (int i = 1; i <= 3; ++i)
            f->addRow(QStringLiteral("Nameserver %1:").arg(i), edit(QStringLiteral("NAMESERVER%1").arg(i).toLatin1().constData()));
        grid->addWidget(gNs, 0, 0);
        auto* gCore = group(QStringLiteral("Nameserver bei CORE-Registrierungen"), f);
        for (int i = 1; i <= 4; ++i)
            f->addRow(QStringLiteral("CORE-Nameserver %1:").arg(i), edit(QStringLiteral("COHO%1").arg(i).toLatin1().constData()));
        grid->addWidget(gCore, 0, 1);
        auto* gHdl = group(QStringLiteral("Vorgabe-Handles"), f);
        f->addRow(QStringLiteral("RIPE-Handle:"), edit("DEFAULTRIPE", 200));
        f->addRow(QStringLiteral("DENIC-Handle:"), edit("DEFAULTDENICHANDLE", 260));
        f->addRow(QStringLiteral("COCO-Handle:"), edit("DEFAULTCOCO", 200));
        grid->addWidget(gHdl, 1, 0);
        grid->setRowStretch(2, 1);
        pcAdressen->addTab(page, QStringLiteral("Domain-Vorgaben"));
    }
    // Page "Belegzuordnung": print templates with copies, and mail templates.
    {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        grid->addWidget(new QLabel(QStringLiteral("<b>Druckformular</b>")), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("<b>Kopien</b>")), 0, 3);
        grid->addWidget(new QLabel(QStringLiteral("<b>Formular für eMail (PDF)</b>")), 0, 4);
        struct Doc {
            const char* caption;
            const char* report;
            const char* copies;
            const char* mail;
        };
        static const Doc docs[] = {
            {"Rechnung:", "REPORT_RECHNUNG", "KOPIEZAHL_RECHNUNG", "REPORT_RECHNUNG_MAIL"},
            {"Angebot:", "REPORT_ANGEBOT", "KOPIEZAHL_ANGEBOT", "REPORT_ANGEBOT_MAIL"},
            {"Auftragsbestätigung:", "REPORT_AUFTRAGSBESTAETIGUNG", "KOPIEZAHL_AUFTRAGSBESTAETIGUNG",
             "REPORT_AUFTRAGSBEST_MAIL"},
            {"Kontoauszug:", "REPORT_KONTOAUSZUG", "KOPIEZAHL_KONTOAUSZUG", "REPORT_KONTOAUSZUG_MAIL"},
            {"Gutschrift:", "REPORT_GUTSCHRIFT", "KOPIEZAHL_GUTSCHRIFT", "REPORT_GUTSCHRIFT_MAIL"},
        };
        auto browse = [this](dbctrls::DBEdit* e) {
            auto* dlg = new QFileDialog(this, S("Formular auswählen"), m_reportDirectory,
                                        QStringLiteral("Report-Formulare (*.frf);;Alle Dateien (*.*)"));
            dlg->setOption(QFileDialog::DontUseNativeDialog);
            dlg->setFileMode(QFileDialog::ExistingFile);
            auto* a = new TEditBrowseAction(this, e, dlg);
            a->setText(QStringLiteral("..."));
            a->setIconText(QStringLiteral("..."));
            dlg->setObjectName(e->dataField() + QStringLiteral("_Dialog"));
            // The folder is known once the data module has read the settings.
            connect(a, &QAction::triggered, dlg, [this, dlg] {
                if (!m_reportDirectory.isEmpty()) dlg->setDirectory(m_reportDirectory);
            }, Qt::DirectConnection);
            return ActionButton(a);
        };
        int r = 1;
        for (const Doc& d : docs) {
            grid->addWidget(new QLabel(S(d.caption)), r, 0, Qt::AlignRight);
            auto* rep = edit(d.report);
            grid->addWidget(rep, r, 1);
            grid->addWidget(browse(rep), r, 2);
            grid->addWidget(edit(d.copies, 50), r, 3);
            auto* mail = edit(d.mail);
            grid->addWidget(mail, r, 4);
            grid->addWidget(browse(mail), r, 5);
            ++r;
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(4, 1);
        grid->setRowStretch(r, 1);
        pcAdressen->addTab(page, QStringLiteral("Belegzuordnung"));
    }
    // Page "Newsletter".
    {
        tsNewsletter = new QWidget;
        auto* v = new QVBoxLayout(tsNewsletter);
        auto* h = new QHBoxLayout;
        h->addWidget(new QLabel(QStringLiteral("Kategorie:")));
        cbNLKategorie = new QComboBox;
        cbNLKategorie->setObjectName(QStringLiteral("cbNLKategorie"));
        cbNLKategorie->setMinimumWidth(260);
        h->addWidget(cbNLKategorie);
        acNLKatAdd = new QAction(QStringLiteral("Zuordnen"), this);
        acNLKatAdd->setObjectName(QStringLiteral("acNLKatAdd"));
        connect(acNLKatAdd, &QAction::triggered, this, [this] {
            if (IBNewsletterKatTable->isEmpty()) return;
            AssignCategory(IBNewsletterKatTable->fieldByName(QStringLiteral("NEWSLETTERKATID"))->asInteger());
            FilterNewsletterCategories();
        });
        acNLKatDelete = new QAction(S("Löschen"), this);
        acNLKatDelete->setObjectName(QStringLiteral("acNLKatDelete"));
        connect(acNLKatDelete, &QAction::triggered, this, [this] {
            if (IBZugeordneteNLKatsTable->isEmpty()) return;
            IBZugeordneteNLKatsTable->remove();
            FilterNewsletterCategories();
        });
        for (QAction* a : {acNLKatAdd, acNLKatDelete}) h->addWidget(ActionButton(a));
        h->addStretch();
        v->addLayout(h);
        auto* assigned = new dbctrls::DBGrid;
        assigned->setObjectName(QStringLiteral("dbgZugeordneteNLKats"));
        assigned->setDataSource(dsZugeordneteNLKats);
        assigned->setColumns({dbctrls::DBGridColumn(QStringLiteral("Beschreibung"), S("Zugeordnete Kategorien"), 320)});
        v->addWidget(assigned, 1);
        // The offered list in the box; choosing one moves the list to it.
        auto fill = [this] {
            const QSignalBlocker block(cbNLKategorie);
            cbNLKategorie->clear();
            db::DataSet* t = IBNewsletterKatTable;
            if (!t->active()) return;
            const db::Field* id = t->fieldByName(QStringLiteral("NEWSLETTERKATID"));
            const db::Field* text = t->fieldByName(QStringLiteral("BESCHREIBUNG"));
            for (int i = 0; i < t->recordCount(); ++i)
                cbNLKategorie->addItem(t->valueAt(i, text).toString(), t->valueAt(i, id));
            cbNLKategorie->setCurrentIndex(t->isEmpty() ? -1 : t->recNo() - 1);
        };
        connect(IBNewsletterKatTable, &db::DataSet::dataChanged, this, fill);
        connect(IBNewsletterKatTable, &db::DataSet::stateChanged, this, fill);
        connect(cbNLKategorie, &QComboBox::activated, this, [this](int i) {
            IBNewsletterKatTable->locate(QStringLiteral("NEWSLETTERKATID"), cbNLKategorie->itemData(i));
        });
        pcAdressen->addTab(tsNewsletter, QStringLiteral("Newsletter"));
    }
    connect(pcAdressen, &QTabWidget::currentChanged, this, [this](int i) { PageShown(i); });

    // The search panel: its edits are the base form's search edits.
    gbSuchen = new QGroupBox(S("Suchen (UMSCHALT-Taste zur jeweiligen Funktionstaste gedrückt halten)"), this);
    gbSuchen->setObjectName(QStringLiteral("gbSuchen"));
    auto* sg = new QGridLayout(gbSuchen);
    int n = 0;
    auto search = [this, sg, &n](const QString& caption, const char* name, Qt::Key key) {
        auto* e = new QLineEdit(gbSuchen);
        e->setObjectName(QLatin1String(name));
        auto* l = new QLabel(caption, gbSuchen);
        l->setBuddy(e);
        sg->addWidget(l, n % 5, (n / 5) * 2, Qt::AlignRight);
        sg->addWidget(e, n % 5, (n / 5) * 2 + 1);
        ++n;
        auto* a = new QAction(this);
        a->setShortcut(QKeySequence(Qt::SHIFT | key));
        connect(a, &QAction::triggered, e, [e] { e->setFocus(); });
        addAction(a);
        return e;
    };
    edSuchMatchcode = search(QStringLiteral("Matchcode (F2)"), "edSuchMatchcode", Qt::Key_F2);
    connect(edSuchMatchcode, &QLineEdit::textEdited, edSuchMatchcode, [this](const QString& t) {
        if (t != t.toUpper()) edSuchMatchcode->setText(t.toUpper());
    });
    edSuchKundenNr = search(QStringLiteral("Kunden.-Nr (F3)"), "edSuchKundenNr", Qt::Key_F3);
    edSuchLieferantenNr = search(QStringLiteral("Lieferanten-Nr. (F4)"), "edSuchLieferantenNr", Qt::Key_F4);
    edSuchResellerNr = search(QStringLiteral("Reseller-Nr. (F5)"), "edSuchResellerNr", Qt::Key_F5);
    edSuchEmail = search(QStringLiteral("eMail-Adresse (F6)"), "edSuchEmail", Qt::Key_F6);
    edSuchFirma = search(QStringLiteral("Firma (F7)"), "edSuchFirma", Qt::Key_F7);
    edSuchName = search(QStringLiteral("Name (F8)"), "edSuchName", Qt::Key_F8);
    edSuchPLZ = search(QStringLiteral("PLZ / Ort (F9)"), "edSuchPLZ", Qt::Key_F9);
    edSuchOrt = new QLineEdit(gbSuchen);
    edSuchOrt->setObjectName(QStringLiteral("edSuchOrt"));
    sg->addWidget(edSuchOrt, n % 5, (n / 5) * 2 + 1);
    ++n;
    edSuchSachbearbeiter = search(QStringLiteral("Sachbearbeiter (F10)"), "edSuchSachbearbeiter", Qt::Key_F10);
    edSuchRIPE = search(QStringLiteral("RIPE Handle (F11)"), "edSuchRIPE", Qt::Key_F11);
    edSuchCOCO = search(QStringLiteral("COCO Handle (F12)"), "edSuchCOCO", Qt::Key_F12);
    edSuchTelefon = new QLineEdit(gbSuchen);
    edSuchTelefon->setObjectName(QStringLiteral("edSuchTelefon"));
    sg->addWidget(new QLabel(QStringLiteral("Tel. Nummer"), gbSuchen), n % 5, (n / 5) * 2, Qt::AlignRight);
    sg->addWidget(edSuchTelefon, n % 5, (n / 5) * 2 + 1);
    ++n;
    cbGrossKlein = new QCheckBox(QStringLiteral("Groß- / Kleinschreibung"), gbSuchen);
    cbGrossKlein->setObjectName(QStringLiteral("cbGrossKlein"));
    sg->addWidget(cbGrossKlein, n % 5, (n / 5) * 2 + 1);
    root->addWidget(gbSuchen);

    connect(edKKMonat, &QLineEdit::textEdited, this, [this](const QString& t) {
        bool clear = false;
        const QString err = CardMonthError(t, &clear);
        if (clear) edKKMonat->clear();
        if (!err.isEmpty()) vcl::MessageDlg(err, vcl::MsgDlgType::Error, vcl::mbOK);
    });
    connect(edKKJahr, &QLineEdit::textEdited, this, [this](const QString& t) {
        bool clear = false;
        const QString err = CardYearError(t, &clear);
        if (clear) edKKJahr->clear();
        if (!err.isEmpty()) vcl::MessageDlg(err, vcl::MsgDlgType::Error, vcl::mbOK);
    });
}

// ---- field rules -------------------------------------------------------------------------------

void TfmAdressen::InstallFieldRules(db::DataSet& ds) {
    if (auto* f = ds.findField(QStringLiteral("EMAIL")))
        f->onChange.add([this](db::Field& e) {
            db::Field* beleg = F(QStringLiteral("BELEG_EMAILADRESSE"));
            if (beleg && beleg->asString().isEmpty() && !e.asString().isEmpty()) beleg->setValue(e.value());
        });
    if (auto* f = ds.findField(QStringLiteral("RESELLERPREISE")))
        f->onChange.add([this](db::Field& e) {
            if (e.asString() == QLatin1String("j")) F(QStringLiteral("HAT_RABATTE"))->setValue(QStringLiteral("n"));
        });
    if (auto* f = ds.findField(QStringLiteral("RESELLER")))
        f->onChange.add([this](db::Field& e) {
            if (e.asString() == QLatin1String("j")) F(QStringLiteral("KUNDE"))->setValue(QStringLiteral("j"));
            FilterNewsletterCategories();
        });
    // The name (and, as the form always did, the second name server) fills empty holders.
    for (const char* c : {"NAME", "NAMESERVER2"})
        if (auto* f = ds.findField(QLatin1String(c)))
            f->onChange.add([this](db::Field&) {
                const QVariant name = F(QStringLiteral("NAME"))->value();
                for (const char* h : {"BANKDATEN_INHABER", "KREDITKARTENINHABER"})
                    if (db::Field* holder = F(QLatin1String(h)); holder && holder->asString().isEmpty() && !name.isNull())
                        holder->setValue(name);
                DeriveMatchCode();
            });
    for (const char* c : {"FIRMA", "FIRMA2", "ORT", "NAMESERVER1"})
        if (auto* f = ds.findField(QLatin1String(c))) f->onChange.add([this](db::Field&) { DeriveMatchCode(); });
    if (auto* f = ds.findField(QStringLiteral("BANKDATEN_BLZ")))
        f->onChange.add([this](db::Field& e) {
            static bool busy = false; // the clearing below re-enters
            if (busy || e.isNull()) return;
            bool ok = false;
            e.asString().trimmed().toLongLong(&ok);
            if (!ok) {
                busy = true;
                e.clear();
                busy = false;
                return;
            }
            // A known bank code brings its bank's name.
            const QVariant bank = db::Sql::scalar(Database(), Database()->defaultTransaction(),
                                                  QStringLiteral("SELECT BANKNAME FROM BLZDATEN WHERE BLZ = :BLZ"),
                                                  {{QStringLiteral("BLZ"), e.asString().trimmed()}});
            if (!bank.isNull() && IBAdressenTable->isEditing()) F(QStringLiteral("BANKDATEN_BANKNAME"))->setValue(bank);
        });
    if (auto* f = ds.findField(QStringLiteral("KREDITKARTENGUELTIGBIS")))
        f->onChange.add([this](db::Field&) { FillCardExpiry(); });
    if (auto* f = ds.findField(QStringLiteral("KREDITKARTENNR"))) {
        f->onChange.add([this](db::Field&) { ShowCardType(); });
        // The full number only while the clerk edits it.
        f->onGetText = [this](const db::Field& fld) {
            return IBAdressenTable->isEditing() ? fld.asString() : MaskCardNumber(fld.asString());
        };
    }
}

// ---- base-form steps ---------------------------------------------------------------------------

void TfmAdressen::CreateOnDatabase(db::Database* database, bool openData) {
    // The data open on the first search; the argument is not used (silent imports open
    // through OpenData themselves).
    Q_UNUSED(openData);
    TQuandrelForm::CreateOnDatabase(database, false);
    for (db::DataSet* q : {static_cast<db::DataSet*>(ibqryIndey), static_cast<db::DataSet*>(ibqryMahnarten),
                           static_cast<db::DataSet*>(ibqryUrsprung)})
        q->setDatabase(database);
    if (GlobalTables && GlobalTables->IBMainDatabase() == database) m_reportDirectory = GlobalTables->ReportDirectory();
    if (ImportSilent) OpenData();
}

db::DataSet* TfmAdressen::ScriptDataSet() { return IBAdressenTable; }

void TfmAdressen::OpenData() {
    if (!ibqryMahnarten->active()) ibqryMahnarten->open();
    if (!ibqryUrsprung->active()) ibqryUrsprung->open();
    TQuandrelForm::OpenData();
    if (!SearchTimer->isActive() && !ibqryIndey->active()) ibqryIndey->open();
}

void TfmAdressen::BeginInsertMode() {
    TQuandrelForm::BeginInsertMode();
    ReopenIndex(QStringLiteral("Adressnr = -1"));
}

void TfmAdressen::EndInsertMode() {
    if (InsertMode()) ReopenIndex(QStringLiteral("ADRESSNR = %1").arg(m_savedAdressNr));
    TQuandrelForm::EndInsertMode();
}

// Closes the index list and gives it the condition; later reopens keep it.
void TfmAdressen::SetIndexCondition(const QString& condition, const QMap<QString, QVariant>& params) {
    QStringList lines{kIndexSql};
    SetWhereClause(lines, condition);
    ibqryIndey->close();
    ibqryIndey->setSql(lines.join(QLatin1Char('\n')));
    for (auto it = params.begin(); it != params.end(); ++it) ibqryIndey->setParam(it.key(), it.value());
}

void TfmAdressen::ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params) {
    const bool wasOpen = ibqryIndey->active() || DataOpened();
    SetIndexCondition(condition, params);
    if (wasOpen && Database()) ibqryIndey->open();
}

void TfmAdressen::OpenOn(const QString& condition) {
    ReopenIndex(condition);
    if (!DataOpened()) OpenData();
    if (!ibqryIndey->active()) ibqryIndey->open();
}

// ---- counting, picking, searching --------------------------------------------------------------

int TfmAdressen::CountAddresses() {
    if (!Database()) return 0;
    const int count =
        db::Sql::scalar(Database(), Database()->defaultTransaction(), QStringLiteral("Select Count(AdressNr) from Adressen"))
            .toInt();
    lbAnzahl->setText(QStringLiteral("Adressen: %1").arg(count));
    return count;
}

bool TfmAdressen::SelectAddress(int customerNumber) {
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
    setWindowFlag(Qt::WindowSystemMenuHint, false);
    if (customerNumber != 0) {
        edSuchKundenNr->setText(QString::number(customerNumber));
        acStartSearch->trigger();
    }
    return ShowModal() == vcl::mrOk;
}

bool TfmAdressen::PickCustomer(db::Database* database, int start, int& kundenNr) {
    std::unique_ptr<TfmAdressen> w(TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, database, true));
    fmAdressen = w.get();
    if (!w->SelectAddress(start)) return false;
    const db::Field* nr = w->IBAdressenTable->findField(QStringLiteral("KUNDENNR"));
    kundenNr = nr && w->IBAdressenTable->active() && !w->IBAdressenTable->isEmpty() ? nr->asInteger() : 0;
    return true;
}

QString TfmAdressen::SearchCondition(QMap<QString, QVariant>& params) const {
    QStringList parts;
    const bool caseSensitive = cbGrossKlein->isChecked();
    int i = 0;
    auto param = [&](const QVariant& v) {
        const QString name = QStringLiteral("S%1").arg(++i);
        params.insert(name, v);
        return QLatin1Char(':') + name;
    };
    // Starting-with conditions (numbers compare as their text).
    const QList<QPair<QLineEdit*, QString>> prefix = {
        {edSuchMatchcode, QStringLiteral("MATCHCODE")},   {edSuchKundenNr, QStringLiteral("KUNDENNR")},
        {edSuchResellerNr, QStringLiteral("RESELLERNR")}, {edSuchLieferantenNr, QStringLiteral("LIEFERANTENNR")},
        {edSuchPLZ, QStringLiteral("PLZ")},               {edSuchOrt, QStringLiteral("ORT")},
        {edSuchSachbearbeiter, QStringLiteral("SACHBEARBEITER")}};
    for (const auto& [edit, column] : prefix) {
        const QString t = edit->text();
        if (t.isEmpty()) continue;
        if (caseSensitive)
            parts << QStringLiteral("(%1 STARTING WITH %2)").arg(column, param(t));
        else
            parts << QStringLiteral("(UPPER(%1) STARTING WITH %2)").arg(column, param(UpperCaseForSearch(t)));
    }
    auto contains = [&](QLineEdit* edit, const char* column) {
        if (edit->text().isEmpty()) return;
        parts << QStringLiteral("(UPPER(%1) CONTAINING %2)").arg(QLatin1String(column), param(UpperCaseForSearch(edit->text())));
    };
    contains(edSuchName, "NAME");
    contains(edSuchFirma, "FIRMA");
    contains(edSuchTelefon, "TELEFON1");
    auto handle = [&](QLineEdit* edit, const char* table, const char* column) {
        if (edit->text().isEmpty()) return;
        parts << QStringLiteral("(EXISTS (SELECT 1 FROM %1 H WHERE H.ADRESSNR = ADRESSEN.ADRESSNR AND "
                                "UPPER(H.%2) STARTING WITH %3))")
                     .arg(QLatin1String(table), QLatin1String(column), param(UpperCaseForSearch(edit->text())));
    };
    handle(edSuchRIPE, "RIPEDATEN", "RIPE_HANDLE");
    handle(edSuchCOCO, "COCODATEN", "COCO_HANDLE");
    contains(edSuchEmail, "EMAIL");
    return parts.join(QStringLiteral(" and "));
}

void TfmAdressen::SearchTimerTimer() {
    SearchTimer->stop();
    if (IBAdressenTable->isEditing()) return;
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(params);
    SetIndexCondition(condition, params);
    if (!Database()) return;
    if (!DataOpened()) OpenData();
    if (!ibqryIndey->active()) ibqryIndey->open();
}

// ---- record events -----------------------------------------------------------------------------

void TfmAdressen::DeriveMatchCode() {
    if (!IBAdressenTable->isEditing()) return;
    db::Field* mc = F(QStringLiteral("MATCHCODE"));
    const QString firma = F(QStringLiteral("FIRMA"))->asString();
    const QString name = firma.isEmpty() ? F(QStringLiteral("NAME"))->asString() : firma;
    const QString code = MatchCode(mc->asString(), name, F(QStringLiteral("ORT"))->asString());
    if (code != mc->asString()) mc->setValue(code.isEmpty() ? QVariant() : QVariant(code));
}

void TfmAdressen::NewRecord(db::DataSet& ds) {
    auto set = [&ds](const char* c, const QVariant& v) { ds.fieldByName(QLatin1String(c))->setValue(v); };
    for (const char* c : {"KUNDE", "LIEFERANT", "RESELLER", "PARTNERNR_AKTIV", "LIEFERSPERRE", "RESELLERPREISE",
                          "OHNEMWST", "NICHT_INTERVALLABRECHNEN", "PORTO_NICHTBERECHNEN", "POSTANSCHRIFT_FALSCH"})
        set(c, QStringLiteral("n"));
    set("MAHNEN", QStringLiteral("j"));
    set("HAT_RABATTE", QStringLiteral("j"));
    set("LANDESKENNZAHL", QStringLiteral("D"));
    set("ANREDE", QStringLiteral("Firma"));
    set("ERSTKONTAKT", QDate::currentDate());
    set("FREIERSUPPORTBIS", QDate::currentDate());
    set("KREDITKARTENGUELTIGBIS", QStringLiteral("01-00"));

    // Target column <- DEFAULTSETTINGS column.
    static const QList<QPair<const char*, const char*>> fromSettings = {
        {"RECHNUNGPERMAIL", "DEFAULTBELEGPERMAIL"},
        {"RECHNUNGPERDRUCK", "DEFAULTBELEGPERDRUCK"},
        {"KREDITLIMIT", "DEFAULTKREDITLIMIT"},
        {"ABRECHNUNGSTAG", "ABRECHNUNGSTAG"},
        {"ZAHLUNGSART", "DEFAULTZAHLUNGSART"},
        {"WAEHRUNG_VK", "DEFAULTWAEHRUNG"},
        {"BRUTTOBELEGE", "BRUTTOBELEGE"},
        {"COHO1", "DEFAULTCOHOSERVER1"},
        {"COHO2", "DEFAULTCOHOSERVER2"},
        {"COHO3", "DEFAULTCOHOSERVER3"},
        {"COHO4", "DEFAULTCOHOSERVER4"},
        {"NAMESERVER1", "DEFAULTNAMESERVER1"},
        {"NAMESERVER2", "DEFAULTNAMESERVER2"},
        {"NAMESERVER3", "DEFAULTNAMESERVER3"},
        {"REPORT_ANGEBOT", "ANGEBOTFORMULAR"},
        {"REPORT_RECHNUNG", "REPORT_RECHNUNG"},
        {"REPORT_AUFTRAGSBESTAETIGUNG", "AUFTRAGSBESTATIGUNGFORMULAR"},
        {"REPORT_KONTOAUSZUG", "KONTOAUSZUGSFORMULAR"},
        {"REPORT_GUTSCHRIFT", "GUTSCHRIFTFORMULAR"},
        {"KOPIEZAHL_ANGEBOT", "KOPIEZAHL_ANGEBOT"},
        {"KOPIEZAHL_RECHNUNG", "KOPIEZAHL_RECHNUNG"},
        {"KOPIEZAHL_AUFTRAGSBESTAETIGUNG", "KOPIEZAHL_AUFTRAGSBESTAETIGUNG"},
        {"KOPIEZAHL_KONTOAUSZUG", "KOPIEZAHL_KONTOAUSZUG"},
        {"KOPIEZAHL_GUTSCHRIFT", "KOPIEZAHL_GUTSCHRIFT"},
        {"REPORT_ANGEBOT_MAIL", "REPORT_ANGEBOT_MAIL"},
        {"REPORT_RECHNUNG_MAIL", "REPORT_RECHNUNG_MAIL"},
        {"REPORT_AUFTRAGSBEST_MAIL", "REPORT_AUFTRAGSBEST_MAIL"},
        {"REPORT_KONTOAUSZUG_MAIL", "REPORT_KONTOAUSZUG_MAIL"},
        {"REPORT_GUTSCHRIFT_MAIL", "REPORT_GUTSCHRIFT_MAIL"},
    };
    QStringList cols;
    for (const auto& p : fromSettings) cols << QLatin1String(p.second);
    db::Sql q(Database(), Database()->defaultTransaction());
    q.setSql(QStringLiteral("SELECT FIRST 1 %1 FROM DEFAULTSETTINGS").arg(cols.join(QStringLiteral(", "))));
    q.execute();
    if (q.next())
        for (int i = 0; i < fromSettings.size(); ++i) set(fromSettings[i].first, q.value(i));
    set("ADRESSNR", GenId(*Database(), QStringLiteral("G_ADRESSNR"), 1));

    // Last, every preset category, walked from the end of the list to its start.
    QList<int> preset;
    db::Sql cats(Database(), Database()->defaultTransaction());
    cats.setSql(QStringLiteral("SELECT NEWSLETTERKATID FROM NEWSLETTERKATHEGORIEN WHERE VORGEBEN = 'j' "
                               "ORDER BY BESCHREIBUNG DESC, NEWSLETTERKATID DESC"));
    cats.execute();
    while (cats.next()) preset << cats.value(0).toInt();
    for (int id : preset) AssignCategory(id);
    if (!preset.isEmpty()) FilterNewsletterCategories();
}

void TfmAdressen::BeforePost(db::DataSet& ds) {
    auto f = [&ds](const char* c) { return ds.fieldByName(QLatin1String(c)); };
    if (f("MAHNEN")->asString() == QLatin1String("j") && f("MAHNART")->isNull()) {
        vcl::MessageDlg(S("Bei Kunden die gemahnt werden sollen, müssen Sie eine Mahnart hinterlegen!"), vcl::MsgDlgType::Error,
                        vcl::mbOK);
        throw db::Abort();
    }
    DeriveMatchCode();
    f("ZAHLUNGSINTERVALL")->setValue(cbZahlungsintervall->currentIndex() < 0 ? QVariant() : QVariant(cbZahlungsintervall->currentIndex()));
    f("STATUS")->setValue(cbStatus->currentIndex() < 0 ? QVariant() : QVariant(cbStatus->currentIndex()));
    f("KREDITKARTENGUELTIGBIS")->setValue(edKKMonat->text() + QLatin1Char('-') + edKKJahr->text());
    // The customer number (with the postcode when the settings ask for it) comes from the
    // insert trigger, so imports and other writers get the same rule.
    m_savedAdressNr = f("ADRESSNR")->asInteger();
    for (const char* c : {"FREIDOMAINS_VHOST", "FREIDOMAINS_SERVER", "FREIDOMAINS_GENUTZT"})
        if (f(c)->isNull()) f(c)->setValue(0);
}

void TfmAdressen::AfterScroll() {
    FillCardExpiry();
    ShowCardType();
    db::Field* iv = F(QStringLiteral("ZAHLUNGSINTERVALL"));
    db::Field* st = F(QStringLiteral("STATUS"));
    cbZahlungsintervall->setCurrentIndex(iv && !iv->isNull() ? iv->asInteger() : -1);
    cbStatus->setCurrentIndex(st && !st->isNull() ? st->asInteger() : -1);
}

void TfmAdressen::FillCardExpiry() {
    db::Field* f = F(QStringLiteral("KREDITKARTENGUELTIGBIS"));
    const QString v = f ? f->asString() : QString();
    const int dash = v.indexOf(QLatin1Char('-'));
    edKKMonat->setText(dash < 0 ? v : v.left(dash));
    edKKJahr->setText(dash < 0 ? QString() : v.mid(dash + 1));
}

void TfmAdressen::ShowCardType() {
    db::Field* f = F(QStringLiteral("KREDITKARTENNR"));
    const QString nr = f ? f->asString() : QString();
    if (!nr.isEmpty()) lbKreditkartenTyp->setText(CardType(nr));
    else lbKreditkartenTyp->clear();
}

void TfmAdressen::StateChanged() {
    const bool editing = IBAdressenTable->isEditing();
    edKKMonat->setEnabled(editing);
    edKKJahr->setEnabled(editing);
    cbZahlungsintervall->setEnabled(editing);
    cbStatus->setEnabled(editing);
    // The masked card number turns into the full one (and back).
    if (IBAdressenTable->active()) edKreditkartenNr->setText(F(QStringLiteral("KREDITKARTENNR"))->displayText());
    if (pcAdressen) SetControlsEditable(pcAdressen, editing);
    UpdateActions();
}

// ---- deleting ----------------------------------------------------------------------------------

QString TfmAdressen::DeleteRefusal() const {
    if (!IBAdressenTable->active() || IBAdressenTable->isEmpty()) return {};
    if (F(QStringLiteral("GESAMTUMSATZ"))->asFloat() != 0)
        return QStringLiteral("Kunde ist bereits bebucht(Gesamtumsatz > 0) und kann nicht mehr gelöscht werden!");
    db::Field* nr = F(QStringLiteral("KUNDENNR"));
    if (nr->isNull()) return {};
    // What still names the customer number, and how it is called for the clerk.
    static const QList<std::tuple<const char*, const char*, const char*>> refs = {
        {"BELEGE", "KUNDENNR", "Belege"},
        {"OFFENEPOSTEN", "KUNDENNR", "offene Posten"},
        {"SERVER", "KUNDE", "Server"},
        {"VIRTUELLEHOSTS", "KUNDE", "virtuelle Hosts"},
        {"DOMAINDATEN", "KUNDENNR", "Domains"},
        {"DIENSTLEISTUNGSDATEN", "KUNDE", "Dienstleistungen"},
        {"CLASSC_DATEN", "KUNDE", "Class-C-Netze"},
        {"DIALIN_ACCOUNTS", "KUNDENNR", "Einwahl-Accounts"},
    };
    QStringList found;
    for (const auto& [table, column, caption] : refs) {
        const QVariant hit = db::Sql::scalar(
            Database(), Database()->defaultTransaction(),
            QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 = :NR").arg(QLatin1String(table), QLatin1String(column)),
            {{QStringLiteral("NR"), nr->value()}});
        if (!hit.isNull()) found << QString::fromUtf8(caption);
    }
    if (found.isEmpty()) return {};
    return S("Die Adresse kann nicht gelöscht werden: Für die Kunden-Nr. %1 gibt es noch %2.")
        .arg(nr->asString(), found.join(QStringLiteral(", ")));
}

// ---- registry handles --------------------------------------------------------------------------

QPair<QString, QString> TfmAdressen::SplitName(const QString& name) {
    const int blank = name.indexOf(QLatin1Char(' '));
    if (blank < 0) return {QString(), name};
    return {name.left(blank), name.mid(blank + 1)};
}

void TfmAdressen::InstallCompanionRules() {
    const QList<db::Table*> handles = {IBRIPETable, IBDenicHandleTable, IBCOCOTable};
    for (db::Table* t : handles) {
        t->onNewRecord.add([this, t](db::DataSet& ds) {
            if (db::Field* nr = F(QStringLiteral("ADRESSNR"))) ds.fieldByName(QStringLiteral("ADRESSNR"))->setValue(nr->value());
            if (t == IBCOCOTable) ds.fieldByName(QStringLiteral("INDIVIDUAL"))->setValue(QStringLiteral("n"));
        });
        // A row scrolled to while the address is edited is edited with it.
        t->afterScroll.add([this](db::DataSet& ds) {
            db::Field* nr = F(QStringLiteral("ADRESSNR"));
            if (IBAdressenTable->isEditing() && !ds.isEditing() && !ds.isEmpty() && nr && nr->asInteger() != 0)
                ds.edit();
        });
        // A row that reached the database before its address had a number gets it now.
        t->onPostError.add([this](db::DataSet& ds, const db::Error&, db::DataAction& action) {
            db::Field* own = ds.fieldByName(QStringLiteral("ADRESSNR"));
            db::Field* nr = F(QStringLiteral("ADRESSNR"));
            if (own->asInteger() == 0 && nr && nr->asInteger() != 0) {
                own->setValue(nr->value());
                action = db::DataAction::Retry;
            }
        });
    }
    // A new address brings an empty RIPE and COCO row (dropped again when left empty).
    for (db::Table* t : {IBRIPETable, IBCOCOTable})
        t->afterOpen.add([this](db::DataSet& ds) {
            if (IBAdressenTable->state() == db::DataSetState::Insert && ds.isEmpty() && ds.canModify()) ds.append();
        });
    IBAdressenTable->afterEdit.add([this](db::DataSet&) {
        for (db::Table* t : {IBRIPETable, IBCOCOTable})
            if (t->active() && !t->isEditing() && t->canModify()) t->edit();
    });
    // The handles are written with their address, and thrown away with it.
    IBAdressenTable->afterPost.add([this, handles](db::DataSet&) {
        for (db::Table* t : handles)
            if (t->active()) t->checkBrowseMode();
    });
    IBAdressenTable->afterCancel.add([this, handles](db::DataSet&) {
        for (db::Table* t : handles)
            if (t->active()) t->cancel();
    });
    IBAdressenTable->afterScroll.add([this](db::DataSet&) {
        if (pcAdressen && pcAdressen->currentWidget() == tsNewsletter) FilterNewsletterCategories();
    });
}

void TfmAdressen::FillCOCO() {
    if (!IBAdressenTable->isEditing() || !IBCOCOTable->active() || !IBCOCOTable->isEditing()) return;
    const auto [first, last] = SplitName(F(QStringLiteral("NAME"))->asString());
    const QList<QPair<const char*, QString>> values = {
        {"VORNAME", first},
        {"NACHNAME", last},
        {"FIRMA", F(QStringLiteral("FIRMA"))->asString()},
        {"ANSCHRIFT1", F(QStringLiteral("STRASSE"))->asString()},
        {"LAND", F(QStringLiteral("LANDESKENNZAHL"))->asString()},
        {"PLZ", F(QStringLiteral("PLZ"))->asString()},
        {"ORT", F(QStringLiteral("ORT"))->asString()},
        {"EMAIL", F(QStringLiteral("EMAIL"))->asString()},
        {"TELEFON", F(QStringLiteral("TELEFON1"))->asString()},
        {"TELEFAX", F(QStringLiteral("TELEFON2"))->asString()},
    };
    for (const auto& [column, value] : values) {
        db::Field* f = IBCOCOTable->fieldByName(QLatin1String(column));
        // Some COCO columns are narrower than the address's (PLZ 5 against 8).
        if (f->asString().isEmpty() && !value.isEmpty()) f->setValue(f->size() > 0 ? value.left(f->size()) : value);
    }
}

// ---- newsletter categories ---------------------------------------------------------------------

void TfmAdressen::FilterNewsletterCategories() {
    if (!IBAdressenTable->active()) return;
    db::Field* nr = F(QStringLiteral("ADRESSNR"));
    QString condition = QStringLiteral("NEWSLETTERKATID NOT IN (SELECT Z.NEWSLETTERKATID FROM "
                                       "NEWSLETTERKATZUORDNUNGEN Z WHERE Z.ADRESSNR = %1)")
                            .arg(nr && !nr->isNull() ? nr->asInteger() : -1);
    if (F(QStringLiteral("RESELLER"))->asString() != QLatin1String("j")) condition += QStringLiteral(" AND RESELLER = 'n'");
    if (IBNewsletterKatTable->filter() != condition) IBNewsletterKatTable->setFilter(condition);
    else if (IBNewsletterKatTable->active()) IBNewsletterKatTable->refresh();
    UpdateActions();
}

void TfmAdressen::AssignCategory(int categoryId) {
    db::Field* nr = F(QStringLiteral("ADRESSNR"));
    if (!nr || nr->isNull()) return;
    if (IBZugeordneteNLKatsTable->active()) {
        IBZugeordneteNLKatsTable->append();
        IBZugeordneteNLKatsTable->fieldByName(QStringLiteral("ADRESSNR"))->setValue(nr->value());
        IBZugeordneteNLKatsTable->fieldByName(QStringLiteral("NEWSLETTERKATID"))->setValue(categoryId);
        IBZugeordneteNLKatsTable->post();
    } else {
        db::Sql::exec(Database(), Database()->defaultTransaction(),
                      QStringLiteral("INSERT INTO NEWSLETTERKATZUORDNUNGEN (ADRESSNR, NEWSLETTERKATID) VALUES (:A, :K)"),
                      {{QStringLiteral("A"), nr->value()}, {QStringLiteral("K"), categoryId}});
    }
}

// ---- credit pay-out ----------------------------------------------------------------------------

namespace {
// The global data module's procedure, or one of the window's own where there is none (or it
// works on another database).
db::StoredProc* CreditProc(TfmAdressen& w, db::StoredProc* global, const char* name) {
    if (global && global->database() == w.Database()) return global;
    auto* own = w.findChild<db::StoredProc*>(QLatin1String(name));
    if (!own) {
        own = new db::StoredProc(&w);
        own->setObjectName(QLatin1String(name));
        own->setDatabase(w.Database());
        own->setStoredProcName(QLatin1String(name));
    }
    return own;
}

// A failing procedure raises its error before anything is committed.
void RunCreditProc(TfmAdressen& w, db::StoredProc* sp, const QString& done) {
    sp->execProc();
    sp->transaction()->commit();
    vcl::ShowMessage(done);
    if (w.DataOpened() && w.IBAdressenTable->active()) w.IBAdressenTable->refresh();
}
} // namespace

void TfmAdressen::PayOutCredit() {
    db::StoredProc* sp = CreditProc(*this, GlobalTables ? GlobalTables->SP_Guthaben_In_Gutschrift : nullptr,
                                    "SP_GUTHABENKONTO_IN_GUTSCHRIFT");
    sp->setParam(QStringLiteral("KUNDENNR"), F(QStringLiteral("KUNDENNR"))->value());
    RunCreditProc(*this, sp, QStringLiteral("Gutschrift wurde erstellt in den offenen Posten"));
}

void TfmAdressen::PayOutCredits() {
    QString text = QStringLiteral("0,00");
    if (!vcl::InputQuery(QStringLiteral("Guthaben-Grenze"), S("Ab welchem Betrag ausschütten ?"), text)) return;
    double limit = 0;
    if (!vcl::TryStrToFloat(text, limit) || limit < 0) {
        vcl::MessageDlg(S("\"%1\" ist keine gültige Guthaben-Grenze. Bitte einen Betrag von 0 oder mehr eingeben, "
                          "z. B. 10,00.")
                            .arg(text),
                        vcl::MsgDlgType::Error, vcl::mbOK);
        return;
    }
    db::StoredProc* sp = CreditProc(*this, GlobalTables ? GlobalTables->Sp_Guthaben_Gutschriften : nullptr,
                                    "SP_GUTHABEN_IN_GUTSCHRIFTEN");
    sp->setParam(QStringLiteral("GRENZE"), limit);
    RunCreditProc(*this, sp, QStringLiteral("Gutschrift(en) wurde(n) erstellt in den offenen Posten"));
}

// ---- search panel, reports, actions ------------------------------------------------------------

void TfmAdressen::ShowSearchPanel(bool on) {
    if (gbSuchen->isHidden() == on) {
        const int h = gbSuchen->sizeHint().height() + 6;
        gbSuchen->setVisible(on);
        if (isVisible()) resize(width(), height() + (on ? h : -h));
    }
    if (on) {
        SearchTimerTimer();
        return;
    }
    const int current = IBAdressenTable->active() && !IBAdressenTable->isEmpty()
                            ? F(QStringLiteral("ADRESSNR"))->asInteger()
                            : 0;
    SetIndexCondition(QString(), {});
    ReopenIndexOn(current);
}

void TfmAdressen::ReopenIndexOn(int adressNr) {
    ibqryIndey->close();
    if (!Database()) return;
    ibqryIndey->open();
    if (adressNr != 0) ibqryIndey->locate(QStringLiteral("ADRESSNR"), adressNr);
}

void TfmAdressen::SetReportVariables() {
    auto& vars = report::Report::globalVariables();
    const bool row = IBAdressenTable->active() && !IBAdressenTable->isEmpty();
    vars.insert(QStringLiteral("INTADRESSNR"), row ? F(QStringLiteral("ADRESSNR"))->value() : QVariant(0));
    vars.insert(QStringLiteral("INTKUNDENNR"), row && !F(QStringLiteral("KUNDENNR"))->isNull()
                                                   ? F(QStringLiteral("KUNDENNR"))->value()
                                                   : QVariant(0));
}

void TfmAdressen::UpdateActions() {
    const bool open = IBAdressenTable->active();
    const bool editing = IBAdressenTable->isEditing();
    for (QAction* a : {acNeuesRIPE, acNeuesHandle, acNeuesCOCO, acBranchen, acUrsprung}) a->setEnabled(editing);
    acRIPELoeschen->setEnabled(editing && IBRIPETable->active() && !IBRIPETable->isEmpty());
    acHandleLoeschen->setEnabled(editing && IBDenicHandleTable->active() && !IBDenicHandleTable->isEmpty());
    acCOCOLoeschen->setEnabled(editing && IBCOCOTable->active() && !IBCOCOTable->isEmpty());
    acNLKatAdd->setEnabled(editing && IBNewsletterKatTable->active() && !IBNewsletterKatTable->isEmpty());
    acNLKatDelete->setEnabled(editing && IBZugeordneteNLKatsTable->active() && !IBZugeordneteNLKatsTable->isEmpty());
    const bool row = open && !IBAdressenTable->isEmpty();
    db::Field* credit = row ? F(QStringLiteral("GUTHABENKONTO_BETRAG")) : nullptr;
    db::Field* kunde = row ? F(QStringLiteral("KUNDENNR")) : nullptr;
    acGuthabenEinzelauszahlung->setEnabled(!editing && credit && credit->asFloat() > 0 && kunde && kunde->asInteger() != 0);
    acGuthabenAuszahlen->setEnabled(!editing && Database());
    acSearch->setEnabled(!editing);
    if (edPartnerNr) {
        const bool partner = editing && F(QStringLiteral("PARTNERNR_AKTIV"))->asString() == QLatin1String("j");
        edPartnerNr->setReadOnly(!partner);
        edPartnerNr->setEnabled(partner || !editing);
    }
}

void TfmAdressen::PageShown(int index) {
    QWidget* page = pcAdressen->widget(index);
    if (page == tsNewsletter) FilterNewsletterCategories();
    if (page == tsCOCO) FillCOCO();
}

void TfmAdressen::BuildHandlePages() {
    auto edit = [](dbctrls::DataSource* src, const char* field, int width = 0) {
        auto* e = new dbctrls::DBEdit;
        e->setDataSource(src);
        e->setDataField(QLatin1String(field));
        if (width) e->setMaximumWidth(width);
        return e;
    };
    auto date = [](dbctrls::DataSource* src, const char* field) {
        auto* d = new dbctrls::TDBDateTimePicker;
        d->setDataSource(src);
        d->setDataField(QLatin1String(field));
        d->setMaximumWidth(130);
        return d;
    };
    auto actionRow = [this](std::initializer_list<QAction*> actions) {
        auto* h = new QHBoxLayout;
        for (QAction* a : actions) h->addWidget(ActionButton(a));
        h->addStretch();
        return h;
    };
    auto action = [this](const char* name, const QString& text, std::function<void()> run) {
        auto* a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [run = std::move(run)] {
            try {
                run();
            } catch (const db::Abort&) {
            } catch (const std::exception& e) {
                vcl::ShowException(e);
            }
        });
        return a;
    };
    auto remove = [](db::Table* t) {
        return [t] {
            if (t->active() && !t->isEmpty()) t->remove();
        };
    };
    acNeuesRIPE = action("acNeuesRIPE", QStringLiteral("Neues RIPE"), [this] { IBRIPETable->append(); });
    acRIPELoeschen = action("acRIPELoeschen", S("RIPE löschen"), remove(IBRIPETable));
    acNeuesHandle = action("acNeuesHandle", QStringLiteral("Neues Handle"), [this] { IBDenicHandleTable->append(); });
    acHandleLoeschen = action("acHandleLoeschen", S("Handle löschen"), remove(IBDenicHandleTable));
    acNeuesCOCO = action("acNeuesCOCO", QStringLiteral("Neues COCO"), [this] {
        IBCOCOTable->append();
        FillCOCO();
    });
    acCOCOLoeschen = action("acCOCOLoeschen", S("COCO löschen"), remove(IBCOCOTable));

    // RIPE and DENIC handles share their columns.
    auto handlePage = [&](dbctrls::DataSource* src, const char* handle, const QString& handleCaption,
                          QAction* add, QAction* del) {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        v->addLayout(actionRow({add, del}));
        auto* split = new QHBoxLayout;
        auto* list = new dbctrls::DBGrid;
        list->setDataSource(src);
        list->setColumns({dbctrls::DBGridColumn(QLatin1String(handle), handleCaption, 120),
                          dbctrls::DBGridColumn(QStringLiteral("PERSON"), QStringLiteral("Person"), 110)});
        list->setMaximumWidth(250);
        split->addWidget(list);
        auto* grid = new QGridLayout;
        auto* left = new QFormLayout;
        left->setLabelAlignment(Qt::AlignRight);
        left->addRow(handleCaption + QLatin1Char(':'), edit(src, handle, 260));
        left->addRow(QStringLiteral("Person:"), edit(src, "PERSON"));
        left->addRow(QStringLiteral("Firma:"), edit(src, "FIRMA"));
        for (int i = 1; i <= 4; ++i)
            left->addRow(QStringLiteral("Anschrift %1:").arg(i),
                         edit(src, QStringLiteral("ANSCHRIFT%1").arg(i).toLatin1().constData()));
        left->addRow(QStringLiteral("Telefon:"), edit(src, "TELEFON"));
        left->addRow(QStringLiteral("Telefax:"), edit(src, "TELEFAX"));
        left->addRow(QStringLiteral("eMail:"), edit(src, "EMAIL"));
        auto* right = new QFormLayout;
        right->setLabelAlignment(Qt::AlignRight);
        right->addRow(QStringLiteral("Notify:"), edit(src, "NOTIFY"));
        right->addRow(S("Geändert von:"), edit(src, "GEAENDERTVON"));
        right->addRow(QStringLiteral("Maintainer:"), edit(src, "MAINTAINER"));
        auto* pw = edit(src, "PASSWORT");
        pw->setEchoMode(QLineEdit::PasswordEchoOnEdit);
        right->addRow(QStringLiteral("Passwort:"), pw);
        right->addRow(QStringLiteral("Registriert am:"), date(src, "REGISTRIERTAM"));
        right->addRow(S("Gelöscht am:"), date(src, "GELOESCHTAM"));
        right->addRow(QStringLiteral("Reg.-Datum:"), date(src, "REGDATUM"));
        right->addRow(QStringLiteral("Update-Datum:"), date(src, "UPDATEDATUM"));
        right->addRow(QStringLiteral("Close-Datum:"), date(src, "CLOSEDATUM"));
        grid->addLayout(left, 0, 0);
        grid->addLayout(right, 0, 1);
        grid->setRowStretch(1, 1);
        split->addLayout(grid, 1);
        v->addLayout(split, 1);
        return page;
    };
    pcAdressen->addTab(handlePage(dsRIPE, "RIPE_HANDLE", QStringLiteral("RIPE-Handle"), acNeuesRIPE, acRIPELoeschen),
                       QStringLiteral("RIPE-Daten"));
    pcAdressen->addTab(handlePage(dsDenicHandle, "DENIC_HANDLE", QStringLiteral("DENIC-Handle"), acNeuesHandle,
                                  acHandleLoeschen),
                       QStringLiteral("DENIC Handles"));

    // COCO contacts.
    tsCOCO = new QWidget;
    auto* v = new QVBoxLayout(tsCOCO);
    v->addLayout(actionRow({acNeuesCOCO, acCOCOLoeschen}));
    auto* h = new QHBoxLayout;
    auto* list = new dbctrls::DBGrid;
    list->setDataSource(dsCOCO);
    list->setColumns({dbctrls::DBGridColumn(QStringLiteral("COCO_HANDLE"), QStringLiteral("COCO-Handle"), 120),
                      dbctrls::DBGridColumn(QStringLiteral("NACHNAME"), QStringLiteral("Nachname"), 110)});
    list->setMaximumWidth(250);
    h->addWidget(list);
    auto* left = new QFormLayout;
    left->setLabelAlignment(Qt::AlignRight);
    left->addRow(QStringLiteral("COCO-Handle:"), edit(dsCOCO, "COCO_HANDLE", 200));
    left->addRow(QStringLiteral("Titel:"), edit(dsCOCO, "TITEL", 120));
    left->addRow(QStringLiteral("Vorname:"), edit(dsCOCO, "VORNAME"));
    left->addRow(QStringLiteral("Nachname:"), edit(dsCOCO, "NACHNAME"));
    left->addRow(QStringLiteral("Firma:"), edit(dsCOCO, "FIRMA"));
    left->addRow(QStringLiteral("Anschrift 1:"), edit(dsCOCO, "ANSCHRIFT1"));
    left->addRow(QStringLiteral("Anschrift 2:"), edit(dsCOCO, "ANSCHRIFT2"));
    auto* plzOrt = new QHBoxLayout;
    plzOrt->addWidget(edit(dsCOCO, "PLZ", 70));
    plzOrt->addWidget(edit(dsCOCO, "ORT"));
    left->addRow(QStringLiteral("PLZ / Ort:"), plzOrt);
    left->addRow(QStringLiteral("Bundesland:"), edit(dsCOCO, "BUNDESLAND"));
    left->addRow(QStringLiteral("Land:"), edit(dsCOCO, "LAND"));
    auto* right = new QFormLayout;
    right->setLabelAlignment(Qt::AlignRight);
    right->addRow(QStringLiteral("Telefon:"), edit(dsCOCO, "TELEFON"));
    right->addRow(QStringLiteral("Telefax:"), edit(dsCOCO, "TELEFAX"));
    right->addRow(QStringLiteral("eMail:"), edit(dsCOCO, "EMAIL"));
    auto* individual = new dbctrls::DBCheckBox;
    individual->setDataSource(dsCOCO);
    individual->setDataField(QStringLiteral("INDIVIDUAL"));
    individual->setValueChecked(QStringLiteral("j"));
    individual->setValueUnchecked(QStringLiteral("n"));
    auto* individualRow = new QHBoxLayout;
    individualRow->addWidget(individual);
    individualRow->addWidget(new QLabel(QStringLiteral("Einzelperson")));
    individualRow->addStretch();
    right->addRow(QString(), individualRow);
    right->addRow(QStringLiteral("Reg.-Datum:"), date(dsCOCO, "REGDATUM"));
    right->addRow(QStringLiteral("Update-Datum:"), date(dsCOCO, "UPDATEDATUM"));
    right->addRow(QStringLiteral("Close-Datum:"), date(dsCOCO, "CLOSEDATUM"));
    auto* grid = new QGridLayout;
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setRowStretch(1, 1);
    h->addLayout(grid, 1);
    v->addLayout(h, 1);
    pcAdressen->addTab(tsCOCO, QStringLiteral("COCO-Daten"));
}
