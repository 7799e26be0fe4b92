// An action that fails inside the running program: the clerk sees the error, the window and
// the program go on, and nothing was changed.
#include "customers/uAdressen.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Modal.h"
#include "tests/app/MainWindowEnv.h"
#include "tests/support/Dialogs.h"

#include <QTimer>

#include <gtest/gtest.h>

using db::Sql;
using namespace vcl;

namespace {

// Customer 970101 with 25,50 credit: a closed invoice item overpaid by a credit payment.
const QStringList kCustomerWithCredit = {
    QStringLiteral(
        "INSERT INTO ADRESSEN (ADRESSNR, FIRMA, NAME, DISPLAYNAME, KUNDE, KUNDENNR, HAT_RABATTE, "
        "PORTO_NICHTBERECHNEN, NICHT_INTERVALLABRECHNEN, GESAMTUMSATZ, WAEHRUNG_VK) VALUES "
        "(900101, 'Nordlicht Hosting', 'Kühn', 'Nordlicht Hosting', 'j', 970101, 'j', 'n', 'n', 0, 'EUR')"),
    QStringLiteral(
        "INSERT INTO OFFENEPOSTEN (OPNR, KUNDENNR, BELEGTYP, OPART, BELEGBETRAG, BELEGWAEHRUNG, "
        "BELEGWAEHRUNG_KURSZUEURO, ABGESCHLOSSEN) VALUES (990101, 970101, 0, 0, 100, 'EUR', 1, 'j')"),
    QStringLiteral(
        "INSERT INTO ZAHLUNGEN (OPNR, DATUM, BETRAG, BETRAG_BELEGWAEHRUNG, BETRAG_STAMMWAEHRUNG, "
        "BUCHUNGSTYP, WAEHRUNG, WAEHRUNG_KURSZUMEURO) VALUES (990101, CURRENT_DATE, -25.5, -25.5, -25.5, "
        "'GUT', 'EUR', 1)"),
    QStringLiteral("UPDATE ADRESSEN SET KUNDENNR = KUNDENNR WHERE KUNDENNR = 970101"),
};

} // namespace

TEST(FailingAction, CreditPayOutWhileAnotherClerkHoldsTheAddressShowsTheErrorAndTheWindowGoesOn) {
    MainWindowEnv env(kCustomerWithCredit);
    // the other clerk is editing the address: its row is locked until he is done
    testdb::Conn other(env.path);
    other.tr.startIfNeeded();
    other.run(QStringLiteral("UPDATE ADRESSEN SET FIRMA = FIRMA WHERE KUNDENNR = 970101"));

    testdb::DialogRecorder dialogs;
    struct Seen {
        bool loopWentOn = false;
        db::DataSetState state = db::DataSetState::Inactive;
        double credit = -1;
        int dialogs = 0;
    } afterError, afterRetry;
    auto look = [&](TfmAdressen* w, Seen& s) {
        s.loopWentOn = true;
        s.state = w->IBAdressenTable->state();
        s.credit = w->IBAdressenTable->value(QStringLiteral("GUTHABENKONTO_BETRAG")).toDouble();
        s.dialogs = int(dialogs.asked.size());
    };
    // the address window's own modal loop: the clerk clicks "-> auszahlen", later once more after
    // the other clerk is done, then closes the window
    ModalHandler prevModal = SetModalHandler([&](QDialog& d) {
        auto* w = qobject_cast<TfmAdressen*>(&d);
        if (!w) return int(QDialog::Rejected);
        EXPECT_TRUE(w->acGuthabenEinzelauszahlung->isEnabled());
        QTimer::singleShot(0, w, [w] { w->acGuthabenEinzelauszahlung->trigger(); });
        QTimer::singleShot(30, w, [&, w] {
            look(w, afterError);
            other.tr.rollback();
            w->acGuthabenEinzelauszahlung->trigger();
        });
        QTimer::singleShot(60, w, [&, w] {
            look(w, afterRetry);
            w->reject();
        });
        QTimer::singleShot(10000, w, [&d] { d.done(-1); }); // a hung loop fails, not blocks
        return d.exec();
    });
    env.ov().OnNavigate({QStringLiteral("TfmAdressen"), QStringLiteral("ibqryIndey"),
                         QStringLiteral("KUNDENNR = 970101"), true});
    SetModalHandler(prevModal);

    ASSERT_TRUE(afterError.loopWentOn);
    ASSERT_EQ(afterError.dialogs, 1);
    EXPECT_EQ(dialogs.asked[0].type, MsgDlgType::Error);
    EXPECT_TRUE(dialogs.asked[0].text.startsWith(QStringLiteral("deadlock")))
        << dialogs.asked[0].text.toStdString();
    EXPECT_EQ(afterError.state, db::DataSetState::Browse);
    EXPECT_DOUBLE_EQ(afterError.credit, 25.5);
    // the same window, the same click, once the address is free: the pay-out goes through
    ASSERT_TRUE(afterRetry.loopWentOn);
    ASSERT_EQ(dialogs.asked.size(), 2);
    EXPECT_EQ(dialogs.asked[1].text, QStringLiteral("Gutschrift wurde erstellt in den offenen Posten"));
    EXPECT_DOUBLE_EQ(afterRetry.credit, 0);
    EXPECT_EQ(testdb::committed(
                  env.path, QStringLiteral("SELECT COUNT(*) FROM OFFENEPOSTEN WHERE KUNDENNR = 970101 AND "
                                           "GUTHABEN_RUECKUEBERWEISUNG = 'j'"))
                  .toInt(),
              1);
}
