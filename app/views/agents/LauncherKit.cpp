/*
 * Supplies the shared look of the launcher widgets: colours, fonts, small paint helpers and the
 * buttons and text field built on them. PressButton owns the interaction: enter and leave events
 * run an animation that moves m_hover between 0 and 1, and paintEvent() applies the press effect
 * before handing the painter to the subclass's paintButton(). Subclasses draw from hoverAmount()
 * and their own state, using paintRounded(), paintSymbol() and elided(). One reduced-motion flag
 * is shared by all these buttons.
 */
#include "app/views/agents/LauncherKit.h"

#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QDir>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace kavrit {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
// Read at each hover change and each paint, so a new value also reaches buttons that already
// exist.
bool g_reduceMotion = false;
constexpr int hoverMs = 120;

} // namespace

namespace KitColors {
QColor primary() { return rgb(0.94, 0.945, 0.96); }
QColor secondary() { return rgb(0.58, 0.6, 0.65); }
QColor accent() { return rgb(0.82, 0.996, 0.09); }
QColor amber() { return rgb(1.0, 0.73, 0.28); }
QColor background() { return rgb(0.071, 0.075, 0.086); }
QColor success() { return rgb(0.42, 0.84, 0.57); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}
} // namespace KitColors

QFont kitFont(double size, QFont::Weight weight, bool monospace)
{
    QFont font = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Pixel sizes are whole numbers, so 13.5 becomes 14 and 10.5 becomes 11. The lower bound is
    // there because Qt rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

QString abbreviatedPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps sibling folders apart: with home /home/u, /home/u/notes becomes ~/notes
    // while /home/u2/notes stays as it is.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

void paintRounded(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                  const std::optional<QColor> &border, double borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the border width to keep the
    // border inside rect. A width of 1 moves it 0.5, and the stroke covers the outermost pixel.
    const QRectF r = border ? rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2) : rect;
    painter.setPen(border ? QPen(*border, borderWidth) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void paintSymbol(QPainter &painter, const QPointF &center, const QString &symbol, const QColor &color, double size)
{
    const QRectF box(center.x() - size, center.y() - size, size * 2, size * 2);
    platform::SymbolGlyphs::paint(painter, box, symbol, color, size * 1.25);
}

// With no parent given, the caller owns the label until a layout or widget adopts it.
QLabel *kitLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QString elided(const QString &text, const QFont &font, double width)
{
    // Callers may pass a negative width when their space runs out; it is treated as zero.
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

// ---- press button

PressButton::PressButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation.setDuration(hoverMs);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hover = v.toDouble();
        update();
    });
}

void PressButton::setReduceMotion(bool reduce) { g_reduceMotion = reduce; }
bool PressButton::reduceMotion() { return g_reduceMotion; }

void PressButton::animateHover(double to)
{
    m_hoverAnimation.stop();
    // Nobody would see the easing on a hidden button, so the value jumps to its target, as it does
    // with reduced motion.
    if (g_reduceMotion || !isVisible()) {
        m_hover = to;
        update();
        return;
    }
    // Starts from the current value, so a pointer that leaves halfway through eases back from
    // there without a jump.
    m_hoverAnimation.setStartValue(m_hover);
    m_hoverAnimation.setEndValue(to);
    m_hoverAnimation.start();
}

void PressButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // A disabled button does not light up, but leaveEvent() has no such check, so one disabled
    // while hovered still fades back to 0.
    if (isEnabled())
        animateHover(1);
}

void PressButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    animateHover(0);
}

void PressButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = rect();
    if (isDown()) {
        painter.setOpacity(0.86);
        if (!g_reduceMotion) {
            // Moving the origin to the centre and back makes the shrink even on all sides: a
            // button 240 wide loses 1.8 at each edge. The transform stays on the painter, so
            // paintButton() keeps using the unscaled rect.
            painter.translate(r.center());
            painter.scale(0.985, 0.985);
            painter.translate(-r.center());
        }
    }
    paintButton(painter, r);
}

DrawnButton::DrawnButton(QSize size, Painter painter, QWidget *parent)
    : PressButton(parent), m_size(size), m_painter(std::move(painter))
{
}

void DrawnButton::setPreferredSize(QSize size)
{
    m_size = size;
    // Has the layout ask for sizeHint() again; changing m_size alone would not move anything.
    updateGeometry();
}

void DrawnButton::paintButton(QPainter &painter, const QRectF &rect) { m_painter(painter, rect, *this); }

// ---- launch card

LaunchCard::LaunchCard(QString title, QString subtitle, QColor accent, BrandIcon icon, QWidget *parent)
    : PressButton(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_accent(accent), m_icon(std::move(icon))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(56);
    setToolTip(m_title);
}

