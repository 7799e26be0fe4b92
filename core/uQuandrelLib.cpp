/*
 * Shared helpers that build and run small SQL statements, edit query text, take and release row
 * locks, and compute dates, margins and captions by code. Names placed into the generator, address
 * and lock statements first pass one identifier check, while key values are bound, formatted from
 * integers or quoted. A lock is a dummy update that lasts until its transaction ends; a conflict
 * comes back as false and other database errors rise. State kept between calls is the read-only
 * table list, which LoadReadOnlyTables must fill before IsTableReadOnly means anything, and the
 * two import globals that steer MessageDlgOrLog.
 */
#include "core/uQuandrelLib.h"

#include "core/uGlobalSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/SysUtils.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>

#include <cfenv>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// The tables the logged-in user may only read; filled by LoadReadOnlyTables.
QStringList& readOnlyTables() {
    // One list for the whole process, created on first use. The reference is writable so that
    // LoadReadOnlyTables refills the same list IsTableReadOnly searches.
    static QStringList list;
    return list;
}

// Names formatted into statements come from the program's code; anything but a plain
// identifier there is a fault of the caller, refused before it reaches the server.
const QString& requireIdentifier(const QString& name) {
    // Accepts a bare name such as RDB$DATABASE or a double-quoted one such as "iso code". A
    // qualified name like A.KUNDENNR is refused because of its dot. The argument itself is
    // returned, so the check can stand inside an arg() call.
    static const QRegularExpression plain(QStringLiteral("^([A-Za-z_][A-Za-z0-9_$]*|\"[^\"]+\")$"));
    if (!plain.match(name).hasMatch())
        throw db::Error(QStringLiteral("Ungültiger Name in einer SQL-Anweisung: \u201E%1\u201C").arg(name), 0,
                        {});
    return name;
}

// Makes an SQL string literal: O'Neil becomes 'O''Neil'. The copy is needed because replace()
// changes the string it is called on.
QString quoted(const QString& value) {
    return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// Only a lock conflict turns into false, so a caller can show the "locked" notice without hiding a
// broken statement. True means that the statement ran, not that a row matched: a key that doesn't
// exist also gives true. withKey must agree with the text, since the table-wide update has no
// :Value to bind.
bool runLockStatement(db::Database& database, const QString& text, const QString& keyValue, bool withKey,
                      db::Transaction* transaction = nullptr) {
    try {
        db::Sql q(&database, transaction);
        q.setSql(text);
        if (withKey) q.setString(QStringLiteral("Value"), keyValue);
        q.execute();
        return true;
    } catch (const db::Error& e) {
        if (isLockConflict(e)) return false;
        throw;
    }
}

// Ends the locks taken in the default transaction. After a false the commit didn't happen, so the
// caller must not treat its changes as stored.
bool commitDefaultRetaining(db::Database& database) {
    db::Transaction* tr = database.defaultTransaction();
    if (!tr) throw db::Error(QStringLiteral("Die Datenbank hat keine Standardtransaktion."), 0, {});
    try {
        tr->commitRetaining();
        return true;
    } catch (const db::Error& e) {
        if (isLockConflict(e)) return false;
        throw;
    }
}

// The first row of a one-row read of ADRESSEN; no row: an empty list.
QList<QVariant> readAddressRow(db::Database& database, const QStringList& columns, const QString& keyColumn,
                               int keyValue) {
    // Column names can't be bound as parameters, so each is checked before it is joined into the
    // text. The key is an int and needs no quoting. A non-empty result holds one value per
    // requested column, which is what lets callers use at(0) and at(1) after testing isEmpty().
    for (const QString& c : columns)
        requireIdentifier(c);
    db::Sql q(&database);
    q.setSql(QStringLiteral("SELECT %1 FROM Adressen WHERE (%2 = %3);")
                 .arg(columns.join(QStringLiteral(", ")), requireIdentifier(keyColumn),
                      QString::number(keyValue)));
    q.execute();
    QList<QVariant> row;
    if (q.next())
        for (int i = 0; i < q.columnCount(); ++i)
            row.append(q.value(i));
    return row;
}

// The comparison is exact: NULL, "J" and "n" all count as no.
bool isYes(const QVariant& v) {
    return !v.isNull() && v.toString() == QLatin1String("j");
}

} // namespace

// Another transaction holds the row: the only refusal a lock routine answers with false.
bool isLockConflict(const db::Error& e) {
    // The server reports a contested row under different codes depending on how the two
    // transactions met, so all three count. The lock and unlock routines share this test; a code
    // added here changes what they answer with false.
    return e.hasGds(db::gds::lock_conflict) || e.hasGds(db::gds::update_conflict) ||
           e.hasGds(db::gds::deadlock);
}

// ---- Generators and statements -------------------------------------------------------------

