/*
 * Tests how the secret key file, the encrypted columns and the opening of the settings tables act
 * together on a fresh copy of a test database. LoadSecretKey only looks at the shared folder and
 * fills the key held in memory; whether a missing key may be made is settled later, when
 * OpenGlobalTables can see the stored values. The tests write secrets with plain SQL, work on the
 * rows through the tables, then compare the raw columns again. Key and GlobalSettings live outside
 * the fixture, so they are set anew for each test.
 */
#include "core/uGlobalSettings.h"
#include "core/uGlobalTables.h"
#include "core/uSecrets.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Table.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace {
const QByteArray kOldKey(32, '\x2a');
const QString kCard = QStringLiteral("4111111111111234");

struct KeyFileFixture : ::testing::Test {
    QString path = testdb::copyOf();
    testdb::Conn c{path};
    // A new folder name for each test keeps a key file made by one from being found by another.
    // keyFile is built from this member and has to stay declared after it.
    QString shared =
        testdb::tempDir() + QStringLiteral("/shared") + QUuid::createUuid().toString(QUuid::Id128);
    QString keyFile = shared + QLatin1Char('/') + QLatin1String(kSecretKeyFileName);
    void SetUp() override {
        GlobalSettings.CurrentTenant = nullptr;
        GlobalSettings.UserName = QStringLiteral("SYSDBA");
        // The folder must exist: LoadSecretKey treats an absent one as an error, while an absent
        // file in it is a normal case.
        ASSERT_TRUE(QDir().mkpath(shared));
        SetSecretKey({});
        c.tr.start();
    }
    void TearDown() override { SetSecretKey({}); }
    // An address with a card number stored as given.
    void address(int nr, const QString& storedCard) {
        // Plain SQL goes past the secret handling of the tables, so a test decides itself whether
        // the column holds readable or encrypted text.
        c.run(QStringLiteral("INSERT INTO ADRESSEN (ADRESSNR, KUNDENNR, KUNDE, NAME, KREDITKARTENNR) VALUES "
                             "(:N, :N, 'j', 'Muster', :K)"),
              {{QStringLiteral("N"), nr}, {QStringLiteral("K"), storedCard}});
    }
    // Gives the column as it is in the database, whereas a table with the field declared secret
    // gives the decrypted or locked text.
    QString stored(const char* sql) { return c.scalar(sql).toString(); }
};

// The address window's table as the data module declares it.
struct Addresses {
    db::Table t;
    explicit Addresses(db::Database* d) {
        t.setDatabase(d);
        t.setTableName(QStringLiteral("ADRESSEN"));
        // Declared before the open, so that the rows are read with the column already known as
        // secret.
        DeclareSecretField(t, QStringLiteral("KREDITKARTENNR"));
        t.open();
    }
};
} // namespace

TEST_F(KeyFileFixture, MissingKeyBesideEncryptedValuesLocksTheSecretsAndKeepsTheRowsUsable) {
    SetSecretKey(kOldKey);
    // Encrypted while the key is still there; both texts are kept to prove later that the columns
    // were not touched.
    const QString card = EncryptSecret(kCard), mail = EncryptSecret(QStringLiteral("Postfach-Geheim"));
    address(1, card);
    c.run("UPDATE DEFAULTSETTINGS SET EMAIL_PASSWORT = :P, FIRMANAME = 'Alt GmbH'",
          {{QStringLiteral("P"), mail}});
    c.commit();
    c.tr.start();

    LoadSecretKey(keyFile); // the file is not there: nothing made yet
    // kOldKey was set until the load, so this also shows that a load finding no file drops the key
    // in memory.
    EXPECT_FALSE(HasSecretKey());
    testdb::DialogRecorder rec;
    TGlobalTables g(&c.db);
    g.OpenGlobalTables();
    g.OpenGlobalTables(); // each window opening them again: said once
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("Die Schlüsseldatei %1 fehlt; gespeicherte Kennwörter "
                                                      "können nicht gelesen werden.")
                                           .arg(keyFile)});
    // A new key could not read the values already stored, so none may be made beside them.
    EXPECT_FALSE(QFile::exists(keyFile));
    EXPECT_FALSE(HasSecretKey());

    // The settings row: the password locked, the rest read and written.
    db::Table& s = *g.IBDefaultSettingsTable;
    ASSERT_TRUE(s.active());
    EXPECT_EQ(s.fieldByName(QStringLiteral("EMAIL_PASSWORT"))->asString(), QLatin1String(kLockedSecretText));
    EXPECT_TRUE(s.fieldByName(QStringLiteral("EMAIL_PASSWORT"))->readOnly());
    s.edit();
    s.setValue(QStringLiteral("FIRMANAME"), QStringLiteral("Neu GmbH"));
    // The refused assignment must not end the edit: the post below still saves FIRMANAME.
    EXPECT_THROW(s.setValue(QStringLiteral("EMAIL_PASSWORT"), QStringLiteral("anderes")), db::Error);
    s.post();

    // The address: likewise.
    Addresses a(&c.db);
    ASSERT_FALSE(a.t.isEmpty());
    EXPECT_EQ(a.t.fieldByName(QStringLiteral("KREDITKARTENNR"))->asString(),
              QLatin1String(kLockedSecretText));
    a.t.edit();
    a.t.setValue(QStringLiteral("NAME"), QStringLiteral("Müller"));
    // The post must leave the card column alone; writing back the text shown in it would destroy
    // the stored secret.
    a.t.post();
    c.commit();

    EXPECT_EQ(stored("SELECT FIRMANAME FROM DEFAULTSETTINGS"), QStringLiteral("Neu GmbH"));
    EXPECT_EQ(stored("SELECT NAME FROM ADRESSEN WHERE ADRESSNR = 1"), QStringLiteral("Müller"));
    // The secrets are as they were: the old key, once back, still reads them.
    EXPECT_EQ(stored("SELECT EMAIL_PASSWORT FROM DEFAULTSETTINGS"), mail);
    EXPECT_EQ(stored("SELECT KREDITKARTENNR FROM ADRESSEN WHERE ADRESSNR = 1"), card);
    EXPECT_THROW(EncryptSecret(kCard), db::Error); // nothing is encrypted with a stand-in key
    SetSecretKey(kOldKey);
    EXPECT_EQ(DecryptSecret(card), kCard);
}

