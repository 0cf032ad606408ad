#pragma once

#include <QString>

namespace kavrit {

// Puts the text on the clipboard; an empty text leaves the clipboard as it is.
void copyToPasteboard(const QString &text);

} // namespace kavrit
