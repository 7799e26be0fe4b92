// Clerks are database users of the server: their names reach the tables, and what they may
// use is what PUBLIC was granted.
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

using db::Sql;

namespace {

// Logs changes of an address's name as the generated change-log triggers do.
const char* const kChangeLogTrigger = R"(
CREATE OR ALTER TRIGGER TR_CHNG_ADRESSEN_U FOR ADRESSEN ACTIVE AFTER UPDATE POSITION 50 AS
DECLARE VARIABLE record_ver INTEGER;
DECLARE VARIABLE context VARCHAR(30);
DECLARE VARIABLE changelog_id INTEGER;
BEGIN
  SELECT MAX(record_ver) FROM changelog WHERE record_id = new.Adressnr AND tablename = 'Adressen'
  INTO :record_ver;
  record_ver = COALESCE(record_ver, 0) + 1;
  SELECT FIRST 1 context FROM changelog_contexts WHERE user_login = user ORDER BY context_id DESC
  INTO :context;
  changelog_id = gen_id(G_CHANGELOG_ID, 1);
  INSERT INTO changelog (changelog_id, record_id, record_ver, ChangeDate, TableName, User_Login, Context,
    Pkey_FieldName, Operation, Parent_ID)
  VALUES (:changelog_id, new.Adressnr, :record_ver, 'now', 'Adressen', user, :context, 'ADRESSNR', 'U', null);
  IF (new.Name IS DISTINCT FROM old.Name) THEN
    INSERT INTO changelog_details (changelog_id, fieldname, oldvalue, newvalue)
    VALUES (:changelog_id, 'Name', CAST(old.Name AS VARCHAR(200)), CAST(new.Name AS VARCHAR(200)));
END)";

// A copy of the fixture the server serves, open to every user, with one address and the
// change-log trigger of its name.
QString serverDatabase(const testdb::Server& s) {
    // Prepares the data in a local copy first and passes on only the finished file, so the clerk's
    // connection needs no right to create the trigger or the address.
    const QString local = testdb::copyOf();
    {
        // The inner block ends this connection before the file goes to serverCopy.
        testdb::Conn c(local);
        c.script({kChangeLogTrigger});
        c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, KUNDE) "
                             "VALUES (501, 'Nordlicht Hosting GmbH', 'Krause', 'j')"));
        // Without the commit the address and its name would be invisible to the clerk's
        // connection.
        c.tr.commit();
    }
    return testdb::serverCopy(s, local);
}

// Each test gets a database of its own on the server and a connection under the clerk's login. The
// connection is a pointer because it can only be made in SetUp, once the server is known to be
// usable.
struct ServerClerk : ::testing::Test {
    testdb::Server s = testdb::server();
    std::unique_ptr<testdb::Conn> c;
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with the connection still null.
        ASSERT_TRUE(s.ok);
        ASSERT_GE(s.user.size(), 7) << "a short name would not show the fault";
        c = std::make_unique<testdb::Conn>(s.host + QLatin1Char(':') + serverDatabase(s), s.user, s.password);
        // Process-wide setting that is separate from the login. Both have to agree, because the
        // tests compare the names found in the tables with s.user.
        GlobalSettings.UserName = s.user;
        c->tr.start();
    }
};

} // namespace

// The context is entered first, since the journal entry and the trigger pick it up at the moment
// they write. The trigger finds it through USER_LOGIN = USER: a login stored shortened would not
// match, and the logged change would lose its context.
TEST_F(ServerClerk, AContextAJournalEntryAndALoggedChangeKeepTheWholeUserName) {
    TGlobalTables g(&c->db);
    const int ctx = g.EnterChangelogContext(QStringLiteral("Beleg/Buchen"), &c->tr);
    g.AddJournalEntry(QStringLiteral("Beleg gebucht"), QStringLiteral("VOU"), 7, 2, &c->tr);
    c->run(QStringLiteral("UPDATE ADRESSEN SET NAME = 'Krause-Lindner' WHERE ADRESSNR = 501"));
    // Commits but keeps the transaction usable for the queries that follow.
    c->tr.commitRetaining();

    EXPECT_EQ(c->scalar(QStringLiteral("SELECT USER_LOGIN FROM CHANGELOG_CONTEXTS")).toString(), s.user);
    // In SQL a NULL in a concatenation makes the whole result NULL, so this one comparison also
    // fails when either part is missing.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT \"user_name\" || '|' || \"context\" FROM JOURNAL "
                                       "WHERE \"object_minorid\" = 7"))
                  .toString(),
              s.user + QStringLiteral("|Beleg/Buchen"));
    // The trigger writes the user and the context to CHANGELOG and the field with its two values
    // to CHANGELOG_DETAILS. The view brings both back in one row, here with the old name Krause
    // from the prepared address.
    EXPECT_EQ(c->scalar(QStringLiteral(
                            "SELECT USER_LOGIN || '|' || CONTEXT || '|' || FIELDNAME || '|' || OLDVALUE || "
                            "'|' || NEWVALUE FROM V_CHANGELOG WHERE RECORD_ID = 501"))
                  .toString(),
              s.user + QStringLiteral("|Beleg/Buchen|Name|Krause|Krause-Lindner"));

    g.LeaveChangelogContext(ctx, &c->tr);
    // This second context is never left, which is the state after a client has died in the middle
    // of its work.
    g.EnterChangelogContext(QStringLiteral("Rechnungslauf"), &c->tr);
    c->tr.commitRetaining();
    // Gets the connection and no transaction, so the context is committed beforehand to be visible
    // whichever transaction does the deleting.
    DeleteOwnChangelogContexts(c->db); // what a crashed client left behind
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM CHANGELOG_CONTEXTS")).toInt(), 0);
}

