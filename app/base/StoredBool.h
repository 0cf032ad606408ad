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

} // namespace kavrit
