#pragma once
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/RowBuffer.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <exception>
#include <memory>
#include <vector>

namespace db {

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// What an onPostError/onDeleteError handler decides: pass the error on (Fail), stop quietly
// (Abort: the record stays as it is, the caller gets db::Abort) or try the operation again.
enum class DataAction { Fail, Abort, Retry };

// Stops an operation without a message. Handlers throw it (beforePost refusing a record); the
// window's event loop ignores it. Not a db::Error, so error handlers do not see it.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "operation aborted"; }
};

class DataSet;

// A value one field cannot take to the database (a character the character set lacks, a
// required value missing): the message names the field by its label, reason() says why alone.
class FieldError : public Error {
public:
    FieldError(const QString& message, const QString& reason, const DataSet* dataSet,
               const QString& fieldName);
    const QString& reason() const { return m_reason; }
    const DataSet* dataSet() const { return m_dataSet; }
    const QString& fieldName() const { return m_fieldName; }

private:
    QString m_reason;
    const DataSet* m_dataSet;
    QString m_fieldName;
};

// Whether the database's character set holds every character of the text.
bool storableText(const QString& text);

// Marks a record; stays valid while the record is in the buffer (also across refresh()).
struct Bookmark {
    qint64 id = 0;
    bool isNull() const { return id == 0; }
    bool operator==(const Bookmark&) const = default;
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false; // text values: the field starts with the value
};

// The record model windows live on. open() reads every row of the statement into the buffer,
// so a commit (which closes Firebird's cursors) never cuts an open dataset short; posts write
// through SQL in the dataset's transaction at once. Blob values are read when first asked for,
// in the dataset's transaction (their ids stay valid there, also over a commit retaining). Subclasses say
// which statement to run and which table and key to write to.
//
// Field names given as lists ("A;B") are separated by ';'. German errors are db::Error.
class DataSet : public QObject {
    Q_OBJECT
public:
    explicit DataSet(QObject* owner = nullptr);
    ~DataSet() override;

