#include "core/cost/TokenScan.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kavrit::TokenScan {

using CostIndex::FileUsage;

namespace {

constexpr QByteArrayView pAssistant{"\"type\":\"assistant\""};
constexpr QByteArrayView pUsage{"\"usage\":{"};
constexpr QByteArrayView pInputTokens{"\"input_tokens\":"};
constexpr QByteArrayView pOutputTokens{"\"output_tokens\":"};
constexpr QByteArrayView pCacheRead{"\"cache_read_input_tokens\":"};
constexpr QByteArrayView pCacheCreation{"\"cache_creation_input_tokens\":"};
constexpr QByteArrayView pMessageID{"\"id\":\"msg_"};
constexpr QByteArrayView pRequestID{"\"requestId\":\""};
constexpr QByteArrayView pModel{"\"model\":\""};
constexpr QByteArrayView pTimestamp{"\"timestamp\":\""};
constexpr QByteArrayView pCwd{"\"cwd\":\""};
constexpr QByteArrayView pGemini{"\"type\":\"gemini\""};
constexpr QByteArrayView pTokens{"\"tokens\":{"};
constexpr QByteArrayView pID{"\"id\":\""};
constexpr QByteArrayView pCached{"\"cached\":"};
constexpr QByteArrayView pInput{"\"input\":"};
constexpr QByteArrayView pTool{"\"tool\":"};
constexpr QByteArrayView pOutput{"\"output\":"};
constexpr QByteArrayView pThoughts{"\"thoughts\":"};
constexpr QByteArrayView pTotalUsage{"\"total_token_usage\":{"};
constexpr QByteArrayView pCachedInput{"\"cached_input_tokens\":"};
// What the title scan treats as a title line whatever it has found already.
constexpr QByteArrayView pAiTitle{"{\"type\":\"ai-title\""};
constexpr QByteArrayView pSummary{"\"summary\":"};
constexpr QStringView unknownModel{u"unknown"};

// Counts stop at 2^53 - 1 instead of wrapping: an absurd digit run must neither overflow nor
// leave a number the index file cannot hold exactly.
constexpr qint64 countMax = countLimit;

qint64 plus(qint64 a, qint64 b)
{
    return std::clamp(a + b, -countMax, countMax);   // both within the cap, so no overflow
}

qint64 minus(qint64 a, qint64 b)
{
    return std::clamp(a - b, -countMax, countMax);
}

// The C library's substring search: several times faster than QByteArrayView::indexOf over
// the long lines of a transcript.
qsizetype find(QByteArrayView view, QByteArrayView pattern)
{
    // memmem prepares a table for each call: a pattern at the very start (the readers below
    // search from where a walk found it) needs none.
    if (view.startsWith(pattern))
        return 0;
    const void *at = ::memmem(view.data(), size_t(view.size()), pattern.data(), size_t(pattern.size()));
    return at ? qsizetype(static_cast<const char *>(at) - view.data()) : -1;
}

bool contains(QByteArrayView view, QByteArrayView pattern)
{
    return find(view, pattern) >= 0;
}

// The first occurrence of each pattern, all of which begin with a quote, in one walk from
// quote to quote: a single pass over a line instead of one per pattern. Codex lines are few
// keys around long strings (outputs, encrypted reasoning), so the quotes are far apart.
template <size_t N>
std::array<qsizetype, N> findQuoted(QByteArrayView view, const std::array<QByteArrayView, N> &patterns)
{
    std::array<qsizetype, N> at;
    at.fill(-1);
    size_t open = N;
    const char *const begin = view.data();
    const char *const end = begin + view.size();
    for (const char *p = begin; open > 0 && p < end; ++p) {
        p = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!p)
            break;
        if (end - p < 2)
            break;
        for (size_t i = 0; i < N; ++i) {
            const QByteArrayView pattern = patterns[i];
            // Most quotes open some other key: the byte behind them settles it without a call.
            if (at[i] < 0 && p[1] == pattern[1] && end - p >= pattern.size()
                && std::memcmp(p + 2, pattern.data() + 2, size_t(pattern.size() - 2)) == 0) {
                at[i] = p - begin;
                --open;
            }
        }
    }
    return at;
}

