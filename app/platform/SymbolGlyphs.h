#pragma once

#include <QPixmap>

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <stop_token>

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

// The glyphs of the window's first frame, made ahead at the next start. Until the first
// frame is painted the main thread notes every glyph mask it makes (`startNoting`), then
// writes the list once (`saveNoted`, only when it changed). The next start renders that
// list on a thread of its own (`prepareListed`) while the window is built; a glyph the
// main thread needs takes the ready mask, or draws it as usual when it is not ready yet.
//
// The list's file in the cache folder ("first-frame-glyphs").
QString firstFrameList();
// Main thread, before the window paints.
void startNoting();
// Main thread, once the first frame is painted: ends the noting, drops the masks made
// ahead and writes the list to `file` unless it holds it already. True when written.
bool saveNoted(const QString &file);
// Any thread: renders the masks listed in `file` until done, `stop` is requested or the
// first frame is painted. A missing, unreadable or corrupt list renders nothing. Returns
// how many masks it made.
int prepareListed(const QString &file, std::stop_token stop);
// The masks made ahead and not yet dropped.
int readyMaskCount();

} // namespace SymbolGlyphs
} // namespace kavrit::platform
