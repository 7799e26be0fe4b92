/*
 * Keeps class-C networks on top of the contract base and fills in what follows from a clerk's
 * entries. ClassCArt tells the base which table, key field and list query to use, and the
 * constructor then hangs handlers on the main table. While a row is being edited, a typed first
 * address gives the last one and a chosen supplier gives the purchase currency. The remembered key
 * carries the position over the reopening after a post, so it is taken before posting and dropped
 * after a delete.
 */
#include "customers/uClassC_VerwaltungData.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"

#include <QDateTime>

namespace {
// The left join keeps networks whose KUNDE matches no address; FIRMA and NAME are then null.
// CLASSC_ID as second sort column gives rows with the same DISPLAYINDEX a fixed order.
TVertragsArt ClassCArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("CLASSC_DATEN");
    a.keyField = QStringLiteral("CLASSC_ID");
    a.customerField = QStringLiteral("KUNDE");
    a.changelogName = QStringLiteral("ClassC_Daten");
    // The customer's company and name joined in, so each line is current as it is shown.
    a.indexSql = QStringLiteral("select C.CLASSC_ID, C.DISPLAYINDEX, A.FIRMA, A.NAME\n"
                                "from CLASSC_DATEN C left join ADRESSEN A on A.KUNDENNR = C.KUNDE\n"
                                "order by C.DISPLAYINDEX, C.CLASSC_ID");
    return a;
}

// An octet as typed: one to three digits, at most 255.
bool IsOctet(const QString& part) {
    // The length is checked before toInt, so the number cannot overflow. Leading zeros pass: "007"
    // counts as 7, while "256" and "1234" fail.
    if (part.isEmpty() || part.size() > 3) return false;
    for (const QChar ch : part)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return part.toInt() <= 255;
}
} // namespace

