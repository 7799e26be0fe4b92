/*
 * Packs the values of one record into a single byte array: a column count, one kind byte per
 * column, one 8-byte slot per column, then a text area. Values without a compact form go whole
 * into a side vector, and their slot holds the index. Both constructors go through pack(), and
 * at() rebuilds a QVariant from the kind and slot. store() overwrites a slot in place where it can
 * and otherwise unpacks and repacks the whole row.
 */
#include "platform/db/RowBuffer.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>
#include <limits>

namespace db {

namespace {

// The kind of one stored value; the slot holds the value or, for text, where it lies.
enum Kind : quint8 {
    KNull,
    KInt,
    KLongLong,
    KDouble,
    KDate,     // Julian day
    KTime,     // msecs since midnight
    KDateTime, // Julian day and msecs, local time
    KBool,
    KLatin1, // offset and length into the text area
    KUtf16,
    KBytes,
    KBlobText, // a deferred blob's id
    KBlobBytes,
    KSide // index into the side values
};

// Bytes taken by the quint16 count. With 3 columns the kinds start at byte 2, the slots at 5 and
// the text area at 29.
constexpr int kHeader = 2;
constexpr int kSlot = 8;

// Julian days are stored in 4 bytes, so a date outside this range must go to the side values.
bool fitsInt32(qint64 x) {
    return x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max();
}

// Decides between one and two bytes per character: "ä" (0xE4) still fits in one, while a single
// "€" (0x20AC) makes the whole string UTF-16.
bool latin1Only(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return false;
    return true;
}

// The kind a value is stored as, and the bytes it needs behind the slots.
Kind kindOf(const QVariant& v, qsizetype& extra) {
    extra = 0;
    if (!v.isValid()) return KNull;
    switch (v.typeId()) {
    case QMetaType::Int:
        return KInt;
    case QMetaType::LongLong:
        return KLongLong;
    case QMetaType::Double:
        return KDouble;
    case QMetaType::Bool:
        return KBool;
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        // An invalid date has no usable day number, so the variant is kept whole.
        return d.isValid() && fitsInt32(d.toJulianDay()) ? KDate : KSide;
    }
    case QMetaType::QTime:
        return v.toTime().isValid() ? KTime : KSide;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // The slot has no room for a time zone, and at() rebuilds local time, so UTC and other
        // specs are kept whole.
        return dt.isValid() && dt.timeSpec() == Qt::LocalTime && fitsInt32(dt.date().toJulianDay())
                   ? KDateTime
                   : KSide;
    }
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isNull()) return KSide; // a null QString inside a valid variant
        if (latin1Only(s)) {
            // An empty but non-null string also lands here, with length 0, and comes back empty
            // rather than null.
            extra = s.size();
            return KLatin1;
        }
        extra = s.size() * 2;
        return KUtf16;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // As with text, a null array would otherwise come back as an empty one.
        if (b.isNull()) return KSide;
        extra = b.size();
        return KBytes;
    }
    default:
        if (v.metaType() == QMetaType::fromType<BlobId>())
            return v.value<BlobId>().text ? KBlobText : KBlobBytes;
        return KSide;
    }
}

// Copies bytes instead of casting the pointer, because slots are not aligned: with 3 columns the
// first one starts at byte 5. T must be trivially copyable.
template <typename T> void put(char* p, T x) {
    std::memcpy(p, &x, sizeof x);
}
template <typename T> T get(const char* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

} // namespace

// A negative count gives a row without columns; otherwise every column starts as KNull.
RowBuffer::RowBuffer(int count) {
    const std::vector<QVariant> nulls(size_t(count < 0 ? 0 : count));
    pack(nulls.data(), int(nulls.size()));
}

RowBuffer::RowBuffer(const std::vector<QVariant>& values) {
    pack(values.data(), int(values.size()));
}

// A buffer that was never packed has no header to read, so it counts as 0 columns.
int RowBuffer::size() const {
    return m_data.isEmpty() ? 0 : int(get<quint16>(m_data.constData()));
}

