#pragma once
#include "platform/db/Sql.h"

#include <QByteArray>
#include <QVariant>

#include <memory>
#include <vector>

namespace db {

// The values of one buffered record, held compactly: one contiguous block per record with a
// type byte and an eight-byte slot per value, text kept as Latin-1 bytes where it fits (UTF-16
// otherwise) behind the slots. A value of a kind the block has no form for stays a QVariant on
// the side. Reading gives back the same QVariant that was stored (type and value). Copies share
// the block until one of them is written.
class RowBuffer {
public:
    RowBuffer() = default;
    explicit RowBuffer(int count); // all NULL
    // Packs the values in one go (the usual way a record is read).
    explicit RowBuffer(const std::vector<QVariant>& values);

    int size() const;
    QVariant at(int i) const;
    QVariant value(int i) const { return i >= 0 && i < size() ? at(i) : QVariant(); }
    void set(int i, const QVariant& v) { store(i, v); }
    // Keeps a deferred blob's contents once read: the record's value is the same, only its form.
    void fill(int i, const QVariant& v) const { store(i, v); }

    bool isNull(int i) const;
    // A blob not read yet (its id is all the record holds).
    bool isDeferredBlob(int i) const;
    // Whether value i of both buffers is stored the same (a deferred blob by its id).
    bool sameStored(int i, const RowBuffer& other) const;
    // Bytes held by this record (the block and side values), for measuring.
    qsizetype byteSize() const;

private:
    void pack(const QVariant* values, int count) const;
    void store(int i, const QVariant& v) const;
    mutable QByteArray m_data;
    mutable std::shared_ptr<std::vector<QVariant>> m_side;
};

} // namespace db
