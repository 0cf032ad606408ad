/*
 * Lets the user pick a colour by dragging in two gradients or typing hex digits. A single hue,
 * saturation and brightness value is the state: drags and accepted hex text write it, and the
 * painting and the hex text are derived from it. A drag emits changed at each step and committed
 * on release, an accepted hex value emits both at once, and setValue() emits neither. The layout
 * is computed in several places from the same gaps, so resizeEvent(), paintEvent() and sizeHint()
 * must change together.
 */
#include "app/views/kit/SpectrumColorPicker.h"

#include "app/services/chrome/Theme.h"
#include "core/workspace/ShellLayout.h"

#include <QConicalGradient>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;

namespace {

// Must equal the last term of sizeHint(), which reserves the room for this row.
constexpr int hexRowHeight = 28;

QColor hsbColour(double h, double s, double b)
{
    const Rgb rgb = hsbToRgb(h, s, b);
    return toColor(rgb);
}

// Pixels run 0 ... n - 1: the last one is the far edge.
double span(int pixels) { return pixels > 1 ? double(pixels - 1) : 1.0; }

// Stacks three discs: a soft shadow 0.75 larger on each side and half a pixel lower, a white disc,
// and the colour inset by 2, which leaves a white ring. With diameter 16 the colour disc is 12
// wide; enlarged, the thumb grows to 18.88.
void thumb(QPainter &p, const QPointF &centre, double diameter, const QColor &fill, bool enlarged)
{
    const double d = diameter * (enlarged ? 1.18 : 1.0);
    const QRectF box(centre.x() - d / 2, centre.y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.4));
    p.drawEllipse(box.translated(0, 0.5).adjusted(-0.75, -0.75, 0.75, 0.75));
    p.setBrush(Qt::white);
    p.drawEllipse(box);
    p.setBrush(fill);
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
}

} // namespace

SpectrumColorPicker::SpectrumColorPicker(Hsb value, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_hex(new QLineEdit(this))
{
    // The sum is 116 + 10 + 14 + 10 + 28 = 178, enough for all three rows.
    setMinimumHeight(sizeHint().height());
    m_hex->setFrame(false);
    m_hex->setPlaceholderText(QStringLiteral("D1FE17"));
    m_hex->setFont(ThemePalette::font(12, QFont::Normal, Design::monospaced));
    m_hex->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    QPalette pal = m_hex->palette();
    pal.setColor(QPalette::Text, textPrimary());
    pal.setColor(QPalette::PlaceholderText, withOpacity(textSecondary(), 0.7));
    m_hex->setPalette(pal);
    m_hex->installEventFilter(this);
    // textEdited fires for the user's edits only, so the setText() inside does not call this
    // handler again. Text that is already acceptable is not set anew, which keeps the cursor in
    // place.
    connect(m_hex, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString kept = sanitizedHexInput(text);
        if (kept != text)
            m_hex->setText(kept);
    });
    connect(m_hex, &QLineEdit::returnPressed, this, &SpectrumColorPicker::commitHex);
    syncHexText();
}

QString SpectrumColorPicker::hexString() const
{
    return hsbToHex(m_value.hue, m_value.saturation, m_value.brightness);
}

QString SpectrumColorPicker::hexText() const { return m_hex->text(); }

void SpectrumColorPicker::setValue(const Hsb &value)
{
    if (value == m_value)
        return;
    m_value = value;
    syncHexText();
    update();
}

// Leaves the text alone while the field has focus, so a colour change from outside does not
// overwrite what the user is typing.
void SpectrumColorPicker::syncHexText()
{
    if (!m_hex->hasFocus() && m_hex->text() != hexString())
        m_hex->setText(hexString());
}

QRect SpectrumColorPicker::fieldRect() const { return {0, 0, width(), fieldHeight}; }

QRect SpectrumColorPicker::hueRect() const { return {0, fieldHeight + 10, width(), hueHeight}; }

void SpectrumColorPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // QRect::bottom() is the last pixel row, one less than the edge, hence the extra 1: 139 + 1 +
    // 10 = 150. paintEvent() reaches the same 150 without it, because QRectF::bottom() is the edge
    // itself.
    const int rowTop = hueRect().bottom() + 1 + 10;
    // Swatch 18 at x 8, "#" after it, then the field to the right edge less the padding.
    const int fieldLeft = 8 + 18 + 8 + 10 + 8;
    // The field starts at x 52, so a picker 206 wide leaves it 206 - 52 - 8 = 146. The floor of 10
    // keeps the width positive in a very narrow picker.
    m_hex->setGeometry(fieldLeft, rowTop + 5, std::max(10, width() - fieldLeft - 8), hexRowHeight - 10);
}

void SpectrumColorPicker::commitHex()
{
    const QString text = m_hex->text();
    // Leaving the field with its text untouched ends here, so no change is signalled.
    if (text == hexString())
        return;
    const std::optional<Hsb> parsed = hexToHSB(text);
    if (!parsed) {
        // Text that does not read as a colour is replaced by the current one, without a signal.
        m_hex->setText(hexString());
        return;
    }
    m_value = *parsed;
    update();
    Q_EMIT changed();
    Q_EMIT committed();
}

