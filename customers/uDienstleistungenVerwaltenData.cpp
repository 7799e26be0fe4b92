/*
 * Holds the rules for customers' services and contracts: defaults, list, search and prices.
 * Choosing a catalogue entry copies its contract terms and prices into the row being edited, and
 * taking a customer picks normal or reseller sale prices. Both ways end in TakeSalePrices, so the
 * order in which clerk and window do them does not matter for those prices. The search values and
 * the contract filter are kept apart and joined in Relist, which lets one change without losing
 * the other. As the key is drawn on insert, it is remembered after the post and not before.
 */
#include "customers/uDienstleistungenVerwaltenData.h"

#include "core/uSearchConditions.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QDateTime>

namespace {
TVertragsArt DienstleistungArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("DIENSTLEISTUNGSDATEN");
    a.keyField = QStringLiteral("ID");
    a.customerField = QStringLiteral("KUNDE");
    a.changelogName = QStringLiteral("Dienstleistungsdaten");
    // Left joins keep services without a matching customer or catalogue entry in the list. The
    // aliases d, a and da are used again by SearchCondition and must stay in step with it.
    a.indexSql =
        QStringLiteral("select d.Datum, a.displayname, da.Bezeichnung, d.ID\n"
                       "from (DIENSTLEISTUNGSDATEN d LEFT JOIN Dienstleistungen da ON da.DienstleistungsID = "
                       "d.Dienstleistung) LEFT JOIN Adressen a ON a.KundenNr = d.Kunde\n"
                       "order by a.displayname, da.Bezeichnung");
    return a;
}

// Service column <- catalogue column.
using Copies = QList<QPair<const char*, const char*>>;
// In each pair the first name is the column written, the second the one read. The currency travels
// with the purchase prices, so an amount never arrives without its currency.
const Copies kPurchasePrices = {{"WAEHRUNG_EK", "WAEHRUNG_EK"},
                                {"PAUSCHALPREIS_EK", "PREIS_EK_EINMALIG"},
                                {"PREIS_EK_PRO_STUNDE", "PREIS_EK_PRO_STD"},
                                {"PREIS_EK_PRO_TAG", "PREIS_EK_PRO_TAG"},
                                {"PREIS_EK_MONATLICH", "PREIS_EK_MONATLICH"}};
const Copies kSalePrices = {{"PAUSCHALPREIS", "PREIS_VK_EINMALIG"},
                            {"PREIS_VK_PRO_STUNDE", "PREIS_VK_PRO_STD"},
                            {"PREIS_VK_PRO_TAG", "PREIS_VK_PRO_TAG"},
                            {"PREIS_VK_MONATLICH", "PREIS_VK_MONATLICH"}};
// Writes the same four columns as kSalePrices, so switching between the two lists leaves no price
// of the other kind behind.
const Copies kResellerPrices = {{"PAUSCHALPREIS", "PREIS_VK_EINMALIG_RESELLER"},
                                {"PREIS_VK_PRO_STUNDE", "PREIS_VK_PRO_STD_PRO_RESELLER"},
                                {"PREIS_VK_PRO_TAG", "PREIS_VK_PRO_TAG_PRO_RESELLER"},
                                {"PREIS_VK_MONATLICH", "PREIS_VK_MONATLICH_RESELLER"}};
} // namespace

