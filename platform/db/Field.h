#pragma once
#include "platform/db/Sql.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace db {

class DataSet;

// A list of handlers for one event. Assigning replaces them all (the window's usual
// "OnX := handler"); add() attaches one more listener. Handlers run in the order added;
// an exception from one (db::Abort to stop quietly) ends the event and reaches the caller.
template <typename Sig> class Handlers;
template <typename... A> class Handlers<void(A...)> {
public:
    using Fn = std::function<void(A...)>;
    Handlers() = default;
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;
    Handlers& operator=(Fn f) {
        m_list.clear();
        if (f) add(std::move(f));
        return *this;
    }
    int add(Fn f) {
        m_list.push_back({++m_lastId, std::move(f)});
        return m_lastId;
    }
    void remove(int id) {
        std::erase_if(m_list, [id](const Entry& e) { return e.id == id; });
    }
    void clear() { m_list.clear(); }
    bool empty() const { return m_list.empty(); }
    // A copy runs, so a handler may attach or detach listeners while the event is under way.
    void operator()(A... args) const {
        const std::vector<Entry> copy = m_list;
        for (const Entry& e : copy)
            e.fn(args...);
    }

private:
    struct Entry {
        int id;
        Fn fn;
    };
    std::vector<Entry> m_list;
    int m_lastId = 0;
};

// Value conversions shared by fields and parameters: a value as the given type (text parsed the
// German way, "" as NULL for non-text types; a German db::Error when it does not convert), and
// a value as plain text (German decimal comma and dates).
QVariant convertValue(const QVariant& v, FieldType type);
QString variantAsString(const QVariant& v, FieldType type);

// Turns text into a value and back for one field; installed once by the layer above (German
// number and date rules, display masks). Without it fields use plain conversions.
struct TextConverter {
    // mask is the field's displayFormat for displayText(), empty for asString().
    std::function<QString(const class Field& field, const QVariant& value, const QString& mask)> format;
    std::function<QVariant(const class Field& field, const QString& text)> parse;
};

// Transforms stored values: decode() runs on each value read from the database, encode() on each
// value written to it. The layer above uses it to keep secrets encrypted in their columns.
struct ValueCodec {
    std::function<QVariant(const QVariant& stored)> decode;
    std::function<QVariant(const QVariant& value)> encode;
    explicit operator bool() const { return decode || encode; }
};

enum class FieldKind { Data, Calculated, Lookup };

// One column of a dataset's current record (or a calculated or looked-up value).
class Field {
public:
    Field(DataSet* dataSet, const QString& name, FieldKind kind, FieldType type, int size);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    DataSet* dataSet() const { return m_dataSet; }
    const QString& fieldName() const { return m_name; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind != FieldKind::Data; }
    FieldType dataType() const { return m_type; }
    int size() const { return m_size; }   // characters for text
    int scale() const { return m_scale; } // decimals of NUMERIC/DECIMAL
    int index() const { return m_index; } // position in the dataset's fields
    // The table and column a data field comes from (empty for an expression).
    const QString& originTable() const { return m_originTable; }
    const QString& originColumn() const { return m_originColumn; }