// Acts only while a drag flag is set, so it can be called for any mouse move. Positions outside
// the area are clamped, which lets a drag continue beyond the edge. At width 206 the divisor is
// 205, so the last pixel, x 205, gives exactly 1.
void SpectrumColorPicker::dragTo(const QPointF &point)
{
    if (m_draggingSB) {
        const QRect f = fieldRect();
        m_value.saturation = std::clamp((point.x() - f.left()) / span(f.width()), 0.0, 1.0);
        // y grows downwards while brightness grows upwards: row 0 gives 1 and row 115 gives 0.
        m_value.brightness = 1.0 - std::clamp((point.y() - f.top()) / span(f.height()), 0.0, 1.0);
    } else if (m_draggingHue) {
        const QRect h = hueRect();
        m_value.hue = std::clamp((point.x() - h.left()) / span(h.width()), 0.0, 1.0);
    } else {
        return;
    }
    syncHexText();
    update();
    Q_EMIT changed();
}

void SpectrumColorPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The hue bar takes presses 3 pixels above and below itself, rows 123 to 142, as it is only 14
    // high.
    const QPoint at = event->position().toPoint();
    if (fieldRect().contains(at))
        m_draggingSB = true;
    else if (hueRect().adjusted(0, -3, 0, 3).contains(at))
        m_draggingHue = true;
    else
        return QWidget::mousePressEvent(event);
    // Clicking the field ends typing in the hex field, which applies it like Return.
    if (m_hex->hasFocus())
        m_hex->clearFocus();
    // Runs after the focus is cleared: the typed hex value is applied first, then the pressed
    // position overrides it, and the hex text is free to follow the drag. A press without movement
    // already picks a colour.
    dragTo(event->position());
}

void SpectrumColorPicker::mouseMoveEvent(QMouseEvent *event) { dragTo(event->position()); }

void SpectrumColorPicker::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button ends a drag, and only one that began in the field or the hue bar.
    if (event->button() != Qt::LeftButton || !(m_draggingSB || m_draggingHue))
        return QWidget::mouseReleaseEvent(event);
    m_draggingSB = false;
    m_draggingHue = false;
    update();
    Q_EMIT committed();
}

bool SpectrumColorPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hex && (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)) {
        // The commit happens on leaving only, but both events repaint, since the row's outline
        // shows the focus. The event is then passed on so that the line edit handles it too.
        if (event->type() == QEvent::FocusOut)
            commitHex();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SpectrumColorPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = hsbColour(m_value.hue, m_value.saturation, m_value.brightness);
    // The hue at full strength, used as the ground of the field and as the colour of the hue
    // thumb.
    const QColor pure = hsbColour(m_value.hue, 1, 1);

    // Saturation and brightness field.
    const QRectF field = fieldRect();
    QPainterPath rounded;
    rounded.addRoundedRect(field, ShellRadius::panel, ShellRadius::panel);
    p.save();
    p.setClipPath(rounded);
    // Three layers make up the field: the pure hue, white fading out to the right, and black
    // growing towards the bottom. The colour at a point is then the one dragTo() picks there, with
    // white at top left, the pure hue at top right and black along the bottom.
    p.fillRect(field, pure);
    QLinearGradient across(field.topLeft(), field.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, white(0));
    p.fillRect(field, across);
    QLinearGradient down(field.topLeft(), field.bottomLeft());
    down.setColorAt(0, black(0));
    down.setColorAt(1, Qt::black);
    p.fillRect(field, down);
    p.restore();
    p.setPen(QPen(white(0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    thumb(p, QPointF(field.left() + m_value.saturation * field.width(), field.top() + (1 - m_value.brightness) * field.height()),
          16, colour, m_draggingSB);

    // Hue bar.
    const QRectF bar = hueRect();
    QLinearGradient hues(bar.topLeft(), bar.topRight());
    // Seven stops at each sixth of the circle: red, yellow, green, cyan, blue, magenta and red
    // again. Between these hues the RGB channels change linearly, so the gradient needs no further
    // stops.
    for (int k = 0; k <= 6; ++k)
        hues.setColorAt(k / 6.0, hsbColour(k / 6.0, 1, 1));
    p.setPen(Qt::NoPen);
    p.setBrush(hues);
    p.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    p.setPen(QPen(white(0.12), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), bar.height() / 2 - 0.5, bar.height() / 2 - 0.5);
    // Keeps the thumb, 14 wide, inside the bar: at width 206 its centre stays between 7 and 199.
    // Only the drawing is limited; hue 0 and hue 1 remain reachable.
    const double hx = std::clamp(bar.left() + m_value.hue * bar.width(), bar.left() + 7, bar.right() - 7);
    thumb(p, QPointF(hx, bar.center().y()), 14, pure, m_draggingHue);

    // Hex row.
    const QRectF row(0.5, bar.bottom() + 10 + 0.5, width() - 1, hexRowHeight - 1);
    p.setPen(QPen(m_hex->hasFocus() ? withOpacity(accent(), 0.4) : hairline(), 1));
    p.setBrush(white(0.05));
    p.drawRoundedRect(row, ShellRadius::row, ShellRadius::row);
    // Spans rows 155 to 173, level with the hex field that resizeEvent() places. The "#" takes x
    // 34 to 44, between the swatch and the field.
    const QRectF swatch(8, row.center().y() - 9, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(swatch, ShellRadius::chip, ShellRadius::chip);
    p.setPen(QPen(white(0.18), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    p.setPen(textSecondary());
    p.setFont(ThemePalette::font(12, QFont::Medium, Design::monospaced));
    p.drawText(QRectF(swatch.right() + 8, row.top(), 10, row.height()), Qt::AlignCenter, QStringLiteral("#"));
}

} // namespace kavrit
