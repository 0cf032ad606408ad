#include "core/shipped/ShippedScan.h"

#include "core/transcripts/TranscriptText.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string.h>

namespace kavrit::ShippedScan {

namespace {

enum class Kind { claude, codex, other };

struct Marker {
    const char *text;
    size_t size;
};
template<size_t N>
constexpr Marker marker(const char (&s)[N]) { return {s, N - 1}; }

constexpr Marker mTimestamp = marker("\"timestamp\":\"");
constexpr Marker mCwd = marker("\"cwd\":\"");
constexpr Marker mUser = marker("\"type\":\"user\"");
constexpr Marker mMeta = marker("\"isMeta\":true");
constexpr Marker mSidechain = marker("\"isSidechain\":true");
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

// Offset of the first match at or after `from`, or -1. glibc's memmem is the fast search here.
qsizetype find(QByteArrayView line, Marker m, qsizetype from = 0)
{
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
        value = value > (max - d) / 10 ? max : value * 10 + d;
    }
    if (i == from)
        return std::nullopt;
    return value;
}

struct Scan {
    Kind kind;
    ShippedFileStats stats;
    std::vector<double> timestamps;
    qint64 codexMax = 0;
    QSet<QByteArray> counted;
    QList<QByteArray> recent;

    void line(QByteArrayView l)
    {
        if (l.isEmpty() || l[0] != '{')
            return;
        const qsizetype ts = find(l, mTimestamp);
        if (ts >= 0) {
            if (const auto t = parseISOTimestamp(l.sliced(ts + qsizetype(mTimestamp.size))))
                timestamps.push_back(*t);
        }
        if (!stats.cwd) {
            const qsizetype at = find(l, mCwd);
            if (at >= 0) {
                const qsizetype from = at + qsizetype(mCwd.size);
                const qsizetype quote = findQuote(l, from);
                if (quote >= 0)
                    stats.cwd = QString::fromUtf8(l.sliced(from, quote - from));
            }
        }
        if (kind == Kind::claude)
            claude(l);
        else if (kind == Kind::codex)
            codex(l);
    }

    void claude(QByteArrayView l)
    {
        if (has(l, mUser) && !has(l, mMeta) && !has(l, mSidechain) && !has(l, mToolUseResult)
            && !has(l, mToolResult) && !has(l, mLocalStdout))
            ++stats.prompts;
        if (!has(l, mAssistant))
            return;
        for (qsizetype at = find(l, mToolUse); at >= 0; at = find(l, mToolUse, at + qsizetype(mToolUse.size)))
            ++stats.toolCalls;
        const qsizetype idAt = find(l, mMessageID);
        if (idAt < 0)
            return;
        const qsizetype idFrom = idAt + qsizetype(mMessageID.size);
        const qsizetype idEnd = findQuote(l, idFrom);
        if (idEnd < 0)
            return;
        const QByteArrayView id = l.sliced(idFrom, idEnd - idFrom);
        // Every message counted in this file, not just the last: lines of two messages may
        // interleave (A, B, A) and A's tokens must not count twice.
        if (counted.contains(QByteArray::fromRawData(id.data(), id.size())))
            return;
        const qsizetype tokensAt = find(l, mOutputTokens);
        if (tokensAt < 0)
            return;
        const auto tokens = digitsAt(l, tokensAt + qsizetype(mOutputTokens.size));
        if (!tokens)
            return;
        stats.outputTokens += *tokens;
        const QByteArray owned = id.toByteArray();
        counted.insert(owned);
        recent.append(owned);
    }

    void codex(QByteArrayView l)
    {
        if (has(l, mUserMessage) || has(l, mUserMessageCamel))
            ++stats.prompts;
        if (has(l, mFunctionCall) || has(l, mCustomToolCall))
            ++stats.toolCalls;
        const qsizetype usage = find(l, mTotalUsage);
        if (usage < 0)
            return;
        const qsizetype tokensAt = find(l, mOutputTokens, usage + qsizetype(mTotalUsage.size));
        if (tokensAt < 0)
            return;
        if (const auto total = digitsAt(l, tokensAt + qsizetype(mOutputTokens.size)); total && *total > codexMax)
            codexMax = *total;
    }

    ShippedScanResult finish(std::vector<ShippedInterval> earlier)
    {
        if (kind == Kind::codex)
            stats.outputTokens = codexMax;
        std::vector<ShippedInterval> fresh = mergeIntervals(std::move(timestamps), mergeGap);
        earlier.insert(earlier.end(), fresh.begin(), fresh.end());
        stats.intervals = mergeIntervalList(std::move(earlier), mergeGap);
        if (recent.size() > rememberedMessageIDs)
            recent = recent.sliced(recent.size() - rememberedMessageIDs);
        return {std::move(stats), std::move(recent)};
    }
};

Scan start(const QString &kind, const std::optional<ShippedFileStats> &resuming, const QList<QByteArray> &ids,
           std::vector<ShippedInterval> *earlier)
{
    Scan s{kind == QLatin1String("claude") ? Kind::claude
           : kind == QLatin1String("codex") ? Kind::codex
                                            : Kind::other,
           {}, {}, 0, {}, {}};
    if (resuming) {
        s.stats = *resuming;
        *earlier = std::move(s.stats.intervals);
        s.stats.intervals.clear();
        s.codexMax = resuming->outputTokens;
    } else {
        s.stats.kind = kind;
    }
    s.recent = ids;
    for (const QByteArray &id : ids)
        s.counted.insert(id);
    return s;
}

} // namespace

ShippedFileStats aggregate(std::span<const QByteArrayView> lines, const QString &kind)
{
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

ShippedScanResult aggregateText(QByteArrayView text, const QString &kind,
                                const std::optional<ShippedFileStats> &resuming,
                                const QList<QByteArray> &claudeMessageIDs)
{
    std::vector<ShippedInterval> earlier;
    Scan s = start(kind, resuming, claudeMessageIDs, &earlier);
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = nl ? nl : end;
        const char *lineEnd = stop > p && stop[-1] == '\r' ? stop - 1 : stop;
        s.line(QByteArrayView(p, lineEnd - p));
        p = nl ? nl + 1 : end;
    }
    return s.finish(std::move(earlier));
}

std::vector<ShippedInterval> mergeIntervals(std::vector<double> timestamps, double gap)
{
    std::vector<ShippedInterval> out;
    if (timestamps.empty())
        return out;
    std::sort(timestamps.begin(), timestamps.end());
    ShippedInterval current{timestamps.front(), timestamps.front()};
    for (size_t i = 1; i < timestamps.size(); ++i) {
        const double t = timestamps[i];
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
        ShippedInterval &current = out.back();
        if (intervals[i].start - current.end <= gap)
            current.end = std::max(current.end, intervals[i].end);
        else
            out.push_back(intervals[i]);
    }
    return out;
}

} // namespace kavrit::ShippedScan