int GenId(db::Database& database, const QString& generator, int step) {
    const QVariant v = db::Sql::scalar(&database, nullptr,
                                       QStringLiteral("SELECT gen_id (%1, %2) FROM RDB$DATABASE")
                                           .arg(requireIdentifier(generator))
                                           .arg(step));
    // The generator is read as 64 bits and checked before narrowing, so 2147483648 raises an error
    // instead of wrapping to a negative number. The generator has already advanced by then, and a
    // rollback doesn't take a drawn value back, so gaps in the numbers are normal.
    const qint64 value = v.toLongLong();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw db::Error(
            QStringLiteral("Der Generator %1 hat den Wert %2, der über den Zahlenbereich hinausgeht.")
                .arg(generator)
                .arg(value),
            0, {});
    return int(value);
}

void DeleteVoucherPositions(db::Database& database, int voucherNumber, db::Transaction* transaction) {
    db::Sql::exec(&database, transaction,
                  QStringLiteral("DELETE FROM BelegPositionen WHERE BelegNr = :BelegNr"),
                  {{QStringLiteral("BelegNr"), voucherNumber}});
}

void DeleteOwnChangelogContexts(db::Database& database) {
    db::Sql::exec(&database, nullptr,
                  QStringLiteral("delete from changelog_contexts where user_login = user"));
}

// ---- One-row reads of ADRESSEN -------------------------------------------------------------

void ReadCustomerFlags(db::Database& database, bool& flag1, bool& flag2, const QString& keyColumn,
                       const QString& column1, const QString& column2, int keyValue) {
    const QList<QVariant> row = readAddressRow(database, {column1, column2}, keyColumn, keyValue);
    flag1 = !row.isEmpty() && isYes(row.at(0));
    flag2 = !row.isEmpty() && isYes(row.at(1));
}

bool IsCustomerFlagSet(db::Database& database, int keyValue, const QString& keyColumn,
                       const QString& column) {
    const QList<QVariant> row = readAddressRow(database, {column}, keyColumn, keyValue);
    return !row.isEmpty() && isYes(row.at(0));
}

// The voucher address has no fallback: when it is NULL or empty the result is empty, even if the
// general address is filled.
QString GetCustomerEmail(db::Database& database, const QString& keyColumn, int keyValue, bool forVouchers) {
    const QString column = forVouchers ? QStringLiteral("beleg_emailadresse") : QStringLiteral("email");
    const QList<QVariant> row = readAddressRow(database, {column}, keyColumn, keyValue);
    return row.isEmpty() ? QString() : row.at(0).toString();
}

// ---- Search and query text -----------------------------------------------------------------

QString UpperCaseForSearch(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        // The lower-case letters handled here lie 0x20 above their capitals: ü (0xFC) becomes Ü
        // (0xDC). 0xF7 is the division sign and would turn into the multiplication sign.
        // QString::toUpper would not do, because it expands ß to SS and the text would no longer
        // match the column.
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
            c = QChar(char16_t(u - 0x20));
        else if (u ==
                 0xFF) // ÿ: Latin-1 has no capital; DE_DE, the collation of names, firms and towns, gives Y
            c = QLatin1Char('Y');
    }
    return out;
}

QString BuildStartingWithCondition(const SearchConditions& pairs, bool caseSensitive) {
    QStringList parts;
    // The value is upper-cased before quoting so that it compares with UPPER(column). Both texts
    // go into a single arg() call, so a "%1" typed in a search value isn't taken for a
    // placeholder.
    for (const auto& [column, value] : pairs) {
        if (caseSensitive)
            parts.append(QStringLiteral("(%1 STARTING WITH %2)").arg(column, quoted(value)));
        else
            parts.append(QStringLiteral("(UPPER(%1) STARTING WITH %2)")
                             .arg(column, quoted(UpperCaseForSearch(value))));
    }
    return parts.join(QStringLiteral(" AND "));
}

