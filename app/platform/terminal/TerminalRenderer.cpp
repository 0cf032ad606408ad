/*
 * Paints rows of a terminal screen straight into the memory of a 32-bit premultiplied image. A
 * character becomes a font and glyph number, then a mask rasterized once per size and cached, and
 * the mask is coloured through a table of blends between the cell's foreground and background.
 * render() works row by row: it resolves the colours and masks of the cells, fills the backgrounds
 * that no glyph will paint, then draws glyphs with their lines, and the caret last. The caches
 * depend on the font and the device pixel ratio, so setFont() and a changed ratio in render()
 * empty them.
 */
#include "app/platform/terminal/TerminalRenderer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <functional>

namespace kavrit::platform {

namespace {

// The styles are bits, and their sum is the index into m_fonts and the per-style caches: bold and
// italic together is 3.
constexpr int kStyleBold = 1;
constexpr int kStyleItalic = 2;
// More masks than this (a screen of ever new clusters) and the cache starts again.
constexpr size_t kMaxMasks = 16384;

// The plain average of two colours, used for dim text. qRgb() makes the result opaque even when
// the background is translucent.
QRgb blend(QRgb a, QRgb b)
{
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

// x * a + y * (255 - a), per channel of premultiplied ARGB.
inline quint32 interpolate255(quint32 x, quint32 a, quint32 y)
{
    const quint32 b = 255 - a;
    // Two channels are worked on at once, each with 16 bits of room. Adding t >> 8 and 0x80 before
    // the shift divides by 255 with rounding: x = 200, a = 128, y = 100 gives 38300, and (38300 +
    // 149 + 128) >> 8 is 150.
    quint32 t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    quint32 u = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080);
    u &= 0xff00ff00;
    return u | t;
}

// interpolate255() with nothing to blend in: x * a / 255 per channel, rounded the same way.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    quint32 u = ((x >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080);
    u &= 0xff00ff00;
    return u | t;
}

struct Range {
    int from = 0;
    int to = 0; // exclusive
    bool contains(int col) const { return col >= from && col < to; }
};

std::optional<Range> rangeOn(const TerminalMatch &m, qint64 line, int columns)
{
    if (line < m.start.line || line > m.end.line)
        return std::nullopt;
    Range r;
    r.from = line == m.start.line ? m.start.column : 0;
    r.to = line == m.end.line ? m.end.column : columns;
    if (r.to <= r.from)
        return std::nullopt;
    return r;
}

// The frame buffer as plain memory: QImage::scanLine() checks for sharing on every call.
struct Pixels {
    uchar *bits;
    qsizetype stride;
    int width;
    int height;
    quint32 *line(int y) const { return reinterpret_cast<quint32 *>(bits + y * stride); }
};

// Clips to the image, so callers may pass edges outside it, and overwrites instead of blending, so
// a translucent colour replaces what was there.
void fillRect(const Pixels &image, int x0, int y0, int x1, int y1, quint32 color)
{
    x0 = qMax(0, x0);
    y0 = qMax(0, y0);
    x1 = qMin(image.width, x1);
    y1 = qMin(image.height, y1);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        quint32 *line = image.line(y);
        std::fill(line + x0, line + x1, color);
    }
}

} // namespace

std::array<QRgb, 256> TerminalColors::defaultPalette()
{
    std::array<QRgb, 256> p{};
    const QRgb base16[16] = {
        qRgb(0x00, 0x00, 0x00), qRgb(0xcd, 0x00, 0x00), qRgb(0x00, 0xcd, 0x00), qRgb(0xcd, 0xcd, 0x00),
        qRgb(0x00, 0x00, 0xee), qRgb(0xcd, 0x00, 0xcd), qRgb(0x00, 0xcd, 0xcd), qRgb(0xe5, 0xe5, 0xe5),
        qRgb(0x7f, 0x7f, 0x7f), qRgb(0xff, 0x00, 0x00), qRgb(0x00, 0xff, 0x00), qRgb(0xff, 0xff, 0x00),
        qRgb(0x5c, 0x5c, 0xff), qRgb(0xff, 0x00, 0xff), qRgb(0x00, 0xff, 0xff), qRgb(0xff, 0xff, 0xff),
    };
    for (int i = 0; i < 16; ++i)
        p[size_t(i)] = base16[i];
    // A cube of six levels per channel, red changing slowest. For i = 100 the digits are 2, 4 and
    // 4, so entry 116 is (135, 215, 215).
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        p[size_t(16 + i)] = qRgb(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    // The last 24 entries are greys from 8 to 238 in steps of 10, without black and white.
    for (int i = 0; i < 24; ++i) {
        const int v = 8 + 10 * i;
        p[size_t(232 + i)] = qRgb(v, v, v);
    }
    return p;
}

// Goes through setFont(), so the cell metrics and the four style fonts exist before a caller
// chooses a font.
TerminalRenderer::TerminalRenderer()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(11);
    setFont(font);
}

