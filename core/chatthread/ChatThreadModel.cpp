/*
 * Turns transcript lines into an immutable thread of rows and answers what a view asks of it.
 * read() parses the lines into a Snapshot, addSubagentRuns() adds runs found elsewhere, and
 * arrange() joins the snapshot with the Archive of earlier reads, marks and notes, giving each row
 * an id and a revision. Liveness is not stored: it is worked out from an Activity on each call, so
 * a change of run state needs no new arrangement. The functions that take an Arranged work by
 * index, and displayOrder() and hasLiveActivity() answer the same questions over plain item lists.
 */
#include "core/chatthread/ChatThreadModel.h"

#include <algorithm>

#include <QFileInfo>

namespace kavrit::ChatThread {

// A detail of "unknown", in any case, says nothing to the user and counts as no words at all.
QString Reconnecting::words() const
{
    const QString said = detail.trimmed();
    return said.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0 ? QString() : said;
}

using TranscriptFeed::Entry;
using TranscriptFeed::Role;
using TranscriptFeed::ThreadItem;

// Null for an unknown id. The pointer leads into the hash itself, so it must not be kept across a
// change to toolEventsByID.
const ToolEvent *Snapshot::event(const QString &id) const
{
    const auto it = toolEventsByID.constFind(id);
    return it == toolEventsByID.constEnd() ? nullptr : &it.value();
}

std::optional<TranscriptFeed::Provider> providerNamed(const QString &name)
{
    return TranscriptFeed::providerFromRaw(name);
}

qint64 tailBytes(int entryLimit)
{
    // 20,000 bytes are allowed per entry, with a floor of 2,000,000 that covers up to 100 entries;
    // 150 entries give 3,000,000. The cast comes before the product so that a large limit does not
    // overflow int.
    const qint64 wanted = qint64(entryLimit) * 20000;
    return wanted > 2000000 ? wanted : 2000000;
}

static ToolTrace::Provider traceProvider(TranscriptFeed::Provider provider)
{
    switch (provider) {
    case TranscriptFeed::Provider::claude: return ToolTrace::Provider::claude;
    case TranscriptFeed::Provider::codex: return ToolTrace::Provider::codex;
    case TranscriptFeed::Provider::gemini: return ToolTrace::Provider::gemini;
    }
    // Reached only by a value outside the enumeration.
    return ToolTrace::Provider::claude;
}

Snapshot read(const QStringList &lines, TranscriptFeed::Provider provider, int entryLimit)
{
    Snapshot snapshot;
    snapshot.lineCount = int(lines.size());
    snapshot.entries = TranscriptFeed::entries(lines, provider, entryLimit);
    snapshot.toolEvents = ToolTrace::events(lines, traceProvider(provider));
    // If an id occurs more than once, the last event with it wins in the hash, while toolEvents
    // keeps the whole list in order.
    for (const ToolEvent &event : snapshot.toolEvents)
        snapshot.toolEventsByID.insert(event.id, event);
    if (provider != TranscriptFeed::Provider::claude)
        return snapshot;
    for (AgentRun &run : ToolTrace::claudeAgentRuns(lines)) {
        // A run started by another agent is filed under that agent's id, where nestedRuns() looks
        // for it; the others are filed under the task whose row shows them. An empty parent id
        // counts as none.
        if (run.parentAgentID && !run.parentAgentID->isEmpty())
            snapshot.agentChildren[*run.parentAgentID].push_back(std::move(run));
        else
            snapshot.agentRunsByTask.insert(run.taskID, std::move(run));
    }
    return snapshot;
}

// Adds runs to a snapshot that read() has filled. Their steps go into toolEventsByID only and not
// into toolEvents, so waitingText() does not name them.
void addSubagentRuns(Snapshot &snapshot, std::vector<AgentRun> runs)
{
    for (AgentRun &run : runs) {
        for (ToolEvent step : run.steps) {
            step.isSidechain = true;
            // An event the snapshot already holds is kept over the run's copy of it.
            if (!snapshot.toolEventsByID.contains(step.id))
                snapshot.toolEventsByID.insert(step.id, step);
        }
        if (run.parentAgentID && !run.parentAgentID->isEmpty()) {
            std::vector<AgentRun> &siblings = snapshot.agentChildren[*run.parentAgentID];
            const auto same = std::find_if(siblings.begin(), siblings.end(),
                                           [&run](const AgentRun &other) { return other.agentID == run.agentID; });
            // A run seen before is replaced where it stands, so its place among its siblings does
            // not change.
            if (same != siblings.end())
                *same = std::move(run);
            else
                siblings.push_back(std::move(run));
        } else {
            snapshot.agentRunsByTask.insert(run.taskID, std::move(run));
        }
    }
}

// Reads must be appended oldest first: entries are added at the end, and for a key held already
// the later read's value replaces the earlier one. The copies are dropped against the entries held
// so far, hence before the new ones go in.
void Archive::append(Snapshot read)
{
    const std::vector<Entry> kept = withoutHandoffCopies(read.entries, entries);
    entries.insert(entries.end(), kept.begin(), kept.end());
    toolEventsByID.insert(read.toolEventsByID);
    agentRunsByTask.insert(read.agentRunsByTask);
    agentChildren.insert(read.agentChildren);
}

// The archive's calls and runs where the read has none of its own, in place of what an
// earlier archive gave.
static void takeArchive(Snapshot &snapshot, const Archive &archive)
{
    // What the last archive lent is taken out first. Otherwise it would pass for the read's own
    // below and keep newer archive values from coming in.
    for (const QString &id : std::as_const(snapshot.archived.events))
        snapshot.toolEventsByID.remove(id);
    for (const QString &id : std::as_const(snapshot.archived.runs))
        snapshot.agentRunsByTask.remove(id);
    for (const QString &id : std::as_const(snapshot.archived.children))
        snapshot.agentChildren.remove(id);
    snapshot.archived = {};
    const auto take = [](auto &into, const auto &from, QSet<QString> &taken) {
        for (auto it = from.cbegin(); it != from.cend(); ++it)
            if (!into.contains(it.key())) {
                into.insert(it.key(), it.value());
                // Noted so that the next call can tell borrowed keys from the read's own.
                taken.insert(it.key());
            }
    };
    take(snapshot.toolEventsByID, archive.toolEventsByID, snapshot.archived.events);
    take(snapshot.agentRunsByTask, archive.agentRunsByTask, snapshot.archived.runs);
    take(snapshot.agentChildren, archive.agentChildren, snapshot.archived.children);
}

// A run without an agent id is known by its task, with a prefix that keeps it apart from agent
// ids.
static QString runKey(const AgentRun &run)
{
    return run.agentID.value_or(QStringLiteral("task:") + run.taskID);
}

// Walks depth first, so a run's children follow it directly: if the root started A and B, and A
// started C, the result is A at 1, C at 2, B at 1. The visited set lists a run once and ends the
// recursion when parent links form a circle.
static void collect(const AgentRun &parent, int depth, const QHash<QString, std::vector<AgentRun>> &children,
                    QSet<QString> &visited, std::vector<NestedRun> &out)
{
    if (!parent.agentID)
        return;
    const auto it = children.constFind(*parent.agentID);
    if (it == children.constEnd())
        return;
    for (const AgentRun &child : it.value()) {
        const QString key = runKey(child);
        if (visited.contains(key))
            continue;
        visited.insert(key);
        out.push_back({child, depth});
        collect(child, depth + 1, children, visited, out);
    }
}

std::vector<NestedRun> nestedRuns(const AgentRun &root, const QHash<QString, std::vector<AgentRun>> &children)
{
    std::vector<NestedRun> out;
    // The root counts as visited from the start, so a circle back to it does not list it under
    // itself.
    QSet<QString> visited{runKey(root)};
    collect(root, 1, children, visited, out);
    return out;
}

// An id without an event counts as settled, so a row whose call is not known does not stay live
// for that reason.
static bool unsettled(const Snapshot &snapshot, const QString &id)
{
    const ToolEvent *event = snapshot.event(id);
    return event && !event->succeeded;
}

namespace {

// isLive with the question "is it the last item" already answered.
bool liveness(const ThreadItem &item, bool isLast, const Snapshot &snapshot, const Activity &activity)
{
    static const QString none;
    // Both choices are existing strings, so the reference binds without a copy; the static one
    // serves items without entries.
    const QString &entryID = item.entries.empty() ? none : item.entries.front().id;
    if (item.kind == ThreadItem::Kind::agent) {
        const ToolEvent *event = snapshot.event(entryID);
        // An asynchronous agent outlives the turn that started it, so this comes before the busy
        // test: it stays live in any state but done and failed until its call settles.
        if (event && event->isAsync && !event->succeeded)
            return activity.state != RunState::done && activity.state != RunState::failed;
    }
    if (!activity.isBusy())
        return false;
    // While a prompt is still on its way, the last item belongs to the turn before it, and being
    // last does not make it live.
    if (isLast && !activity.hasUnsettledPendingPrompt)
        return true;
    switch (item.kind) {
    case ThreadItem::Kind::entry:
        return false;
    case ThreadItem::Kind::agent:
        return unsettled(snapshot, entryID);
    case ThreadItem::Kind::activity:
        for (const Entry &entry : item.entries)
            if (unsettled(snapshot, entry.id))
                return true;
        return false;
    }
    return false;
}

// Two missing events are the same, a missing one and a present one are not.
bool sameEvent(const ToolEvent *a, const ToolEvent *b)
{
    return a == b || (a && b && *a == *b);
}

// Whether the row of an item would draw the same from both reads.
bool sameRow(const ThreadItem &item, const Snapshot &now, const ThreadItem &before, const Snapshot &then)
{
    if (!(item == before))
        return false;
    for (const Entry &entry : item.entries)
        if (!sameEvent(now.event(entry.id), then.event(entry.id)))
            return false;
    if (item.kind != ThreadItem::Kind::agent)
        return true;
    // An agent item must have at least one entry; the first one's id is the task its run is filed
    // under.
    const QString &task = item.entries.front().id;
    const auto run = now.agentRunsByTask.constFind(task);
    const auto runBefore = then.agentRunsByTask.constFind(task);
    const bool has = run != now.agentRunsByTask.constEnd();
    if (has != (runBefore != then.agentRunsByTask.constEnd()))
        return false;
    if (!has)
        return true;
    if (!(run.value() == runBefore.value()))
        return false;
    for (const QString &step : run->stepIDs)
        if (!sameEvent(now.event(step), then.event(step)))
            return false;
    return nestedRuns(run.value(), now.agentChildren) == nestedRuns(runBefore.value(), then.agentChildren);
}

} // namespace

bool isLive(const ThreadItem &item, const QString &lastID, const Snapshot &snapshot, const Activity &activity)
{
    return liveness(item, item.id() == lastID, snapshot, activity);
}

// The same answer by position, without comparing ids. The index must be within arranged.items.
bool isLiveAt(const Arranged &arranged, int index, const Activity &activity)
{
    return liveness(arranged.items[size_t(index)], index + 1 == int(arranged.items.size()), arranged.snapshot, activity);
}

// Moves live agents behind everything else and keeps the order within both groups: with a live
// agent at 0 followed by two other rows, the result is 1, 2, 0. Which item is last is judged by
// the arranged order, before the move.
std::vector<int> displayIndices(const Arranged &arranged, const Activity &activity)
{
    std::vector<int> order;
    std::vector<int> liveAgents;
    order.reserve(arranged.items.size());
    for (int i = 0; i < int(arranged.items.size()); ++i) {
        if (arranged.items[size_t(i)].kind == ThreadItem::Kind::agent && isLiveAt(arranged, i, activity))
            liveAgents.push_back(i);
        else
            order.push_back(i);
    }
    order.insert(order.end(), liveAgents.begin(), liveAgents.end());
    return order;
}

bool hasLiveActivityIn(const Arranged &arranged, const std::vector<int> &order, const Activity &activity)
{
    if (order.empty())
        return false;
    for (const int index : order) {
        const ThreadItem &item = arranged.items[size_t(index)];
        // A plain message does not count as activity, but an entry of the tool role does.
        const bool counts = item.kind != ThreadItem::Kind::entry
            || (!item.entries.empty() && item.entries.front().role == Role::tool);
        // Here the last item is the last one displayed, which after displayIndices() may be an
        // agent that was moved down.
        if (counts && liveness(item, index == order.back(), arranged.snapshot, activity))
            return true;
    }
    return false;
}

std::vector<Entry> withoutHandoffCopies(const std::vector<Entry> &entries, const std::vector<Entry> &before)
{
    // Only words are handed over, never empty ones.
    const auto spoken = [](const Entry &e) { return (e.role == Role::user || e.role == Role::assistant) && !e.text.isEmpty(); };
    std::vector<const Entry *> said;
    for (const Entry &e : before)
        if (spoken(e))
            said.push_back(&e);
    // The copies open the conversation, in the order the words were said and ending with the
    // last of them, and come with the request they were handed over for: rows of one message,
    // of one time. A conversation that merely begins with words said before keeps them.
    size_t lead = 0;
    // Counts the opening rows that can belong to the hand-over: spoken and of the first row's
    // time. The request itself is usually among them.
    while (lead < entries.size() && spoken(entries[lead]) && entries[lead].at == entries.front().at)
        ++lead;
    // Tries the longest run of copies first, so that none is left standing. If A, B, C were said
    // before and the read opens with B, C and a new request of the same time, k = 3 fails, and k =
    // 2 matches B and C and returns the list from the request on.
    for (size_t k = std::min(lead, said.size()); k > 0; --k) {
        // Row k must be the request that followed the copies; without one the rows are kept.
        if (k >= entries.size() || entries[k].role != Role::user || entries[k].at != entries.front().at)
            continue;
        const size_t from = said.size() - k;
        bool same = true;
        for (size_t i = 0; i < k && same; ++i)
            same = entries[i].role == said[from + i]->role && entries[i].text == said[from + i]->text;
        if (same)
            return std::vector<Entry>(entries.begin() + qsizetype(k), entries.end());
    }
    return entries;
}

// Builds a new arrangement and leaves the previous one untouched, which is read only to carry
// revisions over. A row keeps its revision while it would draw the same, so a view can compare
// numbers instead of contents. Without a previous arrangement all rows get new revisions, counted
// from 1.
std::shared_ptr<const Arranged> arrange(Snapshot snapshot, const Archive &archived,
                                        const std::vector<ChatModelMark> &marks, const std::vector<ChatNote> &notes,
                                        const ChatTimeline::Label &label, const Arranged *previous)
{
    auto arranged = std::make_shared<Arranged>();
    arranged->snapshot = std::move(snapshot);
    // Comes before the rows are compared below, since sameRow() looks events and runs up in the
    // snapshot and the previous one holds its archive's share too.
    takeArchive(arranged->snapshot, archived);
    arranged->timeline = ChatTimeline::merge(archived.entries, withoutHandoffCopies(arranged->snapshot.entries, archived.entries),
                                             marks, notes, label);
    arranged->items = TranscriptFeed::threadItems(arranged->timeline);
    const size_t n = arranged->items.size();
    arranged->ids.reserve(n);
    arranged->revisions.reserve(n);
    arranged->indexByID.reserve(qsizetype(n));
    // Counting goes on from the previous arrangement, so a number is not used twice along the
    // chain: after a last revision of 7, one changed row gets 8 and the rest keep theirs.
    quint64 revision = previous ? previous->lastRevision : 0;
    for (size_t i = 0; i < n; ++i) {
        const ThreadItem &item = arranged->items[i];
        QString id = item.id();
        const int before = previous ? previous->indexByID.value(id, -1) : -1;
        if (before >= 0 && sameRow(item, arranged->snapshot, previous->items[size_t(before)], previous->snapshot))
            arranged->revisions.push_back(previous->revisions[size_t(before)]);
        else
            arranged->revisions.push_back(++revision);
        arranged->indexByID.insert(id, int(i));
        // Moved only now, after the index has taken its copy.
        arranged->ids.push_back(std::move(id));
    }
    arranged->lastRevision = revision;
    return arranged;
}

std::vector<ThreadItem> displayOrder(const std::vector<ThreadItem> &items, const Snapshot &snapshot,
                                     const Activity &activity)
{
    // Taken before the reordering, so being last refers to the order of the given items.
    const QString lastID = items.empty() ? QString() : items.back().id();
    std::vector<ThreadItem> order;
    std::vector<ThreadItem> liveAgents;
    order.reserve(items.size());
    for (const ThreadItem &item : items) {
        if (item.kind == ThreadItem::Kind::agent && isLive(item, lastID, snapshot, activity))
            liveAgents.push_back(item);
        else
            order.push_back(item);
    }
    order.insert(order.end(), liveAgents.begin(), liveAgents.end());
    return order;
}

bool hasLiveActivity(const std::vector<ThreadItem> &displayed, const Snapshot &snapshot, const Activity &activity)
{
    if (displayed.empty())
        return false;
    const QString lastID = displayed.back().id();
    for (const ThreadItem &item : displayed) {
        const bool counts = item.kind != ThreadItem::Kind::entry
            || (!item.entries.empty() && item.entries.front().role == Role::tool);
        if (counts && isLive(item, lastID, snapshot, activity))
            return true;
    }
    return false;
}

// Picks the most telling reason to wait: a retry, then a queued prompt, then the latest call that
// has not settled, and last a numbered phrase.
WaitingText waitingText(const Snapshot &snapshot, const Activity &activity, int phrase)
{
    // A retry says more than any phrase: the user sees why nothing comes.
    if (activity.reconnecting && activity.state == RunState::working)
        return {QStringLiteral("shell.chat.reconnecting"), activity.reconnecting->detail, activity.reconnecting->attempt,
                activity.reconnecting->attempts};
    if (activity.promptIsQueued)
        return {activity.state == RunState::working ? QStringLiteral("shell.chat.queued")
                                                    : QStringLiteral("shell.chat.starting"),
                {}};
    for (auto it = snapshot.toolEvents.rbegin(); it != snapshot.toolEvents.rend(); ++it)
        if (!it->succeeded)
            return {QStringLiteral("shell.chat.workingOn"), it->name};
    // Any integer maps to one of the keys 1 to 8: 0 and 8 give 1, and -1 gives 8.
    return {QStringLiteral("shell.chat.waiting.%1").arg(((phrase % 8) + 8) % 8 + 1), {}};
}

// Offers the last user prompt again, but only for an error that ends the transcript and is not
// tied to a tool, and not while the session is ready or working.
std::optional<QString> retryPrompt(const Entry &entry, const Snapshot &snapshot, RunState state)
{
    if (entry.role != Role::error || entry.tool || snapshot.entries.empty() || snapshot.entries.back().id != entry.id)
        return std::nullopt;
    if (state == RunState::ready || state == RunState::working)
        return std::nullopt;
    for (auto it = snapshot.entries.rbegin(); it != snapshot.entries.rend(); ++it) {
        if (it->role != Role::user)
            continue;
        // The search stops at the latest user entry even when it has no text, because an older
        // prompt would be a different request.
        if (it->text.isEmpty())
            return std::nullopt;
        return it->text;
    }
    return std::nullopt;
}

std::optional<QString> openableFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    // Resolves links and relative parts, and is empty when the file does not exist. The tests and
    // the returned path thus concern the target and not the link that named it.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QFileInfo target(canonical);
    if (!target.isFile())
        return std::nullopt;
    return canonical;
}

// Expects the path openableFile() returned, so that the suffix read here is the target's own and
// not that of a link.
bool mayRunWhenOpened(const QString &canonicalPath)
{
    const QFileInfo info(canonicalPath);
    return info.isExecutable() || info.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0;
}

} // namespace kavrit::ChatThread