TdmDienstleistungVerwalten::TdmDienstleistungVerwalten(QObject* owner)
    : TdmVertragsBasis(owner, DienstleistungArt()) {
    setObjectName(QStringLiteral("dmDienstleistungVerwalten"));
    IBDienstleistungenTable = MainTable;
    IBDienstleistungenTable->setObjectName(QStringLiteral("IBDienstleistungenTable"));
    DienstleistungenDataSource = MainDataSource;
    DienstleistungenDataSource->setObjectName(QStringLiteral("DienstleistungenDataSource"));
    // The key comes from the insert trigger; the row is committed with it, so the invoice run
    // and other clerks see it at once, also when no window posts it.
    IBDienstleistungenTable->setAutoCommit(true);

    IBKatalogTable = LookupTable("DIENSTLEISTUNGEN", "IBKatalogTable", "BEZEICHNUNG", dsKatalog);
    IBLieferantenTable = LookupTable("ADRESSEN", "IBLieferantenTable", "FIRMA", dsLieferanten);
    IBLieferantenTable->setFilter(QStringLiteral("LIEFERANT = 'j'"));
    IBWaehrungenTable = LookupTable("WAEHRUNGEN", "IBWaehrungenTable", "KUERZEL", dsWaehrungenAlle);

    IBDienstleistungenTable->onNewRecord.add([this](db::DataSet& ds) { NewService(ds); });
    IBDienstleistungenTable->afterPost.add([this](db::DataSet&) {
        // The key is known only now: the trigger drew it.
        RememberKey();
        ReopenOnRememberedKey();
    });
    // The deleted row's key can no longer be found, so it is dropped before the table is reopened.
    IBDienstleistungenTable->afterDelete.add([this](db::DataSet&) {
        ForgetKey();
        ReopenOnRememberedKey();
    });
    // A refresh goes through the same reopening as a post, with the key taken first to come back
    // to the same row.
    IBDienstleistungenTable->afterRefresh.add([this](db::DataSet&) {
        RememberKey();
        ReopenOnRememberedKey();
    });
    IBDienstleistungenTable->afterOpen.add([this](db::DataSet& ds) {
        // The table is opened again and again; the handler below must be added once, or one choice
        // would copy the prices several times.
        if (m_fieldRulesInstalled) return;
        m_fieldRulesInstalled = true;
        // Limited to edits, so that merely loading or changing rows copies nothing from the
        // catalogue.
        ds.fieldByName(QStringLiteral("DIENSTLEISTUNG"))->onChange.add([this](db::Field&) {
            if (IBDienstleistungenTable->isEditing()) CatalogueChosen();
        });
        // PAUSCHALPREIS is matched as a prefix and so covers PAUSCHALPREIS_EK too. Two to five
        // decimals are shown.
        for (db::Field* f : ds.fields())
            if (f->fieldName().startsWith(QLatin1String("PREIS_")) ||
                f->fieldName().startsWith(QLatin1String("PAUSCHALPREIS")))
                f->setDisplayFormat(QStringLiteral("#######0.00###"));
        // Three decimals at all times: 1.5 hours show as 1.500.
        ds.fieldByName(QStringLiteral("ANZAHL_GEBRAUCHTER_STUNDEN"))
            ->setDisplayFormat(QStringLiteral("0.000"));
    });
}

// Starts as a chargeable single service, not a contract. ABGERECHNET_BIS is set to yesterday: a
// row begun on the 15th counts as billed up to the 14th, so its own first day is still open.
void TdmDienstleistungVerwalten::NewService(db::DataSet& ds) {
    auto set = [&ds](const char* field, const QVariant& v) { ds.setValue(QLatin1String(field), v); };
    // The list's key the new row got from its master is not its own: the trigger draws one.
    set("ID", QVariant());
    set("VERTRAG", QStringLiteral("n"));
    set("DATUM", QDate::currentDate());
    set("ZAHLUNGSPFLICHTIG", QStringLiteral("j"));
    set("EIGENBEDARF", QStringLiteral("n"));
    set("ABGERECHNET_BIS", QDate::currentDate().addDays(-1));
    set("ANZAHL_GEBRAUCHTER_STUNDEN", 0);
    set("ANZAHL_GEBRAUCHTER_TAGE", 0);
    set("GEKUENDIGT", QStringLiteral("n"));
    set("EINMALIG_ABGERECHNET", QStringLiteral("n"));
}

// ---- list and search ---------------------------------------------------------------------------

