#pragma once
// The voucher editor's data module on a copy of the test database: a customer with an invoice,
// the VAT sets of euro and franc valid today, the global tables open on the same attachment.
#include "orders/uAuftragsbearbeitungData.h"
#include "orders/uBelegModell.h"
#include "orders/uBelegartAuswahl.h"

#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uQuandrelLib.h"
#include "core/uSecrets.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/Transaction.h"
#include "platform/vcl/Modal.h"
#include "platform/vcl/SysUtils.h"
#include "tests/orders/BelegFixture.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace auftrag_test {

using beleg_test::geld;
using beleg_test::L;

// Answers the modal windows of a test: each show goes to the handler, which returns the result.
struct ModalAnswers {
    std::function<int(QDialog&)> answer;
    QStringList shown; // object names, in order
    vcl::ModalHandler previous;
    ModalAnswers() {
        previous = vcl::SetModalHandler([this](QDialog& d) {
            shown << d.objectName();
            return answer ? answer(d) : int(QDialog::Rejected);
        });
    }
    ~ModalAnswers() { vcl::SetModalHandler(previous); }
};

// The type dialog answered with a digit key (0: closed without a choice).
inline int TypTaste(QDialog& d, int ziffer) {
    if (ziffer > 0) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_0 + ziffer, Qt::NoModifier, QString::number(ziffer));
        QApplication::sendEvent(&d, &e);
    }
    auto* w = qobject_cast<TfmBelegartAuswahl*>(&d);
    return w && w->Gewaehlt() >= 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

struct AuftragFixture : ::testing::Test {
    static constexpr int kKunde = 10001;
    static constexpr int kRechnung = 700001;
    const QString path = testdb::copyOf();
    std::unique_ptr<testdb::Conn> c = std::make_unique<testdb::Conn>(path);
    testdb::DialogRecorder dialogs;
    ModalAnswers modal;
    std::unique_ptr<TGlobalTables> tables;
    std::unique_ptr<TdmAuftragsbearbeitung> dm;

    void SetUp() override {
        SetSecretKey(QByteArray(32, '\x07'));
        c->tr.startIfNeeded();
        c->runCommitted(
            L("INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
              "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, WAEHRUNG_VK, OHNEMWST, "
              "BRUTTOBELEGE) "
              "VALUES (1, 'Müller GmbH', 'Meier', 'Müller GmbH', 'j', :K, 'j', 'n', 'n', 0, 'EUR', 'n', "
              "'n')"),
            {{L("K"), kKunde}});
        c->runCommitted(L("INSERT INTO WAEHRUNGEN (KUERZEL, BEZEICHNUNG, SYMBOL, KURSZUEURO) "
                          "VALUES ('CHF', 'Schweizer Franken', 'Fr.', 0.94)"));
        mwstSatz(L("EUR"), L("19"), L("7"), 0);
        mwstSatz(L("CHF"), L("8,1"), L("2,6"), 1);
        beleg(kRechnung);
        tables = std::make_unique<TGlobalTables>(&c->db);
        tables->OpenGlobalTables();
        dm = std::make_unique<TdmAuftragsbearbeitung>();
        dm->SetDatabase(&c->db);
        dm->OpenData();
        ASSERT_TRUE(kopf().locate(L("BELEGNR"), kRechnung));
    }
    void TearDown() override {
        dm.reset();
        AktuellerBelegEditor = {};
        ImportSilent = false;
        CurrentImporter = nullptr;
    }
    void mwstSatz(const QString& waehrung, const QString& satz1, const QString& satz2, int vorgabe) {
        c->runCommitted(
            L("INSERT INTO MEHRWERTSTSAETZE (WAEHRUNG, GUELTIG_VON, GUELTIG_BIS, MWST1, MWST2, MWST3, "
              "MWST4, VORGABE) VALUES (:W, CURRENT_DATE - 30, CURRENT_DATE, :S1, :S2, '0', NULL, :V)"),
            {{L("W"), waehrung}, {L("S1"), satz1}, {L("S2"), satz2}, {L("V"), vorgabe}});
    }
    // A voucher of the customer: net, 19 %, euro, open invoice unless the extra columns say else.
    void beleg(int nr, const QString& columns = {}, const QString& values = {}) {
        c->runCommitted(
            L("INSERT INTO BELEGE (BELEGNR, BELEGTYP, BELEGSTATUS, KUNDENNR, KUNDENFIRMA, BELEGDATUM, MWST, "
              "OHNEMWST, BRUTTOBELEG, GESAMTRABATT, BELEGWAEHRUNG, BELEGWAEHRUNG_KURSZUEURO, "
              "REGELMAESSIGE_RECHNUNG%1) VALUES (:NR, 0, 0, :K, 'Müller GmbH', '2026-12-01', 19, 'n', 'n', "
              "0, "
              "'EUR', 1, 'n'%2)")
                .arg(columns, values),
            {{L("NR"), nr}, {L("K"), kKunde}});
    }
    void journal(int nr, int aktion) {
        c->runCommitted(L("INSERT INTO JOURNAL (\"object_majorid\", \"object_minorid\", \"action_type\", "
                          "\"description\") VALUES ('VOU', :NR, :A, 'Test')"),
                        {{L("NR"), nr}, {L("A"), aktion}});
    }
    // The module the test drives: its own, or a window's.
    TdmAuftragsbearbeitung* modul() const { return m ? m : dm.get(); }
    TdmAuftragsbearbeitung* m = nullptr;
    db::Table& kopf() { return *modul()->IBBelegeTable; }
    db::Query& pos() { return *modul()->IBBelegePositionenTable; }
    // Reopens the list so it shows what others committed, on the voucher.
    void auf(int nr) {
        kopf().refresh();
        ASSERT_TRUE(kopf().locate(L("BELEGNR"), nr));
    }
    QVariant gespeichert(const char* sql, int nr) { return testdb::committed(path, L(sql), {{L("NR"), nr}}); }
    // A new voucher of the type chosen by its digit in the dialog.
    void neu(int ziffer) {
        modal.answer = [ziffer](QDialog& d) { return TypTaste(d, ziffer); };
        modul()->Neu();
    }
};

} // namespace auftrag_test
