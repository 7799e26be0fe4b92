/*
 * Turns Enter and the "..." button into a commit followed by a step through the grid. Keys reach
 * this code by two paths: the grid's own event filter sees Enter while no editor has the focus,
 * and the delegate's filter sees it inside an open editor. Both end in moveOn(), which picks the
 * next shown cell and appends a record after the last row. The delegate reads the list of button
 * fields from the key handler each time an editor opens, and both objects are children of the
 * grid.
 */
#include "platform/dbctrls/DBGridCells.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/dbctrls/DBGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

namespace dbctrls {

namespace {
// The text and "..." beside it; the key that opened the editor goes to the text.
class EllipsisEditor : public QWidget {
public:
    explicit EllipsisEditor(QWidget* parent) : QWidget(parent) {}
    QLineEdit* edit = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (edit) QApplication::sendEvent(edit, e);
    }
};
} // namespace

// The cell editor of a button field.
class ButtonDelegate : public QStyledItemDelegate {
public:
    ButtonDelegate(DBGridCellKeys* keys, QObject* parent) : QStyledItemDelegate(parent), m_keys(keys) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const QString field = fieldOf(index);
        if (!m_keys->m_buttonFields.contains(field, Qt::CaseInsensitive))
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new EllipsisEditor(parent);
        box->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* edit = new QLineEdit(box);
        edit->setFrame(false);
        box->edit = edit;
        auto* button = new QToolButton(box);
        button->setText(QStringLiteral("..."));
        button->setObjectName(QStringLiteral("btnEllipsis"));
        // A click leaves the focus in the text, so closing the editor is left to finish() rather
        // than to a loss of focus.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(edit, 1);
        row->addWidget(button);
        // The view gives the focus to the box it got from createEditor; the proxy passes it on to
        // the text.
        box->setFocusProxy(edit);
        // Enter arrives at the inner text, not at the box, so the filter has to sit here as well.
        edit->installEventFilter(const_cast<ButtonDelegate*>(this));
        auto* self = const_cast<ButtonDelegate*>(this);
        // The box is the context object, so the connection ends with the editor. The field name is
        // held by value because the commit may change the model before the signal goes out.
        connect(button, &QToolButton::clicked, box, [self, box, field] {
            self->finish(box);
            Q_EMIT self->m_keys->editButtonClicked(field);
        });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* e = lineEditOf(editor)) {
            e->setText(index.data(Qt::EditRole).toString());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* e = lineEditOf(editor)) {
            model->setData(index, e->text(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
                k->modifiers() == Qt::NoModifier) {
                QWidget* editor = qobject_cast<QWidget*>(watched);
                // For a button field the watched object is the inner text, while the view knows
                // only the box as its editor. A plain editor has another kind of parent and is
                // passed on unchanged.
                if (auto* box = editor ? dynamic_cast<EllipsisEditor*>(editor->parentWidget()) : nullptr)
                    editor = box;
                finish(editor);
                // The move waits for the event loop, so this key event is finished before the
                // current cell changes. The grid may be gone by then, hence the guarded pointer.
                QTimer::singleShot(0, m_keys, [keys = QPointer<DBGridCellKeys>(m_keys)] {
                    if (keys) keys->moveOn();
                });
                return true;
            }
        }
        // The text inside the "..." editor is not the view's editor: its box gets the rest.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && dynamic_cast<EllipsisEditor*>(w->parentWidget())) return false;
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    // Commits the editor and closes it, unless the committed value already made the view close it.
    void finish(QWidget* editor) {
        // Needs the view as the delegate's parent, which the DBGridCellKeys constructor sees to.
        // The check is repeated after the commit because writing the value can already close the
        // editor.
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        auto open = [&] { return view && view->indexWidget(view->currentIndex()) == editor; };
        if (open()) Q_EMIT commitData(editor);
        if (open()) Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // Finds the text inside a composite editor. A plain line edit gives null, which sends
    // setEditorData and setModelData to the base class.
    static QLineEdit* lineEditOf(QWidget* editor) {
        if (!editor || qobject_cast<QLineEdit*>(editor)) return nullptr;
        return editor->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QString fieldOf(const QModelIndex& index) const {
        auto* m = qobject_cast<const DataSetModel*>(index.model());
        return m ? m->columnAt(index.column()).fieldName : QString();
    }
    DBGridCellKeys* m_keys;
};

DBGridCellKeys::DBGridCellKeys(DBGrid* grid) : QObject(grid), m_grid(grid) {
    // The view does not own its delegate, so the grid is also given as the parent.
    grid->setItemDelegate(new ButtonDelegate(this, grid));
    grid->installEventFilter(this);
}

void DBGridCellKeys::setEditButtonFields(const QStringList& fields) {
    // An editor that is already open keeps its form; the new list counts from the next one.
    m_buttonFields = fields;
}

QString DBGridCellKeys::currentField() const {
    if (!m_grid) return {};
    const QModelIndex i = m_grid->currentIndex();
    return i.isValid() ? m_grid->gridModel()->columnAt(i.column()).fieldName : QString();
}

bool DBGridCellKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // In a grid that is not editable Enter is not consumed and goes on to the grid's usual
        // handling.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier &&
            m_grid->gridModel()->editable()) {
            moveOn();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DBGridCellKeys::nextCell() {
    // An open editor commits when the current cell changes.
    moveOn();
}

// Steps to the next shown column, else to the first shown column of the next row. With three
// columns, the middle one hidden, row 0 column 0 leads to column 2, and from there to row 1 column
// 0.
void DBGridCellKeys::moveOn() {
    if (!m_grid) return;
    DataSetModel* model = m_grid->gridModel();
    QModelIndex i = m_grid->currentIndex();
    if (!i.isValid()) i = model->index(0, 0);
    int row = i.row(), column = i.column();
    do {
        ++column;
    } while (column < model->columnCount() && m_grid->isColumnHidden(column));
    if (column >= model->columnCount()) {
        column = 0;
        while (column < model->columnCount() && m_grid->isColumnHidden(column))
            ++column;
        ++row;
    }
    if (row >= model->rowCount()) {
        db::DataSet* ds = model->dataSet();
        DataSource* source = model->dataSource();
        // Without permission to edit, the last cell stays current and nothing is appended.
        if (!ds || !source || !source->autoEdit() || !ds->canModify()) return;
        try {
            ds->append();
        } catch (const db::Abort&) {
            // An aborted append is no error here: the cell simply stays where it was. Other
            // exceptions pass through.
            return;
        }
        // recNo() counts from 1 and viewRow() takes a position from 0. If the view gives no row
        // for the new record, the last row is used.
        row = model->viewRow(ds->recNo() - 1);
        if (row < 0) row = model->rowCount() - 1;
    }
    m_grid->setCurrentIndex(model->index(row, column));
}

} // namespace dbctrls
