/*
 * Draws the small building blocks of the settings views straight from a colour, a radius or a
 * symbol, through QPainter. The static shapes keep their look in members and repaint from them on
 * each paint event. The spinner also advances a step counter from a timer that runs between its
 * show and hide events, and its painting turns that counter into an angle.
 */
#include "app/settings/SettingsKit.h"

#include "app/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"

#include <QBasicTimer>
#include <QPainter>
#include <QTimerEvent>

namespace kavrit::SettingsKit {
namespace {

// Twelve steps a turn, a turn a second: smooth enough for a 16-point arc.
constexpr int spinnerSteps = 12;
// Integer division gives 83 ms, so a full turn takes 996 ms.
constexpr int spinnerIntervalMs = 1000 / spinnerSteps;

} // namespace

QString css(const QColor &color)
{
    return cssColor(color);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Call it only from the widget's own paintEvent, since it opens a painter on the widget.
void paintRounded(QWidget *widget, const QColor &fill, double radius)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(widget->rect());
    // A negative radius asks for a pill: a height of 20 gives corners of 10.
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

Spinner::Spinner(int size, QWidget *parent) : QWidget(parent), m_timer(new QBasicTimer)
{
    setFixedSize(size, size);
}

// QBasicTimer is not a QObject, so no parent would delete it.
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
    // Timers started by the base class arrive here too and must not advance the arc.
    if (event->timerId() != m_timer->timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spinnerSteps;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 2-pixel stroke, centred on the outline, from being clipped at the edges.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(ThemePalette::white(0.12), 2));
    p.drawEllipse(r);
    p.setPen(QPen(ThemePalette::textSecondary(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. Step 0
    // starts at the top (1440); each step subtracts 480, or 30 degrees, so step 3 gives 0 and the
    // arc turns clockwise.
    const int start = 90 * 16 - m_step * (360 * 16 / spinnerSteps);
    p.drawArc(r, start, 100 * 16);
}

} // namespace kavrit::SettingsKit
