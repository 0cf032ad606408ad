#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kavrit {

// What the settings page's remote-control card reads and does: on and off, the pairing
// address for its QR code, where the token is kept, and a new token.
class RemotePairing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // none: not made yet; loading: being read from the Secret Service; stored: kept there;
    // runOnly: no Secret Service answered, so the token lasts this run only.
    enum class TokenState { none, loading, stored, runOnly };

    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isRunning() const = 0;
    virtual int port() const = 0;
    // "http://<host>:<port>/#t=<token>" while running; the link is plain HTTP.
    virtual std::optional<QString> pairingURL() const = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual int connectedClients() const = 0;
    virtual TokenState tokenState() const = 0;
    // A new token: every paired phone must pair again.
    virtual void regenerateToken() = 0;

Q_SIGNALS:
    // Any of the above changed.
    void changed();
};

} // namespace kavrit
