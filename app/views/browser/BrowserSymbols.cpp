/*
 * Builds fixed colours and single-pixmap icons on request and keeps no state here; the colour is
 * painted into the pixmap, so a view that wants another colour must ask for a new icon.
 */
#include "app/views/browser/BrowserSymbols.h"

#include "app/platform/SymbolGlyphs.h"

namespace kavrit {

QColor BrowserSymbols::textPrimary() { return QColor::fromRgbF(0.94f, 0.945f, 0.96f); }
QColor BrowserSymbols::textSecondary() { return QColor::fromRgbF(0.58f, 0.6f, 0.65f); }
QColor BrowserSymbols::accent() { return QColor::fromRgbF(0.82f, 0.996f, 0.09f); }
QColor BrowserSymbols::amber() { return QColor::fromRgbF(1.0f, 0.73f, 0.28f); }

QIcon BrowserSymbols::icon(const QString &symbol, const QColor &color)
{
    return QIcon(platform::SymbolGlyphs::pixmap(symbol, color, 16, 13));
}

} // namespace kavrit