void TerminalRenderer::setFont(const QFont &font)
{
    QFont base = font;
    // Each glyph is placed on a fixed grid by itself, so spacing that depends on the neighbours
    // has no place here.
    base.setKerning(false);
    base.setStyleStrategy(QFont::PreferAntialias);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    // The first four raw fonts must match the style numbers, because lookupGlyph() uses the style
    // as font index. Fallback fonts are appended behind them later.
    m_rawFonts.clear();
    for (const QFont &f : m_fonts)
        m_rawFonts.push_back(QRawFont::fromFont(f));
    // Cached glyphs hold indexes into the m_rawFonts just rebuilt, and would otherwise point at
    // the wrong font or past the end.
    m_glyphs.clear();
    m_asciiReady.fill(false);
    resetCaches();

    const QFontMetricsF fm(base);
    // At least one pixel, so that a font with broken metrics cannot give cells without a size.
    m_cellWidth = qMax(1, qRound(fm.horizontalAdvance(QLatin1Char('M'))));
    m_cellHeight = qMax(1, qCeil(fm.height()));
    m_ascent = qRound(fm.ascent());
    m_underlinePos = qMax<qreal>(1, fm.underlinePos());
    m_lineWidth = qMax<qreal>(1, fm.lineWidth());
    m_strikePos = fm.strikeOutPos();
}

// m_asciiMasks holds plain pointers into m_masks, so both have to be emptied together. The glyph
// lookups stay, as they do not depend on the pixel ratio.
void TerminalRenderer::resetCaches()
{
    for (auto &styleMasks : m_asciiMasks)
        styleMasks.fill(nullptr);
    m_masks.clear();
    m_maskIndex.clear();
    m_clusterIndex.clear();
}

// Returns the same index for the same font, so glyphs from one fallback font share it. Indexes
// hold until the next setFont().
int TerminalRenderer::fontIndexFor(const QRawFont &raw)
{
    for (size_t i = 0; i < m_rawFonts.size(); ++i) {
        if (m_rawFonts[i] == raw)
            return int(i);
    }
    m_rawFonts.push_back(raw);
    return int(m_rawFonts.size() - 1);
}

TerminalRenderer::GlyphRef TerminalRenderer::lookupGlyph(char32_t c, int style)
{
    GlyphRef ref;
    const QString text = QString::fromUcs4(&c, 1);
    const QRawFont &primary = m_rawFonts[size_t(style)];
    if (primary.isValid() && primary.supportsCharacter(uint(c))) {
        const QList<quint32> glyphs = primary.glyphIndexesForString(text);
        // Glyph 0 is the font's placeholder for a missing character, so it counts as not found.
        if (!glyphs.isEmpty() && glyphs.first() != 0) {
            ref.font = style;
            ref.glyph = glyphs.first();
            return ref;
        }
    }
    // Qt's font matching finds a font that has the character.
    QTextLayout layout(text, m_fonts[size_t(style)]);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (!glyphs.isEmpty() && glyphs.first() != 0) {
            ref.font = fontIndexFor(run.rawFont());
            ref.glyph = glyphs.first();
            break;
        }
    }
    // When no font has the character, the reference is returned as it was constructed; the callers
    // test for font >= 0 before they use it.
    return ref;
}

