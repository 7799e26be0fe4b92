/*
 * Drives windows built on the shared base form against a real database and checks what reaches the
 * data, the dialogs and a second user. A small window of one table and two queries is opened
 * through the fixture, keys or actions are triggered on it, and the outcome is read back from the
 * dataset's state, the recorded dialogs and a second connection. That second connection also takes
 * row locks, which is how conflicts between two workstations are played through. Global settings
 * and the base form's static hooks are shared by the tests, so the fixture sets or clears them
 * around each of its tests. The later tests call helpers for addresses, file choice, colours and
 * margins, some of them without a database.
 */
#include "core/EditActions.h"
#include "core/uCustomActions.h"
#include "core/uGlobalSettings.h"
#include "core/uQuandrelControls.h"
#include "core/uQuandrelForm.h"
#include "core/uQuandrelLib.h"
#include "platform/db/Query.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/dbctrls/DataSource.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using db::Sql;

namespace dbctrls {
// Stands for the data-aware check box: the base form knows such controls by their namespace.
class TestDBCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;
};
// Stands for the data-aware grid.
class TestDBGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
};
} // namespace dbctrls

namespace {
// Recorded dialogs are counted by their text, so this constant has to follow the program's
// message, spelling included.
const QString kPending = QStringLiteral(
    "Bitte bestätigen oder verwerfen sie erst den jetzigen Eintrag! Wollen Sie Ihn jetzt verwerfen?");
const QString kLocked = QStringLiteral("Datensatz wird gerade von einem anderen Benutzer bearbeitet!");

// A small editing window as window authors write them.
class TfmLaender : public TQuandrelForm {
public:
    explicit TfmLaender(QWidget* owner, bool allowUnopened = false)
        : TQuandrelForm(owner), m_allowUnopened(allowUnopened) {
        // No database or transaction is set here: the table is left for the base form to bind, and
        // the first test checks that it lands on the shared main transaction.
        tblLaender = new db::Table(this);
        tblLaender->setTableName(QStringLiteral("LAENDER"));
        tblLaender->setIndexFieldNames(QStringLiteral("ID"));
        dsLaender = new dbctrls::DataSource(this, tblLaender);
        // Datasets of the window's own transaction; the tagged one the window opens itself.
        qryOrte = new db::Query(this);
        qryOrte->setSql(QStringLiteral("SELECT ID, ORT FROM ORTE ORDER BY ID"));
        qryOrte->setKeyLinks({QStringLiteral("ID")});
        // With the window's own transaction, edits of this query are committed and rolled back
        // apart from those of tblLaender.
        qryOrte->setTransaction(Transaction());
        dsOrte = new dbctrls::DataSource(this, qryOrte);
        qryLater = new db::Query(this);
        qryLater->setSql(QStringLiteral("SELECT ID FROM ORTE"));
        qryLater->setTransaction(Transaction());
        qryLater->setTag(1);

        auto* gb = new QGroupBox(this);
        // The two object names are part of the contract with the base form: edits inside
        // "gbSuchen" count as search fields, and a timer must be called "SearchTimer" to be used
        // for them.
        gb->setObjectName(QStringLiteral("gbSuchen"));
        edSuche = new QLineEdit(gb);
        edReadOnly = new QLineEdit(gb);
        edReadOnly->setReadOnly(true);
        edOutside = new QLineEdit(this);
        SearchTimer = new QTimer(this);
        SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
        // One second is long enough for a test to see the timer running before it fires; a test
        // that waits for the search shortens it.
        SearchTimer->setInterval(1000);
        connect(SearchTimer, &QTimer::timeout, this, [this] { ++searches; });

        acInsert = new TQdrDatasetInsert(this, dsLaender);
        acEdit = new TQdrDataSetEdit(this, dsLaender);
        // Names the column that identifies the row to lock. Insert and Next get none, since
        // neither of them changes an existing row.
        acEdit->LockField = QStringLiteral("ID");
        acPost = new TQdrDataSetPost(this, dsLaender);
        acPost->LockField = QStringLiteral("ID");
        acDelete = new TQdrDataSetDelete(this, dsLaender);
        acDelete->LockField = QStringLiteral("ID");
        acCancel = new TQdrDatasetCancel(this, dsLaender);
        acCancel->LockField = QStringLiteral("ID");
        acNext = new TQdrDataSetNext(this, dsLaender);
        btnNeu = new QToolButton(this);
        // The button takes caption and state from the action, which is why the base form's changed
        // caption has to survive later changes of the action.
        btnNeu->setDefaultAction(acInsert);
        btnNext = new QToolButton(this);
        btnNext->setDefaultAction(acNext);
        cbAktiv = new dbctrls::TestDBCheckBox(QStringLiteral("Aktiv"), this);
        cbPlain = new QCheckBox(QStringLiteral("Plain"), this);
    }
    // Decides whether Insert is offered while the data are still closed.
    bool AllowInsertUnopened() override { return m_allowUnopened; }
    // Counts and then hands on to the base class, so the tests see how often the base form calls
    // this without changing what it does.
    void BeginInsertMode() override {
        ++beginInsertCalls;
        TQuandrelForm::BeginInsertMode();
    }
    void OpenData() override {
        ++openDataCalls;
        TQuandrelForm::OpenData();
    }

    // Public, because the tests set values and check states on these directly.
    db::Table* tblLaender;
    db::Query *qryOrte, *qryLater;
    dbctrls::DataSource *dsLaender, *dsOrte;
    QLineEdit *edSuche, *edReadOnly, *edOutside;
    QTimer* SearchTimer;
    TQdrDatasetInsert* acInsert;
    TQdrDataSetEdit* acEdit;
    TQdrDataSetPost* acPost;
    TQdrDataSetDelete* acDelete;
    TQdrDatasetCancel* acCancel;
    TQdrDataSetNext* acNext;
    QToolButton *btnNeu, *btnNext;
    QCheckBox *cbAktiv, *cbPlain;
    int searches = 0, beginInsertCalls = 0, openDataCalls = 0;

private:
    bool m_allowUnopened;
};

struct FormFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the windows, declared last, go first, while their
    // owner and the connection still exist.
    std::unique_ptr<testdb::Conn> c = testdb::emptyDatabase();
    std::unique_ptr<testdb::Conn> other; // a second workstation
    QWidget mainWindow;                  // stands for TfmMain as owner
    testdb::DialogRecorder dialogs;
    std::vector<std::unique_ptr<TfmLaender>> windows;

