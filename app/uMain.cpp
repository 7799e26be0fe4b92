/*
 * Builds the main window and runs the session behind it, from loading the settings to the
 * bookkeeping at exit. The constructor makes the widgets and reads the settings; the first show
 * event queues FormShow, which connects once the message loop turns. ConnectDatabase takes its
 * target from GlobalSettings, has LoginDialog fill in user and tenant, and calls itself again
 * after a failed attempt. Once connected, it checks the schema, which may restore, patch or refuse
 * the database, before the global tables and the overview are opened. m_terminated tells the
 * callers to stop, and m_connected decides whether a logout is logged and an existing settings
 * file is overwritten.
 */
#include "app/uMain.h"

#include "core/uApplication.h"
#include "core/uBackup.h"
#include "core/uBenutzerverwaltung.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uLogin.h"
#include "core/uPatchHandlers.h"
#include "core/uQuandrelForm.h"
#include "core/uQuandrelLib.h"
#include "core/uReports.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/db/Services.h"
#include "platform/db/Sql.h"
#include "platform/dbctrls/DBCtrls.h"
#include "platform/vcl/Cursor.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/IniFiles.h"
#include "platform/vcl/Modal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vcl;

// Set by the constructor and cleared by the destructor of the same window, so it is null before
// the window exists and after it has gone.
TfmMain* fmMain = nullptr;

// One short side is enough: 1920x700 counts as too small, while exactly 1024x768 passes because
// both comparisons are strict.
bool ScreenTooSmall(const QSize& desktop) {
    return desktop.width() < 1024 || desktop.height() < 768;
}

