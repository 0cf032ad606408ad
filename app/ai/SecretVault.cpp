/*
 * Stores secrets as AES-256-GCM encrypted files, one per account, under a single key kept in the
 * system keychain. write gets or creates the key, seals the secret and replaces the account's
 * file; read loads the file, asks for the existing key and opens the box. SecretServiceKeyStore
 * runs the keychain jobs and keeps the key in memory after the first success. seal and open must
 * agree on the box layout: nonce, ciphertext, tag.
 */
#include "app/ai/SecretVault.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace kavrit {
namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
// AES-256 takes exactly 32 bytes; a key of another length is refused by the key store, seal and
// open alike.
constexpr int keySize = 32;
const QString keyItem = QStringLiteral("vault-key");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs one keychain job to its end; the vault's operations are synchronous.
void runJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The jobs live on the caller's stack, so they must not delete themselves when finished.
    job.setAutoDelete(false);
    job.start();
    // User input is held back during the wait, but timers and queued calls still run, so other
    // code may execute before this returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore(QString service) : m_service(std::move(service)) {}

std::optional<QByteArray> SecretServiceKeyStore::key(bool create)
{
    // After one success the keychain is not asked again by this object.
    if (m_cached)
        return m_cached;
    QKeychain::ReadPasswordJob read(m_service);
    read.setKey(keyItem);
    runJob(read);
    // An item of the wrong length is not used. Since its error is NoError rather than
    // EntryNotFound, the check below also keeps it from being overwritten.
    if (read.error() == QKeychain::NoError && read.binaryData().size() == keySize)
        return m_cached = read.binaryData();
    // Only a store that answered "no such item" may get a new key; any other failure
    // would replace a key that still opens existing files.
    if (!create || read.error() != QKeychain::EntryNotFound)
        return std::nullopt;
    QByteArray fresh(keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), keySize) != 1)
        return std::nullopt;
    QKeychain::WritePasswordJob write(m_service);
    write.setKey(keyItem);
    write.setBinaryData(fresh);
    runJob(write);
    if (write.error() != QKeychain::NoError)
        return std::nullopt;
    // Cached only once the keychain has accepted it; otherwise files could be sealed with a key
    // that is gone after a restart.
    return m_cached = fresh;
}

SecretVault::SecretVault(QString directory, VaultKeyStore &keys) : m_directory(std::move(directory)), m_keys(keys) {}

QString SecretVault::filePath(const QString &account) const
{
    return QDir(m_directory).filePath(account + QStringLiteral(".vault"));
}

std::optional<QByteArray> SecretVault::seal(const QByteArray &plain, const QByteArray &key)
{
    if (key.size() != keySize)
        return std::nullopt;
    // Nonce, ciphertext and tag in one buffer. GCM ciphertext is as long as the plain text, so 40
    // bytes give a box of 12 + 40 + 16 = 68.
    QByteArray box(nonceSize + plain.size() + tagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    // A fresh random nonce for each box: repeating one under the same key would break GCM's
    // protection.
    if (RAND_bytes(out, nonceSize) != 1)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The order matters: choose the cipher, set the nonce length, then supply key and nonce.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), out) != 1)
        return std::nullopt;
    // An empty secret skips this step and yields a 28-byte box of nonce and tag.
    if (!plain.isEmpty() &&
        EVP_EncryptUpdate(ctx.get(), out + nonceSize, &length, reinterpret_cast<const unsigned char *>(plain.constData()),
                          int(plain.size())) != 1)
        return std::nullopt;
    int tail = 0;
    // The tag can be fetched only after the final step has completed; it goes right behind the
    // ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), out + nonceSize + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + plain.size()) != 1)
        return std::nullopt;
    return box;
}

std::optional<QByteArray> SecretVault::open(const QByteArray &box, const QByteArray &key)
{
    // Guards the subtraction below: a box under 28 bytes would give a negative cipherSize. Exactly
    // 28 is valid and opens to an empty secret.
    if (key.size() != keySize || box.size() < nonceSize + tagSize)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(box.constData());
    const int cipherSize = int(box.size()) - nonceSize - tagSize;
    QByteArray plain(cipherSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), in) != 1)
        return std::nullopt;
    if (cipherSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, in + nonceSize, cipherSize) != 1)
        return std::nullopt;
    QByteArray tag = box.right(tagSize);
    int tail = 0;
    // The tag must be set before the final step, which compares it. Until that succeeds the bytes
    // in plain are unverified, so a wrong key or an altered box returns nothing instead of them.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length, &tail) != 1)
        return std::nullopt;
    return plain;
}

SecretVault::WriteResult SecretVault::write(const QByteArray &secret, const QString &account)
{
    // Writing may create the key, while reading may not: a new key could not open a file that
    // already exists.
    const auto key = m_keys.key(true);
    if (!key)
        return WriteResult::noSecretService;
    const auto box = seal(secret, *key);
    if (!box)
        return WriteResult::writeFailed;
    if (!QDir().mkpath(m_directory))
        return WriteResult::writeFailed;
    QFile::setPermissions(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on the
    // way leaves the earlier secret in place.
    QSaveFile file(filePath(account));
    if (!file.open(QIODevice::WriteOnly))
        return WriteResult::writeFailed;
    // Narrowed to the owner before any content is written.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(*box) != box->size() || !file.commit())
        return WriteResult::writeFailed;
    return WriteResult::written;
}

std::optional<QByteArray> SecretVault::read(const QString &account) const
{
    QFile file(filePath(account));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray box = file.readAll();
    // Checked before the key is requested, so a truncated file causes no keychain access.
    if (box.size() < nonceSize + tagSize)
        return std::nullopt;
    const auto key = m_keys.key(false);
    if (!key)
        return std::nullopt;
    return open(box, *key);
}

void SecretVault::remove(const QString &account) { QFile::remove(filePath(account)); }

} // namespace kavrit
