#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace kavrit {

// A usage or rate limit an agent CLI reported: which agent, when work may resume (when the
// message tells), the message as shown, and how sure the recognition is.
struct RateLimitBlock {
    enum class Provider { claude, codex, gemini };
    enum class Confidence { certain, likely };

    RateLimitBlock() = default;
    // The message is kept in its shown form (whitespace collapsed, at most 240 characters).
    RateLimitBlock(Provider provider, std::optional<QDateTime> resumeAt, const QString &rawMessage,
                   Confidence confidence);

    Provider provider = Provider::claude;
    std::optional<QDateTime> resumeAt;
    QString rawMessage;
    Confidence confidence = Confidence::likely;

    bool operator==(const RateLimitBlock &) const = default;
};

namespace RateLimitSignals {

constexpr qint64 safetyMargin = 90;       // seconds added to every resume date
constexpr qint64 maxHorizon = 604'800;    // a resume date further than 7 days away is ignored

// The limit message an agent printed last in a chunk of terminal output (escape sequences
// allowed). `zone` is the one meant when the message names none.
std::optional<RateLimitBlock> detect(const QString &terminalText, const QDateTime &now, const QTimeZone &zone);
// The latest limit in a JSON-lines transcript (oldest line first) of the given agent.
std::optional<RateLimitBlock> detect(const QStringList &transcriptLines, RateLimitBlock::Provider provider,
                                     const QDateTime &now, const QTimeZone &zone);

// The later of now and the latest of the block's time and the quota reset (each ignored when
// further than the horizon), plus the margin; none without either.
std::optional<QDateTime> resumeDate(const RateLimitBlock &block, const std::optional<QDateTime> &quotaResetsAt,
                                    const QDateTime &now);
// A certain block allows `maxAttempts` automatic resumes, a likely one a single one.
bool shouldAutoResume(const RateLimitBlock &block, int attempts, int maxAttempts);

// Whitespace collapsed to single blanks; beyond 240 characters, the first 239 and "…".
QString truncate(const QString &text);

// The moment a limit lifts, read from a message's free text: an ISO date-time, a Unix time,
// "Oct 9, 5pm", "try again in 2 hours", or "resets at 3:30 PM"; a zone named in the text
// wins over `zone`.
std::optional<QDateTime> resumeTime(const QString &text, const QDateTime &now, const QTimeZone &zone);
// The first ISO 8601 date-time in the text; one without a zone is read in `zone`.
std::optional<QDateTime> isoDate(const QString &text, const QTimeZone &zone);

} // namespace RateLimitSignals

} // namespace kavrit
