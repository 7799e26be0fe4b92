#pragma once
// The band report engine: a template (the text format of reports/README.md) is laid out over
// datasets and report variables into pages of drawing items in millimetres; the pages are
// shown in the preview, printed or written to PDF. Printing and PDF export stream the pages as
// they are laid out, so a long list never sits in memory whole.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRegularExpression>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QImage;
class QPainter;
class QPrinter;
class QWidget;

namespace db {
class Database;
class DataSet;
class Transaction;
} // namespace db

namespace report {

// A template that cannot be read or laid out; message() is German.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

enum class BandType {
    ReportTitle,
    PageHeader,
    MasterHeader,
    MasterData,
    DetailHeader,
    DetailData,
    DetailFooter,
    GroupHeader,
    GroupFooter,
    MasterFooter,
    NoData, // in place of the data band when its dataset has no records (after its header)
    Summary,
    PageFooter
};

enum class ObjectKind : quint8 { Text, Line, Frame, Picture };

struct ReportObject {
    ObjectKind kind = ObjectKind::Text;
    QRectF rect;  // mm, relative to the band (a line runs from topLeft to bottomRight)
    QString text; // text with [expressions]; for a picture the file or [expression]
    QString font = QStringLiteral("DejaVu Sans");
    double size = 9; // points
    bool bold = false, italic = false;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;      // breaks into lines, the band grows with it
    bool frame = false;     // a frame around a text
    double lineWidth = 0.2; // mm
    QColor color = Qt::black;
    QColor fill;           // background, invalid for none
    QString format;        // FormatFloat/FormatDateTime mask for values in the text
    bool hideZero = false; // an expression worth 0 prints empty
};

struct Band {
    BandType type = BandType::MasterData;
    double height = 5;      // mm
    QString dataSet;        // data bands; group bands: the data band's dataset
    QString condition;      // group header: the expression whose change starts a group
    bool repeat = false;    // header bands: again on each new page
    bool skipFirst = false; // page header/footer: not on the first page
    bool newPage = false;   // group header: each group on a new page
    QList<ReportObject> objects;
};

struct OwnDataSet {
    QString name;
    QString sql;
    QList<QPair<QString, QString>> params; // parameter -> expression
};

// A template as parsed from its text.
struct Template {
    QString name;
    QSizeF pageSize{210, 297}; // mm
    bool landscape = false;
    double marginLeft = 20, marginTop = 15, marginRight = 15, marginBottom = 15;
    int copies = 1;
    QList<OwnDataSet> dataSets;
    QList<QPair<QString, QString>> variables; // name -> expression (defaults)
    QList<Band> bands;

    static Template parse(const QString& text, const QString& name = {});
};

// One drawing item of a prepared page, in mm from the page's top left. Kept small, as a long
// list holds a million of them: the font is an index into the report's table, a text without
// fields shares the template's string, and a picture shares the bytes read once.
struct PageItem {
    QRectF rect;
    QString text;
    QRgb color = 0xff000000;
    QRgb fill = 0; // transparent: none
    float lineWidth = 0.2f;
    Qt::Alignment align;
    QByteArray picture;
    quint16 font = 0; // PreparedReport::fonts
    ObjectKind kind = ObjectKind::Text;
    bool wrap = false;
    bool frame = false;
};

struct Page {
    QSizeF size; // mm
    std::vector<PageItem> items;
};

// The laid-out pages, with the fonts their items name.
struct PreparedReport {
    QString name;
    int copies = 1;
    std::vector<Page> pages;
    std::vector<QFont> fonts;

