#pragma once

#include "core/base/CliFolders.h"
#include "core/mcp/ClaudeTrust.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit {

// The folders claude was told to trust, read from and written to its own state file (where its
// terminal keeps the answer too), for every headless claude turn Kavrit starts. A folder counts
// as trusted exactly when claude, started there, would not ask. GUI thread; only `trustsLater`
// and a worktree's check read off it.
class ClaudeFolderTrust : public QObject {
    Q_OBJECT
public:
    // The environment claude's children get: the file is placed from it (`CliFolders`).
    using Environment = std::function<QStringList()>;

    // `home`: the user's home folder; `stateFile`: claude's state file, by default in `home`.
    explicit ClaudeFolderTrust(const QString &home, const QString &stateFile = {}, QObject *parent = nullptr);
    // The file placed as claude places it from `environment`, which is asked only once
    // `environmentKnown` has been called (the login shell's is captured in the background):
    // until then no folder is trusted, and none can be.
    explicit ClaudeFolderTrust(Environment environment, QObject *parent = nullptr);

    // The question claude asks before it works in a folder, as its terminal asks it.
    struct Question {
        QString folder;       // where the turn runs, its links resolved
        QString record;       // where the answer is kept: the checkout's top, else the folder
        bool repository = false;
        // Claude never records the home folder's answer: it holds for this run of the program.
        bool home = false;
        bool there = true; // a folder that is not there is never offered trust
        // False while the file's place or a worktree's check is not known yet: the answer may
        // then be kept elsewhere, so no question is put; `answersChanged` follows.
        bool settled = true;
        // A folder above trusts it, but its own settings pre-approve tools, add folders or run
        // header commands: claude says an earlier yes does not cover it.
        bool earlierYes = false;
    };
    Question question(const QString &folder) const;

    // Whether claude trusts the folder. The file is parsed again only when it changed. No while
    // something it depends on is still being found out (`answersChanged` then follows).
    bool trusts(const QString &folder);
    // The same, waiting for what is not known yet; the file (which may be large, and claude
    // rewrites it often) is read and parsed on a pool thread. The answer comes on this object's
    // thread.
    QFuture<bool> trustsLater(const QString &folder);
    // Records the user's yes where claude keeps it, nothing else of the file changed; the
    // reason, in the user's language, when it could not be recorded.
    std::optional<QString> trust(const QString &folder);

    // The servers of a trusted folder's ".mcp.json" files (its own and those above it) that
    // claude, started there, would ask about before it starts them, and those it would not
    // start at all: a turn there starts none of either.
    struct Servers {
        QStringList asked;
        QStringList off;
        // A turn must leave them out itself: claude asks first, or the user turned one down
        // for this run of the program only. Claude skips the others that are off by itself.
        bool leaveOut = false;
        bool operator==(const Servers &) const = default;
    };
    Servers servers(const QString &folder);
    // Records the user's answer to claude's question about `names`, where claude keeps it: the
    // ".claude/settings.local.json" of the folder's record when the record is trusted itself
    // (every other byte as it was), else until the program ends (claude keeps it for its session
    // then). The reason, in the user's language, when it could not be recorded.
    std::optional<QString> answerServers(const QString &folder, const QStringList &names, ClaudeTrust::ServerAnswer answer);

public Q_SLOTS:
    // The CLIs' environment is known now, or changed: the file is placed again.
    void environmentKnown();

Q_SIGNALS:
    // Something an answer depends on became known or changed: ask again.
    void answersChanged();

private:
    // Whether git lists the place's top among the worktrees of the repository it names; none
    // while that is not checked yet (`listedLater`). A place claiming no worktree is none.
    std::optional<bool> listed(const ClaudeTrust::Place &place) const;
    QFuture<bool> listedLater(const ClaudeTrust::Place &place);
    QString stateFileFor(const QString &folder) const;
    QString userSettingsFor(const QString &folder) const;

    Environment m_environment;
    bool m_environmentKnown = false;
    QString m_home;
    QStringList m_placedBy;   // the environment the file was placed from
    QString m_fixedStateFile;
    QSet<QString> m_thisRun; // home folders trusted until the program ends, each for itself only
    struct Seen {
        qint64 size = -1;
        qint64 modified = -1;
        quint64 inode = 0;
        QSet<QString> accepted;
        QHash<QString, ClaudeTrust::ServerChoices> choices;
    };
    // The state as it is now, read again when it changed.
    Seen seenNow(const QString &folder);
    // What the file says now: `seen` again while the file is unchanged. Any thread.
    static Seen refreshed(const QString &stateFile, const std::optional<Seen> &seen);
    QHash<QString, Seen> m_seen; // by file: a relative config folder gives each folder its own
    QHash<QString, ClaudeTrust::ServerChoices> m_runAnswers; // by record: answers kept until the program ends
    struct Checked {
        QByteArray claim;
        bool listed = false;
    };
    QHash<QString, Checked> m_worktrees; // by top
    QHash<QByteArray, QFuture<bool>> m_checking; // by top and claim
};

} // namespace kavrit
