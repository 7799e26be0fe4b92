#pragma once
// A main window attached as SYSDBA to a copy of the test database, in a workstation folder of
// its own.
#include "app/uMain.h"
#include "core/uGlobalSettings.h"
#include "platform/db/Sql.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QUuid>

#include <memory>

struct MainWindowEnv {
    QString path;
    std::unique_ptr<TfmMain> main;
    // rows: statements run and committed on the copy before the window attaches
    explicit MainWindowEnv(const QStringList& rows = {}) {
        const QString dir = testdb::tempDir() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir);
        SetExeDir(GlobalSettings, dir);
        path = testdb::copyOf();
        if (!rows.isEmpty()) {
            testdb::Conn c(path);
            for (const QString& s : rows)
                c.run(s);
            c.tr.commit();
        }
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        GlobalSettings.CapiMsns.clear();
        GlobalSettings.DefaultView = 0;
        main = std::make_unique<TfmMain>();
        main->IBMainDatabase.setDatabaseName(path);
        main->IBMainDatabase.params() =
            QStringList{QStringLiteral("USER_NAME=SYSDBA"), QStringLiteral("PASSWORD=x"),
                        QStringLiteral("lc_ctype=ISO8859_1")};
        main->IBMainDatabase.connect();
        main->IBMainTransaction.start();
    }
    TcxOverwiew& ov() { return *main->cxOverwiew; }
};
