#pragma once

#include <QString>

#include <optional>

namespace kavrit::ChatStream {

// The one-line control response of the Claude stream-JSON protocol that denies a pending tool
// request with a message; none when the request id is empty.
std::optional<QString> denyTool(const QString &requestID, const QString &message);

} // namespace kavrit::ChatStream
