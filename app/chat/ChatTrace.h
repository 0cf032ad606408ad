#pragma once

#include <QString>

namespace kavrit {

// Appends "HH:mm:ss.SSS <message>" to the chat debug log, but only when that log already
// exists (checked once per run); never creates it. The log lives in the per-user runtime
// folder as "kavrit-chat.log".
void chatTrace(const QString &message);

} // namespace kavrit
