/*
 * Holds the queries that feed voucher and dunning reports and runs reports against them: printed,
 * written to PDF, previewed or opened in the designer. The constructor only prepares the queries;
 * OpenVoucherReportData or OpenDunningReportData must load the wanted record before a report that
 * uses it runs. Printing and previewing build a fresh report through NewReport, while the designer
 * receives the same setup through a callback. File names go through ReportFileName, which confines
 * them to the report folder.
 */
#include "core/uReports.h"

#include "core/uEigeneReports.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "platform/vcl/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

// Points to the form constructed last and doesn't own it. It is null before the first form exists
// and after that form is destroyed, so users must test it.
TfmReport* fmReport = nullptr;

namespace {
// The query becomes a child of the owner and is deleted with it. It is left closed; parameters and
// opening are up to the Open... methods.
db::Query* makeQuery(QObject* owner, const char* name, db::Database* database, db::Transaction* tr,
                     const QString& sql) {
    auto* q = new db::Query(owner);
    q->setObjectName(QLatin1String(name));
    q->setDatabase(database);
    q->setTransaction(tr);
    q->setSql(sql);
    q->setReadOnly(true);
    return q;
}

// Gives an empty text while the settings table is missing or closed. Callers turn that into their
// defaults: the program folder for PDFs and 300 dpi.
QString settingText(const char* column) {
    if (!GlobalTables || !GlobalTables->IBDefaultSettingsTable->active()) return {};
    return GlobalTables->IBDefaultSettingsTable->value(QLatin1String(column)).toString();
}
} // namespace

TfmReport::TfmReport(db::Database* database, db::Transaction* transaction, QWidget* parent)
    : QWidget(parent), m_db(database), m_tr(transaction) {
    setObjectName(QStringLiteral("fmReport"));
    fmReport = this;
    // The looked-up names are subselects rather than joins, so the voucher stays a single row even
    // if a lookup finds several. FIRST 1 is required, because the server rejects a scalar
    // subselect that returns more than one row. A lookup without a match gives NULL.
    ibqryBeleg = makeQuery(
        this, "ibqryBeleg", database, transaction,
        QStringLiteral(
            "SELECT B.*, (SELECT FIRST 1 P.NAME FROM ADRESSEN A JOIN PROGRAMMBENUTZER P ON "
            "P.BENUTZERID = A.SACHBEARBEITER WHERE A.KUNDENNR = B.KUNDENNR) AS SACHBEARBEITER_NAME, "
            "(SELECT FIRST 1 PB.BELEGTYP FROM BELEGE PB WHERE PB.BELEGNR = B.PARENT_BELEGNR) AS "
            "PARENT_BELEGTYP, (SELECT FIRST 1 C.\"description\" FROM COUNTRIES C WHERE "
            "C.\"iso_code\" = B.KUNDENLAND) AS LAENDERNAME FROM BELEGE B WHERE B.BELEGNR = :BelegNr"));
    dsBeleg = new dbctrls::DataSource(this, ibqryBeleg);
    dsBeleg->setObjectName(QStringLiteral("dsBeleg"));
    ibqryBelegPositionen = makeQuery(
        this, "ibqryBelegPositionen", database, transaction,
        QStringLiteral("SELECT * FROM BELEGPOSITIONEN WHERE BELEGNR = :BelegNr ORDER BY POSITIONSID"));
    ibqryZahlungsart =
        makeQuery(this, "ibqryZahlungsart", database, transaction,
                  QStringLiteral("SELECT * FROM ZAHLUNGSARTEN WHERE ZAHLUNGSART = :Zahlungsart"));
    ibqryBelegKunde = makeQuery(this, "ibqryBelegKunde", database, transaction,
                                QStringLiteral("SELECT * FROM ADRESSEN WHERE KUNDENNR = :KUNDENNR"));
    // The customer follows the voucher through this link: OpenVoucherReportData sets no KUNDENNR
    // parameter itself and relies on the voucher being open first.
    ibqryBelegKunde->setMasterSource(ibqryBeleg, QStringLiteral("KUNDENNR"), QStringLiteral("KUNDENNR"));
    ibqryMahnung = makeQuery(this, "ibqryMahnung", database, transaction,
                             QStringLiteral("SELECT * FROM MAHNUNGEN WHERE MAHNUNG_ID = :MAHNUNG_ID"));
    dsMahnung = new dbctrls::DataSource(this, ibqryMahnung);
    dsMahnung->setObjectName(QStringLiteral("dsMahnung"));
    // The left join keeps the customer's row even when no dunning type is assigned; the M columns
    // are then NULL.
    ibqryMahnungKunde = makeQuery(this, "ibqryMahnungKunde", database, transaction,
                                  QStringLiteral("SELECT A.*, M.* FROM ADRESSEN A LEFT JOIN MAHNARTEN M ON "
                                                 "M.MAHNARTEN_ID = A.MAHNART WHERE A.KUNDENNR = :KUNDENNR"));
    ibqryMahnungKunde->setMasterSource(ibqryMahnung, QStringLiteral("KUNDENNR"), QStringLiteral("KUNDENNR"));
    // Positions stay in the result when their open item can't be found, with NULL in BELEGNR and
    // BELEGDATUM. The order groups them by STUFE.
    ibqryMahnpositionen = makeQuery(
        this, "ibqryMahnpositionen", database, transaction,
        QStringLiteral(
            "SELECT MP.*, O.BELEGNR, O.BELEGDATUM FROM MAHNUNGS_POSITIONEN MP LEFT JOIN OFFENEPOSTEN O "
            "ON O.OPNR = MP.OPNR WHERE MP.MAHNUNGS_ID = :MAHNUNG_ID ORDER BY MP.STUFE, MP.POSITIONS_ID"));
    ibqryMahnpositionen->setMasterSource(ibqryMahnung, QStringLiteral("MAHNUNG_ID"),
                                         QStringLiteral("MAHNUNGS_ID"));
    // Windows made from now on get their "Eigene Reports" menu filled.
    InstallOwnReportsMenu();
    hide();
}

