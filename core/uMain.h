#pragma once
#include "core/IBPatcher.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"

#include <QMainWindow>

class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class TIBPatch;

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

    void ConnectDatabase();
    bool LoginDialog();

    // After-patch handlers bound to single patches.
    void IBPatcherPatches19AfterPatch(TIBPatch* sender);
    void IBPatcherPatches32AfterPatch(TIBPatch* sender);
    void IBPatcherPatches44AfterPatch(TIBPatch* sender);
    void IBPatcherPatches55AfterPatch(TIBPatch* sender);
    void IBPatcherPatches68AfterPatch(TIBPatch* sender);
    void IBPatcherPatches72AfterPatch(TIBPatch* sender);
    void IBPatcherPatches92AfterPatch(TIBPatch* sender);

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
    bool m_shown = false;
    bool m_terminated = false;
};

extern TfmMain* fmMain;

// The warning for a desktop smaller than 1024 by 768.
bool ScreenTooSmall(const QSize& desktop);
