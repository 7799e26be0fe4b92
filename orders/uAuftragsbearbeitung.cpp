/*
 * Builds the voucher window and ties it to the data module dm, which does the work on the
 * vouchers. Plain actions that reach dm do so inside Ausfuehren(), which reports failures. Signals
 * of dm and of the datasets come back through Geaendert() and UpdateActions(), which set what can
 * be edited and triggered. Construction runs in a fixed order: dm's components, then actions, then
 * layout, each using the one before. Typed searches pass through SearchTimer to
 * dm->SucheAnwenden(), and saving or booking a new voucher ends insert mode.
 */
#include "orders/uAuftragsbearbeitung.h"

#include "core/uCustomActions.h"
#include "core/uFormBuilder.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "customers/uAdressen.h"
#include "orders/uBelegModell.h"
#include "orders/uPrint_Beleg_Ticket_Range.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DBGridCells.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/report/Report.h"
#include "platform/vcl/Clipboard.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "platform/vcl/SysUtils.h"

#include <QCheckBox>
#include <QDateEdit>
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
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// For texts with umlauts or the euro sign: these take several bytes in UTF-8, which QLatin1String
// would turn into several wrong characters.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// One of the window's own dataset actions: its rule of enabling and its step are the window's.
class TBelegAktion : public TQdrDataSetAction {
public:
    // The source is attached in the body, when both functions are already in place.
    // ComputeEnabled() calls m_enabled, and calling an empty std::function throws.
    TBelegAktion(QWidget* owner, dbctrls::DataSource* source, const QString& caption, const QKeySequence& key,
                 std::function<bool(db::DataSet&)> enabled, std::function<void()> execute)
        : TQdrDataSetAction(owner, caption, key), m_enabled(std::move(enabled)),
          m_execute(std::move(execute)) {
        SetDataSource(source);
    }
    void Execute() override { m_execute(); }

protected:
    bool ComputeEnabled(db::DataSet& ds) const override { return m_enabled(ds); }

private:
    // The functions capture the window that owns the action, so the captured pointer lives as long
    // as they can be called.
    std::function<bool(db::DataSet&)> m_enabled;
    std::function<void()> m_execute;
};

// The resting state: a stored row is shown and nobody edits it. active() is asked first, so a
// closed dataset is not asked for its rows. UpdateActions() has a local of the same name with the
// same meaning for the head table.
bool gezeigt(db::DataSet& ds) {
    return ds.active() && !ds.isEmpty() && !ds.isEditing();
}

// Adding the action to the owner makes its shortcut work even when the action is in no menu or
// tool bar, as with the acSearch_ actions.
QAction* aktion(QWidget* owner, const char* name, const QString& caption, const QKeySequence& key = {}) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) a->setShortcut(key);
    owner->addAction(a);
    return a;
}

// The window shrinks by the difference, 693 - 622 = 71 pixels, when the search group is hidden.
// SucheZeigen() switches between the two.
constexpr int kHoeheMitSuche = 693;
constexpr int kHoeheOhneSuche = 622;
} // namespace

// ---- construction ------------------------------------------------------------------------------

TfmAuftragsbearbeitung::TfmAuftragsbearbeitung(QWidget* owner, TdmAuftragsbearbeitung* dataModule)
    : TQuandrelForm(owner), dm(dataModule ? dataModule : new TdmAuftragsbearbeitung(this)) {
    setObjectName(QStringLiteral("fmAuftragsbearbeitung"));
    setWindowTitle(QStringLiteral("Auftragsbearbeitung"));
    // Copies dm's component pointers into the window's own base part, so IBBelegeTable and the
    // others name the same objects in both. The copy is made once: a pointer that dm replaced
    // later would not be seen here. Everything below relies on it.
    static_cast<TAuftragsbearbeitungComponents&>(*this) = *dm;
    // The list's line: the number, then the firm or, without one, the name.
    if (!IBBelegeTable->findField(QStringLiteral("LISTENTEXT"))) {
        // A data module can be passed in that already has this field, and then neither the field
        // nor its handler is added a second time. For number 1001 the line reads "1001, " followed
        // by KUNDENFIRMA, or by KUNDENNAME when the firm is empty.
        IBBelegeTable->addCalculatedField(QStringLiteral("LISTENTEXT"), db::FieldType::String, 100);
        IBBelegeTable->onCalcFields.add([](db::DataSet& ds) {
            const QString firma = ds.value(QStringLiteral("KUNDENFIRMA")).toString();
            ds.setValue(QStringLiteral("LISTENTEXT"),
                        ds.value(QStringLiteral("BELEGNR")).toString() + QStringLiteral(", ") +
                            (firma.isEmpty() ? ds.value(QStringLiteral("KUNDENNAME")).toString() : firma));
        });
    }

    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    // Each start() begins the 700 ms anew, so quick typing leads to one search after the last key
    // instead of one for each.
    SearchTimer->setInterval(700);
    SearchTimer->setSingleShot(true);
    connect(SearchTimer, &QTimer::timeout, this, [this] { Ausfuehren([this] { SearchTimerTimer(); }); });

    // Actions come first, since the menus, tool bar and pages built next take their pointers.
    BuildActions();
    BuildLayout();

    // The totals' hidden label and the visibility of the VAT lines.
    BelegSummenAnzeigen = [this](const QString& bruttoDm, bool mwstSichtbar) {
        // Runs with the labels made by BuildLayout(). PageShown() calls it directly for a voucher
        // that is only shown.
        lbBrutto_DM->setText(bruttoDm);
        lbMwst1->setVisible(mwstSichtbar);
        lbMwst2->setVisible(mwstSichtbar);
    };
    connect(dm, &TdmAuftragsbearbeitung::bearbeitungChanged, this, [this] { Geaendert(); });
    connect(IBBelegeTable, &db::DataSet::dataChanged, this, [this] { UpdateActions(); });
    connect(IBBelegePositionenTable, &db::DataSet::stateChanged, this, [this] { UpdateActions(); });
    connect(dm, &TdmAuftragsbearbeitung::mwstVorgabeChanged, this, [this](int i) {
        // Without the blocker setValue() would emit valueChanged and send the value dm has just
        // reported back to dm->MwstVorgabeSetzen().
        const QSignalBlocker b(tbVorgabe);
        tbVorgabe->setValue(i);
    });
    // Sets the first state by hand, as the signals connected above report only later changes.
    Geaendert();
}

TfmAuftragsbearbeitung::~TfmAuftragsbearbeitung() {
    // The function captures this window, so it must not stay callable once the window is gone.
    // PageShown() tests it before use for the same reason.
    BelegSummenAnzeigen = nullptr;
}

// Keeps exceptions from leaving a Qt slot, where the event loop cannot handle them. db::Abort ends
// the step silently and is caught first, so that it never reaches the message box of the general
// handler. Anything not derived from std::exception passes through.
void TfmAuftragsbearbeitung::Ausfuehren(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const db::Abort&) {
    } catch (const std::exception& e) {
        vcl::ShowException(e);
    }
}

