/*
 * Runs the dataset layer against a real Firebird database: tables, queries, fields, master-detail
 * pairs, stored procedures and database events. Most tests build their own small database with
 * scratch(), bind datasets to it with setup() or with an SQL text, and drive them through open,
 * edit, post and navigation. They then compare what the dataset shows with what scalar() reads
 * past it from the database. Where a change has to come from elsewhere or be seen there, a second
 * testdb::Conn is opened and the writer commits first. Expected positions and counts rest on the
 * seed rows, so those rows are shared state for nearly the whole suite.
 */
#include "platform/db/DataSet.h"
#include "platform/db/EventAlerter.h"
#include "platform/db/Query.h"
#include "platform/db/StoredProc.h"
#include "platform/db/Table.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

using db::DataSet;
using db::Query;
using db::Sql;
using db::Table;

namespace {

// Customers, vouchers with positions, a trigger-filled key, a procedure: a database of its own.
std::unique_ptr<testdb::Conn> scratch() {
    // Tests count on the exact seed. Of the four customers only number 1 has KZ, UMSATZ and SEIT;
    // voucher 10 has two positions, voucher 11 has one and voucher 12 has none. A row added here
    // shifts record numbers and counts in many tests.
    auto c = testdb::emptyDatabase();
    // tables first: triggers and procedures need them committed
    const std::initializer_list<const char*> steps[] = {
        {
            "CREATE TABLE KUNDEN (NR INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL, "
            "ORT VARCHAR(30), KZ CHAR(3), UMSATZ NUMERIC(15,2), SEIT DATE, GEHEIM VARCHAR(200), "
            "ANZEIGE COMPUTED BY (NAME || ' (' || COALESCE(ORT, '') || ')'))",
            "CREATE TABLE BELEGE (BELEGNR INTEGER NOT NULL PRIMARY KEY, KUNDE INTEGER, DATUM DATE, "
            "ANGELEGT VARCHAR(20))",
            "CREATE TABLE POSITIONEN (ID INTEGER NOT NULL PRIMARY KEY, BELEGNR INTEGER NOT NULL, "
            "TEXT VARCHAR(40), MENGE INTEGER DEFAULT 1 NOT NULL)",
            "CREATE TABLE OHNE_PK (X INTEGER, Y VARCHAR(10) DEFAULT 'neu')",
            "CREATE SEQUENCE GEN_BELEG",
            "CREATE SEQUENCE GEN_POS",
        },
        {
            "CREATE TRIGGER BELEGE_BI FOR BELEGE BEFORE INSERT AS BEGIN "
            "IF (NEW.BELEGNR IS NULL) THEN NEW.BELEGNR = NEXT VALUE FOR GEN_BELEG; "
            "NEW.ANGELEGT = 'Trigger'; END",
            "CREATE TRIGGER POSITIONEN_BI FOR POSITIONEN BEFORE INSERT AS BEGIN "
            "IF (NEW.ID IS NULL) THEN NEW.ID = NEXT VALUE FOR GEN_POS; END",
            "CREATE PROCEDURE P_SUMME (BELEG INTEGER) RETURNS (ANZAHL INTEGER, MENGE INTEGER) AS BEGIN "
            "SELECT COUNT(*), COALESCE(SUM(MENGE), 0) FROM POSITIONEN WHERE BELEGNR = :BELEG "
            "INTO :ANZAHL, :MENGE; END",
            "ALTER SEQUENCE GEN_POS RESTART WITH 100",
        },
        {
            "INSERT INTO KUNDEN (NR, NAME, ORT, KZ, UMSATZ, SEIT) "
            "VALUES (1, 'Müller', 'München', 'AB', 100.5, '2020-03-01')",
            "INSERT INTO KUNDEN (NR, NAME, ORT) VALUES (2, 'Meier', 'Berlin')",
            "INSERT INTO KUNDEN (NR, NAME, ORT) VALUES (3, 'Schulze', 'Köln')",
            "INSERT INTO KUNDEN (NR, NAME, ORT) VALUES (4, 'müller-lüdenscheidt', 'Hamburg')",
            "INSERT INTO BELEGE (BELEGNR, KUNDE, DATUM) VALUES (10, 1, '2025-01-15')",
            "INSERT INTO BELEGE (BELEGNR, KUNDE, DATUM) VALUES (11, 1, '2026-02-01')",
            "INSERT INTO BELEGE (BELEGNR, KUNDE, DATUM) VALUES (12, 2, '2026-03-01')",
            "INSERT INTO POSITIONEN (ID, BELEGNR, TEXT, MENGE) VALUES (1, 10, 'Schrauben', 5)",
            "INSERT INTO POSITIONEN (ID, BELEGNR, TEXT, MENGE) VALUES (2, 10, 'Muttern', 7)",
            "INSERT INTO POSITIONEN (ID, BELEGNR, TEXT, MENGE) VALUES (3, 11, 'Dübel', 2)",
        },
    };
    // The triggers exist before the seed rows and fire for them too: ANGELEGT becomes 'Trigger',
    // while the keys given stay because the triggers fill only null ones. GEN_POS restarts at 100,
    // clear of the seeded IDs 1 to 3. GEN_BELEG is not moved, so generated voucher numbers start
    // at 1 and the tenth in one database would collide with voucher 10.
    for (const auto& step : steps)
        c->script(step);
    return c;
}

// Binds the table but leaves it closed, so that a caller can still add fields, set a filter, make
// it read-only or give it another transaction before open(). The order column decides which row is
// record 1, and the recNo() checks depend on that.
void setup(Table& t, testdb::Conn& c, const char* table, const char* order) {
    t.setDatabase(&c.db);
    t.setTableName(QLatin1String(table));
    t.setIndexFieldNames(QLatin1String(order));
}

// Needed for literals with umlauts: they are UTF-8 in the source, and QLatin1String would turn the
// two bytes of "ü" into two characters.
QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Records each event by name.
void record(DataSet& ds, QStringList& log) {
    // Pairs the address of each handler list with its name, so one loop can hook them all.
    // onPostError takes further arguments and does not fit this type; onCalcFields is not listed
    // either, so recalculations leave no trace in the log.
    const std::pair<db::Handlers<void(DataSet&)>*, const char*> events[] = {
        {&ds.beforeOpen, "beforeOpen"},     {&ds.afterOpen, "afterOpen"},
        {&ds.beforeClose, "beforeClose"},   {&ds.afterClose, "afterClose"},
        {&ds.beforeInsert, "beforeInsert"}, {&ds.afterInsert, "afterInsert"},
        {&ds.beforeEdit, "beforeEdit"},     {&ds.afterEdit, "afterEdit"},
        {&ds.beforePost, "beforePost"},     {&ds.afterPost, "afterPost"},
        {&ds.beforeCancel, "beforeCancel"}, {&ds.afterCancel, "afterCancel"},
        {&ds.beforeDelete, "beforeDelete"}, {&ds.afterDelete, "afterDelete"},
        {&ds.beforeScroll, "beforeScroll"}, {&ds.afterScroll, "afterScroll"},
        {&ds.onNewRecord, "onNewRecord"},   {&ds.beforeRefresh, "beforeRefresh"},
        {&ds.afterRefresh, "afterRefresh"},
    };
    // add() leaves handlers that are already set in place. Each handler copies the pointer to its
    // name, which stays valid because the literals outlive the local array, but holds log by
    // reference: log must exist as long as the dataset can still fire.
    for (const auto& [handlers, name] : events)
        handlers->add([&log, name = name](DataSet&) { log.append(QLatin1String(name)); });
}

// Skipping empty parts lets an expected list be broken over several literals with stray blanks,
// and turns an empty text into an empty list instead of a list with one empty name.
QStringList names(const char* spaced) {
    return QString::fromUtf8(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The customers, open in order of their number.
class CustomerTable : public ::testing::Test {
protected:
    // Every test of this fixture starts in Browse on customer 1 of 4. While nothing is inserted,
    // removed or filtered, recNo() equals NR, which many checks use.
    void SetUp() override {
        c = scratch();
        setup(t, *c, "KUNDEN", "NR");
        t.open();
    }
    // Declared before the table and so destroyed after it: the table still has its database while
    // it goes away.
    std::unique_ptr<testdb::Conn> c;
    Table t;
};

} // namespace

// --- events and states ------------------------------------------------------------------------

TEST(DataSet, EventsFireInTheOriginalOrder) {
    // The steps share one table, and each starts where the one before left off. insert() puts the
    // new record ahead of customer 1 and post() leaves it there although 7 sorts last, so next()
    // reaches customer 1, prior() and first() lead back to 7, and remove() deletes 7. Reordering
    // the steps changes which record they hit.
    auto c = scratch();
    Table t;
    setup(t, *c, "KUNDEN", "NR");
    QStringList log;
    record(t, log);
    // One action with the events it alone must fire, in order, and the state it must leave behind.
    // The log is emptied before each action.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* events;
        db::DataSetState state;
    } steps[] = {
        {"open", [&] { t.open(); }, "beforeOpen afterOpen afterScroll", db::DataSetState::Browse},
        {"insert", [&] { t.insert(); }, "beforeInsert beforeScroll onNewRecord afterInsert afterScroll",
         db::DataSetState::Insert},
        {"post",
         [&] {
             // NAME is NOT NULL, and KUNDEN has no trigger that would supply a key, so both must
             // be set or the server refuses the row.
             t.setValue(QStringLiteral("NR"), 7);
             t.setValue(QStringLiteral("NAME"), QStringLiteral("Neu"));
             t.post();
         },
         "beforePost afterPost", db::DataSetState::Browse},
        {"edit", [&] { t.edit(); }, "beforeEdit afterEdit", db::DataSetState::Edit},
        {"cancel", [&] { t.cancel(); }, "beforeCancel afterCancel", db::DataSetState::Browse},
        {"next", [&] { t.next(); }, "beforeScroll afterScroll", db::DataSetState::Browse},
        {"scrolling away posts a modified record",
         [&] {
             // The changed value marks the record as modified, so prior() has to write it first.
             // The post events therefore come before beforeScroll: the record is settled before
             // the position moves.
             t.edit();
             t.setValue(QStringLiteral("ORT"), QStringLiteral("Bonn"));
             t.prior();
         },
         "beforeEdit afterEdit beforePost afterPost beforeScroll afterScroll", db::DataSetState::Browse},
        {"an untouched new record is cancelled on scrolling",
         [&] {
             // Nothing is set on the new record, so first() drops it instead of posting a row
             // without a name. The cancel itself fires no scroll events; the pair at the end
             // belongs to first().
             t.append();
             t.first();
         },
         "beforeInsert beforeScroll onNewRecord afterInsert afterScroll beforeCancel afterCancel "
         "beforeScroll "
         "afterScroll",
         db::DataSetState::Browse},
        {"remove", [&] { t.remove(); }, "beforeDelete beforeScroll afterDelete afterScroll",
         db::DataSetState::Browse},
        {"refresh", [&] { t.refresh(); }, "beforeRefresh afterRefresh", db::DataSetState::Browse},
        {"close", [&] { t.close(); }, "beforeClose afterClose", db::DataSetState::Inactive},
    };
    for (const Step& step : steps) {
        log.clear();
        step.act();
        EXPECT_EQ(log, names(step.events)) << step.what;
        EXPECT_EQ(t.state(), step.state) << step.what;
    }
    // 7 was inserted ahead of 1 and removed again; 1 got its new town on scrolling away
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM KUNDEN").toInt(), 4);
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM KUNDEN WHERE NR = 7").toInt(), 0);
    EXPECT_EQ(c->scalar("SELECT ORT FROM KUNDEN WHERE NR = 1").toString(), QStringLiteral("Bonn"));
}

TEST(DataSet, SeveralListenersHearOneEvent) {
    db::Handlers<void(int&)> event;
    QStringList heard;
    // The counter is passed by reference and each listener raises it, so the numbers in the texts
    // prove the calling order: 0 for the assigned handler, then 1 and 2 for the added ones.
    event = [&](int& n) { heard << QStringLiteral("window %1").arg(n++); };
    // add() returns the id that remove() needs later; a handler set by assignment yields none.
    const int control = event.add([&](int& n) { heard << QStringLiteral("control %1").arg(n++); });
    event.add([&](int& n) { heard << QStringLiteral("report %1").arg(n++); });
    int n = 0;
    event(n);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("window 0"), QStringLiteral("control 1"),
                                  QStringLiteral("report 2")}));
    heard.clear();
    event.remove(control);
    // n stands at 3 after the first round and is not reset. With the control gone, the window gets
    // 3 and the report 4; the remaining handlers keep their order.
    event(n);
    EXPECT_EQ(heard, (QStringList{QStringLiteral("window 3"), QStringLiteral("report 4")}));
    heard.clear();
    event = [&](int&) { heard << QStringLiteral("alone"); }; // assigning replaces them all
    event(n);
    EXPECT_EQ(heard, QStringList{QStringLiteral("alone")});
    // Assigning nullptr empties the list instead of storing a handler that cannot be called.
    event = nullptr;
    EXPECT_TRUE(event.empty());
}

