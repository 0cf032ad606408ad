/*
 * Turns the lines of a JSON transcript into counts and work intervals by looking for known byte
 * sequences, without parsing the JSON. One pass over a line records where its markers are, the
 * line's role then decides what happens to its timestamp, and the rules for claude or codex add to
 * the counters. Times are gathered one by one and merged into intervals at the end. The list,
 * whole-text and incremental entry points share this path. A result can be handed back to continue
 * the same file, which needs its intervals, pending moments and message ids.
 */
#include "core/shipped/ShippedScan.h"

#include "core/orchestrator/RevozevSessionMarks.h"
#include "core/transcripts/TranscriptText.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kavrit::ShippedScan {

namespace {

enum class Kind { claude, codex, other };

// Text with its length, so that searching and comparing need no strlen.
struct Marker {
    const char *text;
    size_t size;
};
// N includes the literal's terminating zero, hence one less: "ab" has N = 3 and size 2.
template<size_t N>
constexpr Marker marker(const char (&s)[N]) { return {s, N - 1}; }

// The markers are compared byte for byte, so they expect compact JSON with no space after the
// colon.
constexpr Marker mTimestamp = marker("\"timestamp\":\"");
constexpr Marker mCwd = marker("\"cwd\":\"");
constexpr Marker mUser = marker("\"type\":\"user\"");
constexpr Marker mMeta = marker("\"isMeta\":true");
constexpr Marker mSidechain = marker("\"isSidechain\":true");
// This marker and the local-command one do not begin with a quote, so the single pass over quotes
// cannot find them; they need a search of their own.
constexpr Marker mToolUseResult = marker("toolUseResult");
constexpr Marker mToolResult = marker("\"tool_result\"");
constexpr Marker mLocalStdout = marker("<local-command-stdout>");
constexpr Marker mAssistant = marker("\"type\":\"assistant\"");
constexpr Marker mToolUse = marker("\"type\":\"tool_use\"");
constexpr Marker mMessageID = marker("\"id\":\"msg_");
constexpr Marker mOutputTokens = marker("\"output_tokens\":");
constexpr Marker mUserMessage = marker("\"type\":\"user_message\"");
constexpr Marker mUserMessageCamel = marker("\"type\":\"UserMessage\"");
constexpr Marker mFunctionCall = marker("\"type\":\"function_call\"");
constexpr Marker mCustomToolCall = marker("\"type\":\"custom_tool_call\"");
constexpr Marker mTotalUsage = marker("\"total_token_usage\":");
// A request and its failure: Claude Code writes every attempt, its error and the message it
// makes up when it gives up; none of it is the agent's work.
constexpr Marker mApiRequest = marker("\"type\":\"api-request");
constexpr Marker mSystem = marker("\"type\":\"system\"");
constexpr Marker mApiError = marker("\"subtype\":\"api_error\"");
constexpr Marker mApiErrorMessage = marker("\"isApiErrorMessage\":true");
constexpr Marker mSynthetic = marker("\"model\":\"<synthetic>\"");
// How many bytes from the start of an assistant line are searched for the synthetic model. The
// limit spares long answers a full search and keeps a mention deep in the content from counting as
// a failure.
constexpr qsizetype modelWithin = 2048;
// What only an answering Codex writes.
constexpr Marker mAgentMessage = marker("\"type\":\"agent_message\"");
constexpr Marker mAgentReasoning = marker("\"type\":\"agent_reasoning\"");
constexpr Marker mReasoning = marker("\"type\":\"reasoning\"");
constexpr Marker mTokenCount = marker("\"type\":\"token_count\"");
constexpr Marker mLocalShellCall = marker("\"type\":\"local_shell_call\"");
constexpr Marker mWebSearchCall = marker("\"type\":\"web_search_call\"");

// Offset of the first match at or after `from`, or -1. glibc's memmem is the fast search here.
qsizetype find(QByteArrayView line, Marker m, qsizetype from = 0)
{
    // A start at or past the end must stop here, or the remaining length would wrap when made
    // unsigned.
    if (from >= line.size())
        return -1;
    const void *hit = ::memmem(line.data() + from, static_cast<size_t>(line.size() - from), m.text, m.size);
    return hit ? static_cast<const char *>(hit) - line.data() : -1;
}

bool has(QByteArrayView line, Marker m) { return find(line, m) >= 0; }

qsizetype findQuote(QByteArrayView line, qsizetype from)
{
    if (from >= line.size())
        return -1;
    const void *hit = std::memchr(line.data() + from, '"', static_cast<size_t>(line.size() - from));
    return hit ? static_cast<const char *>(hit) - line.data() : -1;
}

// The run of decimal digits at `from`; none when it is empty. Saturates rather than wrapping.
std::optional<qint64> digitsAt(QByteArrayView line, qsizetype from)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    qsizetype i = from;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const int d = line[i] - '0';
        // The test comes before the multiplication, so nothing overflows. Once the value is at the
        // maximum, further digits leave it there.
        value = value > (max - d) / 10 ? max : value * 10 + d;
    }
    if (i == from)
        return std::nullopt;
    return value;
}