// USER is filled in by the server with the full login. Firebird refuses a string that is too long
// for its column instead of cutting it, so a narrow column shows up as a db::Error on the insert.
TEST_F(ServerClerk, EveryColumnThatNamesTheClerkHoldsTheWholeName) {
    struct Case {
        const char *table, *column, *key;
        // Both strings begin with their own comma, because they are appended directly. For
        // EIGENES_SQL the statement becomes INSERT INTO EIGENES_SQL (SQL_ID, ANGELEGT_VON,
        // BEZEICHNUNG) VALUES (900, USER, 'Offene Posten').
        const char* more = ""; // further columns the row needs, and their values
        const char* moreValues = "";
    };
    // The names of FIBU_EXPORT carry their quotes with them, since Firebird would otherwise read
    // them in upper case and not find the columns.
    const Case cases[] = {
        {"RECHNUNGSLAEUFE", "SACHBEARBEITER", "RECHNUNGSLAUFID"},
        {"MAHNLAEUFE", "SACHBEARBEITER", "MAHNLAUFID"},
        {"KREDITKARTENMAILINGS", "SACHBEARBEITER", "MAILINGID"},
        {"PROGRAMMBENUTZER", "BENUTZER", "BENUTZERID"},
        {"EMAIL_AUSGANG", "SACHBEARBEITER", "EMAILID"},
        {"EIGENES_SQL", "ANGELEGT_VON", "SQL_ID", ", BEZEICHNUNG", ", 'Offene Posten'"},
        {"FIBU_EXPORT", "\"user_name\"", "\"fibu_export_id\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        const QString table = QLatin1String(k.table), column = QLatin1String(k.column),
                      key = QLatin1String(k.key);
        // Caught per table, so one column that is too narrow does not keep the remaining tables
        // from being checked.
        try {
            c->run(QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (900, USER%5)")
                       .arg(table, key, column, QLatin1String(k.more), QLatin1String(k.moreValues)));
            EXPECT_EQ(c->scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 900").arg(column, table, key))
                          .toString(),
                      s.user);
        } catch (const db::Error& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }

    // The lock procedures know the holder by the whole name.
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT RESULT FROM SP_LOCK_RECORD('ADRESSEN', '501')")).toString(),
              QStringLiteral("j"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT BENUTZER FROM LOCKS WHERE KEYFIELD = '501'")).toString(),
              s.user);
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT RESULT FROM SP_LOCK_RECORD('ADRESSEN', '501')")).toString(),
              QStringLiteral("j"))
        << "the clerk's own lock is no conflict";
    // One unlock is enough after two successful lock calls: the table has to be empty afterwards.
    c->run(QStringLiteral("EXECUTE PROCEDURE SP_UNLOCK_RECORD('ADRESSEN', '501')"));
    EXPECT_EQ(c->scalar(QStringLiteral("SELECT COUNT(*) FROM LOCKS")).toInt(), 0);
}

// A plain user's PSQL that names an exception needs USAGE on it.
TEST_F(ServerClerk, EveryExceptionOfTheSchemaMayBeRaisedByAPlainUser) {
    ASSERT_EQ(c->scalar(QStringLiteral("SELECT TRIM(CURRENT_ROLE) FROM RDB$DATABASE")).toString(),
              QStringLiteral("NONE"))
        << "an administrator would pass without the grants";
    Sql q(&c->db, &c->tr);
    // Leaves out the system's own exceptions. TRIM removes the blanks that pad the name, which is
    // put into a statement below.
    q.setSql(QStringLiteral("SELECT TRIM(RDB$EXCEPTION_NAME), RDB$MESSAGE FROM RDB$EXCEPTIONS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"));
    q.execute();
    QList<QPair<QString, QString>> exceptions;
    while (q.next())
        exceptions << qMakePair(q.value(0).toString(), q.value(1).toString());
    // The list is read completely and the cursor closed before the first block runs, so no failing
    // statement meets an open query.
    q.close();
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_GE(exceptions.size(), 4);
    for (const auto& [name, message] : exceptions) {
        SCOPED_TRACE(name.toStdString());
        try {
            // The block runs with the rights of the connected user, unlike a procedure that was
            // granted rights of its own. The name goes in unquoted and so has to be stored in
            // upper case.
            c->run(QStringLiteral("EXECUTE BLOCK AS BEGIN EXCEPTION %1; END").arg(name));
            ADD_FAILURE() << "nothing was raised";
        } catch (const db::Error& e) {
            // A missing USAGE right raises a db::Error too, but with a text about permissions.
            // Only the exception's own message proves that it was really raised.
            EXPECT_TRUE(e.message().contains(message)) << e.message().toStdString();
        }
    }
}
