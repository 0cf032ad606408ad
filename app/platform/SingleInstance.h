#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace kavrit::platform {

// One running copy per data folder. The first copy takes an advisory lock on a file in the
// data folder ("<name>.lock"), holds it for its whole life and listens on a local socket
// beside it, named after the application id + ".activate-existing"; a later copy finds the
// lock taken, connects, asks the first to come to the front and quits. Both ends check that
// the peer runs as the same user. The folder must be the user's alone: one of another user,
// one its group or every user may write in, one holding anything of another user's (a store,
// the lock, the socket, at any depth), or one named through another user's link is not used
// (Role::foreign), since whoever can write there can take the name first, remove the lock
// under a running copy, put links or their own data where the data goes, or point the link
// at their own folder. It is the same for every copy that
// shares the data, whatever their runtime folders: the lock keeps a second copy from running
// on the same data even when the first cannot be reached.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this copy holds the data folder (and listens, unless the socket failed)
        secondary,  // another copy answered and was asked to come forward
        blocked,    // another copy holds the data folder and does not answer: this one must stop
        foreign,    // the data folder is not the user's own (foreignFolder says why): must stop
        standalone, // no data folder to lock (it cannot be made): run without the check
    };

    struct Peer {
        qint64 pid = 0;
        QString executable;  // empty when it cannot be read
    };

    // Why a data folder is not the user's own.
    struct ForeignFolder {
        enum class Why {
            otherOwner,    // the folder belongs to another user (`owner`)
            openToAll,     // every user may write in it
            openToGroup,   // its group (`group`) may write in it
            othersEntry,   // `entry` in it, at any depth, belongs to another user
            othersLink,    // the folder is named through `entry`, a link of another user's
        };
        Why why = Why::otherOwner;
        uint owner = 0;
        uint group = 0;
        QString entry;
    };

    // `folder` is the data folder; `name` defaults to the application id + ".activate-existing".
    explicit SingleInstance(const QString &folder, const QString &name = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The data folder as it was named, when a link led to `folder` (resolved once, so that
    // every save goes where the check looked): a link of another user's is refused too.
    void setNamedAs(const QString &path) { m_namedAs = path; }

    static QString defaultName();
    const QString &folder() const { return m_folder; }
    // The socket and the lock file in the data folder.
    QString socketPath() const;
    QString lockPath() const;

    // Decides the role once; later calls return the first answer.
    Role start();
    Role role() const { return m_role.value_or(Role::standalone); }
    // The running copy that answered (secondary role only).
    const std::optional<Peer> &otherInstance() const { return m_other; }
    // Why the data folder is not used (foreign role only).
    const std::optional<ForeignFolder> &foreignFolder() const { return m_foreignFolder; }
    bool listening() const { return m_server != nullptr; }

    // Stops listening, removes the socket and lets go of the data folder, so a new copy can
    // become the running one.
    void release();

Q_SIGNALS:
    // A later copy asked this one to come to the front.
    void activationRequested();

private:
    QString address() const;
    bool tryActivateRunning();
    bool listen();
    void onNewConnection();

    QString m_folder;
    QString m_namedAs;
    QString m_name;
    int m_lockFd = -1;
    // The folder, for a socket path too long for an address of its own.
    int m_folderFd = -1;
    QLocalServer *m_server = nullptr;
    std::optional<Role> m_role;
    std::optional<Peer> m_other;
    std::optional<ForeignFolder> m_foreignFolder;
};

} // namespace kavrit::platform
