#include "platform/db/EventAlerter.h"

#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Text.h"

#include <QHash>
#include <QMetaObject>

#include <ibase.h>

#include <cstring>
#include <mutex>

namespace db {

namespace {

constexpr int kNamesPerBlock = 15; // the most one event block may hold
constexpr unsigned char kEpbVersion1 = 1;

} // namespace

// One event block: up to 15 names, the buffer the engine compares against and the one it
// fills. The engine's callback names the block by a number that is never reused, so a late
// callback for a cancelled block finds nothing instead of freed memory.
struct EventAlerter::Block {
    quintptr key = 0;
    QStringList names;
    std::vector<ISC_UCHAR> events, results;
    ISC_LONG id = 0;
    bool queued = false;
    bool first = true; // the engine answers the first request at once, with its current counts
};

namespace {

// Blocks by key, with their alerter; an alerter lives while its blocks are listed here.
std::mutex registryLock;
quintptr lastKey = 0;
struct Entry {
    EventAlerter* alerter;
    void* block;
};
QHash<quintptr, Entry>& registry() {
    static QHash<quintptr, Entry> r;
    return r;
}

} // namespace

EventAlerter::EventAlerter(Database* db, QObject* parent) : QObject(parent) {
    setDatabase(db);
}

EventAlerter::~EventAlerter() {
    unregisterEvents();
}

void EventAlerter::setDatabase(Database* db) {
    if (db == m_db) return;
    unregisterEvents();
    QObject::disconnect(m_dbConnection);
    m_db = db;
    if (db) m_dbConnection = connect(db, &Database::beforeDisconnect, this, &EventAlerter::unregisterEvents);
}

void EventAlerter::setEvents(const QStringList& names) {
    const bool wasRegistered = registered();
    unregisterEvents();
    m_events = names;
    if (wasRegistered) registerEvents();
}

void EventAlerter::registerEvents() {
    if (registered() || m_events.isEmpty()) return;
    if (!m_db || !m_db->connected())
        throw Error(QStringLiteral("Die Datenbank ist nicht verbunden."), -902, {});
    for (qsizetype from = 0; from < m_events.size(); from += kNamesPerBlock) {
        auto b = std::make_unique<Block>();
        b->names = m_events.mid(from, kNamesPerBlock);
        // the event parameter block: version, then per name its length, the name and a count
        b->events.push_back(kEpbVersion1);
        for (const QString& n : std::as_const(b->names)) {
            const QByteArray bytes = toWire(n);
            if (bytes.isEmpty() || bytes.size() > 255)
                throw Error(QStringLiteral("Ungültiger Ereignisname: '%1'").arg(n), 0, {});
            b->events.push_back(ISC_UCHAR(bytes.size()));
            b->events.insert(b->events.end(), bytes.begin(), bytes.end());
            b->events.insert(b->events.end(), 4, 0);
        }
        b->results = b->events;
        {
            std::lock_guard<std::mutex> g(registryLock);
            b->key = ++lastKey;
            registry().insert(b->key, {this, b.get()});
        }
        m_blocks.push_back(std::move(b));
    }
    try {
        for (auto& b : m_blocks)
            queue(b.get());
    } catch (...) {
        unregisterEvents();
        throw;
    }
}

void EventAlerter::unregisterEvents() {
    std::vector<std::unique_ptr<Block>> blocks;
    blocks.swap(m_blocks);
    {
        std::lock_guard<std::mutex> g(registryLock);
        for (auto& b : blocks)
            registry().remove(b->key);
    }
    // outside the lock: the engine may be in the callback, waiting for it
    for (auto& b : blocks)
        if (b->queued && m_db && m_db->connected()) {
            ISC_STATUS_ARRAY status;
            isc_cancel_events(status, m_db->handlePtr(), &b->id);
        }
}

void EventAlerter::engineCallback(void* arg, unsigned short length, const unsigned char* updated) {
    const quintptr key = reinterpret_cast<quintptr>(arg);
    std::lock_guard<std::mutex> g(registryLock);
    auto it = registry().find(key);
    if (it == registry().end()) return;
    if (!updated || length == 0) return; // cancelled, or the attachment is gone
    Block* block = static_cast<Block*>(it->block);
    std::memcpy(block->results.data(), updated, qMin<size_t>(length, block->results.size()));
    // a posted call dies with its receiver, should the alerter go first
    EventAlerter* alerter = it->alerter;
    QMetaObject::invokeMethod(
        alerter, [alerter, key] { alerter->deliver(key); }, Qt::QueuedConnection);
}

void EventAlerter::queue(Block* b) {
    ISC_STATUS_ARRAY status;
    b->queued = false;
    if (isc_que_events(status, m_db->handlePtr(), &b->id, short(b->events.size()), b->events.data(),
                       engineCallback, reinterpret_cast<void*>(b->key)))
        raise(status);
    b->queued = true;
}

void EventAlerter::deliver(quintptr key) {
    Block* b = nullptr;
    for (auto& block : m_blocks)
        if (block->key == key) b = block.get();
    if (!b) return; // unregistered meanwhile
    b->queued = false;
    ISC_ULONG counts[kNamesPerBlock] = {};
    {
        std::lock_guard<std::mutex> g(registryLock);
        isc_event_counts(counts, short(b->events.size()), b->events.data(), b->results.data());
    }
    const bool baseline = b->first;
    b->first = false;
    const QStringList names = b->names;
    // listen again before handlers run: a handler may unregister, or post the event itself
    if (m_db && m_db->connected()) queue(b);
    if (baseline) return;
    for (int i = 0; i < names.size(); ++i) {
        if (counts[i] == 0) continue;
        Q_EMIT eventAlert(names.at(i), int(counts[i]));
        if (!registered()) return;
    }
}

} // namespace db