// Two kinds of action are made here. The dataset actions on BelegeDataSource carry their own rule
// of enabling. The plain ones from aktion() know nothing of the data, so one that depends on the
// voucher's state must also be handled in UpdateActions().
void TfmAuftragsbearbeitung::BuildActions() {
    auto* s = BelegeDataSource;
    acInsert = new TQdrDatasetInsert(this, s);
    acInsert->setObjectName(QStringLiteral("acInsert"));
    acBeginEdit = new TBelegAktion(
        this, s, QStringLiteral("&Bearbeiten"), QKeySequence(Qt::Key_F3),
        [](db::DataSet& ds) { return gezeigt(ds); },
        [this] {
            // The page changes only when editing really began; a refusal leaves the user where he
            // was.
            if (dm->Bearbeiten()) pcBelege->setCurrentWidget(tsRechnungsdaten);
        });
    acBeginEdit->setObjectName(QStringLiteral("acBeginEdit"));
    acPost = new TBelegAktion(
        this, s, QStringLiteral("S&peichern"), QKeySequence(Qt::Key_F4),
        [](db::DataSet& ds) { return ds.isEditing(); },
        [this] {
            // Insert mode ends only after a successful save, because EndInsertMode() filters on
            // dm->GespeicherteBelegNr. After a failed save the window stays in insert mode.
            if (dm->Speichern()) EndInsertMode();
        });
    acPost->setObjectName(QStringLiteral("acPost"));
    acCancel = new TBelegAktion(
        this, s, QStringLiteral("&Abbrechen"), QKeySequence(Qt::Key_F10),
        [](db::DataSet& ds) { return ds.isEditing(); },
        [this] {
            // Only an explicit yes discards the changes; any other answer leaves the voucher in
            // editing.
            if (vcl::MessageDlg(QStringLiteral("Wirklich abbrechen?"), vcl::MsgDlgType::Confirmation,
                                vcl::mbYes | vcl::mbNo) == vcl::mrYes)
                dm->Abbrechen();
        });
    acCancel->setObjectName(QStringLiteral("acCancel"));
    acDelete = new TBelegAktion(
        this, s, QStringLiteral("&Löschen"), QKeySequence(Qt::Key_F8),
        [](db::DataSet& ds) { return gezeigt(ds); },
        [this] {
            // The question is handed over as a function, so dm decides at which point of the
            // deletion it is asked and receives the answer as a bool.
            dm->Loeschen([] {
                return vcl::MessageDlg(S("Soll der Datensatz wirklich gelöscht werden?"),
                                       vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
            });
        });
    acDelete->setObjectName(QStringLiteral("acDelete"));
    acFirst = new TQdrDataSetFirst(this, s);
    acPrior = new TQdrDataSetPrior(this, s);
    acNext = new TQdrDataSetNext(this, s);
    acLast = new TQdrDataSetLast(this, s);

    acInsertPosition = aktion(this, "acInsertPosition", QStringLiteral("H&inzufügen"),
                              QKeySequence(Qt::CTRL | Qt::Key_Insert));
    connect(acInsertPosition, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // A position still being edited is posted first, so its values are stored before the
            // new row is begun. If the post throws, no row is inserted and the page does not
            // change.
            if (IBBelegePositionenTable->isEditing()) IBBelegePositionenTable->post();
            InsertAfterCurrent(*IBBelegePositionenTable);
            pcBelege->setCurrentWidget(tsBelegPositionen);
            cxgridPositionen->setFocus();
        });
    });
    acDeletePosition =
        aktion(this, "acDeletePosition", QStringLiteral("&Löschen"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(acDeletePosition, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // An empty list has no current row to remove. The shortcut leads here too, so the
            // check does not rest on the enabling in UpdateActions() alone.
            if (!IBBelegePositionenTable->isEmpty()) IBBelegePositionenTable->remove();
        });
    });
    acEditPosition = aktion(this, "acEditPosition", QStringLiteral("&Bearbeiten"));
    connect(acEditPosition, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            if (!IBBelegePositionenTable->isEmpty()) IBBelegePositionenTable->edit();
        });
    });

    acSpeichernBuchen = aktion(this, "acSpeichernBuchen", QStringLiteral("Speichern && Buchen"));
    // Passes true, so a voucher with a zero total can be booked this way; the action with output
    // passes false.
    connect(acSpeichernBuchen, &QAction::triggered, this, [this] { Ausfuehren([this] { Buchen(true); }); });
    // Booking refuses a zero total here; the booked voucher goes out as its head says.
    acSpeichernBuchenAusgeben =
        aktion(this, "acSpeichernBuchenAusgeben", QStringLiteral("Speichern && Buchen && Ausgeben"),
               QKeySequence(Qt::Key_F9));
    connect(acSpeichernBuchenAusgeben, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // Nothing is put out unless booking succeeded.
            if (!Buchen(false)) return;
            vcl::Hourglass busy;
            dm->Ausgeben();
            // Refreshed only if its page has been opened. A closed journal needs no refresh, since
            // PageShown() opens it on demand.
            if (ibqryJournal->active()) ibqryJournal->refresh();
        });
    });
    acStorno = aktion(this, "acStorno", QStringLiteral("Stornieren"), QKeySequence(Qt::Key_F6));
    connect(acStorno, &QAction::triggered, this, [this] { Ausfuehren([this] { acStornoExecute(); }); });
    // Closing the item waits for the payment entry.
    acOPAbschliessen = aktion(this, "acOPAbschliessen", S("Zugehörige OP abschließen"));
    acBelegUebernehmen = aktion(this, "acBelegUebernehmen", S("In neuen Beleg übernehmen"));
    connect(acBelegUebernehmen, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // The new voucher is shown on the head page; when dm declines, the page stays.
            if (dm->Uebernehmen()) pcBelege->setCurrentWidget(tsRechnungsdaten);
        });
    });
    acSendEMail = aktion(this, "acSendEMail", QStringLiteral("Als e-Mail versenden"));
    connect(acSendEMail, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            vcl::Hourglass busy;
            dm->PerMailVersenden();
            if (ibqryJournal->active()) ibqryJournal->refresh();
        });
    });
    acEinmalDrucken = aktion(this, "acEinmalDrucken", QStringLiteral("1-mal drucken ohne Vorschau"),
                             QKeySequence(Qt::Key_F7));
    acBelegeDrucken = aktion(this, "acBelegeDrucken", S("Nummern-Bereich als Beleg nachdrucken..."));
    connect(acBelegeDrucken, &QAction::triggered, this, [this] { Ausfuehren([this] { BelegeDrucken(); }); });
    acBelege_Tickets_drucken =
        aktion(this, "acBelege_Tickets_drucken", S("Nummern-Bereich als Belege / Tickets drucken..."));
    // Hidden but still wired: UpdateActions() goes on enabling and disabling it, and setting it
    // visible would be enough to offer it.
    acBelege_Tickets_drucken->setVisible(false);
    connect(acBelege_Tickets_drucken, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // The range of the open vouchers is the proposal; the dialog's result is empty when no
            // range was chosen, and nothing is printed then.
            const auto [von, bis] = dm->OffenerBelegNrBereich();
            const auto bereich = BelegNummernBereichWaehlen(von, bis, true, this);
            if (bereich) dm->BelegeTicketsDrucken(bereich->first, bereich->second);
        });
    });
    acBelegeExportieren = aktion(this, "acBelegeExportieren", S("Belege exportieren..."));
    connect(acBelegeExportieren, &QAction::triggered, this,
            [this] { Ausfuehren([this] { BelegeExportieren(); }); });
    acHerkunft = aktion(this, "acHerkunft", QStringLiteral("..."));
    acHerkunft->setIconText(QStringLiteral("..."));
    acHerkunft->setToolTip(S("Beleg-Ursprünge bearbeiten"));
    const QList<std::pair<const char*, const char*>> formulare{
        {"acLieferschein", "Lieferschein"},
        {"acPaketschein", "Paketschein"},
        {"acPackzettel", "Packzettel"},
        {"acTicket", "Ticket"},
        {"acKuvertA5", "Kuvert A5"},
        {"acKuvertA4", "Kuvert A4"},
        {"acVersandliste", "Versandliste"},
        {"acZahlscheinA6", "Zahlschein A6"},
        {"acAuslandszahlschein", "Auslandszahlschein"},
        {"acBereichNachdruck", "Bereich nachdrucken..."}};
    for (const auto& [name, caption] : formulare)
        Druckformulare << aktion(this, name, S(caption));
    // Index 3 is acTicket, counted from acLieferschein at 0. Inserting a form before it in the
    // list above would hide the wrong action.
    Druckformulare[3]->setVisible(false);

    acBelegNrAendern = aktion(this, "acBelegNrAendern", S("ändern..."));
    connect(acBelegNrAendern, &QAction::triggered, this,
            [this] { Ausfuehren([this] { BelegNrAendern(); }); });
    acShowArtikelArtListe =
        aktion(this, "acShowArtikelArtListe", QStringLiteral("Artikelart"), QKeySequence(Qt::Key_F12));
    connect(acShowArtikelArtListe, &QAction::triggered, this,
            [this] { Ausfuehren([this] { ArtikelartTaste(); }); });
    acShowArtikelListe =
        aktion(this, "acShowArtikelListe", QStringLiteral("Artikel"), QKeySequence(Qt::Key_F11));
    connect(acShowArtikelListe, &QAction::triggered, this,
            [this] { Ausfuehren([this] { dm->ArtikelAuswahlOeffnen(); }); });

    acSearch = aktion(this, "acSearch", QStringLiteral("Suchen"), QKeySequence(Qt::Key_F5));
    // A checkable action hands its new state to triggered, so F5 shows the search group and the
    // next F5 hides it.
    acSearch->setCheckable(true);
    connect(acSearch, &QAction::triggered, this,
            [this](bool on) { Ausfuehren([this, on] { SucheZeigen(on); }); });
    // The focus for these five is connected in BuildSearchGroup(), because the edits do not exist
    // yet at this point.
    acSearch_BelegNr =
        aktion(this, "acSearch_BelegNr", QStringLiteral("BelegNr"), QKeySequence(Qt::SHIFT | Qt::Key_F2));
    acSearch_Datum =
        aktion(this, "acSearch_Datum", QStringLiteral("Datum"), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    acSearch_KundenNr =
        aktion(this, "acSearch_KundenNr", QStringLiteral("Kunden-Nr."), QKeySequence(Qt::SHIFT | Qt::Key_F4));
    acSearch_Firma =
        aktion(this, "acSearch_Firma", QStringLiteral("Firma"), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    acSearch_Name =
        aktion(this, "acSearch_Name", QStringLiteral("Name"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    acStartSearch = aktion(this, "acStartSearch", QStringLiteral("Suchen (Strg+Enter)"),
                           QKeySequence(Qt::CTRL | Qt::Key_Return));
    acStartSearch->setProperty("qdrCaptionDone", true);
    connect(acStartSearch, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // Searches at once and stops a waiting timer, so the same search does not run again
            // after the 700 ms. In a window whose data is not open yet, the search is applied
            // before OpenData().
            SearchTimerTimer();
            if (!DataOpened()) OpenData();
        });
    });
    acFreitextPaste = aktion(this, "acFreitextPaste", QStringLiteral("Freitext aus Zwischenablage einfügen"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(acFreitextPaste, &QAction::triggered, this, [this] {
        Ausfuehren([this] {
            // The positions page first: a new voucher's head is written there.
            pcBelege->setCurrentWidget(tsBelegPositionen);
            dm->FreitextEinfuegen(vcl::ClipboardText());
        });
    });
    acClose = aktion(this, "acClose", S("Fenster schließen"));
    connect(acClose, &QAction::triggered, this, &QDialog::close);
}

void TfmAuftragsbearbeitung::BuildLayout() {
    resize(1180, kHoeheMitSuche);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    // The menus must precede the pages only in the layout; what they need are the actions from
    // BuildActions().
    BuildMenus(root);

    auto* mitte = new QHBoxLayout;
    pcBelege = new QTabWidget(this);
    pcBelege->setObjectName(QStringLiteral("pcBelege"));
    mitte->addWidget(pcBelege, 1);
    mitte->addWidget(BuildListPanel());
    root->addLayout(mitte, 1);

    BuildFirstPage();
    BuildPositionsPage();
    BuildJournalPages();
    // Connected after all pages are added, because a QTabWidget emits currentChanged for its first
    // tab. PageShown() would otherwise run while the other pages are still missing.
    connect(pcBelege, &QTabWidget::currentChanged, this,
            [this](int i) { Ausfuehren([this, i] { PageShown(i); }); });
    BuildSearchGroup(root);
}

void TfmAuftragsbearbeitung::BuildMenus(QVBoxLayout* root) {
    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    mnBeleg = bar->addMenu(QStringLiteral("&Beleg"));
    mnBeleg->addActions({acInsert, acBeginEdit, acPost, acCancel, acDelete});
    mnBeleg->addSeparator();
    mnBeleg->addAction(acClose);
    mnBuchhaltung = bar->addMenu(QStringLiteral("B&uchhaltung"));
    mnBuchhaltung->addActions({acSpeichernBuchenAusgeben, acStorno, acEinmalDrucken});
    mnTools = bar->addMenu(QStringLiteral("&Tools"));
    mnTools->addAction(acSearch);
    mnTools->addSeparator();
    mnTools->addActions(Druckformulare);
    mnTools->addAction(acBelege_Tickets_drucken);
    mnTools->addAction(acBelegeDrucken);
    mnTools->addAction(acBelegeExportieren);
    mnTools->addSeparator();
    mnTools->addAction(acFreitextPaste);

    auto* tools = new QHBoxLayout;
    for (QAction* a : {acInsert, acBeginEdit, acEinmalDrucken, acPost, acCancel, acDelete, acStorno})
        tools->addWidget(ActionButton(a, this));
    // The tool bar names the booking with output by its short word.
    auto* abschliessen = new QToolButton(this);
    abschliessen->setText(S("Abschließen"));
    abschliessen->setObjectName(QStringLiteral("btnAbschliessen"));
    abschliessen->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(abschliessen, &QToolButton::clicked, acSpeichernBuchenAusgeben, &QAction::trigger);
    // The button only triggers the action and is not bound to it as its default action, so its
    // enabled state has to be copied on each change.
    connect(acSpeichernBuchenAusgeben, &QAction::changed, abschliessen,
            [this, abschliessen] { abschliessen->setEnabled(acSpeichernBuchenAusgeben->isEnabled()); });
    tools->addWidget(abschliessen);
    tools->addStretch();
    tools->addWidget(ActionButton(acClose, this));
    root->addLayout(tools);
}

void TfmAuftragsbearbeitung::BuildFirstPage() {
    // Fields are bound to the voucher head until SetSource() further down switches the builder to
    // the open item. The place of a field in this method therefore decides which table it shows.
    TFormBuilder b(this, BelegeDataSource);
    tsRechnungsdaten = b.Page(pcBelege, QStringLiteral("Belegdaten / -anschrift"));
    tsRechnungsdaten->setObjectName(QStringLiteral("tsRechnungsdaten"));

    b.Group(QStringLiteral("Beleg"), 0, 0);
    cbStatus = b.Combo("BELEGSTATUS", BelegStatusTexte(), true);
    cbStatus->setObjectName(QStringLiteral("cbStatus"));
    // Disabled here and again in Geaendert(), because SetControlsEditable() works on the whole
    // page.
    cbStatus->setEnabled(false);
    b.Add(QStringLiteral("Status"), cbStatus);
    // Typed only while a new voucher's head is not yet written.
    edBelegNr = b.Edit("BELEGNR", 100);
    b.Add(QStringLiteral("Beleg-Nr."), b.Row({edBelegNr, ActionButton(acBelegNrAendern, this)}));
    b.Add(QStringLiteral("Belegdatum"), b.Date("BELEGDATUM"));
    auto* kurs = b.Edit("BELEGWAEHRUNG_KURSZUEURO", 100);
    kurs->setEnabled(false);
    b.Add(S("Währung"), b.Row({b.Lookup("BELEGWAEHRUNG", WaehrungsDataSource, "KUERZEL", "KUERZEL"),
                               new QLabel(S("Kurs zum €")), kurs}));
    cbBelegtyp = b.Combo("BELEGTYP", BelegTypTexte(), true);
    cbBelegtyp->setObjectName(QStringLiteral("cbBelegtyp"));
    cbBelegtyp->setEnabled(false);
    b.Add(QStringLiteral("Belegart"), cbBelegtyp);
    acHerkunft->setEnabled(false);
    b.Add(QStringLiteral("Herkunft"),
          b.Row({b.Lookup("URSPRUNG", dsUrsprung, "URSPRUNG", "URSPRUNG"), ActionButton(acHerkunft, this)}));

    b.Group(QStringLiteral("Kunde"), 0, 1);
    btnKundeAuswaehlen = new QPushButton(S("Kunde auswählen..."));
    btnKundeAuswaehlen->setObjectName(QStringLiteral("btnKundeAuswaehlen"));
    connect(btnKundeAuswaehlen, &QPushButton::clicked, this,
            [this] { Ausfuehren([this] { KundeAuswaehlen(); }); });
    b.Add(QStringLiteral("Kunden-Nr."), b.Row({b.ReadOnlyEdit("KUNDENNR", 100), btnKundeAuswaehlen}));
    b.Edits({{QStringLiteral("Firma"), "KUNDENFIRMA"},
             {QStringLiteral("Firma 2"), "KUNDENFIRMA2"},
             {QStringLiteral("Name"), "KUNDENNAME"},
             {QStringLiteral("Strasse"), "KUNDENSTRASSE"},
             {QStringLiteral("PLZ / Ort"), "KUNDENPLZORT"},
             {QStringLiteral("Land"), "KUNDENLAND"},
             {QStringLiteral("UmStID"), "KUNDENUMSTID"}});
    b.Add(QStringLiteral("Zahlungsart"),
          b.Lookup("ZAHLUNGSART", ZahlungsartenDataSource, "ZAHLUNGSART", "BESCHREIBUNG"));

    b.Group(QStringLiteral("Sonstiges"), 1, 0);
    b.Checks({{"VERSANDPERMAIL", QStringLiteral("Versand per Mail")},
              {"VERSANDPERDRUCK", QStringLiteral("Versand per Druck")}});
    tbVorgabe = new QSlider(Qt::Horizontal);
    tbVorgabe->setObjectName(QStringLiteral("tbVorgabe"));
    // Four positions, 0 to 3, passed to dm as they are. The range is set before the connection, so
    // building the page does not call dm.
    tbVorgabe->setRange(0, 3);
    tbVorgabe->setPageStep(1);
    tbVorgabe->setTickPosition(QSlider::TicksBelow);
    tbVorgabe->setMaximumWidth(90);
    connect(tbVorgabe, &QSlider::valueChanged, this,
            [this](int i) { Ausfuehren([this, i] { dm->MwstVorgabeSetzen(i); }); });
    b.Add(QStringLiteral("MwSt"), b.Row({b.ReadOnlyEdit("MWST", 60), tbVorgabe}));
    b.Add(QStringLiteral("Gesamtrabatt"), b.Edit("GESAMTRABATT", 60));
    b.Edits({{QStringLiteral("Bemerkung1"), "BEMERKUNG1"}, {QStringLiteral("Bemerkung2"), "BEMERKUNG2"}});
    b.Add({}, b.Check("OHNEMWST", QStringLiteral("Ohne MwSt. ?")));

    QFormLayout* endpreis = b.Group(QStringLiteral("Endpreis"), 1, 1);
    b.Add(QStringLiteral("Gesamtsumme brutto"), b.ReadOnlyEdit("GESAMTPREIS"));
    // These labels are kept as members and added row by row, since BelegSummenAnzeigen has to show
    // and hide them.
    lbMwst1 = new QLabel(QStringLiteral("Mehrwertsteuer:"));
    lbMwst2 = new QLabel(QStringLiteral("Mehrwertsteuer 2:"));
    endpreis->addRow(lbMwst1, b.ReadOnlyEdit("MWST1"));
    endpreis->addRow(lbMwst2, b.ReadOnlyEdit("MWST2"));
    b.Add(QStringLiteral("Nettosumme Fremdw."), b.ReadOnlyEdit("NETTOSUMME_FREMD"));
    b.Add(QStringLiteral("Nettosumme Stammw."), b.ReadOnlyEdit("NETTOSUMME_STAMM"));
    b.Add({}, b.Check("BRUTTOBELEG", QStringLiteral("Bruttobeleg")));
    lbBrutto_DM = new QLabel;
    lbBrutto_DM->setObjectName(QStringLiteral("lbBrutto_DM"));
    lbBrutto_DM->setVisible(false);
    b.Add({}, lbBrutto_DM);

    QFormLayout* vorgaenge = b.Group(QStringLiteral("Vorgänge"), 2, 0);
    vorgaenge->addRow(b.Buttons({acPost, acSpeichernBuchen, acSpeichernBuchenAusgeben}));
    vorgaenge->addRow(b.Buttons({acStorno, acEinmalDrucken, acSendEMail}));
    vorgaenge->addRow(b.Buttons({acOPAbschliessen, acBelegUebernehmen}));

    b.Group(QStringLiteral("Zahlungsart Info"), 2, 1);
    for (const auto& [caption, field] : QList<std::pair<const char*, const char*>>{
             {"Nettotage", "NETTOTAGE"}, {"Skontotage", "SKONTOTAGE"}, {"Skontosatz", "SKONTOSATZ"}}) {
        auto* e = b.Edit(field, 60);
        e->setEnabled(false);
        b.Add(S(caption), e);
    }
    // From here on the builder's fields belong to the voucher's open item, not to its head.
    b.SetSource(OffenePostenDataSource);
    lbBisherBezahlt = new QLabel;
    lbBisherBezahlt->setObjectName(QStringLiteral("lbBisherBezahlt"));
    // A closed or empty table and a null amount all read "keine Zahlung". A stored amount of 0 is
    // shown as a number with two decimals.
    auto zeigeBezahlt = [this] {
        const db::Field* f = IBOffenePostenTable->active() && !IBOffenePostenTable->isEmpty()
                                 ? IBOffenePostenTable->findField(QStringLiteral("BISHERBEZAHLT"))
                                 : nullptr;
        lbBisherBezahlt->setText(!f || f->isNull()
                                     ? QStringLiteral("keine Zahlung")
                                     : vcl::FormatFloat(QStringLiteral(",0.00;-,0.00"), f->asFloat()));
    };
    // Both signals are needed: moving between rows changes the data, opening and closing changes
    // the state. The direct call after them fills the label before either has come.
    connect(IBOffenePostenTable, &db::DataSet::dataChanged, this, zeigeBezahlt);
    connect(IBOffenePostenTable, &db::DataSet::stateChanged, this, zeigeBezahlt);
    zeigeBezahlt();
    b.Add({}, b.Row({b.Check("ABGESCHLOSSEN", QStringLiteral("Abgeschlossen / Bezahlt:")), lbBisherBezahlt}));
    b.EndPage();
}

void TfmAuftragsbearbeitung::BuildPositionsPage() {
    tsBelegPositionen = new QWidget;
    tsBelegPositionen->setObjectName(QStringLiteral("tsBelegPositionen"));
    pcBelege->addTab(tsBelegPositionen, QStringLiteral("Positionen"));
    auto* l = new QVBoxLayout(tsBelegPositionen);
    cxgridPositionen = new dbctrls::DBGrid(tsBelegPositionen);
    cxgridPositionen->setObjectName(QStringLiteral("cxgridPositionen"));
    cxgridPositionen->setDataSource(BelegPositionenDataSource);
    // Positions have an order of their own, and InsertAfterCurrent() works from the current row.
    // Sorting by a header would show them in a different one.
    cxgridPositionen->setSortByHeader(false);
    cxgridPositionen->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("STUECK"), QStringLiteral("Stk"), 50),
         dbctrls::DBGridColumn(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("F11 Art.-Nr."), 80),
         dbctrls::DBGridColumn(QStringLiteral("ARTIKELART"), QStringLiteral("F12 Art"), 60),
         dbctrls::DBGridColumn(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Bezeichnung"), 300),
         dbctrls::DBGridColumn(QStringLiteral("ZEITRAUM"), QStringLiteral("Zeitraum"), 130),
         dbctrls::DBGridColumn(QStringLiteral("PREIS"), QStringLiteral("Preis"), 80),
         dbctrls::DBGridColumn(QStringLiteral("RABATT"), QStringLiteral("Rabatt"), 50),
         dbctrls::DBGridColumn(QStringLiteral("GESAMTPREIS"), QStringLiteral("Gesamtpreis"), 90),
         dbctrls::DBGridColumn(QStringLiteral("MWST"), QStringLiteral("MwSt."), 50)});
    cxgridPositionen->setColumnsFit(true);
    cxgridPositionen->setEditable(true);
    PositionenTasten = new dbctrls::DBGridCellKeys(cxgridPositionen);
    // The handler below tests for two of these three fields and treats the rest as PREIS. A fourth
    // field added here would open the gross price calculator unless it gets its own branch.
    PositionenTasten->setEditButtonFields(
        {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("ARTIKELART"), QStringLiteral("PREIS")});
    connect(PositionenTasten, &dbctrls::DBGridCellKeys::editButtonClicked, this,
            [this](const QString& field) {
                Ausfuehren([this, field] {
                    if (field == QLatin1String("ARTIKELART")) {
                        dm->VertragspositionEinfuegen(true);
                    } else if (field == QLatin1String("ARTIKELNUMMER")) {
                        // The article list stays shut for a credit note, the same rule
                        // UpdateActions() applies to F11. The cell button does not go through that
                        // action, so it is checked again.
                        if (IBBelegeTable->value(QStringLiteral("BELEGTYP")).toInt() != btGutschrift)
                            dm->ArtikelAuswahlOeffnen();
                    } else {
                        dm->PreisAusBruttoRechner();
                    }
                });
            });
    l->addWidget(cxgridPositionen, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ActionButton(acInsertPosition, this));
    buttons->addWidget(ActionButton(acDeletePosition, this));
    buttons->addStretch();
    l->addLayout(buttons);
}

