#include "customers/uAdressen.h"

#include "core/uCustomActions.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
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
        }
        TQdrDataSetPost::Execute();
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
        TQdrDataSetDelete::Execute();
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
        // Field rules while editing.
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
            });
        if (auto* f = ds.findField(QStringLiteral("NAME")))
            f->onChange.add([this](db::Field& e) {
                for (const char* c : {"BANKDATEN_INHABER", "KREDITKARTENINHABER"})
                    if (db::Field* h = F(QLatin1String(c)); h && h->asString().isEmpty()) h->setValue(e.value());
                DeriveMatchCode();
            });
        for (const char* c : {"FIRMA", "FIRMA2", "ORT"})
            if (auto* f = ds.findField(QLatin1String(c))) f->onChange.add([this](db::Field&) { DeriveMatchCode(); });
        if (auto* f = ds.findField(QStringLiteral("BANKDATEN_BLZ")))
            f->onChange.add([](db::Field& e) {
                static bool busy = false; // the clearing below re-enters
                if (busy || e.isNull()) return;
                bool ok = false;
                e.asString().trimmed().toLongLong(&ok);
                if (!ok) {
                    busy = true;
                    e.clear();
                    busy = false;
                }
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
    });
    IBAdressenTable->onPostError.add([](db::DataSet&, const db::Error& e, db::DataAction& action) {
        if (e.sqlCode() == -803 || e.hasGds(db::gds::unique_key_violation)) {
            vcl::MessageDlg(S("Der Matchcode muß eindeutig sein"), vcl::MsgDlgType::Error, vcl::mbOK);
            action = db::DataAction::Abort;
        }
    });
    connect(IBAdressenTable, &db::DataSet::stateChanged, this, [this] { StateChanged(); });
    ibqryIndey->afterOpen.add([this](db::DataSet&) { CountAddresses(); });
    StateChanged();
}

TfmAdressen::~TfmAdressen() {
    if (fmAdressen == this) fmAdressen = nullptr;
}

db::Field* TfmAdressen::F(const QString& name) const { return IBAdressenTable->findField(name); }

void TfmAdressen::BuildLayout() {
    resize(1000, 700);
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
    mnAdresse->addAction(acStartSearch);
    mnAdresse->addAction(acNurLieferanten);
    mnAdresse->addSeparator();
    mnAdresse->addAction(acClose);

    // Tool bar.
    auto* tools = new QHBoxLayout;
    auto button = [this, tools](QAction* a) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    split->addWidget(dbctrlsDatenListe);
    split->addWidget(pcAdressen);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 760});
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
        for (QWidget* x : ws) h->addWidget(x);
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
        f->addRow(QStringLiteral("Branche:"), lookup("BRANCHE", dsBranchen, "BRANCHENID", "BRANCHE"));
        f->addRow(QStringLiteral("Ursprung:"), edit("URSPRUNG"));
        f->addRow(QStringLiteral("Sachbearbeiter:"), lookup("SACHBEARBEITER", dsBenutzer, "BENUTZERID", "BENUTZER"));
        f->addRow(QStringLiteral("Ausweis-Nr.:"), edit("AUSWEIS_NR"));
        grid->addWidget(gPers, 0, 0);
        auto* gNr = group(QStringLiteral("Nummern und Support"), f);
        f->addRow(QStringLiteral("Partner-Nr.:"), row({edit("PARTNERNR", 140), check("PARTNERNR_AKTIV", QStringLiteral("aktiv"))}));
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

// ---- base-form steps ---------------------------------------------------------------------------

void TfmAdressen::CreateOnDatabase(db::Database* database, bool openData) {
    // The data open on the first search; the argument is not used (silent imports open
    // through OpenData themselves).
    Q_UNUSED(openData);
    TQuandrelForm::CreateOnDatabase(database, false);
    for (db::DataSet* q : {static_cast<db::DataSet*>(ibqryIndey), static_cast<db::DataSet*>(ibqryMahnarten),
                           static_cast<db::DataSet*>(ibqryUrsprung)})
        q->setDatabase(database);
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

void TfmAdressen::ReopenIndex(const QString& condition, const QMap<QString, QVariant>& params) {
    QStringList lines{kIndexSql};
    SetWhereClause(lines, condition);
    const bool wasOpen = ibqryIndey->active() || DataOpened();
    ibqryIndey->close();
    ibqryIndey->setSql(lines.join(QLatin1Char('\n')));
    for (auto it = params.begin(); it != params.end(); ++it) ibqryIndey->setParam(it.key(), it.value());
    if (wasOpen && Database()) ibqryIndey->open();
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
    QStringList lines{kIndexSql};
    SetWhereClause(lines, condition);
    ibqryIndey->close();
    ibqryIndey->setSql(lines.join(QLatin1Char('\n')));
    for (auto it = params.begin(); it != params.end(); ++it) ibqryIndey->setParam(it.key(), it.value());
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
    if (f("KUNDE")->asString() == QLatin1String("j") && f("KUNDENNR")->isNull()) {
        const QString withPlz =
            db::Sql::scalar(Database(), Database()->defaultTransaction(),
                            QStringLiteral("SELECT FIRST 1 KUNDENNRMITPLZ FROM DEFAULTSETTINGS"))
                .toString();
        if (withPlz == QLatin1String("j")) {
            const int next = GenId(*Database(), QStringLiteral("G_KUNDENNR"), 1);
            bool ok = false;
            const int nr = (f("PLZ")->asString().trimmed() + QString::number(next)).toInt(&ok);
            // A postcode that is no number, or a number beyond the column: the plain value.
            f("KUNDENNR")->setValue(ok ? nr : next);
        }
    }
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
