#pragma once
#include "platform/dbctrls/DataSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDateTimeEdit;

namespace dbctrls {

// A control's tie to one field of a data source: tells it when to reread (record moved,
// state changed, its field changed) and when to write what is pending (before a post).
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* owner);

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* s);
    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name);

    db::DataSet* dataSet() const;
    // The field in the open dataset, else nullptr.
    db::Field* field() const;
    bool editing() const;
    // A value may be written now or after an automatic edit: field found, neither the control,
    // the field nor the dataset read-only, and the dataset editing or the source's autoEdit on.
    bool canModify(bool controlReadOnly) const;
    // Puts the dataset into editing where allowed (autoEdit); false when the value must not be written.
    bool edit(bool controlReadOnly);

Q_SIGNALS:
    void reload();     // reread the field
    void updateData(); // write what is typed but not stored

private:
    void connectSource();
    QPointer<DataSource> m_source;
    QString m_fieldName;
    QList<QMetaObject::Connection> m_links;
};

// Runs a write the clerk caused; a db::Abort stops quietly, any other error shows the
// application's error dialog. Returns false when it failed.
bool runGuarded(const std::function<void()>& fn);

// A VCL edit mask ("!99/99/0000;1;_") as a Qt input mask; saveLiterals tells whether the
// value keeps the mask's literal characters (the mask's second section, default yes).
QString qtInputMask(const QString& vclMask, bool* saveLiterals = nullptr);

enum class CharCase { Normal, Upper, Lower };
// Upper-cases as the server's UPPER does: ß stays ß.
QString applyCharCase(const QString& text, CharCase c);

// Data-aware line edit: shows the field's display text, its plain text while focused, and
// writes on editing finished and before a post. Edit mask and maximum length come from the field.
class DBEdit : public QLineEdit {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBEdit(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    db::Field* field() const { return m_link.field(); }

    // The control's own read-only setting; isReadOnly() tells the effective one (also the
    // field's and dataset's, and autoEdit off outside editing).
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r);
    CharCase charCase() const { return m_charCase; }
    void setCharCase(CharCase c) { m_charCase = c; }
    bool isModified() const { return m_modified; }
    // Writes pending text into the field (throws what the field refuses).
    void updateRecord();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void load();
    void onTextEdited(const QString& text);
    void onEditingFinished();
    FieldDataLink m_link;
    bool m_readOnly = false;
    CharCase m_charCase = CharCase::Normal;
    bool m_modified = false;
    bool m_saveLiterals = true;
};

// Data-aware multi-line text; writes when it loses focus and before a post.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBMemo(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    db::Field* field() const { return m_link.field(); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r);
    bool isModified() const { return m_modified; }
    void updateRecord();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void load();
    void onTextChanged();
    FieldDataLink m_link;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_loading = false;
};