TfmMain::TfmMain(QWidget* parent)
    : QMainWindow(parent), IBMainTransaction(&IBMainDatabase), ibConnection(&IBMainDatabase) {
    fmMain = this;
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Quandrel 1.51 R2"));
    // read_committed with rec_version reads the last committed version of a row even while another
    // transaction has an uncommitted change on it; nowait turns a lock conflict into an immediate
    // error instead of a wait.
    IBMainTransaction.setParams(
        {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")});
    IBMainDatabase.setDefaultTransaction(&IBMainTransaction);
    connect(&IBMainDatabase, &db::Database::afterConnect, this, &TfmMain::IBMainDatabaseAfterConnect);
    connect(&IBMainDatabase, &db::Database::afterDisconnect, this, &TfmMain::IBMainDatabaseAfterDisconnect);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    // The first panel (the connection) takes the free width, at least 300 pixels, so that a
    // long database path is not cut; the other two show nothing and take no room.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusBar->addWidget(StatusPanels[i], i == 0 ? 1 : 0);
    }
    StatusPanels[0]->setMinimumWidth(300);
    StatusPanels[0]->setText(QStringLiteral("Nicht verbunden"));
    cbListenCapi = new QCheckBox(QStringLiteral("Eingehende Anrufe per CAPI überwachen"), StatusBar);
    cbListenCapi->setObjectName(QStringLiteral("cbListenCapi"));
    btnCall = new QToolButton(StatusBar);
    btnCall->setObjectName(QStringLiteral("btnCall"));
    btnCall->setText(QStringLiteral("Anruf!"));
    btnCall->setAutoRaise(false);
    btnCall->setAutoFillBackground(true); // opaque: paints its whole area
    StatusBar->addPermanentWidget(btnCall);
    StatusBar->addPermanentWidget(cbListenCapi);
    // clicked is emitted for the clerk's click but not for setChecked, so the slot can untick the
    // box without being called again, and FormCreate has to call it by hand.
    connect(cbListenCapi, &QCheckBox::clicked, this, &TfmMain::cbListenCapiClick);
    // releasing the mouse on the button opens the incoming-call window without a number
    connect(btnCall, &QToolButton::released, this, [this] {
        if (OnShowCaller) OnShowCaller(QString());
    });

    acSettings = new QAction(QStringLiteral("Einstellungen..."), this);
    acSettings->setObjectName(QStringLiteral("acSettings"));
    acSettings->setEnabled(false); // the settings window comes with its own module
    // acSettings has to exist already: CreateActions reads its name, and CreateToolBar finds it by
    // name among the window's children. The menu and the tool bar in turn need the actions made
    // here.
    CreateActions();
    CreateMenu();
    CreateToolBar();

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* pictures = new QWidget(central);
    pictures->setFixedHeight(100);
    auto* picLay = new QHBoxLayout(pictures);
    picLay->setContentsMargins(0, 0, 0, 0);
    picLay->setSpacing(0);
    imgBackgrndStretch = new QLabel(pictures);
    imgBackgrndStretch->setObjectName(QStringLiteral("imgBackgrndStretch"));
    imgBackgrndStretch->setScaledContents(true);
    // a picture fills its place, it does not size the window
    imgBackgrndStretch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imgBackgrndStretch->setMinimumSize(1, 1);
    imgBackgrndStretch->setAutoFillBackground(true); // opaque: paints its whole area
    imgBackgroundFixed = new QLabel(pictures);
    imgBackgroundFixed->setObjectName(QStringLiteral("imgBackgroundFixed"));
    imgBackgroundFixed->setAutoFillBackground(true);
    picLay->addWidget(imgBackgrndStretch, 1);
    picLay->addWidget(imgBackgroundFixed, 0);
    lay->addWidget(pictures);
    // Also makes the refresh button and the hint label that the bottom row takes up below, and
    // connects the button to acRefresh, so it belongs between CreateActions and that row.
    CreateOverview(central);
    // Factor 1 gives the overview all the height left over by the picture strip, fixed at 100
    // pixels, and by the button row.
    lay->addWidget(cxOverwiew, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 4, 4, 4);
    bottom->addWidget(cxbtnRefresh);
    bottom->addStretch(1);
    bottom->addWidget(lbOverviewHint);
    lay->addLayout(bottom);
    setCentralWidget(central);

    // Loaded before a connection is made, because CheckSchemaVersion asks the patcher for its last
    // version and measures the database against it.
    IBPatcher.LoadCatalogue();
    BindAfterPatchHandlers(IBPatcher, &IBMainDatabase);

    // a window the clerk opened from here refreshes the overview when it closes
    TQuandrelForm::OverviewRefresh = [this] { RefreshOverview(); };
    // acDBSweepExecute tests this hook and reports the function as unavailable when it is empty.
    // The service login is built on each call, so it follows the connection of that moment.
    SweepService = [this] {
        db::ServiceLogin login;
        const QString path = ServiceLoginFor(IBMainDatabase, login);
        db::sweepDatabase(login, path);
    };

    // Comes last because it works on the widgets built above: it focuses the overview, sizes the
    // window and may tick the CAPI box.
    FormCreate();
}

// The refresh hook captures this window, so it is cleared before anything else; a window closing
// later would otherwise call into a destroyed object. FormDestroy then saves the placement while
// the window still exists.
TfmMain::~TfmMain() {
    TQuandrelForm::OverviewRefresh = nullptr;
    FormDestroy();
    // The test keeps a window that goes from clearing the pointer of another one made after it.
    if (fmMain == this) fmMain = nullptr;
}

void TfmMain::FormCreate() {
    cxOverwiew->setFocus();
    resize(1024, 740); // until a placement is stored
    // each step's error is shown and start-up goes on
    RunGuarded([this] {
        // The two errors differ in what follows. A faulty tenants file is reported and the
        // placement is still restored, while an unreadable settings file leaves the step, so no
        // placement is read from it; its message waits in m_iniProblem for ConnectDatabase.
        try {
            LoadGlobalSettings(GlobalSettings, GlobalSettings.IniPath);
        } catch (const ETenantsFileError& e) {
            MessageDlg(e.message(), MsgDlgType::Error, mbOK);
        } catch (const vcl::EIniFileException& e) {
            // said once, with the keys to set, when the connection is made
            m_iniProblem = e.message();
            return;
        }
        RestoreFormPlacement(*this, GlobalSettings.IniPath);
    });
    // The shared folder comes from the settings just loaded, so this step has to follow that one.
    // With no folder set, no key is read here.
    if (!GlobalSettings.SharedFolder.isEmpty())
        RunGuarded([] {
            LoadSecretKey(FolderSettingPath(GlobalSettings.SharedFolder, GlobalSettings.ExeDir) +
                          QLatin1String(kSecretKeyFileName));
        });
    if (GlobalSettings.CapiController > 0) {
        cbListenCapi->setChecked(true);
        RunGuarded([this] { cbListenCapiClick(); });
    }
}

// Unticking needs no work. Ticking is taken back with a warning, so the box does not stay ticked.
void TfmMain::cbListenCapiClick() {
    if (!cbListenCapi->isChecked()) return;
    // Listening needs an ISDN controller; this workstation has none.
    cbListenCapi->setChecked(false);
    MessageDlg(QStringLiteral("Es ist kein ISDN-Controller (CAPI) vorhanden."), MsgDlgType::Warning, mbOK);
}

// Qt sends a show event each time the window becomes visible, also after it was minimised; m_shown
// limits the start-up sequence to the first one.
void TfmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_shown) return;
    m_shown = true;
    // Run once the window is up and the message loop turns, so that ending the program works.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { FormShow(); }); });
}