TEST_F(CustomerTable, AbortFromABeforeHandlerStopsQuietly) {
    // The before events run ahead of the change itself, so a throw here must leave the row in
    // place. Abort still reaches the caller, who has to expect it.
    t.beforeDelete = [](DataSet&) { throw db::Abort(); };
    EXPECT_THROW(t.remove(), db::Abort);
    EXPECT_EQ(t.recordCount(), 4);
    t.beforeEdit.add([](DataSet&) { throw db::Abort(); });
    EXPECT_THROW(t.edit(), db::Abort);
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    t.beforeEdit.clear();
    // The hard case: onNewRecord runs when the new record already exists and has even received a
    // value. Abort must take that record out again, restore Browse and return to customer 1,
    // although append() was on its way to the end.
    t.onNewRecord = [](DataSet& ds) {
        ds.setValue(QStringLiteral("ORT"), QStringLiteral("Aachen"));
        throw db::Abort();
    };
    EXPECT_THROW(t.append(), db::Abort);
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    EXPECT_EQ(t.recordCount(), 4);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 1);
}

TEST_F(CustomerTable, PostErrorHandlerDecidesFailAbortOrRetry) {
    long seen = 0;
    // The handler reads this variable by reference on each call, so every section below picks its
    // outcome by assigning it before post().
    db::DataAction decision = db::DataAction::Abort;
    t.onPostError = [&](DataSet& ds, const db::Error& e, db::DataAction& action) {
        seen = e.gdsCode();
        // Retry runs the same post again. Without a new key here, the second attempt would break
        // the same constraint.
        if (decision == db::DataAction::Retry) ds.setValue(QStringLiteral("NR"), 99);
        action = decision;
    };

    // a key that exists: the handler aborts, the record stays in edit with the clerk's values
    t.edit();
    // Number 2 belongs to another customer, so the server rejects the update with a primary key
    // violation.
    t.setValue(QStringLiteral("NR"), 2);
    EXPECT_THROW(t.post(), db::Abort);
    EXPECT_EQ(seen, db::gds::unique_key_violation);
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 2);
    // The failed post must not forget the stored key: in the database the row is still number 1,
    // and a later attempt has to find it there.
    EXPECT_EQ(t.fieldByName(QStringLiteral("NR"))->oldValue().toInt(), 1);

    // Fail passes the server's error on
    decision = db::DataAction::Fail;
    // The record is still in Edit with NR 2, so a plain post() repeats the collision. A try block
    // is used because the error object is inspected; ADD_FAILURE covers the case that nothing is
    // thrown.
    try {
        t.post();
        ADD_FAILURE() << "expected an error";
    } catch (const db::Error& e) {
        EXPECT_TRUE(e.hasGds(db::gds::unique_key_violation)) << e.message().toStdString();
    }
    EXPECT_EQ(t.state(), db::DataSetState::Edit);

    // Retry after the handler mended the value
    decision = db::DataAction::Retry;
    // One call, two attempts: NR 2 fails, the handler sets 99, and the second attempt stores
    // customer 1 under 99.
    t.post();
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 99);
    EXPECT_EQ(c->scalar("SELECT NAME FROM KUNDEN WHERE NR = 99").toString(), s("Müller"));
}

TEST_F(CustomerTable, NavigationKeepsTheOriginalsBofAndEof) {
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());
    EXPECT_EQ(t.recNo(), 1);
    EXPECT_EQ(t.recordCount(), 4);
    // The moves build on each other. From record 1, moveBy(3) lands on 4 with eof still false;
    // moveBy(1) finds nothing, stays on 4 and raises eof; moveBy(-1) goes to 3 and clears it;
    // moveBy(-10) stops at 1 and raises bof.
    struct Move {
        // The result is not compared. Moves without a result of their own return 0 only to fit
        // this type.
        std::function<int()> act;
        int recNo;
        bool bof, eof;
    } moves[] = {
        {[&] { return t.moveBy(3); }, 4, false, false},
        {[&] { return t.moveBy(1); }, 4, false, true}, // eof only when a move finds no record
        {[&] { return t.moveBy(-1); }, 3, false, false},
        {[&] { return t.moveBy(-10); }, 1, true, false},
        {[&] {
             // Unlike a moveBy() that happens to reach the last record, last() raises eof at once;
             // first() does the same for bof.
             t.last();
             return 0;
         },
         4, false, true},
        {[&] {
             // A jump by number clears both flags when it lands on a record in the middle.
             t.setRecNo(2);
             return 0;
         },
         2, false, false},
        {[&] {
             t.first();
             return 0;
         },
         1, true, false},
    };
    for (size_t i = 0; i < std::size(moves); ++i) {
        moves[i].act();
        EXPECT_EQ(t.recNo(), moves[i].recNo) << "move " << i;
        EXPECT_EQ(t.bof(), moves[i].bof) << "move " << i;
        EXPECT_EQ(t.eof(), moves[i].eof) << "move " << i;
    }
    int visited = 0;
    // This loop is why eof must wait for a move that finds no record. If it rose on reaching the
    // last record, the body would miss that one and count 3 instead of 4.
    for (t.first(); !t.eof(); t.next())
        ++visited;
    EXPECT_EQ(visited, 4);

    // The table is open, so the filter rereads it at once. With no rows left, both flags are true
    // and recNo() is 0, the value that stands for no record.
    t.setFilter(QStringLiteral("NR > 100"));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.bof() && t.eof());
    EXPECT_EQ(t.recNo(), 0);
    EXPECT_THROW(t.remove(), db::Error);
    t.edit(); // on an empty dataset: a new record
    EXPECT_EQ(t.state(), db::DataSetState::Insert);
    EXPECT_FALSE(t.isEmpty());
    // Cancelling removes the record that edit() had implicitly inserted, so the dataset is empty
    // again.
    t.cancel();
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(CustomerTable, InsertPlacesTheRecordAndCancelRestoresThePosition) {
    t.setRecNo(3);
    // The new record takes position 3 and pushes customer 3 to position 4, so recNo() stays while
    // the count rises to 5.
    t.insert();
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_TRUE(t.fieldByName(QStringLiteral("NR"))->isNull());
    // Cancel must bring back the record that was current before the insert, not merely the same
    // position.
    t.cancel();
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 3);
    // append() adds after the last record whatever the position was: four rows make the new one
    // number 5.
    t.append();
    EXPECT_EQ(t.recNo(), 5);
    t.setValue(QStringLiteral("NR"), 5);
    t.setValue(QStringLiteral("NAME"), QStringLiteral("Neu"));
    t.post();
    EXPECT_EQ(t.recNo(), 5);
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_THROW(t.post(), db::Error); // not in edit mode
}

