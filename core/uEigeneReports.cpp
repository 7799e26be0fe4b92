/*
 * Lets each window carry a menu of its own report templates, backed by the table EIGENEREPORTS,
 * and offers a grid window to edit that table. The builder reads the rows for the form's object
 * name, adds one action per row and stores the file names as a property of the menu. An action
 * carries just an index into that list, so entries and list must grow together and in the same
 * order. Running an entry looks up the file by index, while adding one writes the row first and
 * then extends both menu and list.
 */
#include "core/uEigeneReports.h"

#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uReports.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Key of the dynamic property; keeping the list on the menu gives each menu its own entries and
// ends the list with the menu.
const char* const kFilesProperty = "qdrOwnReportFiles";

void setFiles(QMenu& menu, const QStringList& files) {
    menu.setProperty(kFilesProperty, files);
}

// Creates the action with the menu as parent but does not put it into the menu; the caller chooses
// the position. The form is the context of the connection, so the slot no longer runs once the
// form is destroyed.
QAction* entry(TQuandrelForm& form, QMenu& menu, const QString& caption, int tag) {
    auto* a = new QAction(caption, &menu);
    a->setData(tag);
    QObject::connect(a, &QAction::triggered, &form, [&form, &menu, a] {
        // Exceptions must not leave a slot and pass through Qt's event handling, so they end here
        // in a message.
        try {
            RunOwnReport(form, menu, a->data().toInt());
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
    return a;
}

QString reportDirectory() {
    // Before the global tables exist, the directory is derived from an empty path instead.
    return GlobalTables ? GlobalTables->ReportDirectory() : AbsoluteDirectory(QString());
}
} // namespace

QStringList OwnReportFiles(const QMenu& menu) {
    // A menu without the property yields an empty list, so callers need no check of their own.
    return menu.property(kFilesProperty).toStringList();
}

void BuildOwnReportsMenu(TQuandrelForm& form, QMenu& menu) {
    QStringList files;
    // Without a connection the menu still gets its separator and the add entry, with an empty file
    // list.
    if (form.Database() && form.Database()->connected()) {
        db::Transaction* tr = form.MainTransaction();
        db::Sql q(form.Database(), tr);
        q.setSql(
            QStringLiteral("SELECT DATEINAME, BESCHREIBUNG FROM EIGENEREPORTS WHERE FORMULAR = :FORMULAR "
                           "ORDER BY REPORT_ID"));
        q.setString(QStringLiteral("FORMULAR"), form.objectName());
        q.execute();
        while (q.next()) {
            // The tag is the list size before this row's file is appended: the first row gets 0,
            // the second 1. Appending the file earlier would shift each entry to the next
            // template.
            menu.addAction(
                entry(form, menu, q.asString(QStringLiteral("BESCHREIBUNG")).trimmed(), int(files.size())));
            files << q.asString(QStringLiteral("DATEINAME")).trimmed();
        }
        q.close();
    }
    setFiles(menu, files);
    // The separator and the add entry must stay the last two actions, because AddOwnReport
    // computes its insert position from that.
    menu.addSeparator();
    QAction* add = menu.addAction(QStringLiteral("Neuen Report hinzufügen"));
    QObject::connect(add, &QAction::triggered, &form, [&form, &menu] {
        try {
            AddOwnReport(form, menu);
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
}

void RunOwnReport(TQuandrelForm& form, QMenu& menu, int tag) {
    const QStringList files = OwnReportFiles(menu);
    // The list is a copy, so it stays valid while the preview runs. A tag outside it, such as 2
    // with two files, does nothing.
    if (tag < 0 || tag >= files.size()) return;
    // The window sets its variables before the preview starts, so the template can use the values
    // of the current record.
    form.SetReportVariables();
    if (!fmReport) throw report::ReportError(QStringLiteral("Der Report-Host ist nicht angelegt."));
    fmReport->PreviewReport(files[tag]);
}

void AddOwnReport(TQuandrelForm& form, QMenu& menu) {
    const QString dir = reportDirectory();
    QFileDialog fd(&form, QStringLiteral("Report auswählen"), dir, QStringLiteral("Reportdateien (*.frf)"));
    fd.setObjectName(QStringLiteral("OpenDialog"));
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setFileMode(QFileDialog::ExistingFile);
    if (vcl::ShowModal(fd) != QDialog::Accepted || fd.selectedFiles().isEmpty()) return;
    const QString chosen = fd.selectedFiles().first();
    // A template in a subfolder of the report folder keeps its subfolder, so it can be found again.
    QString d = QFileInfo(chosen).fileName();
    const QString rel = QDir(dir).relativeFilePath(chosen);
    // With the report folder /r, choosing /r/sub/a.frf stores "sub/a.frf", while /x/a.frf gives
    // "../x/a.frf" and stores only "a.frf". On Windows a file on another drive gives an absolute
    // path and is also cut to its name.
    if (!rel.startsWith(QLatin1String("..")) && !QFileInfo(rel).isAbsolute()) d = rel;

    QInputDialog box(&form);
    box.setObjectName(QStringLiteral("InputBox"));
    box.setWindowTitle(QStringLiteral("Beschreibung"));
    box.setLabelText(QStringLiteral("Beschreibung"));
    box.setTextValue(d);
    // Cancelling the description box does not cancel the new report; the stored file name then
    // serves as description.
    const QString description = vcl::ShowModal(box) == QDialog::Accepted ? box.textValue() : d;

    // The row first: a failed insert leaves the menu as it was.
    db::Transaction own(form.Database());
    // With nowait a lock conflict raises an error at once instead of blocking the window.
    own.setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    {
        db::TransactionGuard guard(own);
        db::Sql::exec(form.Database(), &own,
                      QStringLiteral("insert into eigenereports(dateiname, beschreibung, formular) "
                                     "values(:dateiname, :beschreibung, :formular)"),
                      {{QStringLiteral("dateiname"), d},
                       {QStringLiteral("beschreibung"), description},
                       {QStringLiteral("formular"), form.objectName()}});
        guard.commit();
    }
    QStringList files = OwnReportFiles(menu);
    const QList<QAction*> actions = menu.actions();
    // The actions are the entries plus the separator and the add entry. With three reports there
    // are five actions, so the tag is 3: both the next free index in the file list and the
    // position of the separator.
    const int tag = int(actions.size()) - 2;
    QAction* a = entry(form, menu, description, tag);
    // Inserting before the separator puts the entry behind the existing reports.
    menu.insertAction(actions.value(tag), a);
    // The file lands at the index the new tag already names; without this step RunOwnReport would
    // ignore the entry.
    files << d;
    setFiles(menu, files);
}

void InstallOwnReportsMenu() {
    // The hook is static and shared by all forms, so it has to be set before a form builds its
    // menu.
    TQuandrelForm::OwnReportsMenuBuilder = [](TQuandrelForm& form, QMenu& menu) {
        BuildOwnReportsMenu(form, menu);
    };
}

// Wires table, data source and grid in that order, since each one takes the one before it. All are
// children of the window, which deletes them.
TfmEigeneReports::TfmEigeneReports(QWidget* owner) : TQuandrelForm(owner) {
    setObjectName(QStringLiteral("fmEigeneReports"));
    setWindowTitle(QStringLiteral("Eigene Reports"));
    ibtblEigeneReports = new db::Table(this);
    ibtblEigeneReports->setObjectName(QStringLiteral("ibtblEigeneReports"));
    ibtblEigeneReports->setTableName(QStringLiteral("EIGENEREPORTS"));
    ibtblEigeneReports->setIndexFieldNames(QStringLiteral("FORMULAR;BESCHREIBUNG"));
    dsEigeneReports = new dbctrls::DataSource(this, ibtblEigeneReports);
    dsEigeneReports->setObjectName(QStringLiteral("dsEigeneReports"));
    auto* lay = new QVBoxLayout(this);
    cxGrid = new dbctrls::DBGrid(this);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setDataSource(dsEigeneReports);
    cxGrid->setColumns(
        {dbctrls::DBGridColumn(QStringLiteral("REPORT_ID")).hidden(),
         dbctrls::DBGridColumn(QStringLiteral("FORMULAR"), QStringLiteral("Formular"), 160),
         dbctrls::DBGridColumn(QStringLiteral("BESCHREIBUNG"), QStringLiteral("Beschreibung"), 240),
         dbctrls::DBGridColumn(QStringLiteral("DATEINAME"), QStringLiteral("Dateiname"), 240)});
    cxGrid->setEditable(true);
    lay->addWidget(cxGrid);
    // The navigator: insert, delete (no confirmation), edit, post, cancel.
    auto* nav = new QHBoxLayout;
    // The helper captures local variables by reference and is used only within the constructor.
    // The click handler outlives it and therefore holds its own copy of fn and the window pointer.
    auto button = [&](const char* name, const QString& caption, auto fn) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, [this, fn] {
            // An Abort ends the action silently, while other standard exceptions are shown. Abort
            // has to be caught first, or a handler for its base could take it.
            try {
                fn(*ibtblEigeneReports);
            } catch (const db::Abort&) {
            } catch (const std::exception& e) {
                vcl::ShowException(e);
            }
        });
        nav->addWidget(b);
    };
    button("btnInsert", QStringLiteral("Einfügen"), [](db::DataSet& d) { d.insert(); });
    button("btnDelete", QStringLiteral("Löschen"), [](db::DataSet& d) { d.remove(); });
    button("btnEdit", QStringLiteral("Bearbeiten"), [](db::DataSet& d) { d.edit(); });
    button("btnPost", QStringLiteral("Speichern"), [](db::DataSet& d) { d.post(); });
    button("btnCancel", QStringLiteral("Abbrechen"), [](db::DataSet& d) { d.cancel(); });
    nav->addStretch();
    lay->addLayout(nav);
    resize(700, 450);
}
