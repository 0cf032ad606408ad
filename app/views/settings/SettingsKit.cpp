/*
 * Supplies the small painted widgets and the styling helpers that the settings sections are
 * assembled from. The widgets draw themselves in paintEvent from values given at construction or
 * from their checked state. Text colours set through setTextColor() live in the palette, so they
 * can be changed later without touching a style sheet, while the flat buttons take theirs from a
 * style sheet built with css(). The factory functions return widgets without text or connections:
 * the caller fills in both.
 */
#include "app/views/settings/SettingsKit.h"

#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"

#include <QBasicTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QTimerEvent>

namespace kavrit::SettingsKit {
namespace {

// Twelve steps a turn, a turn a second: smooth enough for a 16-point arc.
constexpr int spinnerSteps = 12;
// Whole milliseconds: 1000 / 12 gives 83, so a turn takes 996 ms.
constexpr int spinnerIntervalMs = 1000 / spinnerSteps;

} // namespace

QString css(const QColor &color)
{
    return cssColor(color);
}

// The 10 px bar less its 2 px margins leaves a 6 px handle, so the radius of 3 gives it round
// ends.
QString scrollBarStyle()
{
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

// Sets both roles because widgets differ in which one they draw with: QLabel uses WindowText,
// entry fields use Text. The rest of the palette is kept.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Opens its own painter on the widget, so call it from that widget's paintEvent and with no other
// painter active on it. With a negative radius a box 20 px high gets corners of 10.
void paintRounded(QWidget *widget, const QColor &fill, double radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(widget->rect());
    const double corner = radius < 0 ? r.height() / 2 : radius;
    p.drawRoundedRect(r, corner, corner);
}

FilledBox::FilledBox(const QColor &fill, double radius, QWidget *parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void FilledBox::paintEvent(QPaintEvent *) { paintRounded(this, m_fill, m_radius); }

Dot::Dot(const QColor &color, int diameter, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(diameter, diameter);
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
}

Glyph::Glyph(const QString &symbol, const QColor &color, double pixelSize, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_color(color), m_pixelSize(pixelSize)
{
}

void Glyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::SymbolGlyphs::paint(p, QRectF(rect()), m_symbol, m_color, m_pixelSize);
}

// The timer is not started here; showEvent() does that, so a spinner that stays hidden costs no
// wake-ups.
Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_timer(new QBasicTimer)
{
    setFixedSize(size, size);
}

// The timer is a plain pointer, not a QObject child, so nothing else deletes it.
Spinner::~Spinner() { delete m_timer; }

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start(spinnerIntervalMs, this);
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::timerEvent(QTimerEvent *event)
{
    // Timers that are not the spinner's own belong to the base class.
    if (event->timerId() != m_timer->timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spinnerSteps;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen reaches 1 px beyond the path, so the inset keeps the ring from being cut at the
    // edge.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(ThemePalette::white(0.12), 2));
    p.drawEllipse(r);
    p.setPen(QPen(ThemePalette::textSecondary(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16 =
    // 1440 is the top, and each step takes off 480, or 30 degrees, so the arc turns clockwise: at
    // step 3 the start is 0, three o'clock. The 100-degree span trails behind that point.
    const int start = 90 * 16 - m_step * (360 * 16 / spinnerSteps);
    p.drawArc(r, start, 100 * 16);
}

} // namespace kavrit::SettingsKit

namespace kavrit::SettingsKit {

// The padding is kept as the widget's contents margins, which are separate from the margins of a
// layout placed on the card.
Card::Card(QWidget *parent, int padding) : QWidget(parent)
{
    setContentsMargins(padding, padding, padding, padding);
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px border covers whole pixels instead of blurring over two.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor(255, 255, 255, int(255 * 0.055)));
    p.setPen(QPen(QColor(255, 255, 255, int(255 * 0.07)), 1));
    p.drawRoundedRect(r, 11, 11);
}

Switch::Switch(QWidget *parent, bool mini) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(mini ? QSize(28, 16) : QSize(34, 20));
}

// The size is fixed in the constructor, so the current size is also the right hint.
QSize Switch::sizeHint() const { return size(); }

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? ThemePalette::accent() : QColor(255, 255, 255, 40));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob keeps 2 px from the track. At 34 x 20 the track is 32 x 18 from (1, 1), so the knob
    // is 14 wide and its left edge moves from 3 when off to 17 when on.
    const double d = r.height() - 4;
    const double x = isChecked() ? r.right() - 2 - d : r.left() + 2;
    p.setBrush(isChecked() ? QColor(20, 22, 24) : QColor(230, 232, 236));
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));
}

WrapLabel::WrapLabel(QWidget *parent) : QLabel(parent) { setWordWrap(true); }

// Answers from the stored heights while text, font, margins and wrapping are unchanged, and asks
// QLabel otherwise. The store is mutable because Qt declares this method const.
int WrapLabel::heightForWidth(int width) const
{
    // What the layout depends on, besides the width: a change of any of it starts afresh.
    if (m_text != text() || m_font != font() || m_margins != contentsMargins() || m_wrap != wordWrap()) {
        m_text = text();
        m_font = font();
        m_margins = contentsMargins();
        m_wrap = wordWrap();
        m_heights.clear();
    }
    for (const Height &h : m_heights) {
        if (h.width == width)
            return h.height;
    }
    const int height = QLabel::heightForWidth(width);
    // A handful of widths is all a layout pass tries.
    if (m_heights.size() >= 8)
        m_heights.erase(m_heights.begin());
    // At most eight widths are kept; a ninth pushes out the one stored first, however often it was
    // used.
    m_heights.push_back({width, height});
    return height;
}

QLabel *text(double points, const QColor &color, QWidget *parent, QFont::Weight weight)
{
    auto *l = new WrapLabel(parent);
    l->setFont(ThemePalette::font(points, weight));
    l->setWordWrap(true);
    setTextColor(l, color);
    return l;
}

// Without text; the sections set it in their retranslate().
QAbstractButton *linkButton(double points, const QColor &color, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(ThemePalette::font(points, QFont::DemiBold));
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0; }"
                                    "QToolButton:disabled { color: %2; }")
                         .arg(css(color), css(ThemePalette::withOpacity(color, 0.45))));
    return b;
}

// The three references are outputs: whatever they held is overwritten. The widgets belong to the
// returned row, so the pointers are good for as long as the row lives. The switch comes
// unconnected, and the caller names and binds it.
QWidget *toggleRow(QLabel *&title, QLabel *&description, Switch *&toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    title = text(13.5, ThemePalette::textPrimary(), row, QFont::Medium);
    description = text(11.5, ThemePalette::textSecondary(), row);
    texts->addWidget(title);
    texts->addWidget(description);
    h->addLayout(texts, 1);
    h->addSpacing(16);
    toggle = new Switch(row);
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace kavrit::SettingsKit
