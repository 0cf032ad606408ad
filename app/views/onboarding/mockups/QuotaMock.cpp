/*
 * Draws the tour's quota picture: one panel holding two usage gauges, one above the other. The
 * constructor makes the panel with surface() and adds what gauge() returns for each agent. gauge()
 * lays a row of labels over a GaugeBar, which paints itself from the same percentage the label
 * shows. The figures are set at construction and nothing updates them later.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/services/chrome/BrandIcon.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The gauge's bar: track, fill and the tick at 75 %, all clipped to the capsule.
class GaugeBar : public QWidget {
public:
    GaugeBar(double percent, const QColor &tint, QWidget *parent) : QWidget(parent), m_percent(percent), m_tint(tint)
    {
        // Only the height is fixed; the width comes from the layout, so the painting scales
        // everything horizontal from rect().
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(rect());
        const double radius = bar.height() / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(bar, radius, radius);
        // The clip has to come before the painting: it rounds the ends of a very short fill, trims
        // a fill above 100 % and cuts the tick to the capsule.
        p.setClipPath(capsule);
        p.setPen(Qt::NoPen);
        p.fillPath(capsule, white(0.07));
        // In the 320-wide mock the padding leaves 288: 36 % fills 103.68 and 78 % fills 224.64,
        // just past the tick at 216.
        const double fill = bar.width() * m_percent / 100;
        if (fill > 0) {
            p.setBrush(withOpacity(m_tint, 0.85));
            p.drawRoundedRect(QRectF(0, 0, fill, bar.height()), radius, radius);
        }
        // Painted last, so the tick stays visible over a fill that has passed it.
        p.fillRect(QRectF(bar.width() * 0.75, 0, 1.5, bar.height()), white(0.22));
    }

private:
    double m_percent;
    QColor m_tint;
};

QWidget *gauge(SessionKind kind, const QString &name, double percent, bool bell, const QColor &tint, QWidget *parent)
{
    auto *gauge = new QWidget(parent);
    auto *stack = new QVBoxLayout(gauge);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto *labels = new QHBoxLayout;
    labels->setSpacing(6);
    labels->addWidget(new BrandIconView(BrandIcon{kind, 13, std::nullopt}, gauge));
    labels->addWidget(label(name, sans(12, QFont::DemiBold), textPrimary(), gauge));
    if (bell)
        labels->addWidget(symbol(QStringLiteral("bell.badge.fill"), amber(), 9.5, gauge));
    labels->addStretch(1);
    // The cast drops the fraction: 78.9 would read 78%, while the bar still uses the exact value.
    labels->addWidget(label(QString::asprintf("%lld%%", static_cast<long long>(percent)), mono(13, QFont::Bold), tint, gauge));
    stack->addLayout(labels);
    stack->addWidget(new GaugeBar(percent, tint, gauge));
    return gauge;
}

} // namespace

QuotaMock::QuotaMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("quotaMock"));
    setFixedWidth(320);
    auto *panelBox = surface(this, panel(12));
    auto *stack = panelBox->column(14, {16, 16, 16, 16});
    stack->addWidget(gauge(SessionKind::claude, QStringLiteral("Claude Code"), 36, false, green(), panelBox));
    stack->addWidget(gauge(SessionKind::codex, QStringLiteral("Codex"), 78, true, amber(), panelBox));
}

} // namespace kavrit
