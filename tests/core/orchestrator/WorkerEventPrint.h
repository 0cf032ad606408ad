/*
 * Writes a WorkerEvent as short text for gtest's failure messages, leaving out optional values
 * that are absent and flags that are not set.
 */
#pragma once

#include "core/orchestrator/WorkerStream.h"

#include <ostream>

namespace kavrit {

// Readable failures: gtest finds this by the event's namespace.
inline void PrintTo(const WorkerEvent &event, std::ostream *out)
{
    // Indexed by the kind's integer value: the order must follow WorkerEvent::Kind, and a kind
    // without a name here would read past the array.
    static const char *const kinds[] = {"started", "action", "fileTouched", "text", "finished", "rateLimited", "retrying"};
    *out << kinds[int(event.kind)] << "(" << event.text.toStdString();
    if (event.sessionID)
        *out << " session=" << event.sessionID->toStdString();
    if (event.unreachable)
        *out << " unreachable";
    if (event.continues)
        *out << " continues";
    if (event.kind == WorkerEvent::Kind::finished) {
        *out << " success=" << event.success;
        if (event.costUSD)
            *out << " cost=" << *event.costUSD;
        if (event.tokens)
            *out << " tokens=" << *event.tokens;
    }
    *out << ")";
}

} // namespace kavrit
