// Measures the PDF of a long address list (reports/adressen.frf, "Seite x von y" in its footer)
// through the report engine against raw QPdfWriter drawing of the same lines: pages per second and
// peak memory (VmHWM). Each way runs in its own process, so each peak is its own.
//   bench_report [DIR] [ROWS] [--keep]   builds DIR/bench_report.fdb with ROWS addresses (93,000:
//                                 about 3,000 pages), runs every way, keeps the database if asked
//   bench_report --way WAY DIR    one way: open (the list's rows only), raw, kept, streamed, preview
//                                 (prepared and shown, scrolled to the middle; QDR_BENCH_SHOT=x.png keeps a
//                                 picture)
#include "bench/BenchDb.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"
#include "platform/report/Report.h"
#include "platform/vcl/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace {

// The order matches the index ADRESSEN_LISTE made in build. ADRESSNR settles the order of equal
// names, which are frequent because the generated names repeat.
const QString kListSql = QStringLiteral(
    "SELECT ADRESSNR, KUNDENNR, DISPLAYNAME, FIRMA, NAME, STRASSE, LANDESKENNZAHL, PLZ, ORT, TELEFON1, EMAIL "
    "FROM ADRESSEN ORDER BY DISPLAYNAME, ADRESSNR");

// Runs a nested event loop for the given time, so that a shown window can lay out and paint; a
// plain sleep would block those events.
void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the process's highest resident size: from "VmHWM:  12345 kB" it returns 12345. The value
// does not fall again during a process, which is why runWay is started as a new process for each
// way. Gives 0 if the file or the line is missing.
long peakKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:")) return l.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Sets up d and t but leaves the opening to the caller: build creates the file, runWay connects to
// it. The parameter has to be set before either, and asks for page writes that are not forced to
// disk one by one.
void connect(db::Database& d, db::Transaction& t, const QString& path) {
    bench::Attach(d, t, path);
    d.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
}

