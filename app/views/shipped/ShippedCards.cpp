/*
 * Paints a week's story as a card in a landscape or a portrait layout, and the pair of bars that
 * compares agent time with clock time. Helpers draw a block at a given x and y and return the
 * height it took; the layouts add those heights and their gaps to a running y, so later blocks
 * move when one grows or is absent. ShippedCardView paints the background first and then one of
 * the layouts. Bars and heat map are widgets of their own, drawn here through the card's painter.
 */
#include "app/views/shipped/ShippedCards.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/shipped/HeatmapGrid.h"
#include "app/views/shipped/ShippedStoryText.h"
#include "app/views/shipped/ShippedText.h"
#include "core/shipped/ShippedWeek.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kavrit {

namespace P = ThemePalette;

namespace {

// With no default case, a compiler can warn about a new persona that has no symbol; the last
// return serves a value outside the enum.
QString personaSymbol(ShippedPersona persona)
{
    switch (persona) {
    case ShippedPersona::conductor: return QStringLiteral("square.stack.3d.up.fill");
    case ShippedPersona::marathon: return QStringLiteral("figure.run");
    case ShippedPersona::nightOwl: return QStringLiteral("moon.stars.fill");
    case ShippedPersona::earlyBird: return QStringLiteral("sunrise.fill");
    case ShippedPersona::weekender: return QStringLiteral("calendar.badge.clock");
    case ShippedPersona::steady: return QStringLiteral("metronome.fill");
    case ShippedPersona::shipper: return QStringLiteral("shippingbox.fill");
    }
    return {};
}

// One line of text with its top at y; the height it took.
double line(QPainter &p, const QString &text, double x, double y, double width, const QFont &font, const QColor &color,
            Qt::Alignment align = Qt::AlignLeft)
{
    // The height comes from the font, not the text, so an empty string still takes a full line.
    // Text wider than the width ends in an ellipsis.
    const QFontMetricsF m(font);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(x, y, width, m.height()), int(align | Qt::AlignVCenter), m.elidedText(text, Qt::ElideRight, width));
    return m.height();
}

// A font shrunk until the text fits, down to `minimumScale` of its size.
QFont fitted(QFont font, const QString &text, double width, double minimumScale)
{
    // Steps down by 2% of this original size, which must be in points: pointSizeF() gives -1 for a
    // font sized in pixels.
    const double size = font.pointSizeF();
    for (double scale = 1.0; scale >= minimumScale; scale -= 0.02) {
        font.setPointSizeF(size * scale);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            return font;
    }
    // The minimum wins over the fit, so the text can still be wider than asked for.
    font.setPointSizeF(size * minimumScale);
    return font;
}

// Lays a faint accent glow over an opaque fill, strongest at the top-left corner and gone 780 away
// from it.
void background(QPainter &p, const QRectF &r)
{
    p.fillRect(r, QColor::fromRgbF(0.045f, 0.047f, 0.055f));
    QRadialGradient glow(r.topLeft(), 780, r.topLeft(), 40);
    glow.setColorAt(0, P::withOpacity(P::accent(), 0.09));
    glow.setColorAt(40.0 / 780.0, P::withOpacity(P::accent(), 0.09));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(r, glow);
}

// Name, page and week range are centred on the mark, whose size is the height returned. With
// markSize 44 the gap is 17.6, so from x = 52 the name starts at 113.6.
double header(QPainter &p, double x, double y, double width, double weekStart, double markSize, double titleSize)
{
    KavritMark{markSize}.paint(p, QPointF(x, y));
    const double gap = markSize * 0.4;
    const QFont bold = P::font(titleSize, QFont::Bold), medium = P::font(titleSize, QFont::Medium);
    double cx = x + markSize + gap;
    const double ty = y + (markSize - QFontMetricsF(bold).height()) / 2;
    // The product's name and the page's are names, the same in every language.
    const QString name = QStringLiteral("Kavrit"), page = QStringLiteral("Shipped");
    line(p, name, cx, ty, width, bold, P::textPrimary());
    cx += QFontMetricsF(bold).horizontalAdvance(name) + gap;
    line(p, page, cx, ty, width, medium, P::textSecondary());
    const QFont range = P::font(titleSize * 0.85, QFont::DemiBold);
    line(p, formatWeekRange(weekStart), x, y + (markSize - QFontMetricsF(range).height()) / 2, width, range,
         P::textSecondary(), Qt::AlignRight);
    return markSize;
}

