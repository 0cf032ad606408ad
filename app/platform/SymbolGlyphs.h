#pragma once

#include <QPixmap>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace kavrit::platform {

// The one place where the symbol names the program uses ("terminal", "server.rack", ...)
// become glyphs: ligatures of the Material Icons font (Debian package
// fonts-material-design-icons-iconfont). Without the font a plain outline stands in.
namespace SymbolGlyphs {

// The Material Icons ligature for a symbol name: the table entry, else the name with "."
// written as "_" when the font has that ligature, else "help_outline".
QString materialName(const QString &symbol);

// True when the icon font could be loaded.
bool available();

// The icon font at a pixel size (at least 1).
QFont font(double pixelSize);

// Draws the symbol centred in `rect` with glyph height `pixelSize`.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color,
           double pixelSize);

// The symbol drawn alone on a clear pixmap of `side` × `side` points at twice the pixels, for a
// label.
QPixmap pixmap(const QString &symbol, const QColor &color, double side, double pixelSize);

} // namespace SymbolGlyphs
} // namespace kavrit::platform
