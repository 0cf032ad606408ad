/*
 * Supplies the shared pieces of the confirmation sheets: a label maker, status colours, a dialog
 * base, two self-painted buttons and a card frame. A sheet ends through either finish or reject,
 * and m_finished lets only the first of them run its callback and close the dialog. The buttons
 * paint their own titles, so their size hints and paint code have to agree on fonts and padding.
 */
#include "app/views/confirmations/ConfirmKit.h"

#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/platform/SymbolGlyphs.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavrit {

namespace ConfirmKit {

QLabel *label(const QString &text, double points, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps markup in a title or message from being interpreted; it is shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ThemePalette::font(points, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

QColor statusColor(const SessionStatus &status)
{
    switch (status.value) {
    case SessionStatus::Case::ready: return ThemePalette::textMuted();
    case SessionStatus::Case::working: return ThemePalette::white(0.2);
    case SessionStatus::Case::waiting: return ThemePalette::amber();
    case SessionStatus::Case::idle:
    case SessionStatus::Case::done: return ThemePalette::green();
    case SessionStatus::Case::failed: return ThemePalette::red();
    }
    // Reached only if the value matches none of the cases above.
    return ThemePalette::textMuted();
}

} // namespace ConfirmKit

// ---- SheetBackground ----------------------------------------------------------------------

SheetBackground::SheetBackground(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so a caller must not keep using a plain pointer to it
    // after finish or reject.
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(ThemePalette::windowPalette());
    setAutoFillBackground(false);
}

void SheetBackground::finish(const std::function<void()> &action)
{
    if (m_finished)
        return;
    // Set before the action runs, so an action that calls finish or reject again finds the sheet
    // already finished and cannot run a second callback. The action runs while the dialog still
    // exists; closing comes after it.
    m_finished = true;
    if (action)
        action();
    QDialog::accept();
}

void SheetBackground::paintEvent(QPaintEvent *)
{
    // The base colour at 55 % over a dark translucent ground.
    QPainter p(this);
    p.fillRect(rect(), ThemePalette::blend(QColor::fromRgbF(0.13, 0.135, 0.15), ThemePalette::ground(), 0.55));
}

void SheetBackground::keyPressEvent(QKeyEvent *event)
{
    // Handled here because QDialog would look for a default push button, whereas the sheet keeps
    // its default as a callback.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Cancel is the default where nothing safe is.
        if (m_default)
            finish(m_default);
        else
            reject();
        return;
    }
    // QDialog turns Escape into a call of the virtual reject, so it arrives in the override below
    // and runs m_cancel.
    QDialog::keyPressEvent(event);
}

// The way out for Escape, for a window close, and for Return without a default action. After
// finish it does nothing, so cancel never follows an accepted action.
void SheetBackground::reject()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_cancel)
        m_cancel();
    QDialog::reject();
}

// ---- QuietTextButton ----------------------------------------------------------------------

QuietTextButton::QuietTextButton(const QString &title, const QString &help, QWidget *parent)
    : Pressable(parent), m_title(title), m_hover(new HoverFade(this, ThemePalette::hoverAnimationMs))
{
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuietTextButton::setTitle(const QString &title)
{
    m_title = title;
    // The size policy is fixed, so the layout has to read sizeHint again or the new title would be
    // drawn in the old width.
    updateGeometry();
    update();
}

QSize QuietTextButton::sizeHint() const
{
    const QFontMetricsF metrics(ThemePalette::font(12.5, QFont::Medium));
    // Rounded up so that a fractional text width isn't cut off: 61.3 becomes 62, plus 10 px on
    // each side gives 82.
    return QSizeF(std::ceil(metrics.horizontalAdvance(m_title)) + 20, metrics.height() + 12).toSize();
}

void QuietTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One hover value drives both the fill and the text colour, so they fade together.
    const double amount = m_hover->amount();
    p.setPen(Qt::NoPen);
    p.setBrush(ThemePalette::white(0.06 * amount));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setFont(ThemePalette::font(12.5, QFont::Medium));
    p.setPen(ThemePalette::blend(ThemePalette::textSecondary(), ThemePalette::textPrimary(), amount));
    p.drawText(QRectF(rect()), Qt::AlignCenter, m_title);
}

// ---- CapsuleButton ------------------------------------------------------------------------

CapsuleButton::CapsuleButton(const QString &title, const QColor &fill, const QColor &text, QFont::Weight weight,
                             QWidget *parent, const QString &symbol)
    : Pressable(parent), m_title(title), m_symbol(symbol), m_fill(fill), m_text(text),
      m_font(ThemePalette::font(13.5, weight))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void CapsuleButton::setTitle(const QString &title)
{
    m_title = title;
    // The title is only painted, so assistive tools depend on this name; it has to change along
    // with the title.
    setAccessibleName(title);
    updateGeometry();
    update();
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    // A symbol takes a square as high as a text line plus a 4 px gap, the same measures paintEvent
    // uses. With a 60.2 px title and 17 px lines the width is 61 + 21 + 32 = 114. Painting insets
    // 15 px per side, which leaves 63 px for the title, slightly more than it needs.
    const double symbol = m_symbol.isEmpty() ? 0 : metrics.height() + 4;
    return QSizeF(std::ceil(metrics.horizontalAdvance(m_title)) + symbol + 32, metrics.height() + 16).toSize();
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applies to everything drawn after it, so fill, symbol and title of a disabled button dim
    // alike.
    p.setOpacity(isEnabled() ? 1.0 : 0.5);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(isPressed() ? m_fill.lighter(120) : m_fill);
    // A radius of half the height turns the short ends into half circles at whatever height the
    // button has.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(m_font);
    p.setPen(m_text);
    const QFontMetricsF metrics(m_font);
    QRectF text = r.adjusted(15, 0, -15, 0);
    if (!m_symbol.isEmpty()) {
        const double side = metrics.height();
        platform::SymbolGlyphs::paint(p, QRectF(text.left(), r.center().y() - side / 2, side, side), m_symbol,
                                      m_text, side * 0.9);
        text.setLeft(text.left() + side + 4);
    }
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void CapsuleButton::changeEvent(QEvent *event)
{
    // paintEvent picks its opacity from the enabled state, so a change of that state asks for a
    // repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    Pressable::changeEvent(event);
}

// ---- SheetCard ----------------------------------------------------------------------------

SheetCard::SheetCard(double fillOpacity, double radius, QWidget *parent)
    : QFrame(parent), m_fill(fillOpacity), m_radius(radius)
{
}

void SheetCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the whole stroke
    // inside the widget: at a width of 100 it runs from 0.5 to 99.5 and the line covers 0 to 100.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(ThemePalette::white(m_fill));
    p.setPen(QPen(ThemePalette::white(0.07), 1));
    p.drawRoundedRect(r, m_radius, m_radius);
}

} // namespace kavrit
