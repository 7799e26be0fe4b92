// The program block: title, main window, global data module, message loop.
#include "core/uEigeneReports.h"
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uMain.h"
#include "core/uReports.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quandrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quandrel"));
    InitGlobalSettings();
    TfmMain main;
    // The database and transaction belong to main, so main is declared first and destroyed last.
    TGlobalTables globalTables(&main.IBMainDatabase);
    TfmReport report(&main.IBMainDatabase, &main.IBMainTransaction);
    InstallOwnReportsMenu();
    main.show();
    // The main window may already have ended the program while being built or shown; the message
    // loop is then never entered.
    if (main.Terminated()) return 0;
    return app.exec();
}
