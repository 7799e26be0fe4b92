/*
 * Lays out data-entry pages and later finds the control that shows a given field. The builder
 * works like a cursor: Page sets the current grid, Group and Column set the current form in it,
 * and Add appends rows to that form. So a page must come before its groups, and a group or column
 * before its rows. Controls are created without a parent and get one when their layout is placed
 * in a widget. Captions are stored on the controls as a property, which FieldPlace and
 * NameFieldInError read to turn a field error into a message with caption and page.
 */
#include "core/uFormBuilder.h"

#include "core/uQuandrelControls.h"
#include "platform/db/DataSet.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Property key under which a data control keeps its caption; FieldPlace reads it back.
const char* const kCaption = "qdrCaption";

QString withoutColon(QString text) {
    text = text.trimmed();
    // Trims first, so "Firma: " also becomes "Firma"; just one colon is removed.
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text;
}

// The control and every data control below it take the caption unless they have one.
void giveCaption(QWidget* w, const QString& caption) {
    if (caption.isEmpty()) return;
    QList<QWidget*> all = w->findChildren<QWidget*>();
    // findChildren returns only descendants, so the widget itself is added by hand.
    all.prepend(w);
    for (QWidget* c : std::as_const(all))
        if (IsDataAwareControl(c) && !c->property(kCaption).isValid()) c->setProperty(kCaption, caption);
}

QFormLayout* newForm(QWidget* parent) {
    // With a null parent the layout belongs to nobody until the caller adds it to another layout,
    // as Column does.
    auto* f = new QFormLayout(parent);
    f->setLabelAlignment(Qt::AlignRight);
    f->setContentsMargins(TFormBuilder::kMargin, TFormBuilder::kMargin, TFormBuilder::kMargin,
                          TFormBuilder::kMargin);
    f->setHorizontalSpacing(TFormBuilder::kSpacing);
    f->setVerticalSpacing(TFormBuilder::kSpacing);
    return f;
}

// The tab page a control lies on, below the window; nullptr when none.
QWidget* pageOf(QWidget* control, QWidget* window, QTabWidget** tabs) {
    // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the grandparent
    // of a page. The walk upwards stops at the innermost page, and *tabs is written only when one
    // is found.
    for (QWidget* p = control; p && p != window; p = p->parentWidget()) {
        QWidget* stack = p->parentWidget();
        auto* t = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (t && t->indexOf(p) >= 0) {
            *tabs = t;
            return p;
        }
    }
    return nullptr;
}

dbctrls::DataSource* sourceOf(const QWidget* control) {
    // Reading the Qt property works for any control class; a widget without it, or with another
    // kind of object in it, gives nullptr.
    const QVariant v = control->property("dataSource");
    return v.isValid() ? qobject_cast<dbctrls::DataSource*>(v.value<QObject*>()) : nullptr;
}
} // namespace

TFormBuilder::TFormBuilder(QWidget* owner, dbctrls::DataSource* source) : m_owner(owner), m_source(source) {}

// ---- pages and groups --------------------------------------------------------------------------

QWidget* TFormBuilder::Page(QTabWidget* tabs, const QString& title, QWidget* page) {
    m_tabs = tabs;
    m_page = page ? page : new QWidget;
    // A page passed in must not have a layout yet, because Qt does not replace an existing one.
    m_grid = new QGridLayout(m_page);
    m_grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_grid->setSpacing(kSpacing);
    // Clears the form of the previous page, so a Group or Column has to follow before Add.
    m_form = nullptr;
    m_lastRow = -1;
    tabs->addTab(m_page, title);
    return m_page;
}

QFormLayout* TFormBuilder::Group(const QString& title, int row, int column, int columnSpan) {
    auto* g = new QGroupBox(title);
    m_form = newForm(g);
    m_grid->addWidget(g, row, column, 1, columnSpan);
    // The maximum lets groups be added in any order: row 2 followed by row 0 still leaves 2 as the
    // last row.
    m_lastRow = qMax(m_lastRow, row);
    return m_form;
}

QFormLayout* TFormBuilder::Column(int row, int column) {
    m_form = newForm(nullptr);
    // Without a frame the form needs no inner margin; the grid already supplies the outer one.
    m_form->setContentsMargins(0, 0, 0, 0);
    m_grid->addLayout(m_form, row, column);
    m_lastRow = qMax(m_lastRow, row);
    return m_form;
}

