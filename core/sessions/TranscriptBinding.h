#pragma once

#include "core/base/CliFolders.h"
#include "core/sessions/SessionValues.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit::sessions {

// One transcript file a session may follow, with the times the file system gave.
struct TranscriptCandidate {
    QString path;
    std::optional<QDateTime> birthTime;      // none where the file system keeps no creation time
    std::optional<QDateTime> modifiedTime;

    // The creation time, else the modification time.
    std::optional<QDateTime> createdAt() const;
    bool operator==(const TranscriptCandidate &) const = default;
};

// The process-wide set of transcript paths some session follows, so that no two sessions of a
// project follow the same file, and of the conversation ids sessions know as theirs before
// the CLI has written their file (a chat's thread), so that no other session takes the file
// named by one. One lock guards it; nothing here starts a thread.
class TranscriptClaims {
public:
    static TranscriptClaims &shared();

    bool isClaimed(const QString &path) const;
    // Claims the path unless it is taken; true when this call claimed it.
    bool claim(const QString &path);
    void release(const QString &path);
    QSet<QString> snapshot() const;

    // Counted: each reservation is released once.
    void reserveID(const QString &id);
    void releaseID(const QString &id);
    // Whether the file's name holds an id reserved by a session whose own ids are not `own`.
    bool isReservedElsewhere(const QString &path, const QStringList &own) const;

    // The first candidate, in order, that is neither claimed nor named by an id reserved
    // elsewhere and that `accepts` takes, claimed under the lock (so two sessions locating at
    // once never take the same file).
    std::optional<QString> claimFirst(const QList<TranscriptCandidate> &candidates,
                                      const std::function<bool(const TranscriptCandidate &)> &accepts,
                                      const QStringList &own = {});

private:
    bool reservedElsewhereLocked(const QString &path, const QStringList &own) const;

    mutable QMutex m_lock;
    QSet<QString> m_paths;
    QHash<QString, int> m_ids;
};

namespace TranscriptLocations {
// Claude's config folder + "/projects/-" + the project path with every UTF-16 unit outside
// [A-Za-z0-9] mapped to "-", its first unit dropped: the name the Claude CLI gives the folder.
QString claudeProjectDirectory(const QString &claudeFolder, const QString &projectPath);
// The Codex rollout folders (below codex's home) of the session's day and the next one (local
// time).
QStringList codexDayDirectories(const QString &codexHome, const QDateTime &startedAt);
// The rollout folders of a conversation id that carries its creation time (a UUID of version
// 7, as Codex makes them): that day and its neighbours (local time). None for other ids.
QStringList codexIDDirectories(const QString &codexHome, const QString &id);
// gemini's folder + "/tmp/" + identifier + "/chats".
QString geminiChatsDirectory(const QString &geminiFolder, const QString &identifier);
// Whether the file's name holds the conversation's id: claude's "<id>.jsonl", codex's
// "rollout-<time>-<id>.jsonl", gemini's "session-<time>-<the id's first 8 characters>.jsonl"
// (the file's first line holds the whole id).
bool namesConversation(const QString &path, const QString &id);

// Direct entries with the extension "jsonl" (hidden ones too); gemini keeps "session-*.jsonl"
// and "session-*.json". An unreadable folder gives none.
QList<TranscriptCandidate> jsonlFiles(const QString &directory);
QList<TranscriptCandidate> geminiSessionFiles(const QString &directory);

// Every candidate of a session whose CLI keeps its files in `folders`: claude its project
// folder; codex the day folders, then those of the conversation it resumes (a conversation of
// an earlier day goes on in that day's file); gemini the chats folders of the given
// identifiers (its slug, then its hash), in that order.
QList<TranscriptCandidate> candidateFiles(SessionKind kind, const CliFolders::Folders &folders, const QString &projectPath,
                                          const QDateTime &startedAt, const QStringList &geminiIdentifiers,
                                          const std::optional<QString> &resumeID = std::nullopt);
} // namespace TranscriptLocations