    // Builds two countries and one town, then opens the second connection to the same database.
    void SetUp() override {
        c->tr.startIfNeeded();
        c->run(QStringLiteral("CREATE TABLE LAENDER (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))"));
        c->run(QStringLiteral("CREATE TABLE ORTE (ID INTEGER NOT NULL PRIMARY KEY, ORT VARCHAR(40))"));
        // The new tables are committed before rows go in, because the engine does not let a
        // transaction use a table that it has only just created.
        c->tr.commit();
        c->tr.start();
        c->run(QStringLiteral("INSERT INTO LAENDER VALUES (1, 'Deutschland')"));
        c->run(QStringLiteral("INSERT INTO LAENDER VALUES (2, 'Österreich')"));
        c->run(QStringLiteral("INSERT INTO ORTE VALUES (1, 'Köln')"));
        // The rows must be committed too, or the second workstation would not see them.
        c->tr.commit();
        c->tr.start();
        other = std::make_unique<testdb::Conn>(c->db.databaseName());
        other->tr.start();
        // Known values, so that no test depends on what an earlier one left behind.
        GlobalSettings.SearchLength = 3;
        GlobalSettings.DefaultView = 0;
    }
    // Later windows may have earlier ones as owners, so they are destroyed from the back. A
    // vector's own destructor gives no such order.
    void TearDown() override {
        while (!windows.empty())
            windows.pop_back(); // children before their owners
        // The hooks are static and hold lambdas that refer to local variables of a test; left in
        // place, they would be called after those variables are gone.
        TQuandrelForm::OverviewRefresh = nullptr;
        TQuandrelForm::OwnReportsMenuBuilder = nullptr;
        TQuandrelForm::EmailScriptsMenuBuilder = nullptr;
    }
    // Reads over the second connection, where a change still pending in the first one does not
    // show. This is how the tests tell a commit from a mere edit.
    QVariant otherSees(const QString& sql) {
        other->tr.commitRetaining();
        return other->scalar(sql);
    }
    // The window belongs to the fixture and the returned pointer is only borrowed. What follows
    // openData is passed on to the window's constructor. The window is not shown, which matters to
    // tests about questions asked by visible windows.
    TfmLaender* open(QWidget* owner, bool openData = true, bool allowUnopened = false) {
        windows.push_back(std::unique_ptr<TfmLaender>(
            TQuandrelForm::CreateOnDatabase<TfmLaender>(owner, &c->db, openData, allowUnopened)));
        // Lets events posted during creation run, so that the tests meet a settled window.
        QCoreApplication::processEvents();
        return windows.back().get();
    }
    // Shows the window modelessly and waits until it takes the keys.
    void showActive(TfmLaender* w) {
        w->ShowModeless();
        w->activateWindow();
        // The ASSERT leaves only this helper: the test is marked as failed, but its remaining
        // lines still run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
};

// ---- creating and opening ---------------------------------------------------------------------

TEST_F(FormFixture, OpenDataBindsTablesOpensOwnDatasetsAndLeavesTaggedOnesClosed) {
    TfmLaender* w = open(&mainWindow);
    EXPECT_TRUE(w->DataOpened());
    EXPECT_TRUE(w->tblLaender->active());
    EXPECT_EQ(w->tblLaender->database(), &c->db);
    EXPECT_EQ(w->tblLaender->transaction(), &c->tr); // the shared main transaction
    EXPECT_EQ(w->tblLaender->recordCount(), 2);
    EXPECT_TRUE(w->qryOrte->active());
    EXPECT_EQ(w->qryOrte->transaction(), w->Transaction());
    // Having a transaction of its own is what allows the window to commit ORTE without touching
    // the shared work.
    EXPECT_NE(w->Transaction(), &c->tr);
    EXPECT_FALSE(w->qryLater->active()) << "tag != 0: the window opens it itself";
    EXPECT_TRUE(TQuandrelForm::LiveWindows().contains(w));

    // With openData false the window exists and is set up, but nothing is fetched until a search
    // or an insert asks for it.
    TfmLaender* closed = open(nullptr, false);
    EXPECT_FALSE(closed->DataOpened());
    EXPECT_FALSE(closed->tblLaender->active());
    // The list of live windows must shrink as windows are destroyed, or the base form would later
    // reach into deleted ones.
    while (!windows.empty())
        windows.pop_back();
    EXPECT_TRUE(TQuandrelForm::LiveWindows().isEmpty());
}

TEST_F(FormFixture, ToolButtonsShowTheShortcutAndDataAwareCheckBoxesABlank) {
    TfmLaender* w = open(&mainWindow);
    EXPECT_EQ(w->btnNeu->text(), QStringLiteral("F2 &Neu"));
    EXPECT_EQ(w->acInsert->text(), QStringLiteral("&Neu")) << "menus keep the plain caption";
    EXPECT_EQ(w->btnNext->text(), QStringLiteral("Nächster")) << "no shortcut: caption unchanged";
    EXPECT_EQ(w->cbAktiv->text(), QStringLiteral(" "));
    EXPECT_EQ(w->cbPlain->text(), QStringLiteral("Plain"));
    // An enabled change must not bring the old caption back.
    w->acInsert->setEnabled(!w->acInsert->isEnabled());
    EXPECT_EQ(w->btnNeu->text(), QStringLiteral("F2 &Neu"));
}

TEST_F(FormFixture, AWindowWithAMenuBarGetsTheReportAndScriptMenus) {
    int built = 0;
    TQuandrelForm::OwnReportsMenuBuilder = [&](TQuandrelForm&, QMenu& m) {
        ++built;
        m.addAction(QStringLiteral("Kundenliste"));
    };
    // The menu bar is made in the constructor, so it is there when the base form sets up the
    // finished window.
    struct WithMenu : TfmLaender {
        explicit WithMenu(QWidget* o, bool scripts) : TfmLaender(o), m_scripts(scripts) {
            new QMenuBar(this);
        }
        // Returning null stands for a window whose data no script can work on.
        db::DataSet* ScriptDataSet() override { return m_scripts ? tblLaender : nullptr; }
        bool m_scripts;
    };
    // Opens one window and sums up its script menu as visibility and number of entries, for
    // example "shown 1". The report menu is checked on the way and has one entry in each window.
    auto scriptsOf = [&](bool scriptDataSet) {
        std::unique_ptr<WithMenu> w(
            TQuandrelForm::CreateOnDatabase<WithMenu>(&mainWindow, &c->db, true, scriptDataSet));
        auto* reports = w->findChild<QMenu*>(QStringLiteral("Eigene Reports"));
        auto* scripts = w->findChild<QMenu*>(QStringLiteral("Email-Skripte"));
        EXPECT_TRUE(reports && scripts);
        EXPECT_EQ(reports ? reports->actions().size() : 0, 1);
        return scripts ? QStringLiteral("%1 %2")
                             .arg(scripts->menuAction()->isVisible() ? QStringLiteral("shown")
                                                                     : QStringLiteral("hidden"))
                             .arg(scripts->actions().size())
                       : QString();
    };
    // the scripts' window is not in the program: no menu that opens nothing
    EXPECT_EQ(scriptsOf(true), QStringLiteral("hidden 0"));
    EXPECT_EQ(scriptsOf(false), QStringLiteral("hidden 0"));
    TQuandrelForm::EmailScriptsMenuBuilder = [](TQuandrelForm&, QMenu& m) {
        m.addAction(QStringLiteral("Domain eingerichtet"));
    };
    // The script menu needs both a builder and a dataset; of the four combinations tried, only
    // this one shows it.
    EXPECT_EQ(scriptsOf(true), QStringLiteral("shown 1"));
    EXPECT_EQ(scriptsOf(false), QStringLiteral("hidden 0"));
    // Four windows were opened by scriptsOf, and the report builder ran once for each, whatever
    // became of the script menu.
    EXPECT_EQ(built, 4);

    TfmLaender* plain = open(&mainWindow);
    // Without a menu bar there is no place for the menus, and the base form must not create one.
    EXPECT_EQ(plain->findChild<QMenu*>(QStringLiteral("Eigene Reports")), nullptr);
}

TEST_F(FormFixture, EnterInAnEditableGridMovesToTheNextColumnThenToTheNextRow) {
    struct WithGrid : TfmLaender {
        explicit WithGrid(QWidget* o) : TfmLaender(o) {
            grid = new dbctrls::TestDBGrid(this);
            // Two rows and three columns are the smallest grid in which Enter can both move within
            // a row and wrap to the next.
            grid->setModel(new QStandardItemModel(2, 3, grid));
            readOnlyGrid = new dbctrls::TestDBGrid(this);
            readOnlyGrid->setModel(new QStandardItemModel(2, 3, readOnlyGrid));
            // Edit triggers are what sets the two grids apart; the key handling must be decided by
            // them and not by the class.
            readOnlyGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
        QTableView *grid, *readOnlyGrid;
    };
    std::unique_ptr<WithGrid> w(TQuandrelForm::CreateOnDatabase<WithGrid>(nullptr, &c->db, true));
    for (QTableView* g : {w->grid, w->readOnlyGrid})
        g->setCurrentIndex(g->model()->index(0, 1));
    // From row 0, column 1, the first Enter goes to column 2, the last one. The second wraps to
    // row 1, column 0, and the third moves on to column 1.
    const std::pair<int, int> expected[] = {{0, 2}, {1, 0}, {1, 1}};
    for (const auto& [row, column] : expected) {
        QTest::keyClick(w->grid, Qt::Key_Return);
        EXPECT_EQ(w->grid->currentIndex().row(), row);
        EXPECT_EQ(w->grid->currentIndex().column(), column);
    }
    QTest::keyClick(w->readOnlyGrid, Qt::Key_Return);
    EXPECT_EQ(w->readOnlyGrid->currentIndex().column(), 1) << "a grid without editing keeps Enter";
}

// ---- search as you type -------------------------------------------------------------------------

TEST_F(FormFixture, SearchEditsRestartTheTimerFromSearchLengthCharactersAndWhenEmptied) {
    TfmLaender* w = open(nullptr, false);
    struct Step {
        const char* text;
        bool restarts;
    };
    // With a search length of 3, "De" is too short both while typing and after deleting from
    // "Deut". The empty text restarts the timer although its length is 0, so that clearing the
    // field brings back the full list.
    const Step steps[] = {{"D", false},   {"De", false}, {"Deu", true},
                          {"Deut", true}, {"De", false}, {"", true}};
    for (const Step& s : steps) {
        // Stopped before each step; otherwise a timer still running from the step before would
        // look like a restart.
        w->SearchTimer->stop();
        w->edSuche->setText(QString::fromUtf8(s.text));
        EXPECT_EQ(w->SearchTimer->isActive(), s.restarts) << "text \"" << s.text << "\"";
    }
    EXPECT_TRUE(w->DataOpened()) << "a search opens the data";
    EXPECT_EQ(w->searches, 0) << "the timer fires one interval later, not at once";
    // The timer's event is the window's search.
    w->SearchTimer->setInterval(10);
    // Three characters, although four bytes in UTF-8: the length is counted in characters.
    w->edSuche->setText(QStringLiteral("Öst"));
    // Polls for up to three seconds and stops at the first search, which keeps the test quick and
    // still tolerant of a slow machine.
    for (int waited = 0; w->searches == 0 && waited < 3000; waited += 10)
        QTest::qWait(10);
    EXPECT_EQ(w->searches, 1);

    // Read-only edits and edits outside "gbSuchen" are no search edits.
    w->SearchTimer->stop();
    w->edReadOnly->setText(QStringLiteral("Deutsch"));
    w->edOutside->setText(QStringLiteral("Deutsch"));
    EXPECT_FALSE(w->SearchTimer->isActive());
}

TEST_F(FormFixture, EnterSearchesAtOnceAndIsSwallowedAlsoWithSearchLengthZero) {
    // With length 3 typing alone opens the data and starts the timer; with 0 it does neither, and
    // Enter is the only way to search. After Enter both cases must look the same.
    for (int length : {3, 0}) {
        GlobalSettings.SearchLength = length;
        TfmLaender* w = open(nullptr, false);
        w->edSuche->setText(QStringLiteral("Deutschland"));
        EXPECT_EQ(w->SearchTimer->isActive(), length > 0) << length;
        EXPECT_EQ(w->DataOpened(), length > 0);
        QTest::keyClick(w->edSuche, Qt::Key_Return);
        EXPECT_EQ(w->searches, 1) << length;
        // Enter has to stop the pending timer as well, or the same search would run a second time
        // when it fires.
        EXPECT_FALSE(w->SearchTimer->isActive());
        EXPECT_TRUE(w->DataOpened());
        // For length 3 this key starts the timer again, but its interval of one second has not
        // passed when the count is checked.
        QTest::keyClick(w->edSuche, Qt::Key_A);
        EXPECT_EQ(w->searches, 1) << "other keys only type";
        EXPECT_EQ(w->edSuche->text(), QStringLiteral("Deutschlanda"));
    }
}

TEST_F(FormFixture, AWindowWithoutSearchTimerIgnoresItsSearchEdits) {
    TfmLaender* w = open(nullptr, false);
    // Renamed after the window was built, so the test holds only if the base form looks for the
    // timer by name when the edit is used.
    w->SearchTimer->setObjectName(QStringLiteral("OtherTimer"));
    w->edSuche->setText(QStringLiteral("Deutschland"));
    QTest::keyClick(w->edSuche, Qt::Key_Return);
    EXPECT_FALSE(w->SearchTimer->isActive());
    EXPECT_EQ(w->searches, 0);
    EXPECT_FALSE(w->DataOpened());
}

// ---- the dataset actions through their keys -------------------------------------------------------

TEST_F(FormFixture, F3LocksAndEditsAndASecondWorkstationsLockRefusesWithTheMessage) {
    TfmLaender* w = open(&mainWindow);
    showActive(w);
    // The table is ordered by ID and stands on its first record, so row 1 is the one that F3 will
    // try to lock.
    ASSERT_TRUE(LockRecord(other->db, QStringLiteral("LAENDER"), QStringLiteral("ID"), QStringLiteral("1")));
    QTest::keyClick(w, Qt::Key_F3);
    ASSERT_EQ(dialogs.count(kLocked), 1);
    EXPECT_EQ(dialogs.asked.last().type, vcl::MsgDlgType::Information);
    // A refused lock must leave the dataset browsing; editing without the lock would let two users
    // overwrite each other.
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Browse);

    // A row lock lasts as long as the transaction that took it, so the commit frees row 1 and a
    // new transaction is needed for the next attempt.
    other->tr.commit(); // the other workstation is done
    other->tr.start();
    QTest::keyClick(w, Qt::Key_F3);
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Edit);
    EXPECT_EQ(dialogs.count(kLocked), 1);
    // LockRecord reports a held row by returning false, without waiting for the other side to
    // finish.
    EXPECT_FALSE(LockRecord(other->db, QStringLiteral("LAENDER"), QStringLiteral("ID"), QStringLiteral("1")))
        << "now this window holds the row";
    // Ends the transaction of the failed attempt, so that the reads and the lock below begin in a
    // fresh one.
    other->tr.rollback();
    other->tr.start();

