#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace kavrit {

// A Boolean user default: QSettings hands a stored Boolean back as "true"/"false" text once it
// has read it from its file, so both forms count. Anything else (absent, another type, other
// text) gives none.
inline std::optional<bool> storedBool(const QString &key)
{
    const QVariant value = QSettings().value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// "Confirm before closing a session" (on unless turned off): a live session's close, and the
// close of a tab that shows live sessions, ask first.
inline bool confirmsSessionClose()
{
    return storedBool(QStringLiteral("confirmSessionClose")).value_or(true);
}

} // namespace kavrit
