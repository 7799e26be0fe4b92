/*
 * Pins down the text conversions of vcl: formatting of numbers, dates and patterns in German form,
 * the parsers that read such text back, and the helpers for file paths. Most tests are tables of
 * input and expected text, run through one loop that names the failing row. Formatting and parsing
 * belong together: the German comma and grouping dots that one side writes are what the other
 * accepts. The parsers report failure through their return value and must leave the output
 * variable alone. A new rule is best added as a row in the matching table.
 */
#include "platform/vcl/SysUtils.h"

#include "tests/support/TestDb.h" // PrintTo for QString

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vcl;

namespace {

// Converts to UTF-8 so that a failing row can be named in a gtest message.
std::string str(QStringView s) {
    return s.toString().toStdString();
}

// ---- Format ------------------------------------------------------------------------------------

struct FormatCase {
    // The views do not own their text. They point at string literals, which live for the whole
    // program, so the tables can be built and passed on without copies; a view of a temporary
    // QString would dangle.
    QStringView pattern;
    QVariantList args;
    QStringView expected;
};

// Uses EXPECT, so a wrong row does not hide the ones after it. The pattern is added to the message
// because a failure is reported at this shared line and not at the row that caused it.
void expectFormats(const std::vector<FormatCase>& cases) {
    for (const FormatCase& c : cases)
        EXPECT_EQ(Format(c.pattern.toString(), c.args), c.expected.toString())
            << "pattern " << str(c.pattern);
}

// Covers how arguments are picked and how text is fitted. A star takes the width from the argument
// list before the value, so 4 and "x" together serve %*s and give three blanks and an x. Width
// pads on the left, or on the right with a minus, while a precision cuts text: %.3s turns abcdef
// into abc.
TEST(Format, TextAndIndexedArguments) {
    expectFormats({
        {u"Verbunden(%s)", {QStringLiteral("/srv/quandrel.fdb")}, u"Verbunden(/srv/quandrel.fdb)"},
        {u"update %0:s set %1:s = %1:s where %1:s = :Value",
         {QStringLiteral("ADRESSEN"), QStringLiteral("ADRESSNR")},
         u"update ADRESSEN set ADRESSNR = ADRESSNR where ADRESSNR = :Value"},
        {u"Traffic für %0:s: %1:s MB, %2:s MB inkl.",
         {QStringLiteral("www.beispiel.de"), 1250, 1000},
         u"Traffic für www.beispiel.de: 1250 MB, 1000 MB inkl."},
        // After an indexed directive the next plain one takes the argument after it.
        {u"%1:s %s %0:s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, u"b c a"},
        {u"%s, %s", {QStringLiteral("Müller"), QStringLiteral("Straße")}, u"Müller, Straße"},
        {u"[%6s|%-6s|%.3s]",
         {QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("abcdef")},
         u"[    ab|cd    |abc]"},
        {u"[%*s|%-*s]", {4, QStringLiteral("x"), 3, QStringLiteral("y")}, u"[   x|y  ]"},
        {u"100%% sicher, %S", {QStringLiteral("ja")}, u"100% sicher, ja"},
        // %s shows numbers and dates the German way.
        {u"%s|%s|%s", {42, 1234.5, QDate(2026, 12, 21)}, u"42|1234,5|21.12.2026"},
        {u"%s", {QDateTime(QDate(2026, 12, 21), QTime(9, 5, 3))}, u"21.12.2026 09:05:03"},
    });
}

// For integers the precision is a minimum number of digits and the sign does not count: -12 with
// %.5d gives -00012. Hex output is in capitals for both %x and %X. A negative int is shown as its
// 32-bit pattern, so -1 becomes FFFFFFFF with %x and 4294967295 with %u, while %d also takes
// values beyond 32 bits.
TEST(Format, IntegerDirectives) {
    expectFormats({
        {u"SELECT gen_id (%s, %d) FROM RDB$DATABASE;",
         {QStringLiteral("G_BELEGNR"), 1},
         u"SELECT gen_id (G_BELEGNR, 1) FROM RDB$DATABASE;"},
        {u"%d / %d", {3, 10}, u"3 / 10"},
        {u"[%.5d|%5d|%-5d|%D]", {-12, 42, 42, 7}, u"[-00012|   42|42   |7]"},
        {u"%d", {qint64(9000000000)}, u"9000000000"},
        {u"%x|%.4x|%X|%x", {255, 255, 0xABC, -1}, u"FF|00FF|ABC|FFFFFFFF"},
        {u"%u|%u", {-1, 7u}, u"4294967295|7"},
        {u"%p", {0x1234}, u"00001234"},
        // Integer-valued doubles and integer text serve %d.
        {u"%d Tage|%d", {3.0, QStringLiteral(" 4711 ")}, u"3 Tage|4711"},
    });
}

// Without a precision, %f, %n and %m show two decimals. With %e and %g the precision counts
// significant digits instead: %.3e gives -1,23E-004, one digit before the comma and two after.
// %.3g changes to an exponent for 1234.5 because three digits cannot hold its four integer places.
TEST(Format, FloatDirectivesAreGerman) {
    expectFormats({
        {u"Aktuelles Kreditlimit: %.2f!", {1234.5}, u"Aktuelles Kreditlimit: 1234,50!"},
        {u"%f|%f|%.0f", {63, -0.5, 2.5}, u"63,00|-0,50|3"},
        {u"%.1f%%", {12.345}, u"12,3%"},
        {u"Kurs %.5f", {1.0 / 3.0}, u"Kurs 0,33333"},
        // Half away from zero on the decimal text: 0.125 and 1.005 round up.
        {u"%.2f|%.2f|%.2f", {0.125, 1.005, -2.675}, u"0,13|1,01|-2,68"},
        // Rounded to zero carries no sign.
        {u"%.2f", {-0.004}, u"0,00"},
        {u"%n|%n|%.0n", {1234567.891, -1234.5, 999.5}, u"1.234.567,89|-1.234,50|1.000"},
        {u"%m|%m|%.0m", {1234.5, -0.5, 63}, u"1.234,50 €|-0,50 €|63 €"},
        {u"[%10.2f|%-8.1f]", {3.14159, 2.0}, u"[      3,14|2,0     ]"},
        {u"%e|%.3e|%.3E", {1234.5, -0.00012345, 0}, u"1,23450000000000E+003|-1,23E-004|0,00E+000"},
        {u"%g|%g|%g|%.3g", {0.5, 1e20, 1.0 / 3.0, 1234.5}, u"0,5|1E20|0,333333333333333|1,23E3"},
        // Number text in German form serves the float directives.
        {u"%.2f", {QStringLiteral("1.234,5")}, u"1234,50"},
    });
}

// A directive that does not parse is copied as it stands and uses up no argument: in "%5-d %d" the
// 3 still goes to the second directive. A star without a usable width, because the argument is
// missing or is text, counts as malformed too.
TEST(Format, MalformedPatternsKeepTheirText) {
    expectFormats({
        {u"%", {}, u"%"},
        {u"Rabatt 10%", {QStringLiteral("x")}, u"Rabatt 10%"},
        {u"10% Rabatt auf %s", {QStringLiteral("alles")}, u"10% Rabatt auf alles"},
        {u"%y%s", {QStringLiteral("a")}, u"%ya"},
        {u"%5", {1}, u"%5"},
        {u"%5.", {1}, u"%5."},
        {u"%0:", {1}, u"%0:"},
        {u"%:s", {QStringLiteral("a")}, u"%:s"},
        {u"%-", {1}, u"%-"},
        {u"%5-d %d", {3}, u"%5-d 3"},
        {u"%s%", {QStringLiteral("a")}, u"a%"},
        {u"%*d", {}, u"%*d"},
        {u"%*d", {QStringLiteral("breit"), 1}, u"%*d"},
        {u"%ä %Ü", {1}, u"%ä %Ü"},
    });
}

// A missing argument gives empty text, but the width still applies, so %3s yields three blanks.
// The index %9:s also moves the position on, which is why the directives after it find nothing and
// do not fall back to "a". The twenty-digit index must not overflow and wrap round to an existing
// argument.
TEST(Format, MissingArgumentsAreEmpty) {
    expectFormats({
        {u"Domain %0:s", {}, u"Domain "},
        {u"%s und %s", {QStringLiteral("a")}, u"a und "},
        {u"%9:s|%d|%.2f", {QStringLiteral("a")}, u"||"},
        {u"[%3s]", {}, u"[   ]"},
        {u"%99999999999999999999:s.", {QStringLiteral("a")}, u"."},
        // NULL values from the database and empty text show as nothing, whatever the type.
        {u"%s|%d|%f|%x", {QVariant(), QVariant(), QStringLiteral(""), QVariant()}, u"|||"},
    });
}

// Here the directive is well formed and only the value does not suit it. The directive stays
// visible, yet its argument counts as used, so the next one takes the following value. If it were
// not used up, "%x|%s" would show zz instead of weiter. The text 1234.5 is refused because number
// text is read in German form.
TEST(Format, WrongTypesKeepTheDirectiveAndUseTheArgument) {
    expectFormats({
        {u"%d Tage", {QStringLiteral("drei")}, u"%d Tage"},
        {u"%d Stunden", {2.5}, u"%d Stunden"},
        {u"%.2f", {QDate(2026, 1, 1)}, u"%.2f"},
        {u"%x|%s", {QStringLiteral("zz"), QStringLiteral("weiter")}, u"%x|weiter"},
        {u"%5.1f|%d", {QStringLiteral("1234.5"), 7}, u"%5.1f|7"},
    });
}

TEST(Format, HugeWidthAndPrecisionAreCapped) {
    // Width and precision are each limited to 1000. The fixed number therefore has 1002
    // characters: the 1, the comma and 1000 decimals. A width passed through a star is limited in
    // the same way, so an argument cannot get round it.
    const QVariantList one{1};
    EXPECT_EQ(Format(QStringLiteral("%999999999d"), one).size(), 1000);
    const QString fixed = Format(QStringLiteral("%.999999999f"), one);
    EXPECT_TRUE(fixed.startsWith(QStringLiteral("1,000")));
    EXPECT_EQ(fixed.size(), 1002);
    EXPECT_EQ(Format(QStringLiteral("%*d"), {1000000000, 5}).size(), 1000);
}

// Garbled patterns from the database: never a crash, and text without '%' passes unchanged.
TEST(Format, RandomPatternsNeverCrash) {
    // Percent signs and directive punctuation are repeated to raise their share, so that random
    // picks often form directives or nearly do. The argument sets cover no values at all, mixed
    // types with a NULL, and extreme numbers.
    const QString alphabet = QStringLiteral("%%%::--..**0123456789sdfxnmpgeu aä");
    const QVariantList argSets[] = {
        {},
        {QStringLiteral("a"), 1, 2.5, QDate(2026, 1, 1), QVariant(), -7},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<qint64>::min(), 1e300},
    };
    // The fixed seed yields the same patterns in each run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    for (int n = 0; n < 20000; ++n) {
        QString pattern;
        // The upper bound is exclusive: patterns have 1 to 13 characters.
        const int len = rng.bounded(1, 14);
        for (int k = 0; k < len; ++k)
            pattern += alphabet[rng.bounded(int(alphabet.size()))];
        for (const QVariantList& args : argSets) {
            const QString out = Format(pattern, args);
            if (!pattern.contains(u'%')) {
                EXPECT_EQ(out, pattern);
            }
            // A generous ceiling that relies on the limits for width and precision. Without them,
            // a pattern with a long run of digits could ask for millions of characters.
            EXPECT_LE(out.size(), 3000 * pattern.size()) << str(pattern);
        }
    }
}

