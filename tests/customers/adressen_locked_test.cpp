/*
 * Stores an encrypted card number, removes the key and then searches, edits and saves through the
 * window, which has to show a placeholder for the number and still save the other fields.
 */
#include "tests/customers/AdressenFixture.h"

using namespace adressen_test;

TEST_F(AdressenFixture, WithoutTheKeyTheCardNumberIsLockedAndTheAddressIsSaved) {
    // Encrypted first, since SetSecretKey({}) takes the key away further down.
    const QString card = EncryptSecret(QStringLiteral("4111111111111234"));
    address(900061, QStringLiteral("Karte AG"), QStringLiteral("K"), 900061,
            QStringLiteral(", KREDITKARTENNR"), QStringLiteral(", '%1'").arg(card));
    SetSecretKey({}); // the key file is gone
    w->edSuchKundenNr->setText(QStringLiteral("900061"));
    w->acStartSearch->trigger();
    ASSERT_EQ(w->IBAdressenTable->value(QStringLiteral("ADRESSNR")).toInt(), 900061);
    EXPECT_EQ(w->edKreditkartenNr->text(), QLatin1String(kLockedSecretText));
    EXPECT_EQ(f("FIRMA")->asString(), QStringLiteral("Karte AG"));
    w->IBAdressenTable->edit();
    EXPECT_EQ(w->edKreditkartenNr->text(), QLatin1String(kLockedSecretText));
    f("FIRMA")->setValue(QStringLiteral("Karte & Söhne AG"));
    w->acPost->trigger();
    EXPECT_FALSE(w->IBAdressenTable->isEditing()) << dialogs.last().toStdString();
    c->commit();
    EXPECT_EQ(c->scalar("SELECT FIRMA FROM ADRESSEN WHERE ADRESSNR = 900061").toString(),
              QStringLiteral("Karte & Söhne AG"));
    // Compared with the text first inserted: the placeholder shown in the field must not reach the
    // column.
    EXPECT_EQ(c->scalar("SELECT KREDITKARTENNR FROM ADRESSEN WHERE ADRESSNR = 900061").toString(), card);
}
