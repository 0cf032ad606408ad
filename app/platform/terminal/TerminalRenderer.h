#pragma once

#include "app/platform/terminal/TerminalScreen.h"
#include "app/platform/terminal/TerminalSearch.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <optional>
#include <unordered_map>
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

// Draws rows of a TerminalScreen on a fixed grid. Glyphs are looked up once per
// character and style (fallback fonts found through Qt's font matching are cached too)
// and drawn as glyph runs at cell positions, batched by font and colour.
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
        int cursorRow = 0;  // display row
        int cursorColumn = 0;
        TerminalCursorShape cursorShape = TerminalCursorShape::Block;
        // [start, end) in stable positions, normalised (start before end)
        std::optional<TerminalMatch> selection;
        std::vector<TerminalMatch> matches;
        std::optional<TerminalMatch> currentMatch;
    };

    // Paints display rows [rowBegin, rowEnd) with (0, 0) at the grid's top left corner.
    void paint(QPainter &painter, const Frame &frame, int rowBegin, int rowEnd);

private:
    struct GlyphRef {
        int font = -1;
        quint32 glyph = 0;
    };
    struct Batch {
        int font;
        QRgb color;
        std::vector<quint32> glyphs;
        std::vector<QPointF> positions;
    };

    GlyphRef glyphFor(char32_t c, int style);
    GlyphRef lookupGlyph(char32_t c, int style);
    int fontIndexFor(const QRawFont &raw);
    QRgb resolve(quint32 color, bool foreground) const;
    void addGlyph(int font, QRgb color, quint32 glyph, QPointF position);
    void flushBatches(QPainter &painter);

    std::array<QFont, 4> m_fonts; // regular, bold, italic, bold italic
    std::vector<QRawFont> m_rawFonts;
    std::array<std::array<GlyphRef, 128>, 4> m_ascii{};
    std::array<bool, 4> m_asciiReady{};
    QHash<quint64, GlyphRef> m_glyphs;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    qreal m_underlinePos = 2;
    qreal m_lineWidth = 1;
    qreal m_strikePos = 4;
    TerminalColors m_colors;

    std::vector<Batch> m_batches;
    std::unordered_map<quint64, size_t> m_batchIndex;
    std::vector<TerminalScreen::RenderCell> m_cells;
};

} // namespace kavrit::platform
