/*
 * Drives the two lookup list windows, one for BRANCHEN and one for ADRESSENURSPRUNG, through their
 * shared base TfmListEditor. A test first writes its rows through the connection c, then opens the
 * window, triggers its actions and types into its edits. Results are checked in the table's state,
 * in the look of the edits and in the database, where testdb::committed reads by path rather than
 * through the window. The dialog recorder collects the messages and supplies the answer to
 * questions, so an answer must be set before the action that asks.
 */
#include "customers/uAdressenursprung.h"
#include "customers/uBranchen.h"

#include "core/uCustomActions.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DBGrid.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using db::Sql;

namespace {
// The base colour expected of the edits while browsing; expectLooks compares it exactly.
const QColor kBrowseGrey(0xD0, 0xD0, 0xD0);

// Decodes the literals as UTF-8, so that umlauts compare equal to the window's texts.
QStringList strings(std::initializer_list<const char*> texts) {
    QStringList l;
    for (const char* t : texts)
        l << QString::fromUtf8(t);
    return l;
}

// The order of the members matters: path is initialised first because c connects to it, and c is
// closed before path goes.
struct LookupFixture : ::testing::Test {
    const QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;

    // Empties both tables, so the row counts in the tests come from their own inserts alone.
    void SetUp() override {
        c->runCommitted(QStringLiteral("DELETE FROM BRANCHEN"));
        c->runCommitted(QStringLiteral("DELETE FROM ADRESSENURSPRUNG"));
    }
    // The window gets no parent, so the returned pointer is its sole owner.
    template <class T> std::unique_ptr<T> open() {
        return std::unique_ptr<T>(TQuandrelForm::CreateOnDatabase<T>(nullptr, &c->db, true));
    }
    // Reads through the grid's model, so it returns the rows in the order shown. A NULL comes back
    // as an empty string.
    static QStringList column(TfmListEditor& w, int col) {
        QStringList values;
        auto* m = w.dbgList->model();
        for (int r = 0; r < m->rowCount(); ++r)
            values << m->data(m->index(r, col)).toString();
        return values;
    }
    static QStringList headers(TfmListEditor& w) {
        QStringList h;
        auto* m = w.dbgList->model();
        for (int col = 0; col < m->columnCount(); ++col)
            h << m->headerData(col, Qt::Horizontal).toString();
        return h;
    }
    // Finds each edit's label by its buddy link, in the order of Edits(). An edit without such a
    // label adds nothing and the list comes out shorter, so comparing it also checks the links.
    static QStringList labels(TfmListEditor& w) {
        QStringList l;
        for (dbctrls::DBEdit* e : w.Edits())
            for (auto* label : w.findChildren<QLabel*>())
                if (label->buddy() == e) l << label->text();
        return l;
    }
    // Types into an edit as the clerk does, leaving it so the text is written.
    static void type(dbctrls::DBEdit* e, const QString& text) {
        e->setFocus();
        // The first key replaces the old text. An empty text sends no key and so leaves the edit
        // as it was; to type "" the caller needs an edit that is already empty.
        e->selectAll();
        for (const QChar ch : text) { // key by key, umlauts too
            // The character travels in the event's text, which is what Qt inserts; the key code
            // can stay 0.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(e, &press);
        }
        // Raised by hand, because this helper does not move the focus out of the edit.
        Q_EMIT e->editingFinished();
    }
};

// Read-only and grey while browsing, writable in the window colour while editing.
void expectLooks(TfmListEditor& w, bool editing) {
    // The editing colour is taken from the application's palette, so the check holds under a
    // different colour scheme.
    const QColor colour = editing ? QApplication::palette().color(QPalette::Base) : kBrowseGrey;
    for (dbctrls::DBEdit* e : w.Edits()) {
        EXPECT_EQ(e->isReadOnly(), !editing) << e->objectName().toStdString();
        EXPECT_EQ(e->palette().color(QPalette::Base), colour) << e->objectName().toStdString();
    }
}
} // namespace

