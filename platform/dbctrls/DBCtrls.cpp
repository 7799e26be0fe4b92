/*
 * Binds Qt widgets to one field of a data source's current record. Each control owns a
 * FieldDataLink, whose reload signal makes it show the field again and whose updateData signal
 * makes text controls write pending typing. A change first asks for edit mode, which may be
 * refused and which makes the controls reread, so typed text is saved before and put back after.
 * Text controls hold typing under a modified flag until updateRecord(); the others write at once
 * and then reload, so they show what the field really holds.
 */
#include "platform/dbctrls/DBCtrls.h"

#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/dbctrls/TextFormat.h"
#include "platform/vcl/Dialogs.h"

#include <QBuffer>
#include <QDateTimeEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

namespace dbctrls {

// --- FieldDataLink ---------------------------------------------------------------------------

FieldDataLink::FieldDataLink(QObject* owner) : QObject(owner) {}

void FieldDataLink::setDataSource(DataSource* s) {
    if (s == m_source) return;
    m_source = s;
    connectSource();
    Q_EMIT reload();
}

void FieldDataLink::setFieldName(const QString& name) {
    m_fieldName = name;
    Q_EMIT reload();
}

void FieldDataLink::connectSource() {
    // Connections to the previous source must go first, or its signals would keep reloading this
    // control.
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    if (!m_source) return;
    m_links << connect(m_source, &DataSource::stateChanged, this, &FieldDataLink::reload);
    m_links << connect(m_source, &DataSource::dataChanged, this, &FieldDataLink::reload);
    m_links << connect(m_source, &DataSource::dataSetChanged, this, &FieldDataLink::reload);
    m_links << connect(m_source, &DataSource::fieldChanged, this, [this](db::Field* f) {
        // A null field stands for a change of the whole record. Otherwise only the link on that
        // very field reloads, so a change to one field leaves the other controls alone.
        if (!f || f == field()) Q_EMIT reload();
    });
    m_links << connect(m_source, &DataSource::updateRecord, this, &FieldDataLink::updateData);
    m_links << connect(m_source, &QObject::destroyed, this, [this] {
        // Qt cuts a destroyed sender's connections itself, so the list is merely emptied; the
        // reload lets the control drop its old contents.
        m_links.clear();
        Q_EMIT reload();
    });
}

db::DataSet* FieldDataLink::dataSet() const {
    return m_source ? m_source->dataSet() : nullptr;
}

db::Field* FieldDataLink::field() const {
    db::DataSet* ds = dataSet();
    // A closed dataset counts as having no field, and the controls show null as empty and not
    // writable.
    if (!ds || !ds->active() || m_fieldName.isEmpty()) return nullptr;
    return ds->findField(m_fieldName);
}

bool FieldDataLink::editing() const {
    return m_source && m_source->editing();
}

bool FieldDataLink::canModify(bool controlReadOnly) const {
    db::Field* f = field();
    // A field that was found implies a source, so m_source needs no check of its own after this
    // test of f.
    if (controlReadOnly || !f || !m_source->enabled() || f->readOnly() || f->isCalculated()) return false;
    db::DataSet* ds = dataSet();
    if (!ds->canModify()) return false;
    // Outside edit mode a control is writable only if the source may start an edit by itself.
    return ds->isEditing() || m_source->autoEdit();
}

bool FieldDataLink::edit(bool controlReadOnly) {
    if (!canModify(controlReadOnly)) return false;
    return m_source->edit();
}

// True means that fn ran to its end without an exception, not that it wrote anything: an early
// return inside fn counts too, which is why callers keep their own ok flag. An Abort stays silent,
// other exceptions are shown to the user.
bool runGuarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const db::Abort&) {
        return false;
    } catch (const std::exception& e) {
        vcl::ShowException(e);
        return false;
    }
}

// --- masks and case --------------------------------------------------------------------------

