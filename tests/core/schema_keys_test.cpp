/*
 * Checks that a row keeps the key it brings and gets one from a generator when it brings none. The
 * first test inserts into a list of tables and watches their generators, the second scans the
 * trigger sources stored in the database for the same rule, and the third posts rows through a
 * list window whose key the trigger fills. The tests work on a database made by testdb::copyOf,
 * and the window test counts its rows by file path rather than through the window's connection,
 * because it is about the commit.
 */
#include "core/uListEditor.h"

#include "core/uCustomActions.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using db::Sql;

namespace {

// The strings go into the SQL text unescaped, so values must hold finished SQL literals, quotes
// included, in the order of columns. The key stays out of columns because the test adds it itself
// for the first insert and leaves it out for the second.
struct KeyCase {
    const char *table, *key, *generator;
    const char* columns; // what the row needs besides its key
    const char* values;
};

// Tables whose insert trigger draws the key; an importer or a window may bring its own.
const KeyCase kKeyCases[] = {
    {"SERVERTRAFFICDATEN", "TRAFFICID", "G_TRAFFICID", "MONAT, ANZAHLMB", "'2024-03-01', 1250.5"},
    {"VIRTHOSTSTRAFFICDATEN", "TRAFFICID", "G_TRAFFICID", "MONAT, ANZAHLMB", "'2024-03-01', 80"},
    {"SQLDATEN", "SQLID", "G_SQLID", "SQL_LOGIN, SQL_DATENBANK", "'web17', 'shop'"},
    {"DIENSTLEISTUNGSDATEN", "ID", "G_DIENSTLEISTUNGSDATEN_ID", "BEZEICHNUNG", "'Wartung'"},
    {"DIALIN_DATEN", "DIALIN_DATEN_ID", "G_DIALIN_DATEN_ID", "ZEIT", "60"},
    {"BESTELLPOSITIONEN", "POSITIONSID", "G_BESTELLPOSITIONSID", "BESTELLNR, ARTIKELNR, BEZEICHNUNG, ANZAHL",
     "4711, 100, 'Router', 2"},
    {"LAGER_GROESSEN_1", "GROESSENID", "G_LAGERGROESSEN_1", "BEZEICHNUNG", "'Klein'"},
    {"LAGER_GROESSEN_2", "GROESSENID", "G_LAGERGROESSEN_2", "BEZEICHNUNG", "'Mittel'"},
    {"LAGER_GROESSEN_3", "GROESSENID", "G_LAGERGROESSEN_3", "BEZEICHNUNG", "'Groß'"},
    {"NEWSLETTERKATHEGORIEN", "NEWSLETTERKATID", "G_NEWSLETTERKATID", "BESCHREIBUNG", "'Wartungsfenster'"},
    {"BRANCHEN", "BRANCHENID", "G_BRANCHENID", "BRANCHE", "'Bäckerei'"},
    {"BELEGPOSITIONEN", "POSITIONSID", "G_POSITIONSID", "BEZEICHNUNG", "'Webhosting März'"},
};

// c is built from path, and members are initialised in the order they are declared, so path has to
// stay first.
struct SchemaKeys : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    void SetUp() override { c.tr.start(); }
};

} // namespace

// Each table gets two rows, the first with a key of its own and the second without, and the
// generator is read after each. Checking the generator as well as the row catches a trigger that
// keeps the own key but still uses up a number.
TEST_F(SchemaKeys, AnInsertKeepsItsOwnKeyAndGetsOneFromTheGeneratorWithout) {
    // The BESTELLPOSITIONEN case belongs to order 4711, so that order goes in before the loop
    // starts.
    c.run(QStringLiteral("INSERT INTO BESTELLUNGEN (BESTELLNR, NAME) VALUES (4711, 'Krause')"));
    for (const KeyCase& k : kKeyCases) {
        SCOPED_TRACE(k.table);
        const QString table = QLatin1String(k.table), key = QLatin1String(k.key);
        // The literals hold umlauts such as 'Bäckerei' and need UTF-8 decoding; table and key
        // names are plain ASCII.
        const QString columns = QString::fromUtf8(k.columns), values = QString::fromUtf8(k.values);
        const int before = c.generator(k.generator);
        // The distance keeps the two keys of a table apart: with the generator at 5, the own key
        // is 1005 and the drawn one 6.
        const int own = before + 1000;

        // The first arg call fills %1 to %3 in one pass. Each later call replaces the lowest
        // number left, so own takes %4 and the values take %5; swapping the two calls would swap
        // key and values.
        c.run(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, %5)")
                  .arg(table, key, columns)
                  .arg(own)
                  .arg(values));
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3").arg(table, key).arg(own))
                      .toInt(),
                  1);
        EXPECT_EQ(c.generator(k.generator), before) << "an own key draws no number";

        c.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns, values));
        // A rise of exactly one also rules out a trigger that draws twice for the same row.
        EXPECT_EQ(c.generator(k.generator), before + 1);
        EXPECT_EQ(
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = %3").arg(table, key).arg(before + 1))
                .toInt(),
            1);
    }
}