// Data-aware check box: the field holds valueChecked ('j') or valueUnchecked ('n'); each may
// list alternatives read as the same ("j;J;ja"), the first is written. NULL and any other
// value show unchecked. A click writes at once.
class DBCheckBox : public QCheckBox {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBCheckBox(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    db::Field* field() const { return m_link.field(); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool canModify() const { return m_link.canModify(m_readOnly); }
    const QString& valueChecked() const { return m_checked; }
    void setValueChecked(const QString& v);
    const QString& valueUnchecked() const { return m_unchecked; }
    void setValueUnchecked(const QString& v);

protected:
    void nextCheckState() override;

private:
    void load();
    FieldDataLink m_link;
    bool m_readOnly = false;
    QString m_checked = QStringLiteral("j"), m_unchecked = QStringLiteral("n");
};

// Data-aware combo box over a fixed list of items: writes the chosen text, or its index
// (0-based) with setStoreIndex(true). An editable one writes typed text on editing finished
// and before a post.
class DBComboBox : public QComboBox {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBComboBox(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    db::Field* field() const { return m_link.field(); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool canModify() const { return m_link.canModify(m_readOnly); }
    void setItems(const QStringList& items);
    bool storeIndex() const { return m_storeIndex; }
    void setStoreIndex(bool s);
    void updateRecord();

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void load();
    void onActivated(int index);
    FieldDataLink m_link;
    bool m_readOnly = false;
    bool m_storeIndex = false;
    bool m_loading = false;
    bool m_textModified = false;
};

// Data-aware lookup: the list comes from listSource's rows; it shows listField (several
// "A;B" show as columns in the drop-down, listFieldIndex picks the one shown closed) and
// writes the chosen row's keyField into dataField. A lookup field as dataField brings its
// own list, key and result.
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    DataSource* listSource() const { return m_listSource; }
    void setListSource(DataSource* s);
    const QString& keyField() const { return m_keyField; }
    void setKeyField(const QString& f);
    const QString& listField() const { return m_listField; }
    void setListField(const QString& f);
    int listFieldIndex() const { return m_listFieldIndex; }
    void setListFieldIndex(int i);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool canModify() const;
    // The key of the record shown (NULL when none).
    QVariant keyValue() const;
    // Chooses the list row with this key and writes it, as a clerk's choice does.
    bool selectKey(const QVariant& key);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    db::Field* targetField() const;
    db::DataSet* listDataSet() const;
    QString effectiveKeyField() const;
    QString effectiveListField() const;
    void watchList();
    void unhook();
    void fillList();
    void load();
    void onActivated(int index);
    FieldDataLink m_link;
    QPointer<DataSource> m_listSource;
    QPointer<db::DataSet> m_watched;
    QList<QMetaObject::Connection> m_listLinks;
    QList<int> m_hooks;
    QString m_keyField, m_listField;
    int m_listFieldIndex = 0;
    bool m_readOnly = false;
    bool m_loading = false;
    QStandardItemModel m_items;
};

// The nullable date editor of the windows: a check box (unchecked: the field is NULL) and a
// date edit with calendar, German dates dd.MM.yyyy. Keeps the properties of the older date
// picker so window code written for it works. The clerk's check box acts only while the
// record is being edited; typing a date edits as a DBEdit does (autoEdit).
class TDBDateTimePicker : public QWidget {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    enum TDateTimeKind { dtkDate, dtkTime };
    explicit TDBDateTimePicker(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    db::Field* field() const { return m_link.field(); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r);
    bool canModify() const { return m_link.canModify(m_readOnly); }

    // dtkTime shows and stores the time as well; dtkDate the date alone.
    TDateTimeKind kind() const { return m_kind; }
    void setKind(TDateTimeKind k);
    // True while there is a value. Writing false clears the field to NULL; writing true on an
    // empty field sets now (the date alone for dtkDate) and keeps an existing value.
    bool checked() const;
    void setChecked(bool c);
    // The date part of the value (null when empty); writing keeps the time part.
    QDate date() const;
    void setDate(const QDate& d);
    // The time part of the value; writing keeps the date part (today when empty).
    QTime time() const;
    void setTime(const QTime& t);
    QDateTime dateTime() const;
    void setDateTime(const QDateTime& dt);

    // Kept for window definitions; they do nothing.
    int dateMode() const { return 0; }
    void setDateMode(int) {}
    int parseInput() const { return 0; }
    void setParseInput(int) {}
    const QString& dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& f) { m_dateFormat = f; }
    bool showCheckbox() const { return m_showCheckbox; }
    void setShowCheckbox(bool s) { m_showCheckbox = s; }
    int calAlignment() const { return m_calAlignment; }
    void setCalAlignment(int a) { m_calAlignment = a; }

    QCheckBox* checkBox() const { return m_check; }
    QDateTimeEdit* editor() const { return m_edit; }

Q_SIGNALS:
    void changed();

private:
    bool bound() const;
    bool writable() const;
    bool checkBoxLive() const;
    void load();
    void showValue(const QDateTime& dt);
    bool write(const QDateTime& dt); // invalid: NULL
    QDateTime current() const;
    void onUserDate(const QDateTime& dt);
    FieldDataLink m_link;
    QCheckBox* m_check;
    QDateTimeEdit* m_edit;
    TDateTimeKind m_kind = dtkDate;
    bool m_readOnly = false;
    bool m_loading = false;
    QDateTime m_unbound; // the value without a field
    QString m_dateFormat;
    bool m_showCheckbox = true;
    int m_calAlignment = 0;
};

// Data-aware picture from a blob field (JPEG or PNG), scaled into the label keeping its
// proportions (or stretched).
class DBImage : public QLabel {
    Q_OBJECT
    // Read by name by the base form and the browse action.
    Q_PROPERTY(dbctrls::DataSource* dataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)
public:
    explicit DBImage(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource* s) { m_link.setDataSource(s); }
    const QString& dataField() const { return m_link.fieldName(); }
    void setDataField(const QString& f) { m_link.setFieldName(f); }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool stretch() const { return m_stretch; }
    void setStretch(bool s);
    // The picture shown (null when the field is empty or not a picture).
    const QImage& image() const { return m_image; }
    // Stores a picture file's bytes in the field; false when it is no readable picture or
    // the field may not be written.
    bool loadFromFile(const QString& fileName);
    bool clearImage();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void load();
    void showScaled();
    FieldDataLink m_link;
    bool m_readOnly = false;
    bool m_stretch = false;
    QImage m_image;
};

} // namespace dbctrls