// --- fields -----------------------------------------------------------------------------------

TEST_F(CustomerTable, TypesFlagsAndConversions) {
    // Expected metadata per column. A size of 0 means that the size is not compared. NAME is
    // required because it is NOT NULL and nothing on the server would fill it.
    struct Expect {
        const char* name;
        db::FieldType type;
        int size;
        bool required, readOnly;
    } expected[] = {
        {"NR", db::FieldType::Integer, 0, false, false}, // the key may come from a trigger
        {"NAME", db::FieldType::String, 40, true, false},
        {"ORT", db::FieldType::String, 30, false, false},
        {"KZ", db::FieldType::String, 3, false, false},
        {"UMSATZ", db::FieldType::Numeric, 0, false, false},
        {"SEIT", db::FieldType::Date, 0, false, false},
        {"ANZEIGE", db::FieldType::String, 0, false, true}, // COMPUTED BY
    };
    for (const Expect& e : expected) {
        const db::Field* f = t.fieldByName(QLatin1String(e.name));
        EXPECT_EQ(f->dataType(), e.type) << e.name;
        if (e.size) {
            EXPECT_EQ(f->size(), e.size) << e.name;
        }
        EXPECT_EQ(f->required(), e.required) << e.name;
        EXPECT_EQ(f->readOnly(), e.readOnly) << e.name;
        EXPECT_EQ(f->displayLabel(), QLatin1String(e.name));
    }
    EXPECT_EQ(t.fieldByName(QStringLiteral("UMSATZ"))->scale(), 2);
    EXPECT_EQ(t.fieldByName(QStringLiteral("KZ"))->asString(), QStringLiteral("AB")); // CHAR without padding
    // asString() writes German notation with a decimal comma and without trailing zeros, so the
    // stored 100.50 reads "100,5". Dates come out as day.month.year.
    EXPECT_EQ(t.fieldByName(QStringLiteral("UMSATZ"))->asString(), QStringLiteral("100,5"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("SEIT"))->asString(), QStringLiteral("01.03.2020"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("SEIT"))->asDateTime(), QDateTime(QDate(2020, 3, 1), QTime(0, 0)));
    EXPECT_EQ(t.fieldByName(QStringLiteral("ANZEIGE"))->asString(), s("Müller (München)"));
    EXPECT_THROW(t.fieldByName(QStringLiteral("NOPE")), db::Error);
    // findField() answers an unknown name with nullptr, where fieldByName() throws. Both ignore
    // case, as the next check shows by comparing the pointers.
    EXPECT_EQ(t.findField(QStringLiteral("nope")), nullptr);
    EXPECT_EQ(t.findField(QStringLiteral("name")), t.fieldByName(QStringLiteral("NAME")));

    EXPECT_THROW(t.setValue(QStringLiteral("ORT"), QStringLiteral("x")), db::Error); // not editing
    t.edit();
    // Being in Edit is not enough: a computed column belongs to the server and refuses a value in
    // any state.
    EXPECT_THROW(t.setValue(QStringLiteral("ANZEIGE"), QStringLiteral("x")), db::Error);
    // Typed text and the value it must become. With a comma present, dots separate thousands, so
    // "1.234,50" is 1234.5; a dot alone is the decimal point, so "12.5" is 12.5. Surrounding
    // blanks are ignored, and the year 26 means 2026.
    struct Text {
        const char* field;
        const char* text;
        QVariant value;
    } texts[] = {
        {"UMSATZ", "1.234,50", 1234.5},
        {"UMSATZ", "12.5", 12.5},
        {"NR", " 42 ", 42},
        {"SEIT", "1.2.26", QDate(2026, 2, 1)},
        {"SEIT", "2026-12-21", QDate(2026, 12, 21)},
        {"SEIT", "", QVariant()},
        {"ORT", "", QVariant()}, // empty text as NULL, as the original's string fields
    };
    // The texts go one after another into the same record being edited, and none of them is
    // posted.
    for (const Text& x : texts) {
        db::Field* f = t.fieldByName(QLatin1String(x.field));
        f->setAsString(s(x.text));
        EXPECT_EQ(f->value(), x.value) << x.field << " <- " << x.text;
    }
    try {
        t.fieldByName(QStringLiteral("UMSATZ"))->setAsString(QStringLiteral("abc"));
        ADD_FAILURE() << "expected an error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), s("'abc' ist kein gültiger Gleitkommawert."));
    }
    // A text in the right pattern is still refused when the calendar has no such day.
    EXPECT_THROW(t.fieldByName(QStringLiteral("SEIT"))->setAsString(QStringLiteral("31.02.2026")), db::Error);
    // Empties the required field so that post() must refuse. The label is changed as well, because
    // the message has to name the field by its label and not by the column name, which would read
    // 'NAME'.
    t.setValue(QStringLiteral("NAME"), QString());
    t.fieldByName(QStringLiteral("NAME"))->setDisplayLabel(QStringLiteral("Name"));
    try {
        t.post();
        ADD_FAILURE() << "expected an error";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Feld 'Name' muss einen Wert haben."));
    }
    // The refused post keeps the record open, so the user can correct it without typing everything
    // again.
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
}

