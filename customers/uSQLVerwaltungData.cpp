/*
 * Holds the SQL accounts with their virtual host and, through the host, their customer. Handlers
 * on the account table fill in new rows, copy the host's payment interval before a post and reopen
 * the data afterwards. The window calls BillingClicked and SetCancelled for clicks, and both act
 * only while a row is being edited. A search is turned into a condition with bound parameters and
 * handed to the base.
 */
#include "customers/uSQLVerwaltungData.h"

#include "core/uQuandrelControls.h"
#include "core/uSearchConditions.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/SysUtils.h"

#include <QDateTime>

namespace {
TVertragsArt SQLArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("SQLDATEN");
    a.keyField = QStringLiteral("SQLID");
    // The customer is the host's: the customer table hangs on the host (see below).
    a.customerField = QStringLiteral("KUNDE");
    a.changelogName = QStringLiteral("Sqldaten");
    // The left join keeps accounts that name no existing host. SearchCondition relies on the alias
    // S, and IndexLine reads BENUTZER, SQL_LOGIN and SQL_DATENBANK by name, so these must stay in
    // the statement.
    a.indexSql = QStringLiteral("select S.SQLID, S.SQL_DATENBANK, S.SQL_LOGIN, V.BENUTZER\n"
                                "from SQLDATEN  S left join VIRTUELLEHOSTS V on (S.VIRTUELLERHOST = "
                                "V.VIRTUELLEHOSTID)\n"
                                "ORDER BY V.BENUTZER, S.SQL_DATENBANK, S.SQL_LOGIN");
    a.purchaseCurrencyField.clear();
    return a;
}
} // namespace