// Stacks kicker, hero, label and proof, moving y past each, and returns the distance covered. An
// empty label takes no line, and an absent proof takes neither line nor gap.
double headline(QPainter &p, const ShippedStory &story, double x, double y, double width, double kickerSize,
                double valueSize, double labelSize)
{
    const double top = y;
    QFont kicker = P::font(kickerSize, QFont::Bold);
    kicker.setLetterSpacing(QFont::AbsoluteSpacing, kickerSize * 0.14);
    y += line(p, ShippedStoryText::kicker(story).toUpper(), x, y, width, kicker, P::withOpacity(P::accent(), 0.85));
    y += kickerSize * 0.5;
    const QString hero = ShippedStoryText::heroValue(story);
    // A week without agent work says so in a sentence, not at the size of a figure.
    const bool none = !ShippedStoryText::hasAgentWork(story.report);
    // For a valueSize of 104 a figure starts at 104 and may shrink to 62.4; the sentence starts at
    // 46.8 and may shrink to 28.08.
    const QFont value = fitted(P::font(none ? valueSize * 0.45 : valueSize, QFont::Bold), hero, width, 0.6);
    const QFontMetricsF vm(value);
    p.setFont(value);
    p.setPen(P::accent());
    // The hero's line box without the font's spare leading, so the label sits close under it.
    p.drawText(QPointF(x, y + vm.ascent() * 0.92), hero);
    // The hero was placed by its baseline, so the ascent and part of the descent are added here to
    // reach the next block's top.
    y += vm.ascent() * 0.92 + vm.descent() * 0.6 + valueSize * 0.04;
    if (const QString label = ShippedStoryText::heroLabel(story); !label.isEmpty())
        y += line(p, label, x, y, width, P::font(labelSize, QFont::DemiBold), P::textPrimary());
    if (const std::optional<QString> proof = ShippedStoryText::proof(story)) {
        y += labelSize * 0.25;
        y += line(p, *proof, x, y, width, P::font(labelSize * 0.72, QFont::Medium), P::textSecondary());
    }
    return y - top;
}

// Returns -1 when the week has no persona, which a caller can tell from a height and so leave out
// the gap too.
double persona(QPainter &p, const ShippedReport &report, double x, double y, double width, double icon, double title,
               double minimumScale, double spacing)
{
    const std::optional<ShippedPersona> persona = ShippedWeek::persona(report);
    if (!persona)
        return -1;
    const QString text = L10n::shared().text(QStringLiteral("shipped.persona.") + ShippedPersonas::toRaw(*persona));
    const QFont font = fitted(P::font(title, QFont::Bold), text, width - icon - spacing, minimumScale);
    const double h = std::max(QFontMetricsF(font).height(), icon);
    platform::SymbolGlyphs::paint(p, QRectF(x, y, icon * 1.2, h), personaSymbol(*persona), P::accent(), symbolPixels(icon));
    line(p, text, x + icon * 1.2 + spacing, y + (h - QFontMetricsF(font).height()) / 2, width - icon * 1.2 - spacing, font,
         P::textPrimary());
    return h;
}

// The text starts 1.5 sizes in, 25.5 for size 17, which leaves half a size between it and the
// icon's box.
double moment(QPainter &p, const ShippedStoryText::Moment &m, double x, double y, double width, double size)
{
    const QFont font = P::font(size, QFont::Medium);
    const double h = QFontMetricsF(font).height();
    platform::SymbolGlyphs::paint(p, QRectF(x, y, size, h), m.icon, P::withOpacity(P::accent(), 0.8), symbolPixels(size * 0.8));
    line(p, m.text, x + size * 1.5, y, width - size * 1.5, font, P::textSecondary());
    return h;
}

// The box of 2000 is wider than either card, so it does not limit the text; the real width goes to
// `width`, which may be null when the caller has no use for it.
double stat(QPainter &p, const QString &value, const QString &label, double x, double y, double valueSize, double *width)
{
    const QFont v = P::font(valueSize, QFont::Bold, P::Design::monospaced), l = P::font(valueSize * 0.46);
    const double vh = line(p, value, x, y, 2000, v, P::textPrimary());
    const double lh = line(p, label, x, y + vh + 1, 2000, l, P::textSecondary());
    if (width)
        *width = std::max(QFontMetricsF(v).horizontalAdvance(value), QFontMetricsF(l).horizontalAdvance(label));
    return vh + 1 + lh;
}

double statWidth(const QString &value, const QString &label, double valueSize);

