#pragma once
// The open-items unit's data: OFFENEPOSTEN newest first with the current item's payments,
// dunning log and customer, and the rules of an item being edited. The window binds to the
// sources here; other windows and runs create the module alone.
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>

namespace db {
class Database;
class DataSet;
class Field;
class Query;
class Table;
} // namespace db
namespace dbctrls {
class DataSource;
}

// What the clerk typed into the search panel; empty values take no part.
struct TOPSuche {
    QString belegNr, kundenNr, firma, name;
    bool mitDatum = false; // the date box ticked
    QDate belegDatum;
    bool abgeschlosseneAusblenden = false; // "Abgeschlossene ausblenden"
};

class TdmOffenePostenVerwaltung : public QObject {
    Q_OBJECT
public:
    explicit TdmOffenePostenVerwaltung(QObject* owner = nullptr);
    ~TdmOffenePostenVerwaltung() override;

    db::Table* IBOffenePostenTable;
    dbctrls::DataSource* OffenePostenDataSource;
    db::Query* ibdsZahlungen;
    dbctrls::DataSource* dsZahlungen;
    db::Query* ibqryMahnstufen;
    dbctrls::DataSource* dsMahnstufen;
    db::Table* IBAdressenTable;
    db::Query* ibqryMahnArt;
    db::Table *IBZahlungsartenTable, *IBWaehrungenTable;
    dbctrls::DataSource *dsZahlungsarten, *dsWaehrungen;

    db::Database* Database() const { return m_database; }
    void SetDatabase(db::Database* database);
    // Opens the item table (main transaction) and the lists that follow it.
    void OpenData();

    // The filter of the search panel; quotes in the typed texts doubled.
    static QString SearchCondition(const TOPSuche& search);
    // One row of the compact list: date, company (or the name when it is empty), amount and
    // payment type, joined by ", ".
    static QString CompactLine(const QDate& belegDatum, const QString& firma, const QString& name,
                               double betrag, const QString& zahlungsart);
    // "Betrag abzgl. Skonto: %.2f" of the current item, empty without a discount.
    QString SkontoText() const;
    // Whether the current item may go onto the credit account: a customer's credit note, open,
    // not being edited.
    bool CanBookOntoCreditAccount() const;
    // Books the current credit note onto the customer's credit account and rereads the item.
    void BookOntoCreditAccount();
    // Why the current item may not be deleted; empty when it may.
    QString DeleteRefusal() const;
    // Deletes the current payment (the triggers recompute the item); returns the notice to show
    // when none is left, else empty.
    QString DeleteCurrentPayment();
    // Copies a chosen address into the item being edited; refuses one without customer number.
    void TakeCustomer(db::DataSet& address);

Q_SIGNALS:
    void skontoChanged(const QString& text);

private:
    void NewRecord(db::DataSet& ds);
    void BeforePost(db::DataSet& ds);
    void InstallFieldRules();
    void LocateRemembered();
    db::Field* F(const char* name) const;

    db::Database* m_database = nullptr;
    QVariant m_rememberedOpnr;
    bool m_rulesInstalled = false;
    bool m_copying = false;
};
