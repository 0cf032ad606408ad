#pragma once

#include <QString>

#include <optional>

namespace kavrit {

// What the session learns from following its agent's transcript file; the store only reads
// the bound file.
struct SessionTelemetry {
    std::optional<QString> boundURL;   // path of the transcript file the session follows

    bool operator==(const SessionTelemetry &) const = default;
};

} // namespace kavrit