void TfmMain::FormShow() {
    if (QScreen* s = QGuiApplication::primaryScreen(); s && ScreenTooSmall(s->geometry().size()))
        MessageDlg(QStringLiteral(
                       "Ihre Bildschirmauflösung ist zu niedrig! Quandrel benötigt mindestens eine Auflösung "
                       "von 1024x786, um alle Dialoge korrekt darzustellen!"),
                   MsgDlgType::Warning, mbOK);
    ConnectDatabase();
    // Terminate leaves by an exception, whereas the schema check sets the flag and returns
    // normally, so the flag has to be tested here.
    if (m_terminated) return;
    TouchLastLogin();
    LoadBackgroundPictures();
}

// The name is compared in upper case on both sides. If several rows differ only in case, the one
// with the lowest BENUTZERID is stamped; without a matching row the subquery gives null, which
// equals no BENUTZERID, and nothing is updated.
void TfmMain::TouchLastLogin() {
    db::Sql::exec(
        &IBMainDatabase, &IBMainTransaction,
        QStringLiteral(
            "UPDATE PROGRAMMBENUTZER SET ZULETZT_ANGEMELDET_AM = CURRENT_TIMESTAMP WHERE BENUTZERID = "
            "(SELECT FIRST 1 BENUTZERID FROM PROGRAMMBENUTZER WHERE UPPER(BENUTZER) = UPPER(:U) "
            "ORDER BY BENUTZERID)"),
        {{QStringLiteral("U"), GlobalSettings.UserName}});
}

// Both paths are relative to the current directory of the process. A missing file leaves its label
// without a picture and is not reported.
void TfmMain::LoadBackgroundPictures() {
    const QString stretched = QStringLiteral("Background/MainWndStretched.jpg");
    const QString fixed = QStringLiteral("Background/MainWndFixed.jpg");
    if (QFile::exists(stretched)) imgBackgrndStretch->setPixmap(QPixmap(stretched));
    if (QFile::exists(fixed)) {
        const QPixmap p(fixed);
        imgBackgroundFixed->setPixmap(p);
        // The fixed label takes the width of its picture and the stretched one gets the rest. A
        // file that cannot be decoded gives a null pixmap of width 0, and the label then takes no
        // room.
        imgBackgroundFixed->setFixedWidth(p.width());
    }
}

// Does not return: the exception unwinds the login, so no line after a call to this runs. The flag
// is set before the throw, since it is what remains to be asked afterwards.
void TfmMain::Terminate() {
    m_terminated = true;
    QCoreApplication::quit();
    throw db::Abort();
}

