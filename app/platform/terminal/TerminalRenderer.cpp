#include "app/platform/terminal/TerminalRenderer.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace kavrit::platform {

namespace {

constexpr int kStyleBold = 1;
constexpr int kStyleItalic = 2;

QRgb blend(QRgb a, QRgb b)
{
    return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

struct Range {
    int from = 0;
    int to = 0; // exclusive
    bool contains(int col) const { return col >= from && col < to; }
};

// The columns of `line` that [start, end) covers.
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
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    for (int i = 0; i < 216; ++i)
        p[size_t(16 + i)] = qRgb(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    for (int i = 0; i < 24; ++i) {
        const int v = 8 + 10 * i;
        p[size_t(232 + i)] = qRgb(v, v, v);
    }
    return p;
}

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
    base.setKerning(false);
    base.setStyleStrategy(QFont::PreferAntialias);
    m_fonts[0] = base;
    m_fonts[1] = base;
    m_fonts[1].setBold(true);
    m_fonts[2] = base;
    m_fonts[2].setItalic(true);
    m_fonts[3] = m_fonts[1];
    m_fonts[3].setItalic(true);
    m_rawFonts.clear();
    for (const QFont &f : m_fonts)
        m_rawFonts.push_back(QRawFont::fromFont(f));
    m_glyphs.clear();
    m_asciiReady.fill(false);

    const QFontMetricsF fm(base);
    m_cellWidth = qMax(1, qRound(fm.horizontalAdvance(QLatin1Char('M'))));
    m_cellHeight = qMax(1, qCeil(fm.height()));
    m_ascent = qRound(fm.ascent());
    m_underlinePos = qMax<qreal>(1, fm.underlinePos());
    m_lineWidth = qMax<qreal>(1, fm.lineWidth());
    m_strikePos = fm.strikeOutPos();
}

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
    return ref;
}

TerminalRenderer::GlyphRef TerminalRenderer::glyphFor(char32_t c, int style)
{
    if (c < 128) {
        if (!m_asciiReady[size_t(style)]) {
            for (char32_t a = 0; a < 128; ++a)
                m_ascii[size_t(style)][a] = a >= 0x20 ? lookupGlyph(a, style) : GlyphRef{};
            m_asciiReady[size_t(style)] = true;
        }
        return m_ascii[size_t(style)][c];
    }
    const quint64 key = (quint64(style) << 32) | c;
    const auto it = m_glyphs.constFind(key);
    if (it != m_glyphs.constEnd())
        return *it;
    const GlyphRef ref = lookupGlyph(c, style);
    m_glyphs.insert(key, ref);
    return ref;
}

QRgb TerminalRenderer::resolve(quint32 color, bool foreground) const
{
    switch (packed::colorKind(color)) {
    case packed::kKindIndexed:
        return m_colors.palette[color & 0xff];
    case packed::kKindRgb:
        return qRgb(int((color >> 16) & 0xff), int((color >> 8) & 0xff), int(color & 0xff));
    default:
        return foreground ? m_colors.foreground.rgb() : m_colors.background.rgb();
    }
}

void TerminalRenderer::addGlyph(int font, QRgb color, quint32 glyph, QPointF position)
{
    const quint64 key = (quint64(quint32(font)) << 32) | color;
    auto it = m_batchIndex.find(key);
    size_t index;
    if (it == m_batchIndex.end()) {
        index = m_batches.size();
        m_batchIndex.emplace(key, index);
        m_batches.push_back(Batch{font, color, {}, {}});
    } else {
        index = it->second;
    }
    Batch &b = m_batches[index];
    b.glyphs.push_back(glyph);
    b.positions.push_back(position);
}

