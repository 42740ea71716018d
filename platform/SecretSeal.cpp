/*
 * Seals short secrets with libsodium's secretbox, which encrypts and authenticates under one key
 * per user. A sealed value is the prefix followed by the Base64 of nonce, authentication tag and
 * ciphertext, in that order. seal and unseal both get the key through loadKey, but only seal may
 * create it. Each wipes its copy of the key after use.
 */
#include "platform/SecretSeal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sodium.h>

namespace {

QString g_keyFolder;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Loads the user's key, creating it (0600) on first use.
bool loadKey(QByteArray* key, bool create) {
    const QString path = SecretSeal::keyFilePath();
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return false;
        *key = f.readAll();
        // A key file of another length is refused rather than replaced, since a new key could not
        // open values sealed earlier.
        return key->size() == int(crypto_secretbox_KEYBYTES);
    }
    if (!create)
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    key->resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key->data()));
    // NewOnly makes the open fail if the file has appeared since the exists check, so another
    // process's key is not overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool ok = f.write(*key) == key->size();
    f.close();
    return ok;
}

} // namespace

namespace SecretSeal {

QString keyFilePath() {
    QString folder = g_keyFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/KELMA/ORVALE");
    return folder + QStringLiteral("/seal.key");
}

void setKeyFolderForTests(const QString& folder) { g_keyFolder = folder; }

bool isSealed(const QString& text) { return text.startsWith(QLatin1String(Prefix)); }

QString seal(const QString& plain) {
    if (!sodiumReady())
        return {};
    QByteArray key;
    if (!loadKey(&key, true))
        return {};
    const QByteArray message = plain.toUtf8();
    // The length counts UTF-8 bytes, not characters: a 10-byte password gives 24 + 16 + 10 = 50
    // bytes.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // A fresh nonce for each call makes two seals of the same text differ; it is not secret and
    // travels in front of the ciphertext.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
                          message.size(), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), key.size());
    return QLatin1String(Prefix) + QString::fromLatin1(box.toBase64());
}

bool unseal(const QString& text, QString* plain) {
    if (!isSealed(text)) {
        *plain = text;
        return true;
    }
    if (!sodiumReady())
        return false;
    const QByteArray box = QByteArray::fromBase64(text.mid(int(qstrlen(Prefix))).toLatin1());
    // The message size below is a subtraction that would underflow for a shorter box. Exactly 40
    // bytes is valid and means an empty message.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return false;
    QByteArray key;
    if (!loadKey(&key, false))
        return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray message(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                              reinterpret_cast<const unsigned char*>(key.constData()));
    sodium_memzero(key.data(), key.size());
    // A changed byte or a different key fails the tag check, and plain is then left untouched.
    if (rc != 0)
        return false;
    *plain = QString::fromUtf8(message);
    return true;
}

} // namespace SecretSeal
