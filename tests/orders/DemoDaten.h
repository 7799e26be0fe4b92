#pragma once
// The demo's data (scripts/demo-data.sql) loaded into a test database as scripts/demo loads it.
#include "core/IBPatcher.h"
#include "tests/support/TestDb.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace beleg_test {

inline void DemoDatenLaden(testdb::Conn& c) {
    QFile f(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
            QStringLiteral("/../../scripts/demo-data.sql"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TIBPatch p(nullptr);
    p.setPatchSQL(QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')));
    ASSERT_EQ(p.Run(&c.db), 0);
    c.tr.startIfNeeded();
}

} // namespace beleg_test
