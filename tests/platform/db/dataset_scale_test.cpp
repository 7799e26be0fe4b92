/*
 * Checks how db::RowBuffer stores a record's values and how db::Table reads blobs, finds records,
 * keeps bookmarks and notifies controls. The table tests each fill and commit a small database,
 * then open their tables on that same connection, sorted by the key. A second testdb::Conn on the
 * same database name plays another workstation, whose changes are committed before the table is
 * expected to show them. Expected record numbers follow from the sort order and from the edits
 * made so far, so the steps within a test depend on their order. The connection is declared ahead
 * of its tables and therefore outlives them.
 */
#include "platform/db/DataSet.h"
#include "platform/db/RowBuffer.h"
#include "platform/db/Table.h"
#include "tests/support/TestDb.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

using db::DataSet;
using db::RowBuffer;
using db::Table;

namespace {

// The literals hold umlauts, the euro sign and typographic quotes as UTF-8, which a Latin-1
// conversion would garble.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Notes with a text blob, and tariffs keyed by a text code.
std::unique_ptr<testdb::Conn> notesDatabase() {
    auto c = testdb::emptyDatabase();
    c->run(u("CREATE TABLE NOTIZEN (NR INTEGER NOT NULL PRIMARY KEY, BETREFF VARCHAR(40), "
             "TEXT BLOB SUB_TYPE TEXT, GEHEIM BLOB SUB_TYPE TEXT)"));
    c->run(u("CREATE TABLE TARIFE (KUERZEL VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(40))"));
    // The new tables are committed before the inserts, since DML can rely on a table only once its
    // DDL is committed.
    c->commit();
    const char* notes[][3] = {
        {"1", "Anruf", "Kunde ruft wegen der Rechnung über 2.500,00 € an."},
        {"2", "Mahnung", "Zweite Mahnung verschickt."},
        {"3", "Umzug", "Neue Anschrift: Königstraße 5, 70173 Stuttgart."},
    };
    // GEHEIM holds the subject behind a four-character prefix, so note 2 stores "enc:Mahnung". The
    // blob tests count on exactly this form.
    for (const auto& n : notes)
        c->run(u("INSERT INTO NOTIZEN (NR, BETREFF, TEXT, GEHEIM) VALUES (:NR, :B, :T, :G)"),
               {{u("NR"), u(n[0]).toInt()},
                {u("B"), u(n[1])},
                {u("T"), u(n[2])},
                {u("G"), u("enc:") + u(n[1])}});
    for (const char* code : {"DSL16", "DSL50", "FTTH1000", "ISDN"})
        c->run(u("INSERT INTO TARIFE (KUERZEL, NAME) VALUES (:K, :N)"),
               {{u("K"), u(code)}, {u("N"), u("Tarif ") + u(code)}});
    c->commit();
    return c;
}

// Database, table name and order are all set before open(). The order decides the record numbers
// the tests expect: by KUERZEL, DSL16 is record 1 and ISDN record 4.
void openTable(Table& t, testdb::Conn& c, const char* table, const char* order) {
    t.setDatabase(&c.db);
    t.setTableName(QLatin1String(table));
    t.setIndexFieldNames(QLatin1String(order));
    t.open();
}

} // namespace

// --- compact records ----------------------------------------------------------------------------

TEST(RowBuffer, GivesBackEveryValueWithItsType) {
    const QDateTime local(QDate(2026, 3, 31), QTime(23, 59, 58, 120));
    // The checks below address entries by position: 1 is the int, 3 the double 2500.0, 11 the
    // firm, 12 the text beyond Latin-1, 13 the empty text, 15 the bytes and 18 the blob id. A new
    // entry belongs where these do not shift, and the blob id must stay last.
    const QList<QVariant> values = {
        QVariant(),
        QVariant(4711),
        QVariant(qint64(9000000000LL)),
        QVariant(2500.0),
        QVariant(-0.5),
        QVariant(true),
        QVariant(false),
        QVariant(QDate(1899, 12, 30)),
        QVariant(QTime(8, 15, 30, 5)),
        QVariant(local),
        QVariant(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC)), // kept as it is
        QVariant(u("Müller-Lüdenscheidt GmbH")),
        QVariant(u("€ “Zitat” – Łódź")), // beyond Latin-1
        QVariant(QString(u(""))),
        QVariant(QString()), // a null text inside a valid value
        QVariant(QByteArray("\x00\x01\xff", 3)),
        QVariant(float(1.25f)),
        QVariant(QDate()),
        QVariant::fromValue(db::BlobId{0x1234567890ULL, true}),
    };
    std::vector<QVariant> in(values.begin(), values.end());
    RowBuffer row(in);
    ASSERT_EQ(row.size(), int(values.size()));
    for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // Equality alone would not do, because QVariant compares numbers across types: an int 42
        // equals a qint64 42. The type is therefore compared as well.
        EXPECT_EQ(row.at(i).metaType(), values.at(i).metaType());
        EXPECT_EQ(row.at(i), values.at(i));
        EXPECT_EQ(row.at(i).isNull(), values.at(i).isNull());
    }
    EXPECT_TRUE(row.isDeferredBlob(int(values.size()) - 1));

    // a copy keeps its values while the original is written, text and numbers alike
    const RowBuffer copy = row;
    row.set(11, u("Schulze"));
    // From here the writes change the type too: int to qint64, double to null, and text to int.
    row.set(1, qint64(42));
    row.set(3, QVariant());
    row.set(12, 7);
    EXPECT_EQ(row.at(11), QVariant(u("Schulze")));
    EXPECT_EQ(row.at(1).metaType(), QMetaType::fromType<qint64>());
    EXPECT_TRUE(row.at(3).isNull());
    EXPECT_EQ(row.at(12), QVariant(7));
    EXPECT_EQ(row.at(13), QVariant(u(""))); // the neighbours stay
    EXPECT_EQ(row.at(15), values.at(15));
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(copy.at(i), values.at(i)) << i;
    EXPECT_TRUE(row.sameStored(0, copy));
    EXPECT_FALSE(row.sameStored(11, copy));
    EXPECT_TRUE(row.sameStored(18, copy)); // the same blob, unread
}

