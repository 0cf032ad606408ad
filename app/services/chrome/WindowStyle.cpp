/*
 * Alters Fusion in three places: one style hint, the drawing of menu separators without text, and
 * two overflow-button icons; other requests go on to the base class. For those icons standardIcon
 * hands out a QIcon around an engine that holds just the style and which icon is meant. The first
 * call that needs pixels or sizes goes through real(), which fetches the icon and keeps it.
 */
#include "app/services/chrome/WindowStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

#include <optional>

namespace kavrit {
namespace {

// An icon the base style makes on its first use.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QStyle *base, QStyle::StandardPixmap which) : m_base(base), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return real().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return real().availableSizes(mode, state);
    }
    // Answered without real(): a caller that merely checks for an icon would otherwise load it and
    // undo the deferral.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("kavrit.deferred"); }
    QIconEngine *clone() const override
    {
        auto *copy = new DeferredIcon(m_base, m_which);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    QIcon &real()
    {
        // The optional tells "not asked yet" from "asked and got a null icon". If the style has
        // gone by then, a null icon is stored and stays.
        if (!m_icon)
            m_icon = m_base ? m_base->standardIcon(m_which) : QIcon();
        return *m_icon;
    }

    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    std::optional<QIcon> m_icon;
};

} // namespace

WindowStyle::WindowStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int WindowStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void WindowStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator || !item->text.isEmpty())
        return QProxyStyle::drawControl(element, option, painter, widget);
    painter->save();
    painter->fillRect(item->rect, item->palette.window());
    QColor line = item->palette.color(QPalette::WindowText);
    line.setAlphaF(0.16);
    const int margin = 6;
    // One pixel high and inset on both sides: in an item 200 wide at x 0 the line starts at x 6
    // and is 188 wide.
    painter->fillRect(QRect(item->rect.left() + margin, item->rect.center().y(), item->rect.width() - 2 * margin, 1), line);
    painter->restore();
}

QIcon WindowStyle::standardIcon(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const
{
    // The base style and not this one: real() would otherwise come back here and get another
    // deferred icon, without end.
    if (pixmap == SP_ToolBarHorizontalExtensionButton || pixmap == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredIcon(baseStyle(), pixmap));
    return QProxyStyle::standardIcon(pixmap, option, widget);
}

} // namespace kavrit