TEST_F(CustomerTable, ValidateRefusesAValueAndChangeFollowsAStoredOne) {
    db::Field* name = t.fieldByName(QStringLiteral("NAME"));
    QStringList proposed, changed;
    // Runs before the value is accepted. A throw here restores the previous value, leaves the
    // record unmodified and suppresses both onChange and the signal.
    name->onValidate = [&](db::Field& f) {
        proposed << f.asString(); // the field shows the value proposed
        if (f.asString().contains(QLatin1Char('!')))
            throw db::Error(QStringLiteral("Kein Ausrufezeichen."), 0, {});
    };
    name->onChange = [&](db::Field& f) { changed << f.asString(); };
    int fieldSignals = 0;
    // The signal fires for any field of the table; adding the comparison result counts only those
    // for NAME.
    QObject::connect(&t, &DataSet::fieldChanged, [&](db::Field* f) { fieldSignals += f == name; });

    t.edit();
    EXPECT_THROW(name->setValue(QStringLiteral("Müller!")), db::Error);
    EXPECT_EQ(name->asString(), s("Müller"));
    EXPECT_FALSE(t.modified());
    name->setValue(QStringLiteral("Mueller"));
    // Both attempts reached the validation, but only the accepted one appears in changed and
    // raises the signal count to 1.
    EXPECT_EQ(proposed, (QStringList{s("Müller!"), QStringLiteral("Mueller")}));
    EXPECT_EQ(changed, QStringList{QStringLiteral("Mueller")});
    EXPECT_EQ(fieldSignals, 1);
    EXPECT_TRUE(t.modified());
    // The value as read stays available until the post, even though the field already shows the
    // new one.
    EXPECT_EQ(name->oldValue().toString(), s("Müller"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT NAME FROM KUNDEN WHERE NR = 1").toString(), QStringLiteral("Mueller"));
}

TEST(Field, CalculatedAndLookupFields) {
    auto c = scratch();
    // Declared before the table that looks names up in it and so destroyed after it; the lookup
    // field never outlives the table it points to.
    Table kunden;
    setup(kunden, *c, "KUNDEN", "NR");
    kunden.open();
    Table belege;
    setup(belege, *c, "BELEGE", "BELEGNR");
    // Resolves KUNDE of the voucher against NR in kunden and returns NAME. Voucher 10 has KUNDE 1,
    // which gives "Müller".
    db::Field* kundeName =
        belege.addLookupField(QStringLiteral("KUNDENNAME"), db::FieldType::String, 40, &kunden,
                              QStringLiteral("KUNDE"), QStringLiteral("NR"), QStringLiteral("NAME"));
    db::Field* jahr = belege.addCalculatedField(QStringLiteral("JAHR"), db::FieldType::Integer);
    int calcRuns = 0;
    db::DataSetState stateInside = db::DataSetState::Inactive;
    bool dataFieldRefused = false;
    // Fills JAHR from DATUM, so 2025-01-15 gives 2025. While it runs, the dataset is in
    // CalcFields, where calculated fields may be written but data fields may not.
    belege.onCalcFields = [&](DataSet& ds) {
        ++calcRuns;
        stateInside = ds.state();
        ds.setValue(QStringLiteral("JAHR"), ds.fieldByName(QStringLiteral("DATUM"))->asDate().year());
        try {
            // Caught inside the handler on purpose: the test wants to see the refusal without
            // breaking off the calculation.
            ds.setValue(QStringLiteral("KUNDE"), 0);
        } catch (const db::Error&) {
            dataFieldRefused = true;
        }
    };
    belege.open();
    EXPECT_EQ(kundeName->asString(), s("Müller"));
    EXPECT_EQ(jahr->asInteger(), 2025);
    EXPECT_EQ(stateInside, db::DataSetState::CalcFields);
    EXPECT_TRUE(dataFieldRefused);
    EXPECT_EQ(belege.state(), db::DataSetState::Browse);
    EXPECT_TRUE(kundeName->isCalculated());
    EXPECT_EQ(belege.fields().last(), jahr); // after the data fields

    // Calculated values are kept per record. Reading JAHR again must not run the handler, or every
    // repaint of a form would.
    const int runs = calcRuns;
    EXPECT_EQ(jahr->asInteger(), 2025);
    EXPECT_EQ(calcRuns, runs); // kept until the record changes

    // a grid reads other records without scrolling
    EXPECT_EQ(belege.valueAt(2, kundeName).toString(), QStringLiteral("Meier"));
    EXPECT_EQ(belege.valueAt(1, jahr).toInt(), 2026);
    EXPECT_EQ(belege.recNo(), 1);

    // Changing the source fields must renew the lookup and the calculated value at once, before
    // any post; cancel must bring the old ones back.
    belege.edit();
    belege.setValue(QStringLiteral("KUNDE"), 2);
    belege.setValue(QStringLiteral("DATUM"), QDate(2027, 5, 5));
    EXPECT_EQ(kundeName->asString(), QStringLiteral("Meier"));
    EXPECT_EQ(jahr->asInteger(), 2027);
    // Even while editing, a calculated field takes values only from within onCalcFields.
    EXPECT_THROW(jahr->setValue(1999), db::Error);
    belege.cancel();
    EXPECT_EQ(kundeName->asString(), s("Müller"));
    // Several result fields come back as a list, in the order named. The values belong to voucher
    // 12 although voucher 10 is current, so lookup() works without scrolling.
    EXPECT_EQ(belege.lookup(QStringLiteral("BELEGNR"), {12}, QStringLiteral("KUNDENNAME;JAHR")),
              QVariant(QVariantList{QStringLiteral("Meier"), 2026}));
    // An unknown key yields a null variant, not an error.
    EXPECT_TRUE(belege.lookup(QStringLiteral("BELEGNR"), {99}, QStringLiteral("KUNDE")).isNull());

    EXPECT_THROW(belege.addCalculatedField(QStringLiteral("X"), db::FieldType::Integer), db::Error)
        << "only closed";
}

TEST_F(CustomerTable, TextGoesThroughTheFormatterHookAndOnGetText) {
    db::Field* umsatz = t.fieldByName(QStringLiteral("UMSATZ"));
    // The field only stores this mask. Without a converter nothing applies it, so the text remains
    // "100,5" instead of "100,50".
    umsatz->setDisplayFormat(QStringLiteral("#,##0.00"));
    EXPECT_EQ(umsatz->displayText(), QStringLiteral("100,5")); // no formatter: plain text
    QStringList masks;
    db::TextConverter converter;
    converter.format = [&](const db::Field& f, const QVariant& v, const QString& mask) {
        masks << mask;
        return QStringLiteral("[%1|%2]").arg(f.fieldName(), v.toString());
    };
    converter.parse = [](const db::Field&, const QString& text) { return QVariant(text.size()); };
    // The converter is static and so applies to all fields in the process, not only to this one.
    db::Field::setTextConverter(converter);
    EXPECT_EQ(umsatz->displayText(), QStringLiteral("[UMSATZ|100.5]"));
    EXPECT_EQ(umsatz->asString(), QStringLiteral("[UMSATZ|100.5]"));
    // displayText() hands over the display mask and asString() an empty one. A converter can tell
    // by this whether text for the screen or plain text is wanted.
    EXPECT_EQ(masks, (QStringList{QStringLiteral("#,##0.00"), QString()}));
    t.edit();
    // The test parser returns the length of the text, so "vier" becomes 4.
    umsatz->setAsString(QStringLiteral("vier"));
    EXPECT_EQ(umsatz->asFloat(), 4.0);
    // Must be undone: the formatter holds references to locals of this test, and later tests would
    // otherwise get its texts.
    db::Field::setTextConverter({});
    // The handler may call asString() because only displayText() goes through onGetText; otherwise
    // it would call itself without end.
    umsatz->onGetText = [](const db::Field& f) { return QStringLiteral("%1 EUR").arg(f.asString()); };
    EXPECT_EQ(umsatz->displayText(), QStringLiteral("4 EUR"));
    EXPECT_EQ(umsatz->asString(), QStringLiteral("4"));
}

TEST(Field, CodecEncodesOnWriteAndDecodesOnRead) {
    auto c = scratch();
    // Stands for a value stored before the codec was in use; decode has to return it unchanged.
    c->run("UPDATE KUNDEN SET GEHEIM = 'alt' WHERE NR = 2");
    c->tr.commit();
    Table t;
    setup(t, *c, "KUNDEN", "NR");
    // a stand-in for encryption: a prefix and the text reversed; text without the prefix is plain
    db::ValueCodec codec;
    // "Passwort" becomes "enc:trowssaP". The prefix is what lets decode recognise an encoded
    // value.
    codec.encode = [](const QVariant& v) {
        QString r = v.toString();
        std::reverse(r.begin(), r.end());
        return QVariant(QStringLiteral("enc:") + r);
    };
    // Values without the prefix pass unchanged. Otherwise the four characters of the prefix are
    // cut off and the rest is turned round again.
    codec.decode = [](const QVariant& v) {
        QString r = v.toString();
        if (!r.startsWith(QStringLiteral("enc:"))) return v;
        r = r.mid(4);
        std::reverse(r.begin(), r.end());
        return QVariant(r);
    };
    // Adding the field while the table is closed gives an object to attach the codec to before the
    // first row is read.
    t.addDataField(QStringLiteral("GEHEIM"))->setCodec(codec);
    t.open();
    t.edit();
    t.setValue(QStringLiteral("GEHEIM"), QStringLiteral("Passwort"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT GEHEIM FROM KUNDEN WHERE NR = 1").toString(), QStringLiteral("enc:trowssaP"));
    // The field shows plain text while the column holds the encoded one, so no caller has to know
    // about the codec.
    EXPECT_EQ(t.value(QStringLiteral("GEHEIM")).toString(), QStringLiteral("Passwort"));
    t.next();
    EXPECT_EQ(t.value(QStringLiteral("GEHEIM")).toString(), QStringLiteral("alt"));
    // Reopening reads the row from the server again, which proves the decoding on read and not
    // just a value left in the buffer.
    t.close();
    t.open();
    EXPECT_EQ(t.value(QStringLiteral("GEHEIM")).toString(), QStringLiteral("Passwort"));

    Table wrong;
    setup(wrong, *c, "KUNDEN", "NR");
    // Adding a field does not check the name. Only open() sees that the column is missing; it must
    // then throw and leave the dataset closed.
    wrong.addDataField(QStringLiteral("GIBTSNICHT"));
    EXPECT_THROW(wrong.open(), db::Error);
    EXPECT_FALSE(wrong.active());
}

// --- tables, queries, keys --------------------------------------------------------------------

TEST(Table, ReturningFillsTheTriggerKeyAndTheRowIsReadAgain) {
    auto c = scratch();
    Table t;
    setup(t, *c, "BELEGE", "BELEGNR");
    t.open();
    EXPECT_EQ(t.primaryKey(), QStringList{QStringLiteral("BELEGNR")});
    t.append();
    t.setValue(QStringLiteral("KUNDE"), 2);
    // BELEGNR is left null, so the trigger draws the number. GEN_ID with a step of 0 reads the
    // last number drawn without drawing another, which makes it the value to compare with.
    t.post();
    // from the sequence, through RETURNING
    EXPECT_EQ(t.value(QStringLiteral("BELEGNR")), c->scalar("SELECT GEN_ID(GEN_BELEG, 0) FROM RDB$DATABASE"));
    EXPECT_FALSE(t.fieldByName(QStringLiteral("BELEGNR"))->isNull());
    EXPECT_EQ(t.value(QStringLiteral("ANGELEGT")).toString(), QStringLiteral("Trigger"));
    EXPECT_EQ(c->scalar("SELECT KUNDE FROM BELEGE WHERE BELEGNR = GEN_ID(GEN_BELEG, 0)").toInt(), 2);

    // a joined query: key and update table named, the joined column shows after the post
    Query q;
    q.setDatabase(&c->db);
    q.setSql(QStringLiteral("SELECT B.BELEGNR, B.KUNDE, B.ANGELEGT, K.NAME FROM BELEGE B "
                            "JOIN KUNDEN K ON K.NR = B.KUNDE ORDER BY B.BELEGNR"));
    // The key is named with its alias because the statement reads two tables. The update table
    // must be named for the same reason: it cannot be derived when the columns come from more than
    // one.
    q.setKeyLinks({QStringLiteral("B.BELEGNR")});
    q.setUpdateTableName(QStringLiteral("BELEGE"));
    q.open();
    EXPECT_TRUE(q.canModify());
    q.append();
    q.setValue(QStringLiteral("KUNDE"), 3);
    // NAME belongs to KUNDEN, so no INSERT into BELEGE can return it. It shows "Schulze" only if
    // the joined row is read again after the insert.
    q.post();
    EXPECT_EQ(q.value(QStringLiteral("BELEGNR")), c->scalar("SELECT GEN_ID(GEN_BELEG, 0) FROM RDB$DATABASE"));
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString(), QStringLiteral("Schulze"));
    EXPECT_EQ(q.value(QStringLiteral("ANGELEGT")).toString(), QStringLiteral("Trigger"));

    // a default applies to a column left empty
    Table p;
    setup(p, *c, "POSITIONEN", "ID");
    p.open();
    // MENGE is NOT NULL like BELEGNR, but its default can fill it, so it is not demanded from the
    // user.
    EXPECT_FALSE(p.fieldByName(QStringLiteral("MENGE"))->required());
    EXPECT_TRUE(p.fieldByName(QStringLiteral("BELEGNR"))->required());
    p.append();
    p.setValue(QStringLiteral("BELEGNR"), 12);
    // MENGE must be left out of the INSERT. Sending an explicit NULL would bypass the default and
    // break the NOT NULL constraint.
    p.post();
    EXPECT_EQ(p.value(QStringLiteral("ID")), c->scalar("SELECT GEN_ID(GEN_POS, 0) FROM RDB$DATABASE"));
    EXPECT_EQ(p.value(QStringLiteral("MENGE")).toInt(), 1);
}

// What a post shows is the row as stored, whether it comes back through RETURNING (BEFORE
// triggers only) or must be read again because an AFTER trigger changes the row itself.
TEST(Table, APostShowsWhatBeforeAndAfterTriggersStored) {
    auto c = scratch();
    c->script(
        {"CREATE TABLE VORHER (ID INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(20), STAND VARCHAR(20))",
         "CREATE TABLE NACHHER (ID INTEGER NOT NULL PRIMARY KEY, TEXT VARCHAR(20), STAND VARCHAR(20))"});
    // The triggers of NACHHER update the very row they fired for, so NACHHER_AU fires again for
    // that inner update. Its IF ends the chain: the inner update changes only STAND, TEXT stays
    // equal, and nothing more happens. The same test keeps the update from NACHHER_AI from being
    // marked 'geändert'.
    c->script({"CREATE TRIGGER VORHER_BIU FOR VORHER BEFORE INSERT OR UPDATE AS BEGIN "
               "NEW.STAND = 'vorher ' || COALESCE(NEW.TEXT, ''); END",
               "CREATE TRIGGER NACHHER_AI FOR NACHHER AFTER INSERT AS BEGIN "
               "UPDATE NACHHER SET STAND = 'nachher ' || NEW.ID WHERE ID = NEW.ID; END",
               "CREATE TRIGGER NACHHER_AU FOR NACHHER AFTER UPDATE AS BEGIN "
               "IF (NEW.TEXT IS DISTINCT FROM OLD.TEXT) THEN "
               "UPDATE NACHHER SET STAND = 'geändert' WHERE ID = NEW.ID; END"});
    // The text STAND must show after the insert with TEXT 'a' and after the change to 'b'. For
    // VORHER both come from its BEFORE trigger; for NACHHER they are written after the row itself,
    // so values returned by the statement would be out of date.
    struct Fall {
        const char* table;
        const char* nachEinfuegen;
        const char* nachAendern;
    } faelle[] = {{"VORHER", "vorher a", "vorher b"}, {"NACHHER", "nachher 1", "geändert"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.table);
        Table t;
        setup(t, *c, f.table, "ID");
        t.open();
        t.append();
        t.setValue(QStringLiteral("ID"), 1);
        t.setValue(QStringLiteral("TEXT"), QStringLiteral("a"));
        t.post();
        EXPECT_EQ(t.value(QStringLiteral("STAND")).toString(), s(f.nachEinfuegen));
        t.edit();
        t.setValue(QStringLiteral("TEXT"), QStringLiteral("b"));
        t.post();
        EXPECT_EQ(t.value(QStringLiteral("STAND")).toString(), s(f.nachAendern));
        // Compares with the stored row as well, so that a value merely guessed by the dataset
        // would not pass.
        EXPECT_EQ(c->scalar(QStringLiteral("SELECT STAND FROM %1 WHERE ID = 1").arg(QLatin1String(f.table)))
                      .toString(),
                  s(f.nachAendern));
    }
}

TEST(Table, ReadOnlyTablesAndQueriesWithoutKeyRefuseChanges) {
    auto c = scratch();
    Table t;
    setup(t, *c, "KUNDEN", "NR");
    t.setReadOnly(true);
    t.open();
    EXPECT_FALSE(t.canModify());
    // All four ways into a change must give the same message.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"edit", [&] { t.edit(); }},
        {"insert", [&] { t.insert(); }},
        {"append", [&] { t.append(); }},
        {"remove", [&] { t.remove(); }},
    };
    for (const auto& [what, op] : ops) {
        try {
            op();
            ADD_FAILURE() << what << " allowed";
        } catch (const db::Error& e) {
            EXPECT_EQ(e.message(), s("Die Tabelle ist schreibgeschützt.")) << what;
        }
        // The refusal has to come before any change of state, or the next operation in the list
        // would start from Edit or Insert.
        EXPECT_EQ(t.state(), db::DataSetState::Browse) << what;
    }
    EXPECT_EQ(t.recordCount(), 4);

    Query plain; // no key links: read-only
    plain.setDatabase(&c->db);
    plain.setSql(QStringLiteral("SELECT * FROM KUNDEN"));
    plain.open();
    EXPECT_FALSE(plain.canModify());
    EXPECT_THROW(plain.edit(), db::Error);
}

TEST(Table, WithoutPrimaryKeyRecordsAreWrittenByTheirDbKey) {
    auto c = scratch();
    c->run("INSERT INTO OHNE_PK (X, Y) VALUES (1, 'gleich')");
    c->run("INSERT INTO OHNE_PK (X, Y) VALUES (1, 'gleich')"); // only the record's address tells them apart
    c->tr.commit();
    Table t;
    setup(t, *c, "OHNE_PK", "X");
    t.open();
    EXPECT_TRUE(t.primaryKey().isEmpty());
    EXPECT_EQ(t.fieldCount(), 2); // the address is no field
    EXPECT_TRUE(t.canModify());
    // Moves to the second of the two equal rows. An update matching by column values would change
    // both and give "2,2" below; by address only one changes, which gives "1,2".
    t.next();
    t.edit();
    t.setValue(QStringLiteral("X"), 2);
    t.post();
    EXPECT_EQ(c->scalar("SELECT LIST(X, ',') FROM (SELECT X FROM OHNE_PK ORDER BY X)").toString(),
              QStringLiteral("1,2"));
    // The row has no key to find it by, yet Y must show the default the server filled in.
    t.append();
    t.setValue(QStringLiteral("X"), 3);
    t.post();
    EXPECT_EQ(t.value(QStringLiteral("Y")).toString(), QStringLiteral("neu")); // read again by its address
    t.refresh();
    EXPECT_EQ(t.value(QStringLiteral("X")).toInt(), 3);
    // The refresh before has sorted the rows 1, 2, 3, so this removes X = 1 and leaves "2,3".
    t.first();
    t.remove();
    EXPECT_EQ(c->scalar("SELECT LIST(X, ',') FROM (SELECT X FROM OHNE_PK ORDER BY X)").toString(),
              QStringLiteral("2,3"));
}

TEST(Query, ParamsRewrittenTextAndKeyLinks) {
    auto c = scratch();
    Query q;
    q.setDatabase(&c->db);
    q.setSql(QStringLiteral("SELECT * FROM KUNDEN WHERE ORT = :ORT ORDER BY NR"));
    EXPECT_EQ(q.paramNames(), QStringList{QStringLiteral("ORT")});
    // Parameter names are found whatever their case. NR is a column of the result but not a
    // parameter, so asking for it throws.
    q.paramByName(QStringLiteral("ort")).setAsString(QStringLiteral("Berlin"));
    EXPECT_THROW(q.paramByName(QStringLiteral("NR")), db::Error);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    db::Field* name = q.fieldByName(QStringLiteral("NAME"));
    name->setDisplayLabel(QStringLiteral("Kunde"));

    // the caller rewrites the WHERE clause and reopens: values and field settings stay
    q.setSql(db::addWhereCondition(q.sql(), QStringLiteral("NR > :AB")));
    EXPECT_FALSE(q.active());
    // Only the new parameter needs a value: ORT keeps 'Berlin' through the rewriting. Customer 2
    // meets both conditions, so one row remains.
    q.setParam(QStringLiteral("AB"), 1);
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    // The same field object survives the new statement. Code that keeps Field pointers or has set
    // labels relies on this across a reopen.
    EXPECT_EQ(q.fieldByName(QStringLiteral("NAME")), name);
    EXPECT_EQ(name->displayLabel(), QStringLiteral("Kunde"));
    q.close();

    // key links make it editable; the table is the one all columns come from
    q.setSql(QStringLiteral("SELECT NR, NAME, ORT FROM KUNDEN ORDER BY NR"));
    q.setKeyLinks({QStringLiteral("NR")});
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("NAME")), name);
    EXPECT_TRUE(name->required());
    q.setRecNo(2);
    q.edit();
    q.setValue(QStringLiteral("ORT"), QStringLiteral("Potsdam"));
    q.post();
    EXPECT_EQ(c->scalar("SELECT ORT FROM KUNDEN WHERE NR = 2").toString(), QStringLiteral("Potsdam"));
    // Removes customer 2, on which the post left the dataset; the following record, customer 3,
    // becomes the current one.
    q.remove();
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM KUNDEN WHERE NR = 2").toInt(), 0);
    EXPECT_EQ(q.value(QStringLiteral("NR")).toInt(), 3);

    // a row changed away under the clerk's feet
    q.edit();
    q.setValue(QStringLiteral("ORT"), QStringLiteral("Bonn"));
    // The row vanishes behind the dataset while it is being edited. The update then matches no
    // row, and post() must report that instead of passing it off as saved.
    c->run("DELETE FROM KUNDEN WHERE NR = 3");
    EXPECT_THROW(q.post(), db::Error);
    q.cancel();

    Query u;
    u.setDatabase(&c->db);
    u.setSql(QStringLiteral("UPDATE KUNDEN SET ORT = :ORT WHERE NR >= :NR"));
    u.setParam(QStringLiteral("ORT"), QStringLiteral("Ulm"));
    u.setParam(QStringLiteral("NR"), 1);
    // Returns the number of rows changed. Customers 2 and 3 were deleted above, so of the four
    // only 1 and 4 are left.
    EXPECT_EQ(u.execSql(), 2);
}

