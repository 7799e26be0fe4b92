/*
 * Builds the window for services and contracts and decides which of its fields can be edited. The
 * constructor creates the data module, adds its own menu entry and then builds the search box and
 * the pages. Search entries restart a timer, and RunSearch hands them to the data module as one
 * TDienstleistungSuche. UpdateControls derives the state of the controls from three facts: whether
 * the row is being edited, whether it is a contract, and whether its catalogue entry is bought in.
 * It can be called before the pages exist, so the control pointers start as null.
 */
#include "customers/uDienstleistungenVerwalten.h"

#include "core/uFormBuilder.h"
#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace {
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}
} // namespace

// The module is created in the call to the base, which needs it while it is being built. The cast
// relies on dmBasis being that same object.
TfmDienstleistungVerwalten::TfmDienstleistungVerwalten(QWidget* owner)
    : TfmVertragsBasis(owner, new TdmDienstleistungVerwalten, QStringLiteral("Dienstleistung")),
      dm(static_cast<TdmDienstleistungVerwalten*>(dmBasis)) {
    // Parented to the window, so it is destroyed together with it.
    dm->setParent(this);
    setObjectName(QStringLiteral("fmDienstleistungVerwalten"));
    setWindowTitle(S("Dienstleistungen / Verträge"));
    DienstleistungenDataSource = dm->DienstleistungenDataSource;
    m_reportFile = QStringLiteral("dienstleistungendetail.frf");
    m_reportVariable = QStringLiteral("intDienstleistungsID");

    acNurVertraege = new QAction(S("Nur Verträge anzeigen"), this);
    acNurVertraege->setObjectName(QStringLiteral("acNurVertraege"));
    acNurVertraege->setCheckable(true);
    // The signal triggered comes from the user's click, not from setChecked, so ticking the entry
    // from code would not filter the list.
    connect(acNurVertraege, &QAction::triggered, this,
            [this](bool on) { dbctrls::runGuarded([&] { dm->SetOnlyContracts(on); }); });
    // Placed before the last two entries of the base's menu, which must therefore hold at least
    // two by now.
    const QList<QAction*> menu = mnObjekt->actions();
    mnObjekt->insertAction(menu.at(menu.size() - 2), acNurVertraege);
    ToolsMenu()->addAction(acDrucken);
    // Hiding the box forgets its values; "Nur Verträge anzeigen" stays as ticked.
    connect(acSearch, &QAction::triggered, this, [this](bool on) {
        if (!on) dbctrls::runGuarded([this] { dm->ClearSearchValues(); });
    });

    // Both steps use parts the base has already made, gbSuchen and pcVertrag, and the layout is
    // finished once they are filled.
    BuildSearch();
    BuildPages();
    FinishLayout(586, 662);
}

void TfmDienstleistungVerwalten::BuildSearch() {
    edSuchKunde = AddSearchField(QStringLiteral("Kunde (F3)"), "edSuchKunde", Qt::Key_F3);
    edSuchDienstleistung =
        AddSearchField(QStringLiteral("Dienstleistung (F4)"), "edSuchDienstleistung", Qt::Key_F4);
    edSuchKundenNr = AddSearchField(QStringLiteral("Kunden-Nr. (F5)"), "edSuchKundenNr", Qt::Key_F5);
    // The date: a box to take part and the day itself, on a row of its own.
    cbSuchDatum = new QCheckBox(QStringLiteral("Datum (F2)"), gbSuchen);
    cbSuchDatum->setObjectName(QStringLiteral("cbSuchDatum"));
    dtpSuchDatum = new QDateEdit(QDate::currentDate(), gbSuchen);
    dtpSuchDatum->setObjectName(QStringLiteral("dtpSuchDatum"));
    dtpSuchDatum->setCalendarPopup(true);
    dtpSuchDatum->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // The cast holds only while the base lays out gbSuchen as a grid; with another layout this
    // would be undefined behaviour. Row 1 is used for the date.
    auto* grid = static_cast<QGridLayout*>(gbSuchen->layout());
    grid->addWidget(cbSuchDatum, 1, 0, Qt::AlignRight);
    grid->addWidget(dtpSuchDatum, 1, 1);
    auto* focusDate = new QAction(this);
    focusDate->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
    connect(focusDate, &QAction::triggered, dtpSuchDatum, [this] { dtpSuchDatum->setFocus(); });
    addAction(focusDate);
    // Every change searches a moment later.
    auto later = [this] { SearchTimer->start(); };
    // Starting a running timer begins its wait anew, so fast typing leads to one search after the
    // last key instead of one for each.
    for (QLineEdit* e : {edSuchKunde, edSuchDienstleistung, edSuchKundenNr})
        connect(e, &QLineEdit::textChanged, this, later);
    connect(cbSuchDatum, &QCheckBox::toggled, this, later);
    // A change of day restarts the timer even with the box clear; the date then plays no part, as
    // Suche passes the box's state along.
    connect(dtpSuchDatum, &QDateEdit::dateChanged, this, later);
}

