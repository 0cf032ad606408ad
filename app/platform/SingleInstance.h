#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace kavrit::platform {

// One running copy per user: the first copy listens on a local socket in the per-user
// runtime folder, named after the application id + ".activate-existing"; a later copy
// connects, asks the first to come to the front and quits. Both ends check that the peer
// runs as the same user. When that folder was refused (another user took its name), the
// socket has a name in the abstract namespace instead (the id, the uid and a hash of the
// usual folder's path), which a later copy finds without any folder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this copy listens
        secondary,  // another copy answered and was asked to come forward
        standalone, // no usable runtime folder or socket: run without the check
    };

    struct Peer {
        qint64 pid = 0;
        QString executable;  // empty when it cannot be read
    };

    // `name` defaults to the application id + ".activate-existing".
    explicit SingleInstance(const QString &name = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();
    // The socket in the runtime folder, and the abstract name used when that was refused.
    QString socketPath() const;
    QString abstractName() const;

    // Decides the role once; later calls return the first answer.
    Role start();
    Role role() const { return m_role.value_or(Role::standalone); }
    // The running copy that answered (secondary role only).
    const std::optional<Peer> &otherInstance() const { return m_other; }

    // Stops listening and removes the socket, so a new copy can become the running one.
    void release();

Q_SIGNALS:
    // A later copy asked this one to come to the front.
    void activationRequested();

private:
    QString serverName() const;
    Role startAbstract();
    bool tryActivateRunning();
    bool listen();
    void onNewConnection();

    QString m_name;
    bool m_abstract = false;
    QLocalServer *m_server = nullptr;
    std::optional<Role> m_role;
    std::optional<Peer> m_other;
};

} // namespace kavrit::platform