void LaunchCard::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void LaunchCard::paintButton(QPainter &painter, const QRectF &rect)
{
    using namespace KitColors;
    // Hovering raises the fill from 0.03 to 0.045; a selected card stays at 0.075 and ignores the
    // hover.
    const double fill = m_selected ? 0.075 : 0.03 + 0.015 * hoverAmount();
    paintRounded(painter, rect, 10, white(fill), m_selected ? withAlpha(accent(), 0.72) : white(0.07));
    const QRectF tile(rect.left() + 11, rect.center().y() - 17, 34, 34);
    paintRounded(painter, tile, 9, withAlpha(m_accent, 0.14));
    // The size is set on a copy, which leaves m_icon as it was passed in.
    BrandIcon icon = m_icon;
    icon.size = 18;
    icon.paint(painter, QRectF(tile.center().x() - 9, tile.center().y() - 9, 18, 18));

    const double textLeft = tile.right() + 11;
    const double radioLeft = rect.right() - 11 - 15;
    // The text gets what lies between tile and radio mark. In a card 240 wide the tile ends at 45,
    // text starts at 56 and the radio at 214, leaving 147. At the minimum width of 10 this is
    // negative, which elided() accepts.
    const double textWidth = radioLeft - 11 - textLeft;
    const QFont titleFont = kitFont(13, QFont::DemiBold);
    const QFont subtitleFont = kitFont(10.5);
    painter.setFont(titleFont);
    painter.setPen(primary());
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subHeight = QFontMetricsF(subtitleFont).height();
    // Title, a gap of 2 and subtitle are centred as one block, so the text follows the real font
    // heights.
    const double top = rect.center().y() - (titleHeight + 2 + subHeight) / 2;
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     elided(m_title, titleFont, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(secondary());
    painter.drawText(QRectF(textLeft, top + titleHeight + 2, textWidth, subHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     elided(m_subtitle, subtitleFont, textWidth));

    const QRectF radio(radioLeft, rect.center().y() - 7.5, 15, 15);
    painter.setPen(QPen(m_selected ? accent() : withAlpha(secondary(), 0.35), 1.2));
    painter.setBrush(Qt::NoBrush);
    // Half the 1.2 pen width, so the ring stays inside its 15 pixel box.
    painter.drawEllipse(radio.adjusted(0.6, 0.6, -0.6, -0.6));
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent());
        painter.drawEllipse(radio.adjusted(3, 3, -3, -3));
    }
}

// ---- preset chip

PresetChip::PresetChip(AgentSpec spec, QWidget *parent) : PressButton(parent), m_spec(std::move(spec))
{
    setFixedHeight(28);
    setToolTip(m_spec.command);
}

QColor PresetChip::symbolColor() const
{
    const auto parsed = parseHexColor(m_spec.colorHex);
    // A preset whose colour does not parse is drawn in the secondary colour.
    return parsed ? toColor(*parsed) : KitColors::secondary();
}

QSize PresetChip::sizeHint() const
{
    const double text = QFontMetricsF(kitFont(12, QFont::Medium)).horizontalAdvance(m_spec.name);
    // Left padding 10, symbol slot 14, gap 6, name, right padding 10. paintButton() uses the same
    // numbers, so change both together. Rounding up keeps room for the whole name: a text of 50.3
    // gives 91.
    return {int(std::ceil(10 + 14 + 6 + text + 10)), 28};
}

void PresetChip::paintButton(QPainter &painter, const QRectF &rect)
{
    using namespace KitColors;
    paintRounded(painter, rect, rect.height() / 2, white(0.05 + 0.035 * hoverAmount()), white(0.07));
    paintSymbol(painter, QPointF(rect.left() + 10 + 7, rect.center().y()), m_spec.symbol, symbolColor(), 10.5);
    painter.setFont(kitFont(12, QFont::Medium));
    painter.setPen(primary());
    painter.drawText(rect.adjusted(10 + 14 + 6, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, m_spec.name);
}

// ---- input box

InputBox::InputBox(const QString &placeholder, bool monospace, bool showsFocus, QWidget *parent)
    : QLineEdit(parent), m_showsFocus(showsFocus)
{
    setPlaceholderText(placeholder);
    setFrame(false);
    setFont(kitFont(13, QFont::Normal, monospace));
    setFixedHeight(38);
    setTextMargins(11, 0, 11, 0);
    QPalette p = palette();
    // QLineEdit would otherwise fill its own background over the box that paintEvent() draws
    // first.
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, KitColors::primary());
    p.setColor(QPalette::PlaceholderText, KitColors::withAlpha(KitColors::secondary(), 0.8));
    setPalette(p);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void InputBox::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        const bool focused = m_showsFocus && hasFocus();
        paintRounded(painter, rect(), ShellRadius::panel, KitColors::black(0.18),
                     focused ? KitColors::withAlpha(KitColors::accent(), 0.8) : KitColors::white(0.07));
    }
    QLineEdit::paintEvent(event);
}

void InputBox::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The border colour depends on the focus, so the whole box is repainted here and when the
    // focus goes.
    update();
}

void InputBox::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

} // namespace kavrit