// ---- FormatFloat -------------------------------------------------------------------------------

struct FloatCase {
    // Masks are written with a dot for decimals and a comma for grouping, whatever the output
    // shows; the expected text has the German signs, the other way round.
    QStringView mask;
    double value;
    QStringView expected;
};

// A 0 forces a digit and a # allows one, so 0.00### shows two to five decimals: 1.5 gives 1,50 and
// 1.123456789 gives 1,12346. Integer digits are never cut to the length of the mask. Rounding
// comes before grouping, which is why 999.995 gains a thousands dot as 1.000,00.
TEST(FormatFloat, MasksOfTheSystem) {
    const FloatCase cases[] = {
        {u"#,##0.00", 1234.56, u"1.234,56"},
        {u"#,##0.00", -1234.5, u"-1.234,50"},
        {u"#,##0.00", 0, u"0,00"},
        {u"#,##0.00", 0.5, u"0,50"},
        {u"#,##0.00", 1234567.891, u"1.234.567,89"},
        {u"#,##0.00", 999.995, u"1.000,00"},
        {u"0.00", 63, u"63,00"},
        {u"0.00###", 1.5, u"1,50"},
        {u"0.00###", 8.4034, u"8,4034"},
        {u"0.00###", 1.123456789, u"1,12346"},
        {u"###########0.00###", 10, u"10,00"},
        {u"###########0.00###", 1000.0 / 119.0, u"8,40336"},
        {u"###########0.00###", -0.25, u"-0,25"},
        {u"##########0.00", 1e20, u"100000000000000000000,00"},
        {u",0.00;-,0.00", -1234.5, u"-1.234,50"},
        {u",0.00;-,0.00", 1234.5, u"1.234,50"},
        {u",0.00;-,0.00", 0, u"0,00"},
        {u"0", 2.5, u"3"},
        {u"0", -2.5, u"-3"},
        {u"0", 1234567, u"1234567"},
        {u"000", 5, u"005"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.mask.toString(), c.value), c.expected.toString())
            << str(c.mask) << " with " << c.value;
}

