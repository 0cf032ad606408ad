/*
 * Builds a still picture of the chat's mode choice: a row of mode chips above a plan card with two
 * buttons. The constructor makes the framed surface first, because the chips and the card take
 * that frame as their parent, then fills its column from top to bottom. No signal is connected
 * here, so the buttons are boxes with text and do not react to a click.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/services/chat/surface/ChatLabels.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// Symbol and title both come from chatModeLabel, so a chip follows the mode's own wording. One ink
// serves both: black on the accent fill when chosen, secondary on the control fill otherwise.
QWidget *modeChip(ChatMode mode, bool chosen, QWidget *parent)
{
    const ModeLabel mark = chatModeLabel(mode);
    const QColor ink = chosen ? QColor(Qt::black) : textSecondary();
    auto *chip = new Box(Look{chosen ? accent() : controlFill(), Qt::transparent, 6}, parent);
    chip->setFixedHeight(18);
    auto *row = chip->row(4, {6, 0, 6, 0});
    row->addWidget(symbol(mark.symbol, ink, 8, chip));
    row->addWidget(label(mark.title, sans(9), ink, chip));
    return chip;
}

QWidget *button(const QString &text, const QColor &fill, const QColor &ink, QWidget *parent)
{
    auto *box = new Box(Look{fill, Qt::transparent, 6}, parent);
    box->setFixedHeight(20);
    box->row(0, {8, 0, 8, 0})->addWidget(label(text, sans(9.5, QFont::DemiBold), ink, box));
    return box;
}

QWidget *planCard(QWidget *parent)
{
    auto *card = new Box(Look{white(0.03), withOpacity(accent(), 0.35), 10}, parent);
    auto *stack = card->column(5, {11, 11, 11, 11});
    stack->addWidget(new Line(L("shell.chat.plan.header"), sans(9), textSecondary(), card));
    stack->addWidget(new Line(L("tour.modes.mock.title"), sans(11, QFont::DemiBold), textPrimary(), card));
    // Two lines at most: a longer translation ends in an ellipsis instead of making the card
    // taller.
    stack->addWidget(new Paragraph(L("tour.modes.mock.body"), sans(10), textSecondary(), 2, card));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Added before the buttons, the stretch pushes both to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(button(L("shell.chat.plan.revise"), controlFill(), textPrimary(), card));
    buttons->addWidget(button(L("shell.chat.plan.build"), accent(), Qt::black, card));
    stack->addLayout(buttons);
    return card;
}

} // namespace

ChatModesMock::ChatModesMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatModesMock"));
    setFixedWidth(390);
    auto *frame = surface(this, Look{white(0.025), hairline(), 12});
    auto *stack = frame->column(10, {14, 14, 14, 14});
    auto *modes = new QHBoxLayout;
    modes->setSpacing(6);
    // Written out: the row's order is the picture's, not the type's.
    for (ChatMode mode : {ChatMode::agent, ChatMode::plan, ChatMode::debug, ChatMode::multitask, ChatMode::ask})
        modes->addWidget(modeChip(mode, mode == ChatMode::plan, frame));
    // Takes up the spare width, so the chips keep their own size at the left.
    modes->addStretch(1);
    stack->addLayout(modes);
    stack->addWidget(planCard(frame));
}

} // namespace kavrit