TEST(Query, ExplicitStatementsWriteWithNewAndOldValues) {
    auto c = scratch();
    Query q;
    q.setDatabase(&c->db);
    // ORT_GROSS is an expression and cannot be written, which is why the statements for writing
    // are given by hand.
    q.setSql(QStringLiteral("SELECT NR, NAME, UPPER(ORT) AS ORT_GROSS FROM KUNDEN ORDER BY NR"));
    q.setInsertSql(
        QStringLiteral("INSERT INTO KUNDEN (NR, NAME, ORT) VALUES (:NR, :NAME, 'Neu') RETURNING ORT"));
    // :NR takes the edited value and :OLD_NR the one read before. Changing 1 to 50 therefore runs
    // SET NR = 50 WHERE NR = 1; with a single parameter the row would not be found.
    q.setModifySql(QStringLiteral("UPDATE KUNDEN SET NR = :NR, NAME = :NAME WHERE NR = :OLD_NR"));
    q.setDeleteSql(QStringLiteral("DELETE FROM KUNDEN WHERE NR = :OLD_NR"));
    q.setKeyLinks({QStringLiteral("NR")});
    q.open();
    q.edit();
    q.setValue(QStringLiteral("NR"), 50);
    q.setValue(QStringLiteral("NAME"), QStringLiteral("Neumann"));
    q.post();
    EXPECT_EQ(c->scalar("SELECT NAME FROM KUNDEN WHERE NR = 50").toString(), QStringLiteral("Neumann"));
    EXPECT_EQ(q.value(QStringLiteral("ORT_GROSS")).toString(), s("MÜNCHEN")); // read again by the new key
    q.append();
    q.setValue(QStringLiteral("NR"), 60);
    q.setValue(QStringLiteral("NAME"), QStringLiteral("Fischer"));
    // The statement returns ORT, but the query has no such field. 'NEU' in ORT_GROSS can only come
    // from reading the row again by its key.
    q.post();
    EXPECT_EQ(q.value(QStringLiteral("ORT_GROSS")).toString(), QStringLiteral("NEU"));
    q.remove();
    EXPECT_EQ(c->scalar("SELECT COUNT(*) FROM KUNDEN WHERE NR = 60").toInt(), 0);
}

