#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QDateTime>

#include <functional>
#include <optional>

namespace db {
class Database;
}
class TIBPatcher;
class TIBPatchCollection;

// One schema patch: its version and its script.
class TIBPatch {
public:
    explicit TIBPatch(TIBPatchCollection* collection);

    QString Version() const { return m_version; }
    void setVersion(const QString& v);
    const QStringList& PatchSQL() const { return m_sql; }
    void setPatchSQL(const QStringList& lines) { m_sql = lines; }

    std::function<void(TIBPatch* sender)> OnAfterPatch;

    // The script cut into statements at the current terminator (";" until "SET TERM").
    QStringList SplitScript() const;
    // Runs every statement in its own transaction; failures are logged and passed over.
    // Returns how many statements failed.
    int Run(db::Database* database);

private:
    int RunStatements(db::Database* database);
    TIBPatchCollection* m_collection;
    QString m_version;
    QStringList m_sql;
};

class TIBPatchCollection {
public:
    explicit TIBPatchCollection(TIBPatcher* owner) : m_owner(owner) {}
    ~TIBPatchCollection();
    TIBPatcher* Owner() const { return m_owner; }

    TIBPatch* Add();
    void Delete(int index);
    void Move(int from, int to);
    void Clear();
    int Count() const { return int(m_items.size()); }
    TIBPatch* Items(int i) const { return m_items.at(i); }
    TIBPatch* Find(const QString& version) const;

    void Changed();

private:
    TIBPatcher* m_owner;
    QList<TIBPatch*> m_items;
};

// Appends lines to the update log of the running patch (the window, or a test's capture).
class IUpdateLog {
public:
    virtual ~IUpdateLog() = default;
    virtual void Append(const QString& line) = 0;
    virtual void SetProgress(int percent) = 0;
};

// The mark a patch run leaves in its database from before its first statement until its end:
// found at the next start, it says the run was interrupted and which backup came before it.
struct TPatchRunMark {
    QString fromVersion;
    QString backupFile;
    QDateTime started;
};

class TIBPatcher : public QObject {
    Q_OBJECT
public:
    explicit TIBPatcher(QObject* parent = nullptr);
    ~TIBPatcher() override;

    TIBPatchCollection* Patches() { return &m_patches; }
    QString LastVersion() const { return m_lastVersion; }
    void RecomputeLastVersion();

    // Fills the collection with the delivered catalogue.
    void LoadCatalogue();

    // Runs every patch newer than currentVersion on database, whose default transaction
    // is active on entry and again on return. Shows the update log; returns after it is closed,
    // with the number of failed statements (the log's last line says it too).
    int Execute(db::Database* database, const QString& currentVersion, const QString& backupFile = {});
    // The same run without the window, writing to the current log; returns the failed statements.
    // The run mark, naming backupFile, is set before the first statement and cleared at the end.
    int RunPatches(db::Database* database, const QString& currentVersion, const QString& backupFile = {});

    // The mark of a run that never reached its end, if any.
    static std::optional<TPatchRunMark> InterruptedRun(db::Database* database);
    // Removes the mark (after the backup before that run was restored, or by hand).
    static void ClearRunMark(db::Database* database);
    // The last line of a run's log.
    static QString EndOfRunText(int failed);

    // Builds the schema as it stood before the first patch into a new, empty database.
    // Returns the failed statements (written to the current log).
    static int CreateTemplate(db::Database* database);

    // Plain character comparison of versions ("1.41.22b" after "1.41.22", "1.50.9" after "1.50.43").
    static bool IsNewer(const QString& version, const QString& current);

    // The log the patches of a run write to (set by Execute; tests may set their own).
    static IUpdateLog* CurrentLog();
    static void SetCurrentLog(IUpdateLog* log);

private:
    TIBPatchCollection m_patches;
    QString m_lastVersion;
};

// The delivered scripts, for the tools and the tests.
QStringList SchemaCatalogueVersions();
QString SchemaTemplateScript();
QString SchemaPatchScript(const QString& version);
