/*
 * Holds the rules that keep a domain row, its zone row and its redirect row consistent, as
 * handlers on the tables' events. Inserting or editing a domain fills defaults and puts the zone
 * row into edit; field changes then derive names, prices and name servers from the current ending,
 * customer, settings and cost rows. Posting checks the names, prepares the redirect row and
 * afterwards reopens the list on the remembered key. LocateTld moves the shared ending table's
 * cursor, so it has to run before Tld reads a column. The remaining methods build search
 * conditions and deliver counts, rates and column pairs for margins.
 */
#include "customers/uDomainsData.h"

#include "core/uDomainNames.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/net/Idna.h"
#include "platform/net/Resolver.h"
#include "platform/vcl/Dialogs.h"

#include <QDateTime>

TdmDomains* dmDomains = nullptr;

namespace {
// These names are handed to setIndexName as they stand, so they must match indexes that exist on
// DOMAINDATEN.
const QLatin1String kIndexByName("idx_Domains_Domainname_Endung");
const QLatin1String kIndexByTld("idx_Domains_Endung_DomainName");
// Column widths the names must fit: refused with a clear message, never cut.
constexpr int kFullNameWidth = 63;
constexpr int kAsciiNameWidth = 71;

// A free function rather than a member, because its result is needed as a base constructor
// argument, before any member of TdmDomains exists.
TVertragsArt DomainArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("DOMAINDATEN");
    a.keyField = QStringLiteral("DOMAINID");
    a.customerField = QStringLiteral("KUNDENNR");
    a.changelogName = QStringLiteral("Domaindaten");
    a.purchaseCurrencyField = QStringLiteral("WAEHRUNG_DOMAIN_EK");
    return a;
}

// Rule violations are thrown as db::Error with code 0, so callers catch a refusal in the same way
// as an error from the database.
db::Error Refusal(const QString& text) {
    return db::Error(text, 0, {});
}

