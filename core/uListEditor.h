#pragma once
// A small lookup list as a window, TfmListEditor: one page with the grid of the table's rows and
// the edits of its columns, the shared dataset actions in menu and tool bar. The edits are
// read-only while the clerk browses and open up with Neu or Bearbeiten. A list window is a
// declaration on it (see customers/uBranchen).
#include "core/uQuandrelForm.h"
#include "platform/db/Database.h"

#include <QList>
#include <QString>

namespace db {
class DataSet;
class Table;
} // namespace db
namespace dbctrls {
class DataSource;
class DBEdit;
class DBGrid;
} // namespace dbctrls
class QAction;
class QMenu;
class QTabWidget;
class QToolButton;
class TQdrDatasetInsert;
class TQdrDataSetEdit;
class TQdrDataSetPost;
class TQdrDataSetDelete;
class TQdrDatasetCancel;

class TfmListEditor : public TQuandrelForm {
    Q_OBJECT
public:
    // One column of the table: grid caption, label of its edit, grid width. A required column
    // must not be posted empty (the clerk is told, the record stays in editing).
    struct TListColumn {
        QString field, caption, label;
        int width = 0;
        bool required = false;
    };
    struct TListDefinition {
        QString name, caption; // object name and window caption
        QString table, order;  // table and the index fields it is shown in
        QString lockField;     // the row's key, for the record lock of edit and delete
        QString component;     // stem of the component names: IB<stem>Table, ds<stem>
        QString menu, page;    // menu caption and the caption of the one page
        QList<TListColumn> columns;
    };

    // The edits of the page, in column order.
    const QList<dbctrls::DBEdit*>& Edits() const { return m_edits; }
    // Colours the page for browsing or editing, as the dataset's state says.
    void UpdateEditLooks();

    db::Table* IBTable;
    dbctrls::DataSource* DataSource;
    QTabWidget* pcPages;
    dbctrls::DBGrid* dbgList;
    QMenu* mnList;
    TQdrDatasetInsert* acInsert;
    TQdrDataSetEdit* acEdit;
    TQdrDataSetPost* acPost;
    TQdrDataSetDelete* acDelete;
    TQdrDatasetCancel* acCancel;
    QAction* acClose;

protected:
    TfmListEditor(QWidget* owner, const TListDefinition& definition);

private:
    void BuildLayout(const TListDefinition& d);
    void BeforePost(db::DataSet& ds);

    QList<TListColumn> m_columns;
    QList<dbctrls::DBEdit*> m_edits;
};