// Builds both log pages without reading anything; their queries are opened by PageShown() when a
// page is first needed.
void TfmAuftragsbearbeitung::BuildJournalPages() {
    TFormBuilder b(this, BelegeDataSource);
    tsJournal = b.Page(pcBelege, QStringLiteral("Ablaufkontrolle"));
    tsJournal->setObjectName(QStringLiteral("tsJournal"));
    b.Column(0, 0);
    auto* parent = b.Edit("PARENT_BELEGNR", 100);
    parent->setEnabled(false);
    b.Add(S("Ursprüngliche Beleg-Nr."), parent);
    grdJournal = b.List(dsJournal, {{"occured_at", QStringLiteral("Zeitpunkt"), 140},
                                    {"user_name", QStringLiteral("Benutzer"), 90},
                                    {"context", QStringLiteral("Kontext"), 120},
                                    {"description", QStringLiteral("Beschreibung"), 340}});
    grdJournal->setObjectName(QStringLiteral("grdJournal"));
    grdJournal->setColumnsFit(true);
    auto* aktualisieren = new QPushButton(QStringLiteral("Aktualisieren"));
    connect(aktualisieren, &QPushButton::clicked, this, [this] {
        Ausfuehren([this] {
            // Closing first makes OpenJournal() start from a closed query, so the rows are read
            // anew whether or not the journal was open.
            ibqryJournal->close();
            dm->OpenJournal();
        });
    });
    b.Box(QStringLiteral("Journal"), grdJournal, 1, 0);
    b.Column(2, 0);
    b.Add({}, aktualisieren);
    b.EndPage(1);

    // The change log page, despite its plain name; PageShown() recognises it by this pointer.
    TabSheet1 = b.Page(pcBelege, S("Änderungen"));
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    grdChangeLog = b.List(dsChangeLog, {{"CHANGEDATE", QStringLiteral("Zeitpunkt"), 130},
                                        {"RECORD_VER", QStringLiteral("Version"), 50},
                                        {"USER_LOGIN", QStringLiteral("Benutzer"), 80},
                                        {"CONTEXT", QStringLiteral("Kontext"), 100},
                                        {"TABLENAME", QStringLiteral("Tabelle"), 90},
                                        {"OPERATION", QStringLiteral("Typ"), 40},
                                        {"FIELDNAME", QStringLiteral("Feld"), 100},
                                        {"OLDVALUE", QStringLiteral("Alter Wert"), 120},
                                        {"NEWVALUE", QStringLiteral("Neuer Wert"), 120}});
    grdChangeLog->setObjectName(QStringLiteral("grdChangeLog"));
    grdChangeLog->setColumnsFit(true);
    b.Box(S("Änderungen"), grdChangeLog, 0, 0);
    b.EndPage(0);
}