    w->tblLaender->setValue(QStringLiteral("NAME"), QStringLiteral("Deutschland (BRD)"));
    QTest::keyClick(w, Qt::Key_F4);
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Browse);
    EXPECT_EQ(otherSees(QStringLiteral("SELECT NAME FROM LAENDER WHERE ID = 1")).toString(),
              QStringLiteral("Deutschland (BRD)"))
        << "post commits the main transaction";
    EXPECT_TRUE(LockRecord(other->db, QStringLiteral("LAENDER"), QStringLiteral("ID"), QStringLiteral("1")))
        << "and so releases the lock";
}

TEST_F(FormFixture, F8AsksAndDeletesOnlyOnYes) {
    TfmLaender* w = open(&mainWindow);
    showActive(w);
    const QString question = QStringLiteral("Soll der Datensatz wirklich gelöscht werden?");
    dialogs.answer = vcl::mrNo;
    // The question comes first, and No must leave both records in place.
    QTest::keyClick(w, Qt::Key_F8);
    EXPECT_EQ(dialogs.count(question), 1);
    EXPECT_EQ(w->tblLaender->recordCount(), 2);

    dialogs.answer = vcl::mrYes;
    QTest::keyClick(w, Qt::Key_F8);
    EXPECT_EQ(dialogs.count(question), 2);
    // Row 1 is deleted and the table moves to row 2, which is the row that the last part locks.
    EXPECT_EQ(w->tblLaender->recordCount(), 1);
    EXPECT_EQ(otherSees(QStringLiteral("SELECT COUNT(*) FROM LAENDER")).toInt(), 1) << "the unlock commits";

    // A row another workstation holds is not deleted.
    ASSERT_TRUE(LockRecord(other->db, QStringLiteral("LAENDER"), QStringLiteral("ID"), QStringLiteral("2")));
    // The answer is still Yes, so it is the lock and not the question that keeps the record.
    QTest::keyClick(w, Qt::Key_F8);
    EXPECT_EQ(dialogs.count(kLocked), 1);
    EXPECT_EQ(w->tblLaender->recordCount(), 1);
}

