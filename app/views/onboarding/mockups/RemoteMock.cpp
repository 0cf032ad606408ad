/*
 * Draws the tour's remote-control picture: a narrow phone-like panel with a session header, a
 * short conversation and two answers to choose from. The constructor stacks these three sections,
 * taking the conversation's messages from message() and the pills from answer(). Most wording goes
 * through L(), so the texts that may run long wrap and let the picture grow in height, while its
 * width stays at 232.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>
#include <QLabel>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The author's name stays on one line and is shown as given, so callers upper-case it themselves.
// The text below wraps without a line limit.
QWidget *message(const QString &author, const QString &text, const QColor &tint, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *stack = new QVBoxLayout(line);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    addLeading(stack, label(author, sans(8, QFont::Bold), tint, line));
    stack->addWidget(wrapped(text, sans(10.5), textPrimary(), line));
    return line;
}

QWidget *answer(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *pill = new Box(Look{withOpacity(colour, 0.14), Qt::transparent, 9}, parent);
    // The caption wraps, so a long translation makes the pill taller instead of being cut. It is
    // given the pill's full width, and the alignment centres the lines inside that.
    Paragraph *caption = wrapped(text, sans(10.5, QFont::DemiBold), colour, pill);
    caption->setAlignment(Qt::AlignHCenter);
    pill->column(0, {0, 8, 0, 8})->addWidget(caption);
    return pill;
}

} // namespace

RemoteMock::RemoteMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("remoteMock"));
    setFixedWidth(232);
    auto *phone = surface(this, panel(18));
    // No padding here: each section brings its own margin of 11 at the sides, which must stay
    // equal for their edges to line up.
    auto *stack = phone->column(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(11, 9, 11, 9);
    header->setSpacing(7);
    header->addWidget(dot(7, amber(), phone));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    addLeading(names, label(L("tour.remote.mock.title"), sans(11.5, QFont::DemiBold), textPrimary(), phone));
    addLeading(names, label(QStringLiteral("claude · opus-5"), sans(9.5), textSecondary(), phone));
    header->addLayout(names);
    header->addStretch(1);
    header->addWidget(label(QStringLiteral("19s"), mono(9.5), textSecondary(), phone));
    stack->addLayout(header);

    auto *conversation = new Box(Look{black(0.28), Qt::transparent, 9}, phone);
    auto *lines = conversation->column(7, {10, 10, 10, 10});
    lines->addWidget(message(L("tour.remote.mock.you").toUpper(), L("tour.remote.mock.question"), blue(), conversation));
    lines->addWidget(message(L("shell.chat.agent.tag").toUpper(), L("tour.remote.mock.reply"), green(), conversation));
    auto *tool = new QHBoxLayout;
    tool->setSpacing(6);
    tool->addWidget(label(QStringLiteral("Bash"), mono(9.5, QFont::DemiBold), textPrimary(), conversation));
    tool->addWidget(label(QStringLiteral("git commit"), mono(9.5), textSecondary(), conversation));
    tool->addStretch(1);
    lines->addLayout(tool);
    // A box has no outer margin of its own, so this one-item layout supplies the inset. Text
    // inside gets 232 - 22 - 20 = 190.
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(11, 0, 11, 0);
    inset->addWidget(conversation);
    stack->addLayout(inset);

    auto *answers = new QHBoxLayout;
    answers->setContentsMargins(11, 11, 11, 11);
    answers->setSpacing(7);
    // Equal stretch keeps both pills about the same width whatever their words: 232 - 22 - 7
    // leaves 203 to share.
    answers->addWidget(answer(L("tour.remote.approve"), green(), phone), 1);
    answers->addWidget(answer(L("tour.remote.deny"), red(), phone), 1);
    stack->addLayout(answers);
}

} // namespace kavrit