    Database* database() const { return m_db; }
    void setDatabase(Database* db);
    // The dataset's own transaction, else the database's default one; started when needed.
    Transaction* transaction() const;
    void setTransaction(Transaction* tr);

    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }

    void open();
    void close();
    bool active() const { return m_state != DataSetState::Inactive; }
    void setActive(bool a) { a ? open() : close(); }
    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool modified() const { return m_modified; }

    // Navigation. Scrolling away from a record in Edit or Insert posts it when it was
    // modified, else cancels it (as the original did).
    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    int moveBy(int distance);                               // returns how far it moved
    int recNo() const { return m_cur < 0 ? 0 : m_cur + 1; } // 1-based; 0 when empty
    void setRecNo(int n);
    int recordCount() const { return int(m_rows.size()); } // a record being inserted counts
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_rows.empty(); }

    // Editing. edit() on an empty dataset inserts; remove() of a record being inserted cancels it.
    // A detail's pending edit belongs to its master's: post() writes the master and every
    // detail in Edit or Insert (the unmodified ones are cancelled) all or nothing, inside a
    // savepoint of their transactions; when one write fails nothing is kept in the database and
    // every dataset stays in its state. cancel() cancels the details' edits with the master's.
    // A detail is never posted by its master scrolling, closing or rereading: its edit is
    // cancelled then.
    void edit();
    void insert(); // a new record before the current one
    void append(); // a new record at the end
    void post();
    void cancel();
    void remove();
    // Rereads all rows, keeping the current record (found by its key) and bookmarks.
    void refresh();
    // Rereads the current record in Browse as stored now; false when it is gone (or has no key).
    bool refreshRecord();
    // Posts a modified record in Edit or Insert (also one whose details were modified), cancels
    // an unmodified one.
    void checkBrowseMode();
    // Whether edit/insert/remove are possible (not read-only, and a table and key to write to).
    virtual bool canModify() const;
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    // Commits (retaining) after each successful post and delete.
    bool autoCommit() const { return m_autoCommit; }
    void setAutoCommit(bool a) { m_autoCommit = a; }

    // Fields: data fields in the statement's column order, then calculated and lookup fields.
    // Fields made at open are kept over a reopen while their column is still there, so their
    // settings (labels, formats, handlers) survive a rewritten WHERE clause.
    const QList<Field*>& fields() const { return m_fieldList; }
    int fieldCount() const { return int(m_fieldList.size()); }
    Field* findField(const QString& name) const;   // nullptr if none
    Field* fieldByName(const QString& name) const; // throws if none
    QVariant value(const QString& fieldName) const { return fieldByName(fieldName)->value(); }
    void setValue(const QString& fieldName, const QVariant& v) { fieldByName(fieldName)->setValue(v); }
    // Defined while the dataset is closed. A data field defined ahead is bound to its column at
    // open (an error if the statement has none): for settings that must be there before the
    // first read, such as a codec.
    Field* addDataField(const QString& name);
    Field* addCalculatedField(const QString& name, FieldType type, int size = 0);
    Field* addLookupField(const QString& name, FieldType type, int size, DataSet* lookupDataSet,
                          const QString& keyFields, const QString& lookupKeyFields,
                          const QString& resultField);

    // Moves to the first record whose fields match (scroll events fire); false leaves it be.
    bool locate(const QString& fields, const QVariantList& values, LocateOptions options = {});
    bool locate(const QString& field, const QVariant& value, LocateOptions options = {}) {
        return locate(field, QVariantList{value}, options);
    }
    // The value(s) of resultFields in the first matching record, without moving; NULL if none.
    // Several result fields give a QVariantList.
    QVariant lookup(const QString& keyFields, const QVariantList& values, const QString& resultFields);

    Bookmark getBookmark() const;
    void gotoBookmark(const Bookmark& b); // throws if the record is gone
    bool bookmarkValid(const Bookmark& b) const;
    // The 0-based buffer row of a bookmark, -1 if the record is gone.
    int rowOf(const Bookmark& b) const;
    // Changes whenever records are added, removed or reordered (open, refresh, insert, delete),
    // so a view can tell without comparing every bookmark.
    quint64 rowsVersion() const { return m_rowsVersion; }

    // A condition added to the statement's WHERE ("BELEGNR = 4711"); an open dataset rereads.
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& condition);

    // This dataset follows the master's current record: it reopens with the master's values
    // whenever they change (the master scrolls, reopens, posts). A parameter of the statement
    // named like a master field takes the value; otherwise "detailField = value" joins the
    // WHERE. A record inserted here gets the master's values in its detail fields.
    // While the master's controls are disabled the detail waits until they are enabled again.
    void setMasterSource(DataSet* master, const QString& masterFields, const QString& detailFields);
    DataSet* masterSource() const { return m_master; }
    const QStringList& masterFields() const { return m_masterFields; }
    const QStringList& detailFields() const { return m_detailFields; }

    // Controls stop following while disabled (a counter); enabling the last time sends one
    // dataChanged() for all that happened.
    void disableControls() { ++m_disableCount; }
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Any buffered record without scrolling (for grids); row is 0-based.
    QVariant valueAt(int row, const Field* field);
    Bookmark bookmarkAt(int row) const;

    // The datasets an owner holds (its direct children), in creation order, and one by
    // component name (case-insensitive, as the original's names were).
    static QList<DataSet*> dataSets(const QObject* owner);
    static DataSet* findDataSet(const QObject* owner, const QString& name);

    // Events, in the order the original fired them:
    //   open: beforeOpen, afterOpen, afterScroll (when not empty); close: beforeClose, afterClose
    //   insert/append: beforeInsert, beforeScroll, onNewRecord, afterInsert, afterScroll
    //   edit: beforeEdit, afterEdit; post: beforePost, afterPost; cancel: beforeCancel, afterCancel
    //   remove: beforeDelete, beforeScroll, afterDelete, afterScroll
    //   scroll: beforeScroll, afterScroll; refresh: beforeRefresh, afterRefresh
    // onCalcFields runs when a record's calculated values are first needed (again after one of
    // its data fields changed), with state() == CalcFields; only calculated fields may be set.
    Handlers<void(DataSet&)> beforeOpen, afterOpen, beforeClose, afterClose;
    Handlers<void(DataSet&)> beforeInsert, afterInsert, beforeEdit, afterEdit;
    Handlers<void(DataSet&)> beforePost, afterPost, beforeCancel, afterCancel;
    Handlers<void(DataSet&)> beforeDelete, afterDelete, beforeScroll, afterScroll;
    Handlers<void(DataSet&)> beforeRefresh, afterRefresh;
    Handlers<void(DataSet&)> onNewRecord, onCalcFields;
    Handlers<void(DataSet&, const Error&, DataAction&)> onPostError, onDeleteError;

Q_SIGNALS:
    void stateChanged();
    // The rows or the current record changed: controls reread.
    void dataChanged();
    // One field of the current record changed.
    void fieldChanged(db::Field* field);
    // Sent before a post: controls write what is typed but not yet stored. Never suppressed.
    void updateRecord();

