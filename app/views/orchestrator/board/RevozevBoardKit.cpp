/*
 * Draws the basic parts of the run board: text, cards, symbols, tiles, chips, pills, buttons and
 * the phase marks. Data flows one way, from a setter into members and from there into
 * paintEvent(). Many setters compare first and repaint only on a difference, so a refresh may call
 * them freely, and where a text decides the size they also call updateGeometry(). The phase
 * widgets ask RevozevBoard for their colours and symbols, while sizes and paddings are worked out
 * here, so each sizeHint() has to agree with its paintEvent().
 */
#include "app/views/orchestrator/board/RevozevBoardKit.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

namespace kavrit {

using namespace ThemePalette;

namespace RevozevKit {

QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent, bool mono)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ThemePalette::font(points, weight, mono ? Design::monospaced : Design::standard));
    setTextColour(l, color);
    return l;
}

QLabel *machineText(const QString &text, double points, const QColor &color, QWidget *parent)
{
    QLabel *l = label(text, points, QFont::Medium, color, parent, true);
    l->setWordWrap(true);
    // Lets the user select and copy the text with the mouse.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QFont captionFont(double points, double tracking)
{
    QFont f = ThemePalette::font(points, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

void setText(QLabel *label, const QString &text)
{
    // Leaves a label alone that already shows the text, so refreshes can call this for every
    // label.
    if (label->text() != text)
        label->setText(text);
}

void setColor(QWidget *widget, const QColor &color)
{
    // The palette's WindowText role serves as the record of the current colour; RevozevWrapText
    // paints with the same role.
    if (widget->palette().color(QPalette::WindowText) != color)
        setTextColour(widget, color);
}

void clearScrollArea(QScrollArea *area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    // Call this after the content is set: QScrollArea::setWidget() turns the content's background
    // fill on, and an area without content is skipped here.
    if (QWidget *content = area->widget())
        content->setAutoFillBackground(false);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(palette);
    // The viewport is a widget of its own, so it gets the clear palette as well as the area.
    area->viewport()->setPalette(palette);
}

QWidget *hairline(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new RevozevCard(parent, 0);
    line->setFill(divider());
    // With no stroke the card's inset is 0 and the fill covers the full pixel. A stroke of 1 would
    // inset both sides by 0.5 and leave a line of no thickness.
    line->setStroke(Qt::transparent, 0);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

} // namespace RevozevKit

// A label that breaks its own lines, so that a long path or identifier can wrap in mid-word, where
// QLabel breaks only between words. Measuring and painting both go through layOut(), so the height
// asked for fits the lines drawn.
RevozevWrapText::RevozevWrapText(const QString &text, double points, QFont::Weight weight, const QColor &color,
                                 bool mono, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setFont(ThemePalette::font(points, weight, mono ? Design::monospaced : Design::standard));
    setTextColour(this, color);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the parent layout ask heightForWidth() instead of relying on the hint's height alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Breaks the text into lines for the width, places them in the layout and answers the total
// height. The caller owns the layout and may draw it afterwards, as paintEvent() does.
double RevozevWrapText::layOut(QTextLayout &layout, double width) const
{
    QString shown = text();
    // QTextLayout handles one paragraph and does not break at a newline; the line separator forces
    // the break.
    shown.replace(u'\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font());
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width can be zero or negative when the margins take up the whole widget; a line is
        // given at least 1.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        // Each line advances by the font's line spacing, whatever its glyphs need: three lines at
        // 15 make 45.
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    return y;
}

int RevozevWrapText::heightForWidth(int width) const
{
    // An empty text takes no height at all, not even its margins.
    if (text().isEmpty())
        return 0;
    QTextLayout layout;
    const QMargins m = contentsMargins();
    // Rounded up, so a fractional height does not cut into the last line.
    return int(std::ceil(layOut(layout, width - m.left() - m.right()))) + m.top() + m.bottom();
}

QSize RevozevWrapText::sizeHint() const
{
    // Its longest line unwrapped.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &line : text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QMargins m = contentsMargins();
    // The extra pixel is slack: the advances are whole numbers, and the layout's fractional width
    // could otherwise wrap the longest line.
    const int width = widest + m.left() + m.right() + 1;
    return {width, heightForWidth(width)};
}

QSize RevozevWrapText::minimumSizeHint() const
{
    // Its height follows the width it gets (heightForWidth): at least a line.
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    // Eight average characters wide, or the whole text when that is shorter, so a two-letter text
    // does not claim room it cannot use.
    return {std::min(sizeHint().width(), metrics.averageCharWidth() * 8), metrics.lineSpacing() + m.top() + m.bottom()};
}

void RevozevWrapText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    const QRect area = contentsRect();
    // Laid out again at the width inside the margins, the same width heightForWidth() measures
    // with.
    layOut(layout, area.width());
    layout.draw(&p, area.topLeft());
}

// A card starts with a faint fill and stroke; a caller that wants neither sets them after
// construction, as the chips and hairlines do.
RevozevCard::RevozevCard(QWidget *parent, double radius)
    : QWidget(parent), m_radius(radius), m_fill(white(0.055)), m_stroke(white(0.07))
{
}

void RevozevCard::setFill(const QColor &fill)
{
    if (fill != m_fill) {
        m_fill = fill;
        update();
    }
}

void RevozevCard::setStroke(const QColor &stroke, double width)
{
    if (stroke != m_stroke || width != m_strokeWidth) {
        m_stroke = stroke;
        m_strokeWidth = width;
        update();
    }
}

void RevozevCard::setRadius(double radius)
{
    m_radius = radius;
    update();
}

void RevozevCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half its width is kept free on every side.
    const double inset = m_strokeWidth / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(m_strokeWidth > 0 && m_stroke.alpha() > 0 ? QPen(m_stroke, m_strokeWidth) : Qt::NoPen);
    p.setBrush(m_fill);
    // Zero or a negative radius gives square corners, which hairline() relies on.
    if (m_radius <= 0)
        p.drawRect(r);
    else
        p.drawRoundedRect(r, m_radius, m_radius);
}

RevozevSymbol::RevozevSymbol(const QString &symbol, double points, const QColor &color, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RevozevSymbol::set(const QString &symbol, const QColor &color)
{
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = symbol;
    m_color = color;
    update();
}

void RevozevSymbol::setRotation(double degrees)
{
    if (degrees != m_rotation) {
        m_rotation = degrees;
        update();
    }
}

QSize RevozevSymbol::sizeHint() const
{
    // Slightly larger than the 1.2 factor used for painting: 10 points give a box of ceil(13.5) =
    // 14 for a glyph of 12.
    const int side = int(std::ceil(m_points * 1.35));
    return {side, side};
}

void RevozevSymbol::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_rotation != 0) {
        // Moves the origin to the centre, turns, and moves back; a bare rotation would swing the
        // symbol around the top-left corner.
        p.translate(rect().center());
        p.rotate(m_rotation);
        p.translate(-rect().center());
    }
    platform::SymbolGlyphs::paint(p, rect(), m_symbol, m_color, m_points * 1.2);
}

RevozevStatTile::RevozevStatTile(const QString &value, const QString &label, const QString &help, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(1);
    m_value = RevozevKit::label(QString(), 13, QFont::DemiBold, textPrimary(), this);
    m_label = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    // Replaces the font given by label() with the same size and weight plus letter spacing.
    m_label->setFont(RevozevKit::captionFont(9.5, 0.6));
    // A long caption takes a second line in a narrow column.
    m_label->setWordWrap(true);
    column->addWidget(m_value);
    column->addWidget(m_label);
    set(value, label, help);
}

void RevozevStatTile::set(const QString &value, const QString &label, const QString &help)
{
    RevozevKit::setText(m_value, value);
    RevozevKit::setText(m_label, label.toUpper());
    // Without a help text the tooltip repeats the label in its own case, since the tile shows it
    // in capitals.
    setToolTip(help.isEmpty() ? label : help);
}

void RevozevStatTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.03));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