// Works in two passes: the first picks the kinds and adds up the text bytes, so that one
// allocation suffices, and the second writes. Both must agree on the length of each value, or the
// text would not fill its area exactly.
void RowBuffer::pack(const QVariant* values, int count) const {
    std::vector<Kind> kinds(static_cast<size_t>(count));
    qsizetype text = 0;
    int sides = 0;
    for (int i = 0; i < count; ++i) {
        qsizetype extra = 0;
        kinds[size_t(i)] = kindOf(values[i], extra);
        text += extra;
        sides += kinds[size_t(i)] == KSide;
    }
    const qsizetype slots = kHeader + count;
    const qsizetype textStart = slots + qsizetype(count) * kSlot;
    // The memory starts uninitialized; the loop below must write every kind byte, slot and text
    // byte.
    QByteArray data(textStart + text, Qt::Uninitialized);
    char* base = data.data();
    put<quint16>(base, quint16(count));
    std::shared_ptr<std::vector<QVariant>> side;
    if (sides) {
        side = std::make_shared<std::vector<QVariant>>();
        side->reserve(size_t(sides));
    }
    // Offset of the next free byte, relative to the start of the text area and not of the buffer.
    quint32 at = 0;
    for (int i = 0; i < count; ++i) {
        const QVariant& v = values[i];
        const Kind k = kinds[size_t(i)];
        base[kHeader + i] = char(k);
        char* slot = base + slots + qsizetype(i) * kSlot;
        // Shorter kinds fill only part of the slot and KNull none of it, so the rest is set to
        // zero first.
        std::memset(slot, 0, kSlot);
        auto putText = [&](const void* bytes, qsizetype n) {
            put<quint32>(slot, at);
            put<quint32>(slot + 4, quint32(n));
            // An empty value may have no bytes to point to, and memcpy must not be given a null
            // pointer.
            if (n) std::memcpy(base + textStart + at, bytes, size_t(n));
            at += quint32(n);
        };
        switch (k) {
        case KNull:
            break;
        case KInt:
            put<qint32>(slot, v.toInt());
            break;
        case KLongLong:
            put<qint64>(slot, v.toLongLong());
            break;
        case KDouble:
            put<double>(slot, v.toDouble());
            break;
        case KBool:
            put<quint8>(slot, v.toBool() ? 1 : 0);
            break;
        case KDate:
            put<qint32>(slot, qint32(v.toDate().toJulianDay()));
            break;
        case KTime:
            put<qint32>(slot, v.toTime().msecsSinceStartOfDay());
            break;
        case KDateTime: {
            const QDateTime dt = v.toDateTime();
            put<qint32>(slot, qint32(dt.date().toJulianDay()));
            put<qint32>(slot + 4, dt.time().msecsSinceStartOfDay());
            break;
        }
        case KLatin1: {
            // Narrows straight into the buffer without a temporary array. No character is lost,
            // since kindOf() chose this kind only when all are at most 0xFF.
            const QString s = v.toString();
            char* dst = base + textStart + at;
            for (qsizetype c = 0; c < s.size(); ++c)
                dst[c] = char(s.at(c).unicode());
            put<quint32>(slot, at);
            put<quint32>(slot + 4, quint32(s.size()));
            at += quint32(s.size());
            break;
        }
        case KUtf16: {
            const QString s = v.toString();
            putText(s.constData(), s.size() * 2);
            break;
        }
        case KBytes: {
            const QByteArray b = v.toByteArray();
            putText(b.constData(), b.size());
            break;
        }
        case KBlobText:
        case KBlobBytes:
            // Only the id goes into the slot; whether the blob is text is told by the kind byte.
            put<quint64>(slot, v.value<BlobId>().id);
            break;
        case KSide:
            // The index is taken before the push, so the first side value gets 0.
            put<quint32>(slot, quint32(side->size()));
            side->push_back(v);
            break;
        }
    }
    // The members change only once everything is built, so an exception before this leaves the old
    // row intact. Without side values m_side becomes null.
    m_data = std::move(data);
    m_side = std::move(side);
}