protected:
    struct Row {
        RowBuffer values; // per field, decoded; read them through cell()
        qint64 id = 0;
        bool calcValid = false;
        QByteArray dbKey; // RDB$DB_KEY, for a table without a key
    };
    enum class Op { Insert, Modify, Delete };

    // The statement to run, before filter and master conditions are added.
    virtual QString selectSql() const = 0;
    // Sets the statement's own parameters (those the caller gave).
    virtual void bindParams(Sql&) const {}
    // Called at open before the statement is built, and once the fields are bound: say where
    // posts go (setUpdateTarget).
    virtual void prepareOpen() {}
    virtual void resolveUpdateTarget() {}
    // An expression naming a detail field in the WHERE clause.
    virtual QString detailExpression(const QString& detailField) const;
    // Whether post/remove can write the operation. The default needs a target table, and a key
    // for Modify and Delete.
    virtual bool canApply(Op op) const;
    // Writes the record; the defaults generate INSERT ... RETURNING / UPDATE / DELETE by key.
    virtual void applyInsert(Row& row);
    virtual void applyModify(const Row& old, Row& row);
    virtual void applyDelete(const Row& old);
    // Rereads one record by its key into row; false if it is not found.
    bool refetch(Row& row);
    // The stored columns an INSERT or UPDATE can hand back through RETURNING instead of the row
    // being read again; empty when it must be read again (see returningColumns()).
    QStringList returningColumns(bool insert);
    void takeReturned(Row& row, const Sql& q);
    // After a post that another clerk's change refused: the current record becomes "stored",
    // the edit keeps what this clerk changed on top of it.
    void rebaseEdit(Row stored);

    // Table and key for generated writes: the table's stored name, key columns there, and
    // the expressions that name those keys in the select statement.
    void setUpdateTarget(const QString& table, const QStringList& keyColumns,
                         const QStringList& keyExpressions);
    const QString& updateTable() const { return m_updateTable; }
    // A table without a key is written by the record's RDB$DB_KEY (as the original's table did):
    // the statement selects expr AS QDR_DB_KEY, kept beside the record, not as a field.
    static constexpr const char* kDbKeyAlias = "QDR_DB_KEY";
    void setDbKeyExpression(const QString& expr) { m_dbKeyExpr = expr; }
    const QString& dbKeyExpression() const { return m_dbKeyExpr; }
    const QStringList& keyColumns() const { return m_keyColumns; }
    Field* keyField(int i) const;
    // The primary key columns of a table (read from the system tables).
    QStringList primaryKeyOf(const QString& table);

    // A cached statement of this dataset in its transaction.
    Sql& statement(const QString& text);
    void clearStatements();
    // A value as the database stores it (field codec applied).
    QVariant encoded(const Field* f, const QVariant& v) const;
    QVariant decoded(const Field* f, const QVariant& stored) const;
    void setFromResult(Row& row, const Sql& q, bool byName);
    // For the layer's subclasses: runs "stmt" binding :NAME to new and :OLD_NAME to old values.
    void bindRecordParams(Sql& q, const Row* old, const Row* row) const;

    // Runs a cached statement with these parameters.
    Sql& run(const QString& text, const QList<QPair<QString, QVariant>>& params);
    bool keyCondition(const Row& row, bool inSelect, QString& condition,
                      QList<QPair<QString, QVariant>>& params) const;

    void checkActive() const;
    void checkInactive() const;