TEST_F(FormFixture, F10AsksAndOnYesCancelsAndRollsBack) {
    TfmLaender* w = open(&mainWindow);
    showActive(w);
    QTest::keyClick(w, Qt::Key_F3);
    w->tblLaender->setValue(QStringLiteral("NAME"), QStringLiteral("geändert"));
    dialogs.answer = vcl::mrNo;
    QTest::keyClick(w, Qt::Key_F10);
    EXPECT_EQ(dialogs.count(QStringLiteral("Wirklich abbrechen?")), 1);
    // No keeps the edit open, with the changed name still pending for the second try.
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Edit);

    dialogs.answer = vcl::mrYes;
    QTest::keyClick(w, Qt::Key_F10);
    EXPECT_EQ(dialogs.count(QStringLiteral("Wirklich abbrechen?")), 2);
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Browse);
    // The old name is back in the window's own dataset, not only in the database.
    EXPECT_EQ(w->tblLaender->value(QStringLiteral("NAME")).toString(), QStringLiteral("Deutschland"));
    EXPECT_TRUE(LockRecord(other->db, QStringLiteral("LAENDER"), QStringLiteral("ID"), QStringLiteral("1")))
        << "the lock is gone";
}

TEST_F(FormFixture, ACancelFromElsewhereAsksInAVisibleWindowOnly) {
    TfmLaender* w = open(&mainWindow);
    showActive(w);
    w->acEdit->trigger();
    dialogs.answer = vcl::mrNo;
    // The cancel is called by code and not by an action, so an exception is the only way for the
    // window to stop it. Abort is the kind that is not shown to the user.
    EXPECT_THROW(w->tblLaender->cancel(), db::Abort) << "No stops the cancel silently";
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Edit);
    dialogs.answer = vcl::mrYes;
    w->tblLaender->cancel();
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Browse);
    EXPECT_EQ(dialogs.count(QStringLiteral("Wirklich abbrechen?")), 2);

    // Opened but not shown, so there is no user in front of it who could answer.
    TfmLaender* hidden = open(nullptr);
    hidden->acEdit->trigger();
    // Makes sure that an edit was really under way; otherwise the missing question below would
    // prove nothing.
    ASSERT_EQ(hidden->tblLaender->state(), db::DataSetState::Edit);
    hidden->tblLaender->cancel();
    EXPECT_EQ(hidden->tblLaender->state(), db::DataSetState::Browse);
    EXPECT_EQ(dialogs.count(QStringLiteral("Wirklich abbrechen?")), 2) << "a hidden window asks nothing";
}

