/*
 * Drives the data-aware controls against a scratch database and checks both directions: what a
 * control shows for the current record, and what its input leaves in the field and, after a post,
 * in the stored row. Most tests share a fixture in which one DataSource links a Table to the
 * controls, so moves, edits, posts and cancels on the table reach the controls, and typing or
 * clicking comes back as field values. Text controls hold their typing until Return or a post, so
 * the order of typing, post and query matters. The stored row is read with a query of its own,
 * past the table's buffer.
 */
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/dbctrls/TextFormat.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Readable failures for values.
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << (v.isNull() ? std::string("NULL") : v.toString().toStdString());
}

using db::Sql;
using db::Table;
using namespace dbctrls;

namespace {

// The literals hold umlauts as UTF-8, where "ü" takes two bytes. Reading them as Latin-1 would
// turn it into two wrong characters.
QString S(const char* s) {
    return QString::fromUtf8(s);
}

// Typing as the clerk does, umlauts included (QTest's key clicks know ASCII only).
void type(QWidget* w, const QString& text) {
    // Each character travels only in the event's text, with key code 0, and sendEvent delivers it
    // before returning, so the result can be checked right after the call. Keys that act by their
    // code, such as Return or Escape, go through QTest::keyClick instead.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// Open items with a currency lookup: a database of this test's own.
std::unique_ptr<testdb::Conn> scratch() {
    auto c = testdb::emptyDatabase();
    c->script({
        "CREATE TABLE WAEHRUNGEN (ID INTEGER NOT NULL PRIMARY KEY, KUERZEL VARCHAR(5), NAME VARCHAR(30))",
        "CREATE TABLE POSTEN (NR INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), KZ VARCHAR(5), "
        "AKTIV CHAR(1), ART INTEGER, BETRAG NUMERIC(15,2), FAELLIG DATE, ZEIT TIMESTAMP, "
        "NOTIZ BLOB SUB_TYPE TEXT, BILD BLOB SUB_TYPE BINARY, WAEHRUNG INTEGER)",
    });
    // The tests lean on the gaps in these rows. Record 1 has everything but a picture, record 2
    // has no date, time or note, and record 3 has NULL for KZ, AKTIV and WAEHRUNG and an ART of 7,
    // which no combo item matches. The amounts add up to 1234.50 - 20 + 99.99 = 1314.49, the sum
    // the grid footer has to show.
    c->script({
        "INSERT INTO WAEHRUNGEN VALUES (1, 'EUR', 'Euro')",
        "INSERT INTO WAEHRUNGEN VALUES (2, 'CHF', 'Schweizer Franken')",
        "INSERT INTO WAEHRUNGEN VALUES (3, 'USD', 'US-Dollar')",
        "INSERT INTO POSTEN (NR, NAME, KZ, AKTIV, ART, BETRAG, FAELLIG, ZEIT, NOTIZ, WAEHRUNG) VALUES "
        "(1, 'Müller', 'ab', 'j', 0, 1234.5, '2026-03-01', '2026-03-01 14:30:00', 'erste Zeile', 1)",
        "INSERT INTO POSTEN (NR, NAME, KZ, AKTIV, ART, BETRAG, WAEHRUNG) VALUES (2, 'Meier', 'cd', 'n', 1, "
        "-20, 2)",
        "INSERT INTO POSTEN (NR, NAME, ART, BETRAG) VALUES (3, 'Älbers', 7, 99.99)",
    });
    return c;
}

// The table is left closed, so a caller can still link controls before it opens. Ordering by the
// key makes the record number equal NR in the freshly filled tables.
void setup(Table& t, testdb::Conn& c, const char* table, const char* order) {
    t.setDatabase(&c.db);
    t.setTransaction(&c.tr);
    t.setTableName(QString::fromUtf8(table));
    t.setIndexFieldNames(QString::fromUtf8(order));
}

// The flag is changed while the table is closed. Opening again lands on the first record, which is
// where the callers expect to be afterwards.
void reopenReadOnly(Table& t, bool readOnly) {
    t.close();
    t.setReadOnly(readOnly);
    t.open();
}

// Every test starts on record 1 in browse state, with the source already linked and autoEdit on.
class Posten : public ::testing::Test {
protected:
    void SetUp() override {
        c = scratch();
        setup(t, *c, "POSTEN", "NR");
        t.open();
        ds.setDataSet(&t);
    }
    void TearDown() override {
        // A test can stop at a failed ASSERT in the middle of an edit. The edit is dropped here,
        // while table and connection are both still alive, and isEditing is asked only of an open
        // table.
        if (t.active() && t.isEditing()) t.cancel();
    }
    // Declared first and so destroyed last: the table points at the database and the transaction
    // in it, and the source points at the table.
    std::unique_ptr<testdb::Conn> c;
    Table t;
    DataSource ds;
    testdb::DialogRecorder dialogs;
};

} // namespace

// --- text -------------------------------------------------------------------------------------

TEST(TextFormat, GermanNumbersAndDates) {
    // A mask is written with English signs, and the output swaps them: the comma asks for grouping
    // and becomes a point. After a semicolon follows the form for negative numbers, so -20 takes
    // "-,0.00" and gives "-20,00". Without a mask 1234.5 is not grouped. A timestamp at midnight
    // drops its time, and NULL gives empty text whatever the mask says.
    struct Case {
        QVariant value;
        db::FieldType type;
        const char* mask;
        const char* text;
    } cases[] = {
        {1234.5, db::FieldType::Numeric, ",0.00;-,0.00", "1.234,50"},
        {-20.0, db::FieldType::Numeric, ",0.00;-,0.00", "-20,00"},
        {1234.5, db::FieldType::Double, "#,##0.00", "1.234,50"},
        {1234.5, db::FieldType::Double, "", "1234,5"},
        {42, db::FieldType::Integer, "", "42"},
        {QDate(2026, 3, 1), db::FieldType::Date, "", "01.03.2026"},
        {QDateTime(QDate(2026, 3, 1), QTime(14, 30)), db::FieldType::Timestamp, "", "01.03.2026 14:30:00"},
        {QDateTime(QDate(2026, 3, 1), QTime(0, 0)), db::FieldType::Timestamp, "", "01.03.2026"},
        {QVariant(), db::FieldType::Numeric, "#,##0.00", ""},
        {S("Straße"), db::FieldType::String, "", "Straße"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(formatValue(k.value, k.type, S(k.mask)), S(k.text)) << k.text;
}

TEST_F(Posten, DataSourceInstallsTheGermanConverterForFields) {
    // The converter is reached through the class and not through one field. It is in place here
    // because the fixture has already linked a DataSource, and the German texts below depend on
    // it.
    ASSERT_TRUE(db::Field::textConverter().format);
    EXPECT_EQ(t.fieldByName(S("FAELLIG"))->displayText(), S("01.03.2026"));
    db::Field* betrag = t.fieldByName(S("BETRAG"));
    // The display format changes displayText alone. asString stays the plain form without
    // grouping, here "1234,5" against "1.234,50".
    EXPECT_EQ(betrag->asString(), S("1234,5"));
    betrag->setDisplayFormat(S("#,##0.00"));
    EXPECT_EQ(betrag->displayText(), S("1.234,50"));
    t.edit();
    betrag->setAsString(S("2.000,75")); // German input parses
    EXPECT_DOUBLE_EQ(betrag->asFloat(), 2000.75);
}

TEST(EditMask, VclMasksBecomeQtMasks) {
    // The VCL mask has up to three parts: the pattern, whether literals are saved (0 means no) and
    // the blank character. The digit signs trade places, since 9 is the optional digit in VCL and
    // the required one in Qt: "!99/99/0000" becomes "00.00.9999", with the date separator turned
    // into a point and the leading "!" dropped. If the last two parts are missing, literals are
    // saved and the blank is "_".
    struct Case {
        const char* vcl;
        const char* qt;
        bool saveLiterals;
    } cases[] = {
        {"", "", true},
        {"!99/99/0000;1;_", "00.00.9999;_", true},
        {"00000;0;_", "99999;_", false},
        {">LL<ll", ">AA<aa;_", true},
        {"AAA-aa;1; ", "NNN-nn; ", true},
        {"\\N 000", "\\N 999;_", true}, // a literal that Qt would read as a mask character
    };
    for (const Case& k : cases) {
        // Starts as false, so a true result can only have been written by the call.
        bool save = false;
        EXPECT_EQ(qtInputMask(S(k.vcl), &save), S(k.qt)) << k.vcl;
        EXPECT_EQ(save, k.saveLiterals) << k.vcl;
    }
    // The ß stays as it is and does not widen to SS, so the text keeps its length and the cursor
    // position and maximum length still fit.
    EXPECT_EQ(applyCharCase(S("straße ärger"), CharCase::Upper), S("STRAßE ÄRGER"));
    EXPECT_EQ(applyCharCase(S("ÄRGER"), CharCase::Lower), S("ärger"));
}

// --- edit and memo ------------------------------------------------------------------------------

TEST_F(Posten, EditShowsTheRecordAndWritesTyping) {
    DBEdit e;
    e.setDataSource(&ds);
    e.setDataField(S("NAME"));
    EXPECT_EQ(e.text(), S("Müller"));
    // The limit comes from the column, VARCHAR(20), and counts characters.
    EXPECT_EQ(e.maxLength(), 20);
    // the base form finds the source by property
    EXPECT_EQ(qobject_cast<DataSource*>(e.property("dataSource").value<QObject*>()), &ds);
    EXPECT_EQ(e.property("dataField").toString(), S("NAME"));
    EXPECT_FALSE(e.isReadOnly());
    t.next();
    EXPECT_EQ(e.text(), S("Meier"));

    // typing puts the dataset into editing (autoEdit) and keeps what was typed
    type(&e, S("-Lüdenscheidt"));
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
    EXPECT_EQ(e.text(), S("Meier-Lüdenscheidt"));
    EXPECT_TRUE(e.isModified());
    EXPECT_EQ(t.value(S("NAME")), S("Meier")) << "not yet written";
    QTest::keyClick(&e, Qt::Key_Return); // editing finished writes
    EXPECT_EQ(t.value(S("NAME")), S("Meier-Lüdenscheidt"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT NAME FROM POSTEN WHERE NR = 2"), S("Meier-Lüdenscheidt"));

    // a post writes pending text too (updateRecord)
    type(&e, S("X"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT NAME FROM POSTEN WHERE NR = 2"), S("Meier-LüdenscheidtX"));
    EXPECT_FALSE(e.isModified());

    // Escape takes the typing back
    type(&e, S("Y"));
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_EQ(e.text(), S("Meier-LüdenscheidtX"));
    t.cancel();
}

TEST_F(Posten, EditFormatsNumbersAndRefusesBadInput) {
    t.fieldByName(S("BETRAG"))->setDisplayFormat(S(",0.00;-,0.00"));
    DBEdit e;
    e.setDataSource(&ds);
    e.setDataField(S("BETRAG"));
    EXPECT_EQ(e.text(), S("1.234,50"));
    e.selectAll();
    type(&e, S("zwölf"));
    // Return tries to write the text. The conversion fails, the message appears once, the field
    // keeps 1234.5 and the typing stays pending. The post then has to fail too, since it would
    // otherwise store the old amount while the clerk sees another text.
    QTest::keyClick(&e, Qt::Key_Return);
    ASSERT_EQ(dialogs.asked.size(), 1) << "the field's error is shown";
    EXPECT_DOUBLE_EQ(t.fieldByName(S("BETRAG"))->asFloat(), 1234.5);
    EXPECT_THROW(t.post(), db::Error) << "the post fails on the pending text";
    // The refused text can be typed over, and the next post takes the correction: the point groups
    // and the comma separates the decimals, so "1.500,25" is stored as 1500.25.
    e.selectAll();
    type(&e, S("1.500,25"));
    t.post();
    EXPECT_DOUBLE_EQ(c->scalar("SELECT BETRAG FROM POSTEN WHERE NR = 1").toDouble(), 1500.25);
    EXPECT_EQ(e.text(), S("1.500,25"));
}

TEST_F(Posten, EditRespectsReadOnlyAndAutoEdit) {
    DBEdit e;
    e.setDataSource(&ds);
    e.setDataField(S("NAME"));
    // Each case applies one lock alone, on the control, the field, the dataset or the source,
    // because any one of them has to be enough to stop typing. The field and source cases refresh
    // the table so that the control takes up the new state before it is checked.
    struct Case {
        const char* what;
        std::function<void()> set, reset;
    } cases[] = {
        {"control", [&] { e.setReadOnly(true); }, [&] { e.setReadOnly(false); }},
        {"field",
         [&] {
             t.fieldByName(S("NAME"))->setReadOnly(true);
             t.refresh();
         },
         [&] { t.fieldByName(S("NAME"))->setReadOnly(false); }},
        {"dataset", [&] { reopenReadOnly(t, true); }, [&] { reopenReadOnly(t, false); }},
        {"autoEdit off",
         [&] {
             ds.setAutoEdit(false);
             t.refresh();
         },
         [&] { ds.setAutoEdit(true); }},
    };
    for (const Case& k : cases) {
        k.set();
        EXPECT_TRUE(e.isReadOnly()) << k.what;
        // The key must change neither the text nor the dataset's state. Starting an edit and then
        // refusing the character would leave the record in an edit nobody asked for.
        type(&e, S("zz"));
        EXPECT_EQ(e.text(), S("Müller")) << k.what;
        EXPECT_EQ(t.state(), db::DataSetState::Browse) << k.what;
        k.reset();
        t.refresh();
        EXPECT_FALSE(e.isReadOnly()) << k.what;
    }
    // autoEdit off: writable once the window put the dataset into editing
    ds.setAutoEdit(false);
    // The edit comes from outside the control and unlocks it. The post ends the edit state, and
    // the control is locked again.
    t.edit();
    EXPECT_FALSE(e.isReadOnly());
    type(&e, S("!"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT NAME FROM POSTEN WHERE NR = 1"), S("Müller!"));
    EXPECT_TRUE(e.isReadOnly());
}

TEST(Amounts, EditAndGridShowGermanAmountsAndTakeThemBack) {
    auto c = testdb::emptyDatabase();
    // The domain is what marks a column as an amount. GUTHABEN and RABATT are both stored as
    // double precision, but only the first is declared through MONEY and shows two fixed decimals.
    c->script({"CREATE DOMAIN MONEY AS DOUBLE PRECISION"});
    c->script({"CREATE TABLE KONTO (NR INTEGER NOT NULL PRIMARY KEY, GUTHABEN MONEY, KREDITLIMIT MONEY, "
               "KURS MONEY, RABATT DOUBLE PRECISION, BETRAG NUMERIC(15,2), PREIS DECIMAL(11,5), "
               "MWST DECIMAL(4,2), ARTIKELNR DECIMAL(6,0), ANZAHL INTEGER)"});
    c->script({"INSERT INTO KONTO VALUES (1, 120, 2500, 1.95583, 12.5, 1234.5, 0.00833, 19, 4242, 1500)"});
    Table t;
    setup(t, *c, "KONTO", "NR");
    t.open();
    DataSource ds(nullptr, &t);
    DBGrid g;
    g.setDataSource(&ds);
    // "shown" is the display text and "focused" the plain string of the field. A credit limit of
    // 2500 shows as "2.500,00" and reads "2500" when plain. Two decimals are the minimum for an
    // amount and not a rounding: 1.95583 keeps all five.
    const struct {
        const char* field;
        const char* shown;
        const char* focused;
    } cases[] = {
        {"GUTHABEN", "120,00", "120"},    {"KREDITLIMIT", "2.500,00", "2500"},
        {"KURS", "1,95583", "1,95583"},   // a rate in the amount domain keeps its decimals
        {"RABATT", "12,5", "12,5"},       // a floating-point number outside it is no amount
        {"BETRAG", "1.234,50", "1234,5"}, // fixed point with two decimals
        {"PREIS", "0,00833", "0,00833"},  // five decimals where the value has them
        {"MWST", "19,00", "19"},          {"ARTIKELNR", "4242", "4242"},
        {"ANZAHL", "1500", "1500"},
    };
    for (const auto& k : cases) {
        DBEdit e;
        e.setDataSource(&ds);
        e.setDataField(S(k.field));
        EXPECT_EQ(e.text(), S(k.shown)) << k.field;
        EXPECT_EQ(t.fieldByName(S(k.field))->asString(), S(k.focused)) << k.field << ": plain while typing";
        // The grid was given no columns and so shows the table's fields in their own order, which
        // lets the field's index serve as the column number.
        const int column = t.fieldByName(S(k.field))->index();
        EXPECT_EQ(g.gridModel()->text(0, column), S(k.shown)) << k.field << " in the grid";
    }

    // what the clerk types comes back in either form
    DBEdit limit;
    limit.setDataSource(&ds);
    limit.setDataField(S("KREDITLIMIT"));
    testdb::DialogRecorder dialogs;
    // A point is accepted only where it groups thousands: "2.500" has three digits after it and
    // means 2500, while "3000.5" has one and is refused. The refused case comes last because it
    // leaves unposted typing behind.
    const struct {
        const char* typed;
        double stored; // 0: refused, the value stays
        const char* shown;
    } typings[] = {
        {"3.000,50", 3000.5, "3.000,50"},
        {"2500", 2500, "2.500,00"},
        {"2.500", 2500, "2.500,00"}, // a point groups thousands, never 2,5
        {"3000.5", 0, "3000.5"},     // an English decimal point is refused, not misread
    };
    for (const auto& k : typings) {
        // Emptied for each case, so that a message from an earlier typing is not counted again.
        dialogs.clear();
        limit.selectAll();
        type(&limit, S(k.typed));
        QTest::keyClick(&limit, Qt::Key_Return);
        if (k.stored == 0) {
            EXPECT_EQ(dialogs.texts(),
                      QStringList{S("'%1' ist kein gültiger Gleitkommawert.").arg(S(k.typed))});
            EXPECT_EQ(limit.text(), S(k.shown)) << "the typing stays for correction";
            continue;
        }
        EXPECT_TRUE(dialogs.asked.isEmpty()) << k.typed;
        t.post();
        EXPECT_DOUBLE_EQ(c->scalar("SELECT KREDITLIMIT FROM KONTO").toDouble(), k.stored) << k.typed;
        EXPECT_EQ(limit.text(), S(k.shown)) << k.typed;
    }
    // The refused typing is still pending in an open edit, and cancelling drops it before the
    // controls and the table go away.
    t.cancel();
}

TEST_F(Posten, EditUpperCaseAndMask) {
    DBEdit e;
    e.setDataSource(&ds);
    e.setDataField(S("KZ"));
    e.setCharCase(CharCase::Upper);
    // Typing over the selection replaces the old "ab". The upper case is applied while typing, so
    // the control already shows what will be stored.
    e.selectAll();
    type(&e, S("aß"));
    EXPECT_EQ(e.text(), S("Aß"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT KZ FROM POSTEN WHERE NR = 1"), S("Aß"));

    // a mask without literals in the value
    t.fieldByName(S("KZ"))->setEditMask(S("00-00;0;_"));
    t.refresh();
    EXPECT_EQ(e.inputMask(), S("99-99;_"));
    e.selectAll();
    type(&e, S("1234"));
    EXPECT_EQ(e.text(), S("12-34"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT KZ FROM POSTEN WHERE NR = 1"), S("1234"));
}

TEST_F(Posten, MemoReadsAndWritesText) {
    DBMemo m;
    m.setDataSource(&ds);
    m.setDataField(S("NOTIZ"));
    EXPECT_EQ(m.toPlainText(), S("erste Zeile"));
    // A freshly loaded memo has its cursor at the start, so without this move the new line would
    // land in front of the old text.
    m.moveCursor(QTextCursor::End);
    QTest::keyClick(&m, Qt::Key_Return);
    type(&m, S("zweite Zeile"));
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
    // The memo hands over its text at the post. The Return key arrives in the column as a single
    // line feed.
    t.post();
    EXPECT_EQ(c->scalar("SELECT NOTIZ FROM POSTEN WHERE NR = 1"), S("erste Zeile\nzweite Zeile"));
    // Record 2 has no note, and NULL shows as an empty memo.
    t.next();
    EXPECT_EQ(m.toPlainText(), QString());
    m.setReadOnly(true);
    EXPECT_TRUE(m.isReadOnly());
    type(&m, S("nein"));
    EXPECT_EQ(m.toPlainText(), QString());
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
}

// --- check box and combo boxes ------------------------------------------------------------------

TEST_F(Posten, CheckBoxJaNein) {
    DBCheckBox b;
    b.setDataSource(&ds);
    b.setDataField(S("AKTIV"));
    EXPECT_TRUE(b.isChecked());
    t.next();
    EXPECT_FALSE(b.isChecked());
    t.next();
    EXPECT_FALSE(b.isChecked()) << "NULL shows unchecked";
    // Unlike the text controls, the box writes to the field with the click itself. On this NULL
    // record the first toggle stores "j" and the second "n", so the field does not return to NULL.
    b.click();
    EXPECT_TRUE(b.isChecked());
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
    EXPECT_EQ(t.value(S("AKTIV")), S("j"));
    QTest::keyClick(&b, Qt::Key_Space);
    EXPECT_EQ(t.value(S("AKTIV")), S("n"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT AKTIV FROM POSTEN WHERE NR = 3"), S("n"));

    // other values, alternatives read as checked
    b.setValueChecked(S("J;ja"));
    b.setValueUnchecked(S("N"));
    t.first();
    EXPECT_TRUE(b.isChecked()) << "'j' matches 'J' regardless of case";
    b.click();
    EXPECT_EQ(t.value(S("AKTIV")), S("N"));
    t.cancel();

    b.setReadOnly(true);
    // An ordinary check box would toggle on this click. Here the state has to stay with the
    // field's value, because nothing may be written.
    b.click();
    EXPECT_TRUE(b.isChecked());
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    b.setReadOnly(false);
    ds.setAutoEdit(false);
    b.click();
    EXPECT_TRUE(b.isChecked()) << "autoEdit off: a click in browse state changes nothing";
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
}

TEST_F(Posten, ComboWritesTextOrIndex) {
    DBComboBox art;
    // With the index stored, the field holds the item's position: 0 for "offen" and 1 for
    // "gebucht". One key down therefore writes 1.
    art.setItems({S("offen"), S("gebucht")});
    art.setStoreIndex(true);
    art.setDataSource(&ds);
    art.setDataField(S("ART"));
    EXPECT_EQ(art.currentText(), S("offen"));
    QTest::keyClick(&art, Qt::Key_Down);
    EXPECT_EQ(t.value(S("ART")), 1);
    t.post();
    EXPECT_EQ(c->scalar("SELECT ART FROM POSTEN WHERE NR = 1"), 1);
    t.last();
    EXPECT_EQ(art.currentIndex(), -1) << "7 is no item";

    // Without the index setting, the text of the chosen item goes into the field. End jumps to the
    // last item, so "ef" is written.
    DBComboBox kz;
    kz.setItems({S("ab"), S("cd"), S("ef")});
    kz.setDataSource(&ds);
    kz.setDataField(S("KZ"));
    t.first();
    EXPECT_EQ(kz.currentText(), S("ab"));
    QTest::keyClick(&kz, Qt::Key_End);
    EXPECT_EQ(t.value(S("KZ")), S("ef"));
    t.post();
    EXPECT_EQ(c->scalar("SELECT KZ FROM POSTEN WHERE NR = 1"), S("ef"));

    kz.setReadOnly(true);
    // The key has to be ignored altogether. If it moved the selection, the box would show "ab"
    // while the record still holds "ef".
    QTest::keyClick(&kz, Qt::Key_Home);
    EXPECT_EQ(kz.currentText(), S("ef"));
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
}

TEST_F(Posten, LookupComboShowsTheListFieldAndWritesTheKey) {
    Table w;
    setup(w, *c, "WAEHRUNGEN", "ID");
    w.open();
    DataSource list(nullptr, &w);
    DBLookupComboBox box;
    // Two sources work together: the list source fills the entries from the currency table, and
    // the data source set below supplies the record whose key is shown. The value in WAEHRUNG is
    // matched against ID, and the first list field gives the text, so key 1 shows "EUR".
    box.setListSource(&list);
    box.setKeyField(S("ID"));
    box.setListField(S("KUERZEL;NAME"));
    box.setDataSource(&ds);
    box.setDataField(S("WAEHRUNG"));
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentText(), S("EUR"));
    EXPECT_EQ(box.keyValue(), 1);
    t.next();
    EXPECT_EQ(box.currentText(), S("CHF"));
    t.next();
    EXPECT_EQ(box.currentIndex(), -1) << "NULL shows nothing";
    EXPECT_EQ(w.recNo(), 1) << "the list does not scroll";

    // Choosing by key starts the edit, writes the key to the record and reports success. The post
    // below then stores the 3.
    EXPECT_TRUE(box.selectKey(3));
    EXPECT_EQ(t.value(S("WAEHRUNG")), 3);
    t.post();
    EXPECT_EQ(c->scalar("SELECT WAEHRUNG FROM POSTEN WHERE NR = 3"), 3);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(t.value(S("WAEHRUNG")), 2);
    EXPECT_EQ(box.currentText(), S("CHF"));
    t.cancel();

    // The index counts the fields in "KUERZEL;NAME" from 0, so 1 selects NAME. After the cancel
    // the record is back at key 3, hence "US-Dollar".
    box.setListFieldIndex(1);
    EXPECT_EQ(box.currentText(), S("US-Dollar"));

    // the list follows its dataset
    c->run("INSERT INTO WAEHRUNGEN VALUES (4, 'GBP', 'Pfund')");
    w.refresh();
    EXPECT_EQ(box.count(), 4);

    box.setReadOnly(true);
    // False tells the caller that nothing was chosen. The record keeps its key and no edit is
    // started.
    EXPECT_FALSE(box.selectKey(1));
    EXPECT_EQ(t.value(S("WAEHRUNG")), 3);
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
}

TEST_F(Posten, LookupComboOverALookupField) {
    Table w;
    setup(w, *c, "WAEHRUNGEN", "ID");
    w.open();
    // The extra field is defined while the table is closed and exists from the next opening on.
    t.close();
    t.addLookupField(S("WKZ"), db::FieldType::String, 5, &w, S("WAEHRUNG"), S("ID"), S("KUERZEL"));
    t.open();
    DBLookupComboBox box;
    // No list source or key field is set here: the field's own definition already names the list
    // table, its key and the column to show.
    box.setDataSource(&ds);
    box.setDataField(S("WKZ"));
    EXPECT_EQ(box.currentText(), S("EUR"));
    // The choice is written to the real key column, WAEHRUNG. The lookup field holds no value of
    // its own and follows it, so key 2 gives "CHF".
    EXPECT_TRUE(box.selectKey(2));
    EXPECT_EQ(t.value(S("WAEHRUNG")), 2);
    EXPECT_EQ(t.value(S("WKZ")), S("CHF"));
    t.cancel();
}

TEST_F(Posten, AutoEditOffLeavesBrowseStateAlone) {
    Table w;
    setup(w, *c, "WAEHRUNGEN", "ID");
    w.open();
    DataSource list(nullptr, &w);
    DBMemo memo;
    memo.setDataSource(&ds);
    memo.setDataField(S("NOTIZ"));
    DBComboBox art;
    art.setItems({S("offen"), S("gebucht")});
    art.setStoreIndex(true);
    art.setDataSource(&ds);
    art.setDataField(S("ART"));
    DBLookupComboBox box;
    box.setListSource(&list);
    box.setKeyField(S("ID"));
    box.setListField(S("KUERZEL"));
    box.setDataSource(&ds);
    box.setDataField(S("WAEHRUNG"));
    // Switched off only after the controls are linked, so each one has to respect the setting at
    // the time of the action.
    ds.setAutoEdit(false);
    const struct {
        const char* what;
        std::function<void()> act;
        const char* field;
        QVariant before, after;
    } cases[] = {
        {"memo", [&] { type(&memo, S("x")); }, "NOTIZ", S("erste Zeile"), S("xerste Zeile")},
        {"combo", [&] { QTest::keyClick(&art, Qt::Key_Down); }, "ART", 0, 1},
        {"lookup", [&] { box.selectKey(2); }, "WAEHRUNG", 1, 2},
    };
    for (const auto& k : cases) {
        // The same action runs twice, first with no effect and then for real. The first run must
        // not alter the control either: had the combo moved to item 1 already, the second key down
        // would find no further item and ART would stay 0, and a memo that kept its first "x"
        // would end up with two.
        k.act();
        EXPECT_EQ(t.state(), db::DataSetState::Browse) << k.what;
        EXPECT_EQ(t.value(S(k.field)), k.before) << k.what;
        t.edit(); // the window's edit action
        k.act();
        t.post(); // the memo writes its text before the post
        EXPECT_EQ(c->scalar((std::string("SELECT ") + k.field + " FROM POSTEN WHERE NR = 1").c_str()),
                  k.after)
            << k.what;
    }
}

// --- date picker ----------------------------------------------------------------------------

TEST_F(Posten, DatePickerNullHandling) {
    TDBDateTimePicker p;
    p.setDataSource(&ds);
    p.setDataField(S("FAELLIG"));
    EXPECT_TRUE(p.checked());
    EXPECT_TRUE(p.checkBox()->isChecked());
    EXPECT_EQ(p.date(), QDate(2026, 3, 1));
    EXPECT_EQ(p.editor()->text(), S("01.03.2026"));

    // unchecking clears the field (the original set it to now)
    p.setChecked(false);
    EXPECT_TRUE(t.fieldByName(S("FAELLIG"))->isNull());
    EXPECT_FALSE(p.checked());
    EXPECT_FALSE(p.editor()->isEnabled());
    t.post();
    EXPECT_TRUE(c->scalar("SELECT FAELLIG FROM POSTEN WHERE NR = 1").isNull());

    // the clerk's click on the check box, once the record is edited: today
    t.edit();
    // Checking an empty date needs some value to store, and the current day is taken.
    p.checkBox()->click();
    EXPECT_EQ(t.value(S("FAELLIG")), QDate::currentDate());
    p.setChecked(true);
    EXPECT_EQ(t.value(S("FAELLIG")), QDate::currentDate()) << "an existing date stays";
    p.setDate(QDate(2026, 12, 24));
    EXPECT_EQ(p.editor()->text(), S("24.12.2026"));
    p.checkBox()->click();
    EXPECT_TRUE(t.fieldByName(S("FAELLIG"))->isNull());
    // Setting a date on an empty field is enough: the field is filled without checking the box
    // first.
    p.setDate(QDate(2026, 12, 24));
    t.post();
    EXPECT_EQ(c->scalar("SELECT FAELLIG FROM POSTEN WHERE NR = 1"), QDate(2026, 12, 24));

    // another record without a date shows unchecked
    t.next();
    EXPECT_FALSE(p.checked());
    EXPECT_FALSE(p.checkBox()->isChecked());
}

TEST_F(Posten, DatePickerKindTimeReadOnlyAndAutoEdit) {
    TDBDateTimePicker p;
    p.setDataSource(&ds);
    p.setDataField(S("ZEIT"));
    EXPECT_EQ(p.time(), QTime(14, 30));
    p.setKind(TDBDateTimePicker::dtkTime);
    EXPECT_EQ(p.editor()->text(), S("01.03.2026 14:30:00"));
    // Setting the time replaces only that half of the timestamp, so 1 March stays and 14:30
    // becomes 9:15.
    p.setTime(QTime(9, 15));
    EXPECT_EQ(t.value(S("ZEIT")), QDateTime(QDate(2026, 3, 1), QTime(9, 15)));
    p.setDate(QDate(2026, 4, 2));
    EXPECT_EQ(t.value(S("ZEIT")), QDateTime(QDate(2026, 4, 2), QTime(9, 15))) << "the time stays";
    // The kind decides what a new date does to the time. In the time kind 9:15 survived the change
    // of day; in the date kind the same call resets it to midnight.
    p.setKind(TDBDateTimePicker::dtkDate);
    p.setDate(QDate(2026, 4, 3));
    EXPECT_EQ(t.value(S("ZEIT")), QDateTime(QDate(2026, 4, 3), QTime(0, 0)))
        << "date kind stores the date alone";
    t.post();

    p.setReadOnly(true);
    EXPECT_FALSE(p.checkBox()->isEnabled());
    // The call is ignored without an error, and no edit starts. The same holds below with autoEdit
    // off, until the dataset is put into editing from outside.
    p.setChecked(false);
    EXPECT_FALSE(t.fieldByName(S("ZEIT"))->isNull());
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    p.setReadOnly(false);
    ds.setAutoEdit(false);
    p.setChecked(false);
    EXPECT_FALSE(t.fieldByName(S("ZEIT"))->isNull()) << "autoEdit off: no write in browse state";
    t.edit();
    p.setChecked(false);
    EXPECT_TRUE(t.fieldByName(S("ZEIT"))->isNull());
    t.cancel();

    // the properties kept for window definitions
    EXPECT_EQ(p.dateMode(), 0);
    // The setter takes a value but does not keep it, so the property still reads 0.
    p.setParseInput(1);
    EXPECT_EQ(p.parseInput(), 0);
}

TEST_F(Posten, DatePickerCheckBoxNeverStartsAnEdit) {
    TDBDateTimePicker p;
    p.setDataSource(&ds);
    p.setDataField(S("FAELLIG"));
    // The picker is shown because this test sends mouse clicks to the box and does not call its
    // click method.
    p.show();
    auto click = [&] { QTest::mouseClick(p.checkBox(), Qt::LeftButton); };
    // The first case changes nothing: even with autoEdit on, browsing alone keeps the box
    // disabled. A stray click there would otherwise wipe a date.
    const struct {
        const char* what;
        std::function<void()> set, reset;
    } cases[] = {
        {"browsing, autoEdit on", [] {}, [] {}},
        {"autoEdit off", [&] { ds.setAutoEdit(false); }, [&] { ds.setAutoEdit(true); }},
        {"control read-only", [&] { p.setReadOnly(true); }, [&] { p.setReadOnly(false); }},
        {"dataset read-only", [&] { reopenReadOnly(t, true); }, [&] { reopenReadOnly(t, false); }},
    };
    for (const auto& k : cases) {
        k.set();
        t.refresh();
        EXPECT_FALSE(p.checkBox()->isEnabled()) << k.what;
        click();
        // The space bar toggles a check box as well, so the keyboard is tried along with the
        // mouse.
        QTest::keyClick(p.checkBox(), Qt::Key_Space);
        EXPECT_EQ(t.state(), db::DataSetState::Browse) << k.what;
        EXPECT_EQ(t.value(S("FAELLIG")), QDate(2026, 3, 1)) << k.what;
        EXPECT_TRUE(p.checkBox()->isChecked()) << k.what;
        k.reset();
    }
    // the window's edit action makes the box live; cancelling takes it back
    t.edit();
    EXPECT_TRUE(p.checkBox()->isEnabled());
    click();
    EXPECT_TRUE(t.fieldByName(S("FAELLIG"))->isNull());
    // Cancelling restores the date in the field, and the picker has to follow with both the check
    // mark and the disabled box.
    t.cancel();
    EXPECT_FALSE(p.checkBox()->isEnabled());
    EXPECT_TRUE(p.checkBox()->isChecked());
}

// --- image ------------------------------------------------------------------------------------

TEST_F(Posten, ImageShowsJpegAndPngFromTheBlob) {
    DBImage img;
    img.resize(50, 50);
    img.setDataSource(&ds);
    img.setDataField(S("BILD"));
    EXPECT_TRUE(img.image().isNull());
    for (const char* format : {"PNG", "JPG"}) {
        QImage pic(40, 20, QImage::Format_RGB32);
        pic.fill(Qt::red);
        const QString file = testdb::tempDir() + S("/bild.") + QString::fromLatin1(format).toLower();
        ASSERT_TRUE(pic.save(file, format));
        ASSERT_TRUE(img.loadFromFile(file)) << format;
        t.post();
        // Leaving the record and coming back makes the control read the picture from the field
        // again, so the size checked below does not come from the file just loaded. Record 2 has
        // no picture and must clear the old one.
        t.next();
        EXPECT_TRUE(img.image().isNull());
        t.prior();
        EXPECT_EQ(img.image().size(), QSize(40, 20)) << format;
        // image() keeps the original 40 x 20, while the pixmap is fitted to the control: the
        // factor 50 / 40 = 1.25 gives 50 x 25.
        EXPECT_EQ(img.pixmap().size(), QSize(50, 25)) << "scaled keeping its proportions";
    }
    const QString notAPicture = testdb::tempDir() + S("/kein.png");
    QFile f(notAPicture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kein Bild");
    f.close();
    // The content decides and not the file's ending. After the failed load the earlier picture is
    // still shown.
    EXPECT_FALSE(img.loadFromFile(notAPicture));
    EXPECT_FALSE(img.image().isNull());
    img.setReadOnly(true);
    // The result says whether the picture was removed; a read-only control refuses. Once cleared
    // and posted, the column is NULL and not an empty blob.
    EXPECT_FALSE(img.clearImage());
    img.setReadOnly(false);
    EXPECT_TRUE(img.clearImage());
    t.post();
    EXPECT_TRUE(c->scalar("SELECT BILD FROM POSTEN WHERE NR = 1").isNull());
}

// --- grid -------------------------------------------------------------------------------------

namespace {
// The tests address these columns by position, from 0 for NR to 5 for NOTIZ, so their order must
// not change. ART maps stored values to texts, BETRAG and FAELLIG carry a footer, and NOTIZ has no
// title, so its header falls back to the field name.
QList<DBGridColumn> postenColumns() {
    return {
        DBGridColumn(S("NR"), S("Nr."), 40),
        DBGridColumn(S("NAME"), S("Name"), 120),
        DBGridColumn(S("ART"), S("Art")).texts({{S("0"), S("offen")}, {S("1"), S("gebucht")}}),
        DBGridColumn(S("BETRAG"), S("Betrag"), 80).format(S(",0.00;-,0.00")).sum(),
        DBGridColumn(S("FAELLIG"), S("Fällig")).count(),
        DBGridColumn(S("NOTIZ")).hidden(),
    };
}
// Rows are read as the view orders them, so after a sort the list shows the sorted order.
QStringList column(const DataSetModel* m, int c) {
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->text(r, c);
    return out;
}
} // namespace

TEST_F(Posten, GridShowsFormattedRowsAndValueTexts) {
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    const DataSetModel* m = g.gridModel();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), S("Betrag"));
    EXPECT_EQ(m->headerData(5, Qt::Horizontal).toString(), S("NOTIZ"));
    EXPECT_EQ(column(m, 1), (QStringList{S("Müller"), S("Meier"), S("Älbers")}));
    EXPECT_EQ(column(m, 2), (QStringList{S("offen"), S("gebucht"), S("7")})) << "unmapped values show raw";
    EXPECT_EQ(column(m, 3), (QStringList{S("1.234,50"), S("-20,00"), S("99,99")}));
    EXPECT_EQ(column(m, 4), (QStringList{S("01.03.2026"), QString(), QString()}));
    // The role's value may also hold a vertical flag, so only the right-aligned bit is compared.
    EXPECT_EQ(m->data(m->index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(g.columnWidth(3), 80);
    EXPECT_TRUE(g.isColumnHidden(5));
    // The sum is 1234.50 - 20 + 99.99 = 1314.49, formatted like the column. The count below gives
    // the number of rows: 3, although only one of them has a date.
    EXPECT_EQ(g.footerText(3), S("1.314,49"));
    EXPECT_EQ(g.footerText(4), S("3"));
    EXPECT_EQ(g.footerText(1), QString());
    EXPECT_EQ(g.selectionBehavior(), QAbstractItemView::SelectRows);

    // fitted: the visible columns fill the width in the proportions of their widths
    g.setColumnsFit(true);
    g.resize(600, 300);
    g.show();
    // The viewport gets its final width only once the window is on screen, and the fitted widths
    // are computed from it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    int total = 0;
    for (int col = 0; col < 5; ++col)
        total += g.columnWidth(col);
    EXPECT_EQ(total, g.viewport()->width());
    // The defined widths are 120 and 40, a ratio of three to one. Rounding to whole pixels allows
    // a small difference.
    EXPECT_NEAR(g.columnWidth(1), 3 * g.columnWidth(0), 3) << "rounded";

    // without columns: every visible field
    DBGrid all;
    t.fieldByName(S("BILD"))->setVisible(false);
    all.setDataSource(&ds);
    EXPECT_EQ(all.gridModel()->columnCount(), t.fieldCount() - 1);
}

TEST_F(Posten, GridSelectionAndDataSetFollowEachOther) {
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    // View rows count from 0 and record numbers from 1, so row 2 belongs to record 3 below.
    EXPECT_EQ(g.currentIndex().row(), 0);
    t.next();
    EXPECT_EQ(g.currentIndex().row(), 1);
    EXPECT_TRUE(g.selectionModel()->isRowSelected(1, {}));
    g.selectRow(2);
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t.value(S("NAME")), S("Älbers"));
    g.setCurrentIndex(g.gridModel()->index(0, 1));
    EXPECT_EQ(t.recNo(), 1);

    // signals for the window
    QSignalSpy dbl(&g, &DBGrid::recordDoubleClicked);
    QSignalSpy enter(&g, &DBGrid::enterPressed);
    g.resize(400, 300);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // The rectangle is in viewport coordinates, so the double click goes to the viewport and not
    // to the grid itself. It hits row 1 and makes record 2 current.
    const QRect cell = g.visualRect(g.gridModel()->index(1, 1));
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(t.recNo(), 2);
    QTest::keyClick(&g, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(enter.count(), 1);
    EXPECT_EQ(enter.at(0).at(0).value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
    QTest::keyClick(&g, Qt::Key_Down);
    EXPECT_EQ(t.recNo(), 3);
    EXPECT_EQ(t.state(), db::DataSetState::Browse);

    // Escape in the grid cancels an edit
    t.edit();
    // The grid shows the unposted value at once. Escape has to cancel on the dataset, and the old
    // name then comes back to the cell.
    t.setValue(S("NAME"), S("Schulz"));
    EXPECT_EQ(g.gridModel()->text(2, 1), S("Schulz"));
    QTest::keyClick(&g, Qt::Key_Escape);
    EXPECT_EQ(t.state(), db::DataSetState::Browse);
    EXPECT_EQ(g.gridModel()->text(2, 1), S("Älbers"));
}

TEST_F(Posten, GridSortsByHeaderOnTheBufferedRows) {
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    g.resize(500, 300);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    const DataSetModel* m = g.gridModel();
    // The position already accounts for scrolling, and the point lies 5 pixels inside the section
    // at half the header's height.
    auto clickHeader = [&](int section) {
        QHeaderView* h = g.horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + 5, h->height() / 2));
    };
    t.setRecNo(2); // Meier
    clickHeader(1);
    // Ä sorts with A here. By character code it would come after M and z, and Älbers would be
    // last.
    EXPECT_EQ(column(m, 1), (QStringList{S("Älbers"), S("Meier"), S("Müller")})) << "German order";
    EXPECT_EQ(g.currentIndex().row(), 1) << "the current record stays selected";
    EXPECT_EQ(t.recNo(), 2) << "the dataset keeps its order";
    clickHeader(1);
    EXPECT_EQ(column(m, 1), (QStringList{S("Müller"), S("Meier"), S("Älbers")}));
    // Another column begins its own cycle with ascending order, whatever the last column had
    // reached.
    clickHeader(3);
    EXPECT_EQ(column(m, 3), (QStringList{S("-20,00"), S("99,99"), S("1.234,50")})) << "by value, not text";
    clickHeader(4);
    EXPECT_EQ(column(m, 4), (QStringList{QString(), QString(), S("01.03.2026")})) << "NULL first";
    // Together with the click above these make three on the same column: ascending, descending,
    // then unsorted.
    clickHeader(4);
    clickHeader(4);
    EXPECT_EQ(column(m, 0), (QStringList{S("1"), S("2"), S("3")})) << "third click: the dataset's order";

    clickHeader(1);
    // The row is a position in the sorted view and has to be mapped back to the dataset: row 0 is
    // record 3. The move to the dataset's first record is mapped the other way and selects row 2.
    g.selectRow(0); // Älbers
    EXPECT_EQ(t.value(S("NR")), 3);
    t.first();
    EXPECT_EQ(g.currentIndex().row(), 2) << "Müller is last by name";

    // a post re-sorts
    t.edit();
    // The new name sorts before Älbers, so the record moves from the last row to row 0 and the
    // selection moves with it.
    t.setValue(S("NAME"), S("Aaron"));
    t.post();
    EXPECT_EQ(column(m, 1), (QStringList{S("Aaron"), S("Älbers"), S("Meier")}));
    EXPECT_EQ(g.currentIndex().row(), 0);
}

TEST_F(Posten, GridFollowsEditInsertDeleteAndReopen) {
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    g.setFooterVisible(true);
    const DataSetModel* m = g.gridModel();

    t.edit();
    t.setValue(S("BETRAG"), 1000);
    EXPECT_EQ(m->text(0, 3), S("1.000,00")) << "the edit shows at once";
    // The footer counts the unposted amount as well: 1000 - 20 + 99.99 = 1079.99.
    EXPECT_EQ(g.footerText(3), S("1.079,99"));
    t.cancel();
    EXPECT_EQ(m->text(0, 3), S("1.234,50"));
    EXPECT_EQ(g.footerText(3), S("1.314,49"));

    t.append();
    // The new record has its row before it is posted, so the post must not add a second one.
    EXPECT_EQ(m->rowCount(), 4);
    EXPECT_EQ(g.currentIndex().row(), 3);
    t.setValue(S("NR"), 4);
    t.setValue(S("NAME"), S("Neu"));
    t.setValue(S("BETRAG"), 0.51);
    t.post();
    EXPECT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->text(3, 1), S("Neu"));
    // 1314.49 + 0.51 = 1315.00, where the rounded sum still shows both decimals.
    EXPECT_EQ(g.footerText(3), S("1.315,00"));
    EXPECT_EQ(g.footerText(4), S("4"));

    t.first();
    // The record after the deleted one moves up into row 0 and becomes the current one.
    t.remove();
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->text(0, 1), S("Meier"));
    EXPECT_EQ(g.currentIndex().row(), 0);

    // rows changed elsewhere: a refresh shows them
    c->run("UPDATE POSTEN SET NAME = 'Maier' WHERE NR = 2");
    t.refresh();
    EXPECT_EQ(m->text(0, 1), S("Maier"));

    // a new WHERE clause reopens
    t.setFilter(S("BETRAG > 50"));
    EXPECT_EQ(column(m, 1), (QStringList{S("Älbers")}));
    t.close();
    EXPECT_EQ(m->rowCount(), 0);
    // A sum over no rows is shown as zero and not left blank.
    EXPECT_EQ(g.footerText(3), S("0,00"));
    t.open();
    EXPECT_EQ(m->rowCount(), 1);

    // while controls are disabled nothing follows; enabling catches up
    t.setFilter({});
    t.disableControls();
    // The grid hears nothing of this move. Enabling has to bring over the position as well as the
    // rows, so the last of the three is selected afterwards.
    t.last();
    t.enableControls();
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(g.currentIndex().row(), 2);
}

TEST_F(Posten, GridCellEditingGoesThroughTheDataSource) {
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    DataSetModel* m = g.gridModel();
    EXPECT_FALSE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable) << "grids are read-only by default";
    g.setEditable(true);
    // Three things have to agree before a cell can be edited: the grid is editable, the column
    // shows no mapped texts, and the source allows the edit.
    EXPECT_TRUE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(1, 2)) & Qt::ItemIsEditable) << "a column showing texts";
    // Writing to a cell first makes its row the current record, so the dataset goes from record 1
    // to 2, and then starts the edit. The value waits in the field until the post.
    EXPECT_TRUE(m->setData(m->index(1, 3), S("12,5")));
    EXPECT_EQ(t.recNo(), 2);
    EXPECT_EQ(t.state(), db::DataSetState::Edit);
    t.post();
    EXPECT_DOUBLE_EQ(c->scalar("SELECT BETRAG FROM POSTEN WHERE NR = 2").toDouble(), 12.5);
    // Unreadable input gives false and one message, and the cell keeps its value.
    EXPECT_FALSE(m->setData(m->index(1, 3), S("zwölf")));
    EXPECT_EQ(dialogs.asked.size(), 1);
    t.cancel();
    ds.setAutoEdit(false);
    // In browse state with autoEdit off no cell offers an editor, since the source would refuse
    // the edit anyway.
    EXPECT_FALSE(m->flags(m->index(1, 1)) & Qt::ItemIsEditable);
}

TEST_F(Posten, GridMasterDetailFollowsThroughTheDataSets) {
    Table w;
    setup(w, *c, "WAEHRUNGEN", "ID");
    w.open();
    t.close();
    // The detail rows are those whose WAEHRUNG equals the master's current ID. The grid knows
    // nothing of the master and simply follows its own table as that changes its rows.
    t.setMasterSource(&w, S("ID"), S("WAEHRUNG"));
    t.open();
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    EXPECT_EQ(column(g.gridModel(), 1), (QStringList{S("Müller")}));
    w.next();
    EXPECT_EQ(column(g.gridModel(), 1), (QStringList{S("Meier")}));
    // No item uses the third currency, and the one with a NULL key belongs to no master row, so
    // the grid is empty.
    w.next();
    EXPECT_EQ(g.gridModel()->rowCount(), 0);
}

TEST(GridSpeed, TenThousandRowsOpenQuickly) {
    auto c = scratch();
    // The keys run from 10 to 10009, clear of the three rows already there: 10000 new rows make
    // 10003 in all. One block on the server saves sending each insert on its own.
    c->script({"EXECUTE BLOCK AS DECLARE I INTEGER = 10; BEGIN WHILE (I < 10010) DO BEGIN "
               "INSERT INTO POSTEN (NR, NAME, ART, BETRAG, FAELLIG) VALUES (:I, 'Kunde ' || :I, MOD(:I, 2), "
               ":I * 1.25, DATEADD(MOD(:I, 365) DAY TO DATE '2026-01-01')); I = I + 1; END END"});
    Table t;
    setup(t, *c, "POSTEN", "NR");
    DataSource ds(nullptr, &t);
    DBGrid g;
    g.setDataSource(&ds);
    g.setColumns(postenColumns());
    g.setFooterVisible(true);
    g.resize(800, 600);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    QElapsedTimer timer;
    timer.start();
    // The grid is already linked and on screen, so the time for opening includes what the grid
    // does to take in the rows.
    t.open();
    // restart returns the time so far and begins again at zero, so each figure covers one step
    // alone.
    const qint64 openMs = timer.restart();
    // repaint draws before it returns; a queued update would fall into a later measurement.
    g.repaint();
    const QString sum = g.footerText(3);
    const qint64 paintMs = timer.restart();
    for (int i = 0; i < 200; ++i)
        t.next();
    const qint64 scrollMs = timer.restart();
    g.gridModel()->sort(1, Qt::AscendingOrder);
    const qint64 sortMs = timer.restart();
    t.refresh();
    const qint64 refreshMs = timer.elapsed();
    EXPECT_EQ(g.gridModel()->rowCount(), 10003);
    // 200 steps from the first record lead to row 200, counted from 0. After the sort that row
    // sits elsewhere in the view, so viewRow translates it, and the refresh must have kept the
    // position.
    EXPECT_EQ(g.currentIndex().row(), g.gridModel()->viewRow(200));
    EXPECT_FALSE(sum.isEmpty());
    // The times are printed for reading and not compared with a limit, so a slow machine does not
    // fail the test.
    std::printf("[ timing ] 10003 rows: open %lld ms, first paint and sum %lld ms, 200 scrolls %lld ms, "
                "sort %lld ms, refresh %lld ms\n",
                qint64(openMs), qint64(paintMs), qint64(scrollMs), qint64(sortMs), qint64(refreshMs));
}