RevozevSectionLabel::RevozevSectionLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(RevozevKit::captionFont(9.5, 0.8));
    setTextColour(this, textSecondary());
    setCaption(text);
}

void RevozevSectionLabel::setCaption(const QString &text)
{
    // Upper-cased before the comparison in setText(), which looks at the text already shown.
    RevozevKit::setText(this, text.toUpper());
}

RevozevChipFlow::RevozevChipFlow(const QString &symbol, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
}

// Brings the chips in line with the items while reusing those that exist: surplus chips go from
// the end, missing ones are added there, and then the texts are written. From three items to two,
// one chip is deleted and the others stay.
void RevozevChipFlow::setItems(const QStringList &items)
{
    if (items == m_items)
        return;
    m_items = items;
    while (m_texts.size() > items.size()) {
        QLabel *text = m_texts.takeLast();
        // The label's parent is its chip; deleting that takes the label and symbol along and frees
        // the place in the column.
        delete text->parentWidget();
    }
    while (m_texts.size() < items.size()) {
        auto *chip = new RevozevCard(this, 6);
        chip->setFill(white(0.05));
        chip->setStroke(Qt::transparent, 0);
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(6);
        if (!m_symbol.isEmpty())
            row->addWidget(new RevozevSymbol(m_symbol, 8, m_tint, chip), 0, Qt::AlignTop);
        QLabel *text = RevozevKit::label(QString(), 11, QFont::Normal, textPrimary(), chip, true);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1);
        m_column->addWidget(chip);
        m_texts.append(text);
    }
    // Both loops above leave one label per item, so the index is valid in both lists.
    for (qsizetype i = 0; i < items.size(); ++i)
        RevozevKit::setText(m_texts[i], items[i]);
}