TerminalRenderer::GlyphRef TerminalRenderer::glyphFor(char32_t c, int style)
{
    if (c < 128) {
        // The whole ASCII table of a style is filled on its first use. Control characters, space
        // and DEL keep an empty reference, as they have nothing to draw.
        if (!m_asciiReady[size_t(style)]) {
            for (char32_t a = 0; a < 128; ++a)
                m_ascii[size_t(style)][a] = a > 0x20 && a != 0x7f ? lookupGlyph(a, style) : GlyphRef{};
            m_asciiReady[size_t(style)] = true;
        }
        return m_ascii[size_t(style)][c];
    }
    // The style sits above the 32 bits of the character: bold U+00E9 has the key 0x1000000E9.
    // Characters without a glyph are stored too, so the slow font search is not repeated for them.
    const quint64 key = (quint64(style) << 32) | c;
    const auto it = m_glyphs.constFind(key);
    if (it != m_glyphs.constEnd())
        return *it;
    const GlyphRef ref = lookupGlyph(c, style);
    m_glyphs.insert(key, ref);
    return ref;
}

// Draws white on transparent and keeps the alpha of each pixel as coverage, so that one mask
// serves all colours. An image that turns out to have colours of its own is kept as pixels
// instead, and its coverage is dropped.
void TerminalRenderer::rasterize(Mask &mask, int cells, const std::function<void(QPainter &)> &draw)
{
    mask.width = qMax(1, qRound(cells * m_cellWidth * m_dpr));
    mask.height = qMax(1, qRound(m_cellHeight * m_dpr));
    QImage image(mask.width, mask.height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_dpr);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&image);
        p.setPen(Qt::white);
        draw(p);
    }
    const size_t n = size_t(mask.width) * size_t(mask.height);
    mask.coverage.assign(n, 0);
    // Starts as an empty range. A glyph without ink keeps inkTop at the height and inkBottom at 0,
    // and drawGlyph() then treats every row as blank.
    mask.inkTop = mask.height;
    mask.inkBottom = 0;
    bool color = false;
    for (int y = 0; y < mask.height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < mask.width; ++x) {
            const QRgb px = line[x];
            const int a = qAlpha(px);
            if (a == 0)
                continue;
            mask.coverage[size_t(y) * size_t(mask.width) + size_t(x)] = quint8(a);
            // In premultiplied white, red, green and blue all equal the alpha; any pixel that
            // differs marks a colour glyph.
            if (qRed(px) != a || qGreen(px) != a || qBlue(px) != a)
                color = true;
            mask.inkTop = qMin(mask.inkTop, y);
            mask.inkBottom = qMax(mask.inkBottom, y + 1);
        }
    }
    // Drawn in white, a plain glyph is grey everywhere; anything else has its own colours.
    if (color) {
        mask.color = true;
        mask.argb.resize(n);
        for (int y = 0; y < mask.height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            std::copy(line, line + mask.width, mask.argb.begin() + std::ptrdiff_t(y) * mask.width);
        }
        mask.coverage.clear();
    }
}

const TerminalRenderer::Mask *TerminalRenderer::maskFor(const GlyphRef &glyph, int cells)
{
    // Font, cell count and glyph number share one key without overlapping: the glyph has the low
    // 32 bits, the cell count (1 or 2) the next 8, and the font the rest.
    const quint64 key = (quint64(quint32(glyph.font)) << 40) | (quint64(cells) << 32) | glyph.glyph;
    const auto it = m_maskIndex.constFind(key);
    if (it != m_maskIndex.constEnd())
        return &m_masks[size_t(*it)];
    Mask mask;
    const QRawFont raw = m_rawFonts[size_t(glyph.font)];
    const quint32 index = glyph.glyph;
    const qreal ascent = m_ascent;
    rasterize(mask, cells, [&](QPainter &p) {
        QGlyphRun run;
        run.setRawFont(raw);
        const QPointF origin(0, ascent);
        // setRawData() does not copy, so index and origin have to live until the run is drawn.
        run.setRawData(&index, &origin, 1);
        p.drawGlyphRun(QPointF(0, 0), run);
    });
    // Earlier pointers into m_masks are still in use when this adds one, so its container must not
    // move its elements as it grows.
    m_masks.push_back(std::move(mask));
    m_maskIndex.insert(key, int(m_masks.size() - 1));
    return &m_masks.back();
}