// --- blobs read when used -----------------------------------------------------------------------

TEST(DataSetBlobs, ReadWhenAskedForAlsoAfterScrollingAndCommitRetaining) {
    auto c = notesDatabase();
    Table t;
    int decodes = 0;
    // The codec is set before the table opens. Its first function decodes by cutting the four
    // characters of "enc:" and counts its calls, which shows when the blob is really read; the
    // second encodes for writing.
    t.addDataField(u("GEHEIM"))
        ->setCodec({[&](const QVariant& v) {
                        ++decodes;
                        return QVariant(v.toString().mid(4));
                    },
                    [](const QVariant& v) { return QVariant(u("enc:") + v.toString()); }});
    openTable(t, *c, "NOTIZEN", "NR");
    EXPECT_EQ(decodes, 0) << "the list reads no blob it does not show";
    EXPECT_EQ(t.value(u("BETREFF")).toString(), u("Anruf"));

    t.last();
    EXPECT_EQ(t.value(u("GEHEIM")).toString(), u("Umzug"));
    EXPECT_EQ(decodes, 1);
    t.first();
    EXPECT_EQ(t.value(u("TEXT")).toString(), u("Kunde ruft wegen der Rechnung über 2.500,00 € an."));
    // Two steps from record 1 lead back to record 3, whose GEHEIM was decoded before the
    // scrolling, so the count has to stay at 1.
    t.next();
    t.next();
    EXPECT_EQ(t.value(u("GEHEIM")).toString(), u("Umzug"));
    EXPECT_EQ(decodes, 1) << "a blob once read is kept";

    // Nothing has asked for note 2's blobs so far, so their first read comes after this commit and
    // must still work.
    c->tr.commitRetaining();
    t.setRecNo(2);
    EXPECT_EQ(t.value(u("TEXT")).toString(), u("Zweite Mahnung verschickt."));
    EXPECT_EQ(t.value(u("GEHEIM")).toString(), u("Mahnung"));
    // the grid's way in
    EXPECT_EQ(t.valueAt(0, t.fieldByName(u("GEHEIM"))).toString(), u("Anruf"));
}

TEST(DataSetBlobs, AnEditedRecordWritesOnlyTheBlobsItChanged) {
    auto c = notesDatabase();
    Table t;
    openTable(t, *c, "NOTIZEN", "NR");

    // another clerk rewrites note 1's text; an edit of the subject alone leaves it be
    testdb::Conn other(c->db.databaseName());
    other.run(u("UPDATE NOTIZEN SET TEXT = 'Vom Kollegen ergänzt.' WHERE NR = 1"));
    other.commit();
    // The table was opened before the colleague's commit. If post() wrote every field, it could
    // put the old text back over the new one.
    t.edit();
    t.setValue(u("BETREFF"), u("Rückruf"));
    t.post();
    c->tr.commitRetaining();
    EXPECT_EQ(c->scalar(u("SELECT TEXT FROM NOTIZEN WHERE NR = 1")).toString(), u("Vom Kollegen ergänzt."));
    EXPECT_EQ(t.value(u("TEXT")).toString(), u("Vom Kollegen ergänzt."))
        << "the posted record reads as stored";

    // a text read while editing but not changed is not written either; a changed one is
    t.setRecNo(2);
    t.edit();
    EXPECT_EQ(t.value(u("TEXT")).toString(), u("Zweite Mahnung verschickt."));
    // This table has no codec on GEHEIM, so the stored form, prefix included, is what goes in and
    // what SQL reads back.
    t.setValue(u("GEHEIM"), u("enc:neu"));
    t.post();
    c->tr.commitRetaining();
    EXPECT_EQ(c->scalar(u("SELECT TEXT FROM NOTIZEN WHERE NR = 2")).toString(),
              u("Zweite Mahnung verschickt."));
    EXPECT_EQ(c->scalar(u("SELECT GEHEIM FROM NOTIZEN WHERE NR = 2")).toString(), u("enc:neu"));

    t.setRecNo(3);
    t.edit();
    t.setValue(u("TEXT"), u("Umzug nach München."));
    t.post();
    c->tr.commitRetaining();
    EXPECT_EQ(c->scalar(u("SELECT TEXT FROM NOTIZEN WHERE NR = 3")).toString(), u("Umzug nach München."));
}

