#pragma once
// Services and contracts sold from the service catalogue (DIENSTLEISTUNGSDATEN): the list by
// customer and catalogue entry, the defaults of a new service, the prices taken from the
// catalogue and the customer, and the search. The invoice run and imports use this module
// alone, without the window.
#include "customers/uVertragsBasisData.h"

#include <QDate>

// What the clerk typed into the search box; empty values take no part.
struct TDienstleistungSuche {
    bool datumAktiv = false; // "Datum (F2)" ticked: the service's date equals datum
    QDate datum;
    QString kunde;          // "Kunde (F3)": the display name contains it, case-free
    QString dienstleistung; // "Dienstleistung (F4)": the catalogue entry starts with it, case-free
    QString kundenNr;       // "Kunden-Nr. (F5)": the customer number, only when an integer
};

class TdmDienstleistungVerwalten : public TdmVertragsBasis {
    Q_OBJECT
public:
    explicit TdmDienstleistungVerwalten(QObject* owner = nullptr);

    db::Table* IBDienstleistungenTable; // the base's MainTable
    dbctrls::DataSource* DienstleistungenDataSource;
    // Lookups: the catalogue by description, suppliers by company, the currencies.
    db::Table *IBKatalogTable, *IBLieferantenTable, *IBWaehrungenTable;
    dbctrls::DataSource *dsKatalog, *dsLieferanten, *dsWaehrungenAlle;

    // The list line: date, display name, catalogue entry; "undefiniert" for a missing one.
    static QString ListLine(const QString& datum, const QString& displayName, const QString& bezeichnung);
    QString IndexLine(db::DataSet& index) const override;

    // The combined condition with its parameters; onlyContracts adds "contracts only".
    static QString SearchCondition(const TDienstleistungSuche& search, bool onlyContracts,
                                   QMap<QString, QVariant>& params);
    // Lists the rows the search finds (with "Nur Verträge anzeigen" as set).
    void Search(const TDienstleistungSuche& search);
    // The search box closed: no search values any more, relisted on the current row.
    void ClearSearchValues();
    // "Nur Verträge anzeigen": relists with the last search, on the current row where it stays.
    void SetOnlyContracts(bool on);
    bool OnlyContracts() const { return m_onlyContracts; }

    // The customer taken over: his booking interval, then the sale prices.
    void TakeCustomer(int kundenNr) override;
    // A catalogue entry chosen: contract flag, interval and minimum term, the purchase prices
    // (asked before overwriting any that are not 0) and the sale prices.
    void CatalogueChosen();
    // The sale prices of the catalogue entry, the reseller columns for a reseller customer.
    void TakeSalePrices();
    // Whether the current row is a contract, and whether its catalogue entry is bought in.
    bool IsContract() const;
    bool CatalogueBoughtIn() const;

private:
    void NewService(db::DataSet& ds);
    bool LocateCatalogue() const;
    void Relist(bool keepPosition);
    bool m_fieldRulesInstalled = false;
    bool m_onlyContracts = false;
    TDienstleistungSuche m_search;
};
