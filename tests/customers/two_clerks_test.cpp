// Two clerks on one address through the server: nobody's saved change is lost.
#include "customers/uAdressen.h"

#include "core/uCustomActions.h"
#include "core/uGlobalSettings.h"
#include "core/uSecrets.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Two address windows, each on its own connection to one served database, take turns editing the
// same row, while a third connection reads back what was really stored. Every test gets a fresh
// copy of the database with address 501 in it, and both windows are open on that row before the
// test begins. The order of edit, commit and save between the two clerks decides each outcome, so
// the steps can't be rearranged freely. The dialog recorder is shared, so a message from either
// window shows up in the same list.
const QString kConflict =
    QStringLiteral("Der Datensatz wurde inzwischen von einem anderen Benutzer geändert");

// A copy of the fixture the server serves, with one address.
QString serverDatabase(const testdb::Server& s) {
    const QString local = testdb::copyOf();
    {
        // The inner block closes this connection before the file is copied to the server. The
        // commit has to come first, or the copy would lack the address.
        testdb::Conn c(local);
        c.run(QStringLiteral(
            "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, ORT, "
            "TELEFON1, HAT_RABATTE, PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ) "
            "VALUES (501, 'Nordlicht Hosting GmbH', 'Krause', 'Nordlicht Hosting GmbH', 'j', "
            "501, 'Kiel', '0431 1234', 'j', 'n', 'n', 0)"));
        c.tr.commit();
    }
    return testdb::serverCopy(s, local);
}

// One workstation: its own attachment and address window, on address 501.
struct Clerk {
    // Declared before the window, so it is destroyed after it: the window works on this connection
    // until its end.
    testdb::Conn c;
    std::unique_ptr<TfmAdressen> w;
    Clerk(const QString& database, const testdb::Server& s) : c(database, s.user, s.password) {
        c.tr.startIfNeeded();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, &c.db, false));
        w->OpenOn(QStringLiteral("ADRESSNR = 501"));
    }
    db::Field* f(const char* name) { return w->IBAdressenTable->fieldByName(QLatin1String(name)); }
    // Takes the first edit action found among the window's children, so the window must own one.
    void edit() { w->findChild<TQdrDataSetEdit*>()->trigger(); }
    void save() { w->acPost->trigger(); }
    db::DataSetState state() const { return w->IBAdressenTable->state(); }
};

struct TwoClerks : ::testing::Test {
    testdb::Server s = testdb::server();
    testdb::DialogRecorder dialogs;
    QString database;
    std::unique_ptr<Clerk> a, b;
    void SetUp() override {
        ASSERT_TRUE(s.ok);
        // The key and the search length are global to the process and are set before the first
        // window opens.
        SetSecretKey(QByteArray(32, '\x07'));
        GlobalSettings.SearchLength = 3;
        database = s.host + QLatin1Char(':') + serverDatabase(s);
        a = std::make_unique<Clerk>(database, s);
        b = std::make_unique<Clerk>(database, s);
        // Both windows must have loaded the old name, otherwise the tests would not start from two
        // equal views of the row.
        ASSERT_EQ(a->f("NAME")->asString(), QStringLiteral("Krause"));
        ASSERT_EQ(b->f("NAME")->asString(), QStringLiteral("Krause"));
    }
    void TearDown() override {
        a.reset();
        b.reset();
    }
    // Reads through a fresh connection, so it returns committed data and not what a window merely
    // shows. The column name is put into the text because SQL can't bind an identifier as a
    // parameter.
    QString stored(const char* column) {
        testdb::Conn third(database, s.user, s.password);
        return third
            .scalar(QStringLiteral("SELECT %1 FROM ADRESSEN WHERE ADRESSNR = 501").arg(QLatin1String(column)))
            .toString();
    }
};

} // namespace

TEST_F(TwoClerks, EditingRereadsWhatAnotherClerkSavedMeanwhile) {
    a->edit();
    a->f("NAME")->setValue(QStringLiteral("Krause-Lindner"));
    a->save();
    ASSERT_EQ(a->state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();

    // B's window still shows the old name until B starts editing.
    EXPECT_EQ(b->f("NAME")->asString(), QStringLiteral("Krause"));
    // Starting the edit reads the row again. Without that, B's save of ORT would rest on the
    // outdated "Krause".
    b->edit();
    ASSERT_EQ(b->state(), db::DataSetState::Edit);
    EXPECT_EQ(b->f("NAME")->asString(), QStringLiteral("Krause-Lindner"));
    b->f("ORT")->setValue(QStringLiteral("Flensburg"));
    b->save();
    EXPECT_EQ(b->state(), db::DataSetState::Browse);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stored("NAME"), QStringLiteral("Krause-Lindner"));
    EXPECT_EQ(stored("ORT"), QStringLiteral("Flensburg"));
}