constexpr Marker mTypeOpen = marker("\"type\":\"");

// The letters that follow the opening quote of a marker.
inline bool opensMarker(char c) { return c == 't' || c == 'c' || c == 'i' || c == 'o'; }

// Calls f with the offset of every double quote of the line that a marker's letter follows, in
// order: sixteen bytes at a time where the processor has SSE2.
template<typename F>
void forEachQuote(QByteArrayView line, F f)
{
    const char *p = line.data();
    const qsizetype n = line.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i t = _mm_set1_epi8('t'), c = _mm_set1_epi8('c'), id = _mm_set1_epi8('i'), o = _mm_set1_epi8('o');
    // Each round loads sixteen bytes at i and sixteen at i + 1, so seventeen must remain. A
    // 40-byte line takes rounds at 0 and 16 and leaves the bytes from 32 on to the plain loop.
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        const __m128i letter = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, t), _mm_cmpeq_epi8(next, c)),
                                            _mm_or_si128(_mm_cmpeq_epi8(next, id), _mm_cmpeq_epi8(next, o)));
        // Bit k is set when byte i + k is a quote and the byte after it is one of the four
        // letters.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, quote), letter)));
        while (mask) {
            f(i + __builtin_ctz(mask));
            // Clears the lowest set bit. Taking the lowest first keeps the offsets ascending,
            // which the first-match rules in Marks rely on.
            mask &= mask - 1;
        }
    }
#endif
    // Handles the tail, or the whole line without SSE2. A quote in the last position is passed
    // over, since no letter can follow it.
    for (; i + 1 < n; ++i)
        if (p[i] == '"' && opensMarker(p[i + 1]))
            f(i);
}

// Where the line's markers are, found in one pass: every marker that begins with a quote
// begins at one of the line's quotes, so checking there finds exactly what a substring search
// of each marker would find.
struct Marks {
    // Offsets of first matches, pointing at the opening quote; -1 means not found.
    qsizetype timestamp = -1;
    qsizetype cwd = -1;
    qsizetype messageID = -1;
    qsizetype outputTokens = -1;
    qsizetype totalUsage = -1;
    // The first output token count after the total usage marker. When a line lists the running
    // total and then the last turn's usage, this picks the total's figure.
    qsizetype tokensAfterUsage = -1;
    qint64 toolUses = 0;
    bool user = false, meta = false, sidechain = false, toolResult = false, assistant = false;
    bool userMessage = false, functionCall = false;
    bool apiRequest = false, system = false, apiErrorMessage = false, codexAnswer = false;

    explicit Marks(QByteArrayView line)
    {
        const char *base = line.data();
        const qsizetype n = line.size();
        qsizetype toolUseEnd = 0;
        forEachQuote(line, [&](qsizetype q) {
            if (q + 1 >= n)
                return;
            const char *s = base + q;
            const qsizetype rest = n - q;
            // The length is tested first so that a marker cut off by the line's end is not read
            // past it.
            const auto at = [&](Marker m) { return size_t(rest) >= m.size && std::memcmp(s, m.text, m.size) == 0; };
            switch (s[1]) {
            case 't':
                // The opening shared by the type markers is tested first, so other quotes skip the
                // long chain below.
                if (at(mTypeOpen)) {
                    if (at(mUser))
                        user = true;
                    else if (at(mAssistant))
                        assistant = true;
                    else if (at(mToolUse)) {
                        // Non-overlapping, as a search resuming after each match counts.
                        if (q >= toolUseEnd) {
                            ++toolUses;
                            toolUseEnd = q + qsizetype(mToolUse.size);
                        }
                    } else if (at(mUserMessage) || at(mUserMessageCamel))
                        userMessage = true;
                    else if (at(mFunctionCall) || at(mCustomToolCall))
                        functionCall = true;
                    else if (at(mApiRequest))
                        apiRequest = true;
                    else if (at(mSystem))
                        system = true;
                    else if (at(mAgentMessage) || at(mAgentReasoning) || at(mReasoning) || at(mTokenCount)
                             || at(mLocalShellCall) || at(mWebSearchCall))
                        codexAnswer = true;
                } else if (timestamp < 0 && at(mTimestamp))
                    timestamp = q;
                else if (at(mToolResult))
                    toolResult = true;
                else if (totalUsage < 0 && at(mTotalUsage))
                    totalUsage = q;
                break;
            case 'c':
                if (cwd < 0 && at(mCwd))
                    cwd = q;
                break;
            case 'i':
                if (at(mMeta))
                    meta = true;
                else if (at(mSidechain))
                    sidechain = true;
                else if (messageID < 0 && at(mMessageID))
                    messageID = q;
                else if (at(mApiErrorMessage))
                    apiErrorMessage = true;
                break;
            case 'o':
                if (at(mOutputTokens)) {
                    if (outputTokens < 0)
                        outputTokens = q;
                    // Needs the offsets in ascending order: the usage marker has been recorded by
                    // the time a token count behind it turns up.
                    if (tokensAfterUsage < 0 && totalUsage >= 0 && q >= totalUsage + qsizetype(mTotalUsage.size))
                        tokensAfterUsage = q;
                }
                break;
            default:
                break;
            }
        });
    }
};