TEST_F(LookupFixture, WindowsShowTheirTextsAndOrderedRows) {
    // The rows of both tables are inserted in the reverse of the expected order, so a window that
    // merely showed them as stored would fail.
    c->runCommitted(QStringLiteral(
        "INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Handel', 'Groß- und Einzelhandel')"));
    // The NULL description must show as an empty cell, see the check of column 1 at the end.
    c->runCommitted(QStringLiteral("INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Bau', NULL)"));
    c->runCommitted(
        QStringLiteral("INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Ärzte', 'Praxen')"));
    for (const char* u : {"Zeitung", "Messe", "Empfehlung"})
        c->runCommitted(QStringLiteral("INSERT INTO ADRESSENURSPRUNG (BESCHREIBUNG) VALUES (:B)"),
                        {{QStringLiteral("B"), QLatin1String(u)}});

    auto b = open<TfmBranchen>();
    auto u = open<TfmAdressenUrsprung>();
    struct Case {
        TfmListEditor* w;
        const char *name, *caption, *page;
        QStringList headers, labels, firstColumn;
    } cases[] = {
        {b.get(), "fmBranchen", "Branchen", "Branchen", strings({"Branche", "Beschreibung"}),
         strings({"Branche:", "Beschreibung:"}),
         // DE_DE collation: Ä sorts with A
         strings({"Ärzte", "Bau", "Handel"})},
        {u.get(), "fmAdressenUrsprung", "Kontakt-Ursprung", "Ursprünge", strings({"Beschreibung"}),
         strings({"Beschreibung:"}), strings({"Empfehlung", "Messe", "Zeitung"})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TfmListEditor& w = *k.w;
        EXPECT_EQ(w.objectName(), QLatin1String(k.name));
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(k.caption));
        // Stops here if there is no page, since the next line reads the text of page 0.
        ASSERT_EQ(w.pcPages->count(), 1);
        EXPECT_EQ(w.pcPages->tabText(0), QString::fromUtf8(k.page));
        EXPECT_EQ(headers(w), k.headers);
        EXPECT_EQ(labels(w), k.labels);
        EXPECT_EQ(column(w, 0), k.firstColumn);
        // The shared actions in the menu and on the tool bar; "Fenster schließen" closes.
        QStringList menu;
        for (QAction* a : w.mnList->actions())
            if (!a->isSeparator()) menu << a->text();
        EXPECT_EQ(menu, strings({"&Neu", "&Bearbeiten", "S&peichern", "&Löschen", "&Abbrechen", "E&rster",
                                 "&Vorheriger", "&Nächster", "Let&zter", "Fenster schließen"}));
        QStringList buttons;
        // Tool buttons that Qt makes for itself, such as the scroll arrows of a tab bar, have no
        // default action and are skipped.
        for (auto* t : w.findChildren<QToolButton*>())
            if (t->defaultAction()) buttons << t->text();
        EXPECT_EQ(buttons, strings({"F2 &Neu", "F3 &Bearbeiten", "F4 S&peichern", "F8 &Löschen",
                                    "F10 &Abbrechen", "Fenster schließen"}));
        expectLooks(w, false);
        // Shown first, because a window that was never visible would pass the check below without
        // closing.
        w.show();
        w.acClose->trigger();
        EXPECT_FALSE(w.isVisible());
    }
    // The descriptions follow the order of the names: Ärzte has "Praxen", Bau the NULL, Handel the
    // last text.
    EXPECT_EQ(column(*b, 1), strings({"Praxen", "", "Groß- und Einzelhandel"}));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(LookupFixture, BranchenInsertEditDelete) {
    c->runCommitted(QStringLiteral("INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Handel', 'alt')"));
    auto w = open<TfmBranchen>();
    db::Table* t = w->IBTable;
    // Edits() follows the order of the labels checked above: Branche, then Beschreibung.
    auto* edBranche = w->Edits().at(0);
    auto* edBeschreibung = w->Edits().at(1);

    // Browsing: typing changes nothing.
    type(edBranche, QStringLiteral("xyz"));
    EXPECT_EQ(t->state(), db::DataSetState::Browse);
    EXPECT_EQ(edBranche->text(), QStringLiteral("Handel"));

    // Neu: the first edit takes the focus; the trigger draws the key when posted.
    w->acInsert->trigger();
    ASSERT_EQ(t->state(), db::DataSetState::Insert);
    expectLooks(*w, true);
    EXPECT_EQ(w->focusWidget(), edBranche);
    type(edBranche, QStringLiteral("Bäckerei"));
    type(edBeschreibung, QStringLiteral("Brot & Brötchen"));
    w->acPost->trigger();
    ASSERT_EQ(t->state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    expectLooks(*w, false);
    // After posting, the table stands on the new row and knows its key. GEN_ID with step 0 reads
    // the generator without advancing it, so both numbers agree if the trigger drew the key.
    const int id = t->value(QStringLiteral("BRANCHENID")).toInt();
    EXPECT_EQ(
        id,
        testdb::committed(path, QStringLiteral("SELECT GEN_ID(G_BRANCHENID, 0) FROM RDB$DATABASE")).toInt());
    // Joining the columns checks both at once. In Firebird a NULL on either side makes the whole
    // text NULL, so a lost description fails too.
    EXPECT_EQ(
        testdb::committed(
            path,
            QStringLiteral("SELECT BRANCHE || '|' || BESCHREIBUNG FROM BRANCHEN WHERE BRANCHENID = :ID"),
            {{QStringLiteral("ID"), id}})
            .toString(),
        QStringLiteral("Bäckerei|Brot & Brötchen"));

    // Bearbeiten the row just made: written by its key, committed.
    w->acEdit->trigger();
    ASSERT_EQ(t->state(), db::DataSetState::Edit);
    expectLooks(*w, true);
    type(edBeschreibung, QStringLiteral("Backwaren"));
    w->acPost->trigger();
    ASSERT_EQ(t->state(), db::DataSetState::Browse);
    EXPECT_EQ(testdb::committed(path,
                                QStringLiteral("SELECT BESCHREIBUNG FROM BRANCHEN WHERE BRANCHENID = :ID"),
                                {{QStringLiteral("ID"), id}})
                  .toString(),
              QStringLiteral("Backwaren"));

    // Löschen: No keeps the row, Yes removes it for everyone.
    dialogs.answer = vcl::mrNo;
    w->acDelete->trigger();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Soll der Datensatz wirklich gelöscht werden?"));
    // Two rows: "Handel" from the start and the one just inserted.
    EXPECT_EQ(t->recordCount(), 2);
    dialogs.answer = vcl::mrYes;
    // The refused deletion must leave the table on the same row, otherwise the Yes below would
    // delete "Handel".
    ASSERT_EQ(t->value(QStringLiteral("BRANCHENID")).toInt(), id);
    w->acDelete->trigger();
    EXPECT_EQ(t->recordCount(), 1);
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM BRANCHEN WHERE BRANCHENID = :ID"),
                                {{QStringLiteral("ID"), id}})
                  .toInt(),
              0);
    // One row is left, so the deletion went by the key and did not take "Handel" along.
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM BRANCHEN")).toInt(), 1);
}