// --- locate on the key, bookmarks ---------------------------------------------------------------

TEST(DataSetLocate, KeyIndexFollowsPostsInsertsDeletesAndRefresh) {
    auto c = notesDatabase();
    Table t;
    openTable(t, *c, "NOTIZEN", "NR");
    Table tarife;
    openTable(tarife, *c, "TARIFE", "KUERZEL");

    struct Case {
        Table* table;
        const char* field;
        QVariant value;
        int recNo; // 0: not found
    };
    // A failed locate must leave the cursor where it was. In the first list NR 1 moves to record
    // 1, and the three misses after it (7, "zwei" and the empty text) have to stay there.
    auto check = [](const std::vector<Case>& cases) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.field) + " " + k.value.toString().toStdString());
            const int before = k.table->recNo();
            EXPECT_EQ(k.table->locate(QLatin1String(k.field), k.value), k.recNo != 0);
            EXPECT_EQ(k.table->recNo(), k.recNo ? k.recNo : before);
        }
    };
    check({
        {&t, "NR", 3, 3},
        {&t, "NR", u("2"), 2}, // text converted for the number key
        {&t, "NR", qint64(1), 1},
        {&t, "NR", 7, 0},
        {&t, "NR", u("zwei"), 0},
        {&t, "NR", u(""), 0},
        {&t, "BETREFF", u("Umzug"), 3}, // not the key: its own hash
        {&tarife, "KUERZEL", u("FTTH1000"), 3},
        {&tarife, "KUERZEL", u("ftth1000"), 0},
        {&tarife, "KUERZEL", u("DSL"), 0},
    });
    EXPECT_TRUE(tarife.locate(u("KUERZEL"), u("dsl5"), {true, true})) << "partial, any case: scanned";
    EXPECT_EQ(tarife.value(u("KUERZEL")).toString(), u("DSL50"));

    // posted, inserted, renamed, deleted
    t.append();
    t.setValue(u("NR"), 9);
    t.setValue(u("BETREFF"), u("Neu"));
    t.post();
    // Note 1 becomes number 10 but stays record 1, because a post does not sort the rows again.
    // The key index must now find 10 at record 1 and no longer find 1.
    t.first();
    t.edit();
    t.setValue(u("NR"), 10);
    t.post();
    tarife.locate(u("KUERZEL"), u("ISDN"));
    tarife.remove();
    check({
        {&t, "NR", 9, 4},
        {&t, "NR", 1, 0},
        {&t, "NR", 10, 1},
        {&tarife, "KUERZEL", u("ISDN"), 0},
        {&tarife, "KUERZEL", u("DSL16"), 1},
    });

    // equal values of a field that is not the key: the first record in order, also after a post
    check({{&t, "BETREFF", u("Umzug"), 3}});
    t.first();
    t.edit();
    t.setValue(u("BETREFF"), u("Umzug"));
    t.post();
    check({{&t, "BETREFF", u("Umzug"), 1}, {&t, "BETREFF", u("Umzug"), 1}});
    // The locate just before left the cursor on record 1, so this edit takes "Umzug" away from it
    // and record 3 is again the first match.
    t.edit();
    t.setValue(u("BETREFF"), u("Anderes"));
    t.post();
    check({{&t, "BETREFF", u("Umzug"), 3}, {&t, "BETREFF", u("Anderes"), 1}});

    // another clerk's row appears with the refresh
    testdb::Conn other(c->db.databaseName());
    other.run(u("INSERT INTO TARIFE (KUERZEL, NAME) VALUES ('DSL100', 'Tarif DSL100')"));
    other.commit();
    // The refresh sorts the new row in as text: "DSL100" comes before "DSL16" because 0 sorts
    // before 6. That makes it record 1 and moves DSL50 from 2 to 3.
    tarife.refresh();
    check({{&tarife, "KUERZEL", u("DSL100"), 1}, {&tarife, "KUERZEL", u("DSL50"), 3}});
    EXPECT_EQ(tarife.lookup(u("KUERZEL"), {u("DSL100")}, u("NAME")).toString(), u("Tarif DSL100"));
}