// Carries the dialog's input into the connection parameters and GlobalSettings but opens nothing;
// ConnectDatabase does that. The result is true or there is none, because a cancel leaves through
// Terminate.
bool TfmMain::LoginDialog() {
    TfmLogin dlg(this);
    if (ShowModal(dlg) != QDialog::Accepted) Terminate();
    const QString user = dbctrls::applyCharCase(dlg.edBenutzername->text(), dbctrls::CharCase::Upper);
    // A second attempt would otherwise pass the user and password of the first one along with its
    // own.
    IBMainDatabase.params().clear();
    IBMainDatabase.params() << QStringLiteral("USER_NAME=") + user
                            << QStringLiteral("PASSWORD=") + dlg.edPasswort->text()
                            << QStringLiteral("lc_ctype=ISO8859_1");
    IBMainDatabase.setConnectTimeout(GlobalSettings.ConnectTimeout);
    GlobalSettings.UserName = user;
    GlobalSettings.Password = dlg.edPasswort->text();
    // isVisibleTo asks whether the list is shown within the dialog and still answers after the
    // dialog has closed, when isVisible would be false. A hidden list gives -1, which selects the
    // workstation's own database.
    const int idx = dlg.comboMandanten->isVisibleTo(&dlg) ? dlg.comboMandanten->currentIndex() : -1;
    if (idx < 0 || idx >= int(GlobalSettings.Tenants.size())) {
        GlobalSettings.CurrentTenant = nullptr;
    } else {
        TMandantenSettings* t = GlobalSettings.Tenants[size_t(idx)].get();
        // Tested before the tenant's data are taken over, so a refusal leaves CurrentTenant and
        // the connection fields unchanged; user name and password have been replaced by then.
        CheckProtocolSupported(t->Protocol);
        GlobalSettings.CurrentTenant = t;
        t->AssignTo(IBMainDatabase);
        // These overwrite the workstation's own values, which is why ConnectDatabase copies them
        // before the login and puts them back after a failure.
        GlobalSettings.Protocol = t->Protocol;
        GlobalSettings.Server = t->Server;
        GlobalSettings.DatabaseFile = t->Database;
    }
    return true;
}

