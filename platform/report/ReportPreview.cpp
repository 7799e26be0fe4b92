/*
 * Shows reports on screen in two modal windows: a preview that prints, exports or mails a finished
 * report, and a template editor that prepares its text anew when typing pauses. Both give the page
 * view a pointer to a PreparedReport held outside it, and setting the zoom is what makes the view
 * lay out its pages; scrolling then decides which page images exist. Each window blocks until it
 * is closed, so its button handlers can refer to locals and arguments of the function that opened
 * it.
 */
#include "platform/report/Report.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace report {

namespace {

// The pages one under the other, at the chosen zoom; zoom 0 fits the widest page into the
// view's width and follows the window when it is resized. A page is drawn when it comes near the
// view and let go when it is far out of it, so a list of thousands of pages opens at once.
class PageView : public QScrollArea {
public:
    PageView(QWidget* parent, const PreparedReport* r) : QScrollArea(parent), m_report(r) {
        setWidgetResizable(true);
        setBackgroundRole(QPalette::Dark);
        // Each resize event restarts this timer, so a steady drag of the window edge costs one new
        // layout at its end.
        m_refit.setSingleShot(true);
        m_refit.setInterval(60);
        QObject::connect(&m_refit, &QTimer::timeout, this, [this] { render(); });
        QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { drawNearby(); });
    }
    void setZoom(double zoom) {
        m_zoom = zoom;
        render();
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        // At zoom 0 the scale depends on the new width and the labels must be rebuilt; at a fixed
        // zoom only the visible range has changed.
        if (m_zoom == 0)
            m_refit.start();
        else
            drawNearby();
    }

private:
    static constexpr double kScreenDotsPerMm = 96 / 25.4;
    static constexpr int kMargin = 9;
    static constexpr int kSpacing = 6;
    // Returns a zoom factor: with a viewport 900 wide and a scroll bar of 16, room is 900 - 18 -
    // 16 = 866; a widest page of 210 mm takes 793.7 dots at zoom 1, which gives about 1.09.
    // Without a page width it returns 1 and so avoids dividing by zero.
    double fitWidth() const {
        double widest = 0;
        for (const Page& p : m_report->pages)
            widest = std::max(widest, p.size.width());
        if (widest <= 0) return 1;
        // room for the vertical scroll bar, so fitting never brings up the horizontal one
        const int room = viewport()->width() - 2 * kMargin - verticalScrollBar()->sizeHint().width();
        // The lower bound keeps the scale positive when the window is too narrow to leave any
        // room.
        return std::max(0.1, room / (widest * kScreenDotsPerMm));
    }
    void render() {
        auto* host = new QWidget;
        auto* lay = new QVBoxLayout(host);
        lay->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        lay->setSpacing(kSpacing);
        lay->setAlignment(Qt::AlignHCenter);
        m_dpm = kScreenDotsPerMm * (m_zoom == 0 ? fitWidth() : m_zoom);
        // setWidget below deletes the old host with its labels, and a scroll bar change there can
        // already call drawNearby, so both lists must describe the new labels by then.
        m_pages.clear();
        m_tops.clear();
        int top = kMargin;
        for (int i = 0; i < int(m_report->pages.size()); ++i) {
            const QSizeF mm = m_report->pages[size_t(i)].size;
            auto* l = new QLabel(host);
            l->setObjectName(QStringLiteral("page%1").arg(i + 1));
            l->setFixedSize(int(mm.width() * m_dpm), int(mm.height() * m_dpm));
            lay->addWidget(l);
            m_pages.append(l);
            m_tops.append(top);
            // Positions are summed here because the layout has not run yet, with the same margin
            // and spacing it was given. At zoom 1 a page of 210 x 297 mm becomes 793 x 1122
            // pixels, so the tops are 9, 1137, 2265 and so on.
            top += l->height() + kSpacing;
        }
        setWidget(host);
        drawNearby();
    }
    // Keeps images for pages touching the range from one view height above the view to one below
    // it. With y = 2000, h = 800 and those tops, the range is 1200 to 3600: the pages at 1137,
    // 2265 and 3393 are drawn, while the first, ending at 1131, is let go. A page that has its
    // image is not drawn again.
    void drawNearby() {
        const int y = verticalScrollBar()->value();
        const int h = std::max(viewport()->height(), 400);
        for (int i = 0; i < m_pages.size(); ++i) {
            QLabel* l = m_pages[i];
            const int top = m_tops[i], bottom = top + l->height();
            const bool near = bottom >= y - h && top <= y + 2 * h;
            if (near && l->pixmap().isNull())
                l->setPixmap(QPixmap::fromImage(m_report->pageImage(i, m_dpm)));
            else if (!near && !l->pixmap().isNull())
                l->setPixmap(QPixmap());
        }
    }
    // Not owned and read at every draw: the report must stay alive while pages are drawn, and a
    // change of its pages needs a render first.
    const PreparedReport* m_report;
    double m_zoom = 0;
    double m_dpm = kScreenDotsPerMm;
    // Runs parallel to m_tops; the index is also the page's index in the report.
    QList<QLabel*> m_pages;
    QList<int> m_tops;
    QTimer m_refit;
};

} // namespace

