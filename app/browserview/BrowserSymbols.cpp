/*
 * Supplies the fixed colours of the browser view and draws a named symbol, in a colour the caller
 * picks, into a 32 by 32 icon.
 */
#include "app/browserview/BrowserSymbols.h"

#include "app/platform/SymbolGlyphs.h"

#include <QPainter>
#include <QPixmap>

namespace kavrit {

QColor BrowserSymbols::textPrimary() { return QColor::fromRgbF(0.94f, 0.945f, 0.96f); }
QColor BrowserSymbols::textSecondary() { return QColor::fromRgbF(0.58f, 0.6f, 0.65f); }
QColor BrowserSymbols::accent() { return QColor::fromRgbF(0.82f, 0.996f, 0.09f); }
QColor BrowserSymbols::amber() { return QColor::fromRgbF(1.0f, 0.73f, 0.28f); }

QIcon BrowserSymbols::icon(const QString &symbol, const QColor &color)
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    platform::SymbolGlyphs::paint(painter, QRectF(0, 0, 32, 32), symbol, color, 26);
    return QIcon(pixmap);
}

} // namespace kavrit