TEST_F(FormFixture, F2OnClosedDataOpensThroughInsertModeAndF4EndsIt) {
    // Two windows differ only in their answer to AllowInsertUnopened, and that alone decides
    // whether Insert is enabled.
    TfmLaender* refusing = open(&mainWindow, false, false);
    EXPECT_FALSE(refusing->acInsert->isEnabled()) << "closed data, insert unopened not allowed";

    TfmLaender* w = open(&mainWindow, false, true);
    EXPECT_TRUE(w->acInsert->isEnabled());
    showActive(w);
    QTest::keyClick(w, Qt::Key_F2);
    // A single F2 goes through BeginInsertMode, which opens the data, and then puts the table into
    // Insert. The counter guards against a second pass.
    EXPECT_EQ(w->beginInsertCalls, 1);
    EXPECT_TRUE(w->DataOpened());
    EXPECT_TRUE(w->InsertMode());
    ASSERT_EQ(w->tblLaender->state(), db::DataSetState::Insert);
    // While the new record is open, Insert is locked and Post is free, so a second record cannot
    // be started over the first.
    EXPECT_FALSE(w->acInsert->isEnabled());
    EXPECT_TRUE(w->acPost->isEnabled());
    // The table has no trigger to supply a key, so the test gives the ID itself.
    w->tblLaender->setValue(QStringLiteral("ID"), 3);
    w->tblLaender->setValue(QStringLiteral("NAME"), QStringLiteral("Schweiz"));
    QTest::keyClick(w, Qt::Key_F4);
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Browse);
    // Posting must end insert mode as well, or the window would go on treating itself as one
    // opened for a new record.
    EXPECT_FALSE(w->InsertMode());
    EXPECT_EQ(otherSees(QStringLiteral("SELECT NAME FROM LAENDER WHERE ID = 3")).toString(),
              QStringLiteral("Schweiz"));
}

TEST_F(FormFixture, PostingADatasetOfTheOwnTransactionCommitsIt) {
    TfmLaender* w = open(&mainWindow);
    // These actions are made after the window was opened and still have to work, since they find
    // window and dataset when executed.
    auto* post = new TQdrDataSetPost(w, w->dsOrte);
    auto* edit = new TQdrDataSetEdit(w, w->dsOrte);
    edit->LockField = QStringLiteral("ID"); // never locks: not a table of the main transaction
    edit->Execute();
    ASSERT_EQ(w->qryOrte->state(), db::DataSetState::Edit);
    w->qryOrte->setValue(QStringLiteral("ORT"), QStringLiteral("Düsseldorf"));
    // The commit goes to the window's own transaction; the second connection sees the new town
    // only after that.
    post->Execute();
    EXPECT_EQ(otherSees(QStringLiteral("SELECT ORT FROM ORTE WHERE ID = 1")).toString(),
              QStringLiteral("Düsseldorf"));

    // A post that no action caused commits too.
    w->qryOrte->edit();
    w->qryOrte->setValue(QStringLiteral("ORT"), QStringLiteral("Bonn"));
    w->qryOrte->post();
    EXPECT_EQ(otherSees(QStringLiteral("SELECT ORT FROM ORTE WHERE ID = 1")).toString(),
              QStringLiteral("Bonn"));

    // An action without a data source is a programming error and is reported by an exception, not
    // passed over in silence.
    TQdrDataSetPost orphan(w, nullptr);
    EXPECT_THROW(orphan.Execute(), std::runtime_error);
}

