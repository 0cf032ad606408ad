// The cipher module: OpenSSL's AES-256-GCM and random bytes behind the Cipher interface,
// loaded on the first secret the program seals or opens.
#include "app/platform/Cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace kavrit {
namespace {

// A box is nonce, ciphertext, tag in that order, so 5 bytes of plain text make a box of 12 + 5 +
// 16 = 33 bytes. Changing a size makes boxes sealed earlier unreadable.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int keySize = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

class OpenSslCipher final : public Cipher {
public:
    std::optional<QByteArray> randomBytes(int size) override
    {
        QByteArray bytes(size, '\0');
        // A failed generator gives no value, so the zero-filled buffer never passes for random
        // bytes.
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
            return std::nullopt;
        return bytes;
    }

    std::optional<QByteArray> seal(const QByteArray &plain, const QByteArray &key) override
    {
        if (key.size() != keySize)
            return std::nullopt;
        QByteArray box(nonceSize + plain.size() + tagSize, '\0');
        auto *out = reinterpret_cast<unsigned char *>(box.data());
        // Each box needs a fresh nonce: repeating one under the same key breaks GCM's secrecy and
        // its tag. It is written straight into the front of the box, where open finds it.
        if (RAND_bytes(out, nonceSize) != 1)
            return std::nullopt;
        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        int length = 0;
        // The cipher is chosen first, because the nonce length has to be set before the key and
        // nonce are loaded.
        if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                               out) != 1)
            return std::nullopt;
        // Empty plain text skips this step and leaves length at 0; the box is then 28 bytes, just
        // nonce and tag.
        if (!plain.isEmpty() &&
            EVP_EncryptUpdate(ctx.get(), out + nonceSize, &length,
                              reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1)
            return std::nullopt;
        int tail = 0;
        // The tag can be read only after the final step. GCM adds no padding, so the tag starts
        // right behind the ciphertext.
        if (EVP_EncryptFinal_ex(ctx.get(), out + nonceSize + length, &tail) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + plain.size()) != 1)
            return std::nullopt;
        return box;
    }

    std::optional<QByteArray> open(const QByteArray &box, const QByteArray &key) override
    {
        // The smallest box is 28 bytes; anything shorter would make cipherSize negative.
        if (key.size() != keySize || box.size() < nonceSize + tagSize)
            return std::nullopt;
        const auto *in = reinterpret_cast<const unsigned char *>(box.constData());
        const int cipherSize = int(box.size()) - nonceSize - tagSize;
        QByteArray plain(cipherSize, '\0');
        CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        int length = 0;
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1 ||
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                               in) != 1)
            return std::nullopt;
        if (cipherSize > 0 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, in + nonceSize,
                              cipherSize) != 1)
            return std::nullopt;
        QByteArray tag = box.right(tagSize);
        int tail = 0;
        // The expected tag must be set before the final step, which compares it. Until that
        // succeeds the decrypted bytes are unverified, so a wrong key or an altered box returns
        // nothing.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + length, &tail) != 1)
            return std::nullopt;
        return plain;
    }
};

} // namespace
} // namespace kavrit

extern "C" Q_DECL_EXPORT kavrit::Cipher *kavrit_cipher()
{
    // The module keeps ownership: callers share this one object and must not delete it.
    static kavrit::OpenSslCipher cipher;
    return &cipher;
}
