#pragma once
// Class-C networks rented to customers (CLASSC_DATEN) with their registry objects: the list,
// the defaults of a new network, the last address derived from the first, the supplier's
// currency, the customer's interval and the margins. The invoice run reads what is kept here.
#include "customers/uVertragsBasisData.h"

#include <QList>
#include <QPair>

// The first and last address of a network as derived from what was typed into the first.
struct TNetzAdressen {
    bool derived = false; // false: the entry stays as typed, nothing derived
    QString von, bis;
};

class TdmClassC_Netze : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmClassC_Netze(QObject* owner = nullptr);

    db::Table* IBClassCTable; // the base's MainTable
    dbctrls::DataSource* ClassCDataSource;
    // Lookups: suppliers by company, the currencies.
    db::Table *IBLieferantenTable, *IBWaehrungenTable;
    dbctrls::DataSource *dsLieferanten, *dsWaehrungenAlle;

    // The panel line: "DISPLAYINDEX, company" (the name when the company is empty); a line
    // that would read ", " alone stays empty.
    static QString ListLine(const QString& displayIndex, const QString& firma, const QString& name);
    QString IndexLine(db::DataSet& index) const override;

    // Works on octets: "a.b.c.1" gives the last address "a.b.c.254"; exactly three octets
    // "a.b.c" give "a.b.c.1" to "a.b.c.255"; anything else derives nothing.
    static TNetzAdressen DeriveAddresses(const QString& firstAddress);
    // The whois query's text: with exactly three dots the network part (without the last dot
    // and what follows), else the whole text.
    static QString WhoisSearchText(const QString& firstAddress);

    // The customer taken over: also his default payment interval.
    void TakeCustomer(int kundenNr) override;
    // The margin labels: purchase and sale columns, monthly, reseller, set-up, reseller set-up.
    static const QList<QPair<QString, QString>>& MarginColumns();

private:
    void NewNetwork(db::DataSet& ds);
    void FirstAddressEntered();
    void SupplierChosen();
    bool m_fieldRulesInstalled = false;
    bool m_deriving = false;
};
