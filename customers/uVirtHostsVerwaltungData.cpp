/*
 * Serves web-space hosts as a contract type on the shared contract base: the host row, its
 * mailbox, directory-user and traffic tables, the price lookups and the domain queries. The
 * constructor builds these and wires the host table's events, which carry most of the flow:
 * editing a host puts its details into edit as well, posting or deleting reopens the data, and
 * scrolling refreshes the domain lists. Choosing a storage type copies limits and prices into the
 * host row, with questions for existing hosts. Domain assignments bypass the row and are written
 * directly by SQL, so the lists are reopened after each. The rest builds search conditions, runs
 * the price procedure and forms an FTP address.
 */
#include "customers/uVirtHostsVerwaltungData.h"

#include "core/uDomainNames.h"
#include "core/uQuandrelLib.h"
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

// Points at the first module constructed while it is null. Later instances leave it alone, and the
// destructor clears it only for the instance it points at.
TdmVirtHostsVerwaltung* dmVirtHostsVerwaltung = nullptr;

namespace {
// The German texts in this source hold umlauts as UTF-8 bytes, so they need this conversion before
// they reach a dialog or an exception.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A free function, because its result is handed to the base constructor before the module's own
// members exist.
TVertragsArt VirtHostArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("VIRTUELLEHOSTS");
    a.keyField = QStringLiteral("VIRTUELLEHOSTID");
    a.customerField = QStringLiteral("KUNDE");
    a.changelogName = QStringLiteral("Virtuellehosts");
    // The aliases v, d and a are a contract with SearchCondition and HideActive, whose conditions
    // name them; renaming one here breaks those filters. Both joins are left joins, so a host
    // without a main domain or customer is still listed.
    a.indexSql =
        QStringLiteral("select v.VIRTUELLEHOSTID, v.BENUTZER, d.DomainName_Plus_Endung, a.DisplayName\n"
                       "from (VirtuelleHosts v LEFT JOIN DomainDaten d ON (d.DomainID = v.HauptDomain)) LEFT "
                       "JOIN Adressen a "
                       "ON (a.KundenNr = v.Kunde)\n"
                       "order by a.DisplayName, d.Domainname");
    return a;
}

// Candidates for the main domain: whatever already belongs to the host, free domains (type 0), and
// type 2 domains tied to host 0. The host's own must be included, or its current main domain would
// be absent from the choice.
const char* const kHauptdomainSql =
    "Select DomainID, DomainName_plus_endung\n"
    "From Domaindaten\n"
    "where (VirtHostID = :VHostID) OR (DomainTyp = 0) OR ((DomainTyp = 2) AND "
    "(VirtHostID = 0))\n"
    "order by Domainname_plus_Endung";
// Has no host parameter: the free list is the same for every host, and changes when SetDomain
// moves a domain in or out of type 0.
const char* const kFreieDomainsSql = "select DOMAINID, DOMAINNAME_PLUS_ENDUNG\n"
                                     "from DOMAINDATEN\n"
                                     "where DOMAINTYP = 0\n"
                                     "order by DOMAINNAME_PLUS_ENDUNG";
// CLOSE is a reserved word in the database's SQL, hence the quotes. MainDomainChosen also stores
// type 2, so an open and active main domain appears in this list next to the real aliases.
const char* const kAliaseSql =
    "select DOMAINID, DOMAINNAME_PLUS_ENDUNG\n"
    "from DOMAINDATEN\n"
    "where VIRTHOSTID = :VHostID and DOMAINTYP = 2 and \"CLOSE\" = 'n' and AKTIV = 'j'\n"
    "order by DOMAINNAME_PLUS_ENDUNG";
// Packages with no customer or customer 0 are offered to everybody, the others only to their own
// customer. Binding 0 therefore yields just the general ones.
const char* const kTrafficPaketeSql =
    "select BEZEICHNUNG, TRAFFICPAKET_ID\n"
    "from TRAFFICPAKETE\n"
    "where ABRECHNUNGSART = 1 and (Kunde = :Kunde or Kunde is null or Kunde = 0)";
} // namespace