TEST_F(LookupFixture, CancelAsksAndLocksKeepOtherWorkstationsOut) {
    c->runCommitted(QStringLiteral("INSERT INTO BRANCHEN (BRANCHE, BESCHREIBUNG) VALUES ('Handel', 'alt')"));
    auto w = open<TfmBranchen>();
    db::Table* t = w->IBTable;
    const int id = t->value(QStringLiteral("BRANCHENID")).toInt();

    // Abbrechen: No goes on editing, Yes throws the typing away and the page is read-only again.
    w->acEdit->trigger();
    type(w->Edits().at(1), QStringLiteral("neu"));
    dialogs.answer = vcl::mrNo;
    w->acCancel->trigger();
    EXPECT_EQ(dialogs.texts().last(), QStringLiteral("Wirklich abbrechen?"));
    EXPECT_EQ(t->state(), db::DataSetState::Edit);
    dialogs.answer = vcl::mrYes;
    w->acCancel->trigger();
    EXPECT_EQ(t->state(), db::DataSetState::Browse);
    expectLooks(*w, false);
    // The edit shows the stored text again, not the "neu" typed before.
    EXPECT_EQ(w->Edits().at(1)->text(), QStringLiteral("alt"));

    // Another workstation holds the row: Bearbeiten and Löschen are refused.
    testdb::Conn other(path);
    other.tr.startIfNeeded();
    // Sets the column to itself: no data changes, but the row stays locked as long as this
    // transaction is open. That is why run is used and not runCommitted.
    other.run(QStringLiteral("UPDATE BRANCHEN SET BRANCHE = BRANCHE WHERE BRANCHENID = :ID"),
              {{QStringLiteral("ID"), id}});
    const QString locked = QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!");
    // Emptied so the whole list can be compared: the refusal must bring exactly one message.
    dialogs.clear();
    w->acEdit->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList{locked});
    EXPECT_EQ(t->state(), db::DataSetState::Browse);
    expectLooks(*w, false);
    w->acDelete->trigger();
    // The answer is still Yes from above, so it is the lock that stops the deletion. Checking the
    // last message leaves open whether the question came first.
    EXPECT_EQ(dialogs.texts().last(), locked);
    EXPECT_EQ(t->recordCount(), 1);
    // Ends the lock. The same window must then be able to edit without being opened again.
    other.tr.rollback();

    // Released: the edit goes through.
    w->acEdit->trigger();
    EXPECT_EQ(t->state(), db::DataSetState::Edit);
}