QWidget* TfmAuftragsbearbeitung::BuildListPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlListe"));
    panel->setFixedWidth(260);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    auto* nav = new QHBoxLayout;
    for (QAction* a : {acFirst, acPrior, acNext, acLast})
        nav->addWidget(ActionButton(a, panel));
    l->addLayout(nav);
    dbctrlsDatenListe = new dbctrls::DBGrid(panel);
    dbctrlsDatenListe->setObjectName(QStringLiteral("dbctrlsDatenListe"));
    dbctrlsDatenListe->setDataSource(BelegeDataSource);
    // Shows the calculated field that the constructor adds to IBBelegeTable, so that step must
    // come before the list is filled.
    dbctrlsDatenListe->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("LISTENTEXT"), QStringLiteral("Beleg"), 240)});
    dbctrlsDatenListe->horizontalHeader()->hide();
    dbctrlsDatenListe->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The order of the list is set by the date box below through dm, not by the hidden header.
    dbctrlsDatenListe->setSortByHeader(false);
    // 28 rows of one line.
    dbctrlsDatenListe->verticalHeader()->setDefaultSectionSize(17);
    // 28 rows of 17 pixels make 476, and with the 4 added the list is at least 480 high.
    dbctrlsDatenListe->setMinimumHeight(28 * 17 + 4);
    l->addWidget(dbctrlsDatenListe, 1);
    cbGeschlosseneAusblenden = new QCheckBox(QStringLiteral("Geschlossene Belege ausblenden"), panel);
    cbGeschlosseneAusblenden->setObjectName(QStringLiteral("cbGeschlosseneAusblenden"));
    connect(cbGeschlosseneAusblenden, &QCheckBox::toggled, this,
            [this](bool on) { Ausfuehren([this, on] { dm->GeschlosseneAusblenden(on); }); });
    l->addWidget(cbGeschlosseneAusblenden);
    l->addWidget(new QLabel(QStringLiteral("(gebuchte + Stornorechnungen)"), panel));
    cbNachDatum = new QCheckBox(QStringLiteral("nach Datum sortieren"), panel);
    cbNachDatum->setObjectName(QStringLiteral("cbNachDatum"));
    // Ticked before the connection, so dm is not called while the window is being built. The tick
    // must agree with the order dm starts with.
    cbNachDatum->setChecked(true);
    connect(cbNachDatum, &QCheckBox::toggled, this,
            [this](bool on) { Ausfuehren([this, on] { dm->NachDatumSortieren(on); }); });
    l->addWidget(cbNachDatum);
    return panel;
}

