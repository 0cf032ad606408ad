#include "app/services/usage/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace kavrit {

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent), m_full(text), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    refit();
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    updateGeometry();
    refit();
}

void ElidedLabel::setFixedToolTip(const QString &tip)
{
    m_fixedTip = true;
    setToolTip(tip);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}

void ElidedLabel::refit()
{
    const QString shown = fontMetrics().elidedText(m_full, m_mode, std::max(0, width()));
    if (shown != text())
        setText(shown);
    if (!m_fixedTip)
        setToolTip(shown == m_full ? QString() : m_full);
}

} // namespace kavrit
