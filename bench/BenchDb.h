#pragma once
// What the benchmark programs share: a scratch database attached as the program attaches,
// and the schema built on it from the template and the patch chain.
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace bench {

// The update log of a patch run nobody watches; it counts the failed statements.
struct QuietLog : IUpdateLog {
    int failures = 0;
    void Append(const QString& l) override {
        if (l == QLatin1String("-")) ++failures;
    }
    void SetProgress(int) override {}
};

// The main transaction's settings, as the program attaches.
inline void Attach(db::Database& d, db::Transaction& t, const QString& name,
                   const QString& user = QStringLiteral("SYSDBA"), const QString& password = {}) {
    t.setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    d.setDefaultTransaction(&t);
    d.setDatabaseName(name);
    d.setParam(QStringLiteral("user_name"), user);
    if (!password.isEmpty()) d.setParam(QStringLiteral("password"), password);
}

// Creates the attached database and runs the template and the whole patch chain on it;
// returns the failed patches and, in *patches, how many there were. The caller commits.
inline int BuildSchema(db::Database& d, int* patches = nullptr) {
    static QuietLog log;
    TIBPatcher::SetCurrentLog(&log);
    d.createDatabase();
    TIBPatcher::CreateTemplate(&d);
    TIBPatcher patcher;
    patcher.LoadCatalogue();
    BindAfterPatchHandlers(patcher, &d);
    const int failed = patcher.RunPatches(&d, QString());
    if (patches) *patches = int(patcher.Patches()->Count());
    return failed;
}

// A new scratch database at path (an old one is removed) with the whole schema, attached as the
// program attaches, without synchronous writes; t is started again after the schema's commit.
inline void NewScratchDatabase(db::Database& d, db::Transaction& t, const QString& path) {
    QFile::remove(path);
    Attach(d, t, path);
    d.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
    BuildSchema(d);
    t.commit();
    t.start();
}

// The table every benchmark prints: a heading, then one line per way measured.
inline void ReportHeading() {
    std::printf("%-44s %8s %10s %10s\n", "way", "rows", "ms", "rows/s");
}
inline void Report(const char* way, int rows, qint64 ms) {
    std::printf("%-44s %8d %10lld %10.0f\n", way, rows, ms, ms ? rows * 1000.0 / ms : 0.0);
}

} // namespace bench