void TfmDienstleistungVerwalten::BuildPages() {
    TFormBuilder b(this, DienstleistungenDataSource);
    b.Page(pcVertrag, QStringLiteral("Dienstleistung / Vertrag"));
    CustomerBox(b, 0, 0);
    b.Group(QStringLiteral("Dienstleistung"), 0, 1);
    b.Add(QStringLiteral("Dienstleistung"),
          b.Lookup("DIENSTLEISTUNG", dm->dsKatalog, "DIENSTLEISTUNGSID", "BEZEICHNUNG"));
    b.Add(QStringLiteral("Bezeichnung"), b.Edit("BEZEICHNUNG"));
    b.Add(QStringLiteral("Datum"), b.Date("DATUM"));
    b.Add({}, b.Check("VERTRAG", QStringLiteral("Vertrag")));
    b.Add(S("Anzahl Verträge"), b.Edit("ANZAHL_VERTRAEGE", 70));
    // Kept in a member, like the other controls below that UpdateControls switches on and off.
    comboBuchungsintervall = IntervalCombo(b, "BUCHUNGSINTERVALL", "comboBuchungsintervall");
    b.Add(QStringLiteral("Buchungsintervall"), comboBuchungsintervall);
    b.Add(QStringLiteral("Mindestvertragslaufzeit (Monate)"), b.Edit("MINDESTVERTRAGSLAUFZEIT_MONATE", 70));
    b.Group(QStringLiteral("Abrechnung"), 1, 0, 2);
    b.Add({}, b.Check("ZAHLUNGSPFLICHTIG", QStringLiteral("Zahlungspflichtig ?")));
    b.Add({}, b.Check("EIGENBEDARF", QStringLiteral("Eigenbedarf")));
    b.Add(QStringLiteral("Abgerechnet (bis)"), b.Date("ABGERECHNET_BIS"));
    QWidget* cancelled = CancelledRow(b);
    // The row is built by the base, so its date picker is fetched from inside it. UpdateControls
    // uses the result without a null test, hence the row must contain one.
    dtpKuendigungDatum = cancelled->findChild<dbctrls::TDBDateTimePicker*>();
    b.Add({}, cancelled);
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Kosten"));
    b.Group(QStringLiteral("Verkauf"), 0, 0);
    b.Add(QStringLiteral("Pauschalpreis"), b.Edit("PAUSCHALPREIS", 110));
    // The tick and the day of billing share one row as they belong to the same flat price.
    b.Add({}, b.Row({b.Check("EINMALIG_ABGERECHNET", QStringLiteral("Pauschalpreis abgerechnet ?")),
                     b.Date("EINMALIG_ABGERECHNETAM")}));
    edPreisVKProStunde = b.Edit("PREIS_VK_PRO_STUNDE", 110);
    b.Add(QStringLiteral("Preis pro Stunde"), edPreisVKProStunde);
    edAnzahlStunden = b.Edit("ANZAHL_GEBRAUCHTER_STUNDEN", 110);
    b.Add(QStringLiteral("Gebrauchte Stunden"), edAnzahlStunden);
    edPreisVKProTag = b.Edit("PREIS_VK_PRO_TAG", 110);
    b.Add(QStringLiteral("Preis pro Tag"), edPreisVKProTag);
    edAnzahlTage = b.Edit("ANZAHL_GEBRAUCHTER_TAGE", 110);
    b.Add(QStringLiteral("Gebrauchte Tage"), edAnzahlTage);
    edPreisVKMonatlich = b.Edit("PREIS_VK_MONATLICH", 110);
    b.Add(QStringLiteral("Preis monatlich"), edPreisVKMonatlich);
    b.Group(QStringLiteral("Einkauf"), 0, 1);
    b.Add(QStringLiteral("Lieferant"),
          b.Lookup("LIEFERANTENNR", dm->dsLieferanten, "LIEFERANTENNR", "FIRMA"));
    b.Add(S("Währung EK"), b.Lookup("WAEHRUNG_EK", dm->dsWaehrungenAlle, "KUERZEL", "BEZEICHNUNG"));
    b.Edits({{QStringLiteral("Pauschalpreis EK"), "PAUSCHALPREIS_EK"},
             {QStringLiteral("EK pro Stunde"), "PREIS_EK_PRO_STUNDE"},
             {QStringLiteral("EK pro Tag"), "PREIS_EK_PRO_TAG"},
             {QStringLiteral("EK monatlich"), "PREIS_EK_MONATLICH"}});
    // The last pointer to be set of those UpdateControls needs. That method tests this one to see
    // whether the pages are ready, so controls it uses must be built before this line.
    dtpLieferantZuletztBezahlt = b.Date("LIEFERANT_ZULETZTBEZAHLT");
    b.Add(QStringLiteral("Lieferant zuletzt bezahlt am"), dtpLieferantZuletztBezahlt);
    b.EndPage();

    b.Page(pcVertrag, QStringLiteral("Bemerkungen"));
    b.Box(QStringLiteral("Bemerkungen"), b.Memo("BEMERKUNGEN"), 0, 0);
    b.EndPage(0);
}

