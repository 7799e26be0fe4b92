/*
 * Runs schema scripts against a database statement by statement and counts the failures. Each
 * script is cut at its current terminator, and each statement commits or rolls back alone, so a
 * failure leaves the earlier ones in place. Callers fill the collection, usually with
 * LoadCatalogue, then call Execute or RunPatches, which runs the newer patches between setting and
 * dropping a mark table; InterruptedRun looks for that mark later. Log lines go through one
 * process-wide pointer that Execute or SetCurrentLog sets.
 */
#include "core/IBPatcher.h"

#include "core/uUpdateLog.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QPushButton>

namespace {
// Not owned: whoever sets it must keep the log alive while patches run. With null, the lines are
// dropped.
IUpdateLog* g_log = nullptr;

void logLine(const QString& s) {
    if (g_log) g_log->Append(s);
}

// The run mark: a table of its own, so that it commits before the first statement and lives
// apart from the schema the patches build.
const QString kMarkTable = QStringLiteral("PATCHLAUF");

bool markTableExists(db::Database* database, db::Transaction* tr) {
    return !db::Sql::scalar(
                database, tr,
                QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '%1'").arg(kMarkTable))
                .isNull();
}

// Commits the one statement and starts the transaction again, so callers still have an active one
// afterwards. The commit in between is needed because a table created here must exist for the
// grant and the insert that follow.
void runCommitted(db::Database* database, const QString& sql, const QMap<QString, QVariant>& params = {}) {
    db::Transaction* tr = database->defaultTransaction();
    tr->startIfNeeded();
    db::Sql::exec(database, tr, sql, params);
    tr->commit();
    tr->start();
}

QString readResource(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Schema-Skript %1 fehlt im Programm.").arg(name), 0, {});
    return QString::fromUtf8(f.readAll());
}
} // namespace

IUpdateLog* TIBPatcher::CurrentLog() {
    return g_log;
}
void TIBPatcher::SetCurrentLog(IUpdateLog* log) {
    g_log = log;
}

TIBPatch::TIBPatch(TIBPatchCollection* collection) : m_collection(collection) {}

// The collection is told, because its owner's last version may be this patch's. Patches made
// without a collection tell nobody.
void TIBPatch::setVersion(const QString& v) {
    m_version = v;
    if (m_collection) m_collection->Changed();
}

// Cuts at the terminator in force and consumes SET TERM lines itself. With "SET TERM ^ ;" the
// first piece is "SET TERM ^", and the two characters from position 9 make "^" the new terminator.
// A trigger body full of semicolons then stays whole up to "^", and "SET TERM ; ^" switches back.
// A terminator may be at most two characters long, and script text may hold it only where a
// statement ends.
QStringList TIBPatch::SplitScript() const {
    QString text;
    for (const QString& line : m_sql)
        text += line + QStringLiteral("\r\n");
    QString term = QStringLiteral(";");
    QStringList list;
    auto trim = [](const QString& s) {
        qsizetype b = 0, e = s.size();
        while (b < e && s.at(b).unicode() <= 32)
            ++b;
        while (e > b && s.at(e - 1).unicode() <= 32)
            --e;
        return s.mid(b, e - b);
    };
    while (!text.isEmpty()) {
        const qsizetype i = text.indexOf(term);
        QString stmt;
        // Text after the last terminator becomes a statement too. After a closing ";" it is just
        // the line break, which trims to an empty entry that RunStatements skips.
        if (i < 0) {
            stmt = text;
            text.clear();
        } else {
            stmt = text.left(i);
            text.remove(0, i + term.size());
        }
        stmt = trim(stmt);
        if (stmt.left(8).compare(QLatin1String("SET TERM"), Qt::CaseInsensitive) == 0) {
            term = trim(stmt.mid(9, 2));
            continue;
        }
        list.append(stmt);
    }
    return list;
}

int TIBPatch::Run(db::Database* database) {
    int failed = 0;
    try {
        failed = RunStatements(database);
    } catch (...) {
        // the after-patch step runs also when the loop is left by an exception
        if (OnAfterPatch) OnAfterPatch(this);
        throw;
    }
    if (OnAfterPatch) OnAfterPatch(this);
    return failed;
}

// Needs an active default transaction on entry and leaves one active on return. Only db::Error
// counts as a failed statement; other exceptions leave the loop and reach Run.
int TIBPatch::RunStatements(db::Database* database) {
    int failed = 0;
    db::Transaction* tr = database->defaultTransaction();
    const QStringList statements = SplitScript();
    const int n = int(statements.size()) - 1;
    for (int i = 0; i <= n; ++i) {
        // n is the last index, so three entries report 0, 50 and 100; a single entry reports 0 and
        // avoids the division by zero.
        if (g_log) g_log->SetProgress(n > 0 ? int(double(i) / n * 100) : 0);
        const QString& s = statements.at(i);
        if (s.isEmpty()) continue;
        try {
            db::Sql q(database, tr);
            q.setRaw(true);
            q.setSql(s);
            q.prepare();
            q.execute();
            q.close();
            // Committing after every statement makes a new table or column available to the next
            // one.
            tr->commit();
            tr->start();
        } catch (const db::Error& e) {
            logLine(s);
            logLine(QString());
            logLine(e.message());
            logLine(QStringLiteral("-"));
            logLine(QString());
            // If even the rollback fails, the transaction is given up with forget, so that the
            // start below can begin a new one and the script goes on.
            try {
                tr->rollback();
            } catch (const db::Error&) {
                tr->forget();
            }
            tr->start();
            ++failed;
        }
    }
    return failed;
}

TIBPatchCollection::~TIBPatchCollection() {
    qDeleteAll(m_items);
}

TIBPatch* TIBPatchCollection::Add() {
    auto* p = new TIBPatch(this);
    m_items.append(p);
    Changed();
    return p;
}

void TIBPatchCollection::Delete(int index) {
    // The collection owns its patches, so pointers from Add, Items or Find die here. The index
    // must be valid.
    delete m_items.takeAt(index);
    Changed();
}

void TIBPatchCollection::Move(int from, int to) {
    m_items.move(from, to);
    Changed();
}

void TIBPatchCollection::Clear() {
    qDeleteAll(m_items);
    m_items.clear();
    Changed();
}

TIBPatch* TIBPatchCollection::Find(const QString& version) const {
    for (TIBPatch* p : m_items)
        if (p->Version() == version) return p;
    return nullptr;
}

void TIBPatchCollection::Changed() {
    if (m_owner) m_owner->RecomputeLastVersion();
}

TIBPatcher::TIBPatcher(QObject* parent) : QObject(parent), m_patches(this) {}
TIBPatcher::~TIBPatcher() = default;

// Takes the version of the last item by position, not the highest one, so the order of the
// collection matters.
void TIBPatcher::RecomputeLastVersion() {
    // With no items the last value stays.
    if (m_patches.Count() > 0) m_lastVersion = m_patches.Items(m_patches.Count() - 1)->Version();
}

bool TIBPatcher::IsNewer(const QString& version, const QString& current) {
    // Ordinal comparison of the UTF-16 code units, as the original compared its strings.
    return QString::compare(version, current, Qt::CaseSensitive) > 0;
}

// The catalogue's order becomes the order of execution. Add already reports a change while the new
// patch has no version yet; setVersion then puts the last version right.
void TIBPatcher::LoadCatalogue() {
    m_patches.Clear();
    for (const QString& v : SchemaCatalogueVersions()) {
        TIBPatch* p = m_patches.Add();
        p->setVersion(v);
        p->setPatchSQL(SchemaPatchScript(v).split(QLatin1Char('\n')));
    }
}

int TIBPatcher::Execute(db::Database* database, const QString& currentVersion, const QString& backupFile) {
    TfmUpdateLog window;
    fmUpdateLog = &window;
    IUpdateLog* previous = g_log;
    g_log = &window;
    // Puts the old log back and clears fmUpdateLog even when a patch throws. Being declared after
    // window, it is destroyed first, so neither global outlives the window it points to.
    struct Restore {
        IUpdateLog* prev;
        ~Restore() {
            g_log = prev;
            fmUpdateLog = nullptr;
        }
    } restore{previous};

    // During the run the window is shown without being modal and cannot be closed by its button;
    // afterwards it is shown again modally, so that the log can be read.
    window.btnClose->setEnabled(false);
    window.show();
    const int failed = RunPatches(database, currentVersion, backupFile);
    window.Append(EndOfRunText(failed));
    window.hide();
    window.btnClose->setEnabled(true);
    window.ShowModalLog();
    return failed;
}

QString TIBPatcher::EndOfRunText(int failed) {
    if (failed == 0) return QStringLiteral("Fertig.");
    return QStringLiteral("Fertig, aber %1 Anweisung(en) sind fehlgeschlagen (siehe oben). Die Datenbank ist "
                          "nicht vollständig aktualisiert.")
        .arg(failed);
}

// Three outcomes: nothing without the table, a mark with empty fields for a table without a row,
// and a filled mark otherwise. Callers tell the last two apart by the fields.
std::optional<TPatchRunMark> TIBPatcher::InterruptedRun(db::Database* database) {
    db::Transaction* tr = database->defaultTransaction();
    tr->startIfNeeded();
    if (!markTableExists(database, tr)) return std::nullopt;
    db::Sql q(database, tr);
    q.setSql(QStringLiteral("SELECT VON_VERSION, BACKUPDATEI, BEGONNEN FROM %1").arg(kMarkTable));
    q.execute();
    // a table without its row: the run died before its first statement, nothing was patched
    if (!q.next()) return TPatchRunMark{};
    TPatchRunMark m{q.asString(QStringLiteral("VON_VERSION")), q.asString(QStringLiteral("BACKUPDATEI")),
                    q.value(QStringLiteral("BEGONNEN")).toDateTime()};
    q.close();
    return m;
}

void TIBPatcher::ClearRunMark(db::Database* database) {
    database->defaultTransaction()->startIfNeeded();
    if (markTableExists(database, database->defaultTransaction()))
        runCommitted(database, QStringLiteral("DROP TABLE %1").arg(kMarkTable));
}

// Table, grant and row are each committed before the first patch, so the mark survives a crash in
// any of them. A mark from an earlier run is dropped first, so callers must ask InterruptedRun
// beforehand. Failed statements do not keep the mark; only an exception or a dead process does.
int TIBPatcher::RunPatches(db::Database* database, const QString& currentVersion, const QString& backupFile) {
    ClearRunMark(database);
    runCommitted(database,
                 QStringLiteral("CREATE TABLE %1 (VON_VERSION VARCHAR(20), BACKUPDATEI VARCHAR(1000), "
                                "BEGONNEN TIMESTAMP)")
                     .arg(kMarkTable));
    // every clerk's start-up must find it, not only the SYSDBA's
    runCommitted(database, QStringLiteral("GRANT SELECT ON %1 TO PUBLIC").arg(kMarkTable));
    runCommitted(database,
                 QStringLiteral("INSERT INTO %1 VALUES (:VON, :DATEI, CURRENT_TIMESTAMP)").arg(kMarkTable),
                 {{QStringLiteral("VON"), currentVersion}, {QStringLiteral("DATEI"), backupFile}});
    int failed = 0;
    for (int i = 0; i < m_patches.Count(); ++i) {
        TIBPatch* p = m_patches.Items(i);
        // Compared with the version at the start of the run, which does not move on as patches
        // succeed.
        if (!IsNewer(p->Version(), currentVersion)) continue;
        logLine(QStringLiteral("Update Datenbank auf Version ") + p->Version());
        logLine(QString());
        failed += p->Run(database);
    }
    // reached only when every patch ran to its end; an exception leaves the mark
    ClearRunMark(database);
    return failed;
}

int TIBPatcher::CreateTemplate(db::Database* database) {
    TIBPatch p(nullptr);
    p.setPatchSQL(SchemaTemplateScript().split(QLatin1Char('\n')));
    database->defaultTransaction()->startIfNeeded();
    return p.Run(database);
}

QStringList SchemaCatalogueVersions() {
    QStringList out;
    // Trimming also removes the carriage return of files with Windows line ends; blank lines are
    // skipped.
    for (const QString& l : readResource(QStringLiteral(":/schema/catalogue.txt")).split(QLatin1Char('\n'))) {
        const QString v = l.trimmed();
        if (!v.isEmpty()) out.append(v);
    }
    return out;
}

QString SchemaTemplateScript() {
    return readResource(QStringLiteral(":/schema/template.sql"));
}

QString SchemaPatchScript(const QString& version) {
    return readResource(QStringLiteral(":/schema/patches/%1.sql").arg(version));
}
