#pragma once
// A voucher printed through the shipped invoice template into a PDF, and the PDF's text.
#include "core/uGlobalSettings.h"
#include "core/uReports.h"
#include "platform/report/Report.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

namespace beleg_test {

// Runs of blanks collapsed, so layout columns compare as words.
inline QString pdfText(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << "pdftotext must be installed";
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return QString::fromUtf8(p.readAllStandardOutput()).replace(blanks, QStringLiteral(" "));
}

// Needs the global tables open on the database. QDR_KEEP_DIR=folder keeps the PDF for a look.
inline QString rechnungPdf(db::Database* database, db::Transaction* tr, int belegNr) {
    const QString home =
        testdb::tempDir() + QStringLiteral("/prog") + QUuid::createUuid().toString(QUuid::Id128);
    SetExeDir(GlobalSettings, home);
    QDir().mkpath(home + QStringLiteral("/Reports"));
    const QString source =
        QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../reports/Rechnung.frf");
    EXPECT_TRUE(QFile::copy(source, home + QStringLiteral("/Reports/Rechnung.frf")));
    TfmReport rep(database, tr);
    rep.OpenVoucherReportData(belegNr);
    auto r = rep.NewReport();
    r->loadFromFile(rep.ReportFileName(QStringLiteral("Rechnung.frf")));
    const QString file = testdb::tempDir() + QStringLiteral("/Beleg%1.pdf").arg(belegNr);
    r->prepare().exportPdf(file, 150);
    if (qEnvironmentVariableIsSet("QDR_KEEP_DIR"))
        QFile::copy(file,
                    qEnvironmentVariable("QDR_KEEP_DIR") + QLatin1Char('/') + QFileInfo(file).fileName());
    return file;
}

} // namespace beleg_test