void ShowPreview(const PreparedReport& prepared, const PreviewOptions& options, QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frPreview"));
    dlg.setWindowTitle(QStringLiteral("Vorschau - %1").arg(prepared.name));
    const bool landscape =
        !prepared.pages.empty() && prepared.pages.front().size.width() > prepared.pages.front().size.height();
    QSize size = landscape ? QSize(1250, 900) : QSize(900, 1000);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    dlg.resize(size);
    auto* lay = new QVBoxLayout(&dlg);
    auto* bar = new QHBoxLayout;
    auto* zoom = new QComboBox(&dlg);
    zoom->setObjectName(QStringLiteral("cbZoom"));
    // The pages open as wide as the window, so no column of a list is hidden.
    zoom->addItem(QStringLiteral("Seitenbreite"), 0.0);
    for (int percent : {50, 75, 100, 125, 150, 200})
        zoom->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    zoom->setCurrentIndex(0);
    auto* btPrint = new QPushButton(QStringLiteral("&Drucken"), &dlg);
    btPrint->setObjectName(QStringLiteral("btPrint"));
    auto* btPdf = new QPushButton(QStringLiteral("&PDF exportieren"), &dlg);
    btPdf->setObjectName(QStringLiteral("btExportPdf"));
    auto* btMail = new QPushButton(QStringLiteral("Als &E-Mail senden"), &dlg);
    btMail->setObjectName(QStringLiteral("btSendMail"));
    // Hidden without a mail handler, which is why the click handler below calls onSendMail without
    // a check.
    btMail->setVisible(bool(options.onSendMail));
    auto* btClose = new QPushButton(QStringLiteral("&Schließen"), &dlg);
    btClose->setObjectName(QStringLiteral("btClose"));
    auto* pagesLabel = new QLabel(QStringLiteral("%1 Seite(n)").arg(prepared.pages.size()), &dlg);
    bar->addWidget(zoom);
    bar->addWidget(pagesLabel);
    bar->addStretch();
    bar->addWidget(btPrint);
    bar->addWidget(btPdf);
    bar->addWidget(btMail);
    bar->addWidget(btClose);
    lay->addLayout(bar);
    auto* view = new PageView(&dlg, &prepared);
    view->setObjectName(QStringLiteral("pvPages"));
    lay->addWidget(view);
    view->setZoom(0);

    QObject::connect(zoom, &QComboBox::currentIndexChanged, &dlg,
                     [=] { view->setZoom(zoom->currentData().toDouble()); });
    QObject::connect(btClose, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(btPrint, &QPushButton::clicked, &dlg, [&] {
        // Caught inside the handler because Qt's event loop is not made to carry exceptions
        // through to the caller of ShowPreview.
        try {
            // A handler from the caller replaces the print dialog altogether. Otherwise the
            // report's copy count is only the preset, and the count chosen in the dialog is what
            // gets printed.
            if (options.onPrint) {
                options.onPrint(prepared);
                return;
            }
            QPrinter printer(QPrinter::HighResolution);
            printer.setCopyCount(prepared.copies);
            QPrintDialog pd(&printer, &dlg);
            if (vcl::ShowModal(pd) == QDialog::Accepted) prepared.print(printer, printer.copyCount());
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
    QObject::connect(btPdf, &QPushButton::clicked, &dlg, [&] {
        QFileDialog fd(&dlg, QStringLiteral("PDF exportieren"), options.pdfFolder,
                       QStringLiteral("PDF (*.pdf)"));
        fd.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an ending gets this one: liste becomes liste.pdf.
        fd.setDefaultSuffix(QStringLiteral("pdf"));
        fd.setOption(QFileDialog::DontUseNativeDialog);
        if (vcl::ShowModal(fd) != QDialog::Accepted || fd.selectedFiles().isEmpty()) return;
        try {
            prepared.exportPdf(fd.selectedFiles().first());
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
    QObject::connect(btMail, &QPushButton::clicked, &dlg, [&] {
        try {
            options.onSendMail(prepared);
        } catch (const std::exception& e) {
            vcl::ShowException(e);
        }
    });
    vcl::ShowModal(dlg);
}

void ShowDesigner(const QString& folder, const std::function<void(Report&)>& setup, QWidget* parent,
                  const QString& fileName) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frDesigner"));
    dlg.resize(1400, 950);
    auto* lay = new QVBoxLayout(&dlg);
    auto* bar = new QHBoxLayout;
    auto* btOpen = new QPushButton(QStringLiteral("Ö&ffnen..."), &dlg);
    auto* btSave = new QPushButton(QStringLiteral("&Speichern"), &dlg);
    auto* btSaveAs = new QPushButton(QStringLiteral("Speichern &unter..."), &dlg);
    auto* btClose = new QPushButton(QStringLiteral("S&chließen"), &dlg);
    btOpen->setObjectName(QStringLiteral("btOpen"));
    btSave->setObjectName(QStringLiteral("btSave"));
    btSaveAs->setObjectName(QStringLiteral("btSaveAs"));
    bar->addWidget(btOpen);
    bar->addWidget(btSave);
    bar->addWidget(btSaveAs);
    bar->addStretch();
    bar->addWidget(btClose);
    lay->addLayout(bar);
    auto* split = new QSplitter(&dlg);
    auto* editor = new QPlainTextEdit(split);
    editor->setObjectName(QStringLiteral("edTemplate"));
    editor->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* right = new QWidget(split);
    auto* rlay = new QVBoxLayout(right);
    auto* status = new QLabel(right);
    status->setObjectName(QStringLiteral("lblStatus"));
    status->setWordWrap(true);
    QString current = fileName;
    PreparedReport prepared;
    auto* view = new PageView(right, &prepared);
    rlay->addWidget(status);
    rlay->addWidget(view);
    lay->addWidget(split);

    // Uses a new Report each time, so nothing of an earlier attempt remains, and runs setup on it
    // before the text is loaded. If loading or preparing throws, prepared is not assigned: the
    // last good pages stay in view and the status line shows the error.
    auto refresh = [&] {
        Report r;
        if (setup) setup(r);
        try {
            r.loadFromText(editor->toPlainText(), QFileInfo(current).completeBaseName());
            // The view points at this same object, so setZoom has to follow at once: until then
            // its labels still stand for the old pages.
            prepared = r.prepare();
            status->setText(QStringLiteral("%1 Seite(n)").arg(prepared.pages.size()));
            view->setZoom(0);
        } catch (const std::exception& e) {
            const auto* re = dynamic_cast<const ReportError*>(&e);
            status->setText(re ? re->message() : QString::fromUtf8(e.what()));
        }
    };
    auto title = [&] {
        dlg.setWindowTitle(QStringLiteral("Report-Designer - %1")
                               .arg(current.isEmpty() ? QStringLiteral("(neu)") : current));
    };
    auto load = [&](const QString& f) {
        QFile file(f);
        if (!file.open(QIODevice::ReadOnly)) {
            vcl::MessageDlg(LoadErrorMessage(f), vcl::MsgDlgType::Error, vcl::mbOK);
            return;
        }
        // Reached only once the file is open, so a failed load leaves the name and the text as
        // they were.
        current = f;
        editor->setPlainText(QString::fromUtf8(file.readAll()));
        title();
    };
    auto save = [&](const QString& f) {
        QFile file(f);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            vcl::MessageDlg(QStringLiteral("Die Datei %1 kann nicht geschrieben werden.").arg(f),
                            vcl::MsgDlgType::Error, vcl::mbOK);
            return;
        }
        file.write(editor->toPlainText().toUtf8());
        // After saving under a new name, the next plain save goes to that file.
        current = f;
        editor->document()->setModified(false);
        title();
    };
    auto pick = [&](bool forSave) {
        QFileDialog fd(&dlg, forSave ? QStringLiteral("Speichern unter") : QStringLiteral("Öffnen"), folder,
                       QStringLiteral("Reportdateien (*.frf)"));
        fd.setOption(QFileDialog::DontUseNativeDialog);
        fd.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        fd.setDefaultSuffix(QStringLiteral("frf"));
        // An empty string stands for a cancelled dialog; the callers test for it.
        if (vcl::ShowModal(fd) != QDialog::Accepted || fd.selectedFiles().isEmpty()) return QString();
        return fd.selectedFiles().first();
    };
    auto* timer = new QTimer(&dlg);
    timer->setSingleShot(true);
    timer->setInterval(600);
    QObject::connect(timer, &QTimer::timeout, &dlg, refresh);
    // Every change restarts the 600 ms, so the report is prepared when typing pauses, not for each
    // key.
    QObject::connect(editor, &QPlainTextEdit::textChanged, timer, qOverload<>(&QTimer::start));
    QObject::connect(btOpen, &QPushButton::clicked, &dlg, [&] {
        const QString f = pick(false);
        if (!f.isEmpty()) load(f);
    });
    QObject::connect(btSave, &QPushButton::clicked, &dlg, [&] {
        // A new template has no name yet, so saving it asks for one just as btSaveAs does.
        const QString f = current.isEmpty() ? pick(true) : current;
        if (!f.isEmpty()) save(f);
    });
    QObject::connect(btSaveAs, &QPushButton::clicked, &dlg, [&] {
        const QString f = pick(true);
        if (!f.isEmpty()) save(f);
    });
    QObject::connect(btClose, &QPushButton::clicked, &dlg, &QDialog::reject);
    if (!fileName.isEmpty()) load(fileName);
    title();
    // Called directly so that the window opens with pages or an error message in place; without a
    // file name no text change would have started the timer.
    refresh();
    vcl::ShowModal(dlg);
}

} // namespace report
