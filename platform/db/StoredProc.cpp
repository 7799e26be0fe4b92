/*
 * Calls an executable stored procedure through an EXECUTE PROCEDURE statement built from the
 * system tables. prepare() reads the parameter list, builds the text and prepares it;
 * paramByName() and execProc() call it on demand, so a caller may set values straight after naming
 * the procedure. The parameters and the statement live separately: a disconnect or a new
 * transaction drops only m_sql, while m_prepared and the values stay, and execProc() prepares
 * again when it finds the statement gone.
 */
#include "platform/db/StoredProc.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Transaction.h"

namespace db {

StoredProc::StoredProc(QObject* owner) : QObject(owner) {}

StoredProc::~StoredProc() = default;

void StoredProc::setDatabase(Database* db) {
    if (db == m_db) return;
    unprepare();
    // Must go before the new connection is made, or the former database's disconnect would still
    // drop a statement that belongs to the new one.
    QObject::disconnect(m_dbConnection);
    m_db = db;
    // the prepared statement dies with the attachment
    if (db) m_dbConnection = connect(db, &Database::beforeDisconnect, this, [this] { m_sql.reset(); });
}

Transaction* StoredProc::transaction() const {
    if (m_tr) return m_tr;
    return m_db ? m_db->defaultTransaction() : nullptr;
}

void StoredProc::setTransaction(Transaction* tr) {
    m_tr = tr;
    // The statement was built for the previous transaction. m_prepared stays true on purpose here:
    // execProc() sees the missing statement and prepares again with the values kept.
    m_sql.reset();
}

void StoredProc::setStoredProcName(const QString& name) {
    if (name == m_name) return;
    unprepare();
    m_name = name;
}

void StoredProc::unprepare() {
    m_sql.reset();
    m_params.clear();
    m_prepared = false;
}

void StoredProc::prepare() {
    if (m_prepared) return;
    if (!m_db)
        throw Error(QStringLiteral("Der Prozedur '%1' ist keine Datenbank zugeordnet.").arg(m_name), 0, {});
    const QString proc = storedName(m_name);
    Transaction* tr = transaction();
    // The parameter query below gives no rows both for a missing procedure and for one without
    // parameters, so existence is asked separately.
    if (Sql::scalar(m_db, tr,
                    QStringLiteral("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :P "
                                   "AND RDB$PACKAGE_NAME IS NULL"),
                    {{QStringLiteral("P"), proc}})
            .toInt() == 0)
        throw Error(QStringLiteral("Die Prozedur '%1' gibt es nicht.").arg(m_name), 0, {});
    Sql q(m_db, tr);
    q.setSql(QStringLiteral("SELECT RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE FROM RDB$PROCEDURE_PARAMETERS "
                            "WHERE RDB$PROCEDURE_NAME = :P AND RDB$PACKAGE_NAME IS NULL "
                            "ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER"));
    q.setParam(QStringLiteral("P"), proc);
    q.execute();
    QList<Param> params;
    QStringList inputs;
    while (q.next()) {
        const QString name = q.value(0).toString().trimmed();
        const bool out = q.value(1).toInt() == 1;
        // Placeholders are numbered by input position, which keeps the real names out of the
        // statement text. Two inputs give "(:I0, :I1)"; execProc() counts the same way when it
        // binds.
        if (!out) inputs.append(QStringLiteral(":I%1").arg(inputs.size()));
        params.append(Param(name, out ? ParamDirection::Output : ParamDirection::Input));
    }
    QString text = QStringLiteral("EXECUTE PROCEDURE ") + quoteStored(proc);
    if (!inputs.isEmpty())
        text += QStringLiteral(" (") + inputs.join(QStringLiteral(", ")) + QLatin1Char(')');
    auto sql = std::make_unique<Sql>(m_db, tr);
    sql->setSql(text);
    sql->prepare();
    // outputs take the types the server describes
    int o = 0;
    for (Param& p : params)
        if (p.direction() == ParamDirection::Output && o < sql->columnCount())
            p = Param(p.name(), ParamDirection::Output, sql->columns().at(o++).type);
    // values given before a re-prepare stay
    for (Param& p : params)
        for (const Param& old : std::as_const(m_params))
            if (old.name() == p.name() && p.direction() == ParamDirection::Input) p.setValue(old.value());
    // The members change only once everything above has succeeded; an exception before this leaves
    // the former parameters and values in place.
    m_params = params;
    m_sql = std::move(sql);
    m_prepared = true;
}

Param& StoredProc::paramByName(const QString& name) {
    // The returned reference points into m_params and is void once the list is replaced or
    // cleared, by a fresh prepare or by unprepare().
    prepare();
    const QString wanted = storedName(name);
    for (Param& p : m_params)
        if (p.name().compare(wanted, Qt::CaseInsensitive) == 0) return p;
    throw Error(QStringLiteral("Unbekannter Parameter: %1").arg(name), 0, {});
}

void StoredProc::execProc() {
    prepare();
    if (!m_sql) { // the attachment was replaced since
        // prepare() returns at once while the flag is set. m_params is left alone so that its
        // input values carry over.
        m_prepared = false;
        prepare();
    }
    m_sql->clearParams();
    int i = 0;
    for (const Param& p : std::as_const(m_params))
        if (p.direction() == ParamDirection::Input)
            m_sql->setParam(QStringLiteral("I%1").arg(i++), p.value());
    m_sql->execute();
    const bool row = m_sql->next();
    int o = 0;
    for (Param& p : m_params)
        if (p.direction() == ParamDirection::Output) {
            // Without a result row the outputs become null instead of keeping the values of the
            // previous run.
            p.setValue(row ? m_sql->value(o) : QVariant());
            ++o;
        }
}

} // namespace db