TEST(DataSetBookmarks, FoundAfterManyInsertsAndDeletesAndViewsToldOfNewRows) {
    auto c = testdb::emptyDatabase();
    c->run(u("CREATE TABLE POSTEN (NR INTEGER NOT NULL PRIMARY KEY)"));
    c->commit();
    for (int i = 1; i <= 200; ++i)
        c->run(u("INSERT INTO POSTEN (NR) VALUES (:NR)"), {{u("NR"), i * 10}});
    c->commit();
    Table t;
    openTable(t, *c, "POSTEN", "NR");

    std::vector<std::pair<db::Bookmark, int>> marks; // bookmark, NR it marks
    // NR is ten times the record number here, so the marks stand for 10, 500, 1000, 1500 and 2000.
    for (int rec : {1, 50, 100, 150, 200}) {
        t.setRecNo(rec);
        marks.emplace_back(t.getBookmark(), t.value(u("NR")).toInt());
    }
    const quint64 version = t.rowsVersion();
    t.setRecNo(120);
    t.next();
    t.edit();
    t.post();
    EXPECT_EQ(t.rowsVersion(), version) << "scrolling and posting keep the rows";

    // more inserts and deletes than a bookmark's position may drift by at once
    for (int i = 0; i < 80; ++i) {
        // The factor 37 spreads the changes over the table instead of piling them up in one place.
        t.setRecNo(1 + (i * 37) % t.recordCount());
        // Only numbers ending in 5 are removed, and those come from this loop; the marked rows are
        // multiples of 10 and stay. For the same reason the new keys, 5 to 795, never collide with
        // the original ones.
        if (i % 3 == 2 && t.value(u("NR")).toInt() % 10 == 5) {
            t.remove();
            continue;
        }
        t.insert();
        t.setValue(u("NR"), i * 10 + 5);
        t.post();
    }
    EXPECT_NE(t.rowsVersion(), version);
    for (const auto& [mark, nr] : marks) {
        SCOPED_TRACE(nr);
        ASSERT_TRUE(t.bookmarkValid(mark));
        t.gotoBookmark(mark);
        EXPECT_EQ(t.value(u("NR")).toInt(), nr);
        // rowOf() counts from 0 and recNo() from 1, hence the difference of one.
        EXPECT_EQ(t.rowOf(mark), t.recNo() - 1);
    }
    // marks[2] is the row with NR 1000. Once it is deleted, its bookmark is invalid, has row -1,
    // and going to it throws instead of landing on a neighbour.
    t.gotoBookmark(marks[2].first);
    t.remove();
    EXPECT_FALSE(t.bookmarkValid(marks[2].first));
    EXPECT_EQ(t.rowOf(marks[2].first), -1);
    EXPECT_THROW(t.gotoBookmark(marks[2].first), db::Error);
    t.refresh();
    t.gotoBookmark(marks[4].first);
    EXPECT_EQ(t.value(u("NR")).toInt(), 2000) << "bookmarks survive a refresh";
}

TEST(DataSetControls, AWalkWithControlsDisabledTellsThemOnceAtTheEnd) {
    auto c = testdb::emptyDatabase();
    c->run(u("CREATE TABLE POSTEN (NR INTEGER NOT NULL PRIMARY KEY, BETRAG NUMERIC(15,2))"));
    c->commit();
    for (int i = 1; i <= 50; ++i)
        c->run(u("INSERT INTO POSTEN (NR, BETRAG) VALUES (:NR, :B)"), {{u("NR"), i}, {u("B"), i * 2.5}});
    c->commit();
    Table t;
    openTable(t, *c, "POSTEN", "NR");
    int changes = 0, scrolls = 0;
    // Both counters are attached after opening, so they count only the walk and the locate.
    QObject::connect(&t, &DataSet::dataChanged, [&] { ++changes; });
    t.afterScroll.add([&](DataSet&) { ++scrolls; });

    double sum = 0;
    t.disableControls();
    for (t.first(); !t.eof(); t.next())
        sum += t.value(u("BETRAG")).toDouble();
    t.locate(u("NR"), 17);
    EXPECT_EQ(changes, 0);
    t.enableControls();
    EXPECT_EQ(changes, 1);
    // One scroll for each move: first(), fifty calls of next() including the one that reaches the
    // end, and the locate, 1 + 50 + 1 = 52.
    EXPECT_EQ(scrolls, 52) << "the dataset's own events still fire";
    // 2.5 times the sum of 1 to 50, which is 2.5 * 1275.
    EXPECT_DOUBLE_EQ(sum, 3187.5);
    EXPECT_EQ(t.recNo(), 17);
}