bool sameView(QByteArrayView a, QByteArrayView b)
{
    return a.data() == b.data() && a.size() == b.size();
}

// The head first, then the tail when it is another view.
bool containsEither(QByteArrayView head, QByteArrayView tail, QByteArrayView pattern)
{
    return contains(head, pattern) || (!sameView(head, tail) && contains(tail, pattern));
}

std::optional<double> timeOf(QByteArrayView head, QByteArrayView tail)
{
    for (QByteArrayView view : {head, tail}) {
        const qsizetype at = find(view, pTimestamp);
        if (at < 0)
            continue;
        if (const auto t = parseTimestamp(view.sliced(at + pTimestamp.size())))
            return t;
    }
    return std::nullopt;
}

void addToBucket(FileUsage &usage, qint64 day, const TokenUsage &tokens)
{
    const QString key = CostIndex::bucketKey(day, usage.lastModel ? QStringView(*usage.lastModel) : unknownModel);
    TokenUsage &bucket = usage.buckets[key];
    bucket.input = plus(bucket.input, tokens.input);
    bucket.output = plus(bucket.output, tokens.output);
    bucket.cacheRead = plus(bucket.cacheRead, tokens.cacheRead);
    bucket.cacheWrite = plus(bucket.cacheWrite, tokens.cacheWrite);
}

void takeModel(QByteArrayView view, FileUsage &usage)
{
    if (const auto model = textBehind(view, pModel); model && !model->isEmpty())
        usage.lastModel = QString::fromUtf8(*model);
}

// The cumulative totals (input, output, cache read) of a message against what was counted
// of it: records the new totals and adds what grew. A total that fell adds nothing.
void creditIncrease(FileUsage &usage, const TokenUsage &total, TokenUsage &counted, QByteArrayView head,
                    QByteArrayView tail, DayClock &clock)
{
    const TokenUsage increase{minus(total.input, counted.input), minus(total.output, counted.output),
                              minus(total.cacheRead, counted.cacheRead), 0};
    counted = total;
    if (increase.input <= 0 && increase.output <= 0 && increase.cacheRead <= 0)
        return;
    const auto t = timeOf(head, tail);
    if (!t)
        return;
    addToBucket(usage, clock.dayNumber(*t),
                {std::max<qint64>(0, increase.input), std::max<qint64>(0, increase.output),
                 std::max<qint64>(0, increase.cacheRead), 0});
}

// The first and last `lineEndChars` user-perceived characters of a long line, as UTF-8.
std::pair<QByteArray, QByteArray> lineEnds(QByteArrayView line)
{
    const QString text = QString::fromUtf8(line);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype headEnd = text.size();
    finder.toStart();
    for (qsizetype n = 0; n < lineEndChars; ++n)
        if (finder.toNextBoundary() < 0)
            break;
    if (finder.position() >= 0 && finder.position() < text.size())
        headEnd = finder.position();
    qsizetype tailStart = 0;
    finder.toEnd();
    for (qsizetype n = 0; n < lineEndChars; ++n)
        if (finder.toPreviousBoundary() < 0)
            break;
    if (finder.position() > 0)
        tailStart = finder.position();
    return {QStringView(text).first(headEnd).toUtf8(), QStringView(text).sliced(tailStart).toUtf8()};
}

std::optional<SessionHistory::Provider> providerOf(QStringView kind)
{
    if (kind == u"claude")
        return SessionHistory::Provider::claude;
    if (kind == u"codex")
        return SessionHistory::Provider::codex;
    if (kind == u"gemini")
        return SessionHistory::Provider::gemini;
    return std::nullopt;
}

} // namespace

DayClock::DayClock(QTimeZone zone) : m_zone(std::move(zone)) {}

qint64 DayClock::dayNumber(double secondsSince1970)
{
    const qint64 slot = qint64(std::floor(secondsSince1970 / 900.0));
    if (slot != m_slot) {
        m_slot = slot;
        m_offset = m_zone.isValid() ? m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(slot * 900, Qt::UTC))
                                    : 0;
    }
    return qint64(std::floor((secondsSince1970 + m_offset) / 86400.0));
}

qint64 dayNumber(double secondsSince1970, const QTimeZone &zone)
{
    return DayClock(zone).dayNumber(secondsSince1970);
}

qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    if (month <= 2)
        year -= 1;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 mp = month > 2 ? month - 3 : month + 9;
    const qint64 doy = (153 * mp + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<double> parseTimestamp(QByteArrayView at)
{
    if (at.size() < 19)
        return std::nullopt;
    const auto digits = [&](qsizetype from, qsizetype count) -> std::optional<qint64> {
        qint64 value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char c = at[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return double(daysFromCivil(*year, *month, *day)) * 86400.0 + double(*hour * 3600 + *minute * 60 + *second);
}

std::optional<QByteArrayView> balancedObject(QByteArrayView view, QByteArrayView pattern)
{
    const qsizetype at = find(view, pattern);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + pattern.size();
    if (start >= view.size())
        return std::nullopt;
    int depth = 1;
    bool inString = false, escaped = false;
    for (qsizetype i = start; i < view.size(); ++i) {
        const char c = view[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (inString) {
            if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return view.sliced(start, i - start);
        }
    }
    return std::nullopt;
}

qint64 countBehind(QByteArrayView view, QByteArrayView pattern)
{
    const qsizetype at = find(view, pattern);
    if (at < 0)
        return 0;
    qint64 value = 0;
    for (qsizetype i = at + pattern.size(); i < view.size(); ++i) {
        const char c = view[i];
        if (c < '0' || c > '9')
            break;
        if (value > (countMax - (c - '0')) / 10)
            return countMax;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<QByteArrayView> textBehind(QByteArrayView view, QByteArrayView pattern)
{
    const qsizetype at = find(view, pattern);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + pattern.size();
    const qsizetype quote = view.indexOf('"', start);
    if (quote < 0)
        return std::nullopt;
    return view.sliced(start, quote - start);
}

quint64 messageKey(QByteArrayView messageID, QByteArrayView requestID)
{
    quint64 hash = 14695981039346656037ull;
    const auto mix = [&hash](QByteArrayView bytes) {
        for (const char c : bytes) {
            hash ^= quint8(c);
            hash *= 1099511628211ull;
        }
    };
    mix(messageID);
    mix(QByteArrayView("\0", 1));   // "ab"+"c" and "a"+"bc" apart
    mix(requestID);
    return hash;
}

void scanClaudeLine(QByteArrayView head, QByteArrayView tail, FileUsage &usage, DayClock &clock)
{
    if (!usage.startedAt)
        usage.startedAt = timeOf(head, tail);
    // The CLI writes the record type after the message, so a long line may hold it in its tail.
    if (!containsEither(head, tail, pAssistant))
        return;
    auto object = balancedObject(head, pUsage);
    const bool usageInTail = !object;
    if (!object)
        object = balancedObject(tail, pUsage);
    if (!object)
        return;
    const TokenUsage tokens{countBehind(*object, pInputTokens), countBehind(*object, pOutputTokens),
                            countBehind(*object, pCacheRead), countBehind(*object, pCacheCreation)};
    if (tokens.isZero())
        return;
    // The CLI writes one line per content block of a message, each with the message's usage.
    const auto id = textBehind(head, pMessageID);
    if (id && !id->isEmpty()) {
        QString messageID = QString::fromUtf8(*id);
        if (usage.lastMessageID == messageID)
            return;
        usage.lastMessageID = std::move(messageID);
    }
    takeModel(head, usage);
    const auto t = timeOf(head, tail);
    if (!t)
        return;
    if (id && !id->isEmpty()) {
        // The CLI writes the request id right behind the message, whose usage closes it: seek
        // it there first, then in the head, then in the tail.
        const QByteArrayView holder = usageInTail ? tail : head;
        const qsizetype behind = object->data() + object->size() - holder.data();
        auto request = textBehind(holder.sliced(behind), pRequestID);
        if (!request)
            request = textBehind(head, pRequestID);
        if (!request && !sameView(head, tail))
            request = textBehind(tail, pRequestID);
        if (request && !request->isEmpty()) {
            const quint64 key = messageKey(*id, *request);
            if (usage.sharedKeys && usage.sharedKeys->contains(key))
                return;   // an older file holds this message and counts it
            if (!usage.messageKeys)
                usage.messageKeys.emplace();
            usage.messageKeys->insert(key);
        }
    }
    addToBucket(usage, clock.dayNumber(*t), tokens);
}

void scanGeminiLine(QByteArrayView head, QByteArrayView tail, FileUsage &usage, DayClock &clock)
{
    if (!contains(head, pGemini))
        return;
    auto object = balancedObject(head, pTokens);
    if (!object)
        object = balancedObject(tail, pTokens);
    if (!object)
        return;
    const auto id = textBehind(head, pID);
    if (!id || id->isEmpty())
        return;
    if (const auto model = textBehind(head, pModel); model && !model->isEmpty())
        usage.lastModel = QString::fromUtf8(*model);
    else
        takeModel(tail, usage);
    const qint64 cached = countBehind(*object, pCached);
    const TokenUsage total{std::max<qint64>(0, minus(plus(countBehind(*object, pInput), countBehind(*object, pTool)), cached)),
                           plus(countBehind(*object, pOutput), countBehind(*object, pThoughts)), cached, 0};
    if (!usage.geminiCredited)
        usage.geminiCredited.emplace();
    // A message is written again as it streams; only what grew since is new.
    TokenUsage &counted = (*usage.geminiCredited)[QString::fromUtf8(*id)];
    creditIncrease(usage, total, counted, head, tail, clock);
}

void scanCodexLine(QByteArrayView head, QByteArrayView tail, FileUsage &usage, DayClock &clock)
{
    const auto [model, totals] = findQuoted<2>(head, {pModel, pTotalUsage});
    if (model >= 0)
        takeModel(head.sliced(model), usage);
    if (totals < 0)
        return;
    const auto object = balancedObject(head.sliced(totals), pTotalUsage);
    if (!object)
        return;
    const qint64 cached = countBehind(*object, pCachedInput);
    const TokenUsage total{std::max<qint64>(0, minus(countBehind(*object, pInputTokens), cached)),
                           countBehind(*object, pOutputTokens), cached, 0};
    // The session's running total: what grew since the last one is this turn's.
    TokenUsage counted = usage.codexTotal.value_or(TokenUsage{});
    creditIncrease(usage, total, counted, head, tail, clock);
    usage.codexTotal = counted;
}

FileUsage scanTranscript(QByteArrayView text, QStringView kind, std::optional<FileUsage> seed, const QTimeZone &zone)
{
    FileUsage usage = seed ? std::move(*seed) : CostIndex::freshUsage(kind.toString());
    SessionHistory::TitleScan title = usage.title.value_or(SessionHistory::TitleScan{});
    const auto provider = providerOf(kind);
    const auto scanner = kind == u"claude" ? &scanClaudeLine : kind == u"gemini" ? &scanGeminiLine : &scanCodexLine;
    // Present even when empty: an entry without it was written before the keys were kept.
    if (kind == u"claude" && !usage.messageKeys)
        usage.messageKeys.emplace();
    DayClock clock(zone);
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(from, end - from);
        from = end + 1;
        if (line.isEmpty() || line.front() != '{')
            continue;
        if (provider) {
            // The title scan decides for itself; skip the decoding where it would look no further.
            const bool open = !title.firstPrompt && title.probes < SessionHistory::titleProbeLimit;
            const bool titleLine = (*provider == SessionHistory::Provider::claude && line.startsWith(pAiTitle))
                || (*provider == SessionHistory::Provider::gemini && contains(line, pSummary));
            if (open || titleLine)
                SessionHistory::absorbTitle(QString::fromUtf8(line), *provider, title);
        }
        QByteArray headBytes, tailBytes;
        QByteArrayView head = line, tail = line;
        if (line.size() > longLineBytes) {
            std::tie(headBytes, tailBytes) = lineEnds(line);
            head = headBytes;
            tail = tailBytes;
        }
        if (!usage.cwd)
            if (const auto cwd = textBehind(head, pCwd); cwd && !cwd->isEmpty())
                usage.cwd = QString::fromUtf8(*cwd);
        scanner(head, tail, usage, clock);
    }
    usage.title = title;
    return usage;
}

qsizetype wholeLinesLength(QByteArrayView text)
{
    return text.lastIndexOf('\n') + 1;
}

} // namespace kavrit::TokenScan