TfmReport::~TfmReport() {
    // With a second form alive, the global may already point to that one and must then be left
    // alone.
    if (fmReport == this) fmReport = nullptr;
}

// Columns that reports are denied. The queries select whole rows with *, so they don't leave these
// columns out themselves; a new column holding a password or card number has to be added here. The
// list goes to both NewReport and the designer.
QStringList TfmReport::SecretColumns() {
    return {QStringLiteral("EMAIL_PASSWORT"),
            QStringLiteral("EMAILIMPORT_PASSWORT"),
            QStringLiteral("UPDATE_PROXY_PWD"),
            QStringLiteral("SUPPORTPASSWORT"),
            QStringLiteral("KREDITKARTENNR"),
            QStringLiteral("PASSWORT_TELNET"),
            QStringLiteral("PASSWORT_SUPERUSER"),
            QStringLiteral("PASSWORT_WEBMIN"),
            QStringLiteral("PASSWORT_ROBOTER"),
            QStringLiteral("PASSWORT"),
            QStringLiteral("BENUTZER_PASSWORT"),
            QStringLiteral("PASSWD"),
            QStringLiteral("PASSWORT_FUER_STATISTIK"),
            QStringLiteral("SQL_PASSWORT"),
            QStringLiteral("AUTH_CODE")};
}

// The caller owns the report, but it works on this form's queries and transaction, so it should
// not outlive the form. GlobalTables is optional; without it, reports see only the datasets of
// this form. A change to this setup belongs in the ShowDesigner callback as well.
std::unique_ptr<report::Report> TfmReport::NewReport() {
    auto r = std::make_unique<report::Report>();
    r->setObjectName(QStringLiteral("frReport"));
    r->addDataOwner(this);
    if (GlobalTables) r->addDataOwner(GlobalTables);
    r->hideDataSets(QStringLiteral("GlobalTables.SP*"));
    r->setDeniedFields(SecretColumns());
    r->setDatabase(m_db, m_tr);
    return r;
}

