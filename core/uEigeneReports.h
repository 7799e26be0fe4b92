#pragma once
#include "core/uQuandrelForm.h"

#include <QStringList>

class QMenu;
namespace db {
class Table;
}
namespace dbctrls {
class DataSource;
class DBGrid;
} // namespace dbctrls

// The per-window "Eigene Reports" menu. The file names of a menu's entries are kept with the
// menu (OwnReportFiles); an entry's tag (QAction data) is its index there.
void BuildOwnReportsMenu(TQuandrelForm& form, QMenu& menu);
// File dialog in the report folder, description box, new entry above the separator, and the
// EIGENEREPORTS row inserted and committed at once.
void AddOwnReport(TQuandrelForm& form, QMenu& menu);
// SetReportVariables of the window, then the preview of the entry's template.
void RunOwnReport(TQuandrelForm& form, QMenu& menu, int tag);
QStringList OwnReportFiles(const QMenu& menu);
// Registers BuildOwnReportsMenu as TQuandrelForm::OwnReportsMenuBuilder (done at start-up).
void InstallOwnReportsMenu();

// Maintains EIGENEREPORTS: which templates the "Eigene Reports" menus of the windows list.
class TfmEigeneReports : public TQuandrelForm {
public:
    explicit TfmEigeneReports(QWidget* owner = nullptr);

    db::Table* ibtblEigeneReports;
    dbctrls::DataSource* dsEigeneReports;
    dbctrls::DBGrid* cxGrid;
};