// The running state of one transcript. Lines must arrive in file order, because turns and the
// first prompt depend on it.
struct Scan {
    Kind kind = Kind::other;
    ShippedFileStats stats;
    std::vector<double> timestamps;
    // Codex reports a running total, so the largest one seen is kept, not a sum.
    qint64 codexMax = 0;
    // The set answers whether a message was counted; the list holds the same ids in counting
    // order, so that the newest can be remembered.
    QSet<QByteArray> counted;
    QList<QByteArray> recent;

    // What a line is to the turns: a prompt opens one, an answer makes it agent work, a
    // failed request counts for nothing, anything else belongs to the turn it falls in.
    enum class Role { prompt, answer, failure, other };

    Role role(QByteArrayView l, const Marks &m) const
    {
        if (kind == Kind::claude) {
            if (isClaudePrompt(l, m))
                return Role::prompt;
            // The substring search runs only for system lines, the only ones where it can change
            // the outcome.
            if (m.apiRequest || (m.system && has(l, mApiError)))
                return Role::failure;
            // The message's model stands near the line's start, before its content.
            if (m.assistant)
                return m.apiErrorMessage || has(l.first(std::min<qsizetype>(l.size(), modelWithin)), mSynthetic)
                    ? Role::failure
                    : Role::answer;
            return Role::other;
        }
        if (m.userMessage)
            return Role::prompt;
        return m.functionCall || m.codexAnswer ? Role::answer : Role::other;
    }

    static bool isClaudePrompt(QByteArrayView l, const Marks &m)
    {
        // Lines of type user also carry tool results, meta entries and sidechain messages, none of
        // which is a prompt. The flags already gathered come first, so most of those lines avoid
        // the two searches.
        return m.user && !m.meta && !m.sidechain && !m.toolResult && !has(l, mToolUseResult) && !has(l, mLocalStdout);
    }

    void moment(const std::optional<double> &t, Role r)
    {
        // An unknown kind has no turns, so its times are kept as they come.
        if (kind == Kind::other) {
            if (t)
                timestamps.push_back(*t);
            return;
        }
        // A prompt at 100, another line at 130, a failure at 140 and an answer at 160 first leave
        // 100 and 130 pending. The answer then moves both to the timestamps and adds its own 160,
        // while 140 is recorded nowhere.
        switch (r) {
        // Returns before any state changes: a failure neither opens nor ends a turn.
        case Role::failure:
            return;
        case Role::prompt:
            // A turn that never got an answer leaves nothing.
            stats.pendingMoments.clear();
            stats.turnAnswered = false;
            break;
        case Role::answer:
            // Set before the time is stored below, so the answer's own moment counts as work at
            // once.
            stats.turnAnswered = true;
            timestamps.insert(timestamps.end(), stats.pendingMoments.begin(), stats.pendingMoments.end());
            stats.pendingMoments.clear();
            break;
        case Role::other:
            break;
        }
        if (t)
            (stats.turnAnswered ? timestamps : stats.pendingMoments).push_back(*t);
    }

