/*
 * Supplies the painted parts the tour pictures are assembled from: boxes, symbols, single lines,
 * wrapped paragraphs and dividers. Box paints its Look and hands out a layout for its contents;
 * surface(), shape() and rule() are Boxes set up for one use. Line and Paragraph measure with the
 * same font and text they paint, so the sizes they report to layouts match what appears. Paragraph
 * also caches its wrapped lines, and that cache must be dropped when anything it depends on
 * changes.
 */
#include "app/views/onboarding/mockups/MockKit.h"

#include "app/views/onboarding/TourParts.h"
#include "app/platform/SymbolGlyphs.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace kavrit::MockKit {

using namespace ThemePalette;

Look panel(double radius) { return Look{TourLook::mockFill(), hairline(), radius}; }
Look card(double fillOpacity, double radius) { return Look{white(fillOpacity), hairline(), radius}; }

Box::Box(const Look &look, QWidget *parent) : QWidget(parent), m_look(look) {}

// Creates and installs the box's layout, so call either this or row() once per box: a Qt widget
// holds one layout, and a second is not installed.
QVBoxLayout *Box::column(int spacing, const QMargins &padding)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout *Box::row(int spacing, const QMargins &padding)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding);
    layout->setSpacing(spacing);
    return layout;
}

// Layers go down in a fixed order: fill, rule along the bottom, edge along the left, then the
// outline on top so the others do not cover it. A part is skipped when its colour is fully
// transparent, and with no part left no painter is opened.
void Box::paintEvent(QPaintEvent *)
{
    const bool fill = m_look.fill.alpha() > 0;
    const bool stroke = m_look.stroke.alpha() > 0;
    const bool rule = m_look.rule.alpha() > 0 && m_look.ruleHeight > 0;
    const bool edge = m_look.edge.alpha() > 0 && m_look.edgeWidth > 0;
    if (!fill && !stroke && !rule && !edge)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // A negative radius means fully rounded ends and is worked out for the rectangle passed in: a
    // box 18 high fills with radius 9, while its outline, 17 high, uses 8.5.
    auto radius = [&](const QRectF &r) { return m_look.radius < 0 ? std::min(r.width(), r.height()) / 2 : m_look.radius; };
    if (fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_look.fill);
        p.drawRoundedRect(area, radius(area), radius(area));
    }
    if (rule) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_look.rule);
        // QRectF's bottom is the true lower edge, not one less as with QRect, so in a box 40 high
        // a rule of 1 starts at 39 and ends flush.
        p.drawRect(QRectF(0, area.bottom() - m_look.ruleHeight, area.width(), m_look.ruleHeight));
    }
    if (m_look.edge.alpha() > 0 && m_look.edgeWidth > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_look.edge);
        p.drawRect(QRectF(0, 0, m_look.edgeWidth, area.height()));
    }
    if (stroke) {
        // The stroke sits on the outline, half of it inside the box.
        const QRectF outline = area.adjusted(0.5, 0.5, -0.5, -0.5);
        // The outline was moved in by 0.5, half the pen's width, so the widget's border does not
        // clip the stroke.
        p.setPen(QPen(m_look.stroke, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(outline, radius(outline), radius(outline));
    }
}

// Gives the owner a layout with zero margins and one box that fills it. The owner must not have a
// layout yet, and contents go into the returned box through its row() or column().
Box *surface(QWidget *owner, const Look &look)
{
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new Box(look, owner);
    outer->addWidget(box);
    return box;
}

Box *shape(double width, double height, const QColor &fill, double radius, QWidget *parent)
{
    auto *box = new Box(Look{fill, Qt::transparent, radius}, parent);
    // Widget sizes are whole numbers, so fractions are rounded to the nearest: 7.5 becomes 8.
    box->setFixedSize(int(std::lround(width)), int(std::lround(height)));
    return box;
}

QWidget *dot(double diameter, const QColor &fill, QWidget *parent)
{
    return shape(diameter, diameter, fill, -1, parent);
}

namespace {

class Symbol : public QWidget {
public:
    Symbol(const QString &name, const QColor &colour, double pixelSize, double side, QWidget *parent)
        : QWidget(parent), m_name(name), m_colour(colour), m_pixelSize(pixelSize)
    {
        // A side of zero or less counts as not given, and the square is then the glyph size plus
        // 1, rounded up: 8.5 gives 10, while a side of 13 stays 13.
        const int square = int(std::ceil(side > 0 ? side : pixelSize + 1));
        setFixedSize(square, square);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        platform::SymbolGlyphs::paint(p, QRectF(rect()), m_name, m_colour, m_pixelSize);
    }

private:
    QString m_name;
    QColor m_colour;
    double m_pixelSize;
};

} // namespace

QWidget *symbol(const QString &name, const QColor &colour, double pixelSize, QWidget *parent, double side)
{
    return new Symbol(name, colour, pixelSize, side, parent);
}

Line::Line(const QString &text, const QFont &font, const QColor &colour, QWidget *parent, Qt::TextElideMode elide)
    : Line(std::vector<std::pair<QString, QColor>>{{text, colour}}, font, parent, elide)
{
}

Line::Line(std::vector<std::pair<QString, QColor>> runs, const QFont &font, QWidget *parent, Qt::TextElideMode elide)
    : QWidget(parent), m_runs(std::move(runs)), m_elide(elide)
{
    setFont(font);
    // The height is fixed at the size hint, since a single line gains nothing from more; the width
    // may grow or shrink.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString Line::text() const
{
    QString all;
    for (const auto &run : m_runs)
        all += run.first;
    return all;
}

// Rewrites the runs in place and keeps no copy, so passing false later does not bring the old
// letters back. Capitals change the width, hence the new geometry.
void Line::setUpperCase(bool upper)
{
    if (!upper)
        return;
    for (auto &run : m_runs)
        run.first = run.first.toUpper();
    updateGeometry();
}

QString Line::shown() const
{
    const QString all = text();
    if (m_elide == Qt::ElideNone)
        return all;
    return fontMetrics().elidedText(all, m_elide, width());
}

QSize Line::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The extra 1 leaves slack for rounding, so text at its natural width is not cut: an advance
    // of 57.3 asks for 59.
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 1, int(std::ceil(metrics.height()))};
}

