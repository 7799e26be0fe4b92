#include "core/uSecrets.h"

#include "platform/db/DataSet.h"
#include "platform/db/Error.h"
#include "platform/db/Field.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

namespace {
const QLatin1String kPrefix("enc1:");
QByteArray g_key;

void ensureSodium() {
    if (sodium_init() < 0)
        throw db::Error(QStringLiteral("Die Verschlüsselungsbibliothek ist nicht verfügbar."), 0, {});
}

void requireKey() {
    if (g_key.size() != crypto_secretbox_KEYBYTES)
        throw db::Error(
            QStringLiteral(
                "Der Schlüssel für gespeicherte Kennwörter fehlt (Datei %1 im Shared-Verzeichnis).")
                .arg(QLatin1String(kSecretKeyFileName)),
            0, {});
}
} // namespace

void SetSecretKey(const QByteArray& key) {
    g_key = key;
}
bool HasSecretKey() {
    return g_key.size() == crypto_secretbox_KEYBYTES;
}

void LoadOrCreateSecretKey(const QString& keyFile) {
    ensureSodium();
    QFile f(keyFile);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            throw db::Error(QStringLiteral("Die Schlüsseldatei %1 kann nicht gelesen werden.").arg(keyFile),
                            0, {});
        const QByteArray key = QByteArray::fromHex(f.readAll().trimmed());
        if (key.size() != crypto_secretbox_KEYBYTES)
            throw db::Error(QStringLiteral("Die Schlüsseldatei %1 ist beschädigt.").arg(keyFile), 0, {});
        g_key = key;
        return;
    }
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw db::Error(QStringLiteral("Die Schlüsseldatei %1 kann nicht angelegt werden.").arg(keyFile), 0,
                        {});
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(key.toHex() + '\n');
    f.close();
    g_key = key;
}

bool IsEncryptedSecret(const QString& stored) {
    return stored.startsWith(kPrefix);
}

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

QString DecryptSecret(const QString& stored) {
    if (!IsEncryptedSecret(stored)) return stored;
    ensureSodium();
    requireKey();
    const QByteArray in = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    const qsizetype head = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (in.size() < head)
        throw db::Error(QStringLiteral("Ein gespeichertes Kennwort ist beschädigt."), 0, {});
    QByteArray msg(in.size() - head, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(in.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(msg.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   in.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(g_key.constData())) != 0)
        throw db::Error(
            QStringLiteral("Ein gespeichertes Kennwort kann mit diesem Schlüssel nicht gelesen werden."), 0,
            {});
    return QString::fromUtf8(msg);
}

int EncryptedSecretWidth(int chars) {
    const int bytes = 2 * chars + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    return int(kPrefix.size()) + 4 * ((bytes + 2) / 3);
}

void DeclareSecretField(db::DataSet& dataSet, const QString& column) {
    db::ValueCodec codec;
    codec.decode = [](const QVariant& stored) {
        return stored.isNull() ? stored : QVariant(DecryptSecret(stored.toString()));
    };
    codec.encode = [](const QVariant& value) {
        return value.isNull() ? value : QVariant(EncryptSecret(value.toString()));
    };
    dataSet.addDataField(column)->setCodec(codec);
}