// ---- closing ------------------------------------------------------------------------------------

TEST_F(FormFixture, ClosingAWindowOfTheMainWindowCommitsAndMarksTheOthersStale) {
    // Counts the refreshes and then throws, which shows both that the hook ran and that its
    // failure does not stop the window from closing.
    int refreshed = 0;
    TQuandrelForm::OverviewRefresh = [&] {
        ++refreshed;
        throw std::runtime_error("overview is gone"); // ignored
    };
    // The three owners to tell apart: the main window, another base-form window, and none.
    TfmLaender* other1 = open(&mainWindow);
    TfmLaender* child = open(other1); // opened from another base-form window
    TfmLaender* loose = open(nullptr);
    // This row is the probe for a commit: the second connection counts 2 countries until the
    // shared transaction is committed, and 3 after that.
    c->run(QStringLiteral("INSERT INTO LAENDER VALUES (9, 'Polen')")); // pending in the main transaction

    EXPECT_TRUE(child->close());
    EXPECT_TRUE(loose->close());
    EXPECT_EQ(otherSees(QStringLiteral("SELECT COUNT(*) FROM LAENDER")).toInt(), 2)
        << "windows without owner or with a base-form owner do not commit";
    EXPECT_EQ(refreshed, 0);
    // No commit means no new data, so the other window has no reason to reload.
    EXPECT_FALSE(other1->IsStale());

    TfmLaender* top = open(&mainWindow);
    EXPECT_TRUE(top->close());
    EXPECT_EQ(otherSees(QStringLiteral("SELECT COUNT(*) FROM LAENDER")).toInt(), 3);
    // The other windows keep using the main transaction, so it must be running again at once after
    // the commit.
    EXPECT_TRUE(c->tr.inTransaction()) << "started again";
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(other1->IsStale());
    // This window has been closed but still exists, and live windows are marked whether they are
    // visible or not.
    EXPECT_TRUE(child->IsStale());

    // A stale window reloads when shown again.
    const int opened = other1->openDataCalls;
    // The handler returns at once in place of a user, so ShowModal comes back and only its
    // preparations, the reload among them, take effect.
    auto prev = vcl::SetModalHandler([](QDialog&) { return int(QDialog::Rejected); });
    other1->ShowModal();
    vcl::SetModalHandler(prev);
    // One more call exactly: the reload happens once, and the row committed meanwhile now shows as
    // the third record.
    EXPECT_EQ(other1->openDataCalls, opened + 1);
    EXPECT_FALSE(other1->IsStale());
    EXPECT_EQ(other1->tblLaender->recordCount(), 3);

    GlobalSettings.DefaultView = -1;
    TfmLaender* noOverview = open(&mainWindow);
    EXPECT_TRUE(noOverview->close());
    EXPECT_EQ(refreshed, 1) << "DefaultView -1: no overview to refresh";
}

TEST_F(FormFixture, ClosingWhileEditingAsksOnceForAllDatasets) {
    TfmLaender* w = open(&mainWindow);
    showActive(w); // a visible window's cancel action would ask on its own
    w->acEdit->trigger();
    w->tblLaender->setValue(QStringLiteral("NAME"), QStringLiteral("geändert"));
    // The second dataset belongs to the window's own transaction, so closing has to deal with
    // pending edits in both transactions.
    w->qryOrte->edit();
    w->qryOrte->setValue(QStringLiteral("ORT"), QStringLiteral("Bonn"));

    dialogs.answer = vcl::mrNo;
    // close() returns false because the window refuses the close event; both edits must then be as
    // they were.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(dialogs.count(kPending), 1);
    EXPECT_EQ(dialogs.asked.last().type, vcl::MsgDlgType::Error);
    EXPECT_TRUE(w->tblLaender->isEditing());
    EXPECT_TRUE(w->qryOrte->isEditing());

    EXPECT_TRUE(w->isVisible());

    dialogs.answer = vcl::mrYes;
    // Cleared so that the size below counts the dialogs of the second attempt alone.
    dialogs.asked.clear();
    // One Yes covers both datasets, and the cancels that follow it must not ask again, although
    // the window is visible.
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(dialogs.asked.size(), 1) << "asked once, and no cancel question on top";
    EXPECT_FALSE(w->tblLaender->isEditing());
    EXPECT_FALSE(w->qryOrte->isEditing());
    // Closing commits the main transaction, so the edits have to be discarded before that, or the
    // changed name would be stored here.
    EXPECT_EQ(otherSees(QStringLiteral("SELECT NAME FROM LAENDER WHERE ID = 1")).toString(),
              QStringLiteral("Deutschland"));
    EXPECT_EQ(otherSees(QStringLiteral("SELECT ORT FROM ORTE WHERE ID = 1")).toString(),
              QStringLiteral("Köln"));
}

// ---- web and mail addresses ---------------------------------------------------------------------

TEST(WebAddress, CasesTable) {
    struct Case {
        const char* text;
        const char* url; // nullptr: refused
    };
    // The upper-case address shows that scheme and host are lowered while the path keeps its case.
    // In "localhost:8080" a URL parser could take the part before the colon for a scheme, so a
    // host with a port has to be told from cases such as "mailto:".
    const Case cases[] = {
        {"www.example.de", "http://www.example.de"},
        {"  www.example.de/shop?a=1  ", "http://www.example.de/shop?a=1"},
        {"http://www.example.de", "http://www.example.de"},
        {"HTTP://WWW.EXAMPLE.DE/Pfad", "http://www.example.de/Pfad"},
        {"https://www.example.de/login", "https://www.example.de/login"},
        {"HtTpS://example.de", "https://example.de"},
        {"example.de:8080/x", "http://example.de:8080/x"},
        {"localhost:8080", "http://localhost:8080"},
        {"ftp://ftp.example.de", nullptr},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"mailto:info@example.de", nullptr},
        {"", nullptr},
        {"http://", nullptr},
    };
    for (const Case& k : cases) {
        QString error;
        const auto url = WebAddressUrl(QString::fromUtf8(k.text), &error);
        if (k.url) {
            ASSERT_TRUE(url.has_value()) << k.text << ": " << error.toStdString();
            EXPECT_EQ(url->toString(), QString::fromUtf8(k.url)) << k.text;
        } else {
            EXPECT_FALSE(url.has_value()) << k.text;
            // A refusal must come with a text, because the caller shows it to the user.
            EXPECT_FALSE(error.isEmpty()) << k.text;
        }
    }
}

