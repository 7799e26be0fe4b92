#pragma once
// Keyboard entry in an editable DBGrid: Enter commits the cell and moves to the next one (past
// the last column to the first of the next row; past the last row a record is appended when the
// source lets typing edit), and cells of chosen fields carry a "..." button in their editor.
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace dbctrls {

class DBGrid;

class DBGridCellKeys : public QObject {
    Q_OBJECT
public:
    explicit DBGridCellKeys(DBGrid* grid);

    // The fields whose cell editor shows the "..." button.
    void setEditButtonFields(const QStringList& fields);
    const QStringList& editButtonFields() const { return m_buttonFields; }
    // What Enter does: commits an open editor, then the next cell.
    void nextCell();
    // The field of the current column ("" when none).
    QString currentField() const;

Q_SIGNALS:
    // The "..." of a cell was clicked (its text is committed first).
    void editButtonClicked(const QString& field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ButtonDelegate;
    void moveOn();
    QPointer<DBGrid> m_grid;
    QStringList m_buttonFields;
};

} // namespace dbctrls
