/*
 * Supplies the redirect rows and what hangs on them in a chain: the redirect leads to its domain,
 * and the domain leads to its customer. The base class does the listing, searching and key
 * handling from the description that RedirectArt returns. Handlers on the main table reopen the
 * data after a post or a delete. OpenData has to renew the customer table last, because it depends
 * on the domain table.
 */
#include "customers/uRedirectsVerwaltenData.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"

namespace {
TVertragsArt RedirectArt() {
    TVertragsArt a;
    a.tableName = QStringLiteral("REDIRECTDATEN");
    a.keyField = QStringLiteral("DOMAINID");
    // The customer is the domain's: the base's customer table is moved onto the domain below.
    a.customerField = QStringLiteral("KUNDENNR");
    a.changelogName = QStringLiteral("Redirectdaten");
    // The left join keeps a redirect in the list even when its domain row is gone. Search builds
    // its condition on the alias D, so the two must change together.
    a.indexSql = QStringLiteral("select R.DOMAINID, D.DOMAINNAME_PLUS_ENDUNG\n"
                                "from REDIRECTDATEN R left join DomainDaten D on (R.DOMAINID  = D.DOMAINID)\n"
                                "order by D.DOMAINNAME_PLUS_ENDUNG");
    return a;
}
} // namespace

TdmRedirectsVerwalten::TdmRedirectsVerwalten(QObject* owner) : TdmVertragsBasis(owner, RedirectArt()) {
    setObjectName(QStringLiteral("dmRedirectsVerwalten"));
    IBRedirectTable = MainTable;
    IBRedirectTable->setObjectName(QStringLiteral("IBRedirectTable"));
    RedirectDataSource = MainDataSource;
    RedirectDataSource->setObjectName(QStringLiteral("RedirectDataSource"));
    IBDomainTable = new db::Table(this);
    IBDomainTable->setObjectName(QStringLiteral("IBDomainTable"));
    IBDomainTable->setTableName(QStringLiteral("DOMAINDATEN"));
    IBDomainTable->setMasterSource(IBRedirectTable, QStringLiteral("DOMAINID"), QStringLiteral("DOMAINID"));
    IBDomainTable->setReadOnly(true);
    dsDomain = new dbctrls::DataSource(this, IBDomainTable);
    // Replaces the base's link: the customer number is looked up in the domain row, not in
    // REDIRECTDATEN.
    IBKundeTable->setMasterSource(IBDomainTable, QStringLiteral("KUNDENNR"), QStringLiteral("KUNDENNR"));

    // The key is noted before the post so that the reopening afterwards can return to the same
    // row.
    IBRedirectTable->beforePost.add([this](db::DataSet&) { RememberKey(); });
    IBRedirectTable->afterPost.add([this](db::DataSet&) { ReopenOnRememberedKey(); });
    IBRedirectTable->beforeDelete.add([this](db::DataSet& ds) {
        // The domain stays, parked.
        db::Sql q(Database(), ds.transaction());
        // Done before the delete, while the row's DOMAINID can still be read, and in the same
        // transaction, so that both changes are committed or rolled back together.
        q.setSql(QStringLiteral("UPDATE DOMAINDATEN SET DOMAINTYP = 0 WHERE DOMAINID = :ID"));
        q.setParam(QStringLiteral("ID"), ds.fieldByName(QStringLiteral("DOMAINID"))->value());
        q.execute();
    });
    IBRedirectTable->afterDelete.add([this](db::DataSet&) {
        // The noted key belongs to the deleted row and must be dropped before reopening.
        ForgetKey();
        ReopenOnRememberedKey();
    });
    IBRedirectTable->afterOpen.add([](db::DataSet& ds) {
        // At least two and at most five decimals: 5 shows as 5.00 and 1.2345 keeps all four.
        for (const char* f : {"PREIS_VK_PRO_MONAT", "PREIS_EK_PRO_MONAT"})
            ds.fieldByName(QLatin1String(f))->setDisplayFormat(QStringLiteral("#######0.00###"));
    });
}

void TdmRedirectsVerwalten::OpenData(bool openIndex) {
    TdmVertragsBasis::OpenData(openIndex);
    // The customer follows the domain, which opened after it.
    if (IBKundeTable->active()) IBKundeTable->close();
    IBKundeTable->open();
}

void TdmRedirectsVerwalten::Search(const QString& domainName) {
    if (domainName.isEmpty()) {
        ApplySearch(QString());
        return;
    }
    // STARTING WITH compares a plain prefix, so a % or _ in the text is no wildcard. The text is
    // bound as typed: "exam" finds example.com.
    ApplySearch(QStringLiteral("D.DomainName_plus_Endung starting with :NAME"),
                {{QStringLiteral("NAME"), domainName}});
}

// Empty when the domain table is closed or the redirect has no domain row; the window keeps its
// browser action disabled then.
QString TdmRedirectsVerwalten::DomainName() const {
    if (!IBDomainTable->active() || IBDomainTable->isEmpty()) return {};
    return IBDomainTable->value(QStringLiteral("DOMAINNAME_PLUS_ENDUNG")).toString();
}