TEST(WebAddress, ActionsOpenThroughTheOneOpenerAndRefuseOtherSchemes) {
    QList<QUrl> opened;
    // The opener is replaced so that the test collects the addresses and starts no browser or mail
    // program. The call returns the opener in use before, which is put back later.
    UrlOpener prev = SetUrlOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    testdb::DialogRecorder dialogs;
    QLineEdit edit;
    TInternetLaunchURLAction web(nullptr, &edit);
    TInternetLaunchMailAddrAction mail(nullptr, &edit);
    // Both actions follow the text of the edit: disabled while it is empty, enabled once something
    // is entered.
    EXPECT_FALSE(web.isEnabled());
    EXPECT_FALSE(mail.isEnabled());
    edit.setText(QStringLiteral("www.example.de"));
    EXPECT_TRUE(web.isEnabled());
    web.trigger();
    edit.setText(QStringLiteral("javascript:alert(1)"));
    // The action is enabled by the text alone; the address is checked only on triggering, and a
    // refusal ends in one dialog.
    web.trigger();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text,
              QStringLiteral(
                  "Die Adresse \"javascript:alert(1)\" wird nicht geöffnet: nur http- und https-Adressen "
                  "sind erlaubt."));
    edit.setText(QStringLiteral("max.müller+info@example.de?cc=x@y.de"));
    mail.trigger();
    // Put back before the ASSERT, which could leave the test early and keep a lambda whose list no
    // longer exists.
    SetUrlOpener(prev);
    // Two, not three: the refused address never reached the opener.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("http://www.example.de"));
    EXPECT_EQ(opened[1].toEncoded(),
              QByteArrayLiteral("mailto:max.m%C3%BCller%2Binfo@example.de%3Fcc%3Dx@y.de"));
}

TEST(EditBrowse, PutsTheChosenFileIntoTheEditAsNameOrFullPath) {
    const QString path = testdb::tempDir() + QStringLiteral("/Rechnung.frf");
    QFile f(path);
    // The file has to exist, since the dialog is to select it; its content does not matter.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QLineEdit edit;
    QFileDialog dlg;
    // Qt's own dialog keeps the selection in its widgets, so it can be set by code; a system
    // dialog would need a desktop and a user.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    TEditBrowseAction browse(nullptr, &edit, &dlg);
    int answer = QDialog::Accepted;
    // Chooses the file as a user would and then ends the dialog with the current answer. The
    // answer is captured by reference, so the last part can cancel with the same handler. The cast
    // holds because the only dialog run here is the file dialog.
    auto prev = vcl::SetModalHandler([&](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(path);
        return answer;
    });
    browse.trigger();
    // By default only the file name is entered; InsertFullPath switches to the whole path.
    EXPECT_EQ(edit.text(), QStringLiteral("Rechnung.frf"));
    browse.InsertFullPath = true;
    browse.trigger();
    EXPECT_EQ(edit.text(), path);
    edit.setText(QStringLiteral("alt.frf"));
    answer = QDialog::Rejected;
    // The handler has selected the file here too, so the old text stays only if the action
    // respects the dialog's result.
    browse.trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("alt.frf")) << "cancelled: unchanged";
    vcl::SetModalHandler(prev);
}

// ---- the helpers of the data-entry windows --------------------------------------------------------

TEST_F(FormFixture, InsertAfterCurrentPutsTheNewRecordBehindTheCurrentOne) {
    TfmLaender* w = open(&mainWindow);
    // With two records, inserting behind the first must give record number 2. A plain insert would
    // put the new record in front, at 1.
    w->tblLaender->first();
    InsertAfterCurrent(*w->tblLaender);
    EXPECT_EQ(w->tblLaender->state(), db::DataSetState::Insert);
    EXPECT_EQ(w->tblLaender->recNo(), 2) << "between the first and the second";
    // Ends the first insert before the table moves. The window is hidden, so no question comes up.
    w->tblLaender->cancel();
    w->tblLaender->last();
    // Behind the last record there is nothing to insert before, so the new record is appended as
    // number 3.
    InsertAfterCurrent(*w->tblLaender);
    EXPECT_EQ(w->tblLaender->recNo(), 3) << "appended at the end";
}

TEST(ControlsEditable, ColoursAndEnablesForEditAndBrowse) {
    QWidget page;
    auto* plainEdit = new QLineEdit(&page);
    auto* roEdit = new QLineEdit(&page);
    roEdit->setReadOnly(true);
    auto* inner = new QGroupBox(&page);
    auto* nested = new QLineEdit(inner);
    auto* combo = new QComboBox(&page);
    auto* windowDisabled = new QComboBox(&page);
    // Disabled before the helper runs, to check that it later enables only what it disabled
    // itself.
    windowDisabled->setEnabled(false);
    auto* dbCheck = new dbctrls::TestDBCheckBox(&page);
    auto* picker = new dbctrls::TDBDateTimePicker(&page);
    page.setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px; }")); // as the address window has
    const QColor grey(0xD0, 0xD0, 0xD0);
    // Noted before the call, since a read-only edit must keep whatever colour it had.
    const QColor roBefore = roEdit->palette().color(QPalette::Base);

    SetControlsEditable(&page, false);
    EXPECT_EQ(plainEdit->palette().color(QPalette::Base), grey);
    EXPECT_EQ(nested->palette().color(QPalette::Base), grey) << "children of other controls too";
    EXPECT_EQ(roEdit->palette().color(QPalette::Base), roBefore);
    EXPECT_FALSE(combo->isEnabled());
    // The tag marks a control that was disabled by this call. It goes from unset to 1 and back to
    // 0 for this box, whereas windowDisabled was off already and must stay off.
    EXPECT_EQ(combo->property("tag").toInt(), 1);
    EXPECT_FALSE(dbCheck->isEnabled());
    EXPECT_FALSE(picker->isEnabled()) << "the date picker's check box with it";
    EXPECT_EQ(picker->editor()->palette().color(QPalette::Base), grey);

    SetControlsEditable(&page, true);
    // Back to the application's colour and not to a fixed white, so the edits fit the colour
    // scheme in use.
    EXPECT_EQ(plainEdit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->property("tag").toInt(), 0);
    EXPECT_TRUE(dbCheck->isEnabled());
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(picker->editor()->findChild<QLineEdit*>()->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base))
        << "the editor's own text field too, which a style sheet keeps from inheriting";
    EXPECT_FALSE(windowDisabled->isEnabled()) << "disabled by the window itself: stays so";
}

