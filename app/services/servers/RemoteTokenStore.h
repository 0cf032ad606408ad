#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kavrit {

// Where the pairing token is kept between runs. Asynchronous: the Secret Service answers
// over D-Bus.
class RemoteTokenStore {
public:
    virtual ~RemoteTokenStore() = default;
    // The stored token, or none; `available` is false when no Secret Service answered.
    virtual void read(std::function<void(std::optional<QString> token, bool available)> done) = 0;
    // True when the token was stored.
    virtual void write(const QString &token, std::function<void(bool stored)> done) = 0;
};

// The token as a generic secret of the Secret Service (the login keyring), through QtKeychain.
class KeychainTokenStore final : public RemoteTokenStore {
public:
    static constexpr const char *service = "Kavrit remote control";
    static constexpr const char *account = "pairing-token";

    void read(std::function<void(std::optional<QString>, bool)> done) override;
    void write(const QString &token, std::function<void(bool)> done) override;
};

} // namespace kavrit
