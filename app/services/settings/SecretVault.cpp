/*
 * Encrypts small secrets under one shared key and keeps each in a file of its own, while the key
 * itself stays in a separate store. Writing lets the key store create a key if there is none,
 * seals the secret, then prepares the folder and replaces the file. Reading loads the file first
 * and asks only for an existing key. The key store remembers a key once it has been read or saved,
 * so later calls skip the keychain.
 */
#include "app/services/settings/SecretVault.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/Cipher.h"
#include "app/platform/SessionBus.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <qt6keychain/keychain.h>

namespace kavrit {
namespace {

// The box: nonce (12) | ciphertext | tag (16).
constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int keySize = 32;
const QString keyItem = QStringLiteral("vault-key");

// Runs one keychain job to its end; the vault's operations are synchronous.
void runJob(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack and is asked for its error and data after this returns,
    // so it must not delete itself.
    job.setAutoDelete(false);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore(QString service) : m_service(std::move(service)) {}

std::optional<QByteArray> SecretServiceKeyStore::key(bool create)
{
    // Only a success is remembered; after a failure the next call asks the keychain again.
    if (m_cached)
        return m_cached;
    // No session bus, no Secret Service to ask.
    if (!platform::SessionBus::available())
        return std::nullopt;
    QKeychain::ReadPasswordJob read(m_service);
    read.setKey(keyItem);
    runJob(read);
    // A stored value of another length is refused but not replaced: its error is not
    // EntryNotFound, so the check below returns.
    if (read.error() == QKeychain::NoError && read.binaryData().size() == keySize)
        return m_cached = read.binaryData();
    // Only a store that answered "no such item" may get a new key; any other failure
    // would replace a key that still opens existing files.
    if (!create || read.error() != QKeychain::EntryNotFound)
        return std::nullopt;
    Cipher *cipher = Cipher::shared();
    const std::optional<QByteArray> fresh = cipher ? cipher->randomBytes(keySize) : std::nullopt;
    if (!fresh)
        return std::nullopt;
    QKeychain::WritePasswordJob write(m_service);
    write.setKey(keyItem);
    write.setBinaryData(*fresh);
    runJob(write);
    if (write.error() != QKeychain::NoError)
        return std::nullopt;
    // Remembered only after the keychain took it; otherwise files could be sealed under a key that
    // is lost when the program ends.
    return m_cached = *fresh;
}

SecretVault::SecretVault(QString directory, VaultKeyStore &keys) : m_directory(std::move(directory)), m_keys(keys) {}

QString SecretVault::filePath(const QString &account) const
{
    return QDir(m_directory).filePath(account + QStringLiteral(".vault"));
}

std::optional<QByteArray> SecretVault::seal(const QByteArray &plain, const QByteArray &key)
{
    Cipher *cipher = Cipher::shared();
    return cipher ? cipher->seal(plain, key) : std::nullopt;
}

std::optional<QByteArray> SecretVault::open(const QByteArray &box, const QByteArray &key)
{
    Cipher *cipher = Cipher::shared();
    return cipher ? cipher->open(box, key) : std::nullopt;
}

SecretVault::WriteResult SecretVault::write(const QByteArray &secret, const QString &account)
{
    // Key and box come before any change on disk, so a failure in either leaves the account's
    // earlier file as it was.
    const auto key = m_keys.key(true);
    if (!key)
        return WriteResult::noSecretService;
    const auto box = seal(secret, *key);
    if (!box)
        return WriteResult::writeFailed;
    if (!QDir().mkpath(m_directory))
        return WriteResult::writeFailed;
    QFile::setPermissions(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!platform::writeFileAtomically(filePath(account), *box, platform::FileAccess::ownerOnly).ok())
        return WriteResult::writeFailed;
    return WriteResult::written;
}

std::optional<QByteArray> SecretVault::read(const QString &account) const
{
    QFile file(filePath(account));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray box = file.readAll();
    // The box of an empty secret is 12 + 16 = 28 bytes and passes; 27 bytes cannot be a box, and
    // the keychain is not asked.
    if (box.size() < nonceSize + tagSize)
        return std::nullopt;
    // Reading never creates a key, since a new one could not open a box that already exists.
    const auto key = m_keys.key(false);
    if (!key)
        return std::nullopt;
    return open(box, *key);
}

void SecretVault::remove(const QString &account) { QFile::remove(filePath(account)); }

} // namespace kavrit
