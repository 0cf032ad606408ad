/*
 * Builds a clickable card whose whole surface acts as one button and runs the callback it was
 * given. The children only display: they let the mouse through to the card, which handles the
 * click and the hover. m_hover supplies an amount that fill and border turn into opacities, and
 * paintEvent draws from those two.
 */
#include "app/views/orchestrator/RevozevLaunchCard.h"

#include "app/base/L10n.h"
#include "app/base/Shortcuts.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/HoverFade.h"
#include "app/views/kit/ShellKit.h"
#include "app/views/orchestrator/RevozevViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavrit {

namespace T = ThemePalette;

// The callback is moved into the click handler and lives as long as that connection. An empty
// function is allowed; a click then does nothing.
RevozevLaunchCard::RevozevLaunchCard(std::function<void()> open, QWidget *parent)
    : Pressable(parent), m_hover(new HoverFade(this))
{
    setObjectName(QStringLiteral("revozevLaunchCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto *wand = new RevozevViewKit::Glyph(QStringLiteral("wand.and.stars"), 15, T::accent(), this);
    wand->setContentsMargins(0, 1, 0, 0);
    row->addWidget(wand, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(4);
    title->addWidget(RevozevViewKit::label(QStringLiteral("Revozev"), T::font(13, QFont::DemiBold), T::textPrimary(), this));
    title->addSpacing(6);
    title->addStretch(1);
    // The menu command's own keys, from the one table; labels only.
    for (const QString &cap : Shortcuts::keycaps(QStringLiteral("action.revozev")))
        title->addWidget(new Keycap(cap, this));
    text->addLayout(title);
    m_tagline = RevozevViewKit::label(QString(), T::font(11), T::textSecondary(), this, true);
    text->addWidget(m_tagline);
    row->addLayout(text, 1);
    // The labels and keycaps would otherwise take the pointer from the card beneath them.
    // findChildren sees only what exists already, so this has to stay after the last child is
    // added.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &Pressable::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
    connect(&L10n::shared(), &L10n::languageChanged, this, &RevozevLaunchCard::retranslate);
    retranslate();
}

void RevozevLaunchCard::retranslate()
{
    m_tagline->setText(L("revozev.empty.tagline"));
    setToolTip(L("revozev.subtitle"));
}

double RevozevLaunchCard::hoverAmount() const
{
    return m_hover->amount();
}

// Blends from 0.06 at rest to 0.10 under the pointer; halfway through the fade, at 0.5, the
// opacity is 0.08.
QColor RevozevLaunchCard::fill() const
{
    return T::withOpacity(T::accent(), 0.06 + (0.10 - 0.06) * m_hover->amount());
}

// The same blend from 0.30 to 0.55, so the outline gains more than the fill.
QColor RevozevLaunchCard::border() const
{
    return T::withOpacity(T::accent(), 0.30 + (0.55 - 0.30) * m_hover->amount());
}

// Counts the widgets actually made, so it follows the shortcut table and is 0 when the command has
// no keys.
int RevozevLaunchCard::keycapCount() const
{
    return int(findChildren<Keycap *>().size());
}

void RevozevLaunchCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, fill());
    p.strokePath(shape, QPen(border(), 1));
}

} // namespace kavrit
