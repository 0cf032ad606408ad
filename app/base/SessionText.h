#pragma once

#include "core/shell/SessionModels.h"

#include <QString>

namespace kavrit {

namespace SessionKinds {
// The product name of a built-in agent; localised for shell, service and custom.
QString displayName(SessionKind kind);
} // namespace SessionKinds

// Localised label of a session status; failed carries its exit code ("Crashed (127)").
QString statusLabel(const SessionStatus &status);
// The label, and for a failed session the reason in the child's own words after it.
QString statusLabel(const SessionStatus &status, const QString &reason);

} // namespace kavrit
