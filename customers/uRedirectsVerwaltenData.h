#pragma once
// The redirect unit's data: REDIRECTDATEN listed by domain name, each row with its domain and
// the domain's customer (read only). Redirect rows are made by the domain window when a domain is
// saved as "Redirect"; here they are edited and deleted, a deleted one parking its domain.
#include "customers/uVertragsBasisData.h"

class TdmRedirectsVerwalten : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmRedirectsVerwalten(QObject* owner = nullptr);

    db::Table* IBRedirectTable; // the base's MainTable
    dbctrls::DataSource* RedirectDataSource;
    db::Table* IBDomainTable; // the redirect's domain
    dbctrls::DataSource* dsDomain;

    void OpenData(bool openIndex = true) override;
    // "Domainname(F2)": the list restricted to names starting with the text (bound).
    void Search(const QString& domainName);
    QString DomainName() const;
};
