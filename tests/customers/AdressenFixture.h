/*
 * Gives each test its own address window over its own database copy. SetUp sets the key and the
 * global search length first, then builds the window on connection c, so test and window share one
 * database. Tests put rows in with address() and read the window's datasets back through listed()
 * and f().
 */
#pragma once
// The address window on a copy of the test database, with every message recorded.
#include "customers/uAdressen.h"

#include "core/uCustomActions.h"
#include "core/uGlobalSettings.h"
#include "core/uSecrets.h"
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
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using db::Sql;

namespace adressen_test {
struct AdressenFixture : ::testing::Test {
    const QString path = testdb::copyOf();
    // Members are built in the order they stand, so path exists before this connection opens it,
    // and w, declared last, is destroyed first.
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;
    std::unique_ptr<TfmAdressen> w;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        GlobalSettings.SearchLength = 3;
        c->tr.startIfNeeded();
        w.reset(TQuandrelForm::CreateOnDatabase<TfmAdressen>(nullptr, &c->db, false));
    }
    void TearDown() override { w.reset(); }
    // An address written straight into the table (triggers may add numbers and names).
    void address(int nr, const QString& firma, const QString& name, QVariant kundenNr,
                 const QString& extra = {}, const QString& extraValues = {}) {
        // extra and extraValues need a leading comma because they land right behind the last
        // column and value: ", PLZ" with ", '24103'" gives "GESAMTUMSATZ, PLZ" and "0, '24103'".
        // An empty firma is stored as NULL, and DISPLAYNAME then takes name.
        c->runCommitted(
            QStringLiteral(
                "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
                "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ%1) "
                "VALUES (:NR, :FIRMA, :NAME, :DN, 'j', :KNR, 'j', 'n', 'n', 0%2)")
                .arg(extra, extraValues),
            {{QStringLiteral("NR"), nr},
             {QStringLiteral("FIRMA"), firma.isEmpty() ? QVariant() : QVariant(firma)},
             {QStringLiteral("NAME"), name},
             {QStringLiteral("DN"), firma.isEmpty() ? name : firma},
             {QStringLiteral("KNR"), kundenNr}});
    }
    // Leaves the query at its end, so a test that needs a current row must position it again. A
    // closed query gives an empty list, just like an open one without rows.
    QStringList listed() {
        QStringList names;
        db::DataSet* q = w->ibqryIndey;
        if (!q->active()) return names;
        for (q->first(); !q->eof(); q->next())
            names << q->value(QStringLiteral("DISPLAYNAME")).toString();
        return names;
    }
    db::Field* f(const char* name) { return w->IBAdressenTable->fieldByName(QLatin1String(name)); }
};
} // namespace adressen_test
