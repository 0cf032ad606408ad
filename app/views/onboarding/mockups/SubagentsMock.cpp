/*
 * Draws the tour's picture of subagents at work: two cards in one frame, the first still running
 * and the second finished. agentCard() builds each from top to bottom as a header, an optional
 * tool row and a footer with the step count, with thin rules between them. The constructor only
 * supplies the contents and the frame, so any change to the card's layout shows in both.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

#include <optional>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// `working` picks the leading symbol, the state colour and the status word. Without a `tool` the
// card has no tool row and is shorter.
QWidget *agentCard(bool working, const QString &name, const QString &mission, const std::optional<QString> &tool,
                   int steps, QWidget *parent)
{
    // Shared by the header symbol and the footer dot, so the two always agree. The status word
    // differs: it turns to the secondary text colour when done.
    const QColor state = working ? accent() : green();
    auto *card = new Box(Look{withOpacity(accent(), 0.06), withOpacity(accent(), 0.28), 10}, parent);
    // No padding or spacing here, so the rules span the card from side to side; each section sets
    // its own margins.
    auto *stack = card->column(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(9, 8, 9, 8);
    header->setSpacing(4);
    auto *title = new QHBoxLayout;
    title->setSpacing(5);
    title->addWidget(symbol(working ? QStringLiteral("circle.dotted") : QStringLiteral("checkmark.circle.fill"), state, 9, card));
    title->addWidget(symbol(QStringLiteral("person.2.fill"), accent(), 8, card));
    auto *tag = new Line(L("shell.chat.agent.tag"), sans(8, QFont::Bold), accent(), card, Qt::ElideNone);
    // Upper-cases only what is drawn; the translated text itself is left as it is.
    tag->setUpperCase(true);
    title->addWidget(tag);
    title->addWidget(label(name, sans(10.5, QFont::DemiBold), textPrimary(), card));
    title->addStretch(1);
    title->addWidget(label(working ? L("shell.chat.agent.working") : L("shell.chat.agent.done"), sans(8),
                           working ? accent() : textSecondary(), card));
    header->addLayout(title);
    // The mission is a translated sentence of unknown length, so it may be shortened, unlike the
    // name above it.
    header->addWidget(new Line(mission, sans(9), textSecondary(), card));
    stack->addLayout(header);

    // Gives the tool row and the footer the same margins and appends them to the card. It adds at
    // the end, so calls must follow the order from top to bottom.
    auto padded = [&](QBoxLayout *row) {
        row->setContentsMargins(9, 7, 9, 7);
        stack->addLayout(row);
    };
    // The rule belongs to the tool row: leaving both out together avoids two rules in a row above
    // the footer.
    if (tool) {
        stack->addWidget(rule(divider(), 1, false, card));
        auto *toolRow = new QHBoxLayout;
        toolRow->setSpacing(5);
        toolRow->addWidget(symbol(QStringLiteral("magnifyingglass"), textSecondary(), 8, card));
        // A long path keeps its start and its end.
        toolRow->addWidget(new Line(*tool, sans(9), textPrimary(), card, Qt::ElideMiddle), 1);
        padded(toolRow);
    }
    stack->addWidget(rule(divider(), 1, false, card));
    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(dot(6, state, card));
    footer->addWidget(label(L10n::format(L("shell.chat.agent.steps.other"), {steps}), sans(9), textPrimary(), card));
    footer->addStretch(1);
    footer->addWidget(symbol(QStringLiteral("chevron.right"), textSecondary(), 7, card));
    padded(footer);
    return card;
}

} // namespace

SubagentsMock::SubagentsMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("subagentsMock"));
    setFixedWidth(390);
    auto *frame = surface(this, Look{white(0.025), hairline(), 12});
    auto *stack = frame->column(8, {14, 14, 14, 14});
    stack->addWidget(agentCard(true, QStringLiteral("Explore"), L("tour.subagents.mock.missionOne"),
                               QStringLiteral("Grep Sources/Kavrit/"), 12, frame));
    stack->addWidget(agentCard(false, QStringLiteral("security-review"), L("tour.subagents.mock.missionTwo"), std::nullopt,
                               31, frame));
}

} // namespace kavrit