TdmVirtHostsVerwaltung::TdmVirtHostsVerwaltung(QObject* owner) : TdmVertragsBasis(owner, VirtHostArt()) {
    setObjectName(QStringLiteral("dmVirtHostsVerwaltung"));
    if (!dmVirtHostsVerwaltung) dmVirtHostsVerwaltung = this;
    // The base's table and source get a second name here; both pointers mean the same object, so a
    // handler added through one acts on the other too.
    IBVirtHostsTable = MainTable;
    IBVirtHostsTable->setObjectName(QStringLiteral("IBVirtHostsTable"));
    VirtHostsDataSource = MainDataSource;
    VirtHostsDataSource->setObjectName(QStringLiteral("VirtHostsDataSource"));
    for (const char* secret : {"PASSWORT", "PASSWORT_FUER_STATISTIK"})
        DeclareSecretField(*IBVirtHostsTable, QLatin1String(secret));

    IBPOP3Table =
        DetailTable("POP3ACCOUNTS", "IBPOP3Table", "VIRTUELLEHOSTID", POP3DataSource, "POP3DataSource");
    IBPOP3Table->setIndexFieldNames(QStringLiteral("BENUTZER_LOGIN"));
    DeclareSecretField(*IBPOP3Table, QStringLiteral("BENUTZER_PASSWORT"));
    IBGBGTable = DetailTable("GESCHLOSSENEBENUZERGRUPPEN", "IBGBGTable", "VIRTUELLEHOSTID", GBGDataSource,
                             "GBGDataSource");
    IBGBGTable->setIndexFieldNames(QStringLiteral("VERZEICHNIS;USERNAME"));
    DeclareSecretField(*IBGBGTable, QStringLiteral("PASSWD"));
    // The host column of this table is called VIRTHOSTID, not VIRTUELLEHOSTID as in the two
    // details above.
    IBTrafficTable = DetailTable("VIRTHOSTSTRAFFICDATEN", "IBTrafficTable", "VIRTHOSTID", TrafficDataSource,
                                 "TrafficDataSource");
    IBTrafficTable->setIndexFieldNames(QStringLiteral("MONAT"));

    IBServerTable = LookupTable("SERVER", "IBServerTable", "SERVERNAME", dsServer);
    IBSpeicherplatzTable =
        LookupTable("SPEICHERPLATZSORTEN", "IBSpeicherplatzTable", "BEZEICHNUNG", dsSpeicherplatz);
    IBLieferantenTable = LookupTable("ADRESSEN", "IBLieferantenTable", "FIRMA", dsLieferanten);
    // The same address table supplies the customer names in the index, so the supplier choice
    // needs this condition to tell the two apart.
    IBLieferantenTable->setFilter(QStringLiteral("LIEFERANT = 'j'"));
    IBWaehrungenTable = LookupTable("WAEHRUNGEN", "IBWaehrungenTable", "KUERZEL", dsWaehrungenAlle);

    // Takes the data source pointer by reference and fills the member itself. Query and source
    // both get the module as owner and need no delete of their own.
    auto query = [this](const char* sql, const char* name, dbctrls::DataSource*& src) {
        auto* q = new db::Query(this);
        q->setObjectName(QLatin1String(name));
        q->setSql(QString::fromUtf8(sql));
        q->setTag(1); // opened for the host or customer it serves
        src = new dbctrls::DataSource(this, q);
        return q;
    };
    qryHauptdomain = query(kHauptdomainSql, "qryHauptdomain", dsHauptdomain);
    qryFreieDomains = query(kFreieDomainsSql, "qryFreieDomains", dsFreieDomains);
    qryAliase = query(kAliaseSql, "qryAliase", dsAliase);
    qryTrafficPakete = query(kTrafficPaketeSql, "qryTrafficPakete", dsTrafficPakete);

    IBVirtHostsTable->onNewRecord.add([this](db::DataSet& ds) { NewHost(ds); });
    // A new host needs rows to type into and domain lists for its new key. The scroll handler
    // below skips a table in edit, so the refresh is done here.
    IBVirtHostsTable->afterInsert.add([this](db::DataSet&) {
        BeginDetails();
        RefreshDomainLists();
    });
    IBVirtHostsTable->afterEdit.add([this](db::DataSet&) {
        BeginDetails();
        ReopenTrafficPackages();
    });
    // Details still being edited are cancelled ahead of the host, so no half-typed mailbox or
    // traffic row outlives the host edit it belongs to.
    IBVirtHostsTable->beforeCancel.add([this](db::DataSet&) {
        for (db::DataSet* d : {static_cast<db::DataSet*>(IBPOP3Table), static_cast<db::DataSet*>(IBGBGTable),
                               static_cast<db::DataSet*>(IBTrafficTable)})
            if (d->isEditing()) d->cancel();
        RememberKey();
    });
    // Both steps have to come before the post: the key is needed to find the row again afterwards,
    // and the payment interval's old and new values can only be compared while the change is still
    // pending.
    IBVirtHostsTable->beforePost.add([this](db::DataSet&) {
        RememberKey();
        FollowCoupledAccounts();
    });
    IBVirtHostsTable->afterPost.add([this](db::DataSet&) { ReopenOnRememberedKey(); });
    // The deleted key must be forgotten first, otherwise the reopen would look for a row that is
    // gone.
    IBVirtHostsTable->afterDelete.add([this](db::DataSet&) {
        ForgetKey();
        ReopenOnRememberedKey();
    });
    IBVirtHostsTable->afterScroll.add([this](db::DataSet& ds) {
        if (!ds.isEditing()) RefreshDomainLists();
    });
    // A detail reopened while its host is being edited would come back in browse state; this puts
    // it into edit again.
    for (db::DataSet* d : {static_cast<db::DataSet*>(IBPOP3Table), static_cast<db::DataSet*>(IBGBGTable),
                           static_cast<db::DataSet*>(IBTrafficTable)})
        d->afterOpen.add([this](db::DataSet&) {
            if (IBVirtHostsTable->isEditing()) BeginDetails();
        });
    IBPOP3Table->onNewRecord.add([this](db::DataSet& ds) { NewMailbox(ds); });
    // Opening, posting and deleting each can change how many mailboxes there are, so each one
    // tells listeners to count again.
    IBPOP3Table->afterOpen.add([this](db::DataSet&) { Q_EMIT mailboxesChanged(); });
    IBPOP3Table->afterPost.add([this](db::DataSet&) { Q_EMIT mailboxesChanged(); });
    IBPOP3Table->afterDelete.add([this](db::DataSet&) { Q_EMIT mailboxesChanged(); });
    IBGBGTable->onNewRecord.add(
        [this](db::DataSet& ds) { ds.setValue(QStringLiteral("VIRTUELLEHOSTID"), CurrentKey()); });
    // The fields are looked up only once the table is open. The flag matters because the table
    // opens repeatedly: a second set of handlers would run StorageTypeChosen twice and put its
    // questions twice.
    IBVirtHostsTable->afterOpen.add([this](db::DataSet& ds) {
        if (m_fieldRulesInstalled) return;
        m_fieldRulesInstalled = true;
        ds.fieldByName(QStringLiteral("SPEICHERPLATZID"))->onChange.add([this](db::Field&) {
            StorageTypeChosen();
        });
        ds.fieldByName(QStringLiteral("KUNDE"))->onChange.add([this](db::Field&) {
            ReopenTrafficPackages();
        });
        // At least two and at most five decimals: 9.5 shows two, 0.0125 shows four.
        for (const char* money :
             {"PREIS_VK_PRO_MONAT", "EINRICHTUNGSKOSTEN", "PREIS_EK_PRO_MONAT", "EINRICHTUNGSKOSTEN_EK"})
            ds.fieldByName(QLatin1String(money))->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
    DeclareTrafficTable(*IBTrafficTable);
}

TdmVirtHostsVerwaltung::~TdmVirtHostsVerwaltung() {
    if (dmVirtHostsVerwaltung == this) dmVirtHostsVerwaltung = nullptr;
}

// The base goes first, since both helpers return at once while the host table is closed. With
// openIndex false the domain queries are refreshed only if one of them was open already.
void TdmVirtHostsVerwaltung::OpenData(bool openIndex) {
    TdmVertragsBasis::OpenData(openIndex);
    ReopenTrafficPackages();
    RefreshDomainLists(openIndex);
}

QString TdmVirtHostsVerwaltung::DefaultServerAdmin() const {
    if (!Database()) return {};
    return db::Sql::scalar(Database(), Database()->defaultTransaction(),
                           QStringLiteral("select first 1 DEFAULTSERVERADMIN from DEFAULTSETTINGS"))
        .toString();
}

// Tells a new host from an edited one: price questions and the update of coupled accounts apply
// only to hosts that already exist.
bool TdmVirtHostsVerwaltung::Inserting() const {
    return IBVirtHostsTable->state() == db::DataSetState::Insert;
}

// Anything other than Yes, including closing the box, counts as a refusal.
bool TdmVirtHostsVerwaltung::Ask(const QString& question) const {
    return vcl::MessageDlg(question, vcl::MsgDlgType::Confirmation, vcl::mbYes | vcl::mbNo) == vcl::mrYes;
}

// ---- new and edited hosts ----------------------------------------------------------------------

void TdmVirtHostsVerwaltung::NewHost(db::DataSet& ds) {
    // The key is drawn now and not at the post, because mailboxes, directory users and domains
    // refer to it while the host is still unsaved.
    ds.setValue(QStringLiteral("VIRTUELLEHOSTID"), GenId(*Database(), QStringLiteral("g_VirtHostID"), 1));
    // Flags are the letters j and n, not booleans. Neither SPEICHERPLATZID nor KUNDE is in the
    // list, so this loop sets off neither of the change handlers on those fields.
    const QList<QPair<const char*, QVariant>> defaults = {{"FTP_ZUGRIFF", QStringLiteral("j")},
                                                          {"GESCHUETZE_VERZEICHNISSE", QStringLiteral("j")},
                                                          {"MAILINGLISTEN_VERWALTUNG", QStringLiteral("n")},
                                                          {"ALIASABSOLUT", QStringLiteral("j")},
                                                          {"TRANSFER_LOG", QStringLiteral("n")},
                                                          {"CUSTOM_LOG", QStringLiteral("j")},
                                                          {"ERROR_LOG", QStringLiteral("n")},
                                                          {"CGI", QStringLiteral("j")},
                                                          {"FRONTPAGE2000EXTENSIONS", QStringLiteral("n")},
                                                          {"DURSUCHENDERDIRS", QStringLiteral("j")},
                                                          {"INTERVALLDERSTATISTIK", 2},
                                                          {"STATISTIK", QStringLiteral("n")},
                                                          {"SERVER_ADMIN", DefaultServerAdmin()},
                                                          {"ACCOUNTAKTIV", QStringLiteral("j")},
                                                          {"FREMDBEZUG", QStringLiteral("n")},
                                                          {"INDIVIDUALPREISE", QStringLiteral("n")}};
    for (const auto& [field, value] : defaults)
        ds.setValue(QLatin1String(field), value);
    SetNewContractDefaults(ds, QDateTime::currentDateTime());
}

// Also runs for the blank row BeginDetails appends, so a number is drawn even when that row is
// later dropped; gaps in POP3_ID are normal.
void TdmVirtHostsVerwaltung::NewMailbox(db::DataSet& ds) {
    ds.setValue(QStringLiteral("VIRTUELLEHOSTID"), CurrentKey());
    ds.setValue(QStringLiteral("AUTORESPONDER"), QStringLiteral("n"));
    ds.setValue(QStringLiteral("POP3_ID"), GenId(*Database(), QStringLiteral("G_pop3accounts_id"), 1));
}

// Reached from the host's insert and edit and from each detail's opening, so it has to stand being
// called repeatedly.
void TdmVirtHostsVerwaltung::BeginDetails() {
    // Mailboxes, directory users and traffic are edited with their host; a row nobody fills is
    // dropped at the post.
    for (db::DataSet* d : {static_cast<db::DataSet*>(IBPOP3Table), static_cast<db::DataSet*>(IBGBGTable),
                           static_cast<db::DataSet*>(IBTrafficTable)}) {
        // A closed detail is left for its own afterOpen, and one already in edit keeps what has
        // been typed.
        if (!d->active() || d->isEditing()) continue;
        if (d->isEmpty())
            d->append();
        else
            d->edit();
    }
}

// Passes a changed payment interval on to the SQL accounts coupled to this host. Changing it from
// 1 to 12 sets 12 on each account marked 'j'; an unchanged interval or a new host writes nothing.
void TdmVirtHostsVerwaltung::FollowCoupledAccounts() {
    db::Field* interval = F(QStringLiteral("ZAHLUNGSINTERVALL"));
    if (Inserting() || interval->oldValue() == interval->value()) return;
    // Uses the host table's transaction, so the accounts and the host row are changed within the
    // same one.
    db::Sql q(Database(), IBVirtHostsTable->transaction());
    q.setSql(
        QStringLiteral("update SQLDaten set Zahlungsintervall = :INTERVALL where Zahlungsintervall_koppeln "
                       "= 'j' and VirtuellerHost = :HOST"));
    q.setParam(QStringLiteral("INTERVALL"), interval->value());
    q.setParam(QStringLiteral("HOST"), CurrentKey());
    q.execute();
}

// Runs on each change of SPEICHERPLATZID. If the field is null, the lookup closed or the type
// unknown, the host row stays as it is. The locate matters beyond the test: it places the cursor
// that type() then reads from.
void TdmVirtHostsVerwaltung::StorageTypeChosen() {
    db::Field* id = F(QStringLiteral("SPEICHERPLATZID"));
    if (id->isNull() || !IBSpeicherplatzTable->active()) return;
    if (!IBSpeicherplatzTable->locate(QStringLiteral("SPEICHERPLATZID"), id->asInteger())) return;
    auto type = [this](const char* c) {
        return IBSpeicherplatzTable->fieldByName(QLatin1String(c))->value();
    };
    // Pairs of source column and host column; the names differ in the first two. These are copied
    // without a question, even on an existing host.
    const QList<QPair<const char*, const char*>> limits = {{"MAX_POP3", "MAX_POP3ACCOUNTS"},
                                                           {"LIEFERANTENNR", "LIEFERANT"},
                                                           {"FREMDBEZUG", "FREMDBEZUG"},
                                                           {"FREIE_DOMAINS_DE", "FREIE_DOMAINS_DE"}};
    for (const auto& [from, to] : limits)
        IBVirtHostsTable->setValue(QLatin1String(to), type(from));
    // Purchase prices are overwritten silently on a new host or when both are 0. With 4.90 per
    // month and 0 for setup the question appears, and No keeps both prices and their currency.
    if (!Inserting()) {
        const double ek = F(QStringLiteral("PREIS_EK_PRO_MONAT"))->asFloat();
        const double setupEk = F(QStringLiteral("EINRICHTUNGSKOSTEN_EK"))->asFloat();
        if ((ek != 0 || setupEk != 0) && !Ask(S("EK Preise des virt. Hosts überschreiben?"))) {
            // The refusal covers the purchase side alone; sale prices have a question of their
            // own.
            TakeSalePrices();
            return;
        }
    }
    IBVirtHostsTable->setValue(QStringLiteral("WAEHRUNG_EK"), type("WAEHRUNG_EK"));
    IBVirtHostsTable->setValue(QStringLiteral("PREIS_EK_PRO_MONAT"), type("PREIS_EK"));
    IBVirtHostsTable->setValue(QStringLiteral("EINRICHTUNGSKOSTEN_EK"), type("PREIS_EINRICHTUNG_EK"));
    TakeSalePrices();
}

// Looks the storage type up again because TakeCustomer also calls this, when the lookup's cursor
// may stand on any row.
void TdmVirtHostsVerwaltung::TakeSalePrices() {
    db::Field* id = F(QStringLiteral("SPEICHERPLATZID"));
    if (id->isNull() || !IBSpeicherplatzTable->active()) return;
    if (!IBSpeicherplatzTable->locate(QStringLiteral("SPEICHERPLATZID"), id->asInteger())) return;
    // An existing host is asked even if its old sale prices are 0, unlike the purchase side. No
    // also keeps the minimum term and the payment interval.
    if (!Inserting() && !Ask(S("Wollen Sie die alten Preise überschreiben ?"))) return;
    auto type = [this](const char* c) {
        return IBSpeicherplatzTable->fieldByName(QLatin1String(c))->value();
    };
    // Without an open customer table and a row in it, the normal prices apply.
    const bool reseller =
        IBKundeTable->active() && !IBKundeTable->isEmpty() &&
        IBKundeTable->fieldByName(QStringLiteral("RESELLERPREISE"))->asString() == QLatin1String("j");
    IBVirtHostsTable->setValue(QStringLiteral("PREIS_VK_PRO_MONAT"),
                               type(reseller ? "PREIS_VK_RESELLER" : "PREIS_VK"));
    IBVirtHostsTable->setValue(QStringLiteral("EINRICHTUNGSKOSTEN"),
                               type(reseller ? "PREIS_EINRICHTUNG_VK_RESELLER" : "PREIS_EINRICHTUNG_VK"));
    IBVirtHostsTable->setValue(QStringLiteral("MINDESTVERTRAGSLAUFZEIT_MONATE"),
                               type("MINDESTVERTRAGSLAUFZEIT_MONATE"));
    IBVirtHostsTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"), type("ZAHLUNGSINTERVALL"));
    Q_EMIT marginsChanged();
}

// The base step comes first, as the interval and the reseller flag are read from the customer
// table afterwards.
void TdmVirtHostsVerwaltung::TakeCustomer(int kundenNr) {
    TdmVertragsBasis::TakeCustomer(kundenNr);
    if (IBKundeTable->active() && !IBKundeTable->isEmpty())
        IBVirtHostsTable->setValue(QStringLiteral("ZAHLUNGSINTERVALL"),
                                   IBKundeTable->fieldByName(QStringLiteral("ZAHLUNGSINTERVALL"))->value());
    // Comes last because the price level depends on the customer. If a storage type is found and
    // no question is refused, that type's payment interval replaces the one just taken from the
    // customer.
    TakeSalePrices();
}

// Keeps the cancellation date through a step that ends without the contract being cancelled: the
// date is noted first, and put back unless GEKUENDIGT is 'j' after the base has run.
void TdmVirtHostsVerwaltung::SetCancelled(bool ticked) {
    if (CancelGuard() || !IBVirtHostsTable->isEditing()) return;
    db::Field* date = F(QStringLiteral("KUENDIGUNG_DATUM"));
    const QVariant before = date->value();
    TdmVertragsBasis::SetCancelled(ticked);
    if (F(QStringLiteral("GEKUENDIGT"))->asString() != QLatin1String("j")) date->setValue(before);
}

// A number below 1 means no customer and throws before the mailbox is touched. Otherwise the
// mailbox is put into edit if necessary and stays there; nothing is posted here.
void TdmVirtHostsVerwaltung::TakeMailboxCustomer(int kundenNr) {
    if (kundenNr < 1) throw db::Error(S("Ausgewählte Person / Firma ist nicht als Kunde markiert!"), 0, {});
    if (!IBPOP3Table->isEditing()) IBPOP3Table->edit();
    IBPOP3Table->setValue(QStringLiteral("KUNDENNR"), kundenNr);
}

// A one-time copy into a host being edited; later changes to VERZEICHNISNAME are not followed.
void TdmVirtHostsVerwaltung::CopyDirectoryName() {
    if (!IBVirtHostsTable->isEditing()) return;
    IBVirtHostsTable->setValue(QStringLiteral("ZEIGTAUFVERZEICHNIS"),
                               F(QStringLiteral("VERZEICHNISNAME"))->value());
}

// Answers 0 whenever there is no host, no storage type or no matching row, so callers need no
// check of their own.
int TdmVirtHostsVerwaltung::IncludedTraffic() const {
    if (!IBVirtHostsTable->active() || !IBSpeicherplatzTable->active()) return 0;
    // A table can be empty and still have a current row, namely the first host being inserted. The
    // same test guards the field reads in ReopenTrafficPackages and FtpUrl.
    if (IBVirtHostsTable->isEmpty() && !IBVirtHostsTable->isEditing()) return 0;
    const QVariant id = F(QStringLiteral("SPEICHERPLATZID"))->value();
    if (id.isNull()) return 0;
    // A lookup instead of a locate, so reading the allowance does not move the cursor of the
    // storage type list.
    return IBSpeicherplatzTable
        ->lookup(QStringLiteral("SPEICHERPLATZID"), {id}, QStringLiteral("INKL_TRAFFIC_PRO_MONAT_IN_MB"))
        .toInt();
}

// The query is closed before its parameter changes and then run anew for the current customer. No
// host or no customer becomes 0, which leaves the general packages.
void TdmVirtHostsVerwaltung::ReopenTrafficPackages() {
    if (!Database() || !IBVirtHostsTable->active()) return;
    qryTrafficPakete->close();
    const QVariant kunde = IBVirtHostsTable->isEmpty() && !IBVirtHostsTable->isEditing()
                               ? QVariant(0)
                               : F(QStringLiteral("KUNDE"))->value();
    qryTrafficPakete->setParam(QStringLiteral("Kunde"), kunde.isNull() ? QVariant(0) : kunde);
    qryTrafficPakete->open();
    qryTrafficPakete->last();
}

// ---- domains -----------------------------------------------------------------------------------

void TdmVirtHostsVerwaltung::RefreshDomainLists(bool open) {
    if (!Database() || !IBVirtHostsTable->active()) return;
    // Keeps the domain queries closed until someone asks for them with open set. Once any one of
    // the three is open, all three are run again.
    if (!open && !qryHauptdomain->active() && !qryAliase->active() && !qryFreieDomains->active()) return;
    const int host = CurrentKey();
    for (db::Query* q : {qryHauptdomain, qryAliase}) {
        q->close();
        q->setParam(QStringLiteral("VHostID"), host);
        q->open();
    }
    // The place is kept by row number, not by domain. After row 3 of 5 is assigned, the next
    // domain moves up and is selected; after row 5 of 5 only 4 remain, so the last one is taken.
    const int row = qryFreieDomains->active() ? qryFreieDomains->recNo() : 0;
    qryFreieDomains->close();
    qryFreieDomains->open();
    // The list keeps its place where that row still exists.
    if (row > 0 && row <= qryFreieDomains->recordCount())
        qryFreieDomains->setRecNo(row);
    else if (row > 0)
        qryFreieDomains->last();
}

// Used with two pairs of values: a host with type 2 assigns the domain, host 0 with type 0 frees
// it. Open queries do not see the change by themselves, so every caller refreshes the lists
// afterwards.
void TdmVirtHostsVerwaltung::SetDomain(int domainId, int hostId, int type) {
    db::Sql q(Database(), Database()->defaultTransaction());
    q.setSql(
        QStringLiteral("update domaindaten set VirtHostID = :HOST, DomainTyp = :TYP Where DomainID = :ID"));
    q.setParam(QStringLiteral("HOST"), hostId);
    q.setParam(QStringLiteral("TYP"), type);
    q.setParam(QStringLiteral("ID"), domainId);
    q.execute();
}

void TdmVirtHostsVerwaltung::MainDomainChosen() {
    db::Field* main = F(QStringLiteral("HAUPTDOMAIN"));
    // Clearing the main domain changes no assignment; only a real domain number is written.
    if (main->isNull() || main->asInteger() == 0) return;
    SetDomain(main->asInteger(), F(QStringLiteral("VIRTUELLEHOSTID"))->asInteger(), 2);
    RefreshDomainLists();
}

void TdmVirtHostsVerwaltung::AssignAlias() {
    // Works on the current row of the free list, so an empty or closed list leaves nothing to
    // assign.
    if (!qryFreieDomains->active() || qryFreieDomains->isEmpty()) return;
    SetDomain(qryFreieDomains->value(QStringLiteral("DOMAINID")).toInt(),
              F(QStringLiteral("VIRTUELLEHOSTID"))->asInteger(), 2);
    RefreshDomainLists();
}

void TdmVirtHostsVerwaltung::RemoveAlias() {
    if (!qryAliase->active() || qryAliase->isEmpty()) return;
    // Type 0 puts the domain back among the free ones, where any host can take it.
    SetDomain(qryAliase->value(QStringLiteral("DOMAINID")).toInt(), 0, 0);
    RefreshDomainLists();
}

// ---- list, search, filters ---------------------------------------------------------------------

QString TdmVirtHostsVerwaltung::ListLine(const QString& displayName, const QString& domain,
                                         const QString& login) {
    // Built from the back, so a missing part takes its comma with it: "Name, example, web12"
    // becomes "Name, web12" without a domain.
    QString line = login;
    if (!domain.isEmpty()) line = domain + QStringLiteral(", ") + line;
    if (!displayName.isEmpty()) line = displayName + QStringLiteral(", ") + line;
    return line;
}

// The index select writes these columns in mixed case; unquoted names come back from the database
// in capitals, as used here.
QString TdmVirtHostsVerwaltung::IndexLine(db::DataSet& index) const {
    return ListLine(index.fieldByName(QStringLiteral("DISPLAYNAME"))->asString(),
                    index.fieldByName(QStringLiteral("DOMAINNAME_PLUS_ENDUNG"))->asString(),
                    index.fieldByName(QStringLiteral("BENUTZER"))->asString());
}

// Builds one condition from the filled search fields, all of which must match; with none filled it
// is empty. Typed text goes into params, and the SQL gets only the placeholder for it.
QString TdmVirtHostsVerwaltung::SearchCondition(const TVirtHostSuche& search,
                                                QMap<QString, QVariant>& params) {
    QStringList parts;
    if (!search.login.isEmpty()) {
        // BuildStartingWithCondition quotes the value itself; a bound parameter is used instead.
        parts << QStringLiteral("(UPPER(v.BENUTZER) STARTING WITH %1)")
                     .arg(AddSearchParam(params, UpperCaseForSearch(search.login)));
    }
    if (!search.kundenNr.isEmpty())
        parts << NumericPrefixCondition(QStringLiteral("v.KUNDE"), search.kundenNr, params);
    // An exists test instead of a join, so a host with several matching domains is listed once.
    // The main domain counts even when its VIRTHOSTID names no host or another one.
    if (!search.domain.isEmpty())
        parts << QStringLiteral(
                     "(exists (select 1 from DOMAINDATEN D2 where (D2.VIRTHOSTID = v.VIRTUELLEHOSTID "
                     "or D2.DOMAINID = v.HAUPTDOMAIN) and upper(D2.DOMAINNAME_PLUS_ENDUNG) starting "
                     "with %1))")
                     .arg(AddSearchParam(params, UpperCaseForSearch(search.domain)));
    // Company and name match anywhere in the text, login and domain only from the start: "shop"
    // finds the company "Workshop" but not the login "myshop".
    if (!search.firma.isEmpty())
        parts << QStringLiteral("(upper(a.FIRMA) containing %1)")
                     .arg(AddSearchParam(params, UpperCaseForSearch(search.firma)));
    if (!search.name.isEmpty())
        parts << QStringLiteral("(upper(a.NAME) containing %1)")
                     .arg(AddSearchParam(params, UpperCaseForSearch(search.name)));
    QString condition;
    // Brackets what has been gathered before adding the next part: a, b, c grow to "(a) and b" and
    // then "((a) and b) and c".
    for (const QString& p : parts)
        condition = condition.isEmpty() ? p : QStringLiteral("(") + condition + QStringLiteral(") and ") + p;
    return condition;
}

void TdmVirtHostsVerwaltung::Search(const TVirtHostSuche& search) {
    // A search during an edit is ignored, since it would move away from the host being changed.
    if (IBVirtHostsTable->isEditing()) return;
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(search, params);
    ApplySearch(condition, params);
}

// Switched on, only hosts with AccountAktiv 'n' are listed. The condition is passed alone, not
// combined with an earlier search. The key is noted before the list is rebuilt so the host can be
// found again, if it is still in it.
void TdmVirtHostsVerwaltung::HideActive(bool on) {
    RememberKey();
    ApplySearch(on ? QStringLiteral("v.AccountAktiv='n'") : QString());
    if (RememberedKey() != 0) ibqryIndex->locate(QStringLiteral("VIRTUELLEHOSTID"), RememberedKey());
}

// Each pair is purchase price first, sale price second, and the order carries that meaning. The
// list is static, so the returned reference stays valid.
const QList<QPair<QString, QString>>& TdmVirtHostsVerwaltung::MarginColumns() {
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("PREIS_EK_PRO_MONAT"), QStringLiteral("PREIS_VK_PRO_MONAT")},
        {QStringLiteral("EINRICHTUNGSKOSTEN_EK"), QStringLiteral("EINRICHTUNGSKOSTEN")}};
    return columns;
}

