/*
 * Exercises the database layer from pure text functions up to whole transactions. The first two
 * tests need no database; each of the others builds its own table T through createScratch, so no
 * rows pass from one test to the next. A statement is tied to a database and a transaction object,
 * its parameters are set by name before it is executed, and a row is read after next() has
 * returned true. Which rows a second transaction or connection sees therefore depends on the
 * commit or rollback that ran before it.
 */
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Text.h"
#include "tests/support/TestDb.h"

#include <QUuid>

#include <gtest/gtest.h>

using db::Sql;

namespace {

// A small database of its own, made through the embedded engine.
std::unique_ptr<testdb::Conn> createScratch() {
    auto c = testdb::emptyDatabase();
    // T must be committed by the time this returns, because the transaction test reads it from a
    // second transaction.
    c->script({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) COLLATE DE_DE, "
               "BIG BIGINT, AMOUNT DOUBLE PRECISION, PRICE NUMERIC(15,2), D DATE, TS TIMESTAMP, "
               "MEMO BLOB SUB_TYPE TEXT, FLAG CHAR(1))"});
    return c;
}

} // namespace

TEST(Text, WindowsCodePageRoundTripAndRefusal) {
    EXPECT_EQ(db::toWire(QStringLiteral("Müller")), QByteArray("M\xFCller"));
    // These three characters lie in 0x80 to 0x9F, where the Windows code page differs from
    // Latin-1: the euro sign is 0x80 and the quotes are 0x84 and 0x93. A hex escape takes in every
    // hex digit after it, so "\x84hallo" works only because h is not one.
    EXPECT_EQ(db::toWire(QStringLiteral("\u20AC \u201Ehallo\u201C")), QByteArray("\x80 \x84hallo\x93"));
    EXPECT_EQ(db::fromWire(QByteArray("\x80\x9A\xDF")), QStringLiteral("\u20AC\u0161ß"));
    try {
        db::toWire(QStringLiteral("Ω"));
        FAIL() << "expected an error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("U+03A9"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("kann in der Datenbank nicht gespeichert werden")));
    }
}

TEST(ParseParams, NamesOutsideQuotesAndComments) {
    QStringList names;
    // One name comes back per question mark, in order, upper-cased and with repeats kept: :Nr and
    // :nr give NR twice. The list index is thus the position of the placeholder. The line break
    // ends the -- comment, so :Name_2 after it counts again.
    const QString out = db::parseParams(
        QStringLiteral(
            "select ':X', \"A:B\" from t where a = :Nr and b = :nr -- :c\n and c = :Name_2 /* :d */"),
        names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("NR"), QStringLiteral("NR"), QStringLiteral("NAME_2")}));
    EXPECT_EQ(out,
              QStringLiteral("select ':X', \"A:B\" from t where a = ? and b = ? -- :c\n and c = ? /* :d */"));
}