// The doubles nearest to 1.005 and 2.675 lie slightly below those values, so rounding the binary
// number would give 1,00 and 2,67. Rounding must start from the decimal text. It must also happen
// in one step: 0.124999 stays 0,12, while rounding first to 0.125 would lift it to 0,13.
TEST(FormatFloat, RoundsHalfAwayFromZeroOnTheDecimalText) {
    const FloatCase cases[] = {
        {u"0.00", 0.125, u"0,13"},
        {u"0.00", -0.125, u"-0,13"},
        {u"0.00", 1.005, u"1,01"},
        {u"0.00", 2.675, u"2,68"},
        {u"0.00", 0.124999, u"0,12"},
        {u"0.00", 999999.995, u"1000000,00"},
        {u"0", 0.4, u"0"},
        {u"0", 0.5, u"1"},
        {u"#,##0", 999.5, u"1.000"},
        // A negative value that rounds to zero shows no sign.
        {u"0", -0.4, u"0"},
        {u"0.00", -0.004, u"0,00"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.mask.toString(), c.value), c.expected.toString())
            << str(c.mask) << " with " << c.value;
}

// Sections stand for positive, negative and zero values, in that order. The choice depends on the
// rounded value: 0.001 would show as 0,00 and so takes the third section, Null. A negative section
// of its own supplies its own sign or brackets, while the first section used for a negative value
// gets a minus in front, even before a leading literal.
TEST(FormatFloat, SectionsLiteralsAndOptionalDigits) {
    // A quoted semicolon is text and separates nothing. E+ writes the sign of a positive exponent
    // and E- leaves it out, as in 1,234E+03 against 1,234E3. An empty mask gives the plain number,
    // and NaN or infinity ignore the mask.
    const FloatCase cases[] = {
        {u"#,##0.00;(#,##0.00)", -1234.5, u"(1.234,50)"},
        {u"#,##0.00;(#,##0.00)", 1234.5, u"1.234,50"},
        {u"#,##0.00;;Null", 0, u"Null"},
        {u"#,##0.00;;Null", 0.001, u"Null"},
        {u"#,##0.00;;Null", -0.001, u"Null"},
        {u"#,##0.00;;Null", -5, u"-5,00"}, // empty negative section: the first with a sign
        {u"0.00;(0.00)", -0.001, u"0,00"}, // rounds to zero: the first section
        {u"#", 0, u""},
        {u"#.##", 0.5, u",5"},
        {u"#.##", 1234, u"1234"},
        {u"00-00", 1234, u"12-34"},
        {u"0.00 \"EUR\"", 5, u"5,00 EUR"},
        {u"'Summe: '#,##0.00", -1234.5, u"-Summe: 1.234,50"},
        {u"0.00\";\"", 1, u"1,00;"},
        {u"0.000E+00", 1234, u"1,234E+03"},
        {u"0.00E-00", 0.00012, u"1,20E-04"},
        {u"#.###E-0", 1234, u"1,234E3"},
        {u"", 1234.5, u"1234,5"},
        {u"0.00", std::numeric_limits<double>::quiet_NaN(), u"NAN"},
        {u"0.00", -std::numeric_limits<double>::infinity(), u"-INF"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.mask.toString(), c.value), c.expected.toString())
            << str(c.mask) << " with " << c.value;
}