// Measures a cell without drawing it, for a layout that needs the column's width first. It must
// use the same fonts as stat(), the label's 0.46 included, or the columns would no longer match.
double statWidth(const QString &value, const QString &label, double valueSize)
{
    return std::max(QFontMetricsF(P::font(valueSize, QFont::Bold, P::Design::monospaced)).horizontalAdvance(value),
                    QFontMetricsF(P::font(valueSize * 0.46)).horizontalAdvance(label));
}

// Width is padding, icon, gap, text and padding: at size 15 that is 12.75 + 13.05 + 6.3 + 12.75 =
// 44.85 plus the text. Unlike in stat(), `width` must not be null.
double badge(QPainter &p, const ShippedStoryText::Badge &b, double x, double y, double size, double *width)
{
    const QFont font = P::font(size, QFont::DemiBold);
    const QFontMetricsF m(font);
    const double icon = size * 0.87;
    const double w = size * 0.85 * 2 + icon + size * 0.42 + m.horizontalAdvance(b.text);
    const double h = m.height() + size * 0.48 * 2;
    const QRectF r(x, y, w, h);
    QPainterPath capsule;
    capsule.addRoundedRect(r, h / 2, h / 2);
    p.fillPath(capsule, P::withOpacity(b.tint, 0.12));
    p.setPen(QPen(P::withOpacity(b.tint, 0.3), 1));
    p.drawPath(capsule);
    platform::SymbolGlyphs::paint(p, QRectF(x + size * 0.85, y, icon, h), b.icon, b.tint, symbolPixels(icon));
    line(p, b.text, x + size * 0.85 + icon + size * 0.42, y + size * 0.48, w, font, b.tint);
    *width = w;
    return h;
}

// Places each badge after the measured width of the one before, on a single line. Their height
// depends on the font size alone, so the last one's stands for the row; no badges give 0.
double badgeRow(QPainter &p, const ShippedStory &story, double x, double y, double size, double spacing)
{
    double h = 0;
    for (const ShippedStoryText::Badge &b : ShippedStoryText::badges(story)) {
        double w = 0;
        h = badge(p, b, x, y, size, &w);
        x += w + spacing;
    }
    return h;
}

} // namespace

// --- ShippedCompareBar ----------------------------------------------------------------------

ShippedCompareBar::ShippedCompareBar(const ShippedReport &report, double barWidth, double barHeight, double labelSize,
                                     double labelWidth, bool firstPerson, QWidget *parent)
    : QWidget(parent), m_report(report), m_barWidth(barWidth), m_barHeight(barHeight), m_labelSize(labelSize),
      m_labelWidth(labelWidth), m_firstPerson(firstPerson)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Clock time as a share of agent time, capped at 1 so that the bar stays in its track: 7200 s
// against 28800 s gives 0.25. Agent time of zero or less gives 0 and avoids the division.
double ShippedCompareBar::fillFraction(const ShippedReport &report)
{
    if (report.agentSeconds <= 0)
        return 0;
    return std::min(report.wallClockSeconds / report.agentSeconds, 1.0);
}

// Repeats the arithmetic of paintAt(), and paintPortrait() moves down by this height, so the two
// must agree. With the portrait card's bar of 430, label size 21 and label width 150, the width is
// 150 + 430 + 31.5 plus the wider duration, rounded up.
QSize ShippedCompareBar::sizeHint() const
{
    const QFontMetricsF m(P::font(m_labelSize, QFont::Bold, P::Design::monospaced));
    const double row = std::max(m.height(), m_barHeight);
    const double durations = std::max(m.horizontalAdvance(ShippedStoryText::duration(m_report.agentSeconds)),
                                      m.horizontalAdvance(ShippedStoryText::duration(m_report.wallClockSeconds)));
    return {int(std::ceil(m_labelWidth + m_barWidth + 2 * m_labelSize * 0.75 + durations)),
            int(std::ceil(2 * row + m_barHeight * 0.55))};
}