void TfmAuftragsbearbeitung::BuildSearchGroup(QVBoxLayout* root) {
    gbSuchen = new QGroupBox(
        QStringLiteral("Suchen (UMSCHALT-Taste zur jeweiligen Funktionstaste gedrückt halten)"), this);
    gbSuchen->setObjectName(QStringLiteral("gbSuchen"));
    auto* g = new QGridLayout(gbSuchen);
    auto edit = [this](const char* name, int width) {
        auto* e = new QLineEdit(gbSuchen);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(width);
        // qOverload<> picks start() without an argument, as QTimer has several. The signal's text
        // is dropped; Suche() reads the edits when the timer fires.
        connect(e, &QLineEdit::textChanged, SearchTimer, qOverload<>(&QTimer::start));
        return e;
    };
    // The last two parameters are references to the window's members, which the lambda fills.
    // Changing a date starts the timer even when its box is not ticked; Suche() passes the box's
    // state along, so the date can be ignored.
    auto datum = [this](const char* box, const char* picker, QCheckBox*& cb, QDateEdit*& d) {
        cb = new QCheckBox(gbSuchen);
        cb->setObjectName(QLatin1String(box));
        d = new QDateEdit(QDate::currentDate(), gbSuchen);
        d->setObjectName(QLatin1String(picker));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        connect(cb, &QCheckBox::toggled, SearchTimer, qOverload<>(&QTimer::start));
        connect(d, &QDateEdit::dateChanged, SearchTimer, qOverload<>(&QTimer::start));
    };
    edSuchBelegNr = edit("edSuchBelegNr", 100);
    edSuchKundenNr = edit("edSuchKundenNr", 100);
    edSuchFirma = edit("edSuchFirma", 220);
    edSuchName = edit("edSuchName", 220);
    datum("cbDatumVon", "dtpDatumVon", cbDatumVon, dtpDatumVon);
    datum("cbDatumBis", "dtpDatumBis", cbDatumBis, dtpDatumBis);
    auto* datumZeile = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(cbDatumVon), static_cast<QWidget*>(dtpDatumVon),
                       static_cast<QWidget*>(cbDatumBis), static_cast<QWidget*>(dtpDatumBis)})
        datumZeile->addWidget(w);
    const QList<std::pair<QString, QWidget*>> felder{{QStringLiteral("BelegNr (F2)"), edSuchBelegNr},
                                                     {QStringLiteral("Kunden-Nr. (F4)"), edSuchKundenNr},
                                                     {QStringLiteral("Firma (F5)"), edSuchFirma},
                                                     {QStringLiteral("Name (F6)"), edSuchName}};
    // The date pair has no entry in the list and is put in after the first field. The columns
    // become 0 number, 1 date, 2 customer number, 3 firm, 4 name; the button takes 5 and the
    // stretch 6.
    int spalte = 0;
    for (const auto& [caption, w] : felder) {
        auto* label = new QLabel(caption, gbSuchen);
        label->setBuddy(w);
        g->addWidget(label, 0, spalte);
        g->addWidget(w, 1, spalte++);
        if (spalte == 1) {
            g->addWidget(new QLabel(QStringLiteral("Datum von/bis (F3)"), gbSuchen), 0, spalte);
            g->addLayout(datumZeile, 1, spalte++);
        }
    }
    g->addWidget(ActionButton(acStartSearch, gbSuchen), 1, spalte);
    g->setColumnStretch(spalte + 1, 1);
    root->addWidget(gbSuchen);

    // The date key leads to the "from" date and only sets the focus. The box beside it is not
    // ticked by that.
    const QList<std::pair<QAction*, QWidget*>> ziele{{acSearch_BelegNr, edSuchBelegNr},
                                                     {acSearch_Datum, dtpDatumVon},
                                                     {acSearch_KundenNr, edSuchKundenNr},
                                                     {acSearch_Firma, edSuchFirma},
                                                     {acSearch_Name, edSuchName}};
    for (const auto& [a, w] : ziele)
        connect(a, &QAction::triggered, w, [w] { w->setFocus(); });
}

