#pragma once
// What the benchmark programs share: a scratch database attached as the program attaches,
// and the schema built on it from the template and the patch chain.
#include "core/IBPatcher.h"
#include "core/uPatchHandlers.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QString>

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

// A scratch database at path (no synchronous writes), attached, with the whole schema, committed
// and its transaction started again.
inline void ScratchDatabase(db::Database& d, db::Transaction& t, const QString& path) {
    Attach(d, t, path);
    d.setParam(QStringLiteral("force_write"), QStringLiteral("0"));
    BuildSchema(d);
    t.commit();
    t.start();
}

} // namespace bench
