#pragma once
#include <QByteArray>
#include <QString>

// Passwords, card numbers and auth codes are stored encrypted in their columns with a key
// kept outside the database (a file in the shared folder). A stored value without the
// prefix is an older plain value: it reads as it is and is encrypted when next saved.

constexpr const char* kSecretKeyFileName = "quandrel.key";

// Reads the key file, or makes one (readable by its owner only) when it is missing.
void LoadOrCreateSecretKey(const QString& keyFile);
// Tests and tools may set a key directly (32 bytes).
void SetSecretKey(const QByteArray& key);
bool HasSecretKey();

bool IsEncryptedSecret(const QString& stored);
// A null or empty value stays as it is.
QString EncryptSecret(const QString& plain);
QString DecryptSecret(const QString& stored);
// The width a column needs for a secret of up to chars characters.
int EncryptedSecretWidth(int chars);

namespace db {
class DataSet;
}
// Makes a column of a closed dataset a secret field: read decrypted, written encrypted.
void DeclareSecretField(db::DataSet& dataSet, const QString& column);