TEST_F(FormFixture, ConfirmCancelledChangeAsksAndAdjustsTheBillingField) {
    c->run(
        QStringLiteral("CREATE TABLE VERTRAG (ID INTEGER NOT NULL PRIMARY KEY, ZAHLUNGSPFLICHTIG CHAR(1))"));
    c->tr.commit();
    c->tr.start();
    // The contract starts as billable, with 'j'.
    c->run(QStringLiteral("INSERT INTO VERTRAG VALUES (1, 'j')"));
    db::Table t;
    t.setDatabase(&c->db);
    t.setTableName(QStringLiteral("VERTRAG"));
    t.open();
    // The helper writes to the field, and a field can be changed only while its dataset is being
    // edited.
    t.edit();
    db::Field& billing = *t.fieldByName(QStringLiteral("ZAHLUNGSPFLICHTIG"));
    const QString reactivate = QStringLiteral("Wollen Sie diesen Datensatz wirklich reaktivieren?");
    const QString stop = QStringLiteral(
        "Soll der Datensatz so angepasst werden, dass er nicht mehr automatisch abgerechnet wird?");
    const QString resume = QStringLiteral(
        "Soll der Datensatz so angepasst werden, dass er wieder automatisch abgerechnet wird?");

    // The return value is the new state of the cancelled flag, "j" for true. The billing field
    // moves the opposite way, from "j" to "n", once the second question is agreed to.
    EXPECT_EQ(ConfirmCancelledChange(true, billing), QStringLiteral("j"));
    EXPECT_EQ(dialogs.count(stop), 1);
    EXPECT_EQ(billing.asString(), QStringLiteral("n"));

    dialogs.answer = vcl::mrNo;
    // No to reactivating keeps the flag at "j" and ends the matter: the question about billing is
    // not asked, and the field stays "n".
    EXPECT_EQ(ConfirmCancelledChange(false, billing), QStringLiteral("j")) << "not reactivated";
    EXPECT_EQ(dialogs.count(resume), 0);

    dialogs.answer = vcl::mrYes;
    EXPECT_EQ(ConfirmCancelledChange(false, billing), QStringLiteral("n"));
    // Two, because the question that was declined above counts as well.
    EXPECT_EQ(dialogs.count(reactivate), 2);
    EXPECT_EQ(dialogs.count(resume), 1);
    EXPECT_EQ(billing.asString(), QStringLiteral("j"));
}

TEST(Margin, PercentAndLabel) {
    // Without a purchase price or an exchange rate the formula would divide by zero, so both cases
    // give a fixed 100.
    EXPECT_DOUBLE_EQ(MarginPercent(0, 50, 1, 1), 100);
    EXPECT_DOUBLE_EQ(MarginPercent(40, 50, 0, 1), 100);
    // The margin is measured against the purchase price: (50 - 40) / 40 is 25 percent, where
    // measuring against the sale price would give 20.
    EXPECT_NEAR(MarginPercent(40, 50, 1, 1), 25, 1e-9);
    // 100 CHF at 1.6 per euro, home currency the euro: 62.50 in euro.
    EXPECT_NEAR(MarginPercent(100, 50, 1.6, 1), -20, 1e-9);
}

TEST_F(FormFixture, ShowMarginWritesTheLabelRedWhenNegative) {
    c->run(QStringLiteral(
        "CREATE TABLE ARTIKEL (ID INTEGER NOT NULL PRIMARY KEY, EK NUMERIC(15,2), VK NUMERIC(15,2))"));
    c->tr.commit();
    c->tr.start();
    // The first article gains 10 on 40, which is 25 percent. The second loses 10 on 60, which is
    // -16.67 and is rounded to one decimal.
    c->run(QStringLiteral("INSERT INTO ARTIKEL VALUES (1, 40, 50)"));
    c->run(QStringLiteral("INSERT INTO ARTIKEL VALUES (2, 60, 50)"));
    db::Table t;
    t.setDatabase(&c->db);
    t.setTableName(QStringLiteral("ARTIKEL"));
    // The order by ID makes the first article current after opening and the second one follow on
    // next().
    t.setIndexFieldNames(QStringLiteral("ID"));
    t.open();
    dbctrls::DataSource src(nullptr, &t);
    QLabel label;
    // ShowMargin reads both prices from the current record of the data source and writes the text
    // with a decimal comma.
    ShowMargin(src, QStringLiteral("EK"), QStringLiteral("VK"), &label, 1, 1);
    EXPECT_EQ(label.text(), QStringLiteral("25,0%"));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::black));
    t.next();
    // The label does not follow the record by itself, so the helper is called again after each
    // move. The colour changes with the sign of the result.
    ShowMargin(src, QStringLiteral("EK"), QStringLiteral("VK"), &label, 1, 1);
    EXPECT_EQ(label.text(), QStringLiteral("-16,7%"));
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::red));
}

} // namespace

#include "quandrelform_test.moc"
