/*
 * Builds the small widgets that the chat's cards share, with colours, fonts and spacing taken from
 * the theme and the shell's layout constants. The two widget classes paint themselves from stored
 * fields, so their setters just store and ask for a repaint. The free functions make plain widgets
 * under the parent passed in; askingText and cardBar put a whole section together from them and
 * return the layouts for the caller to fill.
 */
#include "app/views/chat/ChatSurfaceKit.h"

#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/workspace/ShellLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QPainterPath>
#include <QToolButton>

namespace kavrit::ChatSurfaceKit {

namespace T = ThemePalette;

QString css(const QColor &color)
{
    return cssColor(color);
}

// The colour goes into WindowText, the palette role a QLabel draws its text with. With a null
// parent the caller owns the label.
QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(T::font(points, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

SymbolView::SymbolView(const QString &symbol, double points, const QColor &color, double width, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_color(color), m_width(width)
{
    // Mouse events pass through, so a click on the symbol reaches the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &symbol, const QColor &color)
{
    m_symbol = symbol;
    m_color = color;
    // The point size and width stay as they were, so the size hint holds and a repaint is enough,
    // with no new layout pass.
    update();
}

QSize SymbolView::sizeHint() const
{
    // The side is 1.3 times the point size, rounded up: 12 points give 15.6, so 16. A positive
    // width replaces the horizontal side alone.
    const int side = int(std::ceil(m_points * 1.3));
    return {m_width > 0 ? int(m_width) : side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::SymbolGlyphs::paint(p, rect(), m_symbol, m_color, m_points * 1.15);
}

PillButton::PillButton(const QString &title, bool prominent, QWidget *parent) : QAbstractButton(parent), m_prominent(prominent)
{
    setText(title);
    setFont(T::font(12.5, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PillButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    update();
}

QSize PillButton::sizeHint() const
{
    // The text's width plus 12 on each side, since the text is painted centred.
    return {fontMetrics().horizontalAdvance(text()) + 24, 28};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ShellRadius::row, ShellRadius::row);
    // A disabled pill drops the accent even when prominent and takes the plain look with secondary
    // text. The darker or lighter pressed shade likewise shows just on a pill that is not live.
    const bool live = m_prominent && isEnabled();
    p.fillPath(path, live ? T::accent() : T::white(isDown() ? 0.11 : 0.05));
    p.setPen(live ? QColor(Qt::black) : (isEnabled() ? T::textPrimary() : T::textSecondary()));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

QAbstractButton *textButton(const QString &title, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(title);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(T::font(12.5));
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; padding: 2px 4px; }"
                                    "QToolButton:hover { color: %2; }")
                         .arg(css(T::textSecondary()), css(T::textPrimary())));
    return b;
}

QWidget *rule(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(1);
    // A bare QWidget paints no background of its own; this flag makes it fill itself with the
    // Window colour set below.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, T::white(0.08));
    w->setPalette(palette);
    return w;
}

void paintCardFrame(QWidget *card, const QColor &border)
{
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-wide pen on the outermost pixels. On the bare rectangle
    // half of the stroke would fall outside the widget and be clipped.
    path.addRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), ShellRadius::sheet, ShellRadius::sheet);
    p.fillPath(path, T::white(0.05 * 0.82));
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

QWidget *waitingDot(QWidget *parent)
{
    auto *dot = new QWidget(parent);
    dot->setFixedSize(8, 8);
    // A radius of half the 8-pixel side turns the square into a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(css(T::amber())));
    return dot;
}

AskingText askingText(QVBoxLayout *column, QWidget *card)
{
    AskingText text;
    text.section = new QWidget(card);
    text.block = new QVBoxLayout(text.section);
    text.block->setContentsMargins(ShellSpace::l, ShellSpace::l, ShellSpace::l, ShellSpace::l);
    text.block->setSpacing(ShellSpace::s);
    text.header = new QHBoxLayout;
    text.header->setSpacing(ShellSpace::s);
    text.header->addWidget(waitingDot(text.section));
    text.block->addLayout(text.header);
    column->addWidget(text.section);
    return text;
}

// The label is made a child of the section, so `into` has to be a layout inside it, and the struct
// must be one that askingText has filled.
QLabel *AskingText::line(QLayout *into, const QString &text, double points, const QColor &color) const
{
    auto *line = label(text, points, QFont::Normal, color, section);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    into->addWidget(line);
    return line;
}

QHBoxLayout *cardBar(QWidget *bar)
{
    // The layout is installed on `bar` itself, which must not have one yet, as a widget takes a
    // single layout.
    auto *barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(rule(bar));
    auto *row = new QWidget(bar);
    row->setMinimumHeight(44);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(ShellSpace::l, 0, ShellSpace::l, 0);
    rowLayout->setSpacing(ShellSpace::s);
    barColumn->addWidget(row);
    return rowLayout;
}

} // namespace kavrit::ChatSurfaceKit
