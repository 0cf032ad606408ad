#pragma once

#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRawFont>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace kavrit::platform {

// Colours the renderer resolves cell colours with.
struct TerminalColors {
    QColor foreground{0xed, 0xee, 0xf2};
    QColor background{0x06, 0x07, 0x08};
    QColor caret{0x61, 0xa6, 0xff};
    QColor selection{0x3a, 0x5f, 0x9a};
    QColor match{0x6b, 0x5a, 0x1e};
    QColor currentMatch{0xd0, 0x8a, 0x1c};
    std::array<QRgb, 256> palette = defaultPalette();

    static std::array<QRgb, 256> defaultPalette(); // xterm's
};

// Draws rows of a TerminalScreen on a fixed grid into an image (the view's frame buffer).
//
// Every glyph is rasterised once per font, style and device pixel ratio into a coverage
// mask the size of its cell (fallback fonts for characters the terminal font lacks come
// from Qt's font matching); a cell is then its background filled and the mask blended in
// its colour, without a QPainter call per glyph. Glyphs are clipped to their cells.
class TerminalRenderer {
public:
    TerminalRenderer();

    void setFont(const QFont &font);
    const QFont &font() const { return m_fonts[0]; }
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }

    TerminalColors &colors() { return m_colors; }
    const TerminalColors &colors() const { return m_colors; }

    struct Frame {
        const TerminalScreen *screen = nullptr;
        int firstLine = 0; // line index shown in display row 0
        bool showCursor = false;
        bool cursorFocused = true;
        int cursorRow = 0; // display row
        int cursorColumn = 0;
        TerminalCursorShape cursorShape = TerminalCursorShape::Block;
        // [start, end) in stable positions, start before end
        std::optional<TerminalMatch> selection;
        std::vector<TerminalMatch> matches;
        std::optional<TerminalMatch> currentMatch;
    };

    // The image size (in device pixels) for a grid, at a device pixel ratio.
    QSize imageSize(int rows, int columns, qreal devicePixelRatio) const;
    // Renders display rows [rowBegin, rowEnd) into `target` (Format_ARGB32_Premultiplied,
    // its device pixel ratio set), whose top left corner is the grid's.
    void render(QImage &target, const Frame &frame, int rowBegin, int rowEnd);

private:
    struct Mask {
        int width = 0;  // device pixels
        int height = 0;
        bool color = false; // colour glyph (emoji): premultiplied ARGB, else coverage
        int inkTop = 0;     // rows outside [inkTop, inkBottom) are empty
        int inkBottom = 0;
        std::vector<quint8> coverage;
        std::vector<QRgb> argb;
    };
    struct GlyphRef {
        int font = -1;
        quint32 glyph = 0;
    };

    // The 256 blends of a foreground over a background, by coverage, in a direct-mapped
    // cache; none (nullptr) for a pair on its first sighting.
    struct RampSlot {
        quint64 key = ~quint64(0);
        quint64 seen = ~quint64(0);
        std::array<quint32, 256> colors;
    };
    static constexpr size_t kRampSlots = 1024;
    const quint32 *rampFor(quint32 fg, quint32 bg);

    GlyphRef glyphFor(char32_t c, int style);
    GlyphRef lookupGlyph(char32_t c, int style);
    int fontIndexFor(const QRawFont &raw);
    const Mask *maskFor(const GlyphRef &glyph, int cells);
    const Mask *clusterMask(const std::u32string &cluster, int style, int cells);
    void rasterize(Mask &mask, int cells, const std::function<void(QPainter &)> &draw);
    void resetCaches();
    QRgb resolve(quint32 color, bool foreground) const;
    int columnX(int col) const;
    int rowY(int row) const;

    std::array<QFont, 4> m_fonts; // regular, bold, italic, bold italic
    std::vector<QRawFont> m_rawFonts;
    std::array<std::array<GlyphRef, 128>, 4> m_ascii{};
    std::array<bool, 4> m_asciiReady{};
    QHash<quint64, GlyphRef> m_glyphs;
    QHash<quint64, int> m_maskIndex;
    QHash<QString, int> m_clusterIndex;
    std::deque<Mask> m_masks; // stable addresses while a frame holds them
    std::array<std::array<const Mask *, 128>, 4> m_asciiMasks{}; // one cell wide, by style
    std::vector<RampSlot> m_rampSlots;
    quint64 m_lastRampKey = ~quint64(0);
    const quint32 *m_lastRamp = nullptr;
    qreal m_dpr = 1;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    qreal m_underlinePos = 2;
    qreal m_lineWidth = 1;
    qreal m_strikePos = 4;
    TerminalColors m_colors;
    std::vector<TerminalScreen::RenderCell> m_cells;
};

} // namespace kavrit::platform