// Every key a trigger of the schema draws is drawn only when the row brings none.
TEST_F(SchemaKeys, EveryTriggerThatDrawsAKeyDrawsItOnlyWhenItIsMissing) {
    Sql q(&c.db, &c.tr);
    // Trigger names are padded with blanks in the system table, hence the TRIM. A missing system
    // flag counts as 0, so such triggers are scanned too.
    q.setSql(QStringLiteral("SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$TRIGGER_SOURCE IS NOT NULL"));
    q.execute();
    // Finds assignments such as NEW.ID = GEN_ID(...) whatever the case or spacing, and captures
    // the column, with its quotes if it has them.
    static const QRegularExpression draw(QStringLiteral(R"(NEW\.("?\w+"?)\s*=\s*GEN_ID)"),
                                         QRegularExpression::CaseInsensitiveOption);
    int drawing = 0;
    while (q.next()) {
        const QString name = q.value(0).toString(), source = q.value(1).toString();
        // One trigger may fill several columns, so every match in its source is checked
        // separately.
        for (auto m = draw.globalMatch(source); m.hasNext();) {
            const auto hit = m.next();
            ++drawing;
            // The condition right before the assignment names the same column as missing.
            const QRegularExpression guarded(
                QStringLiteral(R"(IF\s*\([^;]*NEW\.%1\s+IS\s+NULL\s*\)\s*THEN\s*$)")
                    .arg(QRegularExpression::escape(hit.captured(1))),
                QRegularExpression::CaseInsensitiveOption);
            // The source is cut just before the assignment and the pattern is tied to the end of
            // that piece, so "IF (NEW.ID IS NULL) THEN" must stand directly in front; a BEGIN in
            // between would fail the check. As the condition may not contain a semicolon, an IF
            // from an earlier statement cannot stand in for the missing one.
            EXPECT_TRUE(guarded.match(source.left(hit.capturedStart())).hasMatch())
                << name.toStdString() << " overwrites " << hit.captured(1).toStdString();
        }
    }
    // The checks sit inside the loop, so without this floor a query or pattern that finds nothing
    // would pass.
    EXPECT_GT(drawing, 30); // the scan saw the schema's key triggers
}

// ---- the post action ---------------------------------------------------------------------------

namespace {
// A list window over a table of the main transaction whose key the insert trigger draws.
class TfmGroessen : public TfmListEditor {
public:
    // GROESSENID is the lock field but not among the columns, so the window has no input for the
    // key. Designated initialisers must follow the order in which the fields are declared.
    explicit TfmGroessen(QWidget* owner)
        : TfmListEditor(owner, {.name = QStringLiteral("fmGroessen"),
                                .caption = QStringLiteral("Größen"),
                                .table = QStringLiteral("LAGER_GROESSEN_1"),
                                .order = QStringLiteral("BEZEICHNUNG"),
                                .lockField = QStringLiteral("GROESSENID"),
                                .component = QStringLiteral("Groessen"),
                                .menu = QStringLiteral("&Größen"),
                                .page = QStringLiteral("Größen"),
                                .columns = {{.field = QStringLiteral("BEZEICHNUNG"),
                                             .caption = QStringLiteral("Bezeichnung"),
                                             .label = QStringLiteral("Bezeichnung:"),
                                             .width = 160}}}) {}
};
} // namespace

TEST(PostAction, CommitsARowWhoseKeyTheTriggerDraws) {
    const QString path = testdb::copyOf();
    testdb::Conn c(path);
    // Takes the file path instead of c, so the count does not come from the transaction the window
    // is writing in.
    auto committed = [&](const QString& name) {
        return testdb::committed(
                   path, QStringLiteral("SELECT COUNT(*) FROM LAGER_GROESSEN_1 WHERE BEZEICHNUNG = :B"),
                   {{QStringLiteral("B"), name}})
            .toInt();
    };
    testdb::DialogRecorder dialogs;
    {
        // The unique_ptr lives in an inner block so that the window is gone before c, whose
        // database it uses, is destroyed.
        std::unique_ptr<TfmGroessen> w(TQuandrelForm::CreateOnDatabase<TfmGroessen>(nullptr, &c.db, true));
        ASSERT_EQ(w->IBTable->transaction(), c.db.defaultTransaction());

        // Neu, Speichern: the key is empty until the trigger draws it, so nothing was unlocked.
        w->acInsert->trigger();
        w->IBTable->setValue(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Übergröße"));
        w->acPost->trigger();
        // Stops the test if the table is still inserting, because the second insert below has to
        // start from a finished first one.
        ASSERT_EQ(w->IBTable->state(), db::DataSetState::Browse);
        EXPECT_EQ(committed(QStringLiteral("Übergröße")), 1);

        // A post no action caused (the grid moving on) commits as well.
        w->IBTable->insert();
        w->IBTable->setValue(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Kindergröße"));
        w->IBTable->post();
        EXPECT_EQ(committed(QStringLiteral("Kindergröße")), 1);
    }
}
