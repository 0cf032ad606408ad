#pragma once

#include "core/shell/SessionModels.h"

#include <QString>

namespace kavrit {

namespace SessionKinds {
// The product name of a built-in agent; localised for shell, service and custom.
QString displayName(SessionKind kind);
} // namespace SessionKinds

// The one localised word for a session status, the same in every view ("Working", "Failed").
QString statusWord(const SessionStatus &status);
// The word; failed carries its exit code ("Failed (exit 127)").
QString statusLabel(const SessionStatus &status);
// The label, and for a failed session the reason in the child's own words after it.
QString statusLabel(const SessionStatus &status, const QString &reason);

} // namespace kavrit