TEST(Sql, TypedParametersRoundTrip) {
    auto c = createScratch();
    Sql ins(&c->db, &c->tr);
    ins.setSql(QStringLiteral("INSERT INTO T (ID, NAME, BIG, AMOUNT, PRICE, D, TS, MEMO, FLAG) "
                              "VALUES (:ID, :NAME, :BIG, :AMOUNT, :PRICE, :D, :TS, :MEMO, :FLAG)"));
    const QDateTime ts(QDate(2026, 12, 21), QTime(13, 45, 10, 250));
    ins.setInt(QStringLiteral("ID"), 1);
    ins.setString(QStringLiteral("NAME"), QStringLiteral("Straße € Müller"));
    // Larger than 32 bits can hold, so a narrowing anywhere on the way would show.
    ins.setInt64(QStringLiteral("BIG"), 9000000000LL);
    ins.setDouble(QStringLiteral("AMOUNT"), 63.5);
    ins.setDouble(QStringLiteral("PRICE"), 19.99);
    ins.setDate(QStringLiteral("D"), QDate(1999, 2, 28));
    ins.setTimestamp(QStringLiteral("TS"), ts);
    // In the one-byte code page this is 70001 bytes, more than the 65535 that fit into one blob
    // segment, so it has to be written and read in pieces. The final umlaut proves that the tail
    // arrived.
    ins.setString(QStringLiteral("MEMO"), QString(70000, QLatin1Char('x')) + QStringLiteral("ä"));
    ins.setString(QStringLiteral("FLAG"), QStringLiteral("j"));
    ins.execute();
    EXPECT_EQ(ins.rowsAffected(), 1);
    // The same prepared statement runs again with a new key and nulls in the other eight
    // parameters, which held typed values a moment ago.
    ins.setInt(QStringLiteral("ID"), 2);
    for (const char* n : {"NAME", "BIG", "AMOUNT", "PRICE", "D", "TS", "MEMO", "FLAG"})
        ins.setNull(QLatin1String(n));
    ins.execute();
    c->tr.commit();

    Sql q(&c->db, &c->tr);
    // Row 2 has a null NAME, which STARTING WITH does not match, so exactly one row comes back.
    q.setSql(QStringLiteral("SELECT * FROM T WHERE NAME STARTING WITH :P ORDER BY ID"));
    q.setString(QStringLiteral("P"), QStringLiteral("Straße"));
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.asString(QStringLiteral("NAME")), QStringLiteral("Straße € Müller"));
    EXPECT_EQ(q.value(QStringLiteral("BIG")).toLongLong(), 9000000000LL);
    EXPECT_DOUBLE_EQ(q.asDouble(QStringLiteral("AMOUNT")), 63.5);
    EXPECT_DOUBLE_EQ(q.asDouble(QStringLiteral("PRICE")), 19.99);
    EXPECT_EQ(q.value(QStringLiteral("D")).toDate(), QDate(1999, 2, 28));
    EXPECT_EQ(q.value(QStringLiteral("TS")).toDateTime(), ts);
    EXPECT_EQ(q.asString(QStringLiteral("MEMO")).size(), 70001);
    EXPECT_TRUE(q.asString(QStringLiteral("MEMO")).endsWith(QStringLiteral("ä")));
    EXPECT_FALSE(q.next());

    q.setSql(QStringLiteral("SELECT NAME, MEMO, D FROM T WHERE ID = 2"));
    q.execute();
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.isNull(QStringLiteral("NAME")));
    EXPECT_TRUE(q.isNull(QStringLiteral("MEMO")));
    EXPECT_TRUE(q.isNull(QStringLiteral("D")));
    // Column types come from the statement's description, so they are known although both values
    // are null.
    EXPECT_EQ(q.columns().at(0).type, db::FieldType::String);
    EXPECT_EQ(q.columns().at(1).type, db::FieldType::BlobText);
}

