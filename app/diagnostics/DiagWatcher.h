#pragma once

namespace kavrit {

// A diagnostic heartbeat for hunting stalls: only when ZQ_DIAG is exactly "1", it writes a
// start line to "kavrit-diag.log" in the per-user runtime folder and ticks every second.
namespace DiagWatcher {
void start();
bool isRunning();
} // namespace DiagWatcher

} // namespace kavrit