// ---- base-form steps ---------------------------------------------------------------------------

db::DataSet* TfmAuftragsbearbeitung::ScriptDataSet() {
    return IBBelegeTable;
}

void TfmAuftragsbearbeitung::SetReportVariables() {
    // Without a current voucher the global report variables keep the values they had.
    if (!IBBelegeTable->active() || IBBelegeTable->isEmpty()) return;
    auto& v = report::Report::globalVariables();
    v.insert(QStringLiteral("INTBELEGNR"), IBBelegeTable->value(QStringLiteral("BELEGNR")));
    v.insert(QStringLiteral("INTKUNDENNR"), IBBelegeTable->value(QStringLiteral("KUNDENNR")));
}

// dm gets the database first, because with openData set the base class may already call
// OpenData(), which goes on to dm. Hiding the search group comes last and clears the filter of a
// table that is already open. A filter for a special view therefore has to be set after this call,
// as BelegZeigen() does.
void TfmAuftragsbearbeitung::CreateOnDatabase(db::Database* database, bool openData) {
    dm->SetDatabase(database);
    TQuandrelForm::CreateOnDatabase(database, openData);
    SucheZeigen(false);
}

// The base class and dm may open the journal and the change log along with the rest, so both are
// closed only after those two calls.
void TfmAuftragsbearbeitung::OpenData() {
    TQuandrelForm::OpenData();
    dm->OpenData();
    // The journal and change log open when their pages show.
    ibqryJournal->close();
    ibqryChangeLog->close();
    UpdateActions();
}

