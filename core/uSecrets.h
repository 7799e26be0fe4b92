#pragma once
#include <QByteArray>
#include <QString>

// Passwords, card numbers and auth codes are stored encrypted in their columns with a key
// kept outside the database (a file in the shared folder). A stored value without the
// prefix is an older plain value: it reads as it is and is encrypted when next saved.

constexpr const char* kSecretKeyFileName = "quandrel.key";

// Reads the key file, or makes one (readable by its owner only) when it is missing: for tools
// that set up a new database or the demo.
void LoadOrCreateSecretKey(const QString& keyFile);
// The program's start: reads the key file. A missing shared folder is an error (an unmounted
// share must not be replaced by local folders); a missing file is only remembered, and
// SettleSecretKey decides once the database is known.
void LoadSecretKey(const QString& keyFile);
namespace db {
class Database;
}
// Without a key: makes the remembered key file when the database holds no encrypted value yet;
// otherwise the secrets stay locked and the error names the missing file. Nothing happens with
// a key or without a remembered file.
void SettleSecretKey(db::Database& database);
// Whether any secret column of the database holds an encrypted value.
bool DatabaseHasEncryptedSecrets(db::Database& database);
// Tests and tools may set a key directly (32 bytes).
void SetSecretKey(const QByteArray& key);
bool HasSecretKey();

bool IsEncryptedSecret(const QString& stored);
// A null or empty value stays as it is.
QString EncryptSecret(const QString& plain);
QString DecryptSecret(const QString& stored);
// The width a column needs for a secret of up to chars characters.
int EncryptedSecretWidth(int chars);

// What a secret field shows while the key is missing; the field is read-only then.
constexpr const char* kLockedSecretText = "(gesperrt)";

namespace db {
class DataSet;
}
// Makes a column of a closed dataset a secret field: read decrypted, written encrypted; locked
// (read-only, shown as kLockedSecretText) while the key is missing.
void DeclareSecretField(db::DataSet& dataSet, const QString& column);