    void line(QByteArrayView l)
    {
        // Anything that does not start like a JSON object is ignored, blank lines included.
        if (l.isEmpty() || l[0] != '{')
            return;
        const Marks m(l);
        // Stays empty when the line has no timestamp; the line can still add to the counts.
        std::optional<double> t;
        if (m.timestamp >= 0)
            t = parseISOTimestamp(l.sliced(m.timestamp + qsizetype(mTimestamp.size)));
        const Role r = kind == Kind::other ? Role::other : role(l, m);
        // Only the first prompt is examined, so this must run before the kind's own method raises
        // the prompt count. In a resumed scan the count and the flag carry over, so later prompts
        // are not tested again.
        if (r == Role::prompt && stats.prompts == 0 && RevozevSessionMarks::lineHoldsOrchestratorPrompt(l))
            stats.orchestrated = true;
        moment(t, r);
        // The first folder wins. If the value's closing quote is missing, the field stays empty
        // and a later line can fill it.
        if (!stats.cwd && m.cwd >= 0) {
            const qsizetype from = m.cwd + qsizetype(mCwd.size);
            const qsizetype quote = findQuote(l, from);
            if (quote >= 0)
                stats.cwd = QString::fromUtf8(l.sliced(from, quote - from));
        }
        if (kind == Kind::claude)
            claude(l, m);
        else if (kind == Kind::codex)
            codex(l, m);
    }

    void claude(QByteArrayView l, const Marks &m)
    {
        if (isClaudePrompt(l, m))
            ++stats.prompts;
        if (!m.assistant)
            return;
        // Added before the id is looked at: one message may span several lines, each with tool
        // uses of its own, while its tokens count once.
        stats.toolCalls += m.toolUses;
        if (m.messageID < 0)
            return;
        const qsizetype idFrom = m.messageID + qsizetype(mMessageID.size);
        const qsizetype idEnd = findQuote(l, idFrom);
        if (idEnd < 0)
            return;
        const QByteArrayView id = l.sliced(idFrom, idEnd - idFrom);
        // Every message counted in this file, not just the last: lines of two messages may
        // interleave (A, B, A) and A's tokens must not count twice.
        if (counted.contains(QByteArray::fromRawData(id.data(), id.size())))
            return;
        // The id is not recorded until its tokens were read, so a line without a token count
        // leaves the message open for a later one.
        if (m.outputTokens < 0)
            return;
        const auto tokens = digitsAt(l, m.outputTokens + qsizetype(mOutputTokens.size));
        if (!tokens)
            return;
        stats.outputTokens += *tokens;
        // The set and the list outlive the line's buffer and need their own copy; the lookup above
        // only wraps the bytes.
        const QByteArray owned = id.toByteArray();
        counted.insert(owned);
        recent.append(owned);
    }

    void codex(QByteArrayView l, const Marks &m)
    {
        if (m.userMessage)
            ++stats.prompts;
        // Raises the count by one per line, however many call markers the line holds.
        if (m.functionCall)
            ++stats.toolCalls;
        if (m.tokensAfterUsage < 0)
            return;
        // Totals of 120, 300 and 300 leave 300; a smaller later total changes nothing.
        if (const auto total = digitsAt(l, m.tokensAfterUsage + qsizetype(mOutputTokens.size)); total && *total > codexMax)
            codexMax = *total;
    }

    ShippedScanResult finish(std::vector<ShippedInterval> earlier)
    {
        // Replaces the value carried over from a resumed scan, which already went into codexMax as
        // its starting point.
        if (kind == Kind::codex)
            stats.outputTokens = codexMax;
        std::vector<ShippedInterval> fresh = mergeIntervals(std::move(timestamps), mergeGap);
        earlier.insert(earlier.end(), fresh.begin(), fresh.end());
        // Merging old and new together joins work that went on across two scans: an earlier
        // interval and a fresh one no further apart than the gap become one.
        stats.intervals = mergeIntervalList(std::move(earlier), mergeGap);
        // New ids are appended at the end, so cutting from the front drops the oldest.
        if (recent.size() > rememberedMessageIDs)
            recent = recent.sliced(recent.size() - rememberedMessageIDs);
        // Moves the state out, so nothing useful is left for a second call.
        return {std::move(stats), std::move(recent)};
    }
};

Scan start(const QString &kind, const std::optional<ShippedFileStats> &resuming, const QList<QByteArray> &ids,
           std::vector<ShippedInterval> *earlier)
{
    // The initialisers are positional and must follow the order of the fields in Scan.
    Scan s{kind == QLatin1String("claude") ? Kind::claude
           : kind == QLatin1String("codex") ? Kind::codex
                                            : Kind::other,
           {}, {}, 0, {}, {}};
    // The earlier intervals are set aside for the final merge, and the other statistics continue
    // from where they stood.
    if (resuming) {
        s.stats = *resuming;
        *earlier = std::move(s.stats.intervals);
        s.stats.intervals.clear();
        s.codexMax = resuming->outputTokens;
    } else {
        s.stats.kind = kind;
    }
    s.recent = ids;
    // Seeding the set keeps messages counted by the previous scan from being counted again.
    for (const QByteArray &id : ids)
        s.counted.insert(id);
    return s;
}

} // namespace