TEST(Sql, CharacterOutsideTheSetIsAnErrorNotAQuestionMark) {
    auto c = createScratch();
    // Neither Ł nor ź exists in the code page. The count below uses the same transaction and would
    // see even an uncommitted row, so 0 means nothing was inserted.
    EXPECT_THROW(Sql::exec(&c->db, &c->tr, QStringLiteral("INSERT INTO T (ID, NAME) VALUES (1, :N)"),
                           {{QStringLiteral("N"), QStringLiteral("Łódź")}}),
                 db::Error);
    EXPECT_EQ(Sql::scalar(&c->db, &c->tr, QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
}

TEST(Sql, ErrorsCarryTheServerCodes) {
    auto c = createScratch();
    // Left uncommitted: the cases run in this same transaction, so the first one still collides
    // with key 1.
    Sql::exec(&c->db, &c->tr, QStringLiteral("INSERT INTO T (ID) VALUES (1)"));
    struct Case {
        const char* sql;
        long gds;
        int sqlCode;
    } cases[] = {
        {"INSERT INTO T (ID) VALUES (1)", db::gds::unique_key_violation, -803},
        {"INSERT INTO T (ID) VALUES (NULL)", db::gds::not_null, -625},
        {"SELECT NOPE FROM T", 335544569L, -206},
    };
    for (const Case& k : cases) {
        try {
            Sql::exec(&c->db, &c->tr, QLatin1String(k.sql));
            // Does not leave the test as FAIL would, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << k.sql;
        } catch (const db::Error& e) {
            EXPECT_EQ(e.gdsCode(), k.gds) << k.sql << ": " << e.message().toStdString();
            EXPECT_EQ(e.sqlCode(), k.sqlCode) << k.sql;
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST(Transaction, RetainingKeepsTheContextAndGuardRollsBack) {
    auto c = createScratch();
    db::Transaction other(&c->db);
    // With read_committed each count sees what has been committed by then; a snapshot would stay
    // at the first result, 0. rec_version lets it read past an uncommitted row instead of
    // reporting a conflict.
    other.setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    auto count = [&] {
        return Sql::scalar(&c->db, &other, QStringLiteral("SELECT COUNT(*) FROM T")).toInt();
    };

    Sql ins(&c->db, &c->tr);
    ins.setSql(QStringLiteral("INSERT INTO T (ID) VALUES (:ID)"));
    ins.setInt(QStringLiteral("ID"), 1);
    ins.execute();
    EXPECT_EQ(count(), 0); // not yet committed
    c->tr.commitRetaining();
    EXPECT_TRUE(c->tr.inTransaction());
    EXPECT_EQ(count(), 1);
    ins.setInt(QStringLiteral("ID"), 2); // the prepared statement survives the retaining commit
    ins.execute();
    // Undoes only ID 2, as ID 1 was made permanent by the retaining commit.
    c->tr.rollbackRetaining();
    EXPECT_EQ(count(), 1);
    {
        // Leaving the block without g.commit() rolls ID 3 back and really ends the transaction,
        // unlike the retaining calls above.
        db::TransactionGuard g(c->tr);
        ins.setInt(QStringLiteral("ID"), 3);
        ins.execute();
    }
    EXPECT_FALSE(c->tr.inTransaction());
    EXPECT_EQ(count(), 1);
    {
        db::TransactionGuard g(c->tr);
        ins.setInt(QStringLiteral("ID"), 4);
        ins.execute();
        // Once committed, the guard's destructor no longer undoes the work, which leaves rows 1
        // and 4.
        g.commit();
    }
    EXPECT_EQ(count(), 2);
}

TEST(Transaction, NowaitReportsALockConflict) {
    auto c = createScratch();
    c->run("INSERT INTO T (ID) VALUES (1)");
    // The second connection can only collide on a row it can see, so the row has to be committed
    // first.
    c->commit();
    testdb::Conn second(c->db.databaseName());
    // Even an update that changes nothing writes a new record version and holds the row until this
    // transaction ends.
    c->run("UPDATE T SET ID = ID WHERE ID = 1");
    try {
        // This must fail at once: a waiting transaction would hang here, since the same thread
        // holds the row.
        second.run("UPDATE T SET ID = ID WHERE ID = 1");
        FAIL() << "expected a conflict";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.hasGds(db::gds::lock_conflict) || e.hasGds(db::gds::update_conflict) ||
                    e.hasGds(db::gds::deadlock))
            << e.message().toStdString();
    }
}

TEST(Sql, ExecuteProcedureReturnsItsRowAndRawModeKeepsColons) {
    auto c = createScratch();
    Sql p(&c->db, &c->tr);
    // Set before the SQL is passed on, so that :X in the procedure body stays a PSQL variable and
    // does not become a question mark.
    p.setRaw(true);
    p.setSql(
        QStringLiteral("CREATE PROCEDURE P_DOUBLE (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = :X * 2; END"));
    p.execute();
    // The new procedure has to be committed before it can be executed.
    c->tr.commit();
    Sql e(&c->db, &c->tr);
    e.setSql(QStringLiteral("EXECUTE PROCEDURE P_DOUBLE :X"));
    e.setInt(QStringLiteral("X"), 21);
    e.execute();
    // The output values arrive as a single row, read like a query result: 21 * 2 gives 42, then
    // the end.
    ASSERT_TRUE(e.next());
    EXPECT_EQ(e.asInt(QStringLiteral("Y")), 42);
    EXPECT_FALSE(e.next());
}
