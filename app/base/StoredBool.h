#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace kavrit {

// A Boolean user default, read strictly: only what Kavrit writes counts, a Boolean or
// QSettings' "true"/"false" text once it has read the value back from its file. Anything else
// (absent, another type, "perhaps", "1", "True") gives none; a value that is there but does not
// read is said once in the log.
std::optional<bool> storedBool(const QString &key);

// The switch, `fallback` when it is unset or does not read.
inline bool switchSetting(const QString &key, bool fallback) { return storedBool(key).value_or(fallback); }

// A switch that opens a listener or sends data off the machine: a value that does not read
// is off, whatever the switch's default when unset.
bool outwardSwitch(const QString &key, bool whenUnset = false);

// "Confirm before closing a session" (on unless turned off): a live session's close, and the
// close of a tab that shows live sessions, ask first.
inline bool confirmsSessionClose() { return switchSetting(QStringLiteral("confirmSessionClose"), true); }

} // namespace kavrit