// Draws at a given origin on the caller's painter and ignores the widget's own geometry, so a card
// can use a temporary bar that is not shown.
void ShippedCompareBar::paintAt(QPainter &p, const QPointF &origin) const
{
    const QFont label = P::font(m_labelSize, QFont::Medium), figure = P::font(m_labelSize, QFont::Bold, P::Design::monospaced);
    const double row = std::max(QFontMetricsF(figure).height(), m_barHeight);
    // The agents' bar fills the whole track and is the yardstick; the second is drawn as a
    // fraction of it.
    struct Row {
        const char *key;
        QColor color;
        double fraction;
        double seconds;
        bool agents;
    } rows[] = {
        {m_firstPerson ? "shipped.card.compare.agents" : "shipped.compare.agents", P::accent(), 1, m_report.agentSeconds, true},
        {m_firstPerson ? "shipped.card.compare.you" : "shipped.compare.you", P::withOpacity(P::textSecondary(), 0.55),
         fillFraction(m_report), m_report.wallClockSeconds, false},
    };
    double y = origin.y();
    for (const Row &r : rows) {
        double x = origin.x();
        line(p, L(r.key), x, y + (row - QFontMetricsF(label).height()) / 2, m_labelWidth, label, P::textSecondary());
        x += m_labelWidth + m_labelSize * 0.75;
        const double by = y + (row - m_barHeight) / 2;
        QPainterPath track, fill;
        track.addRoundedRect(QRectF(x, by, m_barWidth, m_barHeight), m_barHeight / 2, m_barHeight / 2);
        // A fill narrower than the bar's height could not keep its round ends, so that height is
        // the least width. On a 220 by 14 bar, 2% would be 4.4 and is drawn 14 wide; a fraction of
        // 0 still shows a dot.
        fill.addRoundedRect(QRectF(x, by, std::max(r.fraction * m_barWidth, m_barHeight), m_barHeight), m_barHeight / 2,
                            m_barHeight / 2);
        p.fillPath(track, P::white(0.06));
        p.fillPath(fill, r.color);
        x += m_barWidth + m_labelSize * 0.75;
        line(p, r.agents && !ShippedStoryText::hasAgentWork(m_report) ? QStringLiteral("\u2013") : ShippedStoryText::duration(r.seconds), x, y + (row - QFontMetricsF(figure).height()) / 2, 400, figure,
             P::textPrimary());
        y += row + m_barHeight * 0.55;
    }
}

void ShippedCompareBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintAt(p, {0, 0});
}

// --- cards ----------------------------------------------------------------------------------

ShippedCardView::ShippedCardView(const ShippedStory &story, ShippedCardFormat format, QWidget *parent)
    : QWidget(parent), m_story(story), m_format(format)
{
    setObjectName(QStringLiteral("shippedCard.") + ShippedCardFormats::toRaw(format));
    setFixedSize(ShippedCardFormats::exportSize(format));
    const bool landscape = format == ShippedCardFormat::landscape;
    // The card owns the grid as its child but hides it, because the layouts draw it at a place
    // worked out while painting; a visible child would also be painted at the top-left corner. No
    // layout manages it, so its size is set by hand.
    m_heatmap = new HeatmapGrid(story.report.heatmap, landscape ? 21 : 30, landscape ? 12 : 20, this);
    m_heatmap->resize(m_heatmap->sizeHint());
    m_heatmap->hide();
}

void ShippedCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    background(p, QRectF(rect()));
    if (m_format == ShippedCardFormat::landscape)
        paintLandscape(p);
    else
        paintPortrait(p);
}

// Both columns start below the header, at y = 52 + 44 + 24 = 120. The left is 570 wide; the right
// starts at 52 + 570 + 48 = 670 and keeps 1200 - 52 - 670 = 478.
void ShippedCardView::paintLandscape(QPainter &p)
{
    const ShippedReport &r = m_story.report;
    const double pad = 52, inner = width() - 2 * pad;
    double y = pad;
    y += header(p, pad, y, inner, r.weekStart, 44, 24) + 24;
    const QFont footer = P::font(17.5);
    // Measured before the columns because the heat map is placed from it: the grid ends 20 above
    // the footer, whatever the headline's height.
    const double footerTop = height() - pad - QFontMetricsF(footer).height();
    line(p, L("shipped.card.footer"), pad, footerTop, inner, footer, P::withOpacity(P::textSecondary(), 0.8));
    const double columnsBottom = footerTop - 20;

    // Left: the headline, the bars when time was given back, the heat map at the bottom.
    double ly = y + headline(p, m_story, pad, y, 570, 15, 104, 27) + 22;
    if (r.savedTimeIsMeaningful())
        ShippedCompareBar(r, 220, 14, 15, 108, true).paintAt(p, {pad, ly});
    const QSize grid = m_heatmap->sizeHint();
    p.save();
    p.translate(pad, columnsBottom - grid.height());
    // Drawn at the moved painter's origin. Without the DrawWindowBackground flag the grid's window
    // background is left out and the card's own shows through.
    m_heatmap->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();

    // Right: persona, two moments, the stats grid, the badges.
    const double rx = pad + 570 + 48, rw = width() - pad - rx;
    double ry = y;
    const double personaHeight = persona(p, r, rx, ry, rw, 24, 30, 0.7, 10);
    if (personaHeight >= 0)
        ry += personaHeight + 18;
    const std::vector<ShippedStoryText::Moment> moments = ShippedStoryText::moments(m_story);
    // At most two moments, with 9 between them and 18 after the last; a single one is followed by
    // 18 at once.
    for (size_t i = 0; i < moments.size() && i < 2; ++i)
        ry += moment(p, moments[i], rx, ry, rw, 17) + (i + 1 < std::min<size_t>(moments.size(), 2) ? 9 : 18);
    // The indexes below need at least four stats; 0 and 1 form the upper row, 2 and 3 the lower.
    const auto stats = ShippedStoryText::stats(m_story);
    // The second column starts past the wider of the first column's two cells.
    const double column = std::max(statWidth(stats[0].first, stats[0].second, 30), statWidth(stats[2].first, stats[2].second, 30));
    const double rowHeight = stat(p, stats[0].first, stats[0].second, rx, ry, 30, nullptr);
    stat(p, stats[1].first, stats[1].second, rx + column + 30, ry, 30, nullptr);
    ry += rowHeight + 14;
    stat(p, stats[2].first, stats[2].second, rx, ry, 30, nullptr);
    stat(p, stats[3].first, stats[3].second, rx + column + 30, ry, 30, nullptr);
    ry += rowHeight + 18;
    badgeRow(p, m_story, rx, ry, 15, 9);
}