// The mask of a base character with its marks, drawn as text so that Qt shapes them together. It
// is stored beside the single glyphs in m_masks but has an index of its own.
const TerminalRenderer::Mask *TerminalRenderer::clusterMask(const std::u32string &cluster, int style, int cells)
{
    QString text;
    for (char32_t cp : cluster)
        text.append(QChar::fromUcs4(cp));
    // Style and cell count make one number, 5 to 14, that is different for each pair: bold italic
    // over two cells is 3 * 4 + 2 = 14.
    const QString key = QString::number(style * 4 + cells) + QLatin1Char(':') + text;
    const auto it = m_clusterIndex.constFind(key);
    if (it != m_clusterIndex.constEnd())
        return &m_masks[size_t(*it)];
    Mask mask;
    const QFont font = m_fonts[size_t(style)];
    const qreal ascent = m_ascent;
    rasterize(mask, cells, [&](QPainter &p) {
        p.setFont(font);
        p.drawText(QPointF(0, ascent), text);
    });
    m_masks.push_back(std::move(mask));
    m_clusterIndex.insert(key, int(m_masks.size() - 1));
    return &m_masks.back();
}

// Returns the 256 blends from bg (coverage 0) to fg (coverage 255), or null when the caller should
// blend by itself. The table belongs to a slot that another pair may take over, so the pointer is
// for use before the next call.
const quint32 *TerminalRenderer::rampFor(quint32 fg, quint32 bg)
{
    const quint64 key = (quint64(fg) << 32) | bg;
    if (key == m_lastRampKey)
        return m_lastRamp;
    if (m_rampSlots.empty())
        m_rampSlots.resize(kRampSlots);
    // The multiplication spreads similar colours, and the shift keeps the top 10 bits. The mask
    // after it works as a modulo only if kRampSlots is a power of two.
    RampSlot &slot = m_rampSlots[size_t((key * 0x9e3779b97f4a7c15ULL) >> 54) & (kRampSlots - 1)];
    if (slot.key != key) {
        // A pair seen once (every cell in its own colour) is cheaper blended directly.
        if (slot.seen != key) {
            slot.seen = key;
            return nullptr;
        }
        for (quint32 a = 0; a < 256; ++a)
            slot.colors[a] = interpolate255(fg, a, bg);
        slot.key = key;
    }
    // A slot is refilled only on the way to this line, so the remembered pointer never shows
    // another pair's colours under the old key.
    m_lastRampKey = key;
    m_lastRamp = slot.colors.data();
    return m_lastRamp;
}

QRgb TerminalRenderer::resolve(quint32 color, bool foreground) const
{
    switch (packed::colorKind(color)) {
    case packed::kKindIndexed:
        return m_colors.palette[color & 0xff];
    case packed::kKindRgb:
        return qRgb(int((color >> 16) & 0xff), int((color >> 8) & 0xff), int(color & 0xff));
    default:
        // The foreground is always opaque, while the default background keeps its alpha, so it can
        // be translucent.
        return foreground ? m_colors.foreground.rgb() : m_colors.background.rgba();
    }
}

// Rounds the product instead of adding up rounded widths, so errors do not grow along the row and
// neighbours share an edge. With a cell width of 9 and a ratio of 1.25 the edges are 0, 11 and 23:
// cells 11 and 12 pixels wide.
int TerminalRenderer::columnX(int col) const
{
    return qRound(col * m_cellWidth * m_dpr);
}

int TerminalRenderer::rowY(int row) const
{
    return qRound(row * m_cellHeight * m_dpr);
}

// Takes the ratio as an argument, as m_dpr follows only with the next render(). 24 rows of 80
// columns with 9 by 18 cells at 1.25 need 900 by 540 pixels.
QSize TerminalRenderer::imageSize(int rows, int columns, qreal devicePixelRatio) const
{
    return {qRound(columns * m_cellWidth * devicePixelRatio), qRound(rows * m_cellHeight * devicePixelRatio)};
}