    bool required() const { return m_required; }
    void setRequired(bool r) { m_required = r; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString& l) { m_label = l; }
    // A mask for controls and the formatter ("#,##0.00", "dd.mm.yyyy"); not applied here.
    const QString& displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& f) { m_displayFormat = f; }
    const QString& editMask() const { return m_editMask; }
    void setEditMask(const QString& m) { m_editMask = m; }
    bool emptyAsNull() const { return m_emptyAsNull; }
    void setEmptyAsNull(bool e) { m_emptyAsNull = e; }

    // Value of the current record: the edit buffer while editing, the proposed value while
    // onValidate runs, the record being calculated inside onCalcFields.
    QVariant value() const;
    // Needs the dataset in Edit or Insert (calculated fields: inside onCalcFields).
    void setValue(const QVariant& v);
    bool isNull() const { return value().isNull(); }
    void clear() { setValue(QVariant()); }
    // The value the record has in the database (NULL for a record being inserted).
    QVariant oldValue() const;

    QString asString() const;
    qint64 asLargeInt() const { return value().toLongLong(); }
    int asInteger() const { return value().toInt(); }
    double asFloat() const { return value().toDouble(); }
    bool asBoolean() const;
    QDateTime asDateTime() const;
    QDate asDate() const { return asDateTime().date(); }
    void setAsString(const QString& text);
    void setAsInteger(int v) { setValue(v); }
    void setAsFloat(double v) { setValue(v); }
    void setAsDateTime(const QDateTime& v) { setValue(v); }
    void setAsDate(const QDate& v) { setValue(v); }
    void setAsBoolean(bool v) { setValue(v); }
    // Text for controls: onGetText if set, else the formatter with displayFormat, else asString().
    QString displayText() const;

    static void setTextConverter(TextConverter c);
    static const TextConverter& textConverter();

    void setCodec(ValueCodec c) { m_codec = std::move(c); } // before open: values decode as they are read
    const ValueCodec& codec() const { return m_codec; }

    // Runs before a value is stored (throw to refuse it; value() shows the proposed value).
    Handlers<void(Field&)> onValidate;
    // Runs after a value was stored.
    Handlers<void(Field&)> onChange;
    std::function<QString(const Field&)> onGetText;

    // Lookup fields: the value of resultField in lookupDataSet where lookupKeyFields equal this
    // dataset's keyFields (several names separated by ';').
    DataSet* lookupDataSet() const;
    const QString& keyFields() const { return m_keyFields; }
    const QString& lookupKeyFields() const { return m_lookupKeyFields; }
    const QString& lookupResultField() const { return m_lookupResultField; }
    void setLookup(DataSet* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                   const QString& resultField);

private:
    friend class DataSet;
    DataSet* m_dataSet;
    QString m_name;
    FieldKind m_kind;
    FieldType m_type;
    int m_size;
    int m_scale = 0;
    int m_index = -1;
    int m_column = -1;         // in the statement's result, for data fields
    bool m_persistent = false; // defined by the window, not made at open
    bool m_computed = false;   // COMPUTED BY column
    bool m_nullable = true;
    bool m_metaApplied = false; // required/readOnly taken from the table once; the window may change them
    QString m_originTable, m_originColumn;
    bool m_fixedChar = false;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    bool m_emptyAsNull = true;
    QString m_label, m_displayFormat, m_editMask;
    ValueCodec m_codec;
    QPointer<DataSet> m_lookupDataSet;
    QString m_keyFields, m_lookupKeyFields, m_lookupResultField;
    bool m_validating = false;
    QVariant m_proposed;
};

enum class ParamDirection { Input, Output };

// A parameter of a query or stored procedure.
class Param {
public:
    Param() = default;
    Param(const QString& name, ParamDirection dir = ParamDirection::Input,
          FieldType type = FieldType::Unknown)
        : m_name(name), m_dir(dir), m_type(type) {}
    const QString& name() const { return m_name; }
    ParamDirection direction() const { return m_dir; }
    FieldType dataType() const { return m_type; }
    const QVariant& value() const { return m_value; }
    void setValue(const QVariant& v) { m_value = v; }
    bool isNull() const { return m_value.isNull(); }
    void clear() { m_value.clear(); }
    QString asString() const { return variantAsString(m_value, m_type); }
    int asInteger() const { return m_value.toInt(); }
    qint64 asLargeInt() const { return m_value.toLongLong(); }
    double asFloat() const { return m_value.toDouble(); }
    QDate asDate() const { return m_value.toDate(); }
    QDateTime asDateTime() const { return m_value.toDateTime(); }
    void setAsString(const QString& v) { m_value = v; }
    void setAsInteger(int v) { m_value = v; }
    void setAsLargeInt(qint64 v) { m_value = v; }
    void setAsFloat(double v) { m_value = v; }
    void setAsDate(const QDate& v) { m_value = v; }
    void setAsDateTime(const QDateTime& v) { m_value = v; }

private:
    QString m_name;
    ParamDirection m_dir = ParamDirection::Input;
    FieldType m_type = FieldType::Unknown;
    QVariant m_value;
};

} // namespace db
