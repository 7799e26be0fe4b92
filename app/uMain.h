#pragma once
#include "app/uOverview.h"
#include "core/IBPatcher.h"
#include "core/uQuandrelForm.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QMainWindow>

#include <QHash>

#include <functional>
#include <memory>
#include <stdexcept>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;

// The main window: connection components, login, schema check and status bar.
class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    db::Database IBMainDatabase;
    db::Transaction IBMainTransaction;
    // The second database layer works on the same attachment: one facade more.
    db::Database* ibConnection;
    TIBPatcher IBPatcher;

    QStatusBar* StatusBar;
    QLabel* StatusPanels[3];
    QCheckBox* cbListenCapi;
    QToolButton* btnCall;
    QLabel* imgBackgrndStretch;
    QLabel* imgBackgroundFixed;
    QAction* acSettings;

    // Tool bar, menu and the overview (the actions are children named as in the menu lists).
    QToolBar* MainToolBar;
    TcxOverwiew* cxOverwiew;
    QPushButton* cxbtnRefresh;
    QLabel* lbOverviewHint;
    QTimer* CallTimer;
    QAction* acRefresh;
    QAction* acCustOpen;
    QAction* acExit;
    QAction* acDBSweep;
    QAction* acIndizesNeuBerechnen; // the item "Indizes neu berechnen"
    QAction* acChangelog;
    QAction* acProgrammBenutzer;
    QAction* acBackup;
    // One action by its name; nullptr if there is none.
    QAction* Action(const QString& name) const;
    // The actions whose window is not in this build: in the menu, disabled.
    const QStringList& UnavailableActions() const { return m_unavailable; }

    // What a double-click, Enter or Ctrl+Enter on the overview asks for; the target windows
    // take it over. Without a handler the status bar says which window would open.
    std::function<void(const OverviewNavigation&)> OnOverviewNavigate;
    // The windows the overview can open, by class name; each shows the record named.
    QHash<QString, std::function<void(const OverviewNavigation&)>> OverviewTargets;
    // Refreshes the overview tab on display: windows call it after they close.
    void RefreshOverview();
    // The enabled state of the actions that depend on the user (acProgrammBenutzer).
    void UpdateActions();
    // SYSDBA, or the user's PROGRAMMBENUTZER row is marked IsAdmin = 'j'.
    bool ProgrammBenutzerAllowed();

    // "Datenbank aufräumen" and "Indizes neu berechnen" (SYSDBA only).
    void acDBSweepExecute();
    void IndizesNeuBerechnenClick();
    void acChangelogExecute();
    // The server-side sweep of the validation service; none in this build.
    std::function<void()> SweepService;

    // Incoming calls: the controller's event, the timer that turns the button grey again.
    void IncomingCall(int connectionId, const QString& callingNumber, const QString& calledNumber, int cip,
                      const QString& text);
    void CallTimerTimer();
    // Opens the incoming-call window for a caller ("" from the call button); none in this build.
    std::function<void(const QString& callingNumber)> OnShowCaller;

    // The customer-number button of the master-data grids: picks a customer starting from
    // the field's number and writes it. pick returns false when the clerk took none.
    static void CustSelectButtonClick(db::Field* field,
                                      const std::function<bool(int start, int& kundenNr)>& pick);

    void ConnectDatabase();
    bool LoginDialog();

    // A menu action's window: T created on IBMainDatabase with the owner (this window, or none)
    // and the open-data flag of the action, set up by prepare, shown modally and released.
    template <class T>
    void ShowModalWindow(QWidget* owner, bool openData, const std::function<void(T&)>& prepare = {}) {
        std::unique_ptr<T> w(TQuandrelForm::CreateOnDatabase<T>(owner, &IBMainDatabase, openData));
        if (prepare) prepare(*w);
        w->ShowModal();
    }

    // Set when the clerk cancelled the login or the version check ends the run.
    bool Terminated() const { return m_terminated; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void IBMainDatabaseAfterConnect();
    void IBMainDatabaseAfterDisconnect();
    void Terminate();
    void CheckSchemaVersion();
    void LoadBackgroundPictures();
    void TouchLastLogin();
    void cbListenCapiClick();
    void CreateActions();
    void CreateWindowActions();
    void CreateMenu();
    void CreateToolBar();
    void CreateOverview(QWidget* central);
    void Navigate(const OverviewNavigation& n);
    void ShowDefaultView();
    QAction* MakeAction(const char* name, const QString& caption);
    // Makes the named action available: it runs handler guarded (an error is shown, the
    // program goes on).
    void OnAction(QAction* action, std::function<void()> handler);
    void OnAction(const char* name, std::function<void()> handler);
    QStringList m_unavailable;
    bool m_shown = false;
    bool m_terminated = false;
    bool m_connected = false; // a connection was made this run
    QString m_iniProblem;     // quandrel.ini could not be read
};

extern TfmMain* fmMain;

// A refusal of the main window's functions, shown by the application's error dialog.
class EMainWindowError : public std::runtime_error {
public:
    explicit EMainWindowError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The user indexes (RDB$SYSTEM_FLAG 0), names trimmed.
QStringList UserIndexNames(db::Database* database, db::Transaction* transaction);
// "SET STATISTICS INDEX" for each name, quoted; an error goes to onError and the loop goes on.
void RecomputeIndexStatistics(
    db::Database* database, db::Transaction* transaction, const QStringList& names,
    const std::function<void(const QString& index, const std::exception& e)>& onError);

// The warning for a desktop smaller than 1024 by 768.
bool ScreenTooSmall(const QSize& desktop);
