/*
 * Lets the user pick a file: the trigger runs Execute, which shows the dialog and hands the chosen
 * name to the bound dataset field or, without a binding, to the edit itself.
 */
#include "core/EditActions.h"

#include "platform/db/DataSet.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

TEditBrowseAction::TEditBrowseAction(QObject* owner, QLineEdit* edit, QFileDialog* openDlg)
    : QAction(owner), m_edit(edit), m_dlg(openDlg) {
    connect(this, &QAction::triggered, this, [this] {
        // Exceptions are shown here because they must not travel through Qt's signal delivery.
        try {
            Execute();
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
}

void TEditBrowseAction::Execute() {
    if (!m_dlg || !m_edit) return;
    if (vcl::ShowModal(*m_dlg) != QDialog::Accepted) return;
    const QStringList files = m_dlg->selectedFiles();
    if (files.isEmpty()) return;
    const QString value =
        InsertFullPath ? QFileInfo(files.first()).absoluteFilePath() : QFileInfo(files.first()).fileName();
    const QString field = m_edit->property("dataField").toString();
    auto* src = qobject_cast<dbctrls::DataSource*>(m_edit->property("dataSource").value<QObject*>());
    if (src && src->dataSet() && !field.isEmpty()) {
        // When the source refuses to go into edit state, the choice is dropped and nothing is
        // written.
        if (!src->edit()) return;
        src->dataSet()->fieldByName(field)->setValue(value);
        return;
    }
    m_edit->setText(value);
}