RevozevPhasePill::RevozevPhasePill(RevozevRunPhase phase, QWidget *parent) : QWidget(parent), m_phase(phase)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RevozevPhasePill::setPhase(RevozevRunPhase phase, bool converged)
{
    if (phase == m_phase && converged == m_converged)
        return;
    m_phase = phase;
    m_converged = converged;
    // Another phase has another word, so the pill's width changes with it.
    updateGeometry();
    update();
}

QString RevozevPhasePill::text() const
{
    // Looked up on each call and not stored, so the pill follows the language.
    return L10n::shared().text(RevozevBoard::pillKey(m_phase, m_converged)).toUpper();
}

QSize RevozevPhasePill::sizeHint() const
{
    const QFontMetrics metrics(RevozevKit::captionFont(9.5, 0.7));
    // From left to right: edge 6, dot 5, gap 4, text, edge 6, so a text 40 wide makes a pill 61
    // wide. paintEvent() starts the text at 15 = 6 + 5 + 4; change both together.
    return {int(std::ceil(6 + 5 + 4 + metrics.horizontalAdvance(text()) + 6)), metrics.height() + 6};
}

void RevozevPhasePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = RevozevBoard::pillTint(m_phase, m_converged);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(tint, 0.12));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(tint);
    // The dot is 5 high, so starting 2.5 above the middle centres it.
    p.drawEllipse(QRectF(6, r.center().y() - 2.5, 5, 5));
    p.setPen(tint);
    p.setFont(RevozevKit::captionFont(9.5, 0.7));
    p.drawText(r.adjusted(15, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void RevozevPhasePill::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new language needs only a new size and a repaint, because text() fetches the word afresh.
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        update();
    }
}

RevozevPrimaryButton::RevozevPrimaryButton(const QString &title, const QString &symbol, QWidget *parent)
    : Pressable(parent), m_title(title), m_symbol(symbol)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The title is painted by hand, so screen readers learn it only through the accessible name;
    // setTitle() keeps the two in step.
    setAccessibleName(title);
}

void RevozevPrimaryButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize RevozevPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(ThemePalette::font(13, QFont::DemiBold));
    // The symbol takes 14 and the gap 6, matching the step of 20 in paintEvent(). A title 80 wide
    // with a symbol makes 16 + 20 + 80 + 16 = 132.
    const int symbol = m_symbol.isEmpty() ? 0 : 14 + 6;
    return {16 + symbol + metrics.horizontalAdvance(m_title) + 16, 32};
}

void RevozevPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF r(rect());
    if (isPressed()) {
        // A pressed button shrinks to 97 percent around its centre; the moves before and after
        // keep it from sliding towards the top-left corner.
        p.translate(r.center());
        p.scale(0.97, 0.97);
        p.translate(-r.center());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent(), m_hovering ? 1.0 : 0.92));
    p.drawRoundedRect(r, 8, 8);
    double x = 16;
    if (!m_symbol.isEmpty()) {
        platform::SymbolGlyphs::paint(p, QRectF(x, 0, 14, r.height()), m_symbol, Qt::black, 12);
        x += 20;
    }
    p.setPen(Qt::black);
    p.setFont(ThemePalette::font(13, QFont::DemiBold));
    // Reserving 12 on the right instead of the 16 in sizeHint() leaves the title 4 more than it
    // measured, so rounding does not clip it.
    p.drawText(QRectF(x, 0, r.width() - x - 12, r.height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void RevozevPrimaryButton::enterEvent(QEnterEvent *event)
{
    Pressable::enterEvent(event);
    // Kept as a member because paintEvent() picks the fill's opacity from it.
    m_hovering = true;
    update();
}

void RevozevPrimaryButton::leaveEvent(QEvent *event)
{
    Pressable::leaveEvent(event);
    m_hovering = false;
    update();
}

RevozevTextButton::RevozevTextButton(const QString &title, Style style, const QColor &tint, QWidget *parent,
                                     const QString &symbol, double points)
    : Pressable(parent), m_title(title), m_style(style), m_tint(tint), m_symbol(symbol), m_points(points)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

// Hides QWidget::font(), so measuring and painting in this class use the same computed font. The
// ghost style has a fixed size and ignores m_points here, though its symbol still scales with
// them.
QFont RevozevTextButton::font() const
{
    return ThemePalette::font(m_style == Style::ghost ? 9.5 : m_points,
                              m_style == Style::ghost ? QFont::DemiBold : QFont::Medium);
}

void RevozevTextButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    // The tooltip may hold the full title, and the new one may or may not be cut off.
    updateTip();
    update();
}

void RevozevTextButton::setTint(const QColor &tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        update();
    }
}

