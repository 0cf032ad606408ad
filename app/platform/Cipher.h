#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavrit {

// AES-256-GCM boxes and random bytes from OpenSSL, which lives in a module of its own
// (loaded by Cipher::shared()): its library is big, relocates slowly and only the vault of
// small secrets needs it, so a start that reads no secret does not map it.
class Cipher {
public:
    virtual ~Cipher() = default;

    // The cipher, loaded on first use (on any thread); null when its module cannot be loaded,
    // with the reason logged once.
    static Cipher *shared();
    static bool isLoaded();

    // `size` bytes from the system's secure random source; none when it fails.
    virtual std::optional<QByteArray> randomBytes(int size) = 0;
    // `plain` under the 32-byte `key`: nonce (12) | ciphertext | tag (16), with a fresh nonce.
    virtual std::optional<QByteArray> seal(const QByteArray &plain, const QByteArray &key) = 0;
    // The plain text of such a box; none when the key is wrong or the box was changed.
    virtual std::optional<QByteArray> open(const QByteArray &box, const QByteArray &key) = 0;
};

} // namespace kavrit

// The module's one entry point.
extern "C" kavrit::Cipher *kavrit_cipher();
