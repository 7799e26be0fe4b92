#pragma once
// Free-standing routines the windows of every subsystem call. All run on the main thread;
// the database routines use the given database and its default transaction (IBMainTransaction).
#include "platform/vcl/Dialogs.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QAction;
class QToolButton;

namespace db {
class Database;
class DataSet;
class Error;
class Field;
class Transaction;
} // namespace db
namespace dbctrls {
class DataSource;
}
class QLabel;
class QObject;
class QWidget;

// A billing period that could never end (an interval of no months).
class EBillingPeriodError : public std::runtime_error {
public:
    explicit EBillingPeriodError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// ---- Generators and statements -------------------------------------------------------------

// "SELECT gen_id (<generator>, <step>) FROM RDB$DATABASE": step 1 draws the next value, step 0
// reads the current one. The generator name comes from the caller's code; database errors rise.
int GenId(db::Database& database, const QString& generator, int step);
// "DELETE FROM BelegPositionen WHERE BelegNr = :BelegNr", in `transaction` (null: the default one).
void DeleteVoucherPositions(db::Database& database, int voucherNumber,
                            db::Transaction* transaction = nullptr);
// Removes the CHANGELOG_CONTEXTS rows of the logged-in database user (left by a crashed client).
void DeleteOwnChangelogContexts(db::Database& database);

// ---- One-row reads of ADRESSEN (column names from the caller's code; no row: false / empty) ----

// Each flag is true when its column is 'j'.
void ReadCustomerFlags(db::Database& database, bool& flag1, bool& flag2, const QString& keyColumn,
                       const QString& column1, const QString& column2, int keyValue);
bool IsCustomerFlagSet(db::Database& database, int keyValue, const QString& keyColumn, const QString& column);
// BELEG_EMAILADRESSE for vouchers, else EMAIL.
QString GetCustomerEmail(db::Database& database, const QString& keyColumn, int keyValue, bool forVouchers);

// ---- Search and query text -----------------------------------------------------------------

// Upper case as the server's UPPER makes it for ISO8859_1 and DE_DE: a-z and the Latin-1 letters
// à..þ (umlauts included, ÷ excepted) become capitals; ß, µ and every character outside Latin-1
// stay as they are. ÿ becomes Y as under DE_DE, the collation of the names, firms, streets and
// towns that searches look in (a column without collation keeps ÿ). Compare against UPPER(column).
QString UpperCaseForSearch(const QString& text);

// Column = value pairs of a search, in order.
using SearchConditions = QList<QPair<QString, QString>>;
// "(UPPER(NAME) STARTING WITH 'MÜL') AND (ORT STARTING WITH ...)"; the value is a literal with its
// quotes doubled; case-sensitive: the column as it is and the value unchanged. Empty list: "".
QString BuildStartingWithCondition(const SearchConditions& pairs, bool caseSensitive);
// Puts "where (<condition>)" in place of the query's where clause (the first "where" anywhere in
// the text before the first "order by"), or removes it for an empty condition.
void SetWhereClause(QStringList& sqlLines, const QString& condition);
// "yyyy-MM-dd", for date literals in SQL and in file names.
QString FormatIsoDate(const QDate& date);

// ---- Privileges ----------------------------------------------------------------------------

// Lists the user tables (no views, no system tables) on which the user (upper case, as the
// server stores it) holds no UPDATE privilege granted directly. Call after each connect.
void LoadReadOnlyTables(db::Database& database, const QString& userName);
// True when the table is in that list, whatever the case of the name asked for.
bool IsTableReadOnly(const QString& tableName);

// ---- Locks: dummy updates in the database's no-wait default transaction ----------------------

// Another transaction holds the row (lock, update conflict, deadlock).
bool isLockConflict(const db::Error& e);

// "update <table> set <key> = <key> where <key> = :Value". False when another transaction holds
// the row (lock conflict, update conflict, deadlock); any other error rises. The lock is taken in
// the given transaction (a window's own one, which its post and commit then end), else in the
// default transaction.
bool LockRecord(db::Database& database, const QString& table, const QString& keyColumn,
                const QString& keyValue, db::Transaction* transaction = nullptr);
// "update <table> set <column> = <column>": every row. False on a conflict, other errors rise.
// Taken in the given transaction as LockRecord's, else in the default transaction.
bool LockTable(db::Database& database, const QString& table, const QString& column,
               db::Transaction* transaction = nullptr);
// Both commit the default transaction keeping its context: this ends every lock and makes every
// other pending change of that transaction permanent. False on a conflict, other errors rise.
bool UnlockRecord(db::Database& database, const QString& table, const QString& keyValue);
bool UnlockTable(db::Database& database, const QString& table);

// The common refusal texts, and the information dialogs (OK) that show them.
QString RecordLockedMessage(); // "Datensatz wird gerade von einem anderen Benutzer bearbeitet!"
QString TableLockedMessage();  // "Tabelle ist durch einen anderen Benutzer geperrt!"
void ShowRecordLocked();
void ShowTableLocked();

// ---- Numbers, dates and folders ------------------------------------------------------------

// x × 100 to the nearest integer, ties to even, ÷ 100.
double RoundTo2(double x);
// Interval code 0..8 to 1, 2, 3, 6, 12, 24, 36, 48, 60 months; any other code to 0.
int PaymentIntervalMonths(int code);
// The clerk's names of the interval codes 0..8 ("monatlich" ... "alle 5 Jahre") and of the
// voucher types 0..4 ("Rechnung" ... "Stornorechnung"), by code.
const QStringList& PaymentIntervalTexts();
const QStringList& VoucherTypeTexts();
// The last day of a period of `months` months from `start` (its first day): the day before the
// anchor's day of month recurs for the months-th time; in months too short for that day the
// recurrence falls on the first of the next month. Raises EBillingPeriodError for months < 1
// or an invalid date.
QDate BillingPeriodEnd(int months, const QDate& start, const QDate& anchor);
// A folder setting as an absolute local folder with a trailing "/": "\" becomes "/"; a value
// containing ":" or starting with "\" or "/" is absolute, any other (the empty one included)
// lies in the program folder, GlobalSettings.ExeDir.
QString AbsoluteDirectory(const QString& setting);

// ---- Numbers of the data-entry windows ------------------------------------------------------

// The margin in percent: 100 when the rate or the purchase price is 0, else the sale price over
// the purchase price converted into the default currency (purchase * defaultRateToEuro / rate).
double MarginPercent(double purchase, double sale, double purchaseRate, double defaultRateToEuro);

// Set while an import writes through hidden windows: they open their data at once and log
// their notices instead of asking.
extern bool ImportSilent;

// ---- Vouchers ------------------------------------------------------------------------------

// The voucher editor's captions of the types 0..4 ("Rechnung" ... "Stornorechnung") and of the
// statuses 0..1 ("Offen", "Gebucht"), by code. The overview keeps its own words (VoucherTypeTexts).
const QStringList& BelegTypTexte();
const QStringList& BelegStatusTexte();
enum BelegTyp {
    btRechnung = 0,
    btGutschrift = 1,
    btAngebot = 2,
    btAuftragsbestaetigung = 3,
    btStornorechnung = 4
};
enum BelegStatus { bsOffen = 0, bsGebucht = 1 };
// Journal actions of a voucher (object "VOU", key the voucher number).
enum BelegJournalAktion {
    jaPerMailAusgegeben = 0, // "Ausgegeben per eMail"
    jaAusgedruckt = 1,       // "Ausgedruckt"
    jaGebucht = 2,           // "Beleg gebucht"
    jaStorniert = 3,         // the cancellation reason
    jaUebernommen = 4,       // "Beleg wurde übernommen in Beleg " + number
    jaFibuExportiert = 5,    // "Ausgebucht per FiBu-Export"
    jaStornoExportiert = 6,  // "Stornorechnung ausgebucht"
};

// Sets a text field cut to its column's width, so copied master data (a 50-character firm into
// a 40-character voucher column) never makes a record unsavable. The source keeps the full text.
void SetFieldTextCut(db::Field& field, const QString& text);

// ---- Import-aware notices ------------------------------------------------------------------

// Where an import writes its log; the running import sets CurrentImporter (read only while
// ImportSilent is set).
class IImportLog {
public:
    virtual ~IImportLog() = default;
    virtual void Log(const QString& message, bool isError) = 0;
};
extern IImportLog* CurrentImporter;
// While ImportSilent is set, an OK-only notice goes into the import log (an error as an error
// line) and nothing is shown; everything else is the ordinary message dialog.
void MessageDlgOrLog(const QString& message, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons,
                     int helpContext = 0);
