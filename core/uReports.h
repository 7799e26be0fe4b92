#pragma once
#include "platform/report/Report.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace db {
class Database;
class Query;
class Transaction;
} // namespace db
namespace dbctrls {
class DataSource;
}

// The report holder: created once at start-up and never shown. Its queries are the datasets
// voucher and dunning templates read; every document of the program runs through it.
class TfmReport : public QWidget {
public:
    TfmReport(db::Database* database, db::Transaction* transaction, QWidget* parent = nullptr);
    ~TfmReport() override;

    db::Query* ibqryBeleg;
    dbctrls::DataSource* dsBeleg;
    db::Query* ibqryBelegPositionen;
    db::Query* ibqryZahlungsart;
    db::Query* ibqryBelegKunde;
    db::Query* ibqryMahnung;
    dbctrls::DataSource* dsMahnung;
    db::Query* ibqryMahnungKunde;
    db::Query* ibqryMahnpositionen;

    // A report bound to the holder's datasets, the global data module (without its
    // stored-procedure components) and the report variables; no secret column reachable.
    std::unique_ptr<report::Report> NewReport();
    // The full name of a template inside the report folder; raises report::ReportError for a
    // name that leaves it (absolute, "..").
    QString ReportFileName(const QString& fileName) const;
    // Load, prepare, print 'copies' times (0: the template's copies) on the workstation's printer
    // (none: one PDF in the PDF folder, see LastPrintFile). Raises when the template cannot be
    // loaded or prepared.
    void PrintReport(const QString& fileName, int copies);
    // The same for a report already loaded (its variables and transaction set by the caller).
    void PrintReport(report::Report& report, int copies);
    // Load, prepare and show the preview; raises like PrintReport.
    void PreviewReport(const QString& fileName);
    void OpenVoucherReportData(int belegNr);
    void OpenDunningReportData(int mahnungId, db::Transaction* transaction);
    void SetDesignerDirectories();
    const QString& DesignerDirectory() const { return m_designerDir; }
    // acReportDesigner: the template editor in the report folder.
    void ShowDesigner(const QString& fileName = {});
    // The preview's send button: saves the shown pages as PDF (save dialog in the PDF folder),
    // then hands file and subject to MailHandler (the compose and outbox windows).
    void SendPreviewAsEmail(const report::PreparedReport& prepared);
    std::function<void(const QString& pdfFile, const QString& subject)> MailHandler;

    // Where the last PrintReport without a printer wrote its PDF.
    QString LastPrintFile;
    // Columns no template may read.
    static QStringList SecretColumns();

private:
    db::Database* m_db;
    db::Transaction* m_tr;
    QString m_designerDir;
    QString m_currentFile;
};

extern TfmReport* fmReport;