// Which transcript file a session follows, and when it moves to the file that continues a
// cleared conversation. The caller lists candidates and tests file heads; this keeps the rules.
struct TranscriptBinding {
    SessionKind kind = SessionKind::claude;
    QDateTime startedAt;
    std::optional<QString> resumeID;
    std::optional<QString> boundPath;
    std::optional<QDateTime> lastModified;
    quint64 lastSize = 0;
    std::optional<QString> abandonedPath;
    std::optional<QDateTime> abandonedMtime;
    std::optional<QDateTime> successorScanUntil;
    bool expectsSuccessor = false;
    QStringList reservedIDs;   // the conversation ids this session reserved as its own
    // A chat's conversation is known by id (the one it started or resumed, the thread the CLI
    // opened for it), and so is a terminal's whose CLI process holds its files open: a file
    // found by its time is another session's, a planner's say.
    bool byIDOnly = false;

    bool operator==(const TranscriptBinding &) const = default;

    // A file named by the resume id (`namesConversation`) that `holdsID` takes, when given
    // (a gemini file's first line), claimed. False when no id.
    bool bindByResumeID(const QList<TranscriptCandidate> &candidates, TranscriptClaims &claims,
                        const std::function<bool(const TranscriptCandidate &)> &holdsID = {});
    // The ids of the conversations the session's own CLI process holds open, reserved; the
    // oldest file named by one of them is bound unless a file is bound already.
    bool bindHeldIDs(const QStringList &ids, const QList<TranscriptCandidate> &candidates, TranscriptClaims &claims);
    // Unbound: by resume id, else the oldest unclaimed file created from 5 s before the start
    // to 90 s after it, or up to 30 s after the user's last input, that `accepts` takes. A
    // session that knows its conversation's id (given or resumed), and one that finds it by
    // other means (`byIDOnly`: a chat, a CLI whose process shows its files), bind by that id
    // alone: another file in the window is another conversation's.
    bool locate(const QList<TranscriptCandidate> &candidates, const QDateTime &lastInputAt,
                const std::function<bool(const TranscriptCandidate &)> &accepts, TranscriptClaims &claims,
                const std::function<bool(const TranscriptCandidate &)> &holdsID = {});
    // The file named by the id the session gave the CLI, bound and claimed before it exists.
    void bindForced(const QString &path, TranscriptClaims &claims);
    // Keeps the file the CLI will name by this id from every other session.
    void reserveID(const QString &id, TranscriptClaims &claims);
    // A known id learned later, reserved; bound by it unless a file is bound already.
    void adoptSessionID(const QString &id, const QList<TranscriptCandidate> &candidates, TranscriptClaims &claims);

    // Whether the bound file changed since the last read (an unknown time counts as changed).
    bool hasChanged(const std::optional<QDateTime> &modified, quint64 size) const;
    void noteRead(const std::optional<QDateTime> &modified, quint64 size);

    // After a cleared context, the conversation goes on in a new file for up to 60 s.
    void expectSuccessor(const QDateTime &now);
    // Run while the bound file is unchanged: binds a new file created after the old one's last
    // change that `isSuccessor` accepts; true when it switched.
    bool checkSuccessor(const QDateTime &currentMtime, const QDateTime &now, const QList<TranscriptCandidate> &candidates,
                        const std::function<bool(const TranscriptCandidate &)> &isSuccessor, TranscriptClaims &claims);
    // The CLI writes the abandoned file again: bind it back and free the successor.
    bool reviveAbandoned(const std::optional<QDateTime> &abandonedModified, TranscriptClaims &claims);

    // The bound file was read and is gone now (a Gemini that restarts after its trust question
    // removes the file of its first start): unbound, so the next look finds the file the CLI
    // writes instead. A file bound before it exists is kept, and so is one named by an id the
    // session reserved as its own: that conversation is the session's, gone or not; gemini's
    // goes on in a new file named by the same id. True when it was dropped.
    bool dropVanished(TranscriptClaims &claims);

    // The bound and abandoned paths.
    void releasePaths(TranscriptClaims &claims) const;
    // The paths and the reserved ids: the session is over.
    void releaseClaims(TranscriptClaims &claims);
};

// The part of a Claude transcript the background-task scan reads next: only what was added
// since the last scan, at most the last 8,000,000 bytes; a replaced or truncated file starts over.
struct TranscriptScanWindow {
    bool restart = false;    // the ledger starts empty again
    qint64 start = 0;
    qint64 length = 0;       // 0: nothing to read
    bool operator==(const TranscriptScanWindow &) const = default;
};
TranscriptScanWindow transcriptScanWindow(const QString &path, qint64 size, const std::optional<QString> &scannedPath,
                                          qint64 scannedOffset);

} // namespace kavrit::sessions