// A failed login or connect restores the workstation's values and calls this method again, so the
// dialog keeps coming back until a connection is made or the clerk cancels. An unsupported
// protocol ends the attempt instead.
void TfmMain::ConnectDatabase() {
    if (GlobalSettings.DatabaseFile.isEmpty()) {
        MessageDlg(IniSettingsMessage(GlobalSettings.IniPath, m_iniProblem), MsgDlgType::Error, mbOK);
        acSettings->trigger();
        return;
    }
    try {
        CheckProtocolSupported(GlobalSettings.Protocol);
    } catch (const EUnsupportedProtocol& e) {
        ShowException(e);
        return;
    }
    const QString name =
        BuildDatabaseName(GlobalSettings.Protocol, GlobalSettings.Server, GlobalSettings.DatabaseFile);
    // The same name counts as already dealt with. The retries depend on restoreWorkstation
    // blanking the name: without that, the second call would return here and no login would
    // appear.
    if (name == IBMainDatabase.databaseName()) return;
    IBMainDatabase.disconnect();
    IBMainDatabase.setDatabaseName(name);
    // A tenant's connection becomes the workstation's only once it worked.
    const std::uint8_t protocol = GlobalSettings.Protocol;
    const QString server = GlobalSettings.Server, file = GlobalSettings.DatabaseFile;
    const auto restoreWorkstation = [&] {
        GlobalSettings.Protocol = protocol;
        GlobalSettings.Server = server;
        GlobalSettings.DatabaseFile = file;
        GlobalSettings.CurrentTenant = nullptr;
        IBMainDatabase.setDatabaseName(QString());
    };
    try {
        LoginDialog();
        // Tested inside the try block, so that the handler below restores the workstation's values
        // and offers the login again.
        if (const TMandantenSettings* t = GlobalSettings.CurrentTenant; t && t->Database.trimmed().isEmpty())
            throw ETenantsFileError(
                QStringLiteral("Für den Mandanten \u201E%1\u201C ist in der Datei \u201E%2\u201C keine "
                               "Datenbank (DataBase=) eingetragen.")
                    .arg(t->Name, QDir::toNativeSeparators(
                                      FolderSettingPath(GlobalSettings.SharedFolder, QDir::currentPath()) +
                                      QStringLiteral("mandanten.ini"))));
        IBMainDatabase.connect();
        // Set before LogLogin, which may throw. The connection counts even if the log entry fails:
        // that error is shown and the set-up below still runs.
        m_connected = true;
        LogLogin();
    } catch (const ETenantsFileError& e) {
        restoreWorkstation();
        MessageDlg(e.message(), MsgDlgType::Error, mbOK);
        ConnectDatabase();
        return;
    } catch (const db::Error& e) {
        // Read before restoreWorkstation blanks it, so that the message names the database that
        // was tried.
        const QString tried = IBMainDatabase.databaseName();
        restoreWorkstation();
        // Only a wrong user name or password is a failed login; any other cause is named.
        if (db::connectFailure(e) == db::ConnectFailure::Login) {
            try {
                LogFailedLogin();
            } catch (const EUsersLogError& le) {
                ShowMessage(le.message());
            }
        } else {
            MessageDlg(ConnectFailureMessage(e, tried), MsgDlgType::Error, mbOK);
        }
        ConnectDatabase(); // the login again, for another try or Cancel
        // If the nested call connected, it has done the whole set-up; going on from here would run
        // it a second time.
        return;
    } catch (const EUsersLogError& e) {
        ShowMessage(e.message());
    } catch (const EUnsupportedProtocol& e) {
        // a tenant's connection this build cannot make: nothing is opened
        ShowException(e);
        IBMainDatabase.setDatabaseName(QString());
        return;
    }
    if (m_terminated) return;

    // The version query in CheckSchemaVersion runs on this transaction.
    IBMainTransaction.start();
    CheckSchemaVersion();
    if (m_terminated) return;
    LoadReadOnlyTables(IBMainDatabase, GlobalSettings.UserName);
    // ibConnection shares the attachment: nothing further to open.
    DeleteOwnChangelogContexts(IBMainDatabase);
    // main makes the global tables after this window, hence the test of the pointer.
    if (GlobalTables) GlobalTables->OpenGlobalTables();
    ShowDefaultView();
    UpdateActions();
    if (GlobalSettings.PrinterIndex == -1) {
        MessageDlg(
            QStringLiteral(
                "Sie haben für diese Arbeitsstation noch keinen Drucker ausgewählt, bitte stellen Sie im "
                "folgenden Dialog den Drucker ein, der verwendet werden soll!"),
            MsgDlgType::Information, mbOK);
        acSettings->trigger();
    }
    if (fmReport) fmReport->SetDesignerDirectories();
}