// Search conditions are plain SQL text without parameters, so a typed value has to become a
// literal here. Inner quotes are doubled: O'Neil becomes 'O''Neil'.
QString Quoted(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Only an explicit Yes counts; any other result of the dialog is treated as No, so the callers
// leave the existing values alone.
bool Yes(const QString& question) {
    return vcl::MessageDlg(question, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
}

// The ASCII form, its failure as the clerk's message.
QString Ascii(const QString& fullName) {
    try {
        return DomainToPunycode(fullName);
    } catch (const EPunycodeError& e) {
        throw Refusal(e.message());
    }
}
} // namespace

// The position is the stored DOMAINTYP: 0 reserved, 1 redirect, 2 virtual host, 3 pure reletting.
// Other code tests for 0, 1 and 2 by number, so new texts may only be added at the end.
const QStringList& TdmDomains::DomainTypTexte() {
    static const QStringList texts = {QStringLiteral("Reserviert (geparkt)"), QStringLiteral("Redirect"),
                                      QStringLiteral("Virtueller Host"),
                                      QStringLiteral("Reine Weitervermietung")};
    return texts;
}

// The tables are only set up and wired here; opening them is left to OpenData. The IB... members
// for the main table are aliases of the base's objects, not second tables.
TdmDomains::TdmDomains(QObject* owner) : TdmVertragsBasis(owner, DomainArt()) {
    setObjectName(QStringLiteral("dmDomains"));
    if (!dmDomains) dmDomains = this;
    IBDomainTable = MainTable;
    IBDomainTable->setObjectName(QStringLiteral("IBDomainTable"));
    IBDomainTable->setIndexName(kIndexByName);
    DomainDataSource = MainDataSource;
    DomainDataSource->setObjectName(QStringLiteral("DomainDataSource"));
    DeclareSecretField(*IBDomainTable, QStringLiteral("AUTH_CODE"));

    // DetailTable also fills in the data source passed as its last argument, which is why
    // DNSDataSource can be named only after this call.
    IBDNSTable = DetailTable("DNSDATEN", "IBDNSTable", "DOMAINID", DNSDataSource);
    DNSDataSource->setObjectName(QStringLiteral("DNSDataSource"));
    IBRedirectTable = DetailTable("REDIRECTDATEN", "IBRedirectTable", "DOMAINID", dsRedirect);

    // Tables that rules only read from are set read-only, so a control bound to one of them cannot
    // change master data.
    auto lookup = [this](const char* table, const char* name) {
        auto* t = new db::Table(this);
        t->setObjectName(QLatin1String(name));
        t->setTableName(QLatin1String(table));
        t->setReadOnly(true);
        return t;
    };
    IBDomainEndungTable = lookup("DOMAINARTEN", "IBDomainEndungTable");
    IBDomainEndungTable->setIndexFieldNames(QStringLiteral("DOMAINENDUNG"));
    DomainEndungDataSource = new dbctrls::DataSource(this, IBDomainEndungTable);
    DomainEndungDataSource->setObjectName(QStringLiteral("DomainEndungDataSource"));
    IBDefaultSettingsTable = lookup("DEFAULTSETTINGS", "IBDefaultSettingsTable");
    m_redirectKosten = lookup("REDIRECTKOSTEN", "IBRedirectKostenTable");
    // Descending, so the row with the latest PREIS_VOM comes first; NewRedirect reads the current
    // row without searching for a date.
    m_redirectKosten->setIndexFieldNames(QStringLiteral("PREIS_VOM DESC"));
    qryDNSKosten = new db::Query(this);
    qryDNSKosten->setObjectName(QStringLiteral("qryDNSKosten"));
    // The same order as for the redirect costs: DnsKosten takes the first row as the valid price.
    qryDNSKosten->setSql(QStringLiteral("select * from DNSKOSTEN order by PREIS_VOM desc"));
    qryVirtHosts = new db::Query(this);
    qryVirtHosts->setObjectName(QStringLiteral("qryVirtHosts"));
    qryVirtHosts->setSql(
        QStringLiteral("select VIRTUELLEHOSTID, BENUTZER from VIRTUELLEHOSTS order by BENUTZER"));
    dsVirtHosts = new dbctrls::DataSource(this, qryVirtHosts);

    IBDomainTable->onNewRecord.add([this](db::DataSet& ds) { NewDomain(ds); });
    // BeginDetails copies DOMAINID into a new zone row, so it relies on NewDomain having set the
    // key in onNewRecord before this event.
    IBDomainTable->afterInsert.add([this](db::DataSet&) { BeginDetails(); });
    IBDomainTable->afterEdit.add([this](db::DataSet&) { BeginDetails(); });
    // The detail rows are cancelled while the domain is still in edit. Otherwise a zone row opened
    // by BeginDetails, or a redirect row from a refused post, would stay in edit after its domain
    // was given up.
    IBDomainTable->beforeCancel.add([this](db::DataSet&) {
        for (db::DataSet* d :
             {static_cast<db::DataSet*>(IBRedirectTable), static_cast<db::DataSet*>(IBDNSTable)})
            if (d->isEditing()) d->cancel();
        RememberKey();
    });
    IBDomainTable->beforePost.add([this](db::DataSet&) { BeforePostDomain(); });
    // Works together with BeforePostDomain, which remembers the key first: the reopened list can
    // then return to the saved domain even if its new name sorts elsewhere.
    IBDomainTable->afterPost.add([this](db::DataSet&) { ReopenOnRememberedKey(); });
    // Only type 1 has its redirect row removed here. The statement runs in the data set's own
    // transaction, so it is committed or rolled back together with the deletion of the domain.
    IBDomainTable->beforeDelete.add([this](db::DataSet& ds) {
        if (ds.fieldByName(QStringLiteral("DOMAINTYP"))->asInteger() != 1) return;
        db::Sql q(Database(), ds.transaction());
        q.setSql(QStringLiteral("DELETE FROM REDIRECTDATEN WHERE DOMAINID = :ID"));
        q.setParam(QStringLiteral("ID"), ds.fieldByName(QStringLiteral("DOMAINID"))->value());
        q.execute();
    });
    // The key is forgotten first, because the row it names no longer exists and the reopened list
    // could not be placed on it.
    IBDomainTable->afterDelete.add([this](db::DataSet&) {
        ForgetKey();
        ReopenOnRememberedKey();
    });
    IBDomainTable->afterScroll.add([this](db::DataSet&) { AfterScrollDomain(); });
    // A zone row reread for a new key joins the edit again.
    IBDNSTable->afterOpen.add([this](db::DataSet&) {
        if (IBDomainTable->isEditing()) BeginDetails();
    });
    // The table is reopened after each post and delete, so the flag limits this setup to the first
    // open and each field gets its handler just once.
    IBDomainTable->afterOpen.add([this](db::DataSet& ds) {
        if (m_fieldRulesInstalled) return;
        m_fieldRulesInstalled = true;
        auto on = [&ds](const char* field, std::function<void()> fn) {
            ds.fieldByName(QLatin1String(field))->onChange.add([fn](db::Field&) { fn(); });
        };
        on("DOMAINNAME", [this] { DeriveFullNames(); });
        // The zone row follows the domain's address only while it is in edit itself; outside an
        // edit it is left as stored.
        on("IP", [this] {
            if (IBDNSTable->active() && IBDNSTable->isEditing())
                IBDNSTable->setValue(QStringLiteral("IP"), IBDomainTable->value(QStringLiteral("IP")));
        });
        on("KUNDENNR", [this] { CustomerChanged(); });
        // Only type 2 refers to a virtual host. Changing from 2 to 1, for example, sets VIRTHOSTID
        // back to 0, the value a new domain starts with.
        on("DOMAINTYP", [this] {
            if (IBDomainTable->isEditing() &&
                IBDomainTable->fieldByName(QStringLiteral("DOMAINTYP"))->asInteger() != 2)
                IBDomainTable->setValue(QStringLiteral("VIRTHOSTID"), 0);
        });
        // Setting the flag to j stamps the current date and time, so the clerk need not enter
        // CLOSEDATUM; a value entered before is overwritten.
        on("CLOSE", [this] {
            if (IBDomainTable->isEditing() &&
                IBDomainTable->fieldByName(QStringLiteral("CLOSE"))->asString() == QLatin1String("j"))
                IBDomainTable->setValue(QStringLiteral("CLOSEDATUM"), QDateTime::currentDateTime());
        });
        // Prices show at least two and at most five decimals, so small monthly amounts are not
        // rounded away: 12.5 appears with two decimals, 0.12345 with all five.
        for (db::Field* f : ds.fields())
            if (f->fieldName().startsWith(QLatin1String("PREIS_")) ||
                f->fieldName().startsWith(QLatin1String("EINRICHTUNGSKOSTEN")))
                f->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
}

// Only the instance that took the global pointer clears it. A second module still alive is not
// promoted; the pointer stays null until another one is constructed.
TdmDomains::~TdmDomains() {
    if (dmDomains == this) dmDomains = nullptr;
}

// LocateTld answers false while the ending table is closed, so a scroll during opening may have
// reported the wrong captions. The signal is sent once more after the base has finished.
void TdmDomains::OpenData(bool openIndex) {
    TdmVertragsBasis::OpenData(openIndex);
    AfterScrollDomain();
}

// ---- reads of the rows the rules take from --------------------------------------------------

db::DataSet* TdmDomains::RedirectKosten() const {
    // The shared cost table is used only if it belongs to the same database and is open; otherwise
    // the module's own table serves. The null test on GlobalTables has to come first.
    if (GlobalTables && GlobalTables->IBMainDatabase() == Database() &&
        GlobalTables->IBredirectKostenTable->active())
        return GlobalTables->IBredirectKostenTable;
    return m_redirectKosten;
}

namespace {
// A closed or empty table gives an invalid QVariant instead of an error. Converted, it reads as
// empty text or 0, so a missing row makes a flag count as not set. Otherwise the current row is
// read, which is the first one only if nobody moved the cursor.
QVariant First(db::DataSet* ds, const QString& column) {
    if (!ds->active() || ds->isEmpty()) return {};
    return ds->value(column);
}
QVariant First(db::DataSet* ds, const char* column) {
    return First(ds, QLatin1String(column));
}
} // namespace

QVariant TdmDomains::Setting(const char* column) const {
    return First(IBDefaultSettingsTable, column);
}
QVariant TdmDomains::DnsKosten(const char* column) const {
    // The query is a public member and may have been scrolled from outside, so it is put back on
    // its first row before the price is read.
    if (qryDNSKosten->active() && !qryDNSKosten->isEmpty() && qryDNSKosten->recNo() != 1)
        qryDNSKosten->first();
    return First(qryDNSKosten, column);
}
// Reads whatever row the ending table stands on. Callers must have had true from LocateTld for the
// current domain, or they get the values of another ending.
QVariant TdmDomains::Tld(const char* column) const {
    return First(IBDomainEndungTable, column);
}
QVariant TdmDomains::Customer(const char* column) const {
    return First(IBKundeTable, column);
}

// Despite being const, this moves the ending table's cursor to the row of the domain's ending;
// that is its main effect for the callers. On false the cursor says nothing about the current
// domain and Tld must not be used.
bool TdmDomains::LocateTld() const {
    if (!IBDomainEndungTable->active() || !IBDomainTable->active()) return false;
    // An empty list still counts as having a row while its first domain is being inserted, so the
    // defaults work for that one too.
    if (IBDomainTable->isEmpty() && !IBDomainTable->isEditing()) return false;
    const QString endung = IBDomainTable->fieldByName(QStringLiteral("DOMAINENDUNG"))->asString();
    if (endung.isEmpty()) return false;
    return IBDomainEndungTable->locate(QStringLiteral("DOMAINENDUNG"), endung);
}

bool TdmDomains::TldIsCoho() const {
    // The order matters: the flag is read only after the cursor has been placed, and an unknown
    // ending counts as not flagged.
    return LocateTld() && Tld("COHO").toString() == QLatin1String("j");
}

// ---- new domains ----------------------------------------------------------------------------

void TdmDomains::NewDomain(db::DataSet& ds) {
    const QDateTime now = QDateTime::currentDateTime();
    ds.setValue(QStringLiteral("BESTELLTAM"), now.date());
    ds.setValue(QStringLiteral("IP"), Setting("DEFAULTIP"));
    // The key is drawn at insert, not at post, so the zone and redirect rows can refer to the
    // domain before it is saved.
    ds.setValue(QStringLiteral("DOMAINID"), GenId(*Database(), QStringLiteral("g_DomainID"), 1));
    ds.setValue(QStringLiteral("DOMAINTYP"), 0);
    ds.setValue(QStringLiteral("VIRTHOSTID"), 0);
    for (const char* n : {"INDIVIDUAL", "CLOSE", "INDIVIDUALPREISE"})
        ds.setValue(QLatin1String(n), QStringLiteral("n"));
    ds.setValue(QStringLiteral("AKTIV"), QStringLiteral("j"));
    ds.setValue(QStringLiteral("EINGERICHTET_AM"), now);
    // Billed up to yesterday means that the first day still to be billed is today. A domain
    // entered on 10 March gets 9 March, and NewRedirect adds the day again to date its redirect 10
    // March.
    ds.setValue(QStringLiteral("ABGERECHNET_BIS"), now.date().addDays(-1));
    ds.setValue(QStringLiteral("ZAHLUNGSPFLICHTIG"), QStringLiteral("j"));
    ds.setValue(QStringLiteral("EINRICHTUNG_ABGERECHNET"), QStringLiteral("n"));
    ds.setValue(QStringLiteral("EIGENBEDARF"), QStringLiteral("n"));
    ds.setValue(QStringLiteral("REGDATUM"), now.date());
    ds.setValue(QStringLiteral("PREIS_DNS_EK"), DnsKosten("PREIS_EK_PRO_MONAT"));
    ds.setValue(QStringLiteral("WAEHRUNG_DNS_EK"), DnsKosten("WAEHRUNG_EK"));
}

// Reached from insert, from edit and from each reopening of the zone table, so it must be harmless
// when repeated: a zone row already in edit is left untouched.
void TdmDomains::BeginDetails() {
    // The zone row is edited and saved with its domain; a new domain always gets one.
    if (!IBDNSTable->active() || IBDNSTable->isEditing()) return;
    if (IBDNSTable->isEmpty()) {
        IBDNSTable->append();
        // Written after the append, so the row counts as changed and is posted with the domain.
        IBDNSTable->setValue(QStringLiteral("DOMAINID"), IBDomainTable->value(QStringLiteral("DOMAINID")));
        IBDNSTable->setValue(QStringLiteral("SUBDOMAINWWWINCLUDE"), QStringLiteral("n"));
        IBDNSTable->setValue(QStringLiteral("SUBDOMAINS"), QStringLiteral("n"));
        IBDNSTable->setValue(QStringLiteral("IP"), Setting("DEFAULTIP"));
    } else {
        IBDNSTable->edit();
    }
}

// ---- derivations ------------------------------------------------------------------------------

QString TdmDomains::TopLevelDomain() const {
    if (!IBDomainTable->active()) return {};
    return ::TopLevelDomain(IBDomainTable->fieldByName(QStringLiteral("DOMAINENDUNG"))->asString());
}

// Runs on each change of DOMAINNAME, from the choice of an ending and again before posting.
// Outside an edit it does nothing, so scrolling never alters a row.
void TdmDomains::DeriveFullNames() {
    // The flag stops a nested call, should writing the derived fields set off another derivation.
    // The catch block resets it, since a name that cannot be converted would otherwise switch
    // derivation off for good.
    if (m_deriving || !IBDomainTable->isEditing()) return;
    m_deriving = true;
    try {
        const QString full =
            IBDomainTable->fieldByName(QStringLiteral("DOMAINNAME"))->asString() + TopLevelDomain();
        // Converted before either field is written: if the conversion throws, both full names keep
        // their former, matching values.
        const QString ascii = Ascii(full);
        IBDomainTable->setValue(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"), full);
        IBDomainTable->setValue(QStringLiteral("DOMAINNAME_PLUS_ENDUNG_ASCII"), ascii);
    } catch (...) {
        m_deriving = false;
        throw;
    }
    m_deriving = false;
}

// Customer and ending may be chosen in either order. Whichever comes second finds the other
// present and takes the sale prices, here or in DBLookupComboDomainEndungExit.
void TdmDomains::CustomerChanged() {
    if (!IBDomainTable->isEditing()) return;
    // The customer row first: its defaults are taken below.
    const QVariant nr = IBDomainTable->value(QStringLiteral("KUNDENNR"));
    // The customer table may still stand on the previous customer. Closing and opening makes it
    // read the row for the new number; without this the defaults below would come from the wrong
    // customer.
    if (IBKundeTable->active() && Customer("KUNDENNR") != nr) {
        IBKundeTable->close();
        IBKundeTable->open();
    }
    const bool coho = TldIsCoho();
    db::Field* admin = IBDomainTable->fieldByName(QStringLiteral("ADMIN_C"));
    // ADMIN_C is filled only when empty, so a handle entered by hand survives a change of
    // customer, while the name servers below are overwritten.
    if (admin->asString().isEmpty()) admin->setValue(Customer(coho ? "DEFAULTCOCO" : "DEFAULTDENICHANDLE"));
    TakeNameserverDefaults(coho);
    if (!IBDomainTable->fieldByName(QStringLiteral("DOMAINENDUNG"))->asString().isEmpty())
        TakeSalePricesFromTld();
}

// With the flag, COHO1 to COHO4 of the customer go into NAMESERVER1 to NAMESERVER4; without it,
// the customer's NAMESERVER1 to NAMESERVER3 go into the fields of the same name.
void TdmDomains::TakeNameserverDefaults(bool coho) {
    for (int i = 1; i <= (coho ? 4 : 3); ++i)
        IBDomainTable->setValue(
            QStringLiteral("NAMESERVER%1").arg(i),
            First(IBKundeTable, (coho ? QStringLiteral("COHO%1") : QStringLiteral("NAMESERVER%1")).arg(i)));
    // The zone row takes its two servers from the domain's fields just written, so both rows
    // agree. This needs BeginDetails to have put it into edit.
    if (!IBDNSTable->active() || !IBDNSTable->isEditing()) return;
    for (const char* ns : {"NAMESERVER1", "NAMESERVER2"})
        IBDNSTable->setValue(QLatin1String(ns), IBDomainTable->value(QLatin1String(ns)));
}

// Unlike the name servers, these two handles come from the settings row and not from the customer,
// and they replace what was there.
void TdmDomains::TakeHandleDefaults(bool coho) {
    IBDomainTable->setValue(QStringLiteral("ZONE_C"),
                            Setting(coho ? "DEFAULTZONE_C_COCO" : "DEFAULTZONE_C_RIPE"));
    IBDomainTable->setValue(QStringLiteral("TECH_C"),
                            Setting(coho ? "DEFAULTTECH_C_COCO" : "DEFAULTTECH_C_RIPE"));
}

void TdmDomains::TakeSalePricesFromTld() {
    if (!LocateTld()) return;
    auto price = [this](const char* f) { return IBDomainTable->fieldByName(QLatin1String(f))->asFloat(); };
    bool take = true;
    // A new domain takes the prices without a question. An existing one asks if at least one of
    // the three is not 0, because the prices may have been agreed individually; if all are 0 there
    // is nothing to lose.
    if (IBDomainTable->state() != db::DataSetState::Insert &&
        (price("PREIS_DNS_VK") != 0 || price("PREIS_VK_PRO_JAHR") != 0 || price("EINRICHTUNGSKOSTEN") != 0))
        take = Yes(QStringLiteral("Sollen die alten VK-Preise überschrieben werden ?"));
    if (take) {
        // The flag is read from the current customer row, so CustomerChanged has to refresh that
        // row before calling this method.
        const bool reseller = Customer("RESELLERPREISE").toString() == QLatin1String("j");
        IBDomainTable->setValue(QStringLiteral("PREIS_DNS_VK"),
                                DnsKosten(reseller ? "PREIS_VK_RESELLER_PRO_MONAT" : "PREIS_VK_PRO_MONAT"));
        IBDomainTable->setValue(QStringLiteral("PREIS_VK_PRO_JAHR"),
                                Tld(reseller ? "PREIS_VK_RESELLER" : "PREIS_VK_PRO_JAHR"));
        IBDomainTable->setValue(QStringLiteral("EINRICHTUNGSKOSTEN"),
                                Tld(reseller ? "EINRICHTUNGSKOSTEN_RESELLER" : "EINRICHTUNGSKOSTEN_VK"));
    }
    // Asked whatever the answer about the prices was, since the free quota depends on the customer
    // and the ending, not on the amounts.
    AskFreeDomain();
}

// The cheap tests come first, so the database is asked only for a billable .de domain with a
// customer. A Yes sets ZAHLUNGSPFLICHTIG to n, and that also keeps the second call, before
// posting, from asking again.
void TdmDomains::AskFreeDomain() {
    if (TopLevelDomain() != QLatin1String(".de")) return;
    db::Field* billed = IBDomainTable->fieldByName(QStringLiteral("ZAHLUNGSPFLICHTIG"));
    if (billed->asString() != QLatin1String("j")) return;
    const QVariant nr = IBDomainTable->value(QStringLiteral("KUNDENNR"));
    if (nr.isNull()) return;
    // The counters as the triggers left them, not as the customer row was read.
    const QVariant left = db::Sql::scalar(
        Database(), IBDomainTable->transaction(),
        QStringLiteral("select coalesce(FREIDOMAINS_INSGESAMT, 0) + coalesce(FREIDOMAINS_SERVER, 0) + "
                       "coalesce(FREIDOMAINS_VHOST, 0) - coalesce(FREIDOMAINS_GENUTZT, 0) from ADRESSEN "
                       "where KUNDENNR = :NR"),
        {{QStringLiteral("NR"), nr}});
    // Null means that the customer has no row in ADRESSEN. Counters of 2, 1 and 0 with 3 used
    // leave 0, so no question appears; with 2 used one is left and the clerk is asked.
    if (left.isNull() || left.toInt() <= 0) return;
    if (Yes(QStringLiteral(
            "Dem ausgewählten Kunden stehen noch Frei-Domains zu, soll diese Domain kostenlos sein?")))
        billed->setValue(QStringLiteral("n"));
}

// Only informs and throws nothing, so the clerk may still save the entry. It compares the derived
// full name, which therefore has to be up to date when this is called.
void TdmDomains::WarnDuplicateDomain() {
    const QVariant id = db::Sql::scalar(
        Database(), IBDomainTable->transaction(),
        QStringLiteral("select first 1 DOMAINID from DOMAINDATEN where DOMAINNAME_PLUS_ENDUNG = :NAME"),
        {{QStringLiteral("NAME"), IBDomainTable->value(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"))}});
    if (!id.isNull() && id.toInt() != IBDomainTable->fieldByName(QStringLiteral("DOMAINID"))->asInteger())
        vcl::MessageDlg(
            QStringLiteral("Domain ist bereits eingetragen. Überprüfen Sie bitte, ob der neue Eintrag "
                           "wirklich Sinn macht!"),
            vcl::MsgDlgType::Information, vcl::mbOK);
}

// The order of the steps counts: LocateTld places the cursor that the Tld calls below read from,
// the name is normalised before the mail exchanger uses it, and the duplicate check comes last
// because it needs the final full name.
void TdmDomains::DBLookupComboDomainEndungExit() {
    if (IBDomainEndungTable->state() != db::DataSetState::Browse || IBDomainEndungTable->isEmpty()) return;
    if (!IBDomainTable->isEditing() || !LocateTld()) return;
    DeriveFullNames();
    db::Field* name = IBDomainTable->fieldByName(QStringLiteral("DOMAINNAME"));
    QString n = name->asString();
    if (n.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) n = n.mid(4);
    // Lower case as the server keeps ß (QString::toLower keeps it too).
    n = n.toLower();
    // Writing the field fires its change handler, which derives both full names again from the
    // shortened, lower-case name. An unchanged name is not written.
    if (n != name->asString()) name->setValue(n);
    // LAUFZEIT 0 gives a minimum term of 12 months and interval 4, LAUFZEIT 1 gives 24 months and
    // interval 5. For other values the minimum term stays as it is and only the interval follows.
    const int laufzeit = Tld("LAUFZEIT").toInt();
    if (laufzeit == 0 || laufzeit == 1)
        IBDomainTable->setValue(QStringLiteral("MINDESTVERTRAGSLAUFZEIT_MONATE"), laufzeit == 0 ? 12 : 24);
    IBDomainTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"), laufzeit + 4);
    if (IBDNSTable->active() && IBDNSTable->isEditing()) {
        db::Field* mx = IBDNSTable->fieldByName(QStringLiteral("MAILEXCHANGER1"));
        // Replaces an empty mail exchanger or one derived from the same name earlier: for
        // beispiel, beispiel.com becomes beispiel.de once .de is chosen, whereas mail.anbieter.net
        // stays.
        if (mx->asString().isEmpty() || mx->asString().startsWith(n)) mx->setValue(n + TopLevelDomain());
    }
    const bool coho = Tld("COHO").toString() == QLatin1String("j");
    Q_EMIT nameserverCaptionsChanged(coho);
    TakeNameserverDefaults(coho);
    TakeHandleDefaults(coho);
    db::Field* admin = IBDomainTable->fieldByName(QStringLiteral("ADMIN_C"));
    if (admin->asString().isEmpty()) admin->setValue(Customer(coho ? "DEFAULTCOCO" : "DEFAULTDENICHANDLE"));
    db::Field* ekSetup = IBDomainTable->fieldByName(QStringLiteral("EINRICHTUNGSKOSTEN_DOMAIN_EK"));
    db::Field* ekYear = IBDomainTable->fieldByName(QStringLiteral("PREIS_DOMAIN_EK"));
    // The question appears only when one of the two purchase prices is not 0. Currency and both
    // prices are replaced together, so an amount never ends up beside the currency of another
    // price.
    if ((ekSetup->asFloat() == 0 && ekYear->asFloat() == 0) ||
        Yes(QStringLiteral("Sollen die alten Domain EK-Preise überschrieben werden?"))) {
        IBDomainTable->setValue(QStringLiteral("WAEHRUNG_DOMAIN_EK"), Tld("WAEHRUNG_EK"));
        ekSetup->setValue(Tld("EINRICHTUNGSKOSTEN_EK"));
        ekYear->setValue(Tld("PREIS_EK"));
    }
    // Without a customer it is not known whether reseller prices apply, so they wait until
    // CustomerChanged runs.
    if (!IBDomainTable->value(QStringLiteral("KUNDENNR")).isNull()) TakeSalePricesFromTld();
    WarnDuplicateDomain();
}

// Applies the same offset of 4 as the choice of an ending, so LAUFZEIT 1 gives interval 5, but
// leaves the minimum term and the prices alone.
void TdmDomains::TakeIntervalFromTld() {
    if (!IBDomainTable->isEditing() || !LocateTld()) return;
    IBDomainTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"), Tld("LAUFZEIT").toInt() + 4);
}

void TdmDomains::LookupIP() {
    const QString ascii =
        IBDomainTable->fieldByName(QStringLiteral("DOMAINNAME_PLUS_ENDUNG_ASCII"))->asString();
    QString ip;
    try {
        // Resolved into a local variable first, so the field is written only on success. Writing
        // it then passes the address on to a zone row in edit.
        ip = net::ResolveHostIPv4(ascii);
    } catch (const net::Error& e) {
        throw Refusal(e.message());
    }
    IBDomainTable->setValue(QStringLiteral("IP"), ip);
}

// ---- saving -----------------------------------------------------------------------------------

void TdmDomains::BeforePostDomain() {
    RememberKey();
    db::DataSet& d = *IBDomainTable;
    if (d.fieldByName(QStringLiteral("DOMAINENDUNG"))->asString().isEmpty() ||
        d.fieldByName(QStringLiteral("DOMAINNAME"))->asString().isEmpty())
        throw Refusal(
            QStringLiteral("Domainangaben sind nicht vollständig! Bitte wählen Sie einen Domainnamen und "
                           "eine Domainendung aus!"));
    // DOMAINENDUNG has no change handler of its own, so the full names could still carry an
    // earlier ending. Deriving them again makes the length check and the stored row use the
    // current values.
    DeriveFullNames();
    const QString full = d.fieldByName(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"))->asString();
    // The limits are inclusive: a full name of 63 characters passes and one of 64 is refused. The
    // ASCII form is measured separately, because umlauts make it longer than the name the clerk
    // sees.
    if (full.size() > kFullNameWidth ||
        d.fieldByName(QStringLiteral("DOMAINNAME_PLUS_ENDUNG_ASCII"))->asString().size() > kAsciiNameWidth)
        throw Refusal(
            QStringLiteral("Der Domainname %1 ist zu lang: mit Endung sind höchstens %2 Zeichen möglich "
                           "(als Punycode %3).")
                .arg(full)
                .arg(kFullNameWidth)
                .arg(kAsciiNameWidth));
    // An import keeps the type it wrote and gets no redirect row.
    if (!ImportSilent && d.fieldByName(QStringLiteral("DOMAINTYP"))->asInteger() == 1) PostRedirect();
    AskFreeDomain();
}

// Ensures that a domain of type 1 has a redirect row: an existing one is kept, with at most its
// interval changed, and a missing one is appended and filled by NewRedirect.
void TdmDomains::PostRedirect() {
    if (!IBRedirectTable->active()) return;
    db::Field* interval = IBDomainTable->fieldByName(QStringLiteral("ZAHLUNGSINTERVALL"));
    if (!IBRedirectTable->isEmpty()) {
        const QVariant before = interval->oldValue();
        if (IBDomainTable->state() == db::DataSetState::Edit && before != interval->value() &&
            IBRedirectTable->value(QStringLiteral("ZAHLUNGSINTERVALL")) != before &&
            Yes(QStringLiteral(
                "Soll das Zahlungsintervall des zugeordneten Redirects angepasst werden an das neue "
                "Zahlungsintervall der Domain ?"))) {
            if (!IBRedirectTable->isEditing()) IBRedirectTable->edit();
            IBRedirectTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"), interval->value());
        }
        return; // an edited redirect is written with its domain
    }
    IBRedirectTable->append();
    NewRedirect();
}

// Expects the redirect table to be in insert already. Dates, interval and own-use flag come from
// the domain, so both are billed in step; prices and minimum term come from the cost row.
void TdmDomains::NewRedirect() {
    db::DataSet& r = *IBRedirectTable;
    const QDate billedUntil = IBDomainTable->fieldByName(QStringLiteral("ABGERECHNET_BIS"))->asDate();
    db::DataSet* costs = RedirectKosten();
    auto cost = [costs](const char* c) { return First(costs, c); };
    r.setValue(QStringLiteral("DOMAINID"), IBDomainTable->value(QStringLiteral("DOMAINID")));
    r.setValue(QStringLiteral("KOSTEN_BERECHNEN"), QStringLiteral("j"));
    // The redirect starts on the day after the domain's last billed day: billed until 31 May gives
    // 1 June. Without a valid date the field is left null rather than given a computed one.
    r.setValue(QStringLiteral("EINGERICHTETAM"),
               billedUntil.isValid() ? QVariant(billedUntil.addDays(1)) : QVariant());
    r.setValue(QStringLiteral("ABGERECHNET_BIS"), IBDomainTable->value(QStringLiteral("ABGERECHNET_BIS")));
    r.setValue(QStringLiteral("EIGENBEDARF"), IBDomainTable->value(QStringLiteral("EIGENBEDARF")));
    r.setValue(QStringLiteral("ZAHLUNGSINTERVALL"),
               IBDomainTable->value(QStringLiteral("ZAHLUNGSINTERVALL")));
    r.setValue(QStringLiteral("AKTIV"), QStringLiteral("j"));
    r.setValue(QStringLiteral("MINDESTVERTRAGSLAUFZEIT_MONATE"), cost("MINDESTVERTRAGSLAUFZEIT_MONATE"));
    r.setValue(QStringLiteral("PREIS_EK_PRO_MONAT"), cost("PREIS_EK_PRO_MONAT"));
    r.setValue(QStringLiteral("WAEHRUNG_EK"), cost("WAEHRUNG_EK"));
    const QVariant nr = IBDomainTable->value(QStringLiteral("KUNDENNR"));
    // The flag is looked up by customer number in the database, so it does not depend on where the
    // customer table stands. A domain without a customer gets the ordinary price.
    const bool reseller =
        !nr.isNull() && IsCustomerFlagSet(*Database(), nr.toInt(), QStringLiteral("KUNDENNR"),
                                          QStringLiteral("RESELLERPREISE"));
    r.setValue(QStringLiteral("PREIS_VK_PRO_MONAT"),
               cost(reseller ? "PREIS_VK_RESELLER_PRO_MONAT" : "PREIS_VK_PRO_MONAT"));
}

// ---- scrolling, list, filters, search ----------------------------------------------------------

void TdmDomains::AfterScrollDomain() {
    // A search in progress: nothing, unless an import waits for the record it inserts.
    if (IBDomainTable->controlsDisabled() && !ImportSilent) return;
    // TldIsCoho also moves the ending table to the row of the domain scrolled to, so controls
    // bound to that table follow the list.
    Q_EMIT nameserverCaptionsChanged(TldIsCoho());
}

// Counts the whole table, regardless of the filter or search in force, and gives 0 without a
// database.
int TdmDomains::CountDomains() const {
    if (!Database()) return 0;
    return db::Sql::scalar(Database(), IBDomainTable->transaction(),
                           QStringLiteral("SELECT COUNT(DomainID) FROM DomainDaten"))
        .toInt();
}

void TdmDomains::SetSortByTld(bool byTld) {
    IBDomainTable->setIndexName(byTld ? kIndexByTld : kIndexByName);
}

// Ticked boxes are joined with and: active plus reserved gives AKTIV = 'j' and DOMAINTYP = 0. With
// none ticked the text is empty and stands for no restriction.
QString TdmDomains::FilterCondition(const TDomainFilter& f) {
    QStringList parts;
    if (f.nurAktive) parts << QStringLiteral("AKTIV = 'j'");
    if (f.ohneKunde) parts << QStringLiteral("KUNDENNR IS NULL");
    if (f.nurReservierte) parts << QStringLiteral("DOMAINTYP = 0");
    if (f.aktiveAusblenden) parts << QStringLiteral("AKTIV = 'n'");
    // CLOSE is a reserved word in SQL, so the column name has to stay in double quotes.
    if (f.nurClosed) parts << QStringLiteral("\"CLOSE\" = 'j'");
    return parts.join(QStringLiteral(" and "));
}

// The number, ending, type and host go through the common prefix builder, which alone receives
// caseSensitive. Customer and name are compared in upper case, and the filter boxes are added to
// the same condition.
QString TdmDomains::SearchCondition(const TDomainSuche& s) {
    SearchConditions prefixes;
    if (!s.kundenNr.isEmpty()) prefixes << qMakePair(QStringLiteral("KundenNr"), s.kundenNr);
    if (s.mitEndung && !s.endung.isEmpty()) prefixes << qMakePair(QStringLiteral("DomainEndung"), s.endung);
    if (s.mitTyp) prefixes << qMakePair(QStringLiteral("DomainTyp"), QString::number(s.typ));
    if (s.mitVirtHost) prefixes << qMakePair(QStringLiteral("VirtHostID"), QString::number(s.virtHostId));
    QString condition = BuildStartingWithCondition(prefixes, s.caseSensitive);
    // Sets the and only between two non-empty parts, so an unused criterion leaves no dangling
    // operator behind.
    auto add = [&condition](const QString& c) {
        if (c.isEmpty()) return;
        if (!condition.isEmpty()) condition += QStringLiteral(" and ");
        condition += c;
    };
    if (!s.kunde.isEmpty()) {
        if (!condition.isEmpty()) condition = QLatin1Char('(') + condition + QLatin1Char(')');
        add(QStringLiteral("KUNDENNR in (select A.KUNDENNR from ADRESSEN A where upper(A.DISPLAYNAME) "
                           "containing %1 and A.KUNDENNR is not null)")
                .arg(Quoted(UpperCaseForSearch(s.kunde))));
    }
    add(FilterCondition(s.filter));
    if (!s.name.isEmpty()) {
        // One literal serves both comparisons, since arg replaces each %1. A name can thus be
        // found by its readable form as well as by its ASCII form.
        const QString v = Quoted(UpperCaseForSearch(s.name));
        add(QStringLiteral(
                "(upper(DOMAINNAME) starting with %1 or upper(DOMAINNAME_PLUS_ENDUNG_ASCII) starting "
                "with %1)")
                .arg(v));
    }
    return condition;
}

// Hands over the filter boxes alone, so terms of an earlier search are no longer part of the
// condition. Search is the way to combine both.
void TdmDomains::SetFilters(const TDomainFilter& filter) {
    ApplySearch(FilterCondition(filter));
}

void TdmDomains::Search(const TDomainSuche& search) {
    ApplySearch(SearchCondition(search));
}

// ---- price reorganisation ------------------------------------------------------------------

bool TdmDomains::ReorganiseTierPrices() {
    if (!LockTable(*Database(), QStringLiteral("DOMAINDATEN"), QStringLiteral("domainid"))) return false;
    RunProcedureUnlocking(QStringLiteral("SP_REORG_TLDPREISSTAFFEL"));
    return true;
}

// ---- margins ------------------------------------------------------------------------------------

double TdmDomains::DnsPurchaseRate() const {
    if (!Database() || !IBDomainTable->active() || (IBDomainTable->isEmpty() && !IBDomainTable->isEditing()))
        return 0;
    const QString currency = IBDomainTable->fieldByName(QStringLiteral("WAEHRUNG_DNS_EK"))->asString();
    if (currency.isEmpty()) return 0;
    return db::Sql::scalar(Database(), IBDomainTable->transaction(),
                           QStringLiteral("select KURSZUEURO from WAEHRUNGEN where KUERZEL = :K"),
                           {{QStringLiteral("K"), currency}})
        .toDouble();
}

// In each pair the purchase column comes first and the sale column second. The list is static, so
// the returned reference stays valid for callers that keep it.
const QList<QPair<QString, QString>>& TdmDomains::MarginColumns() {
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("PREIS_DOMAIN_EK"), QStringLiteral("PREIS_VK_PRO_JAHR")},
        {QStringLiteral("EINRICHTUNGSKOSTEN_DOMAIN_EK"), QStringLiteral("EINRICHTUNGSKOSTEN")}};
    return columns;
}