// ---- tools -------------------------------------------------------------------------------------

void TdmVirtHostsVerwaltung::ReorganisePrices() {
    // Thrown outside the try block on purpose: a lock that was not obtained must not be released
    // in the handler.
    if (!LockTable(*Database(), QStringLiteral("VIRTUELLEHOSTS"), QStringLiteral("virtuellehostid")))
        throw db::Error(S("VHosts werden gerade von einem anderen Benutzer bearbeitet!"), 0, {});
    try {
        db::Sql q(Database(), Database()->defaultTransaction());
        q.setSql(QStringLiteral("EXECUTE PROCEDURE SP_REORG_VHOST_PREISE"));
        q.execute();
        // The procedure changes prices in the database, so an open table has to be read again.
        // Being inside the try block, a failing refresh releases the lock too.
        if (IBVirtHostsTable->active()) IBVirtHostsTable->refresh();
    } catch (...) {
        UnlockTable(*Database(), QStringLiteral("VIRTUELLEHOSTS"));
        throw;
    }
    UnlockTable(*Database(), QStringLiteral("VIRTUELLEHOSTS"));
}

// Returns no address when the domain is unusable and puts the reason in error, which may be null.
std::optional<QUrl> TdmVirtHostsVerwaltung::FtpUrl(const QString& mainDomain, QString* error) const {
    auto refuse = [error](const QString& why) -> std::optional<QUrl> {
        if (error) *error = why;
        return std::nullopt;
    };
    const QString name = mainDomain.trimmed();
    const QString invalid = S("Die Hauptdomain \"%1\" ist kein gültiger Rechnername.").arg(name);
    if (name.isEmpty()) return refuse(S("Der virtuelle Host hat keine Hauptdomain."));
    QString host;
    try {
        // International names need their ASCII form for a host: "bücher" becomes "xn--bcher-kva".
        host = DomainToPunycode(name);
    } catch (const EPunycodeError&) {
        return refuse(invalid);
    }
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    // In strict mode an unacceptable name leaves the host empty instead of being repaired, which
    // the next check catches.
    url.setHost(host, QUrl::StrictMode);
    if (url.host().isEmpty() || !url.isValid()) return refuse(invalid);
    // The login is the user name only: "@", "/" or ":" in it cannot move the target.
    const QString login =
        IBVirtHostsTable->active() && (!IBVirtHostsTable->isEmpty() || IBVirtHostsTable->isEditing())
            ? F(QStringLiteral("BENUTZER"))->asString()
            : QString();
    // Decoded mode takes the login literally, so a "%40" in it stays these three characters.
    // Without a login the address has no user part, and no password is added in either case.
    if (!login.isEmpty()) url.setUserName(login, QUrl::DecodedMode);
    return url;
}
