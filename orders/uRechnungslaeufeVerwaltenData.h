#pragma once
// The invoice runs and the undo of the latest one, without widgets. The list lives on the main
// transaction; the run's vouchers and the whole undo on the module's own no-wait transaction:
// run and table lock, voucher locks, cancellations, voucher deletes, the run row and its outbox
// e-mails are committed together or not at all, and every lock ends with that transaction.
//
// A run still being billed holds its uncommitted LOCKS row (SP_LOCK_TABLE on RECHNUNGSLAEUFE);
// the undo takes the same row, so neither starts while the other works.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace db {
class Database;
class Query;
class Transaction;
} // namespace db
namespace dbctrls {
class DataSource;
}

class TdmRechnungslaeufeVerwalten : public QObject {
    Q_OBJECT
public:
    explicit TdmRechnungslaeufeVerwalten(QObject* owner = nullptr);
    ~TdmRechnungslaeufeVerwalten() override;

    // Runs with at least one invoice, newest first, with their invoice count B_COUNT.
    db::Query* IBRechnungsLaeufeQuery;
    dbctrls::DataSource* dsRechnungsLaeufe;
    // The vouchers of the list's current run.
    db::Query* ibtblRechnungen;
    dbctrls::DataSource* dsRechnungen;

    db::Database* Database() const { return m_database; }
    db::Transaction* Transaction() const { return m_transaction; }
    void SetDatabase(db::Database* database);
    // Opens the list on its first row, and the run's vouchers.
    void OpenData();
    bool LaeufeVorhanden() const;

    // Undoes the latest run, whichever row is shown: asks first, refuses with a message when the
    // runs or one of its vouchers are held elsewhere or a check fails. True when undone. An
    // error rolls everything back and rises.
    bool LaufStornieren();

private:
    // Why the run's invoices cannot be undone (each text names its vouchers); empty: none.
    QStringList Pruefungen(int laufId);
    // The run's invoices with payments on their open items ("Beleg 700001 (50,00)"), which the
    // cancellation deletes with the item.
    QStringList BezahlteRechnungen(int laufId);
    bool Sperren();
    // Locks every voucher of the run in the module's transaction; false when one is held.
    bool BelegeSperren(const QList<int>& belege);
    void BelegeFreigeben(const QList<int>& belege);
    QList<int> Belege(int laufId);
    // The undo under the locks; false when refused or not confirmed (nothing written).
    bool Rueckgaengig();
    void Ausfuehren(int laufId, const QList<int>& belege);
    void Abbrechen();

    QPointer<db::Database> m_database;
    db::Transaction* m_transaction;
};