// One column from the top: the headline starts at 64 + 62 + 30 = 156, and optional blocks add
// their height and gap only when drawn, so the rest moves up without them.
void ShippedCardView::paintPortrait(QPainter &p)
{
    const ShippedReport &r = m_story.report;
    const double pad = 64, inner = width() - 2 * pad;
    double y = pad;
    y += header(p, pad, y, inner, r.weekStart, 62, 32) + 30;
    y += headline(p, m_story, pad, y, inner, 20, 168, 40) + 30;
    p.fillRect(QRectF(pad, y, inner, 1), P::white(0.07));
    y += 1 + 30;
    if (r.savedTimeIsMeaningful()) {
        ShippedCompareBar bar(r, 430, 20, 21, 150, true);
        bar.paintAt(p, {pad, y});
        y += bar.sizeHint().height() + 26;
    }
    if (const std::optional<QString> multiplier = formatParallelism(r))
        y += line(p, QStringLiteral("\u00d7") + *multiplier + QLatin1Char(' ') + L("shipped.hero.multiplier"), pad, y, inner,
                  P::font(25, QFont::DemiBold), P::gold()) + 26;
    // The stats row: prompts, commits and lines when there are commits, tokens.
    std::vector<std::pair<QString, QString>> stats{{formatCount(r.prompts), L("shipped.stat.prompts")}};
    // Commits and lines come as a pair, so the row has four cells with commits and two without,
    // each placed 40 past the measured width of the last.
    if (r.git.commits >= 1) {
        stats.push_back({formatCount(r.git.commits), L10n::plural(QStringLiteral("shipped.git.commits"), r.git.commits)});
        stats.push_back({QStringLiteral("+") + formatCount(r.git.insertions), L("shipped.card.lines")});
    }
    stats.push_back({formatCompactCount(r.outputTokens), L("shipped.stat.tokens")});
    double x = pad, statHeight = 0;
    for (const auto &[value, label] : stats) {
        double w = 0;
        statHeight = stat(p, value, label, x, y, 34, &w);
        x += w + 40;
    }
    y += statHeight + 26;
    p.save();
    p.translate(pad, y);
    m_heatmap->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.restore();
    y += m_heatmap->sizeHint().height() + 30;
    p.fillRect(QRectF(pad, y, inner, 1), P::white(0.07));
    y += 1 + 30;
    const double personaHeight = persona(p, r, pad, y, inner, 34, 46, 0.6, 14);
    if (personaHeight >= 0)
        y += personaHeight + 18;
    const std::vector<ShippedStoryText::Moment> moments = ShippedStoryText::moments(m_story);
    for (size_t i = 0; i < moments.size() && i < 3; ++i)
        y += moment(p, moments[i], pad, y, inner, 22) + 11;
    // The last moment already left 11, and 7 more makes the same 18 that follows the persona.
    if (!moments.empty())
        y += 7;
    badgeRow(p, m_story, pad, y, 19, 12);
    const QFont footer = P::font(21);
    // Placed up from the bottom edge, so the footer does not move with the blocks above.
    line(p, L("shipped.card.footer"), pad, height() - pad - QFontMetricsF(footer).height(), inner, footer,
         P::withOpacity(P::textSecondary(), 0.8));
}

} // namespace kavrit