// German-looking addresses: people and firms, streets, towns with their postcodes.
void build(const QString& path, int rows) {
    // The lengths of these lists appear as plain numbers in the insert loop (20, 20, 6, 8 and 12
    // for the towns). Whoever shortens a list must lower its number there, or the loop reads past
    // the end.
    static const char* first[] = {"Hans",  "Sabine", "Jürgen", "Monika", "Klaus",    "Ursula",  "Stefan",
                                  "Petra", "Günter", "Birgit", "Thomas", "Karin",    "Michael", "Renate",
                                  "Jörg",  "Doris",  "Frank",  "Heike",  "Matthias", "Gisela"};
    static const char* last[] = {"Müller",  "Schmidt",  "Schneider", "Fischer", "Weber",
                                 "Meyer",   "Wagner",   "Becker",    "Schulz",  "Hoffmann",
                                 "Schäfer", "Koch",     "Bauer",     "Richter", "Klein",
                                 "Wolf",    "Schröder", "Neumann",   "Krüger",  "Zimmermann"};
    static const char* firm[] = {
        "Hosting GmbH", "Netzwerk KG", "IT-Service e.K.", "Webdesign GbR", "Rechenzentrum GmbH & Co. KG",
        "Systemhaus AG"};
    static const char* street[] = {"Hauptstraße",   "Schulstraße", "Gartenstraße", "Bahnhofstraße",
                                   "Am Mühlenbach", "Lindenallee", "Kirchweg",     "Friedrich-Ebert-Straße"};
    static const struct {
        const char* plz;
        const char* ort;
    } towns[] = {{"50667", "Köln"},
                 {"80331", "München"},
                 {"20095", "Hamburg"},
                 {"10115", "Berlin"},
                 {"60311", "Frankfurt am Main"},
                 {"70173", "Stuttgart"},
                 {"04109", "Leipzig"},
                 {"90402", "Nürnberg"},
                 {"28195", "Bremen"},
                 {"01067", "Dresden"},
                 {"79098", "Freiburg im Breisgau"},
                 {"97070", "Würzburg"}};
    // Clears a file left by an earlier run, so that createDatabase starts from nothing.
    QFile::remove(path);
    db::Database d;
    db::Transaction t(&d);
    connect(d, t, path);
    d.createDatabase();
    t.start();
    db::Sql::exec(
        &d, &t,
        QStringLiteral("CREATE TABLE ADRESSEN (ADRESSNR INTEGER NOT NULL PRIMARY KEY, KUNDENNR INTEGER, "
                       "DISPLAYNAME VARCHAR(100), FIRMA VARCHAR(80), NAME VARCHAR(80), STRASSE "
                       "VARCHAR(60), LANDESKENNZAHL VARCHAR(5), PLZ VARCHAR(10), ORT VARCHAR(40), "
                       "TELEFON1 VARCHAR(30), EMAIL VARCHAR(80))"));
    db::Sql::exec(&d, &t, QStringLiteral("CREATE TABLE DEFAULTSETTINGS (FIRMANAME VARCHAR(80))"));
    db::Sql::exec(&d, &t, QStringLiteral("CREATE INDEX ADRESSEN_LISTE ON ADRESSEN (DISPLAYNAME, ADRESSNR)"));
    // Firebird makes new tables usable for data statements once their creation is committed, so
    // the inserts go into a second transaction.
    t.commit();
    t.start();
    db::Sql::exec(&d, &t, QStringLiteral("INSERT INTO DEFAULTSETTINGS VALUES ('Netzwerk Muster GmbH')"));
    db::Sql ins(&d, &t);
    // There is no column list, so the values must stand in the order of the CREATE TABLE above,
    // with the country code fixed to 'D' in seventh place.
    ins.setSql(
        QStringLiteral("INSERT INTO ADRESSEN VALUES (:NR, :KD, :DN, :FI, :NA, :ST, 'D', :PLZ, :ORT, :TEL, "
                       ":MAIL)"));
    ins.prepare();
    for (int i = 1; i <= rows; ++i) {
        // The first name changes with each row, the last name after 20 rows, and the pair repeats
        // after 400. Row 21 takes first[1] and last[1], town 21 / 7 = 3 (Berlin) and, as a
        // multiple of three, is a firm with firm[3].
        const QString f = QString::fromUtf8(first[i % 20]), l = QString::fromUtf8(last[(i / 20) % 20]);
        const auto& town = towns[(i / 7) % 12];
        const bool isFirm = i % 3 == 0;
        const QString firma = isFirm ? l + QLatin1Char(' ') + QString::fromUtf8(firm[i % 6]) : QString();
        const QString name = f + QLatin1Char(' ') + l;
        ins.setParam(QStringLiteral("NR"), i);
        ins.setParam(QStringLiteral("KD"), 10000 + i);
        // Firms are listed under the firm's name, people as "last, first"; this is the column the
        // list is sorted by.
        ins.setParam(QStringLiteral("DN"), isFirm ? firma : l + QStringLiteral(", ") + f);
        ins.setParam(QStringLiteral("FI"), firma);
        ins.setParam(QStringLiteral("NA"), name);
        ins.setParam(QStringLiteral("ST"),
                     QStringLiteral("%1 %2").arg(QString::fromUtf8(street[i % 8])).arg(i % 120 + 1));
        ins.setParam(QStringLiteral("PLZ"), QString::fromLatin1(town.plz));
        ins.setParam(QStringLiteral("ORT"), QString::fromUtf8(town.ort));
        // The area code runs from 0221 to 0920 and the number stays within six digits, 100000 to
        // 999998.
        ins.setParam(QStringLiteral("TEL"),
                     QStringLiteral("0%1 %2").arg(221 + i % 700).arg(100000 + i * 7 % 899999));
        ins.setParam(QStringLiteral("MAIL"), QStringLiteral("%1.%2@example.de").arg(f, l).toLower());
        ins.execute();
    }
    t.commit();
    d.disconnect();
}

QString templateFile() {
    // Climbs from the program's folder and returns the first match, so the program may sit at any
    // depth below the source tree. The root itself is not looked into.
    for (QDir dir(QCoreApplication::applicationDirPath()); !dir.isRoot(); dir.cdUp())
        if (dir.exists(QStringLiteral("reports/adressen.frf")))
            return dir.filePath(QStringLiteral("reports/adressen.frf"));
    throw std::runtime_error("reports/adressen.frf not found above the program's folder");
}