// Without eliding the minimum is the whole text, so a layout does not squeeze it; label() relies
// on this. With eliding the line may shrink to the width of an ellipsis.
QSize Line::minimumSizeHint() const
{
    if (m_elide == Qt::ElideNone)
        return sizeHint();
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))) + 1, int(std::ceil(metrics.height()))};
}

void Line::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const QString all = text();
    const QString drawn = shown();
    // The colour of each drawn character: the run it came from, read from the front before
    // the ellipsis and from the back after it.
    std::vector<QColor> colourAt;
    colourAt.reserve(size_t(all.size()));
    for (const auto &run : m_runs)
        for (qsizetype i = 0; i < run.first.size(); ++i)
            colourAt.push_back(run.second);
    // Position of the ellipsis in the drawn text, or -1 when nothing was cut and both texts share
    // their indexes.
    const qsizetype mark = drawn == all ? -1 : drawn.indexOf(QChar(0x2026));
    auto colourOf = [&](qsizetype index) -> QColor {
        if (colourAt.empty())
            return textPrimary();
        if (mark < 0 || index < mark)
            return colourAt[size_t(std::min(index, all.size() - 1))];
        if (index == mark)
            return colourAt[size_t(std::min(mark, all.size() - 1))];
        // After the ellipsis, positions count from the end. With 12 characters cut to 9 and the
        // mark at 4, drawn index 6 is 3 from the end and takes the colour of source index 12 - 3 =
        // 9.
        const qsizetype fromEnd = drawn.size() - index;
        return colourAt[size_t(std::max<qsizetype>(0, all.size() - fromEnd))];
    };
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(drawn);
    double x = 0;
    if (m_alignment & Qt::AlignRight)
        x = width() - textWidth;
    else if (m_alignment & Qt::AlignHCenter)
        x = (width() - textWidth) / 2;
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    qsizetype start = 0;
    while (start < drawn.size()) {
        const QColor colour = colourOf(start);
        qsizetype end = start + 1;
        // Joins neighbours of one colour into a single piece, so a line in two colours takes two
        // draw calls, and x moves on by each piece's width.
        while (end < drawn.size() && colourOf(end) == colour)
            ++end;
        const QString piece = drawn.mid(start, end - start);
        p.setPen(colour);
        p.drawText(QPointF(x, baseline), piece);
        x += metrics.horizontalAdvance(piece);
        start = end;
    }
}