QString TfmReport::ReportFileName(const QString& fileName) const {
    QString dir = GlobalTables ? GlobalTables->ReportDirectory() : AbsoluteDirectory(QString());
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString base = QDir::cleanPath(dir);
    // cleanPath resolves ".." before the comparison. With base C:/App/Reports,
    // "Unterreports\a.frf" passes, while "..\a.frf" becomes C:/App/a.frf and is refused. The slash
    // in the prefix test matters: without it "..\Reports2\a.frf" would pass, since C:/App/Reports2
    // begins with the base.
    const QString full = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')) ||
        !full.startsWith(base + QLatin1Char('/')))
        throw report::ReportError(
            QStringLiteral("Der Reportname \"%1\" liegt außerhalb des Reportverzeichnisses %2 und wird nicht "
                           "verwendet. Bitte nur Namen innerhalb des Reportverzeichnisses angeben "
                           "(Unterordner wie \"Unterreports\\report.frf\" sind erlaubt).")
                .arg(fileName, dir));
    return full;
}

void TfmReport::PrintReport(const QString& fileName, int copies) {
    vcl::Hourglass hourglass;
    auto r = NewReport();
    // A refused name raises here, before anything is loaded or printed.
    r->loadFromFile(ReportFileName(fileName));
    PrintReport(*r, copies);
}

