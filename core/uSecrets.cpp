/*
 * Encrypts and decrypts single column values with one key held in memory for the whole process.
 * The key comes from a hex file or from SetSecretKey, and its length alone decides whether a key
 * counts as present. LoadSecretKey may leave just the name of a missing file behind;
 * SettleSecretKey then needs the open database to choose between a new key and an error.
 * DeclareSecretField hangs the two conversions on a dataset column, so forms work with plain text
 * while the table stores the encrypted form.
 */
#include "core/uSecrets.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"
#include "platform/db/Sql.h"
#include "platform/db/Table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace {
// Marks a stored value as encrypted. Changing it would make existing encrypted values read as
// plain text and hide them from DatabaseHasEncryptedSecrets.
const QLatin1String kPrefix("enc1:");
QByteArray g_key;
// The key file the program looked for and did not find.
QString g_missingKeyFile;

// Every column that holds a secret, by table.
const struct {
    const char* table;
    const char* column;
} kSecretColumns[] = {{"DEFAULTSETTINGS", "EMAIL_PASSWORT"},
                      {"DEFAULTSETTINGS", "EMAILIMPORT_PASSWORT"},
                      {"DEFAULTSETTINGS", "UPDATE_PROXY_PWD"},
                      {"ADRESSEN", "KREDITKARTENNR"},
                      {"RIPEDATEN", "PASSWORT"},
                      {"DENICHDLDATEN", "PASSWORT"},
                      {"DOMAINDATEN", "AUTH_CODE"},
                      {"SERVER", "PASSWORT_TELNET"},
                      {"SERVER", "PASSWORT_SUPERUSER"},
                      {"SERVER", "PASSWORT_WEBMIN"},
                      {"SERVER", "PASSWORT_ROBOTER"},
                      {"VIRTUELLEHOSTS", "PASSWORT"},
                      {"VIRTUELLEHOSTS", "PASSWORT_FUER_STATISTIK"},
                      {"POP3ACCOUNTS", "BENUTZER_PASSWORT"},
                      {"GESCHLOSSENEBENUZERGRUPPEN", "PASSWD"},
                      {"SQLDATEN", "SQL_PASSWORT"}};

QString missingKeyMessage(const QString& keyFile) {
    return QStringLiteral("Die Schlüsseldatei %1 fehlt; gespeicherte Kennwörter können nicht gelesen werden.")
        .arg(keyFile);
}

// sodium_init may be called repeatedly: it returns 1 when the library is already set up, and only
// a negative result is a failure.
void ensureSodium() {
    if (sodium_init() < 0)
        throw db::Error(QStringLiteral("Die Verschlüsselungsbibliothek ist nicht verfügbar."), 0, {});
}

// Raises unless a key of the right length is set. A remembered file gives the message with its
// full path, otherwise only the general file name can be told.
void requireKey() {
    if (g_key.size() == crypto_secretbox_KEYBYTES) return;
    if (!g_missingKeyFile.isEmpty()) throw db::Error(missingKeyMessage(g_missingKeyFile), 0, {});
    throw db::Error(
        QStringLiteral("Der Schlüssel für gespeicherte Kennwörter fehlt (Datei %1 im Shared-Verzeichnis).")
            .arg(QLatin1String(kSecretKeyFileName)),
        0, {});
}
} // namespace

void SetSecretKey(const QByteArray& key) {
    g_key = key;
    g_missingKeyFile.clear();
}
bool HasSecretKey() {
    return g_key.size() == crypto_secretbox_KEYBYTES;
}

namespace {
// False when the file is not there.
bool readKeyFile(const QString& keyFile) {
    ensureSodium();
    QFile f(keyFile);
    if (!f.exists()) return false;
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Die Schlüsseldatei %1 kann nicht gelesen werden.").arg(keyFile), 0,
                        {});
    // The file holds the key as hex text, 64 digits for 32 bytes. The trim drops the line end that
    // createKeyFile writes, and the length test below catches a cut or empty file.
    const QByteArray key = QByteArray::fromHex(f.readAll().trimmed());
    if (key.size() != crypto_secretbox_KEYBYTES)
        throw db::Error(QStringLiteral("Die Schlüsseldatei %1 ist beschädigt.").arg(keyFile), 0, {});
    SetSecretKey(key);
    return true;
}

void createKeyFile(const QString& keyFile) {
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    QFile f(keyFile);
    // NewOnly makes the open fail when the file already exists, so an existing key is not
    // overwritten; values encrypted with it would be lost.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw db::Error(QStringLiteral("Die Schlüsseldatei %1 kann nicht angelegt werden.").arg(keyFile), 0,
                        {});
    // The rights are narrowed while the file is still empty, before the key goes in.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(key.toHex() + '\n');
    f.close();
    SetSecretKey(key);
}
} // namespace

void LoadOrCreateSecretKey(const QString& keyFile) {
    if (readKeyFile(keyFile)) return;
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    createKeyFile(keyFile);
}

void LoadSecretKey(const QString& keyFile) {
    // Drops an earlier key and an earlier missing file name first, so a failure below leaves no
    // stale key in use.
    SetSecretKey({});
    const QString folder = QFileInfo(keyFile).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw db::Error(
            QStringLiteral("Das Shared-Verzeichnis %1 ist nicht vorhanden (Netzlaufwerk nicht verbunden?); "
                           "gespeicherte Kennwörter können nicht gelesen werden.")
                .arg(folder),
            0, {});
    if (!readKeyFile(keyFile)) g_missingKeyFile = keyFile;
}