ShippedFileStats aggregate(std::span<const QByteArrayView> lines, const QString &kind)
{
    // A fresh scan without remembered ids; the ids it collects are dropped.
    return aggregate(lines, kind, std::nullopt, {}).stats;
}

ShippedScanResult aggregate(std::span<const QByteArrayView> lines, const QString &kind,
                            const std::optional<ShippedFileStats> &resuming,
                            const QList<QByteArray> &claudeMessageIDs)
{
    std::vector<ShippedInterval> earlier;
    Scan s = start(kind, resuming, claudeMessageIDs, &earlier);
    for (QByteArrayView l : lines)
        s.line(l);
    return s.finish(std::move(earlier));
}

// Defined here so that Scan stays private to the implementation.
struct Scanner::State {
    Scan scan;
    std::vector<ShippedInterval> earlier;
};

Scanner::Scanner(const QString &kind, const std::optional<ShippedFileStats> &resuming,
                 const QList<QByteArray> &claudeMessageIDs)
    : m_state(std::make_unique<State>())
{
    m_state->scan = start(kind, resuming, claudeMessageIDs, &m_state->earlier);
}

// Defaulted here and not in the class, because destroying the owned state needs its complete type.
// A moved-from scanner has no state and must not scan or finish.
Scanner::~Scanner() = default;
Scanner::Scanner(Scanner &&) noexcept = default;
Scanner &Scanner::operator=(Scanner &&) noexcept = default;

void Scanner::scanLine(QByteArrayView line)
{
    // Removes the rest of a CRLF ending, as the caller splits at the line feed alone.
    if (line.endsWith('\r'))
        line.chop(1);
    m_state->scan.line(line);
}

qsizetype Scanner::scanCompleteLines(QByteArrayView block)
{
    const char *base = block.data();
    const char *p = base;
    const char *end = base + block.size();
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl)
            break;
        scanLine(QByteArrayView(p, nl - p));
        p = nl + 1;
    }
    // The number of bytes used up, through the last line feed. "ab\ncd" gives 3, and the caller
    // must offer "cd" again once the rest of that line has arrived; without any line feed the
    // result is 0.
    return p - base;
}

// Call once, after the last line, since both the scan and the earlier intervals are moved from.
ShippedScanResult Scanner::finish()
{
    return m_state->scan.finish(std::move(m_state->earlier));
}

ShippedScanResult aggregateText(QByteArrayView text, const QString &kind,
                                const std::optional<ShippedFileStats> &resuming,
                                const QList<QByteArray> &claudeMessageIDs)
{
    Scanner scanner(kind, resuming, claudeMessageIDs);
    const qsizetype done = scanner.scanCompleteLines(text);
    // No more text can follow, so a last line without a line feed is taken as complete.
    if (done < text.size())
        scanner.scanLine(text.sliced(done));
    return scanner.finish();
}

std::vector<ShippedInterval> mergeIntervals(std::vector<double> timestamps, double gap)
{
    std::vector<ShippedInterval> out;
    if (timestamps.empty())
        return out;
    // Times may arrive out of order, and comparing each one only with the current end works just
    // for sorted input.
    std::sort(timestamps.begin(), timestamps.end());
    ShippedInterval current{timestamps.front(), timestamps.front()};
    for (size_t i = 1; i < timestamps.size(); ++i) {
        const double t = timestamps[i];
        // A distance equal to the gap still joins. With a gap of 5, the times 10, 12 and 30 give
        // [10, 12] and [30, 30].
        if (t - current.end <= gap) {
            current.end = t;
        } else {
            out.push_back(current);
            current = {t, t};
        }
    }
    out.push_back(current);
    return out;
}

std::vector<ShippedInterval> mergeIntervalList(std::vector<ShippedInterval> intervals, double gap)
{
    std::vector<ShippedInterval> out;
    if (intervals.empty())
        return out;
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const ShippedInterval &a, const ShippedInterval &b) { return a.start < b.start; });
    out.push_back(intervals.front());
    for (size_t i = 1; i < intervals.size(); ++i) {
        // Taken anew in each round, because appending to the vector may move its elements.
        ShippedInterval &current = out.back();
        // The larger end is kept because an interval can lie inside the one before: [0, 100] and
        // [10, 20] stay [0, 100].
        if (intervals[i].start - current.end <= gap)
            current.end = std::max(current.end, intervals[i].end);
        else
            out.push_back(intervals[i]);
    }
    return out;
}

} // namespace kavrit::ShippedScan