// The filter matches no ordinary voucher number and empties the list, so the new voucher stands
// alone. EndInsertMode() replaces it with the number that was saved.
void TfmAuftragsbearbeitung::BeginInsertMode() {
    TQuandrelForm::BeginInsertMode();
    IBBelegeTable->setFilter(QStringLiteral("BelegNr = -1"));
}

void TfmAuftragsbearbeitung::EndInsertMode() {
    // InsertMode() must be asked before the base class ends the mode. Outside insert mode the
    // filter is left alone, so saving an edited voucher does not narrow the list.
    if (InsertMode()) IBBelegeTable->setFilter(QStringLiteral("Belegnr = %1").arg(dm->GespeicherteBelegNr));
    TQuandrelForm::EndInsertMode();
}

bool TfmAuftragsbearbeitung::CloseQuery() {
    // Noted before the base class runs, because closing can end the insert and the state would no
    // longer show that the voucher was new.
    const bool neu = IBBelegeTable->state() == db::DataSetState::Insert && dm->NummerRecyceln;
    if (!TQuandrelForm::CloseQuery()) return false;
    // The number goes back only when closing was agreed to and the head has left editing. A
    // refused close returns earlier and keeps it.
    if (neu && !IBBelegeTable->isEditing()) dm->NummerZurueckgeben();
    return true;
}

void TfmAuftragsbearbeitung::OeffnenMitFilter(const QString& condition) {
    // The filter is set before opening, so the unrestricted list is not read first.
    IBBelegeTable->setFilter(condition);
    OpenData();
}

// Created with openData false, so that the restriction to one voucher is in place before the data
// is read. ShowModal() blocks until the window closes; then the unique_ptr deletes it, which also
// removes it from its owner.
void TfmAuftragsbearbeitung::BelegZeigen(QWidget* owner, db::Database* database, int belegNr) {
    std::unique_ptr<TfmAuftragsbearbeitung> w(
        TQuandrelForm::CreateOnDatabase<TfmAuftragsbearbeitung>(owner, database, false));
    w->dm->AufBelegFiltern(belegNr);
    w->OpenData();
    w->ShowModal();
}

void TfmAuftragsbearbeitung::showEvent(QShowEvent* e) {
    TQuandrelForm::showEvent(e);
    UpdateActions();
}

// ---- window behaviour --------------------------------------------------------------------------

void TfmAuftragsbearbeitung::Geaendert() {
    // Only the two pages built on the voucher head are switched here. The positions are governed
    // by dm->PositionenEditierbar(), which UpdateActions() asks.
    const bool bearbeitet = dm->KopfInBearbeitung();
    edBelegNr->setReadOnly(IBBelegeTable->state() != db::DataSetState::Insert || dm->KopfGeschrieben());
    SetControlsEditable(tsRechnungsdaten, bearbeitet);
    SetControlsEditable(tsJournal, bearbeitet);
    // Display-only lists and fields keep their disabled look.
    cbStatus->setEnabled(false);
    cbBelegtyp->setEnabled(false);
    UpdateActions();
}

// Sets each action from the current state alone and remembers nothing, so it can be called at any
// time and as often as needed. It runs on every data change of the head table and must therefore
// only read.
void TfmAuftragsbearbeitung::UpdateActions() {
    db::DataSet& kopf = *IBBelegeTable;
    db::DataSet& pos = *IBBelegePositionenTable;
    const bool offen = kopf.active();
    const bool bearbeitet = kopf.isEditing();
    const bool editierbar = dm->PositionenEditierbar();
    // -1 marks that there is no voucher, and it also avoids reading a field of a closed or empty
    // table.
    const int typ = offen && !kopf.isEmpty() ? kopf.value(QStringLiteral("BELEGTYP")).toInt() : -1;
    const int status = offen && !kopf.isEmpty() ? kopf.value(QStringLiteral("BELEGSTATUS")).toInt() : -1;
    acInsertPosition->setEnabled(editierbar);
    acDeletePosition->setEnabled(editierbar && pos.active() && !pos.isEmpty());
    acEditPosition->setEnabled(editierbar && pos.active() && !pos.isEmpty());
    // A number can be changed only on a stored voucher that is still open and not being edited;
    // the change has its own path through dm and not through the edit field.
    acBelegNrAendern->setEnabled(offen && !bearbeitet && !kopf.isEmpty() && status == bsOffen);
    // A position already being edited counts as well, even if dm no longer allows new ones.
    const bool positionenInArbeit = pos.isEditing() || editierbar;
    acShowArtikelArtListe->setEnabled(positionenInArbeit && typ != btGutschrift);
    acShowArtikelListe->setEnabled(positionenInArbeit && typ != btGutschrift);
    // A search sets a new filter, which could take away the row being edited. The box for closed
    // vouchers is locked for the same reason.
    acSearch->setEnabled(!bearbeitet);
    acFreitextPaste->setEnabled(bearbeitet);
    btnKundeAuswaehlen->setEnabled(bearbeitet);
    tbVorgabe->setEnabled(bearbeitet);
    cbGeschlosseneAusblenden->setEnabled(!bearbeitet);
    // Both bookings share one rule. A zero total is not considered here; it is refused, where it
    // matters, when SpeichernBuchen() runs.
    acSpeichernBuchen->setEnabled(dm->BuchenMoeglich());
    acSpeichernBuchenAusgeben->setEnabled(dm->BuchenMoeglich());
    acStorno->setEnabled(dm->StornoMoeglich());
    acBelegUebernehmen->setEnabled(dm->UebernahmeMoeglich());
    // Mailing as editing may start: a stored voucher shown; the range actions on the list.
    const bool gezeigt = offen && !bearbeitet && !kopf.isEmpty();
    acSendEMail->setEnabled(gezeigt);
    // These work on a range of numbers or a selection rather than the current row, so they stay
    // available when the list is empty.
    for (QAction* a : {acBelegeDrucken, acBelege_Tickets_drucken, acBelegeExportieren})
        a->setEnabled(offen && !bearbeitet);
    // The single print and payment entry are not here yet.
    for (QAction* a : {acOPAbschliessen, acEinmalDrucken})
        a->setEnabled(false);
    for (QAction* a : Druckformulare)
        a->setEnabled(false);
}

// allowZero is passed to dm unchanged. When dm returns false the window keeps its page, filter and
// mode, and the caller must stop, as the action with output does.
bool TfmAuftragsbearbeitung::Buchen(bool allowZero) {
    if (!dm->SpeichernBuchen(allowZero)) return false;
    // Insert mode ends on the booked voucher, shown alone.
    EndInsertMode();
    pcBelege->setCurrentWidget(tsRechnungsdaten);
    // Called directly because setCurrentWidget() emits nothing when the head page is already in
    // front, while the booking has changed what is allowed.
    UpdateActions();
    return true;
}

