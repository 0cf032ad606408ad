#pragma once

#include "core/shell/SessionModels.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavrit {

// A usage or rate limit an agent CLI reported.
struct RateLimitBlock {
    enum class Confidence { certain, likely };
    SessionKind provider = SessionKind::claude;
    std::optional<QDateTime> resumeAt;   // when the agent says the limit lifts
    QString rawMessage;
    Confidence confidence = Confidence::likely;

    bool operator==(const RateLimitBlock &) const = default;
};

namespace RateLimitSignals {
// The usage-limit message in a chunk of an agent's terminal text (escape sequences already
// removed). A reset time ("resets 3pm", "try again at 5:30 PM", "resets in 2h 10m") makes the
// block certain; `now` is local time and a clock time already past means tomorrow.
std::optional<RateLimitBlock> detect(const QString &text, SessionKind provider, const QDateTime &now);
} // namespace RateLimitSignals

} // namespace kavrit
