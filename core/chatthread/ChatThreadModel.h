#pragma once

#include "core/transcripts/ChatTimeline.h"
#include "core/transcripts/ToolTrace.h"
#include "core/transcripts/TranscriptFeed.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What the chat thread shows of one transcript read, and the rules that decide which rows are
// still being worked on. Pure: the view hands in what the session reports.
namespace kavrit::ChatThread {

inline constexpr int initialEntryLimit = 120;
inline constexpr int loadEarlierStep = 240;

// The session states the thread looks at.
enum class RunState { ready, working, waiting, idle, done, failed };

struct Snapshot {
    std::vector<TranscriptFeed::Entry> entries;
    std::vector<ToolEvent> toolEvents;
    QHash<QString, ToolEvent> toolEventsByID;             // later event wins
    QHash<QString, AgentRun> agentRunsByTask;
    QHash<QString, std::vector<AgentRun>> agentChildren;  // by the parent's agent id
    int lineCount = 0;
    // The keys of those maps an Archive gave (the read had none of its own), so that the next
    // archive replaces them.
    struct Archived {
        QSet<QString> events, runs, children;
        bool operator==(const Archived &) const = default;
    } archived;

    const ToolEvent *event(const QString &id) const;
    bool operator==(const Snapshot &) const = default;
};

// The transcripts a chat went through before its own, as its thread shows them: their entries,
// and their calls and sub-agent runs, so that those rows read as the calls ended.
struct Archive {
    std::vector<TranscriptFeed::Entry> entries;
    QHash<QString, ToolEvent> toolEventsByID;
    QHash<QString, AgentRun> agentRunsByTask;
    QHash<QString, std::vector<AgentRun>> agentChildren;

    // The read of the next transcript: its entries less the hand-over copies of those before.
    void append(Snapshot read);
    bool operator==(const Archive &) const = default;
};

// "claude", "codex", "gemini"; anything else has no provider.
std::optional<TranscriptFeed::Provider> providerNamed(const QString &name);

// Bytes read from the end of the transcript for an entry limit.
qint64 tailBytes(int entryLimit);

// The whole read of a transcript's lines: entries, tool calls and (for Claude) sub-agent runs.
Snapshot read(const QStringList &lines, TranscriptFeed::Provider provider, int entryLimit);

// Runs read from the sub-agents' own transcripts: each replaces the run of the same task (or,
// under a parent, of the same agent id) that the main transcript's side chains gave, and their
// steps become known events.
void addSubagentRuns(Snapshot &snapshot, std::vector<AgentRun> runs);

// The runs nested under a run, depth first with their depth set, each run at most once: a run
// that names itself or an ancestor as its parent is left out.
struct NestedRun {
    AgentRun run;
    int depth = 0;
    bool operator==(const NestedRun &) const = default;
};
std::vector<NestedRun> nestedRuns(const AgentRun &root, const QHash<QString, std::vector<AgentRun>> &children);

// The agent repeating a request that failed: the CLI's words for the error, and the attempt
// of how many when it counts them (0 when it does not).
struct Reconnecting {
    QString detail;
    int attempt = 0;
    int attempts = 0;
    bool operator==(const Reconnecting &) const = default;
    // The CLI's words worth showing: a bare error kind ("unknown") tells the user nothing.
    QString words() const;
};

// What the session reports for deciding liveness.
struct Activity {
    RunState state = RunState::idle;
    bool promptIsQueued = false;
    bool hasUnsettledPendingPrompt = false;
    std::optional<Reconnecting> reconnecting;
    // The tool calls (their transcript ids) that wait for the user's answer: none of them ran.
    QSet<QString> awaitingAnswer = {};

    bool isBusy() const { return promptIsQueued || hasUnsettledPendingPrompt || state == RunState::working; }
};

bool isLive(const TranscriptFeed::ThreadItem &item, const QString &lastID, const Snapshot &snapshot,
            const Activity &activity);
// Live sub-agent blocks move to the end, keeping their order; everything else keeps its place.
std::vector<TranscriptFeed::ThreadItem> displayOrder(const std::vector<TranscriptFeed::ThreadItem> &items,
                                                     const Snapshot &snapshot, const Activity &activity);
bool hasLiveActivity(const std::vector<TranscriptFeed::ThreadItem> &displayed, const Snapshot &snapshot,
                     const Activity &activity);

// A read made ready for showing, off the GUI thread: the merged timeline, its thread items and,
// per item, a revision that changes only when what the item's row is drawn from changed.
struct Arranged {
    Snapshot snapshot;
    std::vector<TranscriptFeed::Entry> timeline;
    std::vector<TranscriptFeed::ThreadItem> items;
    std::vector<QString> ids;                 // each item's id
    std::vector<quint64> revisions;
    QHash<QString, int> indexByID;
    quint64 lastRevision = 0;
};

// A conversation handed over from another agent opens with the earlier words in its first
// prompt, which the feed shows as rows of their own. Where the chat shows those words from
// their own transcript (`before`), the copies are left out: each turn is drawn once.
std::vector<TranscriptFeed::Entry> withoutHandoffCopies(const std::vector<TranscriptFeed::Entry> &entries,
                                                        const std::vector<TranscriptFeed::Entry> &before);
// Arranges a read after the archive (whose calls and runs it takes where it has none of its
// own); revisions of items unchanged since `previous` are kept, the others are new.
std::shared_ptr<const Arranged> arrange(Snapshot snapshot, const Archive &archived,
                                        const std::vector<ChatModelMark> &marks, const std::vector<ChatNote> &notes,
                                        const ChatTimeline::Label &label, const Arranged *previous);

// isLive of the item at `index`, where the last item of the list counts as the last one.
bool isLiveAt(const Arranged &arranged, int index, const Activity &activity);
// displayOrder as positions in `items`.
std::vector<int> displayIndices(const Arranged &arranged, const Activity &activity);
// hasLiveActivity of the items in the given order.
bool hasLiveActivityIn(const Arranged &arranged, const std::vector<int> &order, const Activity &activity);

// The waiting row's text: a key and, for "shell.chat.workingOn", the tool name; for
// "shell.chat.reconnecting" the CLI's words, with the attempt counts when known.
struct WaitingText {
    QString key;
    QString argument;
    int attempt = 0;
    int attempts = 0;
    bool operator==(const WaitingText &) const = default;
};
WaitingText waitingText(const Snapshot &snapshot, const Activity &activity, int phrase);

// The prompt a retry of this error entry sends again, when it may be retried.
std::optional<QString> retryPrompt(const TranscriptFeed::Entry &entry, const Snapshot &snapshot, RunState state);

// An attachment path read from a transcript: its canonical form when it names a regular file.
std::optional<QString> openableFile(const QString &path);
// Whether the desktop might run the file rather than show it (an executable, a launcher
// entry): such a file is revealed in its folder instead.
bool mayRunWhenOpened(const QString &canonicalPath);

} // namespace kavrit::ChatThread
