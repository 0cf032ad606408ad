#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavrit {

// Where the vault's 32-byte key lives. The vault never derives it from anything on disk.
class VaultKeyStore {
public:
    virtual ~VaultKeyStore() = default;
    // The stored key; with `create`, a fresh random one is made and stored when there is
    // none. None when the store cannot be reached or holds no key.
    virtual std::optional<QByteArray> key(bool create) = 0;
};

// The key in the Secret Service (through QtKeychain), one item for every vault.
class SecretServiceKeyStore : public VaultKeyStore {
public:
    explicit SecretServiceKeyStore(QString service = QStringLiteral("Kavrit"));
    std::optional<QByteArray> key(bool create) override;

private:
    QString m_service;
    std::optional<QByteArray> m_cached;
};

// Small secrets, one file per account ("<account>.vault"), each exactly the AES-256-GCM box
// nonce (12) | ciphertext | tag (16). Files are 0600 in a 0700 folder.
class SecretVault {
public:
    enum class WriteResult { written, noSecretService, writeFailed };

    SecretVault(QString directory, VaultKeyStore &keys);

    WriteResult write(const QByteArray &secret, const QString &account);
    std::optional<QByteArray> read(const QString &account) const;
    void remove(const QString &account);

    QString filePath(const QString &account) const;
    const QString &directory() const { return m_directory; }

    // The box of one secret under a key, and back; exposed for the file format's tests.
    static std::optional<QByteArray> seal(const QByteArray &plain, const QByteArray &key);
    static std::optional<QByteArray> open(const QByteArray &box, const QByteArray &key);

private:
    QString m_directory;
    VaultKeyStore &m_keys;
};

} // namespace kavrit