QString TdmDienstleistungVerwalten::ListLine(const QString& datum, const QString& displayName,
                                             const QString& bezeichnung) {
    // Missing parts are named instead of left out, so a line has its three parts in place: without
    // a customer it reads "date, undefiniert, service".
    const QString undefined = QStringLiteral("undefiniert");
    return datum + QStringLiteral(", ") + (displayName.isEmpty() ? undefined : displayName) +
           QStringLiteral(", ") + (bezeichnung.isEmpty() ? undefined : bezeichnung);
}

QString TdmDienstleistungVerwalten::IndexLine(db::DataSet& index) const {
    return ListLine(index.fieldByName(QStringLiteral("DATUM"))->asString(),
                    index.fieldByName(QStringLiteral("DISPLAYNAME"))->asString(),
                    index.fieldByName(QStringLiteral("BEZEICHNUNG"))->asString());
}

QString TdmDienstleistungVerwalten::SearchCondition(const TDienstleistungSuche& search, bool onlyContracts,
                                                    QMap<QString, QVariant>& params) {
    QStringList others;
    // The placeholder AddSearchParam returns goes into the text and the value into params, so
    // typed text never becomes part of the SQL.
    if (search.datumAktiv && search.datum.isValid())
        others << QStringLiteral("(d.DATUM = %1)").arg(AddSearchParam(params, search.datum));
    if (!search.kunde.isEmpty())
        others << QStringLiteral("(upper(a.DISPLAYNAME) containing %1)")
                      .arg(AddSearchParam(params, UpperCaseForSearch(search.kunde)));
    // The customer is found by any part of his name, the service by how it begins.
    if (!search.dienstleistung.isEmpty())
        others << TextPrefixCondition(QStringLiteral("da.BEZEICHNUNG"), search.dienstleistung, false, params);
    // Text that is no whole number, such as "12a", or one too large for an int adds no condition:
    // the list is then not narrowed by it, rather than left empty.
    bool isNumber = false;
    const int kundenNr = search.kundenNr.toInt(&isNumber);
    if (isNumber) others << QStringLiteral("(d.KUNDE = %1)").arg(AddSearchParam(params, kundenNr));
    // Qualified: the catalogue has a contract flag of its own.
    if (onlyContracts) others << QStringLiteral("(d.VERTRAG = 'j')");
    return JoinSearch({}, others, false);
}

void TdmDienstleistungVerwalten::Relist(bool keepPosition) {
    // Must come before ApplySearch, which renews the list and with it the position.
    if (keepPosition) RememberKey();
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(m_search, m_onlyContracts, params);
    ApplySearch(condition, params);
    // Zero stands for no remembered key. If the new condition leaves the row out, the locate finds
    // nothing and its result is not needed.
    if (keepPosition && RememberedKey() != 0 && ibqryIndex->active())
        ibqryIndex->locate(QStringLiteral("ID"), RememberedKey());
}

void TdmDienstleistungVerwalten::Search(const TDienstleistungSuche& search) {
    // Kept for later: switching the contract filter lists again with these same values. A new
    // search does not ask to return to the old row.
    m_search = search;
    Relist(false);
}

void TdmDienstleistungVerwalten::ClearSearchValues() {
    // Only the typed values go; m_onlyContracts is untouched and still narrows the list.
    m_search = {};
    Relist(true);
}

void TdmDienstleistungVerwalten::SetOnlyContracts(bool on) {
    m_onlyContracts = on;
    Relist(true);
}

// ---- prices from the catalogue and the customer ------------------------------------------------

bool TdmDienstleistungVerwalten::LocateCatalogue() const {
    // On success the catalogue table stands on the row's entry, and the callers read their prices
    // from there. False means nothing may be copied.
    if (!IBKatalogTable->active() || !MainTable->active()) return false;
    // The first row of an empty table is the special case: it may be in edit while the table still
    // counts as empty, and must be let through.
    if (MainTable->isEmpty() && !MainTable->isEditing()) return false;
    const db::Field* entry = MainTable->fieldByName(QStringLiteral("DIENSTLEISTUNG"));
    return !entry->isNull() &&
           IBKatalogTable->locate(QStringLiteral("DIENSTLEISTUNGSID"), entry->asInteger());
}

