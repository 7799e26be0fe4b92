#pragma once
// The file-browse action: picks a file with its dialog and puts the name into an edit.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

class TEditBrowseAction : public QAction {
    Q_OBJECT
public:
    explicit TEditBrowseAction(QObject* owner, QLineEdit* edit = nullptr, QFileDialog* openDlg = nullptr);

    QLineEdit* Edit() const { return m_edit; }
    void SetEdit(QLineEdit* e) { m_edit = e; }
    QFileDialog* OpenDlg() const { return m_dlg; }
    void SetOpenDlg(QFileDialog* d) { m_dlg = d; }
    // The full path when set, else the file's name alone.
    bool InsertFullPath = false;

    // Shows the dialog (through vcl::ShowModal); after OK writes the choice into the edit, or into
    // the field of a data-aware edit (its "dataSource" and "dataField" properties).
    void Execute();

private:
    QPointer<QLineEdit> m_edit;
    QPointer<QFileDialog> m_dlg;
};