TEST(Query, AddWhereConditionHonoursClausesQuotesAndComments) {
    // An existing condition and the new one are each put in brackets, because AND binds tighter
    // than OR: without them, A = 1 OR B = 2 AND X = 1 would let through rows with A = 1 whatever X
    // is.
    const struct {
        // Only keywords of the outer statement count. WHERE and ORDER inside a subquery, in
        // quotes, or as the beginning of a longer name such as ORDERS must not be taken for
        // clauses.
        const char* in;
        // A line comment becomes a block comment, since it would otherwise swallow the closing
        // bracket and the new condition. A UNION is wrapped in an outer SELECT, because a WHERE
        // added at its end would restrict only the last part. A closing semicolon is dropped.
        const char* out;
    } cases[] = {
        {"SELECT * FROM T", "SELECT * FROM T WHERE X = 1"},
        {"SELECT * FROM T ORDER BY A;", "SELECT * FROM T WHERE X = 1 ORDER BY A"},
        {"SELECT * FROM T WHERE A = 1 OR B = 2 ORDER BY A",
         "SELECT * FROM T WHERE (A = 1 OR B = 2) AND (X = 1) ORDER BY A"},
        {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING COUNT(*) > 1",
         "SELECT A, COUNT(*) FROM T WHERE X = 1 GROUP BY A HAVING COUNT(*) > 1"},
        {"SELECT * FROM T WHERE A IN (SELECT B FROM U WHERE C = 1 ORDER BY B)",
         "SELECT * FROM T WHERE (A IN (SELECT B FROM U WHERE C = 1 ORDER BY B)) AND (X = 1)"},
        {"SELECT 'WHERE', \"ORDER\" FROM T", "SELECT 'WHERE', \"ORDER\" FROM T WHERE X = 1"},
        {"SELECT * FROM T WHERE A = 1 -- ORDER BY A",
         "SELECT * FROM T WHERE (A = 1 /* ORDER BY A*/) AND (X = 1)"},
        {"SELECT * FROM T WHERE A = 1 ROWS 10", "SELECT * FROM T WHERE (A = 1) AND (X = 1) ROWS 10"},
        {"SELECT * FROM T FOR UPDATE WITH LOCK", "SELECT * FROM T WHERE X = 1 FOR UPDATE WITH LOCK"},
        {"SELECT A FROM T UNION SELECT A FROM U",
         "SELECT * FROM (SELECT A FROM T UNION SELECT A FROM U) QDR_UNION WHERE X = 1"},
        {"SELECT ORDERS FROM WHERES", "SELECT ORDERS FROM WHERES WHERE X = 1"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(db::addWhereCondition(QLatin1String(k.in), QStringLiteral("X = 1")), QLatin1String(k.out))
            << k.in;
    // A blank condition must return the statement unchanged, not with an empty WHERE.
    EXPECT_EQ(db::addWhereCondition(QStringLiteral("SELECT * FROM T"), QStringLiteral("  ")),
              QStringLiteral("SELECT * FROM T"));
}

// --- filter, locate, bookmarks, refresh -------------------------------------------------------

TEST(DataSet, ServerSideFilterJoinsTheWhereClause) {
    auto c = scratch();
    Table t;
    setup(t, *c, "KUNDEN", "NR");
    t.setFilter(QStringLiteral("ORT = 'Berlin'"));
    t.open();
    ASSERT_EQ(t.recordCount(), 1);
    EXPECT_EQ(t.value(QStringLiteral("NAME")).toString(), QStringLiteral("Meier"));
    t.setFilter(QStringLiteral("NR > 1 OR NR = 0")); // rereads at once
    EXPECT_EQ(t.recordCount(), 3);
    // An empty filter lifts the restriction and rereads at once as well.
    t.setFilter(QString());
    EXPECT_EQ(t.recordCount(), 4);

    Query q;
    q.setDatabase(&c->db);
    q.setSql(QStringLiteral("SELECT NR FROM KUNDEN WHERE NR < 4 OR NR = 4 ORDER BY NR DESC"));
    // Checks the bracketing on live data. Joined without brackets, the condition would read NR < 4
    // OR (NR = 4 AND NR > 2) and return all four rows; with them only 4 and 3 remain, 4 first
    // because of DESC.
    q.setFilter(QStringLiteral("NR > 2"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.value(QStringLiteral("NR")).toInt(), 4);
}

TEST_F(CustomerTable, LocateFindsByValuesAndOptions) {
    // Without options a match is exact and respects case. With partialKey the value need only
    // begin the field. For "mül" ignoring case, customers 1 and 4 both match, and the first in
    // order wins. Customer 2 is the first without a KZ.
    const struct {
        const char* fields;
        QVariantList values;
        db::LocateOptions options;
        int found; // NR, 0 for none
    } cases[] = {
        {"NAME", {s("Müller")}, {}, 1},
        {"NAME", {s("MÜLLER")}, {}, 0},
        {"NAME", {s("MÜLLER-LÜDENSCHEIDT")}, {.caseInsensitive = true}, 4},
        {"NAME", {s("Mül")}, {.partialKey = true}, 1},
        {"NAME", {s("mül")}, {.caseInsensitive = true, .partialKey = true}, 1},
        {"NAME", {s("Mül")}, {}, 0},
        {"NAME;ORT", {s("Meier"), QStringLiteral("Berlin")}, {}, 2},
        {"NAME;ORT", {s("Meier"), QStringLiteral("Köln")}, {}, 0},
        {"NR", {QStringLiteral("3")}, {}, 3}, // converted to the field's type
        {"UMSATZ", {100.5}, {}, 1},
        {"KZ", {QVariant()}, {}, 2}, // NULL finds NULL
        {"SEIT", {QDate(2020, 3, 1)}, {}, 1},
    };
    for (const auto& k : cases) {
        // Each search starts from record 3. Hits on customers 1 and 2 show that records before the
        // current one are searched too, and a failed search must leave the position at 3.
        t.setRecNo(3);
        const bool found = t.locate(QLatin1String(k.fields), k.values, k.options);
        EXPECT_EQ(found, k.found != 0) << k.fields << " " << k.values.first().toString().toStdString();
        EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), k.found ? k.found : 3) << k.fields;
    }
    // The number of values must equal the number of fields named; a missing one is an error, not a
    // match on NULL.
    EXPECT_THROW(t.locate(QStringLiteral("NAME;ORT"), QVariantList{QStringLiteral("x")}), db::Error);
}

TEST_F(CustomerTable, BookmarksMarkRecordsUntilTheyAreGone) {
    t.setRecNo(3);
    // A bookmark marks the record and not its position, which is what the checks after the removal
    // rest on.
    const db::Bookmark b = t.getBookmark();
    EXPECT_FALSE(b.isNull());
    t.first();
    EXPECT_TRUE(t.bookmarkValid(b));
    t.gotoBookmark(b);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 3);
    t.setRecNo(2);
    const db::Bookmark doomed = t.getBookmark();
    t.remove();
    EXPECT_FALSE(t.bookmarkValid(doomed));
    EXPECT_THROW(t.gotoBookmark(doomed), db::Error);
    EXPECT_TRUE(t.bookmarkValid(b));
    t.gotoBookmark(b);
    EXPECT_EQ(t.recNo(), 2); // moved up with the removal
    // A bookmark that was never taken counts as invalid, so callers can test it without a separate
    // null check.
    EXPECT_FALSE(t.bookmarkValid(db::Bookmark{}));
}

TEST_F(CustomerTable, RefreshRereadsAndKeepsTheRecordAndBookmarks) {
    t.locate(QStringLiteral("NR"), 3);
    const db::Bookmark b = t.getBookmark();
    {
        // A separate connection in its own block: it commits and is gone before the dataset
        // rereads. Without the commit, refresh() could not see its rows.
        testdb::Conn other(c->db.databaseName());
        other.run(QStringLiteral("UPDATE KUNDEN SET ORT = 'Bonn' WHERE NR = 3"));
        other.run(QStringLiteral("INSERT INTO KUNDEN (NR, NAME) VALUES (0, 'Anfang')"));
        other.tr.commit();
    }
    // The buffer keeps showing the row as it was read; changes made elsewhere appear only after
    // refresh().
    EXPECT_EQ(t.value(QStringLiteral("ORT")).toString(), s("Köln"));
    t.refresh();
    EXPECT_EQ(t.recordCount(), 5);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 3);
    EXPECT_EQ(t.recNo(), 4); // a new record sorts ahead of it
    EXPECT_EQ(t.value(QStringLiteral("ORT")).toString(), QStringLiteral("Bonn"));
    t.first();
    // The bookmark was taken before all rows were reread, so it must find its record again in the
    // new set. ASSERT is used because gotoBookmark() would throw on an invalid one.
    ASSERT_TRUE(t.bookmarkValid(b));
    t.gotoBookmark(b);
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 3);
}