// The billing rule: a price counts as gross when it shows more than two decimals.
TEST(FormatFloat, OptionalDecimalsTellGrossFromNetPrices) {
    const QString mask = QStringLiteral("###########0.00###");
    // Counts the characters after the comma: "8,4034" has 6 characters with the comma at index 1,
    // so 6 - 1 - 1 = 4. This needs a comma in the text, which the two mandatory decimals of the
    // mask guarantee.
    auto decimals = [&](double v) {
        const QString s = FormatFloat(mask, v);
        return s.size() - s.indexOf(u',') - 1;
    };
    EXPECT_EQ(decimals(10.0), 2);
    // The trailing zero adds nothing here: places beyond the second appear only when they hold a
    // digit other than zero. If the mask forced a third decimal, net prices would count as gross.
    EXPECT_EQ(decimals(8.40), 2);
    EXPECT_EQ(decimals(8.4034), 4);
    // The quotient has no finite decimal form and stops at the five places the mask allows:
    // 8,40336.
    EXPECT_EQ(decimals(1000.0 / 119.0), 5);
}

// ---- FormatDateTime ----------------------------------------------------------------------------

TEST(FormatDateTime, PatternLetters) {
    // Hour, minute, second and millisecond are single digits, so padded and plain letters give
    // different text: hh is 09 and h is 9, zzz is 007 and z is 7. Month and minute differ as well,
    // which shows which of the two mm stands for. After an hour it means minutes, as in hh:mm:ss;
    // elsewhere it is the month. Quoted text is copied without being read as letters.
    const QDateTime t(QDate(2026, 12, 21), QTime(9, 5, 3, 7)); // a Monday
    const struct {
        QStringView mask;
        QStringView expected;
    } cases[] = {
        {u"dd.mm.yyyy", u"21.12.2026"},
        {u"d.m.yy", u"21.12.26"},
        {u"dd/mm/yyyy hh:nn", u"21.12.2026 09:05"},
        {u"hh:mm:ss", u"09:05:03"},
        {u"h:n:s", u"9:5:3"},
        {u"hh:nn:ss.zzz|z", u"09:05:03.007|7"},
        {u"yyyy-mm-dd hh-nn", u"2026-12-21 09-05"},
        {u"ddd, d. mmm yyyy", u"Mo, 21. Dez 2026"},
        {u"dddd, d. mmmm", u"Montag, 21. Dezember"},
        {u"DD.MM.YYYY", u"21.12.2026"},
        {u"'Stand:' dd.mm.", u"Stand: 21.12."},
        {u"\"mm\" mm", u"mm 12"},
        {u"ddddd|dddddd", u"21.12.2026|Montag, 21. Dezember 2026"},
        {u"t|tt", u"09:05|09:05:03"},
        {u"c", u"21.12.2026 09:05:03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.mask.toString(), t), c.expected.toString()) << str(c.mask);
}

// The names are expected in German whatever the locale of the machine. März is shortened to Mrz,
// so cutting the full name after three letters would be wrong.
TEST(FormatDateTime, GermanNamesAndDateEdges) {
    const struct {
        QDate date;
        QStringView mask;
        QStringView expected;
    } cases[] = {
        {QDate(2026, 3, 1), u"mmm mmmm ddd dddd", u"Mrz März So Sonntag"},
        {QDate(2026, 5, 13), u"mmm mmmm ddd dddd", u"Mai Mai Mi Mittwoch"},
        {QDate(2026, 10, 1), u"mmm mmmm ddd dddd", u"Okt Oktober Do Donnerstag"},
        {QDate(2024, 2, 29), u"d.m.yyyy", u"29.2.2024"},
        {QDate(2000, 1, 1), u"dd.mm.yy", u"01.01.00"},
        {QDate(999, 1, 1), u"yyyy", u"0999"},
        {QDate(2026, 12, 21), u"c", u"21.12.2026"}, // midnight: no time
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.mask.toString(), c.date), c.expected.toString()) << str(c.mask);
    // An invalid date, such as an empty database field may give, shows as nothing instead of a
    // made-up day.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy"), QDateTime()), QString());
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy"), QDate()), QString());
}

// ---- parsing -----------------------------------------------------------------------------------

TEST(TryStrToFloat, ReadsGermanNumbers) {
    // A dot only groups thousands, so "1.234" is 1234 and not a little over one. Grouping is
    // optional, blanks around the number are ignored, and digits may be missing on one side of the
    // comma.
    const struct {
        QStringView text;
        double value;
    } cases[] = {
        {u"1.234,56", 1234.56},
        {u"1234,56", 1234.56},
        {u"-0,5", -0.5},
        {u"63", 63},
        {u" 12,5 ", 12.5},
        {u"+3", 3},
        {u",5", 0.5},
        {u"5,", 5},
        {u"1.234.567,89", 1234567.89},
        {u"1.234", 1234},
        {u"-1.234,50", -1234.5},
        {u"1,5E3", 1500},
        {u"-1e-2", -0.01},
        {u"0,1", 0.1},
        {u"007", 7},
    };
    for (const auto& c : cases) {
        // The starting value differs from each expected one, so a parser that returned true
        // without storing a result would be caught.
        double v = -99;
        EXPECT_TRUE(TryStrToFloat(c.text.toString(), v)) << str(c.text);
        EXPECT_DOUBLE_EQ(v, c.value) << str(c.text);
    }
}

TEST(TryStrToFloat, RejectsEnglishAmbiguousAndBrokenText) {
    const QStringView rejected[] = {
        u"",   u"  ",    u"1234.56", u"1.5",   u"0.123",  u"1.2345", u"12.34.567", u"1..234",
        u"1.", u".5",    u"1.23,4",  u"1,2,3", u"abc",    u"12a",    u"-",         u",",
        u"1e", u"1 234", u"1e999",   u"--1",   u"\u0661", u"1,5 €",
    };
    for (QStringView text : rejected) {
        double v = -99;
        EXPECT_FALSE(TryStrToFloat(text.toString(), v)) << str(text);
        // The old value must survive a failed call, so a caller may preset a default and ignore
        // the result.
        EXPECT_EQ(v, -99) << "value changed by " << str(text);
    }
    EXPECT_EQ(StrToFloatDef(QStringLiteral("1234.56"), -1), -1);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("2,5"), -1), 2.5);
}