// The width taken by everything but the title: symbol, gap and the style's padding. At 11 points a
// symbol takes int(14.3) + 6 = 20, so a bordered button has 40. sizeHint(), minimumSizeHint() and
// the eliding in paintEvent() all build on it.
int RevozevTextButton::chrome() const
{
    const int symbol = m_symbol.isEmpty() ? 0 : int(m_points * 1.3) + 6;
    switch (m_style) {
    case Style::ghost: return symbol + 12;
    case Style::plain: return symbol + 4;
    default: return symbol + 20;
    }
}

QSize RevozevTextButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int text = metrics.horizontalAdvance(m_title) + chrome();
    switch (m_style) {
    case Style::ghost: return {text, metrics.height() + 4};
    case Style::plain: return {text, metrics.height() + 6};
    // Bordered and prominent buttons are at least 24 high, however small the font.
    default: return {text, std::max(24, metrics.height() + 10)};
    }
}

QSize RevozevTextButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (!m_elides)
        return whole;
    // A few letters and the ellipsis: enough to tell the answers apart.
    const QFontMetrics metrics(font());
    // Room for the first four letters and an ellipsis. The smaller of this and the full width is
    // used, so a very short title does not ask for more than it needs.
    const int few = metrics.horizontalAdvance(m_title.left(4) + QChar(0x2026)) + chrome();
    return {std::min(whole.width(), few), whole.height()};
}

void RevozevTextButton::setElides(bool elides)
{
    m_elides = elides;
    // Maximum lets the layout shrink the button down to minimumSizeHint() but not stretch it
    // beyond its hint; Fixed allows neither.
    setSizePolicy(elides ? QSizePolicy::Maximum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    updateTip();
}

// Depends on the current width, so resizeEvent() has to renew the tooltip.
bool RevozevTextButton::elided() const { return m_elides && width() < sizeHint().width(); }

void RevozevTextButton::setNote(const QString &note)
{
    m_note = note;
    updateTip();
}

void RevozevTextButton::updateTip()
{
    if (!m_elides && m_note.isEmpty())
        return;
    const QString title = m_elides && elided() ? m_title : QString();
    // A cut-off title comes first, then the note on a line of its own; if one is empty, the other
    // stands alone without a line break.
    setToolTip(title.isEmpty() || m_note.isEmpty() ? title + m_note : title + u'\n' + m_note);
}

void RevozevTextButton::resizeEvent(QResizeEvent *event)
{
    Pressable::resizeEvent(event);
    updateTip();
}

void RevozevTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    // The half-pixel inset lets the 1-wide border fall on whole pixels and stay inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text = m_tint;
    switch (m_style) {
    case Style::ghost:
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_tint, isPressed() ? 0.28 : 0.14));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        break;
    case Style::bordered:
        p.setPen(QPen(white(m_hovering ? 0.16 : 0.12), 1));
        // A button in the normal text colour gets a neutral white wash, one with another tint a
        // wash of that tint.
        p.setBrush(isPressed() ? white(0.12) : (m_tint == textPrimary() ? white(0.06) : withOpacity(m_tint, 0.12)));
        p.drawRoundedRect(r, 6, 6);
        break;
    case Style::prominent:
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_tint, isPressed() ? 0.8 : (m_hovering ? 1.0 : 0.92)));
        p.drawRoundedRect(r, 6, 6);
        // Here the tint is the background, so title and symbol turn black to stand out.
        text = Qt::black;
        break;
    case Style::plain:
        // This style has no background, so the hover shows in the text colour alone.
        if (m_hovering)
            text = blend(m_tint, textPrimary(), 0.4);
        break;
    }
    const QFont f = font();
    const QFontMetrics metrics(f);
    const int symbol = m_symbol.isEmpty() ? 0 : int(m_points * 1.3) + 6;
    // The title may use what chrome() leaves: a button 100 wide with 40 of chrome cuts it to 60.
    const QString shown = elided() ? metrics.elidedText(m_title, Qt::ElideRight, width() - chrome()) : m_title;
    const double width = metrics.horizontalAdvance(shown) + symbol;
    // Symbol and title are centred as one block, using the width of the text actually shown.
    double x = (r.width() - width) / 2;
    if (!m_symbol.isEmpty()) {
        platform::SymbolGlyphs::paint(p, QRectF(x, 0, m_points * 1.3, height()), m_symbol, text, m_points * 1.1);
        x += symbol;
    }
    p.setPen(text);
    p.setFont(f);
    // The 2 extra pixels keep rounding from clipping the last letter.
    p.drawText(QRectF(x, 0, width - symbol + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

void RevozevTextButton::enterEvent(QEnterEvent *event)
{
    Pressable::enterEvent(event);
    m_hovering = true;
    update();
}

void RevozevTextButton::leaveEvent(QEvent *event)
{
    Pressable::leaveEvent(event);
    m_hovering = false;
    update();
}

RevozevPhaseGlyph::RevozevPhaseGlyph(const RevozevBlockPhase &phase, QWidget *parent, double scale)
    : QWidget(parent), m_phase(phase), m_scale(scale)
{
    // The size is fixed for good here, from the scale the initialiser has already stored.
    setFixedSize(sizeHint());
}

void RevozevPhaseGlyph::setPhase(const RevozevBlockPhase &phase)
{
    // The picture is taken to depend on the kind alone: other changes within a phase are stored,
    // but cost no repaint.
    if (phase.kind == m_phase.kind) {
        m_phase = phase;
        return;
    }
    m_phase = phase;
    update();
}

QSize RevozevPhaseGlyph::sizeHint() const
{
    const int side = int(std::round(16 * m_scale));
    return {side, side};
}

void RevozevPhaseGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // All that follows is drawn in a square of 16 units; with a scale of 1.25 it fills the 20
    // pixels given by sizeHint().
    p.scale(m_scale, m_scale);
    const QColor tint = RevozevBoard::phaseTint(m_phase);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(tint, 0.15));
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 4, 4);
    platform::SymbolGlyphs::paint(p, QRectF(0, 0, 16, 16), RevozevBoard::glyphSymbol(m_phase), tint, 10.5);
}