void TfmAuftragsbearbeitung::BelegeDrucken() {
    const auto [von, bis] = dm->OffenerBelegNrBereich();
    const auto bereich = BelegNummernBereichWaehlen(von, bis, true, this);
    if (!bereich) return;
    // Asked after the range, so a cancelled range brings no second question. Anything but yes
    // means the preset number of copies.
    const bool einmal =
        vcl::MessageDlg(S("Soll jeder Beleg genau einmal gedruckt werden? Bei \"Nein\" werden die "
                          "Voreinstellungen für die Anzahl verwendet."),
                        vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
    // Set after the dialogs, so the wait cursor covers only the printing; it ends with the scope,
    // also on an exception.
    vcl::Hourglass busy;
    dm->BelegeDrucken(bereich->first, bereich->second, einmal);
}

void TfmAuftragsbearbeitung::BelegeExportieren() {
    vcl::MessageDlg(S("Die ausgewählten Belege werden jetzt in ein Verzeichnis Ihrer Wahl exportiert"),
                    vcl::MsgDlgType::Information, vcl::mbOK);
    auto frage = [](const char* text) {
        return vcl::MessageDlg(S(text), vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
    };
    const bool pdf = frage("Sollen die Belege im PDF-Format exportiert werden ?");
    const bool html = frage("Sollen die Belege im HTML-Format exportiert werden ?");
    // With neither format chosen there is nothing to write, so the directory is not asked for.
    if (!pdf && !html) return;
    QFileDialog fd(this, S("Ausgabeverzeichnis"));
    fd.setObjectName(QStringLiteral("AusgabeverzeichnisDialog"));
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly takes effect only in Directory mode, so the two settings belong together.
    fd.setOption(QFileDialog::ShowDirsOnly);
    if (vcl::ShowModal(fd) != QDialog::Accepted || fd.selectedFiles().isEmpty()) return;
    vcl::Hourglass busy;
    dm->BelegeExportieren(fd.selectedFiles().first(), pdf, html);
}

void TfmAuftragsbearbeitung::acStornoExecute() {
    if (dm->Stornieren()) UpdateActions();
}

void TfmAuftragsbearbeitung::PageShown(int index) {
    // Pages are compared by pointer, not by index, so tabs can be reordered freely. With index -1
    // the widget is null and no branch applies.
    QWidget* page = pcBelege->widget(index);
    if (page == tsRechnungsdaten) {
        // Totals are written while the voucher is edited; a shown one only fills the labels.
        if (IBBelegeTable->isEditing())
            BelegSummenBerechnen(*IBBelegeTable, *IBBelegePositionenTable);
        else if (IBBelegeTable->active() && !IBBelegeTable->isEmpty() && BelegSummenAnzeigen)
            BelegSummenAnzeigen(BruttoDMText(IBBelegeTable->value(QStringLiteral("GESAMTPREIS")).toDouble()),
                                IBBelegeTable->value(QStringLiteral("OHNEMWST")).toString() ==
                                    QLatin1String("n"));
    } else if (page == tsBelegPositionen) {
        dm->PositionenSeiteGezeigt();
    } else if (page == tsJournal) {
        dm->OpenJournal();
    } else if (page == TabSheet1) {
        dm->OpenChangeLog();
    }
}

// Collects the fields as typed, without checking them. The dates are always filled in; they count
// only where the matching mitDatum flag is set.
TBelegSuche TfmAuftragsbearbeitung::Suche() const {
    TBelegSuche s;
    s.belegNr = edSuchBelegNr->text();
    s.kundenNr = edSuchKundenNr->text();
    s.firma = edSuchFirma->text();
    s.name = edSuchName->text();
    s.mitDatumVon = cbDatumVon->isChecked();
    s.mitDatumBis = cbDatumBis->isChecked();
    s.datumVon = dtpDatumVon->date();
    s.datumBis = dtpDatumBis->date();
    return s;
}

void TfmAuftragsbearbeitung::SearchTimerTimer() {
    // A search can also be started by hand while the timer is still waiting. Without the stop it
    // would run a second time.
    SearchTimer->stop();
    vcl::Hourglass busy;
    dm->SucheAnwenden(Suche());
}

void TfmAuftragsbearbeitung::SucheZeigen(bool on) {
    const QSignalBlocker b(acSearch);
    // CreateOnDatabase() calls this without the action, so the tick is set here to keep it in step
    // with the group.
    acSearch->setChecked(on);
    gbSuchen->setVisible(on);
    resize(width(), on ? kHoeheMitSuche : kHoeheOhneSuche);
    // Without the group its filter gives way; back with it, the typed search holds again.
    if (IBBelegeTable->active() || DataOpened()) {
        // The controls stay quiet while the filter changes. Both ways out call enableControls(),
        // since a missed call after an exception would leave the list and fields frozen.
        IBBelegeTable->disableControls();
        try {
            if (on)
                dm->SucheAnwenden(Suche());
            else
                IBBelegeTable->setFilter({});
        } catch (...) {
            IBBelegeTable->enableControls();
            throw;
        }
        IBBelegeTable->enableControls();
    }
}

void TfmAuftragsbearbeitung::KundeAuswaehlen() {
    std::unique_ptr<TfmAdressen> w(TQuandrelForm::CreateOnDatabase<TfmAdressen>(this, Database(), false));
    // The current customer number is the starting point; when the selection is cancelled the
    // voucher remains as it is.
    if (!w->SelectAddress(IBBelegeTable->value(QStringLiteral("KUNDENNR")).toInt())) return;
    // The address window's locks go with the main transaction's work.
    if (db::Transaction* main = MainTransaction(); main && main->inTransaction()) main->commitRetaining();
    // Read while the address window still exists, as the dataset belongs to it. A retaining commit
    // keeps open cursors, so the chosen row is still there after it.
    dm->KundeUebernehmen(w->AdressenDataSource->dataSet()->value(QStringLiteral("KUNDENNR")).toInt());
}

void TfmAuftragsbearbeitung::BelegNrAendern() {
    // The present number is offered for editing. A cancelled dialog changes nothing; otherwise the
    // text goes to dm just as typed.
    QString nummer = IBBelegeTable->value(QStringLiteral("BELEGNR")).toString();
    if (!vcl::InputQuery(QStringLiteral("Neue Beleg-Nr. festlegen"), QStringLiteral("Neue Beleg-Nr.:"),
                         nummer))
        return;
    dm->BelegNrAendern(nummer);
}

void TfmAuftragsbearbeitung::ArtikelartTaste() {
    // With the cursor in another column there is no typed type to consider, so the contract list
    // opens at once.
    if (PositionenTasten->currentField() != QLatin1String("ARTIKELART")) {
        dm->VertragspositionEinfuegen(true);
        return;
    }
    // The typed type is committed first; the list comes only when that did not settle it.
    dm->ArtikelartBehandelt = false;
    // Leaving the cell hands its text to the dataset, and dm can set ArtikelartBehandelt while
    // that happens, hence the reset just before. If the flag is then set, or the field holds a
    // type, no list appears. With an empty cell and the flag still false, it opens.
    PositionenTasten->nextCell();
    if (!dm->ArtikelartBehandelt &&
        IBBelegePositionenTable->value(QStringLiteral("ARTIKELART")).toString().isEmpty())
        dm->VertragspositionEinfuegen(true);
}
