/*
 * Draws a still list of three servers under a title, each with a badge, a line of detail and a
 * switch. The constructor puts a panel on the widget, then passes it to serverRow() as parent for
 * each row. The on flag travels from there into both the name's colour and SwitchLook, so the two
 * cannot disagree. The switch is paint alone: it has no input handling and its state is set once.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>
#include <QPainter>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The on/off switch as drawn, the knob 1.5 points inside the track at either end.
class SwitchLook : public QWidget {
public:
    // The size is fixed because paintEvent works with the same numbers: 22 for the knob's travel
    // and 6, half of 12, for the round ends. Change them together.
    SwitchLook(bool on, QWidget *parent) : QWidget(parent), m_on(on) { setFixedSize(22, 12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? withOpacity(accent(), 0.7) : white(0.1));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setBrush(white(0.9));
        // On, the knob starts at 22 - 1.5 - 9 = 11.5 and ends at 20.5, leaving 1.5 to the right
        // edge. Off, it starts at 1.5. Vertically 1.5 + 9 + 1.5 fills the height of 12.
        p.drawEllipse(QRectF(m_on ? 22 - 1.5 - 9 : 1.5, 1.5, 9, 9));
    }

private:
    bool m_on;
};

// The badge colour is used twice, in full for the text and at 0.12 for the tag behind it. It does
// not depend on the on flag, so the caller picks it to suit.
QWidget *serverRow(const QString &name, bool on, const QString &badge, const QColor &badgeColour, const QString &detail,
                   QWidget *parent)
{
    auto *row = new Box(card(0.03, 7), parent);
    auto *line = row->row(8, {9, 6, 9, 6});
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(5);
    title->addWidget(label(name, mono(10.5, QFont::Medium), on ? textPrimary() : textSecondary(), row));
    auto *tag = new Box(Look{withOpacity(badgeColour, 0.12), Qt::transparent, -1}, row);
    // The fixed height of 12 keeps the tag lower than the name's line; its padding is therefore
    // only at the sides.
    tag->setFixedHeight(12);
    tag->row(0, {4, 0, 4, 0})->addWidget(label(badge, sans(8, QFont::DemiBold), badgeColour, tag));
    title->addWidget(tag);
    title->addStretch(1);
    texts->addLayout(title);
    texts->addWidget(new Line(detail, mono(8.5), textSecondary(), row));
    // The stretch lets the texts take the free width, which puts the switches of all rows in one
    // column at the right.
    line->addLayout(texts, 1);
    line->addWidget(new SwitchLook(on, row));
    return row;
}

} // namespace

MCPMock::MCPMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mcpMock"));
    setFixedWidth(380);
    auto *frame = surface(this, panel(12));
    auto *stack = frame->column(9, {13, 13, 13, 13});
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbol(QStringLiteral("puzzlepiece.extension"), accent(), 11, frame));
    header->addWidget(label(L("mcp.title"), sans(11.5, QFont::DemiBold), textPrimary(), frame));
    header->addStretch(1);
    stack->addLayout(header);
    // The shared server's cost is a format whose one placeholder takes a text.
    stack->addWidget(serverRow(QStringLiteral("jcodemunch"), true, L("mcp.badge.shared"), accent(),
                               L10n::format(L("mcp.cost.shared"), {QStringLiteral("84")}), frame));
    stack->addWidget(serverRow(QStringLiteral("context7"), true, L("mcp.badge.remote"), textSecondary(), L("mcp.cost.remote"),
                               frame));
    // The one row that is off: its name is dimmed and its knob sits at the left.
    stack->addWidget(serverRow(QStringLiteral("blender"), false, L("mcp.scope.user"), textSecondary(), L("mcp.cost.none"),
                               frame));
}

} // namespace kavrit
