#pragma once

#include "core/cost/CostIndex.h"

#include <QByteArrayView>
#include <QTimeZone>

#include <limits>
#include <optional>

// Turns a transcript's lines into token counts per local day and model without parsing JSON:
// each line is searched for fixed patterns and the numbers, texts and times behind them are
// read in place, on the UTF-8 bytes. Every pattern, structural character and digit is ASCII,
// which never occurs inside a multi-byte sequence, so a byte search finds what a character
// search would.
namespace kavrit::TokenScan {

// A line longer than this is searched only in its first and last `lineEndChars` characters.
inline constexpr qsizetype longLineBytes = 262144;
inline constexpr qsizetype lineEndChars = 16384;

// Local day numbers in one zone, with the zone's offset remembered per quarter hour (no zone
// changes its offset off a quarter hour), so a long scan asks the zone data rarely.
class DayClock {
public:
    explicit DayClock(QTimeZone zone);
    qint64 dayNumber(double secondsSince1970);

private:
    QTimeZone m_zone;
    qint64 m_slot = std::numeric_limits<qint64>::min();
    int m_offset = 0;
};

// floor((t + the zone's offset at t) / 86,400): days since 1970-01-01 in local time.
qint64 dayNumber(double secondsSince1970, const QTimeZone &zone);
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day);
// "2025-03-01T23:30:00" at fixed positions, read as UTC; the rest is ignored.
std::optional<double> parseTimestamp(QByteArrayView at);

// The inside of the object opened by `pattern` (which ends with "{"), braces in strings and
// behind a backslash not counted; none when it does not close in `view`.
std::optional<QByteArrayView> balancedObject(QByteArrayView view, QByteArrayView pattern);
// Counts read or summed stop here, so the index file holds them exactly.
inline constexpr qint64 countLimit = (qint64(1) << 53) - 1;
// The digits right behind the first `pattern`; 0 when absent or not a digit.
qint64 countBehind(QByteArrayView view, QByteArrayView pattern);
// The text up to the next quote behind the first `pattern`, escapes left as they are.
std::optional<QByteArrayView> textBehind(QByteArrayView view, QByteArrayView pattern);

// A Claude message's key across files: its message id (behind "msg_") with its request id,
// hashed (64-bit FNV-1a, stable across runs and builds) so the index keeps it in 16 digits.
quint64 messageKey(QByteArrayView messageID, QByteArrayView requestID);

void scanClaudeLine(QByteArrayView head, QByteArrayView tail, CostIndex::FileUsage &usage, DayClock &clock);
void scanCodexLine(QByteArrayView head, QByteArrayView tail, CostIndex::FileUsage &usage, DayClock &clock);
void scanGeminiLine(QByteArrayView head, QByteArrayView tail, CostIndex::FileUsage &usage, DayClock &clock);

// Every line of `text` (split on "\n"), continuing `seed` when given, else a fresh usage of
// `kind`. "claude" and "gemini" have their own scanners; any other kind reads as Codex. A
// Claude message whose key is in the seed's `sharedKeys` adds nothing: another file counts it.
// The seed is taken by value: a caller moving it in spares a copy of its maps and sets.
CostIndex::FileUsage scanTranscript(QByteArrayView text, QStringView kind, std::optional<CostIndex::FileUsage> seed,
                                    const QTimeZone &zone);

// The length of the whole lines at the start of `text`: up to and including its last "\n".
qsizetype wholeLinesLength(QByteArrayView text);

} // namespace kavrit::TokenScan