bool DatabaseHasEncryptedSecrets(db::Database& database) {
    for (const auto& sc : kSecretColumns) {
        const QString table = QLatin1String(sc.table), column = QLatin1String(sc.column);
        // The system catalogue is asked first, because selecting from a table or column this
        // database does not have would raise an error.
        const bool present = db::Sql::scalar(&database, database.defaultTransaction(),
                                             QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE "
                                                            "RDB$RELATION_NAME = :T AND RDB$FIELD_NAME = :C"),
                                             {{QStringLiteral("T"), table}, {QStringLiteral("C"), column}})
                                 .toInt() > 0;
        if (present &&
            !db::Sql::scalar(
                 &database, database.defaultTransaction(),
                 QStringLiteral("SELECT FIRST 1 1 FROM %1 WHERE %2 STARTING WITH :P").arg(table, column),
                 {{QStringLiteral("P"), QString(kPrefix)}})
                 .isNull())
            return true;
    }
    return false;
}

void SettleSecretKey(db::Database& database) {
    if (HasSecretKey() || g_missingKeyFile.isEmpty()) return;
    // A copy, because createKeyFile ends in SetSecretKey, which clears g_missingKeyFile while a
    // reference to it would still be in use.
    const QString keyFile = g_missingKeyFile;
    // a new key beside values encrypted with the lost one would make later values unreadable too
    if (DatabaseHasEncryptedSecrets(database)) throw db::Error(missingKeyMessage(keyFile), 0, {});
    createKeyFile(keyFile);
}

bool IsEncryptedSecret(const QString& stored) {
    return stored.startsWith(kPrefix);
}

// The result is the prefix and the base64 of nonce, authentication code and cipher text. Ten bytes
// of text give 24 + 16 + 10 = 50 bytes, 68 base64 characters and 73 with the prefix. The nonce is
// random, so encrypting the same text twice gives different results and stored values cannot be
// compared for equality.
QString EncryptSecret(const QString& plain) {
    if (plain.isEmpty()) return plain;
    ensureSodium();
    requireKey();
    const QByteArray msg = plain.toUtf8();
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(msg.constData()), msg.size(), nonce,
                          reinterpret_cast<const unsigned char*>(g_key.constData()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

// A value without the prefix returns before the key is asked for, so older plain values stay
// readable without one.
QString DecryptSecret(const QString& stored) {
    if (!IsEncryptedSecret(stored)) return stored;
    ensureSodium();
    requireKey();
    const QByteArray in = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    const qsizetype head = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Without this test a cut value would give a negative length for the message buffer.
    if (in.size() < head)
        throw db::Error(QStringLiteral("Ein gespeichertes Kennwort ist beschädigt."), 0, {});
    QByteArray msg(in.size() - head, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(in.constData());
    // The call checks the authentication code before it decrypts, so a wrong key or a changed
    // value ends in the error and not in garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   in.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(g_key.constData())) != 0)
        throw db::Error(
            QStringLiteral("Ein gespeichertes Kennwort kann mit diesem Schlüssel nicht gelesen werden."), 0,
            {});
    return QString::fromUtf8(msg);
}

// Counts two UTF-8 bytes for each character. For 20 characters that is 40 + 40 = 80 bytes, rounded
// up to 27 groups of 4 = 108, and 113 with the prefix.
int EncryptedSecretWidth(int chars) {
    const int bytes = 2 * chars + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    return int(kPrefix.size()) + 4 * ((bytes + 2) / 3);
}

void DeclareSecretField(db::DataSet& dataSet, const QString& column) {
    db::ValueCodec codec;
    codec.decode = [](const QVariant& stored) {
        if (stored.isNull()) return stored;
        // without the key the row stays usable; only this field is locked
        if (!HasSecretKey() && IsEncryptedSecret(stored.toString()))
            return QVariant(QLatin1String(kLockedSecretText));
        return QVariant(DecryptSecret(stored.toString()));
    };
    codec.encode = [](const QVariant& value) {
        return value.isNull() ? value : QVariant(EncryptSecret(value.toString()));
    };
    dataSet.addDataField(column)->setCodec(codec);
    dataSet.afterOpen.add([column](db::DataSet& ds) {
        if (db::Field* f = ds.findField(column)) f->setReadOnly(!HasSecretKey());
    });
    // Only changed columns are written: an old plain value is encrypted here once its row is saved.
    auto* table = dynamic_cast<db::Table*>(&dataSet);
    // Other datasets stop here with the conversions alone; the update below needs a table name and
    // a primary key.
    if (!table) return;
    table->afterPost.add([column](db::DataSet& ds) {
        auto& t = static_cast<db::Table&>(ds);
        const db::Field* f = t.findField(column);
        if (!f || !HasSecretKey() || f->isNull()) return;
        const QString plain = f->asString();
        if (plain.isEmpty()) return;
        const QString col = db::quoteStored(f->originColumn().isEmpty() ? column : f->originColumn());
        // Comparing with the plain text makes the update hit only a value still stored
        // unencrypted; one already encrypted differs and is left alone.
        QString sql = QStringLiteral("UPDATE %1 SET %2 = :QDR_E WHERE %2 = :QDR_P")
                          .arg(db::quoteStored(db::storedName(t.tableName())), col);
        QMap<QString, QVariant> params{{QStringLiteral("QDR_E"), EncryptSecret(plain)},
                                       {QStringLiteral("QDR_P"), plain}};
        const QStringList keys = t.primaryKey();
        for (int i = 0; i < keys.size(); ++i) {
            const QString p = QStringLiteral("QDR_K%1").arg(i);
            sql += QStringLiteral(" AND %1 = :%2").arg(db::quoteStored(keys.at(i)), p);
            params.insert(p, t.value(keys.at(i)));
        }
        // Runs in the table's own transaction, so it is committed or rolled back together with the
        // saved row.
        db::Sql::exec(t.database(), t.transaction(), sql, params);
    });
}