void TerminalRenderer::flushBatches(QPainter &painter)
{
    for (Batch &b : m_batches) {
        if (b.glyphs.empty())
            continue;
        QGlyphRun run;
        run.setRawFont(m_rawFonts[size_t(b.font)]);
        run.setRawData(b.glyphs.data(), b.positions.data(), int(b.glyphs.size()));
        painter.setPen(QColor::fromRgb(b.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    m_batches.clear();
    m_batchIndex.clear();
}

void TerminalRenderer::paint(QPainter &painter, const Frame &frame, int rowBegin, int rowEnd)
{
    if (!frame.screen)
        return;
    const TerminalScreen &screen = *frame.screen;
    const int cols = screen.columns();
    const bool reverse = screen.isReverseVideo();
    QRgb defaultFg = m_colors.foreground.rgb();
    QRgb defaultBg = m_colors.background.rgb();
    if (reverse)
        std::swap(defaultFg, defaultBg);
    const qint64 base = screen.droppedLines();
    const int cw = m_cellWidth;
    const int ch = m_cellHeight;

    struct CellColors {
        QRgb fg;
        QRgb bg;
        bool defaultBg;
    };
    std::vector<CellColors> cellColors(static_cast<size_t>(cols));
    std::vector<Range> matchRanges;

    for (int row = rowBegin; row < rowEnd; ++row) {
        const int index = frame.firstLine + row;
        const int y = row * ch;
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

        for (int col = 0; col < cols; ++col) {
            const PackedAttributes a = m_cells[size_t(col)].attributes;
            const quint32 fgColor = packed::foreground(a);
            const quint32 bgColor = packed::background(a);
            QRgb fg = fgColor ? resolve(fgColor, true) : defaultFg;
            QRgb bg = bgColor ? resolve(bgColor, false) : defaultBg;
            bool isDefaultBg = bgColor == 0;
            if (a & packed::kInverse) {
                std::swap(fg, bg);
                isDefaultBg = false;
            }
            if (a & packed::kDim)
                fg = blend(fg, bg);
            if (a & packed::kConceal)
                fg = bg;
            if (selected && selected->contains(col)) {
                bg = m_colors.selection.rgb();
                isDefaultBg = false;
            } else if (current && current->contains(col)) {
                bg = m_colors.currentMatch.rgb();
                isDefaultBg = false;
            } else {
                for (const Range &r : matchRanges) {
                    if (r.contains(col)) {
                        bg = m_colors.match.rgb();
                        isDefaultBg = false;
                        break;
                    }
                }
            }
            cellColors[size_t(col)] = CellColors{fg, bg, isDefaultBg};
        }

        // Backgrounds, in runs of one colour.
        for (int col = 0; col < cols;) {
            const CellColors &c = cellColors[size_t(col)];
            int end = col + 1;
            while (end < cols && cellColors[size_t(end)].bg == c.bg && cellColors[size_t(end)].defaultBg == c.defaultBg)
                ++end;
            if (!c.defaultBg)
                painter.fillRect(QRect(col * cw, y, (end - col) * cw, ch), QColor::fromRgb(c.bg));
            col = end;
        }

        // Glyphs and their decorations.
        for (int col = 0; col < cols; ++col) {
            const char32_t c = m_cells[size_t(col)].ch;
            if (c & cellchar::kContinuation)
                continue;
            const PackedAttributes a = m_cells[size_t(col)].attributes;
            const QRgb fg = cellColors[size_t(col)].fg;
            const int width = (c & cellchar::kWide) ? 2 : 1;
            const int x = col * cw;
            const int style = ((a & packed::kBold) ? kStyleBold : 0) | ((a & packed::kItalic) ? kStyleItalic : 0);
            const char32_t u = cellchar::base(c);
            if (!(a & packed::kConceal)) {
                if (c & cellchar::kCluster) {
                    if (u < clusters.size()) {
                        QString text;
                        for (char32_t cp : clusters[u])
                            text.append(QChar::fromUcs4(cp));
                        painter.setFont(m_fonts[size_t(style)]);
                        painter.setPen(QColor::fromRgb(fg));
                        painter.drawText(QPointF(x, y + m_ascent), text);
                    }
                } else if (u != cellchar::kErased && u != U' ') {
                    const GlyphRef g = glyphFor(u, style);
                    if (g.font >= 0)
                        addGlyph(g.font, fg, g.glyph, QPointF(x, y + m_ascent));
                }
            }
            const quint64 underline = (a & packed::kUnderlineMask) >> packed::kUnderlineShift;
            if (underline != 0 || (a & packed::kStrike)) {
                const QColor color = QColor::fromRgb(fg);
                const qreal w = qreal(width * cw);
                const qreal uy = y + m_ascent + m_underlinePos;
                if (underline == 1) {
                    painter.fillRect(QRectF(x, uy, w, m_lineWidth), color);
                } else if (underline == 2) {
                    painter.fillRect(QRectF(x, uy, w, m_lineWidth), color);
                    painter.fillRect(QRectF(x, uy + 2 * m_lineWidth, w, m_lineWidth), color);
                } else if (underline == 3) {
                    QPainterPath wave;
                    const qreal amp = qMax<qreal>(1, m_lineWidth);
                    wave.moveTo(x, uy);
                    for (qreal dx = 0; dx < w; dx += 2)
                        wave.lineTo(x + dx + 2, uy + ((int(dx / 2) % 2) ? -amp : amp));
                    painter.save();
                    painter.setPen(QPen(color, m_lineWidth));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPath(wave);
                    painter.restore();
                }
                if (a & packed::kStrike)
                    painter.fillRect(QRectF(x, y + m_ascent - m_strikePos, w, m_lineWidth), color);
            }
        }
    }
    flushBatches(painter);

    // The caret.
    if (frame.showCursor && frame.cursorRow >= rowBegin && frame.cursorRow < rowEnd && frame.cursorColumn < cols) {
        const int index = frame.firstLine + frame.cursorRow;
        screen.renderRow(index, m_cells);
        int col = qBound(0, frame.cursorColumn, cols - 1);
        if ((m_cells[size_t(col)].ch & cellchar::kContinuation) && col > 0)
            --col;
        const char32_t c = m_cells[size_t(col)].ch;
        const int width = (c & cellchar::kWide) ? 2 : 1;
        const QRect cell(col * cw, frame.cursorRow * ch, width * cw, ch);
        const QColor caret = m_colors.caret;
        if (!frame.cursorFocused) {
            painter.save();
            painter.setPen(QPen(caret, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            painter.restore();
        } else if (frame.cursorShape == TerminalCursorShape::Underline) {
            painter.fillRect(QRect(cell.left(), cell.bottom() - 1, cell.width(), 2), caret);
        } else if (frame.cursorShape == TerminalCursorShape::Bar) {
            painter.fillRect(QRect(cell.left(), cell.top(), 2, cell.height()), caret);
        } else {
            painter.fillRect(cell, caret);
            const PackedAttributes a = m_cells[size_t(col)].attributes;
            const char32_t u = cellchar::base(c);
            if (!(c & cellchar::kCluster) && u != cellchar::kErased && u != U' ') {
                const int style = ((a & packed::kBold) ? kStyleBold : 0) | ((a & packed::kItalic) ? kStyleItalic : 0);
                const GlyphRef g = glyphFor(u, style);
                if (g.font >= 0)
                    addGlyph(g.font, defaultBg, g.glyph, QPointF(cell.left(), cell.top() + m_ascent));
                flushBatches(painter);
            }
        }
    }
}

} // namespace kavrit::platform