void TfmReport::PrintReport(report::Report& report, int copies) {
    report::Report* r = &report;
    if (copies <= 0) copies = std::max(1, r->templ().copies); // none given: the template's own
    // The pages go out as they are laid out, so a long list is never held whole.
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    // The setting is a position in the list of installed printers. A negative value or one past
    // the end, as with 3 when three printers exist, selects the PDF route below.
    const int idx = GlobalSettings.PrinterIndex;
    if (idx >= 0 && idx < printers.size()) {
        QPrinter printer(printers[idx], QPrinter::HighResolution);
        r->print(printer, copies);
        // LastPrintFile tells callers where the output went: empty after a real printer, the PDF's
        // path otherwise.
        LastPrintFile.clear();
        return;
    }
    // No printer: every copy goes into one PDF in the PDF folder.
    QString folder = AbsoluteDirectory(settingText("DEFAULTPDFVERZEICHNIS"));
    QDir().mkpath(folder);
    // The time down to the millisecond keeps repeated runs of the same report from overwriting
    // each other's file.
    const QString out = QDir(folder).filePath(
        QStringLiteral("%1_%2.pdf")
            .arg(QFileInfo(r->fileName()).completeBaseName(),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"))));
    bool ok = false;
    // A missing, non-numeric, zero or negative setting falls back to 300; "600" is used as it is.
    const int dpi = settingText("REPORT_DEFAULTDPI").toInt(&ok);
    r->exportPdf(out, ok && dpi > 0 ? dpi : 300, copies);
    LastPrintFile = out;
}

void TfmReport::PreviewReport(const QString& fileName) {
    report::PreparedReport prepared;
    {
        // This block ends before the preview opens, so the hourglass and the report are gone by
        // then and only the prepared pages remain. The path is kept in m_currentFile because
        // SendPreviewAsEmail makes the subject from it.
        vcl::Hourglass hourglass;
        auto r = NewReport();
        m_currentFile = ReportFileName(fileName);
        r->loadFromFile(m_currentFile);
        prepared = r->prepare();
    }
    report::PreviewOptions o;
    o.pdfFolder = AbsoluteDirectory(settingText("DEFAULTPDFVERZEICHNIS"));
    o.onSendMail = [this](const report::PreparedReport& p) { SendPreviewAsEmail(p); };
    report::ShowPreview(prepared, o, this);
}

void TfmReport::OpenVoucherReportData(int belegNr) {
    // Everything is closed before the new number is set, so no query still shows rows of the
    // previous voucher.
    ibqryBelegKunde->close();
    ibqryBeleg->close();
    ibqryBelegPositionen->close();
    ibqryZahlungsart->close();
    ibqryBeleg->setParam(QStringLiteral("BelegNr"), belegNr);
    ibqryBeleg->open();
    ibqryBelegPositionen->setParam(QStringLiteral("BelegNr"), belegNr);
    ibqryBelegPositionen->open();
    // The payment method comes from the voucher row, so ibqryBeleg must already be open at this
    // point. The customer query is opened last for the same reason: its key arrives through the
    // master link.
    ibqryZahlungsart->setParam(QStringLiteral("Zahlungsart"),
                               ibqryBeleg->value(QStringLiteral("ZAHLUNGSART")));
    ibqryZahlungsart->open();
    ibqryBelegKunde->open();
}

void TfmReport::OpenDunningReportData(int mahnungId, db::Transaction* transaction) {
    ibqryMahnungKunde->close();
    ibqryMahnpositionen->close();
    ibqryMahnung->close();
    // All three queries move to the caller's transaction while closed, so a dunning notice written
    // there but not yet committed can be read. They stay on it afterwards, so the transaction must
    // live as long as they are open.
    for (db::Query* q : {ibqryMahnung, ibqryMahnungKunde, ibqryMahnpositionen})
        q->setTransaction(transaction);
    ibqryMahnung->setParam(QStringLiteral("MAHNUNG_ID"), mahnungId);
    ibqryMahnung->open();
    ibqryMahnungKunde->open();
    ibqryMahnpositionen->open();
}

void TfmReport::SetDesignerDirectories() {
    // The folder is remembered. ShowDesigner fills it only when empty, so after a change of the
    // report directory this method has to be called again.
    m_designerDir = GlobalTables ? GlobalTables->ReportDirectory() : AbsoluteDirectory(QString());
}

void TfmReport::ShowDesigner(const QString& fileName) {
    if (m_designerDir.isEmpty()) SetDesignerDirectories();
    // The callback gives the designer's reports the same data, hidden datasets and denied columns
    // as NewReport. An empty file name opens the designer without a file; any other must lie in
    // the report folder.
    report::ShowDesigner(
        m_designerDir,
        [this](report::Report& r) {
            r.addDataOwner(this);
            if (GlobalTables) r.addDataOwner(GlobalTables);
            r.hideDataSets(QStringLiteral("GlobalTables.SP*"));
            r.setDeniedFields(SecretColumns());
            r.setDatabase(m_db, m_tr);
        },
        this, fileName.isEmpty() ? QString() : ReportFileName(fileName));
}

void TfmReport::SendPreviewAsEmail(const report::PreparedReport& prepared) {
    const QString pdfDir = AbsoluteDirectory(settingText("DEFAULTPDFVERZEICHNIS"));
    QDir().mkpath(pdfDir); // a missing folder would send the dialog elsewhere
    QFileDialog fd(this, QStringLiteral("Speichern unter"), pdfDir, QStringLiteral("PDF (*.pdf)"));
    fd.setObjectName(QStringLiteral("SaveDialog"));
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setDefaultSuffix(QStringLiteral("pdf"));
    // On cancel nothing is written and no mail is started.
    if (vcl::ShowModal(fd) != QDialog::Accepted || fd.selectedFiles().isEmpty()) return;
    const QString file = fd.selectedFiles().first();
    bool ok = false;
    const int dpi = settingText("REPORT_DEFAULTDPI").toInt(&ok);
    prepared.exportPdf(file, ok && dpi > 0 ? dpi : 300);
    // The subject is the report's file name without folder and last extension: Mahnung.frf gives
    // "Mahnung".
    const QString subject = QFileInfo(m_currentFile).completeBaseName();
    // MailHandler is optional. The PDF is already saved at this point, so without a handler the
    // user is told where to find it.
    if (MailHandler)
        MailHandler(file, subject);
    else
        vcl::MessageDlg(
            QStringLiteral("Der Report wurde als %1 gespeichert. Der E-Mail-Versand aus der Vorschau "
                           "steht noch nicht zur Verfügung.")
                .arg(file),
            vcl::MsgDlgType::Information, vcl::mbOK);
}