// Both ends of the int range are accepted and the next number beyond each is refused, not wrapped.
// A hex prefix without digits is no number.
TEST(TryStrToInt, DecimalHexAndRange) {
    // The lowest int is written as a subtraction because 2147483648 itself does not fit an int.
    const struct {
        QStringView text;
        int value;
    } accepted[] = {
        {u"42", 42},
        {u" -17 ", -17},
        {u"+5", 5},
        {u"$1F", 31},
        {u"0x1f", 31},
        {u"2147483647", 2147483647},
        {u"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : accepted) {
        int v = -99;
        EXPECT_TRUE(TryStrToInt(c.text.toString(), v)) << str(c.text);
        EXPECT_EQ(v, c.value) << str(c.text);
    }
    const QStringView rejected[] = {u"",    u"2147483648", u"-2147483649", u"1,5",
                                    u"12a", u"0x",         u"$",           u"99999999999999999999999",
                                    u"1 2", u"--1",        u"\u0661"};
    for (QStringView text : rejected) {
        int v = -99;
        EXPECT_FALSE(TryStrToInt(text.toString(), v)) << str(text);
        EXPECT_EQ(v, -99);
    }
    // The Def form returns its second argument when the text cannot be read, and the parsed number
    // otherwise.
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 7), 7);
    EXPECT_EQ(StrToIntDef(QStringLiteral("12"), 7), 12);
}