// Equal versions return at once and a newer database closes the window. An older one is patched,
// but only by SYSDBA, with a backup from before the patch. An interrupted run is dealt with ahead
// of all that.
void TfmMain::CheckSchemaVersion() {
    // The close is queued and runs from the message loop after the calls in progress have
    // returned. The flag is set at once, so that ConnectDatabase and FormShow stop in the
    // meantime.
    auto closeWindow = [this] {
        m_terminated = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    };
    auto readVersion = [this] {
        return db::Sql::scalar(&IBMainDatabase, &IBMainTransaction,
                               QStringLiteral("Select DBVersion From DefaultSettings"))
            .toString();
    };
    // A patch run that never reached its end left the schema half changed: its backup goes back
    // first, then the run is made again from there.
    QString backupFile;
    if (const auto mark = TIBPatcher::InterruptedRun(&IBMainDatabase)) {
        if (mark->backupFile.isEmpty()) {
            // died before its first statement: nothing was changed
            TIBPatcher::ClearRunMark(&IBMainDatabase);
        } else if (GlobalSettings.UserName != QLatin1String("SYSDBA")) {
            MessageDlg(
                QStringLiteral("Die letzte Aktualisierung der Datenbank (begonnen am %1) wurde "
                               "unterbrochen, die Datenbank ist nur teilweise aktualisiert. Bitte loggen "
                               "Sie sich als SYSDBA ein, damit das Backup von vor der Aktualisierung "
                               "zurückgespielt und die Datenbank erneut aktualisiert wird, oder wenden "
                               "Sie sich an Ihren Administrator!")
                    .arg(mark->started.toString(QStringLiteral("dd.MM.yyyy hh:mm"))),
                MsgDlgType::Error, mbOK);
            closeWindow();
            return;
        } else {
            MessageDlg(
                QStringLiteral("Die letzte Aktualisierung der Datenbank von Version %1 (begonnen am %2) "
                               "wurde unterbrochen, die Datenbank ist nur teilweise aktualisiert.\nDas "
                               "Backup von vor der Aktualisierung wird jetzt zurückgespielt:\n%3\n"
                               "Danach wird die Datenbank erneut aktualisiert.")
                    .arg(mark->fromVersion, mark->started.toString(QStringLiteral("dd.MM.yyyy hh:mm")),
                         mark->backupFile),
                MsgDlgType::Warning, mbOK);
            // An exception from the restore ends the run: the half-updated database is neither
            // opened for work nor patched further.
            try {
                Hourglass h;
                db::ServiceLogin login;
                const QString path = ServiceLoginFor(IBMainDatabase, login);
                RestoreBeforePatch(IBMainDatabase, login, path, mark->backupFile);
            } catch (const std::exception& e) {
                MessageDlg(QStringLiteral("Das Backup %1 konnte nicht zurückgespielt werden, die Datenbank "
                                          "bleibt unverändert und wird nicht benutzt:\n%2")
                               .arg(mark->backupFile, QString::fromUtf8(e.what())),
                           MsgDlgType::Error, mbOK);
                closeWindow();
                return;
            }
            // Keeping the old file name skips the new backup and both questions below, and gives
            // Execute and its failure message the backup to name.
            backupFile = mark->backupFile;
        }
    }
    // Read only now, because a restore above may have put an older version back.
    const QString version = readVersion();
    if (version.trimmed().isEmpty()) {
        // Patching from nothing would run the whole chain again and reset the settings.
        MessageDlg(QStringLiteral("Die Version der Datenbank kann nicht gelesen werden (DBVERSION in "
                                  "DEFAULTSETTINGS fehlt oder ist leer). Die Datenbank wird nicht "
                                  "aktualisiert; bitte wenden Sie sich an Ihren Administrator!"),
                   MsgDlgType::Error, mbOK);
        closeWindow();
        return;
    }
    const QString last = IBPatcher.LastVersion();
    if (TIBPatcher::IsNewer(version, last)) {
        MessageDlg(
            QStringLiteral(
                "Ihr Quandrel Client ist zu alt für die verwendete Datenbank. Bitte installieren Sie die "
                "aktuelle Version oder wenden Sie sich an Ihren Administrator!"),
            MsgDlgType::Information, mbOK);
        // An older client must not touch the newer database at all.
        closeWindow();
        return;
    }
    // A newer database has been turned away above, so only equal versions return here.
    if (!TIBPatcher::IsNewer(last, version)) return;
    // The comparison is case-sensitive. It works for a name typed as sysdba because LoginDialog
    // stores the name in upper case.
    if (GlobalSettings.UserName != QLatin1String("SYSDBA")) {
        MessageDlg(
            QStringLiteral(
                "Die Datenbank ist zu alt für den verwendeten Quandrel Client. Bitte loggen Sie sich als "
                "SYSDBA ein, um die Datenbank zu aktualisieren oder wenden Sie sich an Ihren "
                "Administrator!"),
            MsgDlgType::Information, mbOK);
        // The window closes: the older schema is not worked on either.
        closeWindow();
        return;
    }
    // Empty means that no restore took place. A no to either question or a failed backup returns
    // without setting m_terminated, so ConnectDatabase goes on with the database unpatched.
    if (backupFile.isEmpty()) {
        if (MessageDlg(
                QStringLiteral("Die Datenbank kann jetzt auf eine neue Version gepatched werden. Dafür "
                               "wird jetzt ein Backup erstellt.\nWollen Sie fortfahren?"),
                MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return;
        try {
            TfrmBackup backup(this, &IBMainDatabase);
            if (!backup.RunBackup(true, version)) return;
            backupFile = backup.LastBackupFile();
        } catch (const std::exception& e) {
            // Without a backup nothing is patched.
            MessageDlg(
                QStringLiteral(
                    "Das Backup ist fehlgeschlagen, die Datenbank wird deshalb nicht aktualisiert:\n") +
                    QString::fromUtf8(e.what()),
                MsgDlgType::Error, mbOK);
            return;
        }
        if (MessageDlg(QStringLiteral("Wollen Sie jetzt die Datenbank aktualisieren?"),
                       MsgDlgType::Confirmation, mbYes | mbNo) != mrYes)
            return;
    }
    int failed = 0;
    {
        // The block ends the hourglass before a message waits for an answer.
        Hourglass h;
        // Failed statements are counted, not thrown, so a run can reach its end with the schema
        // only partly updated.
        failed = IBPatcher.Execute(&IBMainDatabase, version, backupFile);
    }
    if (failed > 0)
        MessageDlg(
            QStringLiteral("Bei der Aktualisierung der Datenbank sind %1 Anweisung(en) fehlgeschlagen "
                           "(siehe Update-Log). Die Datenbank ist nicht vollständig aktualisiert; das "
                           "Backup von vor der Aktualisierung liegt unter:\n%2\nBitte wenden Sie sich an "
                           "Ihren Administrator!")
                .arg(failed)
                .arg(backupFile),
            MsgDlgType::Error, mbOK);
    MessageDlg(QStringLiteral(
                   "Jetzt werden die Rechte der Benutzer, die als Admin markiert sind, gesetzt. Das kann ein "
                   "paar Minuten dauern."),
               MsgDlgType::Information, mbOK);
    ResetAdminRights(IBMainDatabase);
    MessageDlg(
        QStringLiteral(
            "Wahrscheinlich müssen Sie jetzt einige neuere Reports übernehmen. Dazu liegt im Verzeichnis "
            "\"Changes\" (Im Shared-Verzeichnis auf dem Server oder im Quandrel Verzeichnis bei der "
            "Einzelplatzversion) eine Datei, die die Veränderungen aufführt."),
        MsgDlgType::Information, mbOK);
}

// A failing log entry is shown but does not keep the window open. The user name alone proves no
// login, because LoginDialog stores it before the connection is tried.
void TfmMain::closeEvent(QCloseEvent* e) {
    // a clerk whose connect failed never logged in
    if (m_connected && !GlobalSettings.UserName.isEmpty()) {
        try {
            LogLogout();
        } catch (const EUsersLogError& le) {
            ShowMessage(le.message());
        }
    }
    QMainWindow::closeEvent(e);
}

void TfmMain::FormDestroy() {
    // Without a working connection quandrel.ini stays as it is (a tenant that failed must not
    // replace the workstation's database); a first run without the file still writes it.
    if (!m_connected && QFile::exists(GlobalSettings.IniPath)) return;
    // This runs from the destructor, which no exception may leave.
    try {
        SaveGlobalSettings(GlobalSettings, GlobalSettings.IniPath);
        SaveFormPlacement(*this, GlobalSettings.IniPath, true);
    } catch (const std::exception& e) {
        // the program is ending: a read-only program folder must not stop it
        qWarning("%s", e.what());
    }
}

// For a tenant, LoginDialog has already put the tenant's file into DatabaseFile, so the panel
// names the database in use and not the workstation's default.
void TfmMain::IBMainDatabaseAfterConnect() {
    StatusPanels[0]->setText(QStringLiteral("Verbunden(%1)").arg(GlobalSettings.DatabaseFile));
}

void TfmMain::IBMainDatabaseAfterDisconnect() {
    StatusPanels[0]->setText(QStringLiteral("Nicht verbunden"));
}