// The template's lines drawn directly: header, the column heads, one row of seven texts and a
// rule per address, the footer with "Seite x von y" (the page count known beforehand).
int drawRaw(db::DataSet& list, const QString& pdf) {
    // Positions in this function are in millimetres and are multiplied by mm, about 11.81 dots at
    // 300 dpi, at the moment of drawing. The writer's own margins are zero because left and top
    // already contain them.
    constexpr double dpi = 300, mm = dpi / 25.4;
    QPdfWriter w(pdf);
    w.setResolution(int(dpi));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setPageSize(QPageSize(QSizeF(297, 210), QPageSize::Millimeter));
    QPainter p(&w);
    QFont body(QStringLiteral("Lato"));
    body.setPointSizeF(8.5);
    QFont bold = body, title = body, small = body;
    bold.setBold(true);
    title.setPointSizeF(14);
    title.setBold(true);
    small.setPointSizeF(7);
    // The rows have to fit between the column heads and the footer: bottom is 193, so (193 - 12 -
    // 16 - 7) / 5 = 31.6 gives 31 rows per page. The total is rounded up: 93000 rows make exactly
    // 3000 pages, one more row makes 3001.
    const double left = 15, top = 12, rowH = 5, bottom = 210 - 10 - 7;
    const int perPage = int((bottom - top - 16 - 7) / rowH);
    const int total = (list.recordCount() + perPage - 1) / perPage;
    // Keeps half a millimetre free on both sides of a cell and draws on one line, so a long text
    // does not wrap into the row below.
    auto text = [&](double x, double y, double wd, double h, const QString& s, int flags = Qt::AlignLeft) {
        p.drawText(QRectF((left + x + 0.5) * mm, y * mm, (wd - 1) * mm, h * mm), flags | Qt::TextSingleLine,
                   s);
    };
    const QStringList heads = {QStringLiteral("Nr."),          QStringLiteral("Kd.-Nr."),
                               QStringLiteral("Name / Firma"), QStringLiteral("Straße"),
                               QStringLiteral("PLZ Ort"),      QStringLiteral("Telefon"),
                               QStringLiteral("E-Mail")};
    // Starts and widths of the seven columns, parallel to heads and to cells below. The last one
    // ends at 208 + 62 = 270, the length of the rules.
    const double xs[] = {0, 12, 28, 85, 126, 181, 208}, ws[] = {11, 14, 56, 40, 54, 26, 62};
    int page = 0;
    list.first();
    while (!list.eof()) {
        // The writer starts with an open first page, so a new one is asked for from the second
        // page on. An empty list skips the loop and returns 0 pages.
        if (page++ > 0) w.newPage();
        p.setFont(title);
        text(0, top, 150, 7, QStringLiteral("Adressen"));
        p.setFont(body);
        text(150, top + 1, 120, 5,
             QStringLiteral("Netzwerk Muster GmbH · %1")
                 .arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))),
             Qt::AlignRight);
        p.drawLine(QPointF(left * mm, (top + 9) * mm), QPointF((left + 270) * mm, (top + 9) * mm));
        double y = top + 16;
        p.fillRect(QRectF(left * mm, y * mm, 270 * mm, 6 * mm), QColor(0xe8, 0xec, 0xf2));
        p.setFont(bold);
        for (int c = 0; c < 7; ++c)
            text(xs[c], y + 1, ws[c], 4.5, heads[c], c < 2 ? Qt::AlignRight : Qt::AlignLeft);
        y += 7;
        p.setFont(body);
        // This inner loop moves the list on; it stops at a full page or at the end of the rows,
        // and the footer is then drawn at its fixed height even on a short last page.
        for (int r = 0; r < perPage && !list.eof(); ++r, list.next()) {
            const QStringList cells = {list.value(QStringLiteral("ADRESSNR")).toString(),
                                       list.value(QStringLiteral("KUNDENNR")).toString(),
                                       list.value(QStringLiteral("DISPLAYNAME")).toString(),
                                       list.value(QStringLiteral("STRASSE")).toString(),
                                       list.value(QStringLiteral("LANDESKENNZAHL")).toString() +
                                           QLatin1Char('-') + list.value(QStringLiteral("PLZ")).toString() +
                                           QLatin1Char(' ') + list.value(QStringLiteral("ORT")).toString(),
                                       list.value(QStringLiteral("TELEFON1")).toString(),
                                       list.value(QStringLiteral("EMAIL")).toString()};
            for (int c = 0; c < 7; ++c)
                text(xs[c], y + 0.3, ws[c], 4.5, cells[c], c < 2 ? Qt::AlignRight : Qt::AlignLeft);
            p.drawLine(QPointF(left * mm, (y + 5) * mm), QPointF((left + 270) * mm, (y + 5) * mm));
            y += rowH;
        }
        p.setFont(small);
        p.drawLine(QPointF(left * mm, bottom * mm), QPointF((left + 270) * mm, bottom * mm));
        text(0, bottom + 1.5, 150, 4, QStringLiteral("Adressen"));
        text(150, bottom + 1.5, 120, 4, QStringLiteral("Seite %1 von %2").arg(page).arg(total),
             Qt::AlignRight);
    }
    p.end();
    return page;
}

