/*
 * Wraps a server transaction in the client library's C calls. m_handle is the whole state: start()
 * sets it, commit() and rollback() clear it and emit afterEnd(), and the retaining forms keep it.
 * Each object also keeps itself listed in its database's m_transactions. TransactionGuard ties a
 * rollback to the end of a C++ scope.
 */
#include "platform/db/Transaction.h"

#include "platform/db/Database.h"
#include "platform/db/Error.h"

#include <ibase.h>

namespace db {

Transaction::Transaction(Database* db, QObject* parent) : QObject(parent) {
    setDatabase(db);
}

Transaction::~Transaction() {
    // The server is called only while connected, and an error is swallowed because an exception
    // must not leave a destructor.
    if (inTransaction() && m_db && m_db->connected()) {
        try {
            rollback();
        } catch (const Error&) {
        }
    }
    // Otherwise the database would keep a pointer to a destroyed object.
    if (m_db) m_db->m_transactions.removeAll(this);
}

void Transaction::setDatabase(Database* db) {
    if (m_db == db) return;
    if (m_db) m_db->m_transactions.removeAll(this);
    m_db = db;
    if (m_db) m_db->m_transactions.append(this);
}

QByteArray Transaction::buildTpb() const {
    QByteArray tpb;
    // The version byte must lead the block; the options follow in the order given.
    // "read_committed" and "nowait" make three bytes in all.
    tpb.append(char(isc_tpb_version3));
    for (const QString& raw : m_params) {
        const QString p = raw.trimmed().toLower();
        if (p.isEmpty()) continue;
        if (p == QLatin1String("read_committed"))
            tpb.append(char(isc_tpb_read_committed));
        else if (p == QLatin1String("rec_version"))
            tpb.append(char(isc_tpb_rec_version));
        else if (p == QLatin1String("no_rec_version"))
            tpb.append(char(isc_tpb_no_rec_version));
        else if (p == QLatin1String("nowait"))
            tpb.append(char(isc_tpb_nowait));
        else if (p == QLatin1String("wait"))
            tpb.append(char(isc_tpb_wait));
        else if (p == QLatin1String("concurrency"))
            tpb.append(char(isc_tpb_concurrency));
        else if (p == QLatin1String("consistency"))
            tpb.append(char(isc_tpb_consistency));
        else if (p == QLatin1String("read"))
            tpb.append(char(isc_tpb_read));
        else if (p == QLatin1String("write"))
            tpb.append(char(isc_tpb_write));
        else
            throw Error(QStringLiteral("Unbekannter Transaktionsparameter: %1").arg(raw), 0, {});
    }
    return tpb;
}

void Transaction::start() {
    if (inTransaction()) return;
    if (!m_db || !m_db->connected())
        throw Error(QStringLiteral("Die Datenbank ist nicht verbunden."), -902, {});
    // Built before the server is called, so an unknown parameter throws with nothing started.
    const QByteArray tpb = buildTpb();
    ISC_STATUS_ARRAY status;
    // The API wants a zero handle on entry. A local one keeps m_handle at zero if the start fails.
    isc_tr_handle h = 0;
    if (isc_start_transaction(status, &h, 1, m_db->handlePtr(), (unsigned short)tpb.size(), tpb.constData()))
        raise(status);
    m_handle = h;
    Q_EMIT afterStart();
}

void Transaction::commit() {
    if (!inTransaction()) return;
    ISC_STATUS_ARRAY status;
    // After a failed commit the handle stays set: the transaction still counts as active and can
    // be rolled back.
    if (isc_commit_transaction(status, &m_handle)) raise(status);
    m_handle = 0;
    Q_EMIT afterEnd();
}

void Transaction::commitRetaining() {
    if (!inTransaction()) return;
    ISC_STATUS_ARRAY status;
    // The handle remains valid and the transaction goes on, hence no afterEnd().
    if (isc_commit_retaining(status, &m_handle)) raise(status);
}

void Transaction::rollback() {
    if (!inTransaction()) return;
    ISC_STATUS_ARRAY status;
    if (isc_rollback_transaction(status, &m_handle)) {
        // Unlike commit(), a failed rollback still drops the handle and reports the end before
        // raising, so start() can begin anew.
        m_handle = 0;
        Q_EMIT afterEnd();
        raise(status);
    }
    m_handle = 0;
    Q_EMIT afterEnd();
}

void Transaction::rollbackRetaining() {
    if (!inTransaction()) return;
    ISC_STATUS_ARRAY status;
    if (isc_rollback_retaining(status, &m_handle)) raise(status);
}

TransactionGuard::~TransactionGuard() {
    // The guard also takes over a transaction that was already running, so this rollback undoes
    // work done before the guard as well. One that ended in the meantime is left alone.
    if (!m_done && m_t.inTransaction()) {
        try {
            m_t.rollback();
        } catch (const Error&) {
            m_t.forget();
        }
    }
}

void TransactionGuard::commit() {
    // If this throws, m_done stays false and the destructor rolls back.
    m_t.commit();
    m_done = true;
}

} // namespace db
