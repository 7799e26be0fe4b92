/*
 * Holds the server records with their IP and traffic rows, the lookup lists and the rules for new,
 * edited and posted servers. The constructor wires these rules to table events: an insert or edit
 * also puts the details into edit, a post is framed by remembering the key and reopening on it,
 * and field changes pull in storage type values or the customer's traffic packages. Details that
 * are reopened during an edit join it again through the same BeginDetails. Search and filters only
 * build conditions, which the base or the table then applies.
 */
#include "customers/uServerVerwaltungData.h"

#include "core/uSearchConditions.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QDateTime>

// The first module created registers itself here; further instances leave the pointer alone, and
// only the registered one clears it on destruction.
TdmServerVerwaltung* dmServerVerwaltung = nullptr;

namespace {
TVertragsArt ServerArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("SERVER");
    a.keyField = QStringLiteral("SERVERID");
    a.customerField = QStringLiteral("KUNDE");
    a.changelogName = QStringLiteral("Server");
    // The left join keeps servers whose customer has no address row; their DISPLAYNAME is null and
    // ListLine shows the name alone. The alias S is also used by SearchCondition, so both must
    // change together.
    a.indexSql = QStringLiteral("select S.SERVERID, S.SERVERNAME, A.DISPLAYNAME\n"
                                "from SERVER S left join ADRESSEN A on (A.KUNDENNR = S.KUNDE)\n"
                                "ORDER BY S.SERVERNAME");
    return a;
}

// Offers the customer's own packages plus those assigned to nobody, stored as null or 0. With 0 as
// parameter only the unassigned ones remain.
const char* const kTrafficPaketeSql =
    "select BEZEICHNUNG, TRAFFICPAKET_ID\n"
    "from TRAFFICPAKETE\n"
    "where ABRECHNUNGSART = 0 and (Kunde = :Kunde or Kunde is null or Kunde = 0)";
} // namespace