TEST(TryStrToDate, GermanDatesAndTwoDigitYears) {
    // The day counted as today is passed in, so the results do not change with the clock of the
    // machine.
    const QDate mid2026(2026, 6, 15);
    // The day comes before the month, so 03.04. is the third of April. A date without a year takes
    // the year of today. The rows for 2080 show that the window moves along: it then runs from
    // 2030 to 2129, so 30 stays in the past and 29 falls in the next century.
    const struct {
        QStringView text;
        QDate today;
        QDate expected;
    } cases[] = {
        {u"21.12.2026", mid2026, QDate(2026, 12, 21)},
        {u"1.2.2026", mid2026, QDate(2026, 2, 1)},
        {u" 03.04.2026 ", mid2026, QDate(2026, 4, 3)},
        {u"21.12.26", mid2026, QDate(2026, 12, 21)},
        {u"21.12", mid2026, QDate(2026, 12, 21)},
        {u"29.02.2024", mid2026, QDate(2024, 2, 29)},
        // The century window runs from 50 years before today's year: 1976 to 2075 in 2026.
        {u"1.1.75", mid2026, QDate(2075, 1, 1)},
        {u"1.1.76", mid2026, QDate(1976, 1, 1)},
        {u"31.12.99", mid2026, QDate(1999, 12, 31)},
        {u"1.1.00", mid2026, QDate(2000, 1, 1)},
        {u"1.1.5", mid2026, QDate(2005, 1, 1)},
        {u"1.1.30", QDate(2080, 1, 1), QDate(2030, 1, 1)},
        {u"1.1.29", QDate(2080, 1, 1), QDate(2129, 1, 1)},
    };
    for (const auto& c : cases) {
        QDate d;
        EXPECT_TRUE(TryStrToDate(c.text.toString(), d, c.today)) << str(c.text);
        EXPECT_EQ(d, c.expected) << str(c.text);
    }
}

