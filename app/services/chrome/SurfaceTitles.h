#pragma once

#include "core/workspace/SurfaceKind.h"

#include <QString>

namespace kavrit {

// The localised default tab title of a surface kind, looked up when it is shown.
QString defaultTitle(SurfaceKind kind);
// Whether a stored title is that default in one of the languages: it was given, not typed,
// and is shown in the language of the moment.
bool isDefaultTitle(SurfaceKind kind, const QString &title);
// The symbol a surface kind is drawn with (rail rows, the close-tab card).
QString surfaceSymbol(SurfaceKind kind);

} // namespace kavrit