// Does one way from connecting to cleaning up and prints a single line for the parent. The clock
// starts after the connection, so it covers opening the data, loading the template where one is
// used, and the output.
int runWay(const QString& way, const QString& dir) {
    db::Database d;
    db::Transaction t(&d);
    connect(d, t, dir + QStringLiteral("/bench_report.fdb"));
    d.connect();
    t.start();
    const QString pdf = dir + QStringLiteral("/bench_report_%1.pdf").arg(way);
    QElapsedTimer timer;
    timer.start();
    int pages = 0;
    // "open" stops after the rows are loaded and reports 0 pages. It shows how much of "raw",
    // which starts with the same step, is spent on the data.
    if (way == QLatin1String("open") || way == QLatin1String("raw")) {
        db::Query list;
        list.setDatabase(&d);
        list.setSql(kListSql);
        list.open();
        if (way == QLatin1String("raw")) pages = drawRaw(list, pdf);
    } else {
        db::Query settings;
        settings.setDatabase(&d);
        settings.setSql(QStringLiteral("SELECT * FROM DEFAULTSETTINGS"));
        settings.open();
        report::Report r;
        r.addDataSet(&settings, QStringLiteral("IBDefaultSettingsTable"));
        r.setDatabase(&d, &t);
        r.loadFromFile(templateFile());
        if (way == QLatin1String("kept")) {
            const report::PreparedReport prepared = r.prepare();
            prepared.exportPdf(pdf);
            pages = int(prepared.pages.size());
        } else if (way == QLatin1String("preview")) {
            const report::PreparedReport prepared = r.prepare();
            pages = int(prepared.pages.size());
            // Stands in for the dialog's modal loop and must be set before ShowPreview, or the
            // call would wait for a user. It shows the window, scrolls to the middle and closes
            // with Rejected. The two waits add 300 ms to the measured time.
            vcl::SetModalHandler([&](QDialog& dlg) {
                dlg.show();
                wait(200);
                auto* view = dlg.findChild<QScrollArea*>(QStringLiteral("pvPages"));
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
                wait(100);
                if (const QString shot = qEnvironmentVariable("QDR_BENCH_SHOT"); !shot.isEmpty())
                    dlg.grab().save(shot);
                return int(QDialog::Rejected);
            });
            report::ShowPreview(prepared, {});
        } else if (way == QLatin1String("streamed")) {
            pages = r.exportPdf(pdf);
        } else {
            throw std::runtime_error("unknown way");
        }
    }
    const qint64 ms = timer.elapsed();
    // The parent splits this line at its blanks and reads way, pages, ms, peak in kB and PDF size
    // in bytes by position, so order and count must stay. Ways that write no PDF report size 0.
    std::printf("%s %d %lld %ld %lld\n", qPrintable(way), pages, ms, peakKb(), QFileInfo(pdf).size());
    QFile::remove(pdf);
    t.commit();
    d.disconnect();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value set
    // by the user is kept, and the child processes inherit the choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == QLatin1String("--way")) return runWay(args.value(1), args.value(2));
        const QString dir = args.isEmpty() ? QDir::tempPath() : args.value(0);
        const int rows = args.size() > 1 ? args.value(1).toInt() : 93000;
        QElapsedTimer timer;
        timer.start();
        build(dir + QStringLiteral("/bench_report.fdb"), rows);
        std::printf("%d addresses written in %lld ms\n\n", rows, timer.elapsed());
        std::printf("%-34s %7s %8s %9s %12s %9s\n", "way", "pages", "ms", "pages/s", "peak VmHWM", "PDF");
        for (const char* way : {"open", "raw", "kept", "streamed", "preview"}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--way"), QString::fromLatin1(way), dir});
            // -1 switches off the default time limit, since a way over thousands of pages may run
            // for long.
            child.waitForFinished(-1);
            const QStringList f =
                QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            // A child that failed or printed fewer than five fields gets a line with its error
            // text, and the other ways still run.
            if (child.exitCode() != 0 || f.size() < 5) {
                std::printf("%-34s failed: %s\n", way, child.readAllStandardError().constData());
                continue;
            }
            static const QMap<QString, const char*> labels{
                {QStringLiteral("open"), "list rows opened (no drawing)"},
                {QStringLiteral("raw"), "raw QPdfWriter drawing"},
                {QStringLiteral("kept"), "engine: prepare, then PDF"},
                {QStringLiteral("streamed"), "engine: streamed to the PDF"},
                {QStringLiteral("preview"), "engine: prepare, preview shown"}};
            const int pages = f[1].toInt();
            const double ms = f[2].toDouble();
            // Converts the child's units: kB / 1024 and bytes / 1048576 to MB. 3000 pages in 6000
            // ms give 500 pages/s; ways without pages show 0.
            std::printf("%-34s %7d %8.0f %9.0f %9.0f MB %6.1f MB\n", labels.value(f[0]), pages, ms,
                        pages && ms ? pages * 1000 / ms : 0.0, f[3].toDouble() / 1024,
                        f[4].toDouble() / 1048576);
        }
        if (!args.contains(QStringLiteral("--keep")))
            QFile::remove(dir + QStringLiteral("/bench_report.fdb"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_report: %s\n", e.what());
        return 1;
    }
    return 0;
}