// Repaints the rows from rowBegin up to, not including, rowEnd, each over the full image width;
// the other rows of the target keep their pixels.
void TerminalRenderer::render(QImage &target, const Frame &frame, int rowBegin, int rowEnd)
{
    if (!frame.screen || target.isNull())
        return;
    const qreal dpr = target.devicePixelRatio();
    // The cache limit is checked only here, before any mask is looked up, because the cells of a
    // row hold mask pointers while they are painted.
    if (!qFuzzyCompare(dpr, m_dpr) || m_masks.size() >= kMaxMasks) {
        m_dpr = dpr;
        resetCaches();
    }
    const Pixels pixels{target.bits(), target.bytesPerLine(), target.width(), target.height()};
    const TerminalScreen &screen = *frame.screen;
    const int cols = screen.columns();
    QRgb defaultFg = m_colors.foreground.rgb();
    QRgb defaultBg = m_colors.background.rgba();
    if (screen.isReverseVideo()) {
        defaultFg = m_colors.background.rgb();
        defaultBg = m_colors.foreground.rgb();
    }
    // Selection and matches use line numbers that also count the lines already dropped, so they
    // stay on their text while the scroll-back moves.
    const qint64 base = screen.droppedLines();
    const int lineThickness = qMax(1, qRound(m_lineWidth * m_dpr));

    struct CellPaint {
        quint32 fg; // premultiplied
        quint32 bg;
        const Mask *mask; // the glyph, if any
        bool covered;     // painted by the glyph of the cell before (wide)
    };
    std::vector<CellPaint> cells(static_cast<size_t>(cols));
    std::vector<Range> matchRanges;
    std::vector<int> xs(static_cast<size_t>(cols + 3));
    // The edges are capped at the image width. drawGlyph() writes between them without a check of
    // its own.
    for (int c = 0; c <= cols + 2; ++c)
        xs[size_t(c)] = qMin(pixels.width, columnX(c));

    // Gives the mask for a cell, or null when there is nothing to draw: concealed text, erased
    // cells, spaces, control characters or a missing glyph.
    auto findMask = [&](char32_t c, PackedAttributes a, int width,
                        const std::vector<std::u32string> &clusters) -> const Mask * {
        if (a & packed::kConceal)
            return nullptr;
        const int style = ((a & packed::kBold) ? kStyleBold : 0) | ((a & packed::kItalic) ? kStyleItalic : 0);
        const char32_t u = cellchar::base(c);
        // For a cluster the character's value is not a code point but the index into the row's
        // clusters.
        if (c & cellchar::kCluster)
            return u < clusters.size() ? clusterMask(clusters[u], style, width) : nullptr;
        if (u == cellchar::kErased || u <= U' ')
            return nullptr;
        // The most common case goes through a table of pointers and skips both hash lookups.
        if (u < 128 && width == 1) {
            const Mask *&cached = m_asciiMasks[size_t(style)][u];
            if (!cached) {
                const GlyphRef g = glyphFor(u, style);
                cached = g.font >= 0 ? maskFor(g, 1) : nullptr;
            }
            return cached;
        }
        const GlyphRef g = glyphFor(u, style);
        return g.font >= 0 ? maskFor(g, width) : nullptr;
    };

    // Paints a glyph cell [x0, x1) x [y0, y1): a coverage mask through the colour ramp
    // (the background included), a colour glyph over the background already there.
    auto drawGlyph = [&](const Mask &mask, int x0, int x1, int y0, int y1, quint32 fg, quint32 bg) {
        // Rounding can make the mask a pixel narrower or wider than its cell. At the edges 11 and
        // 23 above, an 11 pixel mask leaves one column, which is filled with the background below.
        const int w = qMin(mask.width, x1 - x0);
        const int h = qMin(mask.height, y1 - y0);
        if (mask.color) {
            for (int my = qMax(0, mask.inkTop); my < qMin(mask.inkBottom, h); ++my) {
                quint32 *dst = pixels.line(y0 + my) + x0;
                const QRgb *src = mask.argb.data() + size_t(my) * size_t(mask.width);
                for (int mx = 0; mx < w; ++mx) {
                    const quint32 v = src[mx];
                    if (v)
                        dst[mx] = v + byteMul(dst[mx], 255 - qAlpha(v));
                }
            }
            return;
        }
        const quint32 *ramp = rampFor(fg, bg);
        for (int my = 0; my < h; ++my) {
            quint32 *dst = pixels.line(y0 + my) + x0;
            if (my < mask.inkTop || my >= mask.inkBottom) {
                std::fill(dst, dst + (x1 - x0), bg);
                continue;
            }
            const quint8 *src = mask.coverage.data() + size_t(my) * size_t(mask.width);
            if (ramp) {
                for (int mx = 0; mx < w; ++mx)
                    dst[mx] = ramp[src[mx]];
            } else {
                for (int mx = 0; mx < w; ++mx) {
                    const quint32 a = src[mx];
                    // Most pixels are either empty or full, and these two need no multiplication.
                    dst[mx] = a == 0 ? bg : a == 255 ? fg : interpolate255(fg, a, bg);
                }
            }
            std::fill(dst + w, dst + (x1 - x0), bg);
        }
        if (h < y1 - y0)
            fillRect(pixels, x0, y0 + h, x1, y1, bg);
    };

    for (int row = rowBegin; row < rowEnd; ++row) {
        const int index = frame.firstLine + row;
        const int y0 = qMin(pixels.height, rowY(row));
        const int y1 = qMin(pixels.height, rowY(row + 1));
        if (y0 >= y1)
            continue;
        const qint64 stable = base + index;
        screen.renderRow(index, m_cells);
        const std::vector<std::u32string> &clusters = screen.rowClusters(index);

        std::optional<Range> selected;
        if (frame.selection)
            selected = rangeOn(*frame.selection, stable, cols);
        std::optional<Range> current;
        if (frame.currentMatch)
            current = rangeOn(*frame.currentMatch, stable, cols);
        matchRanges.clear();
        for (const TerminalMatch &m : frame.matches) {
            if (const auto r = rangeOn(m, stable, cols))
                matchRanges.push_back(*r);
        }

        bool coveredNext = false;
        for (int col = 0; col < cols; ++col) {
            const char32_t c = m_cells[size_t(col)].ch;
            const PackedAttributes a = m_cells[size_t(col)].attributes;
            const quint32 fgColor = packed::foreground(a);
            const quint32 bgColor = packed::background(a);
            QRgb fg = fgColor ? resolve(fgColor, true) : defaultFg;
            QRgb bg = bgColor ? resolve(bgColor, false) : defaultBg;
            if (a & packed::kInverse) {
                // The swap may turn a translucent background into the text colour, so both are
                // made opaque.
                std::swap(fg, bg);
                fg |= 0xff000000;
                bg |= 0xff000000;
            }
            if (a & packed::kDim)
                fg = blend(fg, bg);
            // The selection wins over the current match, and that over the other matches. Only the
            // background changes, after inverse and dim have been applied, so the text keeps its
            // colour.
            if (selected && selected->contains(col))
                bg = m_colors.selection.rgb();
            else if (current && current->contains(col))
                bg = m_colors.currentMatch.rgb();
            else {
                for (const Range &r : matchRanges) {
                    if (r.contains(col)) {
                        bg = m_colors.match.rgb();
                        break;
                    }
                }
            }
            CellPaint &p = cells[size_t(col)];
            p.fg = qPremultiply(fg);
            p.bg = qPremultiply(bg);
            p.covered = coveredNext;
            p.mask = nullptr;
            coveredNext = false;
            if (!(c & cellchar::kContinuation)) {
                const int width = (c & cellchar::kWide) && col + 1 < cols ? 2 : 1;
                p.mask = findMask(c, a, width, clusters);
                // A wide coverage glyph paints the background of both its cells, so the second
                // must not be filled. A colour glyph paints none, so both cells are filled first.
                coveredNext = width == 2 && p.mask && !p.mask->color;
            }
        }

        // Backgrounds of the cells without a glyph of their own, in runs of one colour.
        for (int col = 0; col < cols;) {
            const CellPaint &p = cells[size_t(col)];
            if (p.covered || (p.mask && !p.mask->color)) {
                ++col;
                continue;
            }
            int end = col + 1;
            while (end < cols && cells[size_t(end)].bg == p.bg && !cells[size_t(end)].covered
                   && !(cells[size_t(end)].mask && !cells[size_t(end)].mask->color))
                ++end;
            fillRect(pixels, xs[size_t(col)], y0, xs[size_t(end)], y1, p.bg);
            col = end;
        }
        // The strip right of the last column, where the image is wider than the grid.
        fillRect(pixels, xs[size_t(cols)], y0, pixels.width, y1, qPremultiply(defaultBg));

        // Glyphs and their decorations.
        for (int col = 0; col < cols; ++col) {
            const CellPaint &p = cells[size_t(col)];
            const char32_t c = m_cells[size_t(col)].ch;
            const int width = (c & cellchar::kWide) && col + 1 < cols ? 2 : 1;
            const int x0 = xs[size_t(col)];
            const int x1 = xs[size_t(col + width)];
            if (p.mask)
                drawGlyph(*p.mask, x0, x1, y0, y1, p.fg, p.bg);
            const PackedAttributes a = m_cells[size_t(col)].attributes;
            const quint64 underline = (a & packed::kUnderlineMask) >> packed::kUnderlineShift;
            if (underline == 0 && !(a & packed::kStrike))
                continue;
            const int uy = y0 + qRound((m_ascent + m_underlinePos) * m_dpr);
            auto hline = [&](int y) {
                // Keeps the line inside its row, since a row painted separately would not repaint
                // pixels in its neighbour.
                y = qMax(y0, qMin(y, y1 - lineThickness));
                fillRect(pixels, x0, y, x1, y + lineThickness, p.fg);
            };
            if (underline == 1) {
                hline(uy);
            } else if (underline == 2) {
                // Near the bottom both lines move up together and keep their gap. In a row from 0
                // to 18 with thickness 1 and uy = 17, they land on 15 and 17.
                const int second = qMin(uy + 2 * lineThickness, y1 - lineThickness);
                hline(second - 2 * lineThickness);
                hline(second);
            } else if (underline == 3) {
                // curly: dots under the line suggest the wave
                hline(uy);
                const int dy = qMin(uy + lineThickness, y1 - lineThickness);
                // Two pixels on and two off, the last dot cut at the cell's edge.
                for (int x = x0; x < x1; x += 4)
                    fillRect(pixels, x, dy, qMin(x + 2, x1), dy + lineThickness, p.fg);
            }
            if (a & packed::kStrike)
                hline(y0 + qRound((m_ascent - m_strikePos) * m_dpr));
        }
    }

    // The caret.
    if (frame.showCursor && frame.cursorRow >= rowBegin && frame.cursorRow < rowEnd && frame.cursorColumn < cols) {
        const int index = frame.firstLine + frame.cursorRow;
        // m_cells still holds the last row painted, so the caret's row is fetched again.
        screen.renderRow(index, m_cells);
        int col = qBound(0, frame.cursorColumn, cols - 1);
        // On the second half of a wide character the caret moves to its first half and covers both
        // cells.
        if ((m_cells[size_t(col)].ch & cellchar::kContinuation) && col > 0)
            --col;
        const char32_t c = m_cells[size_t(col)].ch;
        const int width = (c & cellchar::kWide) && col + 1 < cols ? 2 : 1;
        const int x0 = xs[size_t(col)];
        const int x1 = xs[size_t(col + width)];
        const int y0 = qMin(pixels.height, rowY(frame.cursorRow));
        const int y1 = qMin(pixels.height, rowY(frame.cursorRow + 1));
        const quint32 caret = qPremultiply(m_colors.caret.rgba());
        const int thick = qMax(1, qRound(m_dpr));
        // Without focus the caret is an outline, whatever its shape, and the character stays
        // readable inside.
        if (!frame.cursorFocused) {
            fillRect(pixels, x0, y0, x1, y0 + thick, caret);
            fillRect(pixels, x0, y1 - thick, x1, y1, caret);
            fillRect(pixels, x0, y0, x0 + thick, y1, caret);
            fillRect(pixels, x1 - thick, y0, x1, y1, caret);
        } else if (frame.cursorShape == TerminalCursorShape::Underline) {
            fillRect(pixels, x0, y1 - 2 * thick, x1, y1, caret);
        } else if (frame.cursorShape == TerminalCursorShape::Bar) {
            fillRect(pixels, x0, y0, x0 + 2 * thick, y1, caret);
        } else {
            fillRect(pixels, x0, y0, x1, y1, caret);
            const Mask *mask = findMask(c, m_cells[size_t(col)].attributes, width, screen.rowClusters(index));
            if (mask)
                drawGlyph(*mask, x0, x1, y0, y1, qPremultiply(defaultBg | 0xff000000), caret);
        }
    }
}

} // namespace kavrit::platform