void SetWhereClause(QStringList& sqlLines, const QString& condition) {
    static const QString crlf = QStringLiteral("\r\n");
    static const QRegularExpression orderBy(QStringLiteral("order\\s+by"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = sqlLines.join(crlf);
    const QRegularExpressionMatch m = orderBy.match(text);
    const qsizetype orderPos = m.hasMatch() ? m.capturedStart() : -1;
    qsizetype wherePos = text.indexOf(QLatin1String("where"), 0, Qt::CaseInsensitive);
    if (orderPos >= 0 && wherePos > orderPos) wherePos = -1; // behind the order by: not seen
    const qsizetype clauseEnd = orderPos >= 0 ? orderPos : text.size();
    const bool hasCondition = !condition.trimmed().isEmpty();
    const QString clause = QStringLiteral("where (") + condition + QLatin1Char(')');

    // The old clause runs from "where" to the "order by" or the end of the text, and everything in
    // between goes with it. For "select * from T where A=1 order by B" and condition C=2 the
    // result is "select * from T where (C=2)order by B"; the parenthesis keeps the two clauses
    // apart without a space.
    if (wherePos >= 0) {
        text.remove(wherePos, clauseEnd - wherePos);
        if (hasCondition) text.insert(wherePos, clause);
    } else if (hasCondition) {
        if (orderPos >= 0)
            text.insert(orderPos, clause + crlf);
        else
            text += crlf + clause;
    } else {
        // No clause to remove and none to add: the caller's lines stay exactly as they were.
        return;
    }

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // Removing a where clause that stood on the last line leaves the break before it, which
    // split() would turn into an extra empty line.
    if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast(); // a final line break ends a line
    sqlLines = lines;
}

// An invalid date gives an empty string.
QString FormatIsoDate(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- Privileges ----------------------------------------------------------------------------

void LoadReadOnlyTables(db::Database& database, const QString& userName) {
    QStringList& list = readOnlyTables();
    // Cleared first so that tables of a previously connected user don't stay listed.
    list.clear();
    db::Sql q(&database);
    // The highest of 'S' and 'U' granted on the table to the user (type 8) itself.
    q.setSql(QStringLiteral("SELECT R.RDB$RELATION_NAME AS TABLE_NAME, "
                            "  (SELECT MAX(P.RDB$PRIVILEGE) FROM RDB$USER_PRIVILEGES P "
                            "    WHERE P.RDB$RELATION_NAME = R.RDB$RELATION_NAME AND P.RDB$USER = :USER_NAME "
                            "      AND P.RDB$USER_TYPE = 8 AND P.RDB$PRIVILEGE IN ('S', 'U')) AS PRIVILEGE "
                            "FROM RDB$RELATIONS R "
                            "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND R.RDB$VIEW_BLR IS NULL "
                            "ORDER BY R.RDB$RELATION_NAME"));
    q.setString(QStringLiteral("USER_NAME"), userName);
    q.execute();
    // MAX picks 'U' over 'S' because it sorts later. A table without either grant yields NULL,
    // which reads as empty text and is therefore listed as read-only too. Names come back padded
    // with blanks, hence the trimming.
    while (q.next())
        if (q.value(1).toString().trimmed() != QLatin1String("U"))
            list.append(q.value(0).toString().trimmed());
}

bool IsTableReadOnly(const QString& tableName) {
    return readOnlyTables().contains(tableName.trimmed(), Qt::CaseInsensitive);
}

// ---- Locks ---------------------------------------------------------------------------------

bool LockRecord(db::Database& database, const QString& table, const QString& keyColumn,
                const QString& keyValue, db::Transaction* transaction) {
    return runLockStatement(database,
                            QStringLiteral("update %1 set %2 = %2 where %2 = :Value")
                                .arg(requireIdentifier(table), requireIdentifier(keyColumn)),
                            keyValue, true, transaction);
}

bool LockTable(db::Database& database, const QString& table, const QString& column,
               db::Transaction* transaction) {
    return runLockStatement(
        database,
        QStringLiteral("update %1 set %2 = %2").arg(requireIdentifier(table), requireIdentifier(column)), {},
        false, transaction);
}

// The table and key are ignored, because a single row lock can't be given back: only the end of
// the transaction releases it. A lock taken in a window's own transaction isn't touched by this.
bool UnlockRecord(db::Database& database, const QString&, const QString&) {
    return commitDefaultRetaining(database);
}

bool UnlockTable(db::Database& database, const QString&) {
    return commitDefaultRetaining(database);
}

QString RecordLockedMessage() {
    return QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!");
}

QString TableLockedMessage() {
    return QStringLiteral("Tabelle ist durch einen anderen Benutzer geperrt!");
}

void ShowRecordLocked() {
    vcl::MessageDlg(RecordLockedMessage(), vcl::MsgDlgType::Information, vcl::mbOK);
}

void ShowTableLocked() {
    vcl::MessageDlg(TableLockedMessage(), vcl::MsgDlgType::Information, vcl::mbOK);
}

// ---- Numbers, dates and folders ------------------------------------------------------------

double RoundTo2(double x) {
    // nearbyint follows the current rounding mode, which is ties-to-even unless changed.
    return std::nearbyint(x * 100.0) / 100.0;
}

const QStringList& PaymentIntervalTexts() {
    static const QStringList texts = {
        QStringLiteral("monatlich"),    QStringLiteral("alle 2 Monate"), QStringLiteral("vierteljährlich"),
        QStringLiteral("halbjährlich"), QStringLiteral("jährlich"),      QStringLiteral("alle 2 Jahre"),
        QStringLiteral("alle 3 Jahre"), QStringLiteral("alle 4 Jahre"),  QStringLiteral("alle 5 Jahre")};
    return texts;
}

const QStringList& VoucherTypeTexts() {
    static const QStringList texts = {QStringLiteral("Rechnung"), QStringLiteral("Gutschrift"),
                                      QStringLiteral("Angebot"), QStringLiteral("Auftragsbeatärigung"),
                                      QStringLiteral("Stornorechnung")};
    return texts;
}

// The positions must match PaymentIntervalTexts: code 5 is "alle 2 Jahre" and gives 24. An unknown
// code gives 0, which BillingPeriodEnd refuses.
int PaymentIntervalMonths(int code) {
    static const int months[] = {1, 2, 3, 6, 12, 24, 36, 48, 60};
    return code >= 0 && code < int(std::size(months)) ? months[code] : 0;
}

QDate BillingPeriodEnd(int months, const QDate& start, const QDate& anchor) {
    if (months < 1)
        throw EBillingPeriodError(
            QStringLiteral(
                "Der Abrechnungszeitraum kann nicht berechnet werden: das Zahlungsintervall umfasst %1 "
                "Monate, es muss mindestens einen Monat umfassen.")
                .arg(months));
    if (!start.isValid() || !anchor.isValid())
        throw EBillingPeriodError(QStringLiteral(
            "Der Abrechnungszeitraum kann nicht berechnet werden: Beginn oder Einrichtungsdatum fehlt."));
    const int anchorDay = anchor.day();
    int target = anchorDay;
    int count = 0;
    // The walk starts the day after the start, so the start never counts as a recurrence: from the
    // 10th with anchor day 15 and one month, the period ends on the 14th of the same month. The
    // target for the next day is chosen from the length of the current month. From 31 January with
    // anchor day 31, February is too short, so the target becomes 1, 1 March counts, and the
    // period ends on the last day of February.
    for (QDate d = start.addDays(1);; d = d.addDays(1)) {
        if (d.day() == target && ++count == months) return d.addDays(-1);
        target = d.daysInMonth() < anchorDay ? 1 : anchorDay;
    }
}

QString AbsoluteDirectory(const QString& setting) {
    QString programDir = GlobalSettings.ExeDir;
    // Used while the settings hold no program folder. applicationDirPath() has no trailing slash,
    // so one is added.
    if (programDir.isEmpty()) programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    if (setting.isEmpty()) return FolderSettingPath(programDir, QString());
    return FolderSettingPath(setting, programDir);
}

// Example: purchase 50 at rate 1.25 with a default rate of 1 converts to 40, and a sale at 60
// gives (60 / 40 - 1) * 100 = 50. The second zero test catches a default rate of 0, which would
// otherwise lead to a division by zero.
double MarginPercent(double purchase, double sale, double purchaseRate, double defaultRateToEuro) {
    if (purchaseRate == 0 || purchase == 0) return 100;
    const double converted = purchase * defaultRateToEuro / purchaseRate;
    if (converted == 0) return 100;
    return (sale / converted - 1) * 100;
}

bool ImportSilent = false;

// The order must follow the BelegTyp values, because the code serves as the index: btAngebot is 2
// and finds "Angebot".
const QStringList& BelegTypTexte() {
    static const QStringList texts = {QStringLiteral("Rechnung"), QStringLiteral("Gutschrift"),
                                      QStringLiteral("Angebot"), QStringLiteral("Auftragsbestätigung"),
                                      QStringLiteral("Stornorechnung")};
    return texts;
}

const QStringList& BelegStatusTexte() {
    static const QStringList texts = {QStringLiteral("Offen"), QStringLiteral("Gebucht")};
    return texts;
}

// Only String fields are cut. Other types get width 0 and take the text whole.
void SetFieldTextCut(db::Field& field, const QString& text) {
    const int width = field.dataType() == db::FieldType::String ? field.size() : 0;
    field.setValue(width > 0 && text.size() > width ? text.left(width) : text);
}

// A borrowed pointer: nothing here deletes it, so whoever sets it must keep the object alive while
// notices may arrive.
IImportLog* CurrentImporter = nullptr;

void MessageDlgOrLog(const QString& message, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons,
                     int helpContext) {
    // Only a notice whose sole button is OK can go to the log, as it needs no decision. A question
    // still opens a dialog during an import, and so does a notice when no importer is set. The
    // pressed button isn't returned, so this routine doesn't suit questions that need an answer.
    if (ImportSilent && CurrentImporter && buttons == vcl::MsgDlgButtons(vcl::mbOK)) {
        CurrentImporter->Log(message, type == vcl::MsgDlgType::Error);
        return;
    }
    vcl::MessageDlg(message, type, buttons, helpContext);
}