    // Draws one page onto a painter whose device measures 'dotsPerMm' dots per millimetre.
    void renderPage(QPainter& p, int page, double dotsPerMm) const;
    void renderPage(QPainter& p, const Page& page, double dotsPerMm) const;
    // All pages as PDF; pictures at dpi dots per inch. Throws ReportError when the file cannot
    // be written.
    void exportPdf(const QString& fileName, int dpi = 300) const;
    // All pages as one HTML file of absolutely placed boxes in mm; pictures as PNG files at dpi
    // in the folder "<name>_Bilder" beside it. Throws ReportError when a file cannot be written.
    void exportHtml(const QString& fileName, int dpi = 300) const;
    // All pages, each 'copies' times (collated).
    void print(QPrinter& printer, int copies) const;
    // The page as an image (preview and tests).
    QImage pageImage(int page, double dotsPerMm) const;
};

// Takes the pages one at a time as they are finished. 'resources' holds the report's name and
// fonts (its page list stays empty); the page is gone after the call.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void addPage(const PreparedReport& resources, const Page& page) = 0;
};

// One report run: template, variables and the datasets it may read.
class Report : public QObject {
public:
    explicit Report(QObject* owner = nullptr);
    ~Report() override;

    // Throws ReportError "Report Datei %s kann nicht geladen werden ..." when unreadable.
    void loadFromFile(const QString& fileName);
    void loadFromText(const QString& text, const QString& name = {});
    const Template& templ() const { return m_templ; }
    const QString& fileName() const { return m_fileName; }

    // Datasets are found by component name among the children of these owners (in order), or
    // as "Owner.Name" by the owner's objectName.
    void addDataOwner(QObject* owner);
    void addDataSet(db::DataSet* dataSet, const QString& name);
    // Names ("GlobalTables.SP*") templates may not reach; '*' matches any text.
    void hideDataSets(const QString& pattern);
    // Columns no template may read, whatever dataset holds them (by name or origin column).
    void setDeniedFields(const QStringList& columns) { m_denied = columns; }
    // The database and transaction the template's own SQL datasets run on.
    void setDatabase(db::Database* database, db::Transaction* transaction);

    // Report variables (values); a template's own variables are defaults below these.
    void setVariable(const QString& name, const QVariant& value) { m_vars.insert(name.toUpper(), value); }
    QVariant variable(const QString& name) const { return m_vars.value(name.toUpper()); }
    static QHash<QString, QVariant>& globalVariables(); // shared by all reports, as the original's

    // Lays the template out; throws ReportError (a dataset or field not found, bad SQL).
    PreparedReport prepare();
    // Lays the template out page by page into the sink, keeping no page; with TOTALPAGES in the
    // template a first pass counts the pages (and checks every expression) before the first
    // page goes out. Returns the number of pages.
    int stream(PageSink& sink);
    // Streamed output, each copy laid out anew. The PDF file appears only when the whole report
    // was laid out; a print run that fails half-way is aborted. Throws ReportError.
    int exportPdf(const QString& fileName, int dpi = 300, int copies = 1); // the pages written
    void print(QPrinter& printer, int copies);

    db::DataSet* resolveDataSet(const QString& name) const;

private:
    friend class Engine;
    Template m_templ;
    QString m_fileName;
    QList<QPointer<QObject>> m_owners;
    QHash<QString, db::DataSet*> m_extra;
    QList<QRegularExpression> m_hidden;
    QStringList m_denied;
    QHash<QString, QVariant> m_vars;
    QPointer<db::Database> m_db;
    QPointer<db::Transaction> m_tr;
    std::vector<std::unique_ptr<db::DataSet>> m_own;

    void dropOwnDataSets();
    int stream(PageSink& sink, bool countFirst);
};

// The text of the missing-template error.
QString LoadErrorMessage(const QString& fullFileName);

// Preview window: pages, zoom, print, PDF export and an optional send-as-mail button.
struct PreviewOptions {
    std::function<void(const PreparedReport&)> onSendMail; // button hidden when empty
    std::function<void(const PreparedReport&)> onPrint;    // default: print dialog
    QString pdfFolder;
};
// Shows the pages modally (through vcl::ShowModal).
void ShowPreview(const PreparedReport& prepared, const PreviewOptions& options, QWidget* parent = nullptr);

// A text editor on a template with live preview; opens and saves in folder.
void ShowDesigner(const QString& folder, const std::function<void(Report&)>& setup, QWidget* parent = nullptr,
                  const QString& fileName = {});

} // namespace report