TdmServerVerwaltung::TdmServerVerwaltung(QObject* owner) : TdmVertragsBasis(owner, ServerArt()) {
    setObjectName(QStringLiteral("dmServerVerwaltung"));
    if (!dmServerVerwaltung) dmServerVerwaltung = this;
    // An alias for the base's table, not a second one: handlers added here act on the same dataset
    // the base works with.
    IBServerTable = MainTable;
    IBServerTable->setObjectName(QStringLiteral("IBServerTable"));
    ServerDataSource = MainDataSource;
    ServerDataSource->setObjectName(QStringLiteral("ServerDataSource"));
    for (const char* secret :
         {"PASSWORT_TELNET", "PASSWORT_SUPERUSER", "PASSWORT_WEBMIN", "PASSWORT_ROBOTER"})
        DeclareSecretField(*IBServerTable, QLatin1String(secret));

    // The two detail tables refer to the server through differently named columns, SERVERID here
    // and SERVER for the traffic.
    IBServerIPsTable = DetailTable("SERVERIPS", "IBServerIPsTable", "SERVERID", IPDataSource, "IPDataSource");
    IBServerIPsTable->setIndexFieldNames(QStringLiteral("IP"));
    IBTrafficTable =
        DetailTable("SERVERTRAFFICDATEN", "IBTrafficTable", "SERVER", TrafficDataSource, "TrafficDataSource");
    IBTrafficTable->setIndexFieldNames(QStringLiteral("MONAT"));

    IBLieferantenTable = LookupTable("ADRESSEN", "IBLieferantenTable", "FIRMA", dsLieferanten);
    IBLieferantenTable->setFilter(QStringLiteral("LIEFERANT = 'j'"));
    IBBenutzerTable = LookupTable("PROGRAMMBENUTZER", "IBBenutzerTable", "BENUTZER", dsBenutzer);
    // A second table object over SERVER, so its filter and cursor position are independent of the
    // server being edited.
    IBDedServerTable = LookupTable("SERVER", "IBDedServerTable", "SERVERNAME", dsDedServer);
    IBDedServerTable->setFilter(QStringLiteral("VIRTUELLER_WEBSERVER = 'n'"));
    IBSpeicherplatzTable =
        LookupTable("SPEICHERPLATZSORTEN", "IBSpeicherplatzTable", "BEZEICHNUNG", dsSpeicherplatz);
    IBWaehrungenTable = LookupTable("WAEHRUNGEN", "IBWaehrungenTable", "KUERZEL", dsWaehrungenAlle);
    IBClassCTable = LookupTable("CLASSC_DATEN", "IBClassCTable", "NET_IP_VON", dsClassC);
    qryTrafficPakete = new db::Query(this);
    qryTrafficPakete->setObjectName(QStringLiteral("qryTrafficPakete"));
    qryTrafficPakete->setSql(QString::fromUtf8(kTrafficPaketeSql));
    qryTrafficPakete->setTag(1); // opened with the customer it serves
    dsTrafficPakete = new dbctrls::DataSource(this, qryTrafficPakete);

    IBServerTable->onNewRecord.add([this](db::DataSet& ds) { NewServer(ds); });
    IBServerTable->afterInsert.add([this](db::DataSet&) { BeginDetails(); });
    IBServerTable->afterEdit.add([this](db::DataSet&) {
        BeginDetails();
        ReopenTrafficPackages();
    });
    // Open detail edits are given up first, while their server row is still there, so that no
    // half-filled IP or traffic row outlives the cancelled edit.
    IBServerTable->beforeCancel.add([this](db::DataSet&) {
        for (db::DataSet* d :
             {static_cast<db::DataSet*>(IBTrafficTable), static_cast<db::DataSet*>(IBServerIPsTable)})
            if (d->isEditing()) d->cancel();
        RememberKey();
    });
    // Pairs with ReopenOnRememberedKey in afterPost, which needs the key saved beforehand to
    // return to this server.
    IBServerTable->beforePost.add([this](db::DataSet&) { RememberKey(); });
    IBServerTable->afterPost.add([this](db::DataSet&) {
        // The new or renamed dedicated server is offered at once.
        if (IBDedServerTable->active()) {
            IBDedServerTable->refresh();
            IBDedServerTable->last();
        }
        ReopenOnRememberedKey();
    });
    IBServerTable->afterDelete.add([this](db::DataSet&) {
        // The remembered key could name the row just deleted, so it is dropped before reopening.
        ForgetKey();
        ReopenOnRememberedKey();
    });
    // A detail reread for a new or changed server key joins the edit again.
    for (db::DataSet* d :
         {static_cast<db::DataSet*>(IBServerIPsTable), static_cast<db::DataSet*>(IBTrafficTable)})
        d->afterOpen.add([this](db::DataSet&) {
            if (IBServerTable->isEditing()) BeginDetails();
        });
    IBServerIPsTable->beforePost.add([this](db::DataSet& ds) { CheckIP(ds); });
    IBServerTable->afterOpen.add([this](db::DataSet& ds) {
        // The table is opened again and again, for instance after a post. Without the flag each
        // opening would add the handlers once more, and choosing a storage type would show its
        // message several times.
        if (m_fieldRulesInstalled) return;
        m_fieldRulesInstalled = true;
        ds.fieldByName(QStringLiteral("SPEICHERPLATZID"))->onChange.add([this](db::Field&) {
            StorageTypeChosen();
        });
        // The packages on offer depend on the customer, so the list has to follow at once and not
        // only after the post.
        ds.fieldByName(QStringLiteral("KUNDE"))->onChange.add([this](db::Field&) {
            ReopenTrafficPackages();
        });
        // At least two and at most five decimals: 12.5 appears as 12.50, 0.12345 in full. The
        // underscore in the prefix matters, as it keeps PREISGRUPPE, which is no amount, out of
        // this.
        for (db::Field* f : ds.fields())
            if (f->fieldName().startsWith(QLatin1String("PREIS_")))
                f->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
    DeclareTrafficTable(*IBTrafficTable);
}

TdmServerVerwaltung::~TdmServerVerwaltung() {
    if (dmServerVerwaltung == this) dmServerVerwaltung = nullptr;
}

// The base goes first, since ReopenTrafficPackages does nothing while the server table is closed.
void TdmServerVerwaltung::OpenData(bool openIndex) {
    TdmVertragsBasis::OpenData(openIndex);
    ReopenTrafficPackages();
}

// ---- new and edited servers --------------------------------------------------------------------

void TdmServerVerwaltung::NewServer(db::DataSet& ds) {
    const QDateTime now = QDateTime::currentDateTime();
    // The key is drawn at the insert, not at the post, so that IP and traffic rows can refer to
    // the server straight away. A cancelled insert leaves a gap in the numbers.
    ds.setValue(QStringLiteral("SERVERID"), GenId(*Database(), QStringLiteral("g_ServerID"), 1));
    ds.setValue(QStringLiteral("FREIE_DOMAINS_DE"), 0);
    SetNewContractDefaults(ds, now);
    // Set after the shared contract defaults, so these values win. The flag must be a real 'n':
    // the filter of IBDedServerTable compares with it, and a null would keep the new server out of
    // the host list.
    ds.setValue(QStringLiteral("VIRTUELLER_WEBSERVER"), QStringLiteral("n"));
    ds.setValue(QStringLiteral("FREMDBEZUG"), QStringLiteral("n"));
    ds.setValue(QStringLiteral("SERVER_AKTIV"), QStringLiteral("j"));
    ds.setValue(QStringLiteral("INDIVIDUALPREIS"), QStringLiteral("n"));
}

void TdmServerVerwaltung::BeginDetails() {
    // IPs and traffic are edited with their server; a row nobody fills is dropped at the post.
    for (db::DataSet* d :
         {static_cast<db::DataSet*>(IBServerIPsTable), static_cast<db::DataSet*>(IBTrafficTable)}) {
        // Leaving out closed tables and those already in edit makes repeated calls harmless, which
        // afterOpen relies on when just one detail has been reread.
        if (!d->active() || d->isEditing()) continue;
        if (d->isEmpty())
            d->append();
        else
            d->edit();
    }
}

// An address may be used once among virtual servers and once among the others, so a virtual server
// can share its host's address. If a dedicated server holds it, the first virtual one counts 0 and
// passes; a second virtual one counts 1 and is refused.
void TdmServerVerwaltung::CheckIP(db::DataSet& ips) {
    db::Field* ip = ips.fieldByName(QStringLiteral("IP"));
    // An unchanged address of a row already stored is not checked against itself.
    if (ips.state() == db::DataSetState::Edit && ip->oldValue() == ip->value()) return;
    // BeginDetails appends blank rows, so an empty address must not raise an error.
    if (ip->asString().isEmpty()) return;
    // Taken from the row being edited, so a flag ticked but not yet posted already counts; the
    // other servers are compared by their stored flag.
    const QString virtualFlag =
        IBServerTable->fieldByName(QStringLiteral("VIRTUELLER_WEBSERVER"))->asString();
    // Shares the IP table's transaction, so addresses posted there but not yet committed are found
    // too.
    db::Sql q(Database(), ips.transaction());
    q.setSql(QStringLiteral("select count(*) from SERVERIPS I join SERVER S on S.SERVERID = I.SERVERID "
                            "where I.IP = :IP and S.VIRTUELLER_WEBSERVER = :VIRTUELL"));
    q.setParam(QStringLiteral("IP"), ip->asString());
    q.setParam(QStringLiteral("VIRTUELL"), virtualFlag);
    q.execute();
    if (q.next() && q.value(0).toInt() > 0)
        throw db::Error(QStringLiteral("IP ist bereits vergeben!"), 0, {});
}

// Copies the prices and terms of the chosen storage type into the server, replacing what was
// there. They are copies: a later change to the type does not reach the server through this
// method.
void TdmServerVerwaltung::StorageTypeChosen() {
    db::Field* id = IBServerTable->fieldByName(QStringLiteral("SPEICHERPLATZID"));
    // Clearing the type keeps the values copied earlier.
    if (id->isNull() || !IBSpeicherplatzTable->active()) return;
    // Moves the type table to the chosen row; the lambda below reads whatever row is current, so
    // this has to come first.
    if (!IBSpeicherplatzTable->locate(QStringLiteral("SPEICHERPLATZID"), id->asInteger())) return;
    auto type = [this](const char* c) {
        return IBSpeicherplatzTable->fieldByName(QLatin1String(c))->value();
    };
    // Only a notice, the copying goes on afterwards.
    if (type("INKL_DOMAIN").toString() == QLatin1String("j"))
        vcl::MessageDlg(
            QString::fromUtf8("In der Speicherplatzart ist eine inkl. Domain angegeben. Diese wird bei "
                              "virtuellen Server in der Abrechnung nicht verwendet!"),
            vcl::MsgDlgType::Information, vcl::mbOK);
    // Source column first, target second. The names differ for the reseller setup price and the
    // included traffic, which becomes FREITRAFFIC. ZAHLUNGSINTERVALL is also set by TakeCustomer,
    // so whichever choice is made last decides.
    const QList<QPair<const char*, const char*>> copies = {
        {"WAEHRUNG_EK", "WAEHRUNG_EK"},
        {"PREIS_EK", "PREIS_EK"},
        {"PREIS_VK", "PREIS_VK"},
        {"PREIS_VK_RESELLER", "PREIS_VK_RESELLER"},
        {"PREIS_EINRICHTUNG_EK", "PREIS_EINRICHTUNG_EK"},
        {"PREIS_EINRICHTUNG_VK", "PREIS_EINRICHTUNG_VK"},
        {"PREIS_EINRICHTUNG_VK_RESELLER", "PREIS_EINRICHTUNG_RESELLER"},
        {"INKL_TRAFFIC_PRO_MONAT_IN_MB", "FREITRAFFIC"},
        {"ZAHLUNGSINTERVALL", "ZAHLUNGSINTERVALL"}};
    for (const auto& [from, to] : copies)
        IBServerTable->setValue(QLatin1String(to), type(from));
}

void TdmServerVerwaltung::ReopenTrafficPackages() {
    if (!Database() || !IBServerTable->active()) return;
    qryTrafficPakete->close();
    // Without a server row, or with one that has no customer yet, 0 is used and only the
    // unassigned packages are listed.
    const QVariant kunde = IBServerTable->isEmpty() && !IBServerTable->isEditing()
                               ? QVariant(0)
                               : IBServerTable->fieldByName(QStringLiteral("KUNDE"))->value();
    qryTrafficPakete->setParam(QStringLiteral("Kunde"), kunde.isNull() ? QVariant(0) : kunde);
    qryTrafficPakete->open();
    qryTrafficPakete->last();
}

// The base has to run first, because the interval is read from IBKundeTable, which must already
// stand on the new customer. If no customer row is found, the server keeps its interval.
void TdmServerVerwaltung::TakeCustomer(int kundenNr) {
    TdmVertragsBasis::TakeCustomer(kundenNr);
    if (IBKundeTable->active() && !IBKundeTable->isEmpty())
        IBServerTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"),
                                IBKundeTable->fieldByName(QStringLiteral("ZAHLUNGSINTERVALL"))->value());
}

// ---- list, search, filters ---------------------------------------------------------------------

QString TdmServerVerwaltung::ListLine(const QString& serverName, const QString& displayName) {
    // No dangling comma without a customer: "web01" alone, otherwise "web01, Shop".
    return displayName.isEmpty() ? serverName : serverName + QStringLiteral(", ") + displayName;
}

QString TdmServerVerwaltung::IndexLine(db::DataSet& index) const {
    return ListLine(index.fieldByName(QStringLiteral("SERVERNAME"))->asString(),
                    index.fieldByName(QStringLiteral("DISPLAYNAME"))->asString());
}

// Turns the filled search fields into one condition over the index query; empty fields take no
// part. Conditions added to others put their values into params, so the returned text is usable
// only together with that map.
QString TdmServerVerwaltung::SearchCondition(const TServerSuche& search, QMap<QString, QVariant>& params) {
    SearchConditions prefixes;
    if (!search.servername.isEmpty())
        prefixes << qMakePair(QStringLiteral("S.SERVERNAME"), search.servername);
    QStringList others;
    if (!search.kundenNr.isEmpty())
        others << NumericPrefixCondition(QStringLiteral("S.KUNDE"), search.kundenNr, params);
    // An exists instead of a join, so a server with several matching addresses is listed once.
    if (!search.ip.isEmpty())
        others << QStringLiteral("(exists (select 1 from SERVERIPS I where I.SERVERID = S.SERVERID and I.IP "
                                 "starting with %1))")
                      .arg(AddSearchParam(params, search.ip));
    // Matches the name of the host a server runs on, not its own. Both sides are in upper case, so
    // "web" finds the servers on "Web01".
    if (!search.aufServer.isEmpty())
        others << QStringLiteral("(exists (select 1 from SERVER D where D.SERVERID = S.DEDSERVER and "
                                 "upper(D.SERVERNAME) starting with %1))")
                      .arg(AddSearchParam(params, UpperCaseForSearch(search.aufServer)));
    return JoinSearch(prefixes, others, false);
}

void TdmServerVerwaltung::Search(const TServerSuche& search) {
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(search, params);
    ApplySearch(condition, params);
}

// Each tick keeps only the rows with 'n' in its column, so with hideActive just the inactive
// servers remain. With both ticked the parts are joined by "and"; with neither the filter text is
// empty and no row is held back.
void TdmServerVerwaltung::SetFilters(bool hideVirtual, bool hideActive) {
    QStringList parts;
    if (hideVirtual) parts << QStringLiteral("Virtueller_Webserver = 'n'");
    if (hideActive) parts << QStringLiteral("Server_Aktiv = 'n'");
    IBServerTable->setFilter(parts.join(QStringLiteral(" and ")));
}

// Purchase column first, sales column second. Each purchase price appears twice, against the
// normal and the reseller price. The list is static, so the returned reference stays valid.
const QList<QPair<QString, QString>>& TdmServerVerwaltung::MarginColumns() {
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK")},
        {QStringLiteral("PREIS_EINRICHTUNG_EK"), QStringLiteral("PREIS_EINRICHTUNG_VK")},
        {QStringLiteral("PREIS_EK"), QStringLiteral("PREIS_VK_RESELLER")},
        {QStringLiteral("PREIS_EINRICHTUNG_EK"), QStringLiteral("PREIS_EINRICHTUNG_RESELLER")}};
    return columns;
}

// ---- price reorganisation ----------------------------------------------------------------------

void TdmServerVerwaltung::ReorganisePrices() {
    // The prices are recalculated by the stored procedure in the database, not here; the window
    // offers this only while no server is being edited.
    RunProcedureUnlocking(QStringLiteral("SP_REORG_SERVER_PREISE"));
}