RevozevPipelineTrack::RevozevPipelineTrack(const RevozevBlockPhase &phase, QWidget *parent)
    : QWidget(parent), m_phase(phase)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(7);
}

void RevozevPipelineTrack::setPhase(const RevozevBlockPhase &phase)
{
    // Compared before m_phase is overwritten, because colors() reads it. Phases that give the same
    // colours need no repaint.
    const bool same = colors() == RevozevBoard::trackColors(phase);
    m_phase = phase;
    if (!same)
        update();
}

QList<QColor> RevozevPipelineTrack::colors() const
{
    return RevozevBoard::trackColors(m_phase);
}

QSize RevozevPipelineTrack::sizeHint() const
{
    return {120, 7};
}

// One key for each segment, from left to right; stageAt() indexes this list, so its order must
// match the order of the colours.
static const char *const stageKeys[] = {"revozev.pipeline.code", "revozev.pipeline.verify", "revozev.pipeline.review",
                                        "revozev.pipeline.merge"};

QString RevozevPipelineTrack::stageAt(const QPoint &point) const
{
    // Four segments share what three gaps of 3 leave over: a track 129 wide has segments of 30.
    const double segment = (width() - 9.0) / 4.0;
    // With segments of 30, x = 70 gives int(70 / 33) = 2, the review stage. A gap counts to the
    // segment on its left, and the clamp holds points beyond the ends to the first or last stage.
    const int index = std::clamp(int(point.x() / (segment + 3)), 0, 3);
    return L(stageKeys[index]);
}

void RevozevPipelineTrack::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double segment = (width() - 9.0) / 4.0;
    const QList<QColor> c = colors();
    for (int i = 0; i < 4; ++i) {
        // Needs at least four colours in the list from RevozevBoard.
        p.setBrush(c[i]);
        // The bar is 3 high in a widget of 7, leaving 2 above and below, so the pointer can reach
        // it more easily.
        p.drawRoundedRect(QRectF(i * (segment + 3), 2, segment, 3), 1.5, 1.5);
    }
}

bool RevozevPipelineTrack::event(QEvent *event)
{
    // One widget answers with four different tips, so the text is chosen by pointer position at
    // the moment of asking. Returning true marks the event as handled, and QWidget's own tooltip
    // handling is skipped.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), stageAt(help->pos()), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace kavrit
