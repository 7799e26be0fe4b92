/*
 * The window collects the options of an invoice run, starts it and shows its log and progress.
 * Start copies the controls into the run module and then calls it directly, so the call returns
 * only when the run is over; the module calls back through the display interface, and handling
 * window messages there is what lets a click on cancel arrive. While this lasts, m_laufend keeps
 * the options disabled and the window open. Two of the options are bound to the settings row and
 * stored as soon as the clerk clicks them, while the others apply to the next run only.
 */
#include "orders/uRechnungsLauf.h"

#include "core/uFormBuilder.h"
#include "core/uGlobalTables.h"
#include "customers/uAdressen.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/SysUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Returns the widget with its own type, so that creating and naming it fit into one assignment.
template <class W> W* benannt(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TfmRechnungsLauf::TfmRechnungsLauf(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmRechnungsLauf"));
    setWindowTitle(S("Automatischer Rechnungslauf"));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(TFormBuilder::kMargin, TFormBuilder::kMargin, TFormBuilder::kMargin,
                          TFormBuilder::kMargin);
    v->setSpacing(TFormBuilder::kSpacing);
    auto* gruppe = new QGroupBox(S("Optionen"), this);
    auto* form = new QFormLayout(gruppe);
    form->setSpacing(TFormBuilder::kSpacing);

    dtpAbrechnungBis = benannt(new QDateEdit(this), "dtpAbrechnungBis");
    dtpAbrechnungBis->setCalendarPopup(true);
    dtpAbrechnungBis->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    lbVorlauf = benannt(new QLabel(this), "lbVorlauf");
    auto* datumZeile = new QHBoxLayout;
    datumZeile->addWidget(dtpAbrechnungBis);
    datumZeile->addWidget(lbVorlauf);
    datumZeile->addStretch();
    auto* datumLabel =
        new QLabel(S("Rechnung(en) erstellen für Positionen die fällig werden bis zum:"), this);
    datumLabel->setWordWrap(true);
    form->addRow(datumLabel);
    form->addRow(datumZeile);

    edKundenNr = benannt(new QLineEdit(this), "edKundenNr");
    edKundenNr->setMaximumWidth(100);
    btnKundenNr = benannt(new QPushButton(S("..."), this), "btnKundenNr");
    btnKundenNr->setFixedWidth(30);
    auto* kundeZeile = new QHBoxLayout;
    kundeZeile->addWidget(edKundenNr);
    kundeZeile->addWidget(btnKundenNr);
    kundeZeile->addStretch();
    form->addRow(S("Nur für Kunden-Nr.:"), kundeZeile);

    cbRechnungenBuchen = benannt(new QCheckBox(S("Rechnung(en) buchen"), this), "cbRechnungenBuchen");
    cbRechnungenBuchen->setChecked(true);
    cbRechnungenDrucken = benannt(new QCheckBox(S("Rechnung(en) ausgeben"), this), "cbRechnungenDrucken");
    cbNullRechnungenLoeschen = benannt(new QCheckBox(S("Null-Rechnung(en) (Eigenbedarf, ...) löschen"), this),
                                       "cbNullRechnungenLoeschen");
    form->addRow(cbRechnungenBuchen);
    form->addRow(cbRechnungenDrucken);
    form->addRow(cbNullRechnungenLoeschen);
    // The two stored boxes bind to the settings row; the source is set once the tables are open.
    TFormBuilder b(this, nullptr);
    QWidget* intervall =
        b.Check("RECHNUNGSLAUF_INTERVALL_AN", S("Rechnung(en) nur im Zahlungsintervall  des Kunden erzeugen"),
                &cbRechnungenZahlungsintervall);
    QWidget* bisDatum = b.Check("RECHNUNGSL_INTERVALL_BIS_DATUM",
                                S("Nur bis zum hier eingestellten Datum im voraus abrechnen"),
                                &cbZahlungsintervall_Bis_Datum);
    // Both boxes exist only after the two calls of b.Check() above have filled the pointers, so
    // they are named here and not where the other boxes are made.
    cbRechnungenZahlungsintervall->setObjectName(QStringLiteral("cbRechnungenZahlungsintervall"));
    cbZahlungsintervall_Bis_Datum->setObjectName(QStringLiteral("cbZahlungsintervall_Bis_Datum"));
    form->addRow(intervall);
    form->addRow(bisDatum);
    v->addWidget(gruppe);

    memoLog = benannt(new QPlainTextEdit(this), "memoLog");
    memoLog->setReadOnly(true);
    v->addWidget(memoLog, 1);
    ProgressBar = benannt(new QProgressBar(this), "ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    v->addWidget(ProgressBar);

    acStart = benannt(new QAction(S("Start"), this), "acStart");
    acClose = benannt(new QAction(S("Schließen"), this), "acClose");
    addAction(acStart);
    addAction(acClose);
    auto* knoepfe = new QHBoxLayout;
    btnAbbrechen = benannt(new QPushButton(S("A&bbrechen"), this), "btnAbbrechen");
    btnAbbrechen->setEnabled(false);
    knoepfe->addWidget(btnAbbrechen);
    knoepfe->addStretch();
    for (QAction* a : {acStart, acClose}) {
        auto* k = new QPushButton(a->text(), this);
        // The button takes its name from the action without the "ac": acStart gives btnStart,
        // acClose gives btnClose.
        k->setObjectName(QStringLiteral("btn") + a->objectName().mid(2));
        connect(k, &QPushButton::clicked, a, &QAction::trigger);
        // The button follows its action: acStartExecute() only switches the actions, and a click
        // on a disabled button cannot start a second run.
        connect(a, &QAction::changed, k, [k, a] { k->setEnabled(a->isEnabled()); });
        knoepfe->addWidget(k);
    }
    v->addLayout(knoepfe);

    connect(dtpAbrechnungBis, &QDateEdit::dateChanged, this, [this] { VorlaufZeigen(); });
    connect(btnKundenNr, &QPushButton::clicked, this, [this] { KundeWaehlen(); });
    connect(cbRechnungenBuchen, &QCheckBox::toggled, this, [this] { BoxenFreigeben(); });
    // clicked comes only from the clerk, unlike toggled. Filling the boxes from the settings row
    // therefore does not store the settings again.
    for (QCheckBox* box : {static_cast<QCheckBox*>(cbRechnungenZahlungsintervall),
                           static_cast<QCheckBox*>(cbZahlungsintervall_Bis_Datum)})
        connect(box, &QCheckBox::clicked, this, [this] { EinstellungSpeichern(); });
    connect(acStart, &QAction::triggered, this, [this] { acStartExecute(); });
    connect(acClose, &QAction::triggered, this, [this] { reject(); });
    // The button goes off at the first click, because the run only notices the wish to stop at its
    // next check and goes on until then.
    connect(btnAbbrechen, &QPushButton::clicked, this, [this] {
        btnAbbrechen->setEnabled(false);
        if (dm) dm->Abbrechen();
    });
    resize(560, 560);
}

TfmRechnungsLauf::~TfmRechnungsLauf() = default;

// The run module must exist before the date is set, since today's date comes from it. The window
// is its owner and its display at once.
void TfmRechnungsLauf::CreateOnDatabase(db::Database* database, bool openData) {
    dm = new TdmRechnungsLauf(database, this);
    dm->Anzeige = this;
    dtpAbrechnungBis->setDate(dm->HeuteOderJetzt().addDays(14));
    // Called directly as well, because setDate() sends no dateChanged when the field already holds
    // that date.
    VorlaufZeigen();
    TQuandrelForm::CreateOnDatabase(database, openData);
}

void TfmRechnungsLauf::OpenData() {
    TQuandrelForm::OpenData();
    // The source is made once and only when the global tables exist; opening the data again keeps
    // the existing one.
    if (!dsEinstellungen && GlobalTables) {
        dsEinstellungen = new dbctrls::DataSource(this, GlobalTables->IBDefaultSettingsTable);
        cbRechnungenZahlungsintervall->setDataSource(dsEinstellungen);
        cbZahlungsintervall_Bis_Datum->setDataSource(dsEinstellungen);
    }
    BoxenFreigeben();
}

// Before CreateOnDatabase() there is no run module, and the system date stands in for its date.
// With today 1 March and 15 March in the field, the label reads "+ 14 Tage".
void TfmRechnungsLauf::VorlaufZeigen() {
    const qint64 tage = (dm ? dm->HeuteOderJetzt() : QDate::currentDate()).daysTo(dtpAbrechnungBis->date());
    lbVorlauf->setText(vcl::Format(S("+ %d Tage"), {int(tage)}));
}

// Output needs booked invoices, and deleting zero invoices is offered only without booking, so one
// box at most of these two is enabled. During a run all of them are off. A disabled box keeps its
// tick, which is why Optionen() tests the same conditions again.
void TfmRechnungsLauf::BoxenFreigeben() {
    const bool frei = !m_laufend;
    cbRechnungenBuchen->setEnabled(frei);
    cbRechnungenDrucken->setEnabled(frei && cbRechnungenBuchen->isChecked());
    cbNullRechnungenLoeschen->setEnabled(frei && !cbRechnungenBuchen->isChecked());
    cbRechnungenZahlungsintervall->setEnabled(frei);
    cbZahlungsintervall_Bis_Datum->setEnabled(frei && cbRechnungenZahlungsintervall->isChecked());
}

// The row is posted first, then the main transaction is committed and started anew, so the setting
// is stored before a run begins. The global tables are opened again afterwards in the new
// transaction.
void TfmRechnungsLauf::EinstellungSpeichern() {
    db::DataSet* settings = GlobalTables ? GlobalTables->IBDefaultSettingsTable : nullptr;
    if (settings && settings->isEditing()) settings->post();
    if (db::Transaction* main = MainTransaction(); main && main->inTransaction()) {
        main->commit();
        main->start();
    }
    if (GlobalTables) GlobalTables->OpenGlobalTables();
    BoxenFreigeben();
}

// The choice starts at the number in the field, or at 0 when the text is no number. Without a
// choice the field keeps its text.
void TfmRechnungsLauf::KundeWaehlen() {
    int kundenNr = 0;
    if (TfmAdressen::PickCustomer(Database(), vcl::StrToIntDef(edKundenNr->text(), 0), kundenNr) &&
        kundenNr != 0)
        edKundenNr->setText(QString::number(kundenNr));
}

TRechnungsLaufOptionen TfmRechnungsLauf::Optionen() const {
    TRechnungsLaufOptionen o;
    o.AbrechnungBis = dtpAbrechnungBis->date();
    // The text goes over unchecked; the run itself turns it into a number and raises an error when
    // that fails.
    o.KundenNr = edKundenNr->text();
    o.Buchen = cbRechnungenBuchen->isChecked();
    o.Drucken = o.Buchen && cbRechnungenDrucken->isChecked();
    o.NullLoeschen = !o.Buchen && cbNullRechnungenLoeschen->isChecked();
    o.Zahlungsintervall = cbRechnungenZahlungsintervall->isChecked();
    o.ZahlungsintervallBisDatum = o.Zahlungsintervall && cbZahlungsintervall_Bis_Datum->isChecked();
    return o;
}

void TfmRechnungsLauf::acStartExecute() {
    // Messages are handled during the run, so this method could be entered again while the first
    // call is still active.
    if (!dm || dm->Laeuft()) return;
    dm->Optionen = Optionen();
    memoLog->clear();
    ProgressBar->setValue(0);
    auto laufend = [this](bool an) {
        m_laufend = an;
        dtpAbrechnungBis->setEnabled(!an);
        acStart->setEnabled(!an);
        acClose->setEnabled(!an);
        btnAbbrechen->setEnabled(an);
        BoxenFreigeben();
    };
    // Step 11 of the run: the window is idle again whatever ended it.
    struct Zurueck {
        // The destructor also runs when the run throws, so the controls come back before the error
        // reaches the caller.
        std::function<void(bool)> f;
        ~Zurueck() { f(false); }
    } zurueck{laufend};
    laufend(true);
    dm->acStartExecute();
}

// Closing now would destroy the window and its run module while their methods are still on the
// call stack.
bool TfmRechnungsLauf::FormCloseQuery() {
    return !m_laufend;
}

void TfmRechnungsLauf::Protokoll(const QString& zeile) {
    memoLog->appendPlainText(zeile);
}

void TfmRechnungsLauf::Fortschritt(int prozent) {
    ProgressBar->setValue(prozent);
}

// Runs inside acStartExecute(): the click on cancel is delivered here, in the middle of the run.
void TfmRechnungsLauf::Nachrichten() {
    QApplication::processEvents();
}