TEST_F(CustomerTable, PostWritesOnlyWhatChangedAndShowsTheRowAsStored) {
    t.edit();
    t.setValue(QStringLiteral("NAME"), QString::fromUtf8("Müller-Thurgau"));
    {
        // meanwhile another clerk changes another column of the same customer
        testdb::Conn other(c->db.databaseName());
        other.run(QStringLiteral("UPDATE KUNDEN SET ORT = 'Passau' WHERE NR = 1"));
        // Has to be committed before the post below. Two open transactions changing the same row
        // would conflict in Firebird even though the columns differ.
        other.tr.commit();
    }
    // The UPDATE may name only NAME. If it wrote back all the columns, the 'München' read earlier
    // would overwrite 'Passau'.
    t.post();
    EXPECT_EQ(c->scalar("SELECT NAME || ', ' || ORT FROM KUNDEN WHERE NR = 1").toString(),
              s("Müller-Thurgau, Passau"));
    // The dataset never received this value from its user; it shows the other clerk's change
    // because the post reads the row again.
    EXPECT_EQ(t.value(QStringLiteral("ORT")).toString(), QStringLiteral("Passau"));
    EXPECT_EQ(t.value(QStringLiteral("ANZEIGE")).toString(),
              s("Müller-Thurgau (Passau)")); // computed by the server
}

TEST_F(CustomerTable, ACommitByTheCallerLeavesTheDataSetWorking) {
    EXPECT_TRUE(c->tr.inTransaction());
    c->tr.commit(); // Firebird closes cursors here: the rows are already in the buffer
    t.last();
    EXPECT_EQ(t.value(QStringLiteral("NR")).toInt(), 4);
    t.edit();
    t.setValue(QStringLiteral("ORT"), QStringLiteral("Kiel"));
    t.post(); // starts the transaction again
    c->tr.commit();
    // Opened after the commit, and through a connection of its own, so it can see only what has
    // really been committed.
    testdb::Conn other(c->db.databaseName());
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT ORT FROM KUNDEN WHERE NR = 4")).toString(),
              QStringLiteral("Kiel"));

    // a dataset of its own transaction, committing after each post
    db::Transaction own(&c->db);
    own.setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    Table w;
    setup(w, *c, "KUNDEN", "NR");
    w.setTransaction(&own);
    // Without this, the other connection would still read the old town, since nobody commits this
    // transaction by hand.
    w.setAutoCommit(true);
    w.open();
    w.edit();
    w.setValue(QStringLiteral("ORT"), QStringLiteral("Wismar"));
    w.post();
    EXPECT_TRUE(own.inTransaction()); // retaining
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT ORT FROM KUNDEN WHERE NR = 1")).toString(),
              QStringLiteral("Wismar"));
}

// --- master-detail ----------------------------------------------------------------------------

// Vouchers and their positions as master and detail, both open.
struct VoucherPositions {
    // The order of the members matters twice: the connection must exist before the tables are
    // bound and outlive them, and the tests unpack the struct by position as c, belege and pos.
    std::unique_ptr<testdb::Conn> c = scratch();
    Table belege, pos;
    VoucherPositions() {
        setup(belege, *c, "BELEGE", "BELEGNR");
        setup(pos, *c, "POSITIONEN", "ID");
        // Links the two through BELEGNR on both sides. The master is opened first, so the detail
        // opens already limited to the positions of the first voucher.
        pos.setMasterSource(&belege, QStringLiteral("BELEGNR"), QStringLiteral("BELEGNR"));
        belege.open();
        pos.open();
    }
};

TEST(DataSet, DetailFollowsTheMaster) {
    VoucherPositions v;
    auto& [c, belege, pos] = v;
    // Reads the detail by index, without scrolling it, so the check itself fires no events and
    // moves no record.
    auto texts = [&] {
        QStringList out;
        for (int i = 0; i < pos.recordCount(); ++i)
            out << pos.valueAt(i, pos.fieldByName(QStringLiteral("TEXT"))).toString();
        return out;
    };
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Schrauben"), QStringLiteral("Muttern")}));
    belege.next();
    EXPECT_EQ(texts(), QStringList{s("Dübel")});
    belege.next();
    EXPECT_TRUE(pos.isEmpty());

    // a new detail record belongs to the master's current one
    pos.append();
    // The link field is filled by append() itself, before the user enters anything; the post below
    // stores it as it is.
    EXPECT_EQ(pos.value(QStringLiteral("BELEGNR")).toInt(), 12);
    pos.setValue(QStringLiteral("TEXT"), QStringLiteral("Haken"));
    pos.post();
    EXPECT_EQ(c->scalar("SELECT BELEGNR FROM POSITIONEN WHERE TEXT = 'Haken'").toInt(), 12);

    // a master record being inserted has no details; once posted, details take its new key
    belege.append();
    EXPECT_TRUE(pos.isEmpty());
    belege.setValue(QStringLiteral("KUNDE"), 3);
    belege.post();
    // The number exists only after the post, when the trigger has drawn it. The detail appended
    // next must take this one and not the null it would have found before.
    const int neu = belege.value(QStringLiteral("BELEGNR")).toInt();
    pos.append();
    pos.setValue(QStringLiteral("TEXT"), QStringLiteral("Nagel"));
    pos.post();
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT BELEGNR FROM POSITIONEN WHERE TEXT = 'Nagel'")).toInt(), neu);

    // while the master's controls are disabled the detail waits
    belege.first();
    // The new voucher still sits at the end of the buffer although its generated number is lower
    // than 10, so first() led to voucher 10. The detail keeps showing its two positions until the
    // controls are enabled, then catches up with voucher 11 in one step.
    belege.disableControls();
    belege.next();
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Schrauben"), QStringLiteral("Muttern")}));
    belege.enableControls();
    EXPECT_EQ(texts(), QStringList{s("Dübel")});

    // a query detail: a parameter named like the master field takes its value
    Query q;
    q.setDatabase(&c->db);
    q.setSql(QStringLiteral("SELECT ID, TEXT, BELEGNR FROM POSITIONEN WHERE BELEGNR = :BELEGNR ORDER BY ID"));
    q.setMasterSource(&belege, QStringLiteral("BELEGNR"), QStringLiteral("BELEGNR"));
    q.open();
    EXPECT_EQ(q.recordCount(), 1);
    belege.first();
    EXPECT_EQ(q.recordCount(), 2);
    // Closing the master empties the detail but does not close it.
    belege.close();
    EXPECT_TRUE(q.active());
    EXPECT_TRUE(q.isEmpty());
    // Both sides of the link must name the same number of fields.
    EXPECT_THROW(pos.setMasterSource(&belege, QStringLiteral("BELEGNR"), QStringLiteral("")), db::Error);
}