Paragraph::Paragraph(const QString &text, const QFont &font, const QColor &colour, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_colour(colour), m_maxLines(maxLines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth(), without which a wrapped text would not get more height
    // as it narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Wraps the text for one width and remembers the result for the last width asked. A width of zero
// or less yields no lines and leaves the cache alone. Font, text and line limit also shape the
// result but are not compared, so code that changes one of them must reset m_linesWidth.
QStringList Paragraph::lines(int width) const
{
    if (width == m_linesWidth)
        return m_lines;
    QStringList out;
    if (width <= 0)
        return out;
    const QFontMetricsF metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's length is read, since it decides where the
        // line breaks.
        line.setLineWidth(width);
        // With a limit of 2 the first line is stored as wrapped; at the second, one line is
        // already stored and 1 == 2 - 1 holds. A limit of zero or less never matches, so the text
        // wraps freely.
        if (m_maxLines > 0 && out.size() == m_maxLines - 1) {
            // The last line allowed takes the rest, cut at its end.
            const QString rest = m_text.mid(line.textStart());
            out << metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    m_linesWidth = width;
    m_lines = out;
    return out;
}

void Paragraph::changeEvent(QEvent *event)
{
    // The wrapped lines were measured with the old font; -1 matches no real width and forces a new
    // wrap.
    if (event->type() == QEvent::FontChange)
        m_linesWidth = -1;
    QWidget::changeEvent(event);
}

int Paragraph::heightForWidth(int width) const
{
    // Counts at least one line, so an empty text still takes up a row. Two lines at a spacing of
    // 13.4 give 26.8, rounded up to 27.
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    return int(std::ceil(count * QFontMetricsF(font()).lineSpacing()));
}

// The natural width is the whole text on one line plus 1 for rounding. Asking for its height also
// makes that width the cached one, so the next paint at another width wraps again.
QSize Paragraph::sizeHint() const
{
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1;
    return {natural, heightForWidth(natural)};
}

// The small width of 10 lets a layout narrow the paragraph and rely on wrapping.
QSize Paragraph::minimumSizeHint() const { return {10, int(std::ceil(QFontMetricsF(font()).lineSpacing()))}; }

void Paragraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(m_colour);
    const QFontMetricsF metrics(font());
    double y = 0;
    // Uses the same lines() as heightForWidth(), so the rows painted are the rows the layout made
    // room for.
    for (const QString &line : lines(width())) {
        p.drawText(QRectF(0, y, width(), metrics.lineSpacing()), int(m_alignment | Qt::AlignVCenter), line);
        y += metrics.lineSpacing();
    }
}

Line *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    return new Line(text, font, colour, parent, Qt::ElideNone);
}

// An alignment makes the widget keep its size hint instead of filling the cell. In a column it
// goes to the left; in a row, where order already decides the side, it is centred in height.
void addLeading(QBoxLayout *layout, QWidget *widget, int stretch)
{
    const bool column = layout->direction() == QBoxLayout::TopToBottom || layout->direction() == QBoxLayout::BottomToTop;
    layout->addWidget(widget, stretch, column ? Qt::AlignLeft : Qt::AlignVCenter);
}

// Differs from addLeading() in a column only, where the widget is centred across the width.
void addCentred(QBoxLayout *layout, QWidget *widget, int stretch)
{
    const bool column = layout->direction() == QBoxLayout::TopToBottom || layout->direction() == QBoxLayout::BottomToTop;
    layout->addWidget(widget, stretch, column ? Qt::AlignHCenter : Qt::AlignVCenter);
}

// Changes the widget's own horizontal policy and passes no alignment, so it fills the cell; its
// vertical policy stays.
void addFull(QBoxLayout *layout, QWidget *widget, int stretch)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    widget->setSizePolicy(policy);
    layout->addWidget(widget, stretch);
}

QWidget *rule(const QColor &colour, double thickness, bool vertical, QWidget *parent)
{
    auto *line = new Box(Look{colour}, parent);
    // At least 1, so a thin rule does not vanish: 0.3 rounds to 0 and is raised to 1.
    const int size = std::max(1, int(std::lround(thickness)));
    if (vertical) {
        line->setFixedWidth(size);
        // Fixed across and expanding along, so the rule follows the length of the layout it is put
        // in.
        line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        line->setFixedHeight(size);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    return line;
}

} // namespace kavrit::MockKit