TEST_F(KeyFileFixture, MissingKeyOnADatabaseWithoutEncryptedValuesIsMade) {
    address(1, QStringLiteral("4000000000000002")); // an old plain value is no reason to wait
    c.commitRetaining();
    ASSERT_FALSE(DatabaseHasEncryptedSecrets(c.db));
    LoadSecretKey(keyFile);
    testdb::DialogRecorder rec;
    TGlobalTables g(&c.db);
    // The key is made here and not by LoadSecretKey, because only now is there a database to check
    // for encrypted values.
    g.OpenGlobalTables();
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.last().toStdString();
    ASSERT_TRUE(QFile::exists(keyFile));
    // The mask keeps just the read bits of group and others; an empty result means that neither is
    // set.
    EXPECT_EQ(QFile::permissions(keyFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QString secret = EncryptSecret(kCard);
    // Replaces the key in memory, so the decryption below can only succeed with the one read from
    // the file.
    SetSecretKey({});
    LoadSecretKey(keyFile); // the next start reads it
    EXPECT_EQ(DecryptSecret(secret), kCard);
}

TEST_F(KeyFileFixture, AnAbsentSharedFolderIsAnErrorNamingItAndNothingIsCreated) {
    const QString absent = shared + QStringLiteral("/nicht-verbunden/Quandrel");
    // Both the nested folder and its parent are missing; the message has to name the folder asked
    // for, not the first missing one above it.
    for (const QString& folder : {absent, shared + QStringLiteral("/nicht-verbunden")}) {
        try {
            LoadSecretKey(folder + QLatin1Char('/') + QLatin1String(kSecretKeyFileName));
            // ADD_FAILURE lets the loop go on to the second folder, where FAIL would leave the
            // test.
            ADD_FAILURE() << folder.toStdString();
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Das Shared-Verzeichnis %1 ist nicht vorhanden").arg(folder)))
                << e.message().toStdString();
        }
        EXPECT_FALSE(HasSecretKey());
    }
    EXPECT_FALSE(QDir(shared + QStringLiteral("/nicht-verbunden")).exists());
    // Opening the settings then makes no key anywhere either.
    testdb::DialogRecorder rec;
    TGlobalTables g(&c.db);
    g.OpenGlobalTables();
    EXPECT_FALSE(QFile::exists(keyFile));
    // The shared folder itself exists, so an empty listing proves that no file was left there
    // under another name either.
    EXPECT_EQ(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

TEST_F(KeyFileFixture, AnOldPlainSecretIsEncryptedWhenItsRowIsSavedForAnotherColumn) {
    SetSecretKey(kOldKey);
    address(1, kCard);
    address(2, QStringLiteral("5500000000000004"));
    c.run("UPDATE DEFAULTSETTINGS SET EMAIL_PASSWORT = 'altes Passwort'");
    c.commitRetaining();

    TGlobalTables g(&c.db);
    g.OpenGlobalTables();
    g.IBDefaultSettingsTable->edit(); // a table without a key
    g.IBDefaultSettingsTable->setValue(QStringLiteral("FIRMANAME"), QStringLiteral("Neu GmbH"));
    g.IBDefaultSettingsTable->post();
    Addresses a(&c.db);
    // There are two addresses, and only the one located here is saved; the other shows that
    // opening a table converts nothing.
    ASSERT_TRUE(a.t.locate(QStringLiteral("ADRESSNR"), 1));
    a.t.edit();
    a.t.setValue(QStringLiteral("NAME"), QStringLiteral("Müller"));
    a.t.post();
    c.commit();

    const QString card = stored("SELECT KREDITKARTENNR FROM ADRESSEN WHERE ADRESSNR = 1");
    const QString mail = stored("SELECT EMAIL_PASSWORT FROM DEFAULTSETTINGS");
    EXPECT_TRUE(IsEncryptedSecret(card)) << card.toStdString();
    EXPECT_TRUE(IsEncryptedSecret(mail)) << mail.toStdString();
    EXPECT_EQ(DecryptSecret(card), kCard);
    EXPECT_EQ(DecryptSecret(mail), QStringLiteral("altes Passwort"));
    // Through the table the card still reads as plain text, although the raw column is now
    // encrypted.
    EXPECT_EQ(a.t.fieldByName(QStringLiteral("KREDITKARTENNR"))->asString(), kCard);
    // The row nobody saved stays as it is until then.
    EXPECT_EQ(stored("SELECT KREDITKARTENNR FROM ADRESSEN WHERE ADRESSNR = 2"),
              QStringLiteral("5500000000000004"));
}