// Impossible days are refused, not rolled over into the next month: 2026 is no leap year, so
// 29.02. fails. A year has one, two or four digits, which rules out 026 and 20266. "21.12." fails
// because of its trailing dot, although "21.12" is accepted.
TEST(TryStrToDate, RejectsImpossibleAndForeignDates) {
    const QStringView rejected[] = {
        u"29.02.2026", u"31.04.2026", u"32.01.2026",       u"0.1.2026",
        u"1.13.2026",  u"21.12.026",  u"21.12.20266",      u"21-12-2026",
        u"2026-12-21", u"12/21/2026", u"21.12.2026 10:00", u"21.12.",
        u"",           u"21",         u"21..2026",         u"a.b.c",
        u"1.1.1.2026",
    };
    // Differs from the passed today, so a parser that filled in the current date before failing
    // would be noticed.
    const QDate before(2001, 2, 3);
    for (QStringView text : rejected) {
        QDate d = before;
        EXPECT_FALSE(TryStrToDate(text.toString(), d, QDate(2026, 6, 15))) << str(text);
        EXPECT_EQ(d, before);
    }
}

// At most 15 significant digits are shown, which hides binary noise: 0.1 + 0.2 is slightly above
// 0.3 and still gives 0,3. Plain notation covers 0,0001 up to 15 integer digits; 0.00001 and 1e15
// lie just outside and get an exponent, written without a plus or padding zeros.
TEST(FloatToStr, ShortestGermanForm) {
    const struct {
        double value;
        QStringView expected;
    } cases[] = {
        {63, u"63"},
        {1234.5, u"1234,5"},
        {-0.5, u"-0,5"},
        {0, u"0"},
        {0.1 + 0.2, u"0,3"},
        {1.0 / 3.0, u"0,333333333333333"},
        {2.0 / 3.0, u"0,666666666666667"},
        {123456789012345, u"123456789012345"},
        {0.0001, u"0,0001"},
        {0.00001, u"1E-5"},
        {-1.5e-7, u"-1,5E-7"},
        {1e15, u"1E15"},
        {1.5e20, u"1,5E20"},
        {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
        {std::numeric_limits<double>::infinity(), u"INF"},
        {-std::numeric_limits<double>::infinity(), u"-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.expected.toString()) << c.value;
}

// What FloatToStr writes, TryStrToFloat reads back.
TEST(FloatToStr, RoundTripsThroughTryStrToFloat) {
    // The chosen values need fewer than 15 significant digits, so nothing is lost on the way. A
    // value like 1/3 would be cut to 0,333333333333333 and come back slightly different. 1e-7
    // takes the exponent form, so that is covered as well.
    for (double v : {63.0, -1234.5, 0.125, 1e-7, 8.4034, 12345678.9}) {
        double back = 0;
        ASSERT_TRUE(TryStrToFloat(FloatToStr(v), back)) << v;
        EXPECT_DOUBLE_EQ(back, v);
    }
}

// ---- paths -------------------------------------------------------------------------------------

TEST(FilePaths, SplitWindowsAndLinuxNames) {
    // Both kinds of slash separate folders on any platform, because stored names may come from
    // Windows; the last of either kind decides. A drive colon separates too. The path keeps its
    // separator, so path and file joined together give the original name again.
    const struct {
        QStringView name;
        QStringView path;
        QStringView file;
    } cases[] = {
        {u"C:\\Daten\\a.txt", u"C:\\Daten\\", u"a.txt"},
        {u"/home/q/a.txt", u"/home/q/", u"a.txt"},
        {u"Reports\\Rechnung.frf", u"Reports\\", u"Rechnung.frf"},
        {u"mixed/dir\\f.frf", u"mixed/dir\\", u"f.frf"},
        {u"C:a.txt", u"C:", u"a.txt"},
        {u"Reports\\", u"Reports\\", u""},
        {u"a.txt", u"", u"a.txt"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name.toString()), c.path.toString()) << str(c.name);
        EXPECT_EQ(ExtractFileName(c.name.toString()), c.file.toString()) << str(c.name);
    }
}

// Only the last dot of the file name counts: a.tar.gz becomes a.tar.zip. A dot in a folder name
// such as dir.v1 must not be taken for an extension, or the file name would be lost. The new
// extension brings its own dot, and an empty one removes the old extension together with its dot.
TEST(FilePaths, ChangeFileExt) {
    const struct {
        QStringView name;
        QStringView ext;
        QStringView expected;
    } cases[] = {
        {u"D:\\db\\quandrel.fdb", u".gbk", u"D:\\db\\quandrel.gbk"},
        {u"/srv/a.tar.gz", u".zip", u"/srv/a.tar.zip"},
        {u"noext", u".pdf", u"noext.pdf"},
        {u"dir.v1/file", u".txt", u"dir.v1/file.txt"},
        {u"dir.v1\\file", u".txt", u"dir.v1\\file.txt"},
        {u"x.pdf", u"", u"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeFileExt(c.name.toString(), c.ext.toString()), c.expected.toString()) << str(c.name);
}

// The added separator follows the path: a backslash after a path that contains one or ends in a
// drive colon, otherwise a slash. An empty path stays empty, because a lone slash would turn "no
// folder" into the root folder.
TEST(FilePaths, IncludeTrailingPathDelimiterKeepsTheStyle) {
    const struct {
        QStringView path;
        QStringView expected;
    } cases[] = {
        {u"C:\\Daten", u"C:\\Daten\\"},
        {u"/srv/q", u"/srv/q/"},
        {u"Reports\\", u"Reports\\"},
        {u"/srv/q/", u"/srv/q/"},
        {u"Reports", u"Reports/"},
        {u"C:", u"C:\\"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IncludeTrailingPathDelimiter(c.path.toString()), c.expected.toString()) << str(c.path);
}

} // namespace