// A's lock went with a commit of the shared transaction (another window closing); B saves first.
TEST_F(TwoClerks, AfterTheLockWasLostAPostNeverOverwritesAnotherClerksChange) {
    struct Case {
        const char *aColumn, *aValue, *bColumn, *bValue;
        bool conflict;
    } cases[] = {
        {"NAME", "Krause-A", "NAME", "Krause-B", true},            // the same column: A is told
        {"TELEFON1", "0431 9999", "TELEFON2", "0431 5555", false}, // other columns: both stay
    };
    // The rounds share both windows and the same row, so each round has to end with A and B back
    // in Browse.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.aColumn);
        dialogs.clear();
        a->edit();
        ASSERT_EQ(a->state(), db::DataSetState::Edit);
        a->f(k.aColumn)->setValue(QString::fromUtf8(k.aValue));
        // Ends A's lock while A's table stays in Edit with the typed value. That lets B edit and
        // save the row in between.
        a->c.tr.commitRetaining();

        b->edit();
        ASSERT_EQ(b->state(), db::DataSetState::Edit) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        b->f(k.bColumn)->setValue(QString::fromUtf8(k.bValue));
        b->save();
        ASSERT_EQ(b->state(), db::DataSetState::Browse)
            << dialogs.texts().join(QLatin1Char('|')).toStdString();

        // In the first round the row now holds "Krause-B" where A had read "Krause", so the save
        // is refused. In the second round B changed only TELEFON2, so A's "0431 9999" goes in
        // beside "0431 5555".
        a->save();
        EXPECT_EQ(stored(k.bColumn), QString::fromUtf8(k.bValue));
        if (!k.conflict) {
            EXPECT_EQ(a->state(), db::DataSetState::Browse);
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(stored(k.aColumn), QString::fromUtf8(k.aValue));
            continue;
        }
        // Exactly one message: B's steps raised none, and A is told once.
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.saw(kConflict)) << dialogs.last().toStdString();
        // A's typing stays in the edit; the other columns show what is stored now.
        EXPECT_EQ(a->state(), db::DataSetState::Edit);
        EXPECT_EQ(a->f(k.aColumn)->asString(), QString::fromUtf8(k.aValue));
        // Saving again is A's own choice over B's change.
        dialogs.clear();
        a->save();
        EXPECT_EQ(a->state(), db::DataSetState::Browse)
            << dialogs.texts().join(QLatin1Char('|')).toStdString();
        // This time "Krause-A" replaces "Krause-B", since A has seen the message and saved again.
        EXPECT_EQ(stored(k.aColumn), QString::fromUtf8(k.aValue));
        // B's window still holds "Krause-B" and is brought up to date for the next round.
        b->w->IBAdressenTable->refresh();
    }
}

TEST_F(TwoClerks, SearchTextsTheColumnOrCharacterSetCannotHoldRunNoSearch) {
    TfmAdressen& w = *a->w;
    // The field takes no more than its column: 51 characters typed, 50 kept.
    const QString longName(51, QLatin1Char('x'));
    w.edSuchName->setText(longName);
    EXPECT_EQ(w.edSuchName->text(), longName.left(50));
    // Emptied so that the name does not become a condition of the searches below.
    w.edSuchName->clear();

    auto* hint = w.gbSuchen->findChild<QLabel*>(QStringLiteral("lbSuchHinweis"));
    ASSERT_TRUE(hint);
    // The first text has letters outside Latin-1, the second a character that takes two UTF-16
    // units in a QString.
    for (const char* text : {"Łódź", "Kiel 🚀"}) {
        SCOPED_TRACE(text);
        w.edSuchOrt->setText(QString::fromUtf8(text));
        w.acStartSearch->trigger();
        w.acStartSearch->trigger(); // a second try shows no second message
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(hint->isHidden());
        EXPECT_TRUE(hint->text().startsWith(QStringLiteral("PLZ / Ort (F9): Das Zeichen")))
            << hint->text().toStdString();
        EXPECT_TRUE(hint->text().contains(QStringLiteral("Zeichensatz"))) << hint->text().toStdString();
        // The list from before is still open with address 501 in it: a refused search neither
        // closes nor empties it.
        ASSERT_TRUE(w.ibqryIndey->active());
        EXPECT_EQ(w.ibqryIndey->recordCount(), 1);
    }
    // Corrected, the search runs and the hint goes.
    w.edSuchOrt->setText(QStringLiteral("Lodz"));
    w.acStartSearch->trigger();
    EXPECT_TRUE(hint->isHidden());
    // No address lies in "Lodz", so the drop from one row to none proves that this search really
    // ran.
    EXPECT_EQ(w.ibqryIndey->recordCount(), 0);
}
