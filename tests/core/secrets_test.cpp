/*
 * Tests the secret key file and the encryption of stored passwords. The key is shared state set by
 * loading a file or by SetSecretKey, so each test sets the key it needs before encrypting or
 * decrypting.
 */
#include "core/uSecrets.h"
#include "platform/db/Error.h"
#include "tests/support/TestDb.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(Secrets, KeyFileIsMadeOnceAndReadBack) {
    const QString keyFile =
        testdb::tempDir() + QStringLiteral("/shared/") + QLatin1String(kSecretKeyFileName);
    LoadOrCreateSecretKey(keyFile);
    ASSERT_TRUE(QFile::exists(keyFile));
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QString stored = EncryptSecret(QStringLiteral("Geheim€ß"));
    // Forgets the key in memory, so the text can be decrypted only if the second load takes it
    // from the file.
    SetSecretKey({});
    LoadOrCreateSecretKey(keyFile); // the same key again
    EXPECT_EQ(DecryptSecret(stored), QStringLiteral("Geheim€ß"));
}

TEST(Secrets, EncryptedValuesFitTheirColumnsAndOldPlainValuesRead) {
    SetSecretKey(QByteArray(32, '\x07'));
    const QString plain = QStringLiteral("äöüÄÖÜßäöüÄÖÜßäöüÄÖÜßäöüÄÖÜßäöüÄÖÜßäöüÄ"); // 40 umlauts
    const QString a = EncryptSecret(plain), b = EncryptSecret(plain);
    EXPECT_NE(a, b); // a fresh nonce each time
    EXPECT_TRUE(IsEncryptedSecret(a));
    EXPECT_FALSE(a.contains(QStringLiteral("ä")));
    EXPECT_LE(a.size(), EncryptedSecretWidth(40));
    EXPECT_EQ(EncryptedSecretWidth(40), 165);
    EXPECT_EQ(EncryptedSecretWidth(16), 101);
    EXPECT_EQ(DecryptSecret(a), plain);
    // Text without the mark of an encrypted value comes back as it is, so passwords stored in
    // plain text stay usable.
    EXPECT_EQ(DecryptSecret(QStringLiteral("altes Passwort")), QStringLiteral("altes Passwort"));
    EXPECT_EQ(EncryptSecret(QString()), QString());
    SetSecretKey(QByteArray(32, '\x08'));
    EXPECT_THROW(DecryptSecret(a), db::Error); // another workstation's key is refused, not misread
    // An empty key means none is set; encrypting then raises instead of returning plain text.
    SetSecretKey({});
    EXPECT_THROW(EncryptSecret(QStringLiteral("x")), db::Error);
}