TEST_F(LookupFixture, UrsprungRenamesByItsTextAndRefusesEmptyOrDoubleEntries) {
    c->runCommitted(QStringLiteral("INSERT INTO ADRESSENURSPRUNG (BESCHREIBUNG) VALUES ('Messe')"));
    c->runCommitted(QStringLiteral("INSERT INTO ADRESSENURSPRUNG (BESCHREIBUNG) VALUES ('Zeitung')"));
    auto w = open<TfmAdressenUrsprung>();
    db::Table* t = w->IBTable;
    auto* ed = w->Edits().at(0);
    // Counts committed rows with exactly this text, so it sees what another workstation would see.
    const auto count = [this](const char* text) {
        return testdb::committed(
                   path, QStringLiteral("SELECT COUNT(*) FROM ADRESSENURSPRUNG WHERE BESCHREIBUNG = :B"),
                   {{QStringLiteral("B"), QString::fromUtf8(text)}})
            .toInt();
    };

    // The text is the key: renaming writes by the old text.
    ASSERT_EQ(t->value(QStringLiteral("BESCHREIBUNG")).toString(), QStringLiteral("Messe"));
    w->acEdit->trigger();
    type(ed, QStringLiteral("Messe Köln"));
    w->acPost->trigger();
    ASSERT_EQ(t->state(), db::DataSetState::Browse) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // The two counts together show that the row was changed: the old text is gone and the new one
    // exists once.
    EXPECT_EQ(count("Messe"), 0);
    EXPECT_EQ(count("Messe Köln"), 1);

    // Empty and double entries are refused with a message; the record stays open with its text.
    struct Case {
        // The empty text has to come first, while the edit is still empty after Neu, because
        // type() cannot clear it. Blanks count as empty, and "Zeitung" is already in the table.
        const char *typed, *message;
    } cases[] = {
        {"", "Bitte geben Sie eine Beschreibung ein!"},
        {"   ", "Bitte geben Sie eine Beschreibung ein!"},
        {"Zeitung", "\"Zeitung\" ist bereits vorhanden!"},
    };
    // Triggered once for all cases: a refused post must leave the record in Insert, and the next
    // case goes on from there.
    w->acInsert->trigger();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        dialogs.clear();
        type(ed, QString::fromUtf8(k.typed));
        w->acPost->trigger();
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(k.message)});
        EXPECT_EQ(t->state(), db::DataSetState::Insert);
        // The text stays as typed, so the three blanks are refused but not trimmed away.
        EXPECT_EQ(ed->text(), QString::fromUtf8(k.typed));
        expectLooks(*w, true);
    }
    // The record refused three times is now posted with a good text, which shows that it was still
    // usable.
    type(ed, QStringLiteral("Empfehlung"));
    w->acPost->trigger();
    EXPECT_EQ(t->state(), db::DataSetState::Browse);
    EXPECT_EQ(count("Empfehlung"), 1);
    // Three rows: "Messe Köln", "Zeitung" and "Empfehlung".
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM ADRESSENURSPRUNG")).toInt(), 3);

    // Delete by the text as well.
    ASSERT_TRUE(t->locate(QStringLiteral("BESCHREIBUNG"), QStringLiteral("Zeitung")));
    // This test sets no answer, so the deletion relies on the recorder's default.
    w->acDelete->trigger();
    EXPECT_EQ(count("Zeitung"), 0);
    EXPECT_EQ(testdb::committed(path, QStringLiteral("SELECT COUNT(*) FROM ADRESSENURSPRUNG")).toInt(), 2);
}