// An index out of range gives an invalid variant, just like a NULL column. A deferred blob comes
// back as its BlobId, not as its content.
QVariant RowBuffer::at(int i) const {
    const int count = size();
    if (i < 0 || i >= count) return {};
    const char* base = m_data.constData();
    const Kind k = Kind(quint8(base[kHeader + i]));
    const char* slot = base + kHeader + count + qsizetype(i) * kSlot;
    const char* text = base + kHeader + count + qsizetype(count) * kSlot;
    switch (k) {
    case KNull:
        return {};
    case KInt:
        return get<qint32>(slot);
    case KLongLong:
        return qint64(get<qint64>(slot));
    case KDouble:
        return get<double>(slot);
    case KBool:
        return get<quint8>(slot) != 0;
    case KDate:
        return QDate::fromJulianDay(get<qint32>(slot));
    case KTime:
        return QTime::fromMSecsSinceStartOfDay(get<qint32>(slot));
    case KDateTime:
        return QDateTime(QDate::fromJulianDay(get<qint32>(slot)),
                         QTime::fromMSecsSinceStartOfDay(get<qint32>(slot + 4)));
    case KLatin1:
        return QString::fromLatin1(text + get<quint32>(slot), qsizetype(get<quint32>(slot + 4)));
    case KUtf16: {
        // The stored length is in bytes, so 6 bytes make 3 characters.
        QString s(qsizetype(get<quint32>(slot + 4) / 2), Qt::Uninitialized);
        std::memcpy(s.data(), text + get<quint32>(slot), size_t(get<quint32>(slot + 4)));
        return s;
    }
    case KBytes:
        return QByteArray(text + get<quint32>(slot), qsizetype(get<quint32>(slot + 4)));
    case KBlobText:
    case KBlobBytes:
        return QVariant::fromValue(BlobId{get<quint64>(slot), k == KBlobText});
    case KSide:
        return m_side->at(get<quint32>(slot));
    }
    return {};
}

void RowBuffer::store(int i, const QVariant& v) const {
    const int count = size();
    if (i < 0 || i >= count) return;
    qsizetype extra = 0;
    const Kind k = kindOf(v, extra);
    const Kind old = Kind(quint8(m_data.at(kHeader + i)));
    // Fixed kinds live entirely in the kind byte and the slot.
    const auto fixed = [](Kind x) { return x != KLatin1 && x != KUtf16 && x != KBytes && x != KSide; };
    // The old kind must be fixed too, otherwise its text or side value would stay behind unused.
    // An int over a NULL takes this path; an int over a string does not.
    if (fixed(k) && fixed(old)) {
        // written in place; the slot layout is the same for every fixed kind
        std::vector<QVariant> one{v};
        RowBuffer single(one);
        char* base = m_data.data(); // detaches from copies
        base[kHeader + i] = char(k);
        // In a row of one column the slot follows the 2-byte header and one kind byte, hence the +
        // 1.
        std::memcpy(base + kHeader + count + qsizetype(i) * kSlot, single.m_data.constData() + kHeader + 1,
                    kSlot);
        return;
    }
    // A text of another length shifts the offsets of those behind it, so all columns are unpacked
    // and packed again.
    std::vector<QVariant> all(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j)
        all[size_t(j)] = j == i ? v : at(j);
    pack(all.data(), count);
}

// An index out of range counts as null. A side value has its own kind even when its variant is
// null, so the variant itself is asked.
bool RowBuffer::isNull(int i) const {
    return i < 0 || i >= size() || Kind(quint8(m_data.at(kHeader + i))) == KNull ||
           (Kind(quint8(m_data.at(kHeader + i))) == KSide && at(i).isNull());
}

bool RowBuffer::isDeferredBlob(int i) const {
    if (i < 0 || i >= size()) return false;
    const Kind k = Kind(quint8(m_data.at(kHeader + i)));
    return k == KBlobText || k == KBlobBytes;
}

// Deferred blobs are compared by id, without looking at their content; a deferred blob never
// equals a value that is already present.
bool RowBuffer::sameStored(int i, const RowBuffer& other) const {
    if (isDeferredBlob(i) || other.isDeferredBlob(i)) {
        return isDeferredBlob(i) && other.isDeferredBlob(i) &&
               at(i).value<BlobId>() == other.at(i).value<BlobId>();
    }
    const QVariant a = at(i), b = other.at(i);
    // Two nulls are the same, while a null and an empty string differ.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a == b;
}

// Side values count only with the size of the QVariant itself, not with memory they hold
// elsewhere.
qsizetype RowBuffer::byteSize() const {
    return m_data.size() + (m_side ? qsizetype(m_side->size() * sizeof(QVariant)) : 0);
}

} // namespace db
