// The program block: application object, main window, global data module, message loop.
#include "app/uMain.h"
#include "core/uApplication.h"
#include "core/uEigeneReports.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uReports.h"

int main(int argc, char** argv) {
    TQdrApplication app(argc, argv);
    // no display name: Qt would append it to every window title
    QApplication::setApplicationName(QStringLiteral("Quandrel"));
    InitGlobalSettings();
    TfmMain main;
    TGlobalTables globalTables(&main.IBMainDatabase);
    TfmReport report(&main.IBMainDatabase, &main.IBMainTransaction);
    InstallOwnReportsMenu();
    main.show();
    if (main.Terminated()) return 0;
    return app.exec();
}
