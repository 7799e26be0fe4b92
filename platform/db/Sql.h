#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace db {

class Database;
class Transaction;

enum class FieldType {
    String,
    Integer,
    Int64,
    Double,
    Numeric,
    Date,
    Time,
    Timestamp,
    BlobText,
    Blob,
    Boolean,
    Unknown
};

// A blob left unread (Sql::setDeferBlobs): its id, valid in the transaction that fetched it
// (also after a commit retaining).
struct BlobId {
    quint64 id = 0;
    bool text = false; // sub type 1: reads as text
    bool operator==(const BlobId&) const = default;
};

struct Column {
    QString name;     // alias as the statement names it
    QString relation; // table, if any
    QString field;    // column of the table, if any
    FieldType type = FieldType::Unknown;
    int length = 0; // bytes for text
    int scale = 0;  // negative for NUMERIC/DECIMAL
    bool nullable = true;
    bool fixed = false; // CHAR(n): values come padded with blanks
};

// One statement. Parameters are named ":NAME"; in raw mode the text goes to the server
// unparsed (procedure bodies name their variables with colons too).
class Sql {
public:
    Sql(Database* db, Transaction* tr = nullptr);
    ~Sql();
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;

    void setSql(const QString& text);
    const QString& sql() const { return m_text; }
    void setRaw(bool raw) { m_raw = raw; }
    Transaction* transaction() const { return m_tr; }
    void setTransaction(Transaction* tr);

    void prepare();
    bool prepared() const;
    // Runs the statement (starting the transaction when none is active). For a SELECT the
    // cursor is then open and next() fetches rows; "EXECUTE PROCEDURE" returns its one row.
    void execute();
    bool next();
    bool eof() const { return m_eof; }
    void close();

    // Parameters. Names are case-insensitive; a name used twice is set once.
    QStringList paramNames() const { return m_paramNames; }
    void setParam(const QString& name, const QVariant& value);
    void setString(const QString& name, const QString& v) { setParam(name, v); }
    void setInt(const QString& name, int v) { setParam(name, v); }
    void setInt64(const QString& name, qint64 v) { setParam(name, v); }
    void setDouble(const QString& name, double v) { setParam(name, v); }
    void setDate(const QString& name, const QDate& v) { setParam(name, v); }
    void setTimestamp(const QString& name, const QDateTime& v) { setParam(name, v); }
    void setNull(const QString& name) { setParam(name, QVariant()); }
    void clearParams();

    // Results of the current row.
    int columnCount() const;
    const QList<Column>& columns() const;
    int columnIndex(const QString& name) const; // -1 if none
    QVariant value(int i) const;
    QVariant value(const QString& name) const;
    bool isNull(const QString& name) const { return value(name).isNull(); }
    QString asString(const QString& name) const { return value(name).toString(); }
    int asInt(const QString& name) const { return value(name).toInt(); }
    double asDouble(const QString& name) const { return value(name).toDouble(); }

    // Blob columns give a BlobId instead of their contents; readBlob() fetches one when needed.
    void setDeferBlobs(bool defer) { m_deferBlobs = defer; }
    // A blob's contents: text for sub type 1, else bytes.
    static QVariant readBlob(Database* db, Transaction* tr, const BlobId& blob);

    int rowsAffected() const;
    bool isSelect() const;

    // Runs one statement and returns the first column of its first row.
    static QVariant scalar(Database* db, Transaction* tr, const QString& text,
                           const QMap<QString, QVariant>& params = {});
    // Runs one statement without results; returns the rows affected.
    static int exec(Database* db, Transaction* tr, const QString& text,
                    const QMap<QString, QVariant>& params = {});

private:
    struct Impl;
    void bindParams();
    void fetchRow();
    QString m_text;
    QString m_serverText;
    QStringList m_paramNames;      // distinct names, in first-use order
    QList<int> m_paramSlots;       // per '?', index into m_paramNames
    QList<QVariant> m_paramValues; // per distinct name
    bool m_raw = false;
    bool m_deferBlobs = false;
    bool m_eof = true;
    Database* m_db;
    Transaction* m_tr;
    std::unique_ptr<Impl> d;
};

// Cuts ":NAME" parameters out of a statement: returns the text with "?" in their place
// and the names in order. Quotes, quoted names and comments are left alone.
QString parseParams(const QString& text, QStringList& namesInOrder);

} // namespace db

Q_DECLARE_METATYPE(db::BlobId)