// Leaves the current form alone, so a later Add still goes to the group or column opened before
// the box.
QWidget* TFormBuilder::Box(const QString& title, QWidget* content, int row, int column, int columnSpan) {
    auto* g = new QGroupBox(title);
    auto* v = new QVBoxLayout(g);
    v->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    v->addWidget(content);
    m_grid->addWidget(g, row, column, 1, columnSpan);
    m_lastRow = qMax(m_lastRow, row);
    return g;
}

void TFormBuilder::EndPage(int stretchRow) {
    // With groups in rows 0 and 1 the empty row 2 gets the stretch and pushes them to the top.
    // Passing 0 lets row 0 itself grow, which suits a memo or list.
    if (m_grid) m_grid->setRowStretch(stretchRow < 0 ? m_lastRow + 1 : stretchRow, 1);
    m_form = nullptr;
}

// ---- rows --------------------------------------------------------------------------------------

QWidget* TFormBuilder::Add(const QString& caption, QWidget* field) {
    // "Firma" and "Firma:" are both stored as "Firma" and both shown as "Firma:", so error
    // messages never carry the colon of the label.
    giveCaption(field, withoutColon(caption));
    if (caption.isEmpty())
        m_form->addRow(QString(), field);
    else
        m_form->addRow(caption.endsWith(QLatin1Char(':')) ? caption : caption + QLatin1Char(':'), field);
    return field;
}

void TFormBuilder::Edits(std::initializer_list<std::pair<QString, const char*>> rows) {
    for (const auto& [caption, field] : rows)
        Add(caption, Edit(field));
}

void TFormBuilder::Checks(std::initializer_list<std::pair<const char*, QString>> rows) {
    // The pairs are in the reverse order of Edits. Add gets an empty caption because Check has
    // already stored it and shows it beside the box.
    for (const auto& [field, caption] : rows)
        Add({}, Check(field, caption));
}

QWidget* TFormBuilder::Row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kSpacing);
    // Stays true while each widget is a button, a label or has a maximum width. Edits of 40 and 70
    // followed by an unlimited one make it false, and the unlimited edit takes the remaining
    // width.
    bool allNarrow = true;
    QString pending; // a label in the row names the control after it
    for (QWidget* x : widgets) {
        h->addWidget(x);
        allNarrow = allNarrow && (x->maximumWidth() < QWIDGETSIZE_MAX || qobject_cast<QAbstractButton*>(x) ||
                                  qobject_cast<QLabel*>(x));
        if (auto* l = qobject_cast<QLabel*>(x)) {
            // Of two labels in succession the later one counts.
            pending = withoutColon(l->text());
        } else if (!pending.isEmpty()) {
            // A label names just the next widget: after "bis:" and two edits, the first gets "bis"
            // and the second waits for the caption given to Add.
            giveCaption(x, pending);
            pending.clear();
        }
    }
    if (allNarrow) h->addStretch();
    return w;
}

QBoxLayout* TFormBuilder::Buttons(std::initializer_list<QAction*> actions) {
    // The layout is returned without a parent; the caller has to place it.
    auto* h = new QHBoxLayout;
    h->setSpacing(kSpacing);
    for (QAction* a : actions)
        h->addWidget(ActionButton(a));
    h->addStretch();
    return h;
}

// ---- controls ----------------------------------------------------------------------------------

template <class C> C* TFormBuilder::Bound(C* control, const char* field) {
    // Takes the source current at the time of the call, so SetSource affects only controls created
    // afterwards.
    control->setDataSource(m_source);
    control->setDataField(QLatin1String(field));
    return control;
}

dbctrls::DBEdit* TFormBuilder::Edit(const char* field, int width) {
    auto* e = Bound(new dbctrls::DBEdit, field);
    // Width 0 sets no limit, which Row treats as a field that may grow.
    if (width) e->setMaximumWidth(width);
    return e;
}

dbctrls::DBEdit* TFormBuilder::ReadOnlyEdit(const char* field, int width) {
    auto* e = Edit(field, width);
    e->setReadOnly(true);
    return e;
}

dbctrls::DBMemo* TFormBuilder::Memo(const char* field) {
    return Bound(new dbctrls::DBMemo, field);
}

QWidget* TFormBuilder::Check(const char* field, const QString& caption, dbctrls::DBCheckBox** box) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto* c = Bound(new dbctrls::DBCheckBox, field);
    // caption as close as a plain check box's own (the empty box keeps the label spacing in its
    // width), so both kinds line up in one column
    h->setSpacing(0);
    c->setValueChecked(QStringLiteral("j"));
    c->setValueUnchecked(QStringLiteral("n"));
    // Stored directly, because the visible caption is a separate label that giveCaption does not
    // read.
    c->setProperty(kCaption, caption);
    h->addWidget(c);
    // The caption stands beside the box (the base form gives the box no text of its own).
    auto* l = new QLabel(caption);
    // As buddy, the box receives the focus when the caption contains a shortcut marked with "&".
    l->setBuddy(c);
    h->addWidget(l);
    h->addStretch();
    if (box) *box = c;
    return w;
}