bool TdmDienstleistungVerwalten::IsContract() const {
    // With no row at all the answer is no, which the window reads as "not a contract".
    if (!MainTable->active() || (MainTable->isEmpty() && !MainTable->isEditing())) return false;
    return MainTable->fieldByName(QStringLiteral("VERTRAG"))->asString() == QLatin1String("j");
}

bool TdmDienstleistungVerwalten::CatalogueBoughtIn() const {
    if (!IBKatalogTable->active() || !MainTable->active()) return false;
    if (MainTable->isEmpty() && !MainTable->isEditing()) return false;
    // Without moving the catalogue: the window asks on every update.
    const QVariant entry = MainTable->fieldByName(QStringLiteral("DIENSTLEISTUNG"))->value();
    return !entry.isNull() &&
           IBKatalogTable->lookup(QStringLiteral("DIENSTLEISTUNGSID"), {entry}, QStringLiteral("FREMDBEZUG"))
                   .toString() == QLatin1String("j");
}

void TdmDienstleistungVerwalten::CatalogueChosen() {
    // None of the columns written below is DIENSTLEISTUNG, so copying does not set off this
    // handler again.
    if (!LocateCatalogue()) return;
    auto copy = [this](const Copies& columns) {
        for (const auto& [to, from] : columns)
            MainTable->setValue(QLatin1String(to), IBKatalogTable->value(QLatin1String(from)));
    };
    copy({{"VERTRAG", "VERTRAG"},
          {"BUCHUNGSINTERVALL", "BUCHUNGSINTERVALL"},
          {"MINDESTVERTRAGSLAUFZEIT_MONATE", "MINDESTVERTRAGSLAUFZEIT_MONATE"}});
    // The currency is skipped, as it is no price and would by itself force the question.
    bool noPurchasePrices = true;
    for (const auto& [to, from] : kPurchasePrices)
        if (qstrcmp(to, "WAEHRUNG_EK") != 0 && F(QLatin1String(to))->asFloat() != 0) noPurchasePrices = false;
    // With all purchase prices at zero they are filled without asking. If, say,
    // PREIS_EK_PRO_STUNDE is 40, the clerk decides, and "No" keeps the old prices together with
    // their currency.
    if (noPurchasePrices ||
        vcl::MessageDlg(
            QString::fromUtf8("EK-Preise dieser Dienstleistung / dieses Vertrages überschreiben ?"),
            vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes)
        copy(kPurchasePrices);
    // Sale prices are replaced without a question, whatever the answer above was.
    TakeSalePrices();
}

void TdmDienstleistungVerwalten::TakeSalePrices() {
    // Located again here because TakeCustomer comes straight to this method. Without a chosen
    // service the prices stay as they are.
    if (!LocateCatalogue()) return;
    // Without a customer the normal sale prices apply.
    const bool reseller =
        IBKundeTable->active() && !IBKundeTable->isEmpty() &&
        IBKundeTable->fieldByName(QStringLiteral("RESELLERPREISE"))->asString() == QLatin1String("j");
    for (const auto& [to, from] : reseller ? kResellerPrices : kSalePrices)
        MainTable->setValue(QLatin1String(to), IBKatalogTable->value(QLatin1String(from)));
}

void TdmDienstleistungVerwalten::TakeCustomer(int kundenNr) {
    // The order counts: the customer has to be taken over before his interval and his
    // RESELLERPREISE flag are read. His interval replaces the one copied from the catalogue, and
    // choosing a catalogue entry afterwards replaces it in turn.
    TdmVertragsBasis::TakeCustomer(kundenNr);
    if (IBKundeTable->active() && !IBKundeTable->isEmpty())
        MainTable->setValue(QStringLiteral("BUCHUNGSINTERVALL"),
                            IBKundeTable->fieldByName(QStringLiteral("ZAHLUNGSINTERVALL"))->value());
    // Last, because the new customer may be a reseller where the old one was not, or the reverse.
    TakeSalePrices();
}
