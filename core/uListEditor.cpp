/*
 * Builds a list window from a declaration and ties its controls to one table through one data
 * source. The constructor creates table and data source first, since BuildLayout hands the data
 * source to the actions, the edits and the grid, and gives the locking actions their key
 * afterwards. From then on the data source's state drives the looks, and a post passes BeforePost
 * before the database can answer with an error of its own. The column list and the list of edits
 * share one index, which BeforePost relies on.
 */
#include "core/uListEditor.h"

#include "core/uCustomActions.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

// Needs at least one column in the declaration, because the message for a duplicate reads the
// first one.
TfmListEditor::TfmListEditor(QWidget* owner, const TListDefinition& d)
    : TQuandrelForm(owner), m_columns(d.columns) {
    setObjectName(d.name);
    setWindowTitle(d.caption);
    // A table of the main transaction: OpenData binds and opens it, the actions lock and commit.
    IBTable = new db::Table(this);
    IBTable->setObjectName(QStringLiteral("IB%1Table").arg(d.component));
    IBTable->setTableName(d.table);
    IBTable->setIndexFieldNames(d.order);
    DataSource = new dbctrls::DataSource(this, IBTable);
    DataSource->setObjectName(QStringLiteral("ds%1").arg(d.component));
    // Typing alone does not start an edit: the page stays read-only until Neu or Bearbeiten.
    DataSource->setAutoEdit(false);

    IBTable->beforePost.add([this](db::DataSet& ds) { BeforePost(ds); });
    // -803 is the SQL code for a duplicate key value, tested beside the specific server code so
    // that either form is recognised. Other errors return early and leave action as it came. The
    // message quotes the first column, so the column that has to be unique belongs first in the
    // declaration.
    IBTable->onPostError.add([this](db::DataSet& ds, const db::Error& e, db::DataAction& action) {
        if (!e.hasGds(db::gds::unique_key_violation) && e.sqlCode() != -803) return;
        const QString value = ds.fieldByName(m_columns.first().field)->asString().trimmed();
        vcl::MessageDlg(QStringLiteral("\"%1\" ist bereits vorhanden!").arg(value), vcl::MsgDlgType::Error,
                        vcl::mbOK);
        action = db::DataAction::Abort;
    });

    BuildLayout(d);
    // Inserting is left out: a new row has no stored key yet that could be locked. The loop has to
    // follow BuildLayout, which creates the actions.
    for (TQdrLockingDataSetAction* a : QList<TQdrLockingDataSetAction*>{acEdit, acPost, acDelete, acCancel})
        a->LockField = d.lockField;
    // After the edits: they take their read-only state first, the looks follow it.
    connect(DataSource, &dbctrls::DataSource::stateChanged, this, &TfmListEditor::UpdateEditLooks);
    // Connecting a signal does not report the present state, so the first look is set directly.
    // Without this call the edits would keep their initial look until the first state change.
    UpdateEditLooks();
}

void TfmListEditor::BuildLayout(const TListDefinition& d) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);

    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    mnList = bar->addMenu(d.menu);
    acInsert = new TQdrDatasetInsert(this, DataSource);
    acEdit = new TQdrDataSetEdit(this, DataSource);
    acPost = new TQdrDataSetPost(this, DataSource);
    acDelete = new TQdrDataSetDelete(this, DataSource);
    acCancel = new TQdrDatasetCancel(this, DataSource);
    acClose = new QAction(QStringLiteral("Fenster schließen"), this);
    connect(acClose, &QAction::triggered, this, &QDialog::close);
    // One list feeds both the menu and the tool bar, so an action added here appears in both and
    // in the same order.
    const QList<QAction*> editing{acInsert, acEdit, acPost, acDelete, acCancel};
    mnList->addActions(editing);
    mnList->addSeparator();
    mnList->addAction(new TQdrDataSetFirst(this, DataSource));
    mnList->addAction(new TQdrDataSetPrior(this, DataSource));
    mnList->addAction(new TQdrDataSetNext(this, DataSource));
    mnList->addAction(new TQdrDataSetLast(this, DataSource));
    mnList->addSeparator();
    mnList->addAction(acClose);

    auto* tools = new QHBoxLayout;
    auto button = [this, tools](QAction* a) { tools->addWidget(ActionButton(a, this)); };
    for (QAction* a : editing)
        button(a);
    tools->addStretch();
    button(acClose);
    root->addLayout(tools);

    pcPages = new QTabWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    auto* page = new QWidget;
    pcPages->addTab(page, d.page);
    auto* pageLayout = new QVBoxLayout(page);
    // The edits are made before the grid: Neu puts the focus on the page's first control.
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const TListColumn& c : d.columns) {
        auto* label = new QLabel(c.label, page);
        auto* e = new dbctrls::DBEdit(page);
        e->setObjectName(QStringLiteral("ed%1").arg(c.field));
        e->setDataSource(DataSource);
        e->setDataField(c.field);
        label->setBuddy(e);
        form->addRow(label, e);
        m_edits << e;
    }
    dbgList = new dbctrls::DBGrid(page);
    dbgList->setObjectName(QStringLiteral("dbgList"));
    dbgList->setDataSource(DataSource);
    QList<dbctrls::DBGridColumn> columns;
    for (const TListColumn& c : d.columns)
        columns << dbctrls::DBGridColumn(c.field, c.caption, c.width);
    dbgList->setColumns(columns);
    dbgList->setColumnsFit(true);
    // The grid stands above the edits and takes the spare height through its stretch of 1,
    // although the form was built first: creation order decides the focus chain, layout order the
    // place on the screen.
    pageLayout->addWidget(dbgList, 1);
    pageLayout->addLayout(form);
    root->addWidget(pcPages, 1);
}

// Takes the state from the data source and not from an argument, so the direct call in the
// constructor and the signal lead to the same result.
void TfmListEditor::UpdateEditLooks() {
    SetControlsEditable(pcPages->widget(0), DataSource->editing());
}

// Stops at the first required column that is empty, so the clerk gets one message at a time. Text
// made of spaces counts as empty because it is trimmed first. If the second and third column are
// both required and empty, the second is reported and the third comes up at the next attempt.
void TfmListEditor::BeforePost(db::DataSet& ds) {
    for (int i = 0; i < m_columns.size(); ++i) {
        const TListColumn& c = m_columns.at(i);
        if (!c.required || !ds.fieldByName(c.field)->asString().trimmed().isEmpty()) continue;
        vcl::MessageDlg(QStringLiteral("Bitte geben Sie eine %1 ein!").arg(c.caption), vcl::MsgDlgType::Error,
                        vcl::mbOK);
        m_edits.at(i)->setFocus();
        // The exception is what stops the post: a plain return would let the empty value go on to
        // the database.
        throw db::Abort();
    }
}