dbctrls::DBComboBox* TFormBuilder::Combo(const char* field, const QStringList& items, bool storeIndex) {
    auto* c = Bound(new dbctrls::DBComboBox, field);
    c->setItems(items);
    c->setStoreIndex(storeIndex);
    return c;
}

dbctrls::DBLookupComboBox* TFormBuilder::Lookup(const char* field, dbctrls::DataSource* list,
                                                const char* keyField, const char* listField) {
    // Two sources meet here: the builder's source holds the record being edited, and list supplies
    // the rows to choose from.
    auto* c = Bound(new dbctrls::DBLookupComboBox, field);
    c->setListSource(list);
    c->setKeyField(QLatin1String(keyField));
    c->setListField(QLatin1String(listField));
    return c;
}

dbctrls::TDBDateTimePicker* TFormBuilder::Date(const char* field) {
    auto* d = Bound(new dbctrls::TDBDateTimePicker, field);
    // The limit also makes Row count a date as a narrow field.
    d->setMaximumWidth(130);
    return d;
}

dbctrls::DBGrid* TFormBuilder::List(dbctrls::DataSource* source, std::initializer_list<ListColumn> columns,
                                    int maxWidth) {
    auto* g = new dbctrls::DBGrid;
    // Binds to the source passed in and not to the builder's, so a page can show detail rows next
    // to its own record.
    g->setDataSource(source);
    QList<dbctrls::DBGridColumn> cols;
    for (const ListColumn& c : columns)
        cols << dbctrls::DBGridColumn(QLatin1String(c.field), c.caption, c.width);
    g->setColumns(cols);
    if (maxWidth) g->setMaximumWidth(maxWidth);
    return g;
}

// ---- naming a field ----------------------------------------------------------------------------

bool FieldPlace(QWidget* window, const db::DataSet* dataSet, const QString& field, QString* caption,
                QString* page, QWidget** control) {
    if (!window) return false;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const QVariant name = w->property("dataField");
        // Field names are compared without regard to case, so "plz" in an error finds a control
        // bound to "PLZ".
        if (!name.isValid() || name.toString().compare(field, Qt::CaseInsensitive) != 0) continue;
        dbctrls::DataSource* src = sourceOf(w);
        // Windows can show several data sets with equal field names; the data set decides which
        // control is meant.
        if (!src || src->dataSet() != dataSet) continue;
        // A control without a stored caption is named by its field. The outputs are written only
        // on a match and the first match ends the search, so after false they keep their old
        // values.
        if (caption) *caption = w->property(kCaption).isValid() ? w->property(kCaption).toString() : field;
        QTabWidget* tabs = nullptr;
        QWidget* on = pageOf(w, window, &tabs);
        if (page) *page = on ? tabs->tabText(tabs->indexOf(on)) : QString();
        if (control) *control = w;
        return true;
    }
    return false;
}

void NameFieldInError(QWidget* window, const db::FieldError& error) {
    QString caption, page;
    QWidget* control = nullptr;
    // Nothing has been changed in the window at this point when the error goes on as it came.
    if (!FieldPlace(window, error.dataSet(), error.fieldName(), &caption, &page, &control)) throw error;
    // The clerk sees the field at once.
    QTabWidget* tabs = nullptr;
    // The page comes to the front before the focus is set, since a control on a hidden page cannot
    // take keyboard input.
    if (QWidget* on = pageOf(control, window, &tabs)) tabs->setCurrentWidget(on);
    control->setFocus();
    // Passing both texts to one arg call keeps a "%2" inside a caption from being replaced.
    const QString where = page.isEmpty()
                              ? QStringLiteral("Feld \"%1\"").arg(caption)
                              : QStringLiteral("Feld \"%1\" auf der Seite \"%2\"").arg(caption, page);
    // The text becomes, for example, Feld "Firma" auf der Seite "Allgemein": followed by the
    // reason. The bare reason travels along, so naming the error a second time does not repeat the
    // prefix.
    throw db::FieldError(where + QStringLiteral(": ") + error.reason(), error.reason(), error.dataSet(),
                         error.fieldName());
}
