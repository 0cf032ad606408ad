#pragma once

#include "core/usage/QuotaWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit {

// The Claude plan's windows as the usage endpoint reports them, and its extra usage.
struct ClaudeQuota {
    std::vector<QuotaWindow> windows;   // fixed windows first, then the per-model ones
    bool extraUsageEnabled = false;
    std::optional<double> extraUsageUsed;    // in currency units
    std::optional<double> extraUsageLimit;   // the monthly limit, in currency units
    std::optional<QString> extraUsageCurrency;

    // The endpoint's answer body; none when it is no JSON object or names no window.
    static std::optional<ClaudeQuota> parse(const QByteArray &body);

    bool operator==(const ClaudeQuota &) const = default;
};

// The Codex plan's windows as the CLI last wrote them into a session transcript.
struct CodexQuota {
    std::vector<QuotaWindow> windows;   // primary, then secondary
    std::optional<QString> planType;
    std::optional<QDateTime> capturedAt;   // time stamp of the record they come from

    // The newest record with rate limits among the lines (oldest first); none without one.
    static std::optional<CodexQuota> parseRollout(const QStringList &lines);

    bool operator==(const CodexQuota &) const = default;
};

namespace QuotaTimes {
// An RFC 3339 date-time with seconds and a zone ("Z" or "+hh:mm"); fractional seconds of any
// length are dropped first. None for anything else.
std::optional<QDateTime> resetTime(const QString &text);
// An RFC 3339 date-time that carries fractional seconds; none without them.
std::optional<QDateTime> fractionalTime(const QString &text);
} // namespace QuotaTimes

} // namespace kavrit