TdmClassC_Netze::TdmClassC_Netze(QObject* owner) : TdmVertragsBasis(owner, ClassCArt()) {
    setObjectName(QStringLiteral("dmClassC_Netze"));
    // A second name for the base's table, not a second table: handlers added here act on the very
    // rows the base edits.
    IBClassCTable = MainTable;
    IBClassCTable->setObjectName(QStringLiteral("IBClassCTable"));
    ClassCDataSource = MainDataSource;
    ClassCDataSource->setObjectName(QStringLiteral("ClassCDataSource"));

    IBLieferantenTable = LookupTable("ADRESSEN", "IBLieferantenTable", "FIRMA", dsLieferanten);
    IBLieferantenTable->setFilter(QStringLiteral("LIEFERANT = 'j'"));
    IBWaehrungenTable = LookupTable("WAEHRUNGEN", "IBWaehrungenTable", "KUERZEL", dsWaehrungenAlle);

    IBClassCTable->onNewRecord.add([this](db::DataSet& ds) { NewNetwork(ds); });
    // NewNetwork has already drawn the key, so it is known before the row is written and afterPost
    // can return to it.
    IBClassCTable->beforePost.add([this](db::DataSet&) { RememberKey(); });
    IBClassCTable->beforeCancel.add([this](db::DataSet&) { RememberKey(); });
    IBClassCTable->afterPost.add([this](db::DataSet&) { ReopenOnRememberedKey(); });
    IBClassCTable->afterDelete.add([this](db::DataSet&) {
        ForgetKey();
        ReopenOnRememberedKey();
    });
    // The fields are reached once the table is open. It opens again after posts and deletes, and
    // without the flag each opening would add the handlers once more.
    IBClassCTable->afterOpen.add([this](db::DataSet& ds) {
        if (m_fieldRulesInstalled) return;
        m_fieldRulesInstalled = true;
        // The editing test keeps the rule to a clerk's changes; values that change outside an edit
        // derive nothing.
        ds.fieldByName(QStringLiteral("NET_IP_VON"))->onChange.add([this](db::Field&) {
            if (IBClassCTable->isEditing()) FirstAddressEntered();
        });
        ds.fieldByName(QStringLiteral("LIEFERANT"))->onChange.add([this](db::Field&) {
            if (IBClassCTable->isEditing()) SupplierChosen();
        });
        // At least two decimals, up to five where they are needed: 12.5 shows as 12.50, 0.01234 in
        // full.
        for (db::Field* f : ds.fields())
            if (f->fieldName().startsWith(QLatin1String("PREIS_")))
                f->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
}

void TdmClassC_Netze::NewNetwork(db::DataSet& ds) {
    // The generator is advanced by 1 as soon as the row is begun, so a cancelled entry leaves a
    // gap in the numbers.
    ds.setValue(QStringLiteral("CLASSC_ID"), GenId(*Database(), QStringLiteral("g_classc_id"), 1));
    SetNewContractDefaults(ds, QDateTime::currentDateTime());
    ds.setValue(QStringLiteral("AKTIV"), QStringLiteral("j"));
}

// ---- list --------------------------------------------------------------------------------------

QString TdmClassC_Netze::ListLine(const QString& displayIndex, const QString& firma, const QString& name) {
    // Index "5" without a company but with the name "Meier" gives "5, Meier". With the index alone
    // the line is "5, ", which is kept.
    const QString line = displayIndex + QStringLiteral(", ") + (firma.isEmpty() ? name : firma);
    return line == QLatin1String(", ") ? QString() : line;
}

QString TdmClassC_Netze::IndexLine(db::DataSet& index) const {
    return ListLine(index.fieldByName(QStringLiteral("DISPLAYINDEX"))->asString(),
                    index.fieldByName(QStringLiteral("FIRMA"))->asString(),
                    index.fieldByName(QStringLiteral("NAME"))->asString());
}

// ---- addresses ---------------------------------------------------------------------------------

TNetzAdressen TdmClassC_Netze::DeriveAddresses(const QString& firstAddress) {
    TNetzAdressen out;
    const QStringList octets = firstAddress.split(QLatin1Char('.'));
    // One bad part stops everything: the empty text splits into a single empty part and fails
    // here, as does a trailing dot.
    for (const QString& o : octets)
        if (!IsOctet(o)) return out;
    const QString network = QStringList(octets.mid(0, 3)).join(QLatin1Char('.'));
    if (octets.size() == 4 && octets.at(3) == QLatin1String("1")) {
        out.derived = true;
        out.von = firstAddress;
        out.bis = network + QStringLiteral(".254");
    } else if (octets.size() == 3) {
        out.derived = true;
        out.von = network + QStringLiteral(".1");
        out.bis = network + QStringLiteral(".255");
    }
    return out;
}

QString TdmClassC_Netze::WhoisSearchText(const QString& firstAddress) {
    if (firstAddress.count(QLatin1Char('.')) != 3) return firstAddress;
    return firstAddress.left(firstAddress.lastIndexOf(QLatin1Char('.')));
}

void TdmClassC_Netze::FirstAddressEntered() {
    // Writing NET_IP_VON below changes the very field this handler listens to; the flag ends that
    // inner call at once.
    if (m_deriving) return;
    const TNetzAdressen a = DeriveAddresses(F(QStringLiteral("NET_IP_VON"))->asString());
    if (!a.derived) return;
    m_deriving = true;
    try {
        F(QStringLiteral("NET_IP_VON"))->setValue(a.von);
        F(QStringLiteral("NET_IP_BIS"))->setValue(a.bis);
    } catch (...) {
        // The flag is cleared on failure too, or no later entry would derive anything for as long
        // as this module lives.
        m_deriving = false;
        throw;
    }
    m_deriving = false;
}

// ---- supplier and customer ---------------------------------------------------------------------

void TdmClassC_Netze::SupplierChosen() {
    // Clearing the supplier leaves the currency as it stands, so a currency chosen by hand is not
    // lost.
    const QVariant supplier = F(QStringLiteral("LIEFERANT"))->value();
    if (supplier.isNull() || !IBLieferantenTable->active()) return;
    const QVariant currency = IBLieferantenTable->lookup(QStringLiteral("LIEFERANTENNR"), {supplier},
                                                         QStringLiteral("WAEHRUNG_VK"));
    F(QStringLiteral("WAEHRUNG_EK"))->setValue(currency);
}

void TdmClassC_Netze::TakeCustomer(int kundenNr) {
    // The base goes first; the interval is then read from the row IBKundeTable stands on, and is
    // left alone if there is none.
    TdmVertragsBasis::TakeCustomer(kundenNr);
    if (IBKundeTable->active() && !IBKundeTable->isEmpty())
        MainTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"),
                            IBKundeTable->fieldByName(QStringLiteral("ZAHLUNGSINTERVALL"))->value());
}

const QList<QPair<QString, QString>>& TdmClassC_Netze::MarginColumns() {
    // Purchase column first, sale column second. Each purchase price stands twice because the
    // normal and the reseller price are both measured against it. The list is built on the first
    // call and lives until the program ends, so the reference stays valid.
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK")},
        {QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK_RESELLER")},
        {QStringLiteral("PREIS_EINRICHTUNG_EK"), QStringLiteral("PREIS_EINRICHTUNG_VK")},
        {QStringLiteral("PREIS_EINRICHTUNG_EK"), QStringLiteral("PREIS_EINRICHTUNG_RESELLER")}};
    return columns;
}