QString qtInputMask(const QString& vclMask, bool* saveLiterals) {
    if (saveLiterals) *saveLiterals = true;
    if (vclMask.isEmpty()) return {};
    // Up to three sections: the mask, "0" when literals are not to be stored, and the character
    // for blank places ("_" if absent). "00/00/0000;1;_" becomes "99.99.9999;_" with literals
    // stored.
    const QStringList parts = vclMask.split(QLatin1Char(';'));
    const QString& body = parts.at(0);
    if (parts.size() > 1 && saveLiterals) *saveLiterals = parts.at(1).trimmed() != QLatin1String("0");
    const QString blank =
        parts.size() > 2 && !parts.at(2).isEmpty() ? parts.at(2).left(1) : QStringLiteral("_");
    // Characters with a meaning in a Qt mask need a backslash to stand for themselves: the literal
    // H in "H-0" gives "\H-9".
    static const QString qtMaskChars = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\;");
    QString out;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        switch (c.unicode()) {
        // Qt gives the two digits the opposite sense: its 9 demands a digit and its 0 permits one,
        // so they change places.
        case '0':
            out += QLatin1Char('9');
            break; // digit required
        case '9':
            out += QLatin1Char('0');
            break; // digit permitted
        case '#':
            out += QLatin1Char('#');
            break;
        case 'L':
            out += QLatin1Char('A');
            break; // letter required
        case 'l':
            out += QLatin1Char('a');
            break;
        case 'A':
            out += QLatin1Char('N');
            break; // letter or digit required
        case 'a':
            out += QLatin1Char('n');
            break;
        case 'C':
            out += QLatin1Char('X');
            break; // any character required
        case 'c':
            out += QLatin1Char('x');
            break;
        case '>':
            out += QLatin1Char('>');
            break;
        case '<':
            // "<>" ends case conversion, which Qt writes as "!". Both characters are consumed, or
            // the second would switch to upper case.
            if (i + 1 < body.size() && body.at(i + 1) == QLatin1Char('>')) {
                out += QLatin1Char('!');
                ++i;
            } else {
                out += QLatin1Char('<');
            }
            break;
        case '!':
            break; // VCL: blanks trimmed; Qt has no such switch
        case '/':
            out += QLatin1Char('.');
            break; // the German date separator
        case '\\':
            // The escaped character is taken as a literal and skipped by the loop; a backslash at
            // the very end is dropped.
            if (i + 1 < body.size()) {
                const QChar lit = body.at(++i);
                if (qtMaskChars.contains(lit)) out += QLatin1Char('\\');
                out += lit;
            }
            break;
        default:
            if (qtMaskChars.contains(c)) out += QLatin1Char('\\');
            out += c;
        }
    }
    return out + QLatin1Char(';') + blank;
}

QString applyCharCase(const QString& text, CharCase c) {
    if (c == CharCase::Normal) return text;
    QString out = text;
    // Converting character by character keeps the length, so the cursor position saved by
    // onTextEdited() still fits. The sharp s (0xDF) has no single capital letter and stays.
    for (QChar& ch : out) {
        if (c == CharCase::Upper) {
            if (ch != QChar(0xDF)) ch = ch.toUpper();
        } else {
            ch = ch.toLower();
        }
    }
    return out;
}

namespace {
// The text without the mask's literal characters (a mask whose second section is 0).
QString stripLiterals(const QString& text, const QString& qtMask) {
    // Walks mask and text side by side: a slot copies its character, a literal skips one, and a
    // case switch uses up none. "01.02.2024" under "99.99.9999" gives "01022024".
    QString out;
    int pos = 0;
    const QString body = qtMask.section(QLatin1Char(';'), 0, 0);
    static const QString slots = QStringLiteral("AaNnXx90Dd#HhBb");
    for (int i = 0; i < body.size() && pos < text.size(); ++i) {
        const QChar m = body.at(i);
        if (m == QLatin1Char('>') || m == QLatin1Char('<') || m == QLatin1Char('!')) continue;
        if (m == QLatin1Char('\\')) {
            // The backslash and the character after it stand for a single character of the text.
            ++i;
            ++pos;
            continue;
        }
        if (slots.contains(m)) out += text.at(pos);
        ++pos;
    }
    return out.trimmed();
}
} // namespace

// --- DBEdit ----------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), m_link(nullptr) {
    connect(&m_link, &FieldDataLink::reload, this, &DBEdit::load);
    connect(&m_link, &FieldDataLink::updateData, this, &DBEdit::updateRecord);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
    connect(this, &QLineEdit::editingFinished, this, &DBEdit::onEditingFinished);
    load();
}

void DBEdit::setReadOnly(bool r) {
    m_readOnly = r;
    load();
}