private:
    friend class Field;
    Row* activeRow();
    const Row* currentRow() const;
    void ensureCalc(Row& row);
    void fieldSet(Field& f, const QVariant& v);
    void bindFields(const QList<Column>& columns);
    void applyFieldMeta();
    QString effectiveSelect(QStringList& masterParams) const;
    QList<QVariant> masterValues() const;
    void readRows(std::vector<Row>& rows);
    void startInsert(bool atEnd);
    struct PendingWrite {
        DataSet* dataSet;
        Row row;
        bool inserting = false;
        bool written = false; // false: an unmodified detail, cancelled once all are written
    };
    bool pendingChanges();
    void collectEditing(QList<DataSet*>& out);
    void writeRecord(std::deque<PendingWrite>& writes);
    void finishWrite(PendingWrite& w);
    void checkStorable(const Row& row) const;
    void checkCanModify(Op op) const;
    template <typename F>
    void checkOperation(F&& op, Handlers<void(DataSet&, const Error&, DataAction&)>& onError);
    void goTo(int index, bool setBof, bool setEof);
    void emitState();
    void emitData();
    void emitField(Field* f);
    void notifyDetails(bool force);
    void fillFromMaster(bool onlyEmpty);
    void masterChanged(bool force);
    void detach();
    QList<Field*> fieldList(const QString& names) const;
    struct SearchValue;
    std::vector<SearchValue> searchValues(const QList<Field*>& fields, const QVariantList& values) const;
    bool matches(const Row& row, const QList<Field*>& fields, const std::vector<SearchValue>& values,
                 LocateOptions o) const;
    // The first row whose key field holds the value, through the key index; -1 for none,
    // kNotIndexed when the index does not serve this search.
    static constexpr int kNotIndexed = -2;
    int indexedRow(const QList<Field*>& fields, const QVariantList& values, LocateOptions o);
    // The first matching row, through the index where it serves, else by scanning; -1 for none.
    int findRow(const QList<Field*>& fields, const QVariantList& values, LocateOptions o);
    void indexRow(const Row& row, bool add);
    // A value of a record (a deferred blob is read and kept).
    QVariant cell(const Row& row, int index) const;
    // The buffer position of a record by its id, -1 if gone.
    int rowOfId(qint64 id) const;
    // Records were added or removed at one place (drift) or all of them changed (reset).
    void rowsChanged(qint64 addedId = 0, int at = -1, qint64 removedId = 0);
    void rowsReset();
    QString keyString(const Row& row) const;
    Row blankRow() const;
    void backToBrowse(bool written);

    QPointer<Database> m_db;
    QPointer<Transaction> m_tr;
    int m_tag = 0;
    DataSetState m_state = DataSetState::Inactive;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_autoCommit = false;

    std::vector<std::unique_ptr<Field>> m_fieldStore;
    QList<Field*> m_fieldList;

    std::vector<Row> m_rows;
    Row m_edit;                     // the record in Edit or Insert
    const Row* m_written = nullptr; // while details are written: this record as the database has it
    Row* m_calcRow = nullptr;       // the record onCalcFields works on
    DataSetState m_stateBeforeCalc = DataSetState::Inactive;
    int m_cur = -1;
    int m_curBeforeInsert = -1;
    bool m_bof = true, m_eof = true;
    qint64 m_lastRowId = 0;

    // where each record id sits: exact after a rebuild, then off by at most m_rowDrift
    mutable QHash<qint64, int> m_rowPos;
    mutable bool m_rowPosValid = false;
    mutable int m_rowDrift = 0;
    quint64 m_rowsVersion = 0;
    struct KeyIndex {
        const Field* field = nullptr;
        bool text = false;
        QMultiHash<QString, qint64> byText;
        QMultiHash<qint64, qint64> byNumber;
    };
    std::unique_ptr<KeyIndex> m_keyIndex; // built by the first exact locate on one field

    QString m_filter;
    QString m_updateTable;
    QStringList m_keyColumns, m_keyExpressions;
    QString m_dbKeyExpr;
    int m_dbKeyColumn = -1;
    int m_afterTriggers = -1; // bit 0: an AFTER INSERT trigger, bit 1: AFTER UPDATE; -1 not read
    struct InsertPlan {
        QString text;
        QStringList params;
        bool returning = false, wholeRow = false;
    };
    QHash<QByteArray, InsertPlan> m_insertPlans; // by which fields are set
    mutable QHash<QString, Field*> m_fieldsByName, m_fieldsByFoldedName;
    mutable bool m_fieldIndexValid = false;
    void fieldsChanged(); // the list, an index or a name changed

    QPointer<DataSet> m_master;
    QStringList m_masterFields, m_detailFields;
    QList<DataSet*> m_details;
    QList<QVariant> m_masterValuesUsed;

    int m_disableCount = 0;
    bool m_pendingData = false, m_pendingState = false, m_pendingDetails = false;
    bool m_pendingForce = false;
    // A record inserted while the master lacked a link value takes it at the post.
    bool m_masterFillPending = false;
    bool m_reopening = false;

    QHash<QString, std::shared_ptr<Sql>> m_statements;
    QMetaObject::Connection m_dbConnection;
};

// Adds a condition to a SELECT's WHERE clause (before GROUP BY, ORDER BY ...), wrapping an
// existing condition in parentheses; a UNION is wrapped as a derived table. Quotes, comments
// and subqueries are left alone.
QString addWhereCondition(const QString& select, const QString& condition);
// A name as the system tables hold it: a plain name upper-cased, a quoted one without quotes.
QString storedName(const QString& name);
// A stored name as a quoted identifier, and a name as written (plain or quoted) the same way.
QString quoteStored(const QString& stored);
QString quoteIdentifier(const QString& name);

} // namespace db
