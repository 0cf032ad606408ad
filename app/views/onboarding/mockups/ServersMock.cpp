/*
 * Draws the tour's picture of running local servers: a strip of chips along the top and a list of
 * servers below. The constructor builds both parts in one frame, using chip() for the strip and
 * serverRow() for the list. The first two servers appear in both places, as literals written
 * twice, so a changed address or name has to be changed in each.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The address is never cut, so a narrow chip shrinks to its dot, its address and an ellipsis.
// `arrow` adds a trailing symbol after the name.
QWidget *chip(const QString &address, const QString &name, bool arrow, const QColor &fill, const QColor &border,
              QWidget *parent)
{
    auto *box = new Box(Look{fill, border, -1}, parent);
    // This desktop's monospaced font runs wider than the strip was drawn for: the chips take
    // a point less so both names still show.
    auto *row = box->row(6, {7, 4, 7, 4});
    row->addWidget(dot(5, green(), box));
    row->addWidget(label(address, mono(9.5, QFont::DemiBold), textPrimary(), box));
    // The name gives way first when the strip is narrow.
    row->addWidget(new Line(name, sans(9.5), textSecondary(), box), 1);
    if (arrow)
        row->addWidget(symbol(QStringLiteral("arrow.up.right"), accent(), 7.5, box));
    return box;
}

QWidget *serverRow(const QColor &marker, const QString &name, const QString &address, const QString &tool, QWidget *parent)
{
    auto *row = new Box(card(0.03, 7), parent);
    auto *line = row->row(7, {9, 5, 9, 5});
    // Small rounded square, unlike the round dot in the chips.
    line->addWidget(shape(7, 7, marker, 2, row));
    // A fixed column, so the three addresses start at the same x.
    auto *caption = new Line(name, sans(10.5, QFont::Medium), textSecondary(), row);
    // A name wider than this is shortened with an ellipsis and does not push the address along.
    caption->setFixedWidth(34);
    line->addWidget(caption);
    line->addWidget(label(address, mono(10.5, QFont::DemiBold), textPrimary(), row));
    line->addWidget(new Line(tool, sans(10.5), textSecondary(), row), 1);
    // shape() returns an empty box of fixed size, so it can still be given a layout. The circle
    // stays 16 across and the 8.5 symbol is centred in it.
    auto *stop = shape(16, 16, withOpacity(red(), 0.08), -1, row);
    stop->row(0)->addWidget(symbol(QStringLiteral("power"), textSecondary(), 8.5, stop), 0, Qt::AlignCenter);
    line->addWidget(stop);
    return row;
}

} // namespace

ServersMock::ServersMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("serversMock"));
    setFixedWidth(380);
    auto *frame = surface(this, panel(12));
    // Without padding here the strip and its bottom rule reach both sides of the frame; the list
    // sets its own margin of 13. The gap from strip to first row is therefore 10 + 13 = 23.
    auto *stack = frame->column(10);

    auto *strip = new Box(Look{white(0.03), Qt::transparent, 0, hairline(), 1}, frame);
    auto *chips = strip->row(6, {11, 7, 11, 7});
    chips->addWidget(symbol(QStringLiteral("dot.radiowaves.left.and.right"), green(), 11, strip));
    chips->addWidget(chip(QStringLiteral("localhost:3000"), QStringLiteral("Next.js"), false, white(0.05), hairline(), strip));
    chips->addWidget(chip(QStringLiteral("localhost:5173"), QStringLiteral("Vite"), true, white(0.09),
                          withOpacity(accent(), 0.35), strip));
    // Keeps the chips at the leading edge and the counter at the trailing one.
    chips->addStretch(1);
    auto *more = new Box(Look{white(0.05), hairline(), -1}, strip);
    // A literal, not a count taken from the list below.
    more->row(0, {6, 2, 6, 2})->addWidget(label(QStringLiteral("+2"), mono(9.5, QFont::DemiBold), textSecondary(), more));
    chips->addWidget(more);
    stack->addWidget(strip);

    auto *list = new QVBoxLayout;
    list->setContentsMargins(13, 13, 13, 13);
    list->setSpacing(7);
    list->addWidget(serverRow(blue(), QStringLiteral("site"), QStringLiteral("localhost:3000"), QStringLiteral("Next.js"), frame));
    list->addWidget(serverRow(green(), QStringLiteral("app"), QStringLiteral("localhost:5173"), QStringLiteral("Vite"), frame));
    list->addWidget(serverRow(withOpacity(textSecondary(), 0.6), QStringLiteral("tools"), QStringLiteral("localhost:37701"),
                              QStringLiteral("claude-mem"), frame));
    stack->addLayout(list);
}

} // namespace kavrit
