// Measures voucher mailing as the invoice run calls it: BelegPerMailVersenden over two-page
// invoices (the shipped Rechnung.frf, 30 positions each), one outbox row and one PDF per voucher
// in the PDF folder, committed at the end, against Qt writing the same texts to the same number
// of PDF files directly (no database, no layout). A scratch database made from the template and
// the patch chain.
//   bench_voucher_pdf [DIR] [VOUCHERS]   (default 1,000 vouchers)
#include "bench/BenchDb.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"
#include "core/uSecrets.h"
#include "orders/uBelegAusgabe.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

namespace {

// The sums in the voucher head written by daten are worked out for this number, so changing it
// means changing them too.
constexpr int kPositionen = 30;

QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Fills the scratch database with company settings, a bank account, and one customer, one voucher
// head and kPositionen positions per voucher. The path in pdf becomes the default PDF folder.
void daten(db::Database& d, db::Transaction& t, int belege, const QString& pdf) {
    db::Sql::exec(
        &d, &t,
        S("UPDATE DEFAULTSETTINGS SET FIRMANAME = 'Nordlicht Hosting GmbH', FIRMASTRASSE = 'Kaistraße 7', "
          "FIRMAORT = '24103 Kiel', FIRMATELEFON = '0431 99887-0', FIRMAEMAIL = "
          "'rechnung@nordlicht.example', FIRMAUSTID = 'DE298765432', STEUERNUMMER = '20/123/45678', "
          "REPORTVERZEICHNIS = 'Reports\\', EMAIL_TEXT = 'Ihre Rechnung', DEFAULTPDFVERZEICHNIS = :P"),
        {{S("P"), pdf}});
    db::Sql::exec(&d, &t, S("UPDATE WAEHRUNGEN SET SYMBOL = '€' WHERE KUERZEL = 'EUR'"));
    db::Sql::exec(
        &d, &t,
        S("INSERT INTO EIGENEBANKDATEN (BEZEICHNUNG, BANKLEITZAHL, BANKNAME, KONTO_NR) VALUES ('Haupt', "
          "'21050170', 'Förde Sparkasse', '1002003004')"));
    db::Sql adr(&d, &t), kopf(&d, &t), pos(&d, &t);
    adr.setSql(
        S("INSERT INTO ADRESSEN (ADRESSNR, KUNDE, KUNDENNR, FIRMA, STATUS, BELEG_EMAILADRESSE) VALUES (:K, "
          "'j', :K, 'Kunde', 0, 'buchhaltung@kunde.example')"));
    // The sums fit the positions below: 30 positions of 10 are 300 net, 19 percent of that is 57,
    // together 357.
    kopf.setSql(S(
        "INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, BELEGDATUM, ZAHLUNGSART, "
        "NETTOTAGE, MWST, OHNEMWST, BRUTTOBELEG, NETTOSUMME_FREMD, MWST1, GESAMTPREIS, BELEGWAEHRUNG, "
        "BELEGWAEHRUNG_KURSZUEURO, REGELMAESSIGE_RECHNUNG, KUNDENFIRMA, KUNDENNAME, KUNDENSTRASSE, "
        "KUNDENPLZORT, RECHNUNGSLAUFID) VALUES (:NR, 0, 0, :K, '2026-03-14', 'ÜBW', 14, 19, 'n', 'n', "
        "300, 57, 357, 'EUR', 1, 'j', 'Müller & Söhne', 'Herrn Meier', 'Hafenstraße 12', '24103 Kiel', 1)"));
    pos.setSql(
        S("INSERT INTO BELEGPOSITIONEN (BELEGNR, ARTIKELART, BEZEICHNUNG, ZEITRAUM, STUECK, PREIS, MWST, "
          "GESAMTPREIS) VALUES (:NR, 'DOM', :B, '01.04.2026 bis 30.04.2026', 1, 10, 19, 10)"));
    for (int i = 0; i < belege; ++i) {
        // Customers count from 10001 and vouchers from 20001, so voucher 20001 is the first one;
        // main takes it as its sample.
        const int k = 10001 + i;
        adr.setParam(S("K"), k);
        adr.execute();
        kopf.setParam(S("NR"), 20001 + i);
        kopf.setParam(S("K"), k);
        kopf.execute();
        for (int p = 0; p < kPositionen; ++p) {
            pos.setParam(S("NR"), 20001 + i);
            // Gives every position its own text, for example "Domain kunde10001-0.de" for the
            // first position of the first voucher.
            pos.setParam(S("B"), S("Domain kunde%1-%2.de").arg(k).arg(p));
            pos.execute();
        }
    }
    // Commits all vouchers at once and hands the caller a running transaction again.
    t.commit();
    t.start();
}

// The same texts at the same places, drawn by Qt straight into one PDF per voucher.
qint64 roh(const report::PreparedReport& vorbild, const QString& ordner, int belege) {
    // Draws from the finished layout passed in, so neither database nor template work enters this
    // time. Every file gets the texts of the one sample voucher.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < belege; ++i) {
        QPdfWriter w(QDir(ordner).filePath(QStringLiteral("roh-%1.pdf").arg(i)));
        // Resolution, page size and margins are set before the painter begins on the writer,
        // because they determine its coordinates.
        w.setResolution(300);
        w.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the origin is the corner of the sheet, which the item positions count
        // from.
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&w);
        // Dots per millimetre at 300 dpi, about 11.81: an item at x = 20 is drawn at dot 236.
        const double dpm = 300 / 25.4;
        bool erste = true;
        for (const report::Page& page : vorbild.pages) {
            // The writer begins with a page already open. Asking for a new one before the first
            // would put an empty page in front.
            if (!erste) w.newPage();
            erste = false;
            for (const report::PageItem& it : page.items) {
                // Lines, pictures and other kinds are left out, as the comparison is about texts.
                if (it.kind != report::ObjectKind::Text || it.text.isEmpty()) continue;
                // Items hold an index into the report's shared font list, not a font.
                p.setFont(vorbild.fonts[it.font]);
                p.drawText(QRectF(it.rect.x() * dpm, it.rect.y() * dpm, it.rect.width() * dpm,
                                  it.rect.height() * dpm),
                           int(it.align), it.text);
            }
        }
    }
    // Painter and writer are destroyed at the end of each pass of the loop, the painter first, so
    // finishing the files is part of the time.
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    // Lets the benchmark run without a display. It has to happen before QApplication is
    // constructed, which picks the platform; a value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString dir = QDir(args.value(0, QDir::tempPath())).absolutePath();
    // Text that is not a number gives 0.
    const int belege = args.size() > 1 ? args.value(1).toInt() : 1000;
    try {
        SetSecretKey(QByteArray(32, '\x07'));
        const QString home = dir + QStringLiteral("/bench_voucher_pdf");
        // Deletes the whole subfolder of an earlier run, so no old PDF or database is mixed in.
        // Nothing is deleted at the end: the PDFs of this run stay for a look.
        QDir(home).removeRecursively();
        QDir().mkpath(home + QStringLiteral("/Reports"));
        const QString pdf = home + QStringLiteral("/PDF");
        QDir().mkpath(pdf);
        SetExeDir(GlobalSettings, home);
        // Built from the path of this source file at compile time, so the source tree must still
        // be there when the program runs.
        const QString vorlage =
            QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../reports/Rechnung.frf");
        if (!QFile::copy(vorlage, home + QStringLiteral("/Reports/Rechnung.frf")))
            throw std::runtime_error("reports/Rechnung.frf not found");
        db::Database d;
        db::Transaction t(&d);
        bench::NewScratchDatabase(d, t, home + QStringLiteral("/bench_voucher_pdf.fdb"));
        QElapsedTimer timer;
        timer.start();
        daten(d, t, belege, pdf);
        std::printf("%d vouchers of %d positions written in %lld ms\n\n", belege, kPositionen,
                    timer.elapsed());

        // Opened after daten has committed, so the settings and currency symbol written there are
        // already in the database.
        TGlobalTables tables(&d);
        tables.OpenGlobalTables();
        TfmReport holder(&d, &t);
        db::Query kopf, kunde;
        // Both queries share the connection and transaction that also carry the outbox rows, but
        // only read.
        for (db::Query* q : {&kopf, &kunde}) {
            q->setDatabase(&d);
            q->setTransaction(&t);
            q->setReadOnly(true);
        }
        kopf.setSql(QStringLiteral("SELECT * FROM BELEGE ORDER BY BELEGNR"));
        kunde.setSql(QStringLiteral("SELECT * FROM ADRESSEN WHERE KUNDENNR = :KUNDENNR"));
        // Ties the customer to the current voucher: :KUNDENNR is filled from the row kopf stands
        // on. Moving kopf is therefore enough in the mailing loop, and kopf is opened first.
        kunde.setMasterSource(&kopf, QStringLiteral("KUNDENNR"), QStringLiteral("KUNDENNR"));
        kopf.open();
        kunde.open();

        // The pages of one voucher, for the page count and the raw drawing.
        holder.OpenVoucherReportData(20001);
        auto r = holder.NewReport();
        r->loadFromFile(holder.ReportFileName(QStringLiteral("Rechnung.frf")));
        const report::PreparedReport vorbild = r->prepare();
        // One voucher is laid out and its page count multiplied, which holds because all have the
        // same number of positions: 2 pages and 1000 vouchers make 2000.
        const int seiten = int(vorbild.pages.size()) * belege;

        // The parts of the way: the template laid out, then also written as PDF.
        auto teile = [&](bool pdfSchreiben) {
            // Goes through the vouchers with a new report and freshly opened data for each. With
            // pdfSchreiben false it stops after the layout.
            QElapsedTimer tt;
            tt.start();
            // first() is needed because kopf is walked three times in all: twice here and once for
            // the mailing.
            for (kopf.first(); !kopf.eof(); kopf.next()) {
                const int nr = kopf.value(QStringLiteral("BELEGNR")).toInt();
                holder.OpenVoucherReportData(nr);
                auto rr = holder.NewReport();
                rr->setVariable(QStringLiteral("intBelegNr"), nr);
                rr->loadFromFile(holder.ReportFileName(QStringLiteral("Rechnung.frf")));
                const report::PreparedReport p = rr->prepare();
                // The prefix "teil-" keeps these files apart from the "roh-" ones in the same
                // folder. 300 is also the resolution used by roh.
                if (pdfSchreiben) p.exportPdf(QDir(pdf).filePath(QStringLiteral("teil-%1.pdf").arg(nr)), 300);
            }
            return tt.elapsed();
        };
        // The second time includes the layout again, so the cost of writing the PDFs is the
        // difference between the two, not the second value.
        const qint64 msLayout = teile(false);
        const qint64 msLayoutPdf = teile(true);

        // The commit is inside the measured time, because the outbox rows are part of the mailing.
        timer.restart();
        for (kopf.first(); !kopf.eof(); kopf.next())
            BelegPerMailVersenden(kopf, kunde);
        t.commit();
        const qint64 msMail = timer.elapsed();
        t.start();
        // Counts the rows the mailing left; the table is not filled by daten, and the number
        // decides the exit code.
        const int zeilen =
            db::Sql::scalar(&d, &t, QStringLiteral("SELECT COUNT(*) FROM EMAIL_AUSGANG")).toInt();
        const qint64 msRoh = roh(vorbild, pdf, belege);

        std::printf("%-44s %8s %10s %10s\n", "way", "pages", "ms", "pages/s");
        std::printf("%-44s %8d %10lld %10.1f\n", "BelegPerMailVersenden (row, PDF)", seiten, msMail,
                    msMail ? seiten * 1000.0 / double(msMail) : 0.0);
        std::printf("%-44s %8d %10lld %10.1f\n", "  of it: data opened, template laid out", seiten, msLayout,
                    msLayout ? seiten * 1000.0 / double(msLayout) : 0.0);
        std::printf("%-44s %8d %10lld %10.1f\n", "  of it: laid out and written as PDF", seiten, msLayoutPdf,
                    msLayoutPdf ? seiten * 1000.0 / double(msLayoutPdf) : 0.0);
        std::printf("%-44s %8d %10lld %10.1f\n", "raw: Qt draws the same texts to PDF", seiten, msRoh,
                    msRoh ? seiten * 1000.0 / double(msRoh) : 0.0);
        std::printf("\noutbox rows: %d, ratio mailing / raw: %.2f\n", zeilen,
                    msRoh ? double(msMail) / double(msRoh) : 0.0);
        // A run that did not leave exactly one outbox row per voucher ends with 1, so a script
        // notices that the printed times are not for the full work.
        return zeilen == belege ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_voucher_pdf: %s\n", e.what());
        return 1;
    }
}