void TfmDienstleistungVerwalten::UpdateControls() {
    TfmVertragsBasis::UpdateControls();
    // The filter is locked during an edit because switching it rebuilds the list.
    if (acNurVertraege) acNurVertraege->setEnabled(!dm->MainTable->isEditing());
    // Until the pages are built there is nothing further to switch.
    if (!dtpLieferantZuletztBezahlt) return;
    const bool editing = dm->MainTable->isEditing();
    const bool contract = dm->IsContract();
    // The cast gives both list entries the same type, which the braces need. A contract is charged
    // by interval and month, so these two are open for contracts only.
    for (QWidget* w : {static_cast<QWidget*>(comboBuchungsintervall), edPreisVKMonatlich})
        w->setEnabled(editing && contract);
    if (cbGekuendigt) cbGekuendigt->setEnabled(editing && contract);
    // Three conditions must hold: an edit, a contract and the ticked cancellation box. Ticking the
    // box is thus what opens the date.
    dtpKuendigungDatum->setEnabled(editing && contract && cbGekuendigt && cbGekuendigt->isChecked());
    // The counterpart to the monthly price: hours and days, with their prices, are open for a
    // service that is not a contract. Turning it into a contract locks them but does not clear
    // their values.
    for (QWidget* w : {edPreisVKProStunde, edPreisVKProTag, edAnzahlStunden, edAnzahlTage})
        w->setEnabled(editing && !contract);
    // A last payment to the supplier makes sense only where the catalogue marks the service as
    // bought in.
    dtpLieferantZuletztBezahlt->setEnabled(editing && dm->CatalogueBoughtIn());
}

TDienstleistungSuche TfmDienstleistungVerwalten::Suche() const {
    // The date is copied even when its box is clear; datumAktiv tells the data module whether to
    // use it. The customer number stays text here and is converted there.
    TDienstleistungSuche s;
    s.datumAktiv = cbSuchDatum->isChecked();
    s.datum = dtpSuchDatum->date();
    s.kunde = edSuchKunde->text();
    s.dienstleistung = edSuchDienstleistung->text();
    s.kundenNr = edSuchKundenNr->text();
    return s;
}

void TfmDienstleistungVerwalten::RunSearch() {
    dm->Search(Suche());
}
