/*
 * Checks the program's shared helpers against fixed tables of expected values and, where SQL,
 * rights or locks matter, against a real server. The pure functions run row by row with non-fatal
 * expectations, so one bad row does not hide the rest. The server tests each take a fresh copy of
 * the database, insert their own rows and open further connections to it when a second user or
 * workstation is needed. Two things outlive a single test, the global settings and the list of
 * read-only tables, so the code that touches them puts them back or fills them anew.
 */
#include "core/uGlobalSettings.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Error.h"
#include "platform/db/Sql.h"
#include "platform/db/Text.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

using db::Sql;

namespace {

// Literals here carry umlauts as UTF-8 bytes, so they are decoded explicitly before being compared
// with or passed as a QString.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// A fresh copy of the schema database, attached as SYSDBA with the main transaction's settings.
struct Copy {
    // Members are initialised in the order of declaration, and conn is built from path, so path
    // must stay first.
    QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> conn = std::make_unique<testdb::Conn>(path);
    db::Database& db() { return conn->db; }
};

} // namespace

// ---- Numbers, dates and folders ------------------------------------------------------------

TEST(RoundTo2, HalvesGoToTheEvenNeighbourAndNegativesMirror) {
    // Counted in hundredths, 0.125 is 12.5 and goes to the even 12, while 0.375 is 37.5 and goes
    // to the even 38. The negative rows give the same amounts with the sign turned. The row -0.005
    // accepts a negative zero as well, because the comparison treats both zeros as equal.
    const struct {
        double in, out;
    } cases[] = {
        {0.125, 0.12},
        {0.375, 0.38},
        {-0.125, -0.12},
        {-0.375, -0.38},
        {0.015, 0.02},
        {0.045, 0.04},
        {12.345, 12.34},
        {0.135, 0.14},
        {0.005, 0.0},
        {-0.005, 0.0},
        {63.0, 63.0},
        {-63.004, -63.0},
        {1234.5678, 1234.57},
        {-1234.5678, -1234.57},
        {0.0, 0.0},
        // stored just below the half (100.49999999999999, 28.499999999999996): they follow that form
        {1.005, 1.0},
        {0.285, 0.28},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last binary place, so a result such as 0.14 need
    // not have the very same bits as the literal.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo2(c.in), c.out) << "RoundTo2(" << c.in << ")";
}

TEST(PaymentIntervalMonths, CodesZeroToEightAndAnyOther) {
    // A code outside 0 to 8 gives 0 months instead of an error. BillingPeriodEnd refuses that 0,
    // so an unknown code is caught there at the latest.
    const struct {
        int code, months;
    } cases[] = {{0, 1},  {1, 2},  {2, 3},  {3, 6}, {4, 12}, {5, 24},
                 {6, 36}, {7, 48}, {8, 60}, {9, 0}, {-1, 0}, {100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PaymentIntervalMonths(c.code), c.months) << "code " << c.code;
}

TEST(BillingPeriodEnd, EndsTheDayBeforeTheAnchorDayRecurs) {
    // The start gives the month to count from and the anchor the day of the month. One month from
    // 15 February with anchor day 15 leads to 15 March, so the period ends on 14 March. When the
    // target month lacks the anchor day, the recurrence moves to the first of the next month: for
    // 31 January that is 1 March, and the period ends on 28 February.
    const struct {
        int months;
        QDate start, anchor, end;
    } cases[] = {
        {1, QDate(2005, 2, 15), QDate(2005, 1, 15), QDate(2005, 3, 14)},
        {1, QDate(2005, 1, 15), QDate(2005, 1, 15), QDate(2005, 2, 14)},
        {1, QDate(2005, 1, 31), QDate(2005, 1, 31), QDate(2005, 2, 28)}, // recurrence on 1 March
        {2, QDate(2005, 1, 31), QDate(2005, 1, 31), QDate(2005, 3, 30)},
        {3, QDate(2005, 1, 1), QDate(2005, 1, 1), QDate(2005, 3, 31)},
        {1, QDate(2004, 1, 30), QDate(2004, 1, 30), QDate(2004, 2, 29)}, // leap year, day 30 missing
        {1, QDate(2005, 4, 1), QDate(2005, 1, 31), QDate(2005, 4, 30)},  // April has no 31st
        {12, QDate(2005, 3, 1), QDate(2004, 3, 1), QDate(2006, 2, 28)},
        {60, QDate(2005, 1, 15), QDate(2005, 1, 15), QDate(2010, 1, 14)},
        // the last billed day passed as start comes back unchanged
        {1, QDate(2005, 2, 14), QDate(2005, 1, 15), QDate(2005, 2, 14)},
    };
    // The message names months, start and anchor, since the end dates alone would not tell which
    // row failed.
    for (const auto& c : cases)
        EXPECT_EQ(BillingPeriodEnd(c.months, c.start, c.anchor), c.end)
            << c.months << " Monate ab " << c.start.toString(Qt::ISODate).toStdString() << ", Anker "
            << c.anchor.toString(Qt::ISODate).toStdString();
}

TEST(BillingPeriodEnd, NoMonthsIsRefusedWithAGermanMessage) {
    // PaymentIntervalMonths(9) returns 0 and is passed on as a caller would do it, which ties the
    // "unknown code" result to the refusal here.
    for (int months : {0, -1, PaymentIntervalMonths(9)}) {
        // EXPECT_THROW would check only the type. The text matters too, so the exception is caught
        // by hand, and reaching the line after the call counts as a failure.
        try {
            BillingPeriodEnd(months, QDate(2005, 1, 1), QDate(2005, 1, 1));
            ADD_FAILURE() << "no error for " << months << " months";
        } catch (const EBillingPeriodError& e) {
            EXPECT_TRUE(e.message().contains(u8("mindestens einen Monat"))) << e.message().toStdString();
        }
    }
    // A default QDate is invalid. A missing start and a missing anchor are each refused with the
    // same exception type as a bad month count.
    EXPECT_THROW(BillingPeriodEnd(1, QDate(), QDate(2005, 1, 1)), EBillingPeriodError);
    EXPECT_THROW(BillingPeriodEnd(1, QDate(2005, 1, 1), QDate()), EBillingPeriodError);
}

TEST(FormatIsoDate, YearMonthDayWithLeadingZeros) {
    EXPECT_EQ(FormatIsoDate(QDate(2005, 1, 31)), u8("2005-01-31"));
    EXPECT_EQ(FormatIsoDate(QDate(2024, 2, 29)), u8("2024-02-29"));
    // The year is filled up to four digits, so 999 becomes 0999 and the text keeps its ten
    // characters.
    EXPECT_EQ(FormatIsoDate(QDate(999, 12, 1)), u8("0999-12-01"));
}

TEST(AbsoluteDirectory, RelativeSettingsLieInTheProgramFolder) {
    // GlobalSettings is shared by the whole process. Both fields are saved before SetExeDir runs
    // and written back at the end, or later tests would work with the folder set here.
    const QString previousExeDir = GlobalSettings.ExeDir, previousIni = GlobalSettings.IniPath;
    SetExeDir(GlobalSettings, u8("/opt/quandrel"));
    // Backslashes become slashes and the result ends in exactly one slash, whether or not the
    // setting had one. A drive letter, a leading slash or backslash and a \\server\share path
    // count as absolute on every platform; anything else is put behind the program folder. An
    // empty setting yields the program folder itself.
    const struct {
        const char *setting, *path;
    } cases[] = {
        {"Reports", "/opt/quandrel/Reports/"},
        {"Reports\\", "/opt/quandrel/Reports/"},
        {"Reports\\Übersicht", "/opt/quandrel/Reports/Übersicht/"},
        {"", "/opt/quandrel/"},
        {"\\\\srv\\share", "//srv/share/"},
        {"d:\\x\\", "d:/x/"},
        {"\\daten", "/daten/"},
        {"/var/lib/quandrel", "/var/lib/quandrel/"},
        {"/var/lib/quandrel/", "/var/lib/quandrel/"},
    };
    // These checks must stay non-fatal: an ASSERT would leave the test before the two restoring
    // lines below.
    for (const auto& c : cases)
        EXPECT_EQ(AbsoluteDirectory(u8(c.setting)), u8(c.path)) << c.setting;
    GlobalSettings.ExeDir = previousExeDir;
    GlobalSettings.IniPath = previousIni;
}

// ---- Search and query text -----------------------------------------------------------------

TEST(UpperCaseForSearch, LatinOneLettersBecomeCapitalsAndSharpSStays) {
    // A general Unicode upper-casing would turn ß into SS and µ into a Greek capital. The search
    // text would then no longer match what the server makes of the column, and its length would
    // change.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Müller", "MÜLLER"},
        {"mül", "MÜL"},
        {"straße", "STRAßE"},
        {"äöü ÄÖÜ", "ÄÖÜ ÄÖÜ"},
        {"àéîõøåæçðñþ", "ÀÉÎÕØÅÆÇÐÑÞ"},
        {"µ ÷", "µ ÷"},         // no capital in Latin-1, not a letter
        {"ÿ", "Y"},             // as DE_DE upper-cases it
        {"œ š ž €", "œ š ž €"}, // Windows-1252 only: the server's UPPER leaves them
        {"o'neil-42", "O'NEIL-42"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpperCaseForSearch(u8(c.in)), u8(c.out)) << c.in;
}

TEST(BuildStartingWithCondition, PairsInOrderWithQuotesDoubled) {
    // Without case sensitivity both sides are raised, the column by UPPER and the text before it
    // is quoted. The text '';-- holds two quotes; doubled they are four, and with the opening one
    // five stand before the semicolon. An empty list gives an empty condition, but an empty search
    // text still gives a full STARTING WITH term.
    const struct {
        SearchConditions pairs;
        bool caseSensitive;
        const char* condition;
    } cases[] = {
        {{}, false, ""},
        {{{u8("NAME"), u8("O'Neil")}}, false, "(UPPER(NAME) STARTING WITH 'O''NEIL')"},
        {{{u8("NAME"), u8("O'Neil")}}, true, "(NAME STARTING WITH 'O''Neil')"},
        {{{u8("NAME"), u8("mül")}, {u8("ORT"), u8("Köln")}},
         false,
         "(UPPER(NAME) STARTING WITH 'MÜL') AND (UPPER(ORT) STARTING WITH 'KÖLN')"},
        {{{u8("FIRMA"), u8("'';--")}}, true, "(FIRMA STARTING WITH ''''';--')"},
        {{{u8("NAME"), QString()}}, false, "(UPPER(NAME) STARTING WITH '')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildStartingWithCondition(c.pairs, c.caseSensitive), u8(c.condition)) << c.condition;
}

TEST(SetWhereClause, ReplacesInsertsOrRemovesTheWhereClause) {
    // Each list is a query as lines. An old clause is replaced from its "where" up to the "order
    // by", including the line break between them, which is why the new clause and the "order by"
    // end up on one line. An empty condition removes the clause altogether.
    const struct {
        QStringList sql;
        const char* condition;
        QStringList expected;
    } cases[] = {
        // no where, an order by: the clause and CR LF go right before it
        {{u8("select * from ADRESSEN"), u8("order by NAME")},
         "x = 1",
         {u8("select * from ADRESSEN"), u8("where (x = 1)"), u8("order by NAME")}},
        {{u8("select * from ADRESSEN"), u8("order by NAME")},
         "",
         {u8("select * from ADRESSEN"), u8("order by NAME")}},
        // an old where before the order by: replaced, no blank before the order by
        {{u8("select * from ADRESSEN"), u8("where NAME = 'a'"), u8("order by NAME")},
         "x = 1",
         {u8("select * from ADRESSEN"), u8("where (x = 1)order by NAME")}},
        {{u8("select * from ADRESSEN"), u8("where NAME = 'a'"), u8("order by NAME")},
         "",
         {u8("select * from ADRESSEN"), u8("order by NAME")}},
        // neither: appended on a line of its own
        {{u8("select * from ADRESSEN")}, "x = 1", {u8("select * from ADRESSEN"), u8("where (x = 1)")}},
        {{u8("select * from ADRESSEN")}, "", {u8("select * from ADRESSEN")}},
        // a where up to the end
        {{u8("select * from ADRESSEN"), u8("WHERE A = 1 and B = 2")},
         "C = 3",
         {u8("select * from ADRESSEN"), u8("where (C = 3)")}},
        {{u8("select * from ADRESSEN"), u8("Where A = 1")}, "", {u8("select * from ADRESSEN")}},
        // any case
        {{u8("SELECT * FROM T"), u8("WHERE A = 1"), u8("ORDER BY A")},
         "B = 2",
         {u8("SELECT * FROM T"), u8("where (B = 2)ORDER BY A")}},
        // a column NOWHERE is taken for the start of the where clause
        {{u8("select NOWHERE, NAME from T"), u8("order by NAME")},
         "x = 1",
         {u8("select NOwhere (x = 1)order by NAME")}},
        // a where behind the first order by is not seen
        {{u8("select * from T order by NAME"), u8("-- where")},
         "x = 1",
         {u8("select * from T where (x = 1)"), u8("order by NAME"), u8("-- where")}},
        // "order" and "by" on two lines still end the clause
        {{u8("select * from T"), u8("order"), u8("by NAME")},
         "x = 1",
         {u8("select * from T"), u8("where (x = 1)"), u8("order"), u8("by NAME")}},
    };
    for (const auto& c : cases) {
        // SetWhereClause changes the list it is given, so it gets a copy; the untouched original
        // is still needed for the message.
        QStringList sql = c.sql;
        SetWhereClause(sql, u8(c.condition));
        EXPECT_EQ(sql, c.expected) << sql.join(u8(" | ")).toStdString() << "  from  "
                                   << c.sql.join(u8(" | ")).toStdString() << "  with  " << c.condition;
    }
}

TEST(SetWhereClause, RewrittenQueriesRunOnTheServer) {
    Copy copy;
    // Zander goes in first although Ahrens is expected first, so the result also shows that the
    // "order by" survived the rewriting.
    copy.conn->script({"INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-501, 'Zander')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-502, 'Ahrens')"});
    // Replacing this clause leaves "order by" directly behind the closing bracket without a blank.
    // Only running the query shows that the server accepts that.
    QStringList sql{u8("select NAME from ADRESSEN"), u8("where ADRESSNR = -1"), u8("order by NAME")};
    SetWhereClause(sql, u8("ADRESSNR in (-501, -502)"));
    Sql q(&copy.db());
    q.setSql(sql.join(u8("\r\n")));
    q.execute();
    QStringList names;
    while (q.next())
        names << q.asString(u8("NAME"));
    EXPECT_EQ(names, (QStringList{u8("Ahrens"), u8("Zander")}));
}

// Searches go to the server as UPPER(column) STARTING WITH the upper-cased text: both sides
// must agree, or an umlaut search finds nothing.
TEST(UpperCaseForSearch, StartingWithFindsUmlautNamesOnTheServer) {
    Copy copy;
    // Muller and Mueller are decoys: neither may turn up under "mül". Likewise "straß" may find
    // only Straßer and "stras" only Strasser, so ß and ss stay distinct.
    copy.conn->script({"INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-1, 'Müller')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-2, 'MÜLLER GmbH')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-3, 'Muller')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-4, 'Mueller')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-5, 'Straßer')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-6, 'Strasser')",
                       "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-7, 'O''Neil')"});
    const struct {
        const char* typed;
        QList<int> found;
    } cases[] = {
        {"mül", {-2, -1}}, {"MÜLLER", {-2, -1}}, {"straß", {-5}}, {"stras", {-6}}, {"o'n", {-7}},
    };
    for (const auto& c : cases) {
        Sql q(&copy.db());
        // The test's own rows have negative numbers, and this filter keeps other rows out of the
        // result. Ascending order puts -2 before -1, as in the expected lists.
        q.setSql(u8("SELECT ADRESSNR FROM ADRESSEN WHERE ADRESSNR < 0 AND ") +
                 BuildStartingWithCondition({{u8("NAME"), u8(c.typed)}}, false) + u8(" ORDER BY ADRESSNR"));
        q.execute();
        QList<int> found;
        while (q.next())
            found << q.asInt(u8("ADRESSNR"));
        EXPECT_EQ(found, c.found) << c.typed;
    }
}

TEST(UpperCaseForSearch, AgreesWithTheServersUpperForEveryCharacter) {
    Copy copy;
    QString all; // every character the connection can send, blank to ÿ
    // The counter is an int because a char could not run past 0xFF and end the loop.
    for (int b = 0x20; b <= 0xFF; ++b) {
        const char byte = char(b);
        const QString c = db::fromWire(&byte, 1);
        // An unassigned byte comes back as the code point of the same value, whereas an assigned
        // one such as 0x80 becomes €, far above that range. That difference is what the test uses
        // to skip the gaps.
        if (b >= 0x80 && b < 0xA0 && c.at(0).unicode() == char16_t(b)) continue; // unassigned in 1252
        all += c;
    }
    // 0x20 to 0xFF are 224 bytes, and five of them are unassigned, which leaves 219. The later
    // comparisons go by position, so a wrong set has to stop the test here.
    ASSERT_EQ(all.size(), 219);
    const QString ours = UpperCaseForSearch(all);
    // Where ours differs from the server's UPPER, as "character:ours/server".
    auto differences = [&](const char* collation) {
        Sql q(&copy.db());
        // The cast gives the parameter a type and character set, and the collation put in for %1
        // decides how UPPER treats each letter. RDB$DATABASE holds a single row, so the query
        // returns one value.
        q.setSql(
            u8("SELECT UPPER(CAST(:T AS VARCHAR(300) CHARACTER SET ISO8859_1) COLLATE %1) FROM RDB$DATABASE")
                .arg(u8(collation)));
        q.setString(u8("T"), all);
        q.execute();
        // A fatal assertion cannot be used in a lambda that returns a value. The checks go on
        // after a failure, so the loop below is bounded by both lengths.
        EXPECT_TRUE(q.next());
        const QString server = q.value(0).toString();
        EXPECT_EQ(server.size(), all.size());
        QStringList out;
        for (qsizetype i = 0; i < all.size() && i < server.size(); ++i)
            if (ours.at(i) != server.at(i))
                out << QString(all.at(i)) + u8(":") + ours.at(i) + u8("/") + server.at(i);
        return out.join(u8(" "));
    };
    // An empty string means that no character differs.
    EXPECT_EQ(differences("DE_DE"), QString());
    // Without collation the server keeps ÿ; DE_DE, the collation of names, makes it Y.
    EXPECT_EQ(differences("ISO8859_1"), u8("ÿ:Y/ÿ"));
    // And a real column: UPPER(ADRESSEN.NAME), VARCHAR(50) DE_DE, of the whole set.
    for (int part = 0; part * 50 < all.size(); ++part)
        copy.conn->run(u8("INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (:NR, :NAME)"),
                       {{u8("NR"), -1 - part}, {u8("NAME"), all.mid(part * 50, 50)}});
    // The 219 characters lie in five rows, numbered -1 to -5, the last with 19 characters. Sorting
    // downwards puts -1 first, so joining the rows without a separator restores the original
    // order.
    EXPECT_EQ(copy.conn
                  ->scalar(u8("SELECT LIST(UPPER(NAME), '') FROM (SELECT NAME FROM ADRESSEN "
                              "WHERE ADRESSNR < 0 ORDER BY ADRESSNR DESC)"))
                  .toString(),
              ours);
}

// ---- Generators and statements -------------------------------------------------------------

TEST(GenId, StepZeroReadsStepOneDraws) {
    Copy copy;
    // The generator's value in the copy is not assumed; the later checks count from what is read
    // here.
    const int current = GenId(copy.db(), u8("G_ADRESSNR"), 0);
    EXPECT_EQ(GenId(copy.db(), u8("G_ADRESSNR"), 0), current); // reading changes nothing
    EXPECT_EQ(GenId(copy.db(), u8("G_ADRESSNR"), 1), current + 1);
    EXPECT_EQ(GenId(copy.db(), u8("G_ADRESSNR"), 1), current + 2);
    // generators stand outside transactions: another workstation sees the value at once
    testdb::Conn other(copy.path);
    EXPECT_EQ(GenId(other.db, u8("G_ADRESSNR"), 0), current + 2);
    // Rolling back does not return the two numbers drawn. Numbers taken by an abandoned
    // transaction are lost, so gaps are normal.
    copy.conn->tr.rollback();
    EXPECT_EQ(GenId(copy.db(), u8("G_ADRESSNR"), 0), current + 2);
}

TEST(GenId, UnknownOrMalformedGeneratorsRaise) {
    Copy copy;
    EXPECT_THROW(GenId(copy.db(), u8("G_GIBTESNICHT"), 1), db::Error);
    // A name that is more than an identifier has to end in an error as well.
    EXPECT_THROW(GenId(copy.db(), u8("G_ADRESSNR, 1) FROM RDB$DATABASE UNION SELECT 1"), 0), db::Error);
}

TEST(DeleteVoucherPositions, RemovesThePositionsOfOneVoucherOnly) {
    Copy copy;
    copy.conn->script({"INSERT INTO BELEGE (BELEGNR) VALUES (-11)",
                       "INSERT INTO BELEGE (BELEGNR) VALUES (-12)",
                       "INSERT INTO BELEGPOSITIONEN (BELEGNR, BEZEICHNUNG) VALUES (-11, 'a')",
                       "INSERT INTO BELEGPOSITIONEN (BELEGNR, BEZEICHNUNG) VALUES (-11, 'b')",
                       "INSERT INTO BELEGPOSITIONEN (BELEGNR, BEZEICHNUNG) VALUES (-12, 'c')"});
    // Voucher -12 has a position of its own, so a deletion that ignored the number would show up
    // in the second check.
    DeleteVoucherPositions(copy.db(), -11);
    copy.conn->tr.commit();
    EXPECT_EQ(copy.conn->scalar(u8("SELECT COUNT(*) FROM BELEGPOSITIONEN WHERE BELEGNR = -11")).toInt(), 0);
    EXPECT_EQ(
        copy.conn->scalar(u8("SELECT LIST(BEZEICHNUNG) FROM BELEGPOSITIONEN WHERE BELEGNR = -12")).toString(),
        u8("c"));
}

TEST(DeleteOwnChangelogContexts, RemovesOnlyTheRowsOfTheLoggedInUser) {
    Copy copy;
    copy.conn->script(
        {"INSERT INTO CHANGELOG_CONTEXTS (CONTEXT, USER_LOGIN) VALUES ('Rechnungslauf', 'SYSDBA')",
         "INSERT INTO CHANGELOG_CONTEXTS (CONTEXT, USER_LOGIN) VALUES ('Mahnlauf', 'SYSDBA')",
         "INSERT INTO CHANGELOG_CONTEXTS (CONTEXT, USER_LOGIN) VALUES ('Import', 'KLAUS')",
         "GRANT SELECT, DELETE ON CHANGELOG_CONTEXTS TO KLAUS"});
    // LIST over no rows gives NULL, not an empty text, which is what the last check of this test
    // relies on.
    const QString remaining = u8("SELECT LIST(USER_LOGIN) FROM CHANGELOG_CONTEXTS");
    DeleteOwnChangelogContexts(copy.db());
    copy.conn->tr.commit();
    EXPECT_EQ(copy.conn->scalar(remaining).toString(), u8("KLAUS"));

    // KLAUS has only the two rights granted above, so this also shows that an ordinary user can
    // clear his own rows.
    testdb::Conn klaus(copy.path, u8("KLAUS"));
    DeleteOwnChangelogContexts(klaus.db);
    // Without this commit the other connection would still see the row of KLAUS.
    klaus.tr.commit();
    EXPECT_TRUE(copy.conn->scalar(remaining).isNull());
}

TEST(CustomerReads, FlagsAndAddressesOfOneRow) {
    Copy copy;
    copy.conn->script(
        {"INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, NICHT_INTERVALLABRECHNEN, HAT_RABATTE, EMAIL, "
         "BELEG_EMAILADRESSE) VALUES (-21, 90021, 'j', 'n', 'info@baeckerei-koehler.de', "
         "'rechnung@baeckerei-koehler.de')",
         "INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, NICHT_INTERVALLABRECHNEN, HAT_RABATTE) "
         "VALUES (-22, 90022, 'n', 'j')"});
    // Both flags start as the opposite of what is expected, so the call must write each of them
    // for the checks to pass.
    bool f1 = false, f2 = true;
    ReadCustomerFlags(copy.db(), f1, f2, u8("ADRESSNR"), u8("NICHT_INTERVALLABRECHNEN"), u8("HAT_RABATTE"),
                      -21);
    EXPECT_TRUE(f1);
    EXPECT_FALSE(f2);
    // The key column is chosen by name: here the customer number finds the second row, whose flags
    // are the reverse of the first.
    ReadCustomerFlags(copy.db(), f1, f2, u8("KUNDENNR"), u8("NICHT_INTERVALLABRECHNEN"), u8("HAT_RABATTE"),
                      90022);
    EXPECT_FALSE(f1);
    EXPECT_TRUE(f2);
    // Set to true first, so that the missing customer must actively clear them and no old value
    // can pass for a result.
    f1 = f2 = true;
    ReadCustomerFlags(copy.db(), f1, f2, u8("ADRESSNR"), u8("NICHT_INTERVALLABRECHNEN"), u8("HAT_RABATTE"),
                      -99);
    EXPECT_FALSE(f1); // no such customer
    EXPECT_FALSE(f2);

    // A stored 'j' counts as set and 'n' as not set; a missing row counts as not set and raises no
    // error.
    EXPECT_TRUE(IsCustomerFlagSet(copy.db(), -21, u8("ADRESSNR"), u8("NICHT_INTERVALLABRECHNEN")));
    EXPECT_FALSE(IsCustomerFlagSet(copy.db(), -21, u8("ADRESSNR"), u8("HAT_RABATTE")));
    EXPECT_FALSE(IsCustomerFlagSet(copy.db(), -99, u8("ADRESSNR"), u8("HAT_RABATTE")));

    // The last argument chooses the column: false reads EMAIL, true reads BELEG_EMAILADRESSE.
    EXPECT_EQ(GetCustomerEmail(copy.db(), u8("ADRESSNR"), -21, false), u8("info@baeckerei-koehler.de"));
    EXPECT_EQ(GetCustomerEmail(copy.db(), u8("KUNDENNR"), 90021, true), u8("rechnung@baeckerei-koehler.de"));
    // Both address columns are NULL in this row. The comparison holds for a null and for an empty
    // QString alike, so callers should test for emptiness.
    EXPECT_EQ(GetCustomerEmail(copy.db(), u8("ADRESSNR"), -22, true), QString());

    // A missing row is a normal answer, but a column that does not exist, or text that is no
    // column name, raises an error.
    EXPECT_THROW(IsCustomerFlagSet(copy.db(), -21, u8("ADRESSNR"), u8("GIBTESNICHT")), db::Error);
    EXPECT_THROW(IsCustomerFlagSet(copy.db(), -21, u8("ADRESSNR = ADRESSNR OR 1"), u8("HAT_RABATTE")),
                 db::Error);
}

// ---- Privileges ----------------------------------------------------------------------------

TEST(ReadOnlyTables, TablesWithoutUpdateRightAreListed) {
    Copy copy;
    copy.conn->script({"GRANT SELECT ON ADRESSEN TO LESER", "GRANT SELECT, UPDATE ON BELEGE TO LESER",
                       "GRANT UPDATE ON COUNTRIES TO LESER", "GRANT SELECT ON V_CHANGELOG TO LESER",
                       "GRANT SELECT, UPDATE ON ADRESSEN TO PUBLIC"});
    testdb::Conn leser(copy.path, u8("LESER"));
    // IsTableReadOnly takes no connection and answers from the list filled last. The list must
    // therefore be loaded for the right user before anything is asked.
    LoadReadOnlyTables(leser.db, u8("LESER"));
    const struct {
        const char* table;
        bool readOnly;
    } cases[] = {
        {"ADRESSEN", true}, // select only; what PUBLIC may is not counted
        {"adressen", true},        {"Adressen", true},   {"BELEGE", false},
        {"belege", false},         {"COUNTRIES", false}, // update without select
        {"BELEGPOSITIONEN", true},                       // nothing granted
        {"V_CHANGELOG", false},                          // a view, not listed
        {"RDB$RELATIONS", false},                        // a system table, not listed
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTableReadOnly(u8(c.table)), c.readOnly) << c.table;

    // The rights behind the list hold on the server for that user.
    EXPECT_EQ(leser.run(u8("UPDATE BELEGE SET BELEGNR = BELEGNR WHERE 1 = 0")), 0);
    EXPECT_THROW(leser.run(u8("UPDATE BELEGPOSITIONEN SET BELEGNR = BELEGNR")), db::Error);

    // A new fill starts empty.
    LoadReadOnlyTables(copy.db(), u8("SYSDBA"));
    // Both tables were listed for LESER a moment ago, so a fill that only added names would fail
    // here.
    EXPECT_FALSE(IsTableReadOnly(u8("ADRESSEN")));
    EXPECT_FALSE(IsTableReadOnly(u8("BELEGPOSITIONEN")));
}

// ---- Locks ---------------------------------------------------------------------------------

namespace {
// Two workstations on one database file, each with its own no-wait main transaction.
struct TwoWorkstations {
    // The order matters: copy opens the database first, a is only another name for its connection,
    // and b opens the same file by its path.
    Copy copy;
    testdb::Conn& a = *copy.conn;
    testdb::Conn b{copy.path};
    TwoWorkstations() {
        // The rows must be committed before b can see and lock them.
        copy.conn->script({"INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-31, 'Köhler')",
                           "INSERT INTO ADRESSEN (ADRESSNR, NAME) VALUES (-32, 'Brandt')"});
    }
};
} // namespace

TEST(Locks, ASecondWorkstationIsRefusedARecordAnotherHolds) {
    TwoWorkstations w;
    EXPECT_TRUE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")));
    EXPECT_TRUE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31"))); // one's own lock again
    EXPECT_FALSE(LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")));
    EXPECT_TRUE(LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-32"))); // another row is free
    // A true result therefore does not prove that the record exists.
    EXPECT_TRUE(LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-99"))); // no row, nothing to hold
    EXPECT_TRUE(w.b.tr.inTransaction()); // a refusal leaves the other locks of b in place
    // The refusal shows that b still holds -32 after being turned down for -31.
    EXPECT_FALSE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-32")));

    EXPECT_TRUE(UnlockRecord(w.a.db, u8("ADRESSEN"), u8("-31")));
    EXPECT_TRUE(LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")));
    // Only -31 is named, but the unlock commits the transaction of b and with it gives up -32 too.
    // That is why a gets -32 on the next line.
    EXPECT_TRUE(UnlockRecord(w.b.db, u8("ADRESSEN"), u8("-31")));
    EXPECT_TRUE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-32")));

    // The recorder has to exist before the message is shown. LockRecord itself only returns false;
    // telling the user is left to the caller.
    testdb::DialogRecorder dialogs;
    if (!LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-32"))) ShowRecordLocked();
    // If the lock were granted, no dialog would be recorded. The check is fatal because the first
    // entry is read next.
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, u8("Datensatz wird gerade von einem anderen Benutzer bearbeitet!"));
    EXPECT_EQ(dialogs.asked[0].type, vcl::MsgDlgType::Information);
    EXPECT_EQ(dialogs.asked[0].buttons, vcl::MsgDlgButtons(vcl::mbOK));
}

TEST(Locks, ATableLockNeedsEveryRow) {
    TwoWorkstations w;
    // One row held by a is enough to refuse b the whole table, although -32 is free.
    ASSERT_TRUE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")));
    testdb::DialogRecorder dialogs;
    if (!LockTable(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"))) ShowTableLocked();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, u8("Tabelle ist durch einen anderen Benutzer geperrt!"));
    EXPECT_EQ(dialogs.asked[0].type, vcl::MsgDlgType::Information);

    EXPECT_TRUE(UnlockRecord(w.a.db, u8("ADRESSEN"), u8("-31")));
    EXPECT_TRUE(LockTable(w.b.db, u8("ADRESSEN"), u8("ADRESSNR")));
    // Nobody locked -32 singly; the table lock of b covers it, and a second table lock is refused
    // for the same reason.
    EXPECT_FALSE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-32")));
    EXPECT_FALSE(LockTable(w.a.db, u8("ADRESSEN"), u8("ADRESSNR")));
    EXPECT_TRUE(UnlockTable(w.b.db, u8("ADRESSEN")));
    EXPECT_TRUE(LockTable(w.a.db, u8("ADRESSEN"), u8("ADRESSNR")));
}

TEST(Locks, UnlockCommitsEveryPendingChangeAndKeepsTheTransaction) {
    TwoWorkstations w;
    // Only -31 is locked, while the second update changes -32. The unlock nevertheless makes both
    // changes permanent, so unfinished work must not be pending when a record is unlocked.
    ASSERT_TRUE(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")));
    w.a.run(u8("UPDATE ADRESSEN SET NAME = 'Köhler-Weiß' WHERE ADRESSNR = -31"));
    w.a.run(u8("UPDATE ADRESSEN SET NAME = 'Brandt & Söhne' WHERE ADRESSNR = -32"));
    // Sorted by number, -32 comes before -31, so Brandt stands in front of Köhler.
    const QString names =
        u8("SELECT LIST(NAME, '/') FROM (SELECT NAME FROM ADRESSEN WHERE ADRESSNR IN (-31, -32) "
           "ORDER BY ADRESSNR)");
    // Until the commit b reads the old names, and it does so without waiting or failing.
    EXPECT_EQ(w.b.scalar(names).toString(), u8("Brandt/Köhler"));
    EXPECT_TRUE(UnlockRecord(w.a.db, u8("ADRESSEN"), u8("-31")));
    EXPECT_TRUE(w.a.tr.inTransaction());
    EXPECT_EQ(w.b.scalar(names).toString(), u8("Brandt & Söhne/Köhler-Weiß"));
}

TEST(Locks, ErrorsOtherThanAConflictRise) {
    TwoWorkstations w;
    // False is kept for a record held by someone else. If other errors also gave false, the user
    // would be told of another user who does not exist.
    EXPECT_THROW(LockRecord(w.a.db, u8("GIBTESNICHT"), u8("ID"), u8("1")), db::Error);
    EXPECT_THROW(LockRecord(w.a.db, u8("ADRESSEN"), u8("GIBTESNICHT"), u8("1")), db::Error);
    EXPECT_THROW(LockTable(w.a.db, u8("GIBTESNICHT"), u8("ID")), db::Error);
    EXPECT_THROW(LockRecord(w.a.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("keine Zahl")), db::Error);
    EXPECT_THROW(LockRecord(w.a.db, u8("ADRESSEN; DELETE FROM ADRESSEN"), u8("ADRESSNR"), u8("1")),
                 db::Error);

    w.copy.conn->script({"GRANT SELECT ON ADRESSEN TO LESER"});
    testdb::Conn leser(w.copy.path, u8("LESER"));
    // The error code is examined as well as the type: a missing UPDATE right must not look like a
    // lock conflict.
    try {
        LockRecord(leser.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31"));
        ADD_FAILURE() << "no error without UPDATE right";
    } catch (const db::Error& e) {
        EXPECT_FALSE(e.hasGds(db::gds::lock_conflict)) << e.message().toStdString();
    }
    EXPECT_THROW(LockTable(leser.db, u8("ADRESSEN"), u8("ADRESSNR")), db::Error);

    // A lost connection must also surface as an error and not as a refused lock.
    w.b.db.disconnect();
    EXPECT_THROW(LockRecord(w.b.db, u8("ADRESSEN"), u8("ADRESSNR"), u8("-31")), db::Error);
    EXPECT_THROW(LockTable(w.b.db, u8("ADRESSEN"), u8("ADRESSNR")), db::Error);
}
