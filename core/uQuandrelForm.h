#pragma once
// The base of every editing and management window: its own transaction, the database it works
// on, one step that binds and opens its datasets, search-as-you-type, the own-reports and
// e-mail-script menus, the question before pending edits are lost, and the commit of the main
// transaction when a window of the main window closes.
//
// A window is its components, its datasets and its handlers:
//   class TfmLaender : public TQuandrelForm {
//   public:
//       explicit TfmLaender(QWidget* owner) : TQuandrelForm(owner) {
//           qryLaender = new db::Query(this);      // own transaction: mark it so
//           qryLaender->setTransaction(Transaction());
//           auto* t = new QTimer(this); t->setObjectName(QStringLiteral("SearchTimer")); ...
//       }
//   };
//   auto* w = TQuandrelForm::CreateOnDatabase<TfmLaender>(fmMain, &fmMain->IBMainDatabase, true);
//
// Datasets are the window's direct children (db::DataSet::dataSets), in creation order:
//   - a db::Table or db::Query naming the window's own Transaction() (the second layer's style):
//     OpenData opens it, unless it is closed and its tag is not 0 (the window opens it later);
//   - a db::Table naming no transaction (the shared main transaction's style): OpenData binds it
//     to the window's database, makes it read-only when IsTableReadOnly, and opens it;
//   - any other db::Query the window opens itself.
// Controls are all widgets below the window; a data-aware control is one of platform/dbctrls.
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

namespace db {
class Database;
class DataSet;
class Transaction;
} // namespace db
class QLineEdit;
class QMenu;
class QTimer;

class TQuandrelForm : public QDialog {
    Q_OBJECT
public:
    enum class TFormBorderStyle { bsSingle, bsSizeable };

    // The one-argument constructor: creates the own transaction (read committed, rec_version).
    explicit TQuandrelForm(QWidget* owner = nullptr);
    ~TQuandrelForm() override;

    // How every caller makes such a window: constructs T(owner, args...), then runs the virtual
    // CreateOnDatabase step, so overrides of both run. Owner: the main window, a TQuandrelForm,
    // or none (nullptr); the owner decides whether closing commits the main transaction.
    template <class T, class... Args>
    static T* CreateOnDatabase(QWidget* owner, db::Database* database, bool openData, Args&&... args) {
        T* w = new T(owner, std::forward<Args>(args)...);
        w->CreateOnDatabase(database, openData);
        return w;
    }

    // ---- the operations a window may override, in their order ----
    // The main dataset for e-mail scripts; none: the window has no "Email-Skripte" menu.
    virtual db::DataSet* ScriptDataSet() { return nullptr; }
    // Puts the current record's keys into report variables before an own report runs.
    virtual void SetReportVariables() {}
    virtual TFormBorderStyle FormBorderStyle() { return TFormBorderStyle::bsSingle; }
    // The second step of creating: starts the own transaction, stores the database, prepares the
    // components (search edits, menus, captions) and opens the data when asked.
    virtual void CreateOnDatabase(db::Database* database, bool openData);
    // Binds and opens the window's datasets (see above). Errors reach the caller.
    virtual void OpenData();
    // True lets the shared Insert action work while the data are not yet opened.
    virtual bool AllowInsertUnopened() { return false; }
    // Called by the Insert action before OpenData on a window whose data are closed.
    virtual void BeginInsertMode() { m_insertMode = true; }
    // Called by the Post action after a successful post.
    virtual void EndInsertMode() { m_insertMode = false; }
    // The window's own close-query handler; CloseQuery starts from its answer.
    virtual bool FormCloseQuery() { return true; }

    // Shows modally through vcl::ShowModal, reloading the data first when stale.
    virtual int ShowModal();
    // Shows without waiting, reloading the data first when stale.
    void ShowModeless();
    // Whether the window may close: asks about pending edits once, and for a window of the main
    // window commits the main transaction and marks the other windows stale.
    virtual bool CloseQuery();

    db::Database* Database() const { return m_database; }
    db::Transaction* Transaction() const { return m_transaction; }
    // The database's default transaction (IBMainTransaction).
    db::Transaction* MainTransaction() const;
    bool IsStale() const { return m_stale; }
    void SetStale(bool s) { m_stale = s; }
    bool InsertMode() const { return m_insertMode; }
    bool DataOpened() const { return m_dataOpened; }
    // True while CloseQuery throws pending edits away (the cancel action then asks nothing).
    bool Discarding() const { return m_discarding; }

    // The handlers CreateOnDatabase installs on search edits.
    void SearchEditChange(QLineEdit* edit);
    void SearchEditKeyPress(QLineEdit* edit);

    // Every window made through CreateOnDatabase that is still alive, in creation order.
    static QList<TQuandrelForm*> LiveWindows();

    // Set by the main window: reloads the overview tab on display. Called when a window of the
    // main window closes, unless DefaultView is -1; its errors are ignored.
    static std::function<void()> OverviewRefresh;
    // Set by the report host and the e-mail scripts: fill the window's two menus.
    static std::function<void(TQuandrelForm&, QMenu&)> OwnReportsMenuBuilder;
    static std::function<void(TQuandrelForm&, QMenu&)> EmailScriptsMenuBuilder;

protected:
    void done(int r) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PrepareComponents();
    void BuildMenus();
    void InstallGridHandlers();
    bool GridEnterKeyDown(QWidget* grid);
    void RunSearchNow();
    void CommitMainAfterClose();
    QTimer* SearchTimer() const;

    db::Transaction* m_transaction;
    QPointer<db::Database> m_database;
    bool m_stale = false;
    bool m_insertMode = false;
    bool m_dataOpened = false;
    bool m_discarding = false;
    bool m_centred = false;
};
