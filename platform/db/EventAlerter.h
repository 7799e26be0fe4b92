#pragma once
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace db {

// Listens for POST_EVENT names. The engine reports on a thread of its own; the report is
// handed to this object's thread (the main thread) and arrives as eventAlert(name, count):
// count is how often the event was posted (and committed) since the last report. Listening
// goes on until unregisterEvents(), or until the database disconnects.
class EventAlerter : public QObject {
    Q_OBJECT
public:
    explicit EventAlerter(Database* db = nullptr, QObject* parent = nullptr);
    ~EventAlerter() override;

    Database* database() const { return m_db; }
    void setDatabase(Database* db);
    const QStringList& events() const { return m_events; }
    // A registered alerter registers the new names at once.
    void setEvents(const QStringList& names);

    void registerEvents();
    void unregisterEvents();
    bool registered() const { return !m_blocks.empty(); }

Q_SIGNALS:
    void eventAlert(const QString& name, int count);

private:
    struct Block;
    static void engineCallback(void* arg, unsigned short length, const unsigned char* updated);
    void deliver(quintptr key);
    void queue(Block* block);

    QPointer<Database> m_db;
    QStringList m_events;
    std::vector<std::unique_ptr<Block>> m_blocks;
    QMetaObject::Connection m_dbConnection;
};

} // namespace db