TdmSQLAccountsVerwalten::TdmSQLAccountsVerwalten(QObject* owner) : TdmVertragsBasis(owner, SQLArt()) {
    setObjectName(QStringLiteral("dmSQLAccountsVerwalten"));
    IBSQLTable = MainTable;
    IBSQLTable->setObjectName(QStringLiteral("IBSQLTable"));
    SQLDataSource = MainDataSource;
    SQLDataSource->setObjectName(QStringLiteral("SQLDataSource"));
    DeclareSecretField(*IBSQLTable, QStringLiteral("SQL_PASSWORT"));

    IBVHostTable = new db::Table(this);
    IBVHostTable->setObjectName(QStringLiteral("IBVHostTable"));
    IBVHostTable->setTableName(QStringLiteral("VIRTUELLEHOSTS"));
    IBVHostTable->setMasterSource(IBSQLTable, QStringLiteral("VIRTUELLERHOST"),
                                  QStringLiteral("VIRTUELLEHOSTID"));
    IBVHostTable->setReadOnly(true);
    dsVHost = new dbctrls::DataSource(this, IBVHostTable);
    IBKundeTable->setMasterSource(IBVHostTable, QStringLiteral("KUNDE"), QStringLiteral("KUNDENNR"));

    // A second table on the same data: IBVHostTable is limited by its master link to the current
    // account's host, while the selection list needs all hosts, sorted by BENUTZER.
    IBVHostsLookup = new db::Table(this);
    IBVHostsLookup->setObjectName(QStringLiteral("IBVHostsLookup"));
    IBVHostsLookup->setTableName(QStringLiteral("VIRTUELLEHOSTS"));
    IBVHostsLookup->setIndexFieldNames(QStringLiteral("BENUTZER"));
    IBVHostsLookup->setReadOnly(true);
    dsVHostsLookup = new dbctrls::DataSource(this, IBVHostsLookup);

    IBSQLTable->onNewRecord.add([this](db::DataSet& ds) { NewAccount(ds); });
    IBSQLTable->beforePost.add([this](db::DataSet& ds) {
        RememberKey();
        // While the account is coupled, the host's interval wins at every post. If the row holds 1
        // and the host 12, 12 is stored. Without a host the interval becomes null.
        if (ds.fieldByName(QStringLiteral("ZAHLUNGSINTERVALL_KOPPELN"))->asString() == QLatin1String("j"))
            ds.setValue(QStringLiteral("ZAHLUNGSINTERVALL"), HostInterval());
    });
    IBSQLTable->afterPost.add([this](db::DataSet&) {
        // A new account's key comes back from the database with the post.
        RememberKey();
        ReopenOnRememberedKey();
    });
    IBSQLTable->afterDelete.add([this](db::DataSet&) {
        // The key of a deleted row must not be searched for when the data reopens.
        ForgetKey();
        ReopenOnRememberedKey();
    });
    IBSQLTable->beforeCancel.add([this](db::DataSet&) { RememberKey(); });
    // The host named as it is typed brings its customer at once.
    connect(IBSQLTable, &db::DataSet::fieldChanged, this, [this](db::Field* f) {
        // Other fields do not affect the link, and a closed host table is left closed.
        if (!f || f->fieldName() != QLatin1String("VIRTUELLERHOST") || !IBVHostTable->active()) return;
        IBVHostTable->close();
        IBVHostTable->open();
        // The customer table comes second because its link reads the host row that has just been
        // loaded.
        if (IBKundeTable->active()) {
            IBKundeTable->close();
            IBKundeTable->open();
        }
    });
    IBSQLTable->afterOpen.add([](db::DataSet& ds) {
        // Prices show two to five decimals: 3.5 as 3.50, 0.12345 in full.
        for (const char* money : {"PREIS_VK", "PREIS_EINRICHTUNG_VK"})
            ds.fieldByName(QLatin1String(money))->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
}

void TdmSQLAccountsVerwalten::NewAccount(db::DataSet& ds) {
    // Billed up to yesterday means that the first open day is today: an account entered on 15
    // March gets 14 March in both date fields.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // A new account is active but not billed until the clerk ticks the box, and it is coupled, so
    // its interval comes from the host at the first post.
    const QList<QPair<const char*, QVariant>> defaults = {{"KOSTEN_BERECHNEN", QStringLiteral("n")},
                                                          {"EINRICHTUNG_ABGERECHNET", QStringLiteral("n")},
                                                          {"ABGERECHNET_BIS", yesterday},
                                                          {"EINGERICHTET_AM", yesterday},
                                                          {"EIGENBEDARF", QStringLiteral("n")},
                                                          {"ZAHLUNGSINTERVALL_KOPPELN", QStringLiteral("j")},
                                                          {"AKTIV", QStringLiteral("j")},
                                                          {"GEKUENDIGT", QStringLiteral("n")}};
    for (const auto& [field, value] : defaults)
        ds.setValue(QLatin1String(field), value);
}

QVariant TdmSQLAccountsVerwalten::HostInterval() const {
    const QVariant host = F(QStringLiteral("VIRTUELLERHOST"))->value();
    // Without a host or a database there is nothing to ask, and the caller gets a null value.
    if (host.isNull() || !Database()) return {};
    // Asks the database directly, so the answer does not depend on IBVHostTable being open. The
    // query runs in the account table's transaction and sees what that transaction has changed.
    return db::Sql::scalar(
        Database(), IBSQLTable->transaction(),
        QStringLiteral("select ZAHLUNGSINTERVALL from VIRTUELLEHOSTS where VIRTUELLEHOSTID = :H"),
        {{QStringLiteral("H"), host}});
}

// Serves three boxes alike. It looks at the fields and not at which box was clicked, so ticking
// "Account aktiv ?" on an unbilled account changes nothing.
void TdmSQLAccountsVerwalten::BillingClicked() {
    if (!IBSQLTable->isEditing()) return;
    if (F(QStringLiteral("KOSTEN_BERECHNEN"))->asString() != QLatin1String("j")) return;
    // An account billed ahead keeps its date: the paid period is not billed twice.
    db::Field* billed = F(QStringLiteral("ABGERECHNET_BIS"));
    // On 10 June, an empty date or 30 May moves to 10 June, while 10 June itself or 31 December
    // stays.
    if (billed->isNull() || billed->asDate() < QDate::currentDate())
        billed->setValue(QDateTime::currentDateTime());
}

void TdmSQLAccountsVerwalten::SetCancelled(bool ticked) {
    if (!IBSQLTable->isEditing()) return;
    db::Field* flag = F(QStringLiteral("GEKUENDIGT"));
    // Read before the flag is overwritten, since the decision about the date compares old and new.
    const QString before = flag->asString();
    // The answer counts, not the tick: the returned text is stored, and it can differ from what
    // the clerk clicked.
    const QString now = ConfirmCancelledChange(ticked, *F(QStringLiteral("KOSTEN_BERECHNEN")));
    flag->setValue(now);
    // A declined reactivation keeps the real cancellation date.
    if (!(before == QLatin1String("j") && now == QLatin1String("j")))
        F(QStringLiteral("KUENDIGUNG_DATUM"))->setValue(QDate::currentDate());
}

QString TdmSQLAccountsVerwalten::ListLine(const QString& host, const QString& login,
                                          const QString& datenbank) {
    // Login comes before database here, although the list is sorted by database first: "web1,
    // shopuser, shopdb".
    return vcl::Format(QStringLiteral("%s, %s, %s"), {host, login, datenbank});
}

QString TdmSQLAccountsVerwalten::IndexLine(db::DataSet& index) const {
    return ListLine(index.fieldByName(QStringLiteral("BENUTZER"))->asString(),
                    index.fieldByName(QStringLiteral("SQL_LOGIN"))->asString(),
                    index.fieldByName(QStringLiteral("SQL_DATENBANK"))->asString());
}

// Joins one condition per filled field with "and"; with all three empty the result is an empty
// text. Login "adm" and host "web" give two parts, and the database is left out. The values go
// into params, which is added to and not cleared, so the caller passes in an empty map.
QString TdmSQLAccountsVerwalten::SearchCondition(const TSQLSuche& search, QMap<QString, QVariant>& params) {
    QStringList parts;
    auto prefix = [&](const QString& column, const QString& text) {
        // Both sides are put in upper case, so "Shop" also finds "shopdb". Only the column name
        // and the placeholder enter the statement text; what was typed travels as a parameter.
        parts << QStringLiteral("(upper(%1) starting with %2)")
                     .arg(column, AddSearchParam(params, UpperCaseForSearch(text)));
    };
    if (!search.login.isEmpty()) prefix(QStringLiteral("S.SQL_Login"), search.login);
    if (!search.datenbank.isEmpty()) prefix(QStringLiteral("S.SQL_Datenbank"), search.datenbank);
    if (!search.virtHost.isEmpty())
        parts << QStringLiteral("(S.VIRTUELLERHOST in (select H.VIRTUELLEHOSTID from VIRTUELLEHOSTS H where "
                                "upper(H.BENUTZER) starting with %1))")
                     .arg(AddSearchParam(params, UpperCaseForSearch(search.virtHost)));
    return parts.join(QStringLiteral(" and "));
}

void TdmSQLAccountsVerwalten::Search(const TSQLSuche& search) {
    // A search during an edit is dropped, not postponed; the texts remain in the window's fields
    // and count again at the next search.
    if (IBSQLTable->isEditing()) return;
    QMap<QString, QVariant> params;
    const QString condition = SearchCondition(search, params);
    ApplySearch(condition, params);
}