void DBEdit::load() {
    db::Field* f = m_link.field();
    // A reload gives up pending typing. Whoever needs the typed text must save it before calling
    // anything that can reload.
    m_modified = false;
    if (!f) {
        setInputMask({});
        setText({});
        QLineEdit::setReadOnly(true);
        return;
    }
    const QString mask = qtInputMask(f->editMask(), &m_saveLiterals);
    if (inputMask() != mask) setInputMask(mask);
    const bool textField = f->dataType() == db::FieldType::String || f->dataType() == db::FieldType::BlobText;
    // The field's size limits unmasked text only: a String field of size 40 takes 40 characters,
    // while a number or a masked field gets Qt's default limit.
    setMaxLength(mask.isEmpty() && textField && f->size() > 0 ? f->size() : 32767);
    const db::FieldType t = f->dataType();
    const bool number = t == db::FieldType::Integer || t == db::FieldType::Int64 ||
                        t == db::FieldType::Double || t == db::FieldType::Numeric;
    setAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // the plain text while the clerk works in the control, the formatted one otherwise
    setText(hasFocus() ? f->asString() : dbctrls::displayText(*f));
    QLineEdit::setReadOnly(!m_link.canModify(m_readOnly));
}

void DBEdit::onTextEdited(const QString& text) {
    // Taken before anything else because setText() moves the cursor to the end.
    const int cursor = cursorPosition();
    const QString typed = applyCharCase(text, m_charCase);
    // The first change puts the record into edit mode. If that is refused or fails, load() brings
    // back the field's own text.
    if (!m_link.editing()) {
        bool ok = false;
        runGuarded([&] { ok = m_link.edit(m_readOnly); });
        if (!ok) {
            load();
            return;
        }
    }
    // edit() made every control reread; keep what was typed
    if (QLineEdit::text() != typed) setText(typed);
    setCursorPosition(cursor);
    // Set last: the reload caused by edit() runs load(), which clears the flag.
    m_modified = true;
}

void DBEdit::updateRecord() {
    if (!m_modified) return;
    db::Field* f = m_link.field();
    if (!f || !m_link.editing()) return;
    const QString value =
        m_saveLiterals || inputMask().isEmpty() ? text() : stripLiterals(text(), inputMask());
    // If the text cannot be converted this throws, and the flag below stays set, so the typing
    // remains pending.
    f->setAsString(value);
    m_modified = false;
}

void DBEdit::onEditingFinished() {
    if (!m_modified) return;
    // A rejected entry stays in the control, selected, so it can be typed over.
    if (!runGuarded([this] { updateRecord(); })) selectAll();
}

void DBEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!m_modified) {
        if (db::Field* f = m_link.field()) setText(f->asString());
    }
}

void DBEdit::focusOutEvent(QFocusEvent* e) {
    // The base class emits editingFinished() in here, so pending typing has been written by the
    // next step. An entry that was rejected is still marked modified and is not covered by the
    // formatted value.
    QLineEdit::focusOutEvent(e);
    if (!m_modified) {
        if (db::Field* f = m_link.field()) setText(dbctrls::displayText(*f));
    }
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && m_modified) {
        // Escape first takes back the typing, as the original's edits did
        load();
        e->accept();
        return;
    }
    // Once load() has cleared m_modified, a second Escape gets through to the base class.
    QLineEdit::keyPressEvent(e);
}

// --- DBMemo ----------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), m_link(nullptr) {
    connect(&m_link, &FieldDataLink::reload, this, &DBMemo::load);
    connect(&m_link, &FieldDataLink::updateData, this, &DBMemo::updateRecord);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::onTextChanged);
    load();
}

void DBMemo::setReadOnly(bool r) {
    m_readOnly = r;
    load();
}

void DBMemo::load() {
    db::Field* f = m_link.field();
    m_loading = true;
    const QString text = f ? f->asString() : QString();
    // Setting the same text again would needlessly reset cursor and undo history. m_loading is
    // raised around it because setPlainText() emits textChanged().
    if (toPlainText() != text) setPlainText(text);
    m_loading = false;
    m_modified = false;
    QPlainTextEdit::setReadOnly(!m_link.canModify(m_readOnly));
}

void DBMemo::onTextChanged() {
    // textChanged() also fires for changes made by the program; without this test a mere reload
    // would start an edit.
    if (m_loading) return;
    if (!m_link.editing()) {
        const QString typed = toPlainText();
        bool ok = false;
        runGuarded([&] { ok = m_link.edit(m_readOnly); });
        if (!ok) {
            load();
            return;
        }
        // The reload from edit() has replaced the text, so the typed one is restored under
        // m_loading. The cursor is moved to the end since setPlainText() puts it at the start.
        if (toPlainText() != typed) {
            m_loading = true;
            setPlainText(typed);
            moveCursor(QTextCursor::End);
            m_loading = false;
        }
    }
    m_modified = true;
}

void DBMemo::updateRecord() {
    if (!m_modified) return;
    db::Field* f = m_link.field();
    if (!f || !m_link.editing()) return;
    f->setAsString(toPlainText());
    m_modified = false;
}

void DBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    // A plain text edit has no editingFinished() signal, so leaving the control writes the text
    // here; an error is shown and the typing stays pending.
    runGuarded([this] { updateRecord(); });
}

void DBMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && m_modified) {
        load();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// --- DBCheckBox ------------------------------------------------------------------------------

namespace {
// Tells whether a value is among the options separated by semicolons, ignoring case and outer
// blanks: with the list "J;Y" the value "y " matches. Null matches nothing.
bool matchesOneOf(const QVariant& v, const QString& list) {
    if (v.isNull()) return false;
    const QString s = v.toString().trimmed();
    const QStringList options = list.split(QLatin1Char(';'));
    for (const QString& o : options)
        if (s.compare(o.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}
// Several values may be read as one state, but only the first is written: "J;Y" stores J.
QString firstOf(const QString& list) {
    return list.section(QLatin1Char(';'), 0, 0).trimmed();
}
} // namespace

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent), m_link(nullptr) {
    // updateData is not connected because nextCheckState() writes to the field directly and leaves
    // nothing pending.
    connect(&m_link, &FieldDataLink::reload, this, &DBCheckBox::load);
    load();
}

void DBCheckBox::setValueChecked(const QString& v) {
    m_checked = v;
    load();
}
void DBCheckBox::setValueUnchecked(const QString& v) {
    m_unchecked = v;
    load();
}

void DBCheckBox::load() {
    db::Field* f = m_link.field();
    setChecked(f && matchesOneOf(f->value(), m_checked));
}

void DBCheckBox::nextCheckState() {
    // Replaces Qt's own toggling. The wanted state goes to the field, and the final load() sets
    // the box from it, so a refused or failed edit leaves the box as it was.
    const bool target = !isChecked();
    runGuarded([&] {
        if (!m_link.edit(m_readOnly)) return;
        m_link.field()->setValue(firstOf(target ? m_checked : m_unchecked));
    });
    load();
}

// --- DBComboBox ------------------------------------------------------------------------------

namespace {
// Keys that move the selection or open the list without producing text of their own, or in the
// case of Space do both. The combo boxes block them while the field cannot be changed.
bool navigationKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_F4:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}
} // namespace

DBComboBox::DBComboBox(QWidget* parent) : QComboBox(parent), m_link(nullptr) {
    connect(&m_link, &FieldDataLink::reload, this, &DBComboBox::load);
    connect(&m_link, &FieldDataLink::updateData, this, &DBComboBox::updateRecord);
    connect(this, &QComboBox::activated, this, &DBComboBox::onActivated);
    // Handles typing in an editable box the way DBEdit does. The signal also fires when the
    // program sets the text, hence the test of m_loading.
    connect(this, &QComboBox::editTextChanged, this, [this] {
        if (!m_loading && isEditable()) {
            if (!m_link.editing()) {
                const QString typed = currentText();
                bool ok = false;
                runGuarded([&] { ok = m_link.edit(m_readOnly); });
                if (!ok) {
                    load();
                    return;
                }
                // edit() made the box reread the field, so the typed text is put back without
                // being taken for new typing.
                m_loading = true;
                setEditText(typed);
                m_loading = false;
            }
            m_textModified = true;
        }
    });
    load();
}

void DBComboBox::setItems(const QStringList& items) {
    // Filling an empty combo box selects its first entry and emits signals. The flag hides them,
    // and the load() at the end restores the field's value.
    m_loading = true;
    clear();
    addItems(items);
    m_loading = false;
    load();
}

void DBComboBox::setStoreIndex(bool s) {
    m_storeIndex = s;
    load();
}

void DBComboBox::load() {
    m_loading = true;
    db::Field* f = m_link.field();
    m_textModified = false;
    // Null means no selection, unlike an empty string, which can match an entry.
    if (!f || f->isNull()) {
        setCurrentIndex(-1);
        if (isEditable()) setEditText({});
    } else if (m_storeIndex) {
        const int i = f->asInteger();
        // A stored index outside the list shows nothing: with three items 0 to 2 are valid, and 3
        // gives -1.
        setCurrentIndex(i >= 0 && i < count() ? i : -1);
    } else {
        const QString text = f->asString();
        const int i = findText(text);
        // Selecting an entry overwrites the edit text, so setEditText() has to follow. A value
        // missing from the list is then still visible in an editable box, while a fixed one stays
        // empty.
        setCurrentIndex(i);
        if (isEditable()) setEditText(text);
    }
    m_loading = false;
}

void DBComboBox::onActivated(int index) {
    if (m_loading) return;
    runGuarded([&] {
        if (!m_link.edit(m_readOnly)) return;
        db::Field* f = m_link.field();
        // A negative index clears the field to null rather than storing an empty text.
        if (index < 0)
            f->clear();
        else if (m_storeIndex)
            f->setValue(index);
        else
            f->setAsString(itemText(index));
    });
    load();
}

void DBComboBox::updateRecord() {
    if (!m_textModified || !isEditable()) return;
    db::Field* f = m_link.field();
    if (!f || !m_link.editing()) return;
    f->setAsString(currentText());
    m_textModified = false;
}

void DBComboBox::showPopup() {
    if (canModify()) QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent* e) {
    // Tab and similar keys still reach the base class. The blocked ones are marked ignored, so the
    // parent widget may use them.
    if (!canModify() && (navigationKey(e->key()) || !e->text().isEmpty())) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBComboBox::wheelEvent(QWheelEvent* e) {
    // Turning the wheel would otherwise pick another entry without the list being open.
    if (canModify()) QComboBox::wheelEvent(e);
}

// --- DBLookupComboBox ------------------------------------------------------------------------

namespace {
// Null equals nothing, not even null. Two numbers compare by value, so an Integer 5 matches a
// Double 5.0. Once a string is involved the trimmed texts decide: "AB  " from a padded column
// equals "AB", but "05" does not equal 5.
bool sameKey(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return false;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db_ = b.toDouble(&okB);
    if (okA && okB && a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString) return da == db_;
    return a.toString().trimmed() == b.toString().trimmed();
}
} // namespace

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent), m_link(nullptr) {
    setModel(&m_items);
    connect(&m_link, &FieldDataLink::reload, this, [this] {
        // A new field may bring another lookup dataset, so the list is brought up to date before
        // the key is searched in it.
        watchList();
        load();
    });
    connect(this, &QComboBox::activated, this, &DBLookupComboBox::onActivated);
}

void DBLookupComboBox::setListSource(DataSource* s) {
    m_listSource = s;
    watchList();
    // watchList() returns early if the dataset is the same as before, so the list is filled here
    // in any case.
    fillList();
}
void DBLookupComboBox::setKeyField(const QString& f) {
    m_keyField = f;
    fillList();
}
void DBLookupComboBox::setListField(const QString& f) {
    m_listField = f;
    fillList();
}
void DBLookupComboBox::setListFieldIndex(int i) {
    m_listFieldIndex = i;
    fillList();
}

db::Field* DBLookupComboBox::targetField() const {
    db::Field* f = m_link.field();
    // A lookup field only displays a result; what the user picks is stored in the first of its key
    // fields. With a list source of its own the control writes to its field directly.
    if (f && f->fieldKind() == db::FieldKind::Lookup && !m_listSource)
        return f->dataSet()->findField(f->keyFields().section(QLatin1Char(';'), 0, 0));
    return f;
}

db::DataSet* DBLookupComboBox::listDataSet() const {
    // The control's own list source takes precedence over the field's lookup settings.
    // effectiveKeyField() and effectiveListField() follow the same rule, so dataset and column
    // names come from one side.
    if (m_listSource) return m_listSource->dataSet();
    db::Field* f = m_link.field();
    return f && f->fieldKind() == db::FieldKind::Lookup ? f->lookupDataSet() : nullptr;
}

QString DBLookupComboBox::effectiveKeyField() const {
    db::Field* f = m_link.field();
    if (!m_listSource && f && f->fieldKind() == db::FieldKind::Lookup)
        return f->lookupKeyFields().section(QLatin1Char(';'), 0, 0);
    return m_keyField;
}

QString DBLookupComboBox::effectiveListField() const {
    db::Field* f = m_link.field();
    if (!m_listSource && f && f->fieldKind() == db::FieldKind::Lookup) return f->lookupResultField();
    return m_listField;
}

bool DBLookupComboBox::canModify() const {
    // The link's canModify() would judge the field on display; for a lookup field it is the target
    // that gets written, so its rights are checked instead.
    db::Field* t = targetField();
    if (!t || m_readOnly || t->readOnly()) return false;
    db::DataSet* ds = t->dataSet();
    if (!ds->canModify() || !m_link.dataSource()->enabled()) return false;
    return ds->isEditing() || m_link.dataSource()->autoEdit();
}

void DBLookupComboBox::watchList() {
    db::DataSet* list = listDataSet();
    if (list == m_watched) return;
    for (const auto& c : m_listLinks)
        disconnect(c);
    m_listLinks.clear();
    // Needs the old m_watched to remove the hooks, so it runs before the pointer changes.
    unhook();
    m_watched = list;
    if (!list) return;
    // the list is rebuilt when its rows change, not when it only scrolls
    auto refill = [p = QPointer<DBLookupComboBox>(this)](db::DataSet&) {
        if (p) p->fillList();
    };
    // unhook() removes these by position: order and number must match there.
    m_hooks = {list->afterOpen.add(refill), list->afterRefresh.add(refill), list->afterPost.add(refill),
               list->afterDelete.add(refill), list->afterClose.add(refill)};
    m_listLinks << connect(list, &QObject::destroyed, this, [this] { fillList(); });
    fillList();
}

void DBLookupComboBox::unhook() {
    if (m_watched && m_hooks.size() == 5) {
        m_watched->afterOpen.remove(m_hooks[0]);
        m_watched->afterRefresh.remove(m_hooks[1]);
        m_watched->afterPost.remove(m_hooks[2]);
        m_watched->afterDelete.remove(m_hooks[3]);
        m_watched->afterClose.remove(m_hooks[4]);
    }
    m_hooks.clear();
}

DBLookupComboBox::~DBLookupComboBox() {
    // The hooks are not Qt connections and would stay in the dataset after this control is gone.
    unhook();
}

void DBLookupComboBox::fillList() {
    m_loading = true;
    m_items.clear();
    db::DataSet* list = listDataSet();
    const QStringList names = effectiveListField().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A closed list or an unknown key field leaves the box empty.
    db::Field* key = list && list->active() ? list->findField(effectiveKeyField()) : nullptr;
    if (key) {
        QList<db::Field*> shown;
        for (const QString& n : names)
            if (db::Field* f = list->findField(n.trimmed())) shown << f;
        // If none of the named columns exists, the key itself is displayed.
        if (shown.isEmpty()) shown << key;
        const db::TextConverter& conv = db::Field::textConverter();
        m_items.setColumnCount(int(shown.size()));
        const int n = list->recordCount();
        for (int r = 0; r < n; ++r) {
            QList<QStandardItem*> row;
            for (db::Field* f : shown) {
                const QVariant v = list->valueAt(r, f);
                auto* item = new QStandardItem(conv.format ? conv.format(*f, v, f->displayFormat())
                                                           : db::variantAsString(v, f->dataType()));
                // The raw key travels with the cell, so load() and keyValue() work on values and
                // not on formatted text.
                item->setData(list->valueAt(r, key), Qt::UserRole);
                row << item;
            }
            m_items.appendRow(row);
        }
        // Several columns need a table as popup. It is created once; the cast finds it again on
        // later refills.
        if (shown.size() > 1 && !qobject_cast<QTableView*>(view())) {
            auto* table = new QTableView(this);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->horizontalHeader()->hide();
            table->verticalHeader()->hide();
            table->setShowGrid(false);
            setView(table);
        }
        // The index is forced into range: with two columns, 5 becomes 1 and -1 becomes 0.
        setModelColumn(qBound(0, m_listFieldIndex, int(shown.size()) - 1));
    }
    m_loading = false;
    // Clearing the items lost the selection, so it is found again from the field's key.
    load();
}

void DBLookupComboBox::load() {
    m_loading = true;
    db::Field* t = targetField();
    const QVariant key = t ? t->value() : QVariant();
    int found = -1;
    if (!key.isNull()) {
        for (int r = 0; r < m_items.rowCount(); ++r) {
            // The first matching row wins. A key that is not in the list leaves found at -1 and
            // the box blank, while the field keeps its value.
            if (sameKey(m_items.item(r, 0)->data(Qt::UserRole), key)) {
                found = r;
                break;
            }
        }
    }
    setCurrentIndex(found);
    m_loading = false;
}

QVariant DBLookupComboBox::keyValue() const {
    const int i = currentIndex();
    if (i < 0 || i >= m_items.rowCount()) return {};
    return m_items.item(i, 0)->data(Qt::UserRole);
}

bool DBLookupComboBox::selectKey(const QVariant& key) {
    for (int r = 0; r < m_items.rowCount(); ++r) {
        if (sameKey(m_items.item(r, 0)->data(Qt::UserRole), key)) {
            // Takes the same path as a choice by the user, including the rights check.
            // onActivated() reloads from the field, so the comparison after it is true only if the
            // key was really stored.
            onActivated(r);
            return sameKey(keyValue(), key);
        }
    }
    return false;
}

void DBLookupComboBox::onActivated(int index) {
    if (m_loading) return;
    runGuarded([&] {
        // The source is asked directly, since the link's edit() would test the displayed lookup
        // field instead of the target.
        if (!canModify() || !m_link.dataSource()->edit()) return;
        db::Field* t = targetField();
        if (!t) return;
        t->setValue(index >= 0 && index < m_items.rowCount() ? m_items.item(index, 0)->data(Qt::UserRole)
                                                             : QVariant());
    });
    load();
}

void DBLookupComboBox::showPopup() {
    if (canModify()) QComboBox::showPopup();
}

void DBLookupComboBox::keyPressEvent(QKeyEvent* e) {
    if (!canModify() && (navigationKey(e->key()) || !e->text().isEmpty())) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBLookupComboBox::wheelEvent(QWheelEvent* e) {
    if (canModify()) QComboBox::wheelEvent(e);
}

// --- TDBDateTimePicker -----------------------------------------------------------------------

namespace {
// Marks "no date", as a QDateTimeEdit cannot be empty. It is set as the minimum, where the edit
// displays its special text instead of a date.
const QDateTime kEmpty(QDate(1000, 1, 1), QTime(0, 0));
}

TDBDateTimePicker::TDBDateTimePicker(QWidget* parent)
    : QWidget(parent), m_link(nullptr), m_check(new QCheckBox(this)), m_edit(new QDateTimeEdit(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check);
    layout->addWidget(m_edit, 1);
    m_edit->setCalendarPopup(true);
    m_edit->setMinimumDateTime(kEmpty);
    // A blank, because Qt switches the special text off when it is empty.
    m_edit->setSpecialValueText(QStringLiteral(" "));
    setFocusProxy(m_edit);
    setKind(dtkDate);
    connect(&m_link, &FieldDataLink::reload, this, &TDBDateTimePicker::load);
    connect(m_check, &QCheckBox::clicked, this, [this](bool c) {
        if (m_loading) return;
        // Qt has already toggled the box when clicked() arrives; load() turns it back if the click
        // may not count.
        if (checkBoxLive())
            setChecked(c);
        else
            load();
    });
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, &TDBDateTimePicker::onUserDate);
    load();
}

void TDBDateTimePicker::setReadOnly(bool r) {
    m_readOnly = r;
    load();
}

void TDBDateTimePicker::setKind(TDateTimeKind k) {
    m_kind = k;
    m_edit->setDisplayFormat(k == dtkTime ? QStringLiteral("dd.MM.yyyy HH:mm:ss")
                                          : QStringLiteral("dd.MM.yyyy"));
    load();
}

QDateTime TDBDateTimePicker::current() const {
    // Unbound, the picker keeps its value in m_unbound; bound, the field is read each time and
    // nothing is cached.
    if (!bound()) return m_unbound;
    db::Field* f = m_link.field();
    if (!f || f->isNull()) return {};
    // A time field has no day, so day zero of a TDateTime is added to make a valid date and time.
    if (f->dataType() == db::FieldType::Time) return QDateTime(QDate(1899, 12, 30), f->value().toTime());
    return f->asDateTime();
}

void TDBDateTimePicker::showValue(const QDateTime& dt) {
    // Keeps dateTimeChanged() from writing the displayed value back to the field.
    m_loading = true;
    m_check->setChecked(dt.isValid());
    const QDateTime shown = dt.isValid() ? dt : kEmpty;
    if (m_edit->dateTime() != shown) m_edit->setDateTime(shown);
    m_loading = false;
}

bool TDBDateTimePicker::bound() const {
    // Depends on the setup alone, not on an open dataset: with the dataset closed the picker shows
    // no date instead of falling back to m_unbound.
    return m_link.dataSource() && !m_link.fieldName().isEmpty();
}

bool TDBDateTimePicker::writable() const {
    return bound() ? m_link.canModify(m_readOnly) : !m_readOnly;
}

// One click on the box would clear a date: it never starts an edit, it acts only while the
// record is being edited already.
bool TDBDateTimePicker::checkBoxLive() const {
    return writable() && (!bound() || m_link.editing());
}

void TDBDateTimePicker::load() {
    showValue(current());
    m_check->setEnabled(checkBoxLive());
    m_edit->setReadOnly(!writable());
    // Without a date the edit is disabled; one has to be set through the check box or by code
    // first.
    m_edit->setEnabled(current().isValid());
}

bool TDBDateTimePicker::write(const QDateTime& dt) {
    QDateTime value = dt;
    // A date picker stores midnight: 14:30 on some day becomes 00:00 of that day.
    if (value.isValid() && m_kind == dtkDate) value.setTime(QTime(0, 0));
    if (!bound()) {
        if (m_readOnly) return false;
        m_unbound = value;
        load();
        Q_EMIT changed();
        return true;
    }
    bool ok = false;
    runGuarded([&] {
        if (!m_link.edit(m_readOnly)) return;
        db::Field* f = m_link.field();
        if (!value.isValid())
            f->clear();
        else if (f->dataType() == db::FieldType::Date)
            f->setValue(value.date());
        else if (f->dataType() == db::FieldType::Time)
            f->setValue(value.time());
        else
            f->setValue(value);
        ok = true;
    });
    load();
    // Emitted after the reload, so a receiver reads the new value; a refused or failed write stays
    // silent.
    if (ok) Q_EMIT changed();
    return ok;
}

bool TDBDateTimePicker::checked() const {
    return current().isValid();
}

void TDBDateTimePicker::setChecked(bool c) {
    // The original set the value to now whatever was written; unchecking means "no date".
    if (!c) {
        write({});
        return;
    }
    // An existing date is kept rather than replaced by the current time; load() only sets the box
    // right.
    if (current().isValid()) {
        load();
        return;
    }
    write(QDateTime(QDate::currentDate(), QTime::currentTime().addMSecs(-QTime::currentTime().msec())));
}

QDate TDBDateTimePicker::date() const {
    return current().date();
}

void TDBDateTimePicker::setDate(const QDate& d) {
    if (!d.isValid()) {
        write({});
        return;
    }
    const QDateTime cur = current();
    // Changing the day keeps the time of day; without a former value it is midnight.
    write(QDateTime(d, cur.isValid() ? cur.time() : QTime(0, 0)));
}

QTime TDBDateTimePicker::time() const {
    const QDateTime cur = current();
    return cur.isValid() ? cur.time() : QTime(0, 0);
}

void TDBDateTimePicker::setTime(const QTime& t) {
    const QDateTime cur = current();
    // A time needs a day: the present one is kept, or today is used.
    write(QDateTime(cur.isValid() ? cur.date() : QDate::currentDate(), t));
}

QDateTime TDBDateTimePicker::dateTime() const {
    return current();
}

void TDBDateTimePicker::setDateTime(const QDateTime& dt) {
    write(dt);
}

void TDBDateTimePicker::onUserDate(const QDateTime& dt) {
    if (m_loading) return;
    // This is the blank display and no choice of the user; without the test the year 1000 would be
    // stored.
    if (dt == kEmpty) return;
    write(dt);
}

// --- DBImage ---------------------------------------------------------------------------------

DBImage::DBImage(QWidget* parent) : QLabel(parent), m_link(nullptr) {
    setAlignment(Qt::AlignCenter);
    // A label will not shrink below its pixmap by default, which would stop the image from being
    // scaled down with its window.
    setMinimumSize(1, 1);
    connect(&m_link, &FieldDataLink::reload, this, &DBImage::load);
}

void DBImage::setStretch(bool s) {
    m_stretch = s;
    showScaled();
}

void DBImage::load() {
    db::Field* f = m_link.field();
    m_image = QImage();
    if (f && !f->isNull()) {
        const QVariant v = f->value();
        // Only a byte array is taken as an image. Any other value, or bytes Qt cannot decode,
        // leaves m_image null and the label empty.
        const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
        if (!bytes.isEmpty()) m_image.loadFromData(bytes);
    }
    showScaled();
}

void DBImage::showScaled() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    // Scaling starts from the full m_image each time, so repeated resizing does not blur the
    // picture further. Before the label has a size, the image's own is used.
    const QSize target = size().isEmpty() ? m_image.size() : size();
    setPixmap(QPixmap::fromImage(m_image.scaled(
        target, m_stretch ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void DBImage::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    showScaled();
}

bool DBImage::loadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    QImage probe;
    // Decoded first as a test, so that a file that is no image does not reach the field. The
    // file's own bytes are stored, not a converted copy.
    if (!probe.loadFromData(bytes)) return false;
    bool ok = false;
    runGuarded([&] {
        if (!m_link.edit(m_readOnly)) return;
        m_link.field()->setValue(bytes);
        ok = true;
    });
    load();
    return ok;
}

bool DBImage::clearImage() {
    bool ok = false;
    runGuarded([&] {
        if (!m_link.edit(m_readOnly)) return;
        // Null, not an empty array, marks the missing image; the reload then empties the label.
        m_link.field()->clear();
        ok = true;
    });
    load();
    return ok;
}

} // namespace dbctrls
