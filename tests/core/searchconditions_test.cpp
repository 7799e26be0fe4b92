/*
 * Runs the SQL conditions built for prefix searches against addresses in a database copy and
 * compares the names they find. Number prefixes are measured against a plain STARTING WITH search,
 * text prefixes against fixed lists, once with the search indexes active and once without. A
 * builder returns the condition and puts its values into the parameter map it is given; found then
 * needs both, since the condition refers to the map's names.
 */
#include "core/uSearchConditions.h"

#include "platform/db/Sql.h"
#include "tests/support/TestDb.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

using db::Sql;

namespace {

// path must stay declared before c, which is built from it. GoogleTest makes a new fixture for
// each test, so every test starts with its own path and with address number 1.
struct SearchConditionsDb : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    int next = 1;

    void SetUp() override { c.tr.start(); }
    // A null kundenNr makes the address a non-customer with KUNDE 'n'. The test is for null and
    // not for zero, so customer number 0 is stored as a real customer.
    void address(const QString& name, const QVariant& kundenNr, const QString& matchcode = {},
                 const QString& plz = {}, const QString& ort = {}) {
        // Texts that are left out become NULL instead of an empty string, so the column holds no
        // value at all for them.
        auto text = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
        c.run(QStringLiteral(
                  "INSERT INTO ADRESSEN (ADRESSNR, NAME, KUNDE, LIEFERANT, KUNDENNR, MATCHCODE, PLZ, ORT, "
                  "HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN) "
                  "VALUES (:NR, :NAME, :KUNDE, 'n', :KNR, :MC, :PLZ, :ORT, 'j', 'n', 'n')"),
              {{QStringLiteral("NR"), next++},
               {QStringLiteral("NAME"), name},
               {QStringLiteral("KUNDE"), kundenNr.isNull() ? QStringLiteral("n") : QStringLiteral("j")},
               {QStringLiteral("KNR"), kundenNr},
               {QStringLiteral("MC"), text(matchcode)},
               {QStringLiteral("PLZ"), text(plz)},
               {QStringLiteral("ORT"), text(ort)}});
    }
    // The names of the addresses a condition finds, sorted.
    QStringList found(const QString& condition, const QMap<QString, QVariant>& params) {
        // The condition is appended to the statement as it stands and the map is bound by name, so
        // each name in the map has to occur in the condition.
        Sql q(&c.db, &c.tr);
        q.setSql(QStringLiteral("SELECT NAME FROM ADRESSEN WHERE ") + condition);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
        QStringList names;
        while (q.next())
            names << q.asString(QStringLiteral("NAME"));
        // No ORDER BY is used; the names are sorted here by character code, and the expected lists
        // must be sorted the same way to compare equal.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Firebird carries out schema changes at commit, so each ALTER INDEX is committed by itself.
    // The commit in front closes the work done so far, such as rows just inserted or queries just
    // run.
    void setIndexesActive(const QStringList& indexes, bool active) {
        c.commit();
        for (const QString& index : indexes) {
            c.run(QStringLiteral("ALTER INDEX %1 %2")
                      .arg(index, active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
            c.commit();
        }
    }
};

// Builds the names under which the numbers were stored and sorts them as text, as found does: 9
// and 10 become K10, K9.
QStringList Numbers(std::initializer_list<qint64> numbers) {
    QStringList names;
    for (qint64 n : numbers)
        names << QStringLiteral("K%1").arg(n);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(SearchConditionsDb, ANumberPrefixFindsExactlyWhatStartingWithFound) {
    // The values sit on the edges of the blocks a prefix covers. For 12 these are 120, 129, 1200
    // and 1299 with 130 just outside, for 2147 they are 21470 and 21479 with 21480 outside.
    // 2147483647 is the largest 32-bit integer, where a block has to be cut short.
    const qint64 numbers[] = {0,          1,          9,     10,     12,         19,         99,
                              120,        129,        130,   1200,   1299,       12345,      2147,
                              21470,      21479,      21480, 214748, 1000000000, 1999999999, 2146999999,
                              2147483646, 2147483647, -1,    -12,    -120};
    for (qint64 n : numbers)
        address(QStringLiteral("K%1").arg(n), QVariant(n));
    // A row without a number must stay out of every result, as a comparison with NULL is not true.
    address(QStringLiteral("Lieferant ohne Kunden-Nr."), QVariant());

    struct Case {
        const char* typed;
        QStringList expected;
        bool asNumbers; // compared as numbers, which the column's index serves
    };
    // The number form is expected for 0 and for digits without a leading zero up to 2147483647.
    // The other inputs have to fall back to the text search: 2147483648 no longer fits the column,
    // 01 and 00 start no number as it is written out, and a minus sign, letter or blank makes the
    // input no plain digit string.
    const Case cases[] = {
        {"1", Numbers({1, 10, 12, 19, 120, 129, 130, 1200, 1299, 12345, 1000000000, 1999999999}), true},
        {"12", Numbers({12, 120, 129, 1200, 1299, 12345}), true},
        {"129", Numbers({129, 1299}), true},
        {"0", Numbers({0}), true},
        {"9", Numbers({9, 99}), true},
        {"2147", Numbers({2147, 21470, 21479, 214748, 2147483646, 2147483647}), true},
        {"214748364", Numbers({2147483646, 2147483647}), true},
        {"2147483647", Numbers({2147483647}), true},
        {"2147483648", {}, false},
        {"99999999999", {}, false},
        {"01", {}, false},
        {"00", {}, false},
        {"-1", Numbers({-1, -12, -120}), false},
        {"-", Numbers({-1, -12, -120}), false},
        {"1a", {}, false},
        {" 1", {}, false},
    };
    for (const Case& k : cases) {
        const QString typed = QLatin1String(k.typed);
        SCOPED_TRACE(k.typed);
        QMap<QString, QVariant> params;
        const QString condition = NumericPrefixCondition(QStringLiteral("KUNDENNR"), typed, params);
        // The reference search has its own map and the fixed name P, so it does not depend on the
        // names the builder picks.
        const QMap<QString, QVariant> old{{QStringLiteral("P"), typed}};
        // The first comparison ties the condition to the meaning of STARTING WITH, the second
        // catches the case that both searches are wrong in the same way.
        EXPECT_EQ(found(condition, params), found(QStringLiteral("KUNDENNR STARTING WITH :P"), old));
        EXPECT_EQ(found(condition, params), k.expected);
        // Results alone would not show a builder that always falls back to text, so the form of
        // the condition is checked too.
        EXPECT_EQ(condition.contains(QLatin1String("STARTING WITH")), !k.asNumbers)
            << condition.toStdString();
    }
}

// Nine digits leave room for one more. 214748364 is matched itself, and a tenth digit gives
// 2147483640 to 2147483649, cut at 2147483647, the top of the 32-bit range. An eleventh digit
// would not fit, so there is a single BETWEEN. P1 is taken, so the numbering goes on at P2.
TEST_F(SearchConditionsDb, ANumberPrefixTakesTheNextFreeParameterNames) {
    QMap<QString, QVariant> params{{QStringLiteral("P1"), QStringLiteral("schon vergeben")}};
    EXPECT_EQ(NumericPrefixCondition(QStringLiteral("SACHBEARBEITER"), QStringLiteral("214748364"), params),
              QStringLiteral("(SACHBEARBEITER = :P2 OR SACHBEARBEITER BETWEEN :P3 AND :P4)"));
    // The entry already in the map has to survive, or the condition that uses it would search for
    // another value.
    EXPECT_EQ(params.value(QStringLiteral("P1")), QVariant(QStringLiteral("schon vergeben")));
    EXPECT_EQ(params.value(QStringLiteral("P2")), QVariant(214748364));
    EXPECT_EQ(params.value(QStringLiteral("P3")), QVariant(2147483640));
    EXPECT_EQ(params.value(QStringLiteral("P4")), QVariant(2147483647));
}

// The rows come in near pairs that differ in one respect, such as upper and lower case, o and ö,
// ss and ß or a leading zero, so that a prefix which is matched too loosely finds a row too many.
TEST_F(SearchConditionsDb, ATextPrefixFindsTheSameRowsThroughItsIndexesAsWithout) {
    address(QStringLiteral("Müller Köln"), QVariant(), QStringLiteral("MÜLLKÖLN"), QStringLiteral("50667"),
            QStringLiteral("Köln"));
    address(QStringLiteral("müller klein"), QVariant(), QStringLiteral("müllköln2"), QStringLiteral("51149"),
            QStringLiteral("köln"));
    address(QStringLiteral("Porz"), QVariant(), QStringLiteral("PORZKÖLN"), QStringLiteral("51143"),
            QStringLiteral("KÖLN-Porz"));
    address(QStringLiteral("Königswinter"), QVariant(), QStringLiteral("KÖNIWINT"), QStringLiteral("53639"),
            QStringLiteral("Königswinter"));
    address(QStringLiteral("Kolbermoor"), QVariant(), QStringLiteral("KOLBKOLB"), QStringLiteral("83059"),
            QStringLiteral("Kolbermoor"));
    // Leipzig and Wien differ in the leading zero only. Postcodes must be compared as text, or 041
    // and 4103 would find the wrong town.
    address(QStringLiteral("Leipzig"), QVariant(), QStringLiteral("LEIPLEIP"), QStringLiteral("04103"),
            QStringLiteral("Leipzig"));
    address(QStringLiteral("Wien"), QVariant(), QStringLiteral("WIENWIEN"), QStringLiteral("4103"),
            QStringLiteral("Wien"));
    // Turning ß into SS when ignoring case would make Straßburg and Strassburg the same; each has
    // to be found without the other.
    address(QStringLiteral("Straßburg"), QVariant(), QStringLiteral("STRAßBURG"), QStringLiteral("67000"),
            QStringLiteral("Straßburg"));
    address(QStringLiteral("Strassburg"), QVariant(), QStringLiteral("STRASSBURG"), QStringLiteral("67001"),
            QStringLiteral("STRASSBURG"));
    // An apostrophe would end a quoted SQL literal, so this row shows whether the typed text
    // reaches the search unharmed.
    address(QStringLiteral("O'Fallon"), QVariant(), QStringLiteral("O'FAFALL"), QStringLiteral("63366"),
            QStringLiteral("O'Fallon"));
    address(QStringLiteral("Öhringen"), QVariant(), QStringLiteral("ÖHRIÖHRI"), QStringLiteral("74613"),
            QStringLiteral("Öhringen"));
    c.commit();

    struct Case {
        const char* column;
        const char* typed;
        bool caseSensitive;
        QStringList expected;
    };
    // Splits at the bar and sorts by character code, which puts capitals first: Müller Köln, Porz,
    // müller klein. This is the order found returns.
    const auto names = [](const char* list) {
        QStringList l = QString::fromUtf8(list).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        std::sort(l.begin(), l.end());
        return l;
    };
    // Ignoring case, kö finds Köln, köln, KÖLN-Porz and Königswinter but not Kolbermoor. With
    // case, Kö loses köln and KÖLN-Porz, and o' finds nothing because the town is written with a
    // capital O.
    const Case cases[] = {
        {"ORT", "kö", false, names("Müller Köln|müller klein|Porz|Königswinter")},
        {"ORT", "Kö", true, names("Müller Köln|Königswinter")},
        {"ORT", "köln", true, names("müller klein")},
        {"ORT", "ö", false, names("Öhringen")},
        {"ORT", "straß", false, names("Straßburg")},
        {"ORT", "strass", false, names("Strassburg")},
        {"ORT", "o'f", false, names("O'Fallon")},
        {"ORT", "o'", true, {}},
        {"MATCHCODE", "müll", false, names("Müller Köln|müller klein")},
        {"MATCHCODE", "MÜLL", true, names("Müller Köln")},
        {"MATCHCODE", "o'fa", false, names("O'Fallon")},
        {"MATCHCODE", "straß", false, names("Straßburg")},
        {"PLZ", "041", false, names("Leipzig")},
        {"PLZ", "4103", true, names("Wien")},
        {"PLZ", "5114", false, names("müller klein|Porz")},
    };
    // An index on these columns that is missing from this list would stay active in the second
    // pass, which is meant to run without them.
    const QStringList indexes = {
        QStringLiteral("IDX_ADRESSEN_MATCHCODE"), QStringLiteral("IDX_ADRESSEN_MATCHCODE_UP"),
        QStringLiteral("IDX_ADRESSEN_PLZ"),       QStringLiteral("IDX_ADRESSEN_PLZ_UP"),
        QStringLiteral("IDX_ADRESSEN_ORT"),       QStringLiteral("IDX_ADRESSEN_ORT_UP")};
    // Both passes use the same expected lists: an index may change how the rows are looked up, but
    // not which ones are found.
    for (const bool withIndexes : {true, false}) {
        setIndexesActive(indexes, withIndexes);
        for (const Case& k : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3, %4")
                             .arg(QLatin1String(k.column), QString::fromUtf8(k.typed),
                                  k.caseSensitive ? QStringLiteral("Groß/klein") : QString(),
                                  withIndexes ? QStringLiteral("mit Indizes") : QStringLiteral("ohne"))
                             .toStdString());
            // A fresh map for each case, since found binds whatever the map holds and a leftover
            // name would not occur in the next condition.
            QMap<QString, QVariant> params;
            const QString condition = TextPrefixCondition(QLatin1String(k.column), QString::fromUtf8(k.typed),
                                                          k.caseSensitive, params);
            EXPECT_EQ(found(condition, params), k.expected);
        }
    }
}