// A master and its detail's pending rows are one save: all written or none, and nothing posts a
// detail behind the clerk's back.
TEST(DataSet, MasterAndPendingDetailsAreSavedAllOrNothing) {
    VoucherPositions v;
    auto& [c, belege, pos] = v;
    // Two views of the database: committed() goes by the database name and sees only finished
    // transactions, while inTransaction() reads through the test's own connection and also sees
    // what is not yet committed.
    auto committed = [&](const char* sql) { return testdb::committed(c->db.databaseName(), s(sql)); };
    auto inTransaction = [&](const char* sql) { return c->scalar(sql); };

    // A new voucher whose position holds a character the database cannot store.
    belege.append();
    belege.setValue(QStringLiteral("BELEGNR"), 20);
    belege.setValue(QStringLiteral("KUNDE"), 2);
    // The detail is appended while its master is still unsaved. Both stay pending, and the later
    // belege.post() writes them together.
    pos.append();
    pos.setValue(QStringLiteral("TEXT"), s("Łódź-Set"));
    pos.fieldByName(QStringLiteral("TEXT"))->setDisplayLabel(QStringLiteral("Text"));
    try {
        belege.post();
        ADD_FAILURE() << "the position was written";
    } catch (const db::FieldError& e) {
        // The call was made on the master, but the error names the detail and its field, so a form
        // can lead the user to the faulty entry.
        EXPECT_EQ(e.dataSet(), &pos);
        EXPECT_EQ(e.fieldName(), QStringLiteral("TEXT"));
        EXPECT_EQ(e.message(),
                  s("Feld 'Text': Das Zeichen „Ł“ (U+0141) kann in der Datenbank nicht gespeichert "
                    "werden (Zeichensatz ISO8859_1)."));
    }
    // Nothing of it in the database, not even in the own transaction; both still being inserted.
    EXPECT_EQ(inTransaction("SELECT COUNT(*) FROM BELEGE WHERE BELEGNR = 20").toInt(), 0);
    EXPECT_EQ(belege.state(), db::DataSetState::Insert);
    EXPECT_EQ(pos.state(), db::DataSetState::Insert);
    EXPECT_EQ(pos.value(QStringLiteral("TEXT")).toString(), s("Łódź-Set"));

    // Corrected, the one save writes both; an unmodified second detail row is simply dropped.
    pos.setValue(QStringLiteral("TEXT"), s("Lodz-Set"));
    belege.post();
    // Commits but keeps the transaction going, so committed() can see the rows while the datasets
    // work on.
    c->tr.commitRetaining();
    EXPECT_EQ(belege.state(), db::DataSetState::Browse);
    EXPECT_EQ(pos.state(), db::DataSetState::Browse);
    EXPECT_EQ(committed("SELECT KUNDE FROM BELEGE WHERE BELEGNR = 20").toInt(), 2);
    EXPECT_EQ(committed("SELECT TEXT FROM POSITIONEN WHERE BELEGNR = 20").toString(),
              QStringLiteral("Lodz-Set"));

    // An unmodified master with a modified detail is saved, not cancelled.
    belege.edit();
    pos.edit();
    pos.setValue(QStringLiteral("MENGE"), 9);
    // The master itself has no changes, so a check of its own fields alone would cancel and lose
    // the detail's MENGE of 9. Pending details have to count as changes.
    belege.checkBrowseMode();
    EXPECT_EQ(inTransaction("SELECT MENGE FROM POSITIONEN WHERE BELEGNR = 20").toInt(), 9);

    // Scrolling, rereading or closing the master cancels a pending detail edit, never posts it;
    // cancelling the master cancels its details.
    struct Case {
        const char* what;
        std::function<void()> step;
    } cases[] = {
        {"scroll", [&] { belege.first(); }},
        {"refresh", [&] { belege.refresh(); }},
        {"close", [&] { belege.close(); }},
        {"cancel",
         [&] {
             belege.edit();
             pos.edit();
             pos.setValue(QStringLiteral("TEXT"), QStringLiteral("verworfen"));
             belege.cancel();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The case before may have closed the master, so it is opened again; the detail follows it
        // back to voucher 20.
        if (!belege.active()) belege.open();
        ASSERT_TRUE(belege.locate(QStringLiteral("BELEGNR"), 20));
        pos.edit();
        pos.setValue(QStringLiteral("TEXT"), QStringLiteral("verworfen"));
        k.step();
        EXPECT_FALSE(pos.isEditing());
        // Read through the own transaction, so even a write that was never committed would be
        // noticed.
        EXPECT_EQ(inTransaction("SELECT TEXT FROM POSITIONEN WHERE BELEGNR = 20").toString(),
                  QStringLiteral("Lodz-Set"));
    }
}

// --- controls and registry --------------------------------------------------------------------

TEST(DataSet, DisabledControlsHearOnceWhenEnabledAgain) {
    auto c = scratch();
    Table t;
    setup(t, *c, "KUNDEN", "NR");
    int data = 0, state = 0, updates = 0;
    QObject::connect(&t, &DataSet::dataChanged, [&] { ++data; });
    QObject::connect(&t, &DataSet::stateChanged, [&] { ++state; });
    QObject::connect(&t, &DataSet::updateRecord, [&] { ++updates; });
    t.open();
    EXPECT_EQ(data, 1);
    EXPECT_EQ(state, 1);
    // Opening has raised both counters to 1; they start afresh so that only the block with
    // disabled controls is measured.
    data = state = 0;
    // The calls nest: two disables need two enables.
    t.disableControls();
    t.disableControls();
    EXPECT_TRUE(t.controlsDisabled());
    for (t.first(); !t.eof(); t.next()) {
        t.edit();
        t.setValue(QStringLiteral("UMSATZ"), 1.0);
        t.post(); // controls still write what is typed
    }
    t.enableControls();
    // The first enable only lowers the nesting depth, so nothing may have been signalled yet
    // despite four edits and posts.
    EXPECT_EQ(data + state, 0);
    t.enableControls();
    EXPECT_FALSE(t.controlsDisabled());
    // However many changes were missed, the controls hear one dataChanged and one stateChanged.
    EXPECT_EQ(data, 1);
    EXPECT_EQ(state, 1);
    // updateRecord is not held back: it asks the controls to hand over what has been typed, and
    // suppressing it would lose input. One per post gives 4.
    EXPECT_EQ(updates, 4);
    EXPECT_EQ(c->scalar("SELECT SUM(UMSATZ) FROM KUNDEN").toDouble(), 4.0);
    t.enableControls(); // once too often does no harm
    EXPECT_FALSE(t.controlsDisabled());
}

TEST(DataSet, OwnersFindTheirDataSetsByName) {
    QObject owner, other;
    // Declared after its owner on purpose. As locals, the datasets are destroyed first and leave
    // the owner's list of children; the other way round, the owner would delete objects on the
    // stack.
    Table a(&owner);
    a.setObjectName(QStringLiteral("tblKunden"));
    a.setTag(7);
    Query b(&owner);
    b.setObjectName(QStringLiteral("qryBelege"));
    // Carries the same name under another owner, so the searches below must stay within the owner
    // given.
    Table elsewhere(&other);
    elsewhere.setObjectName(QStringLiteral("tblKunden"));
    // The list follows the order of creation, whatever the kind of dataset.
    EXPECT_EQ(DataSet::dataSets(&owner), (QList<DataSet*>{&a, &b}));
    EXPECT_EQ(DataSet::findDataSet(&owner, QStringLiteral("TBLKUNDEN")), &a);
    EXPECT_EQ(DataSet::findDataSet(&other, QStringLiteral("tblKunden")), &elsewhere);
    EXPECT_EQ(DataSet::findDataSet(&owner, QStringLiteral("nix")), nullptr);
    EXPECT_EQ(DataSet::findDataSet(&owner, QStringLiteral("tblKunden"))->tag(), 7);
}

// --- procedures and events --------------------------------------------------------------------

TEST(StoredProc, ParamsFromTheSystemTablesAndOutputs) {
    auto c = scratch();
    db::StoredProc sp;
    sp.setDatabase(&c->db);
    sp.setStoredProcName(QStringLiteral("p_summe"));
    // Reads the parameters from the database: one input followed by two outputs, in the order
    // declared. The name was given in lower case and still finds P_SUMME.
    sp.prepare();
    ASSERT_EQ(sp.params().size(), 3);
    EXPECT_EQ(sp.params().at(0).name(), QStringLiteral("BELEG"));
    EXPECT_EQ(sp.params().at(0).direction(), db::ParamDirection::Input);
    EXPECT_EQ(sp.params().at(2).name(), QStringLiteral("MENGE"));
    EXPECT_EQ(sp.params().at(2).direction(), db::ParamDirection::Output);
    EXPECT_EQ(sp.params().at(2).dataType(), db::FieldType::Integer);
    // Voucher, number of positions and total quantity: voucher 10 has 5 + 7 = 12 in two rows.
    // Voucher 12 has none, and COALESCE in the procedure makes its total 0 instead of NULL.
    const struct { int beleg, anzahl, menge; } cases[] = {{10, 2, 12}, {11, 1, 2}, {12, 0, 0}};
    for (const auto& k : cases) {
        sp.paramByName(QStringLiteral("BELEG")).setAsInteger(k.beleg);
        // The same object runs repeatedly with a new input; the outputs of the run before must be
        // replaced.
        sp.execProc();
        EXPECT_EQ(sp.paramByName(QStringLiteral("ANZAHL")).asInteger(), k.anzahl) << k.beleg;
        EXPECT_EQ(sp.value(QStringLiteral("MENGE")).toInt(), k.menge) << k.beleg;
    }
    EXPECT_THROW(sp.paramByName(QStringLiteral("NOPE")), db::Error);
    // Setting a name does not check it. The error comes when the procedure is to be run.
    sp.setStoredProcName(QStringLiteral("GIBTS_NICHT"));
    EXPECT_THROW(sp.execProc(), db::Error);
}

TEST(EventAlerter, DeliversEventsPostedByAnotherConnection) {
    auto c = scratch();
    db::EventAlerter alerter(&c->db);
    alerter.setEvents({QStringLiteral("KUNDE_GEAENDERT"), QStringLiteral("BELEG_NEU")});
    QStringList got;
    QThread* thread = nullptr;
    // Notes the thread as well as the event, because handlers may touch the user interface only
    // from the main thread.
    QObject::connect(&alerter, &db::EventAlerter::eventAlert, [&](const QString& name, int count) {
        got << QStringLiteral("%1:%2").arg(name).arg(count);
        thread = QThread::currentThread();
    });
    alerter.registerEvents();
    EXPECT_TRUE(alerter.registered());
    // Lets the event loop run until enough deliveries have arrived or the time is up. Deliveries
    // need this loop, so simply sleeping would never show one. It reports no failure itself; the
    // caller checks got.
    auto waitFor = [&](int expected, int ms) {
        QElapsedTimer timer;
        timer.start();
        while (got.size() < expected && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // Firebird answers a new registration with its starting counts. These must not surface as
    // events, so the list has to stay empty for a while.
    waitFor(1, 300);
    EXPECT_TRUE(got.isEmpty()) << "nothing posted yet: " << got.join(QLatin1Char(',')).toStdString();

    testdb::Conn other(c->db.databaseName());
    auto post = [&](const char* block) { other.script({block}); }; // events go out at commit
    // Equal events within one transaction arrive as a single delivery with a count, so the doubled
    // event gives "KUNDE_GEAENDERT:2" and two deliveries are expected, not three.
    post("EXECUTE BLOCK AS BEGIN POST_EVENT 'KUNDE_GEAENDERT'; POST_EVENT 'KUNDE_GEAENDERT'; "
         "POST_EVENT 'BELEG_NEU'; END");
    waitFor(2, 10000);
    // The order in which the two names arrive is not part of the check, so the list is sorted
    // first.
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("BELEG_NEU:1"), QStringLiteral("KUNDE_GEAENDERT:2")}));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread()); // handed over from the engine's thread

    got.clear(); // listening goes on after a delivery
    post("EXECUTE BLOCK AS BEGIN POST_EVENT 'BELEG_NEU'; END");
    waitFor(1, 10000);
    EXPECT_EQ(got, QStringList{QStringLiteral("BELEG_NEU:1")});

    got.clear();
    alerter.unregisterEvents();
    EXPECT_FALSE(alerter.registered());
    post("EXECUTE BLOCK AS BEGIN POST_EVENT 'BELEG_NEU'; END");
    // Waits out the full half second when all is well, since only passing time can show that
    // nothing arrives any more.
    waitFor(1, 500);
    EXPECT_TRUE(got.isEmpty());
}
