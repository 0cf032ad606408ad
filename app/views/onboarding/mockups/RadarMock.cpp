/*
 * Draws the tour's radar picture: a row of symbol tabs, two video cards side by side and a
 * two-line leaderboard, stacked in one panel. The constructor builds the panel first, then fills
 * each section from tab(), videoCard() or leaderLine(). These helpers return finished widgets
 * already parented to the panel, so the layouts only place them. Apart from the two counts there
 * is no text: bars stand where titles would be.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// Selection changes colours only. An unselected tab keeps a transparent box with the same padding,
// so every tab takes the same room whichever one is selected.
QWidget *tab(const QString &name, bool selected, QWidget *parent)
{
    auto *box = new Box(Look{selected ? white(0.1) : QColor(Qt::transparent), Qt::transparent, -1}, parent);
    box->row(0, {10, 5, 10, 5})->addWidget(symbol(name, selected ? textPrimary() : textSecondary(), 11, box));
    return box;
}

QWidget *videoCard(QWidget *parent)
{
    auto *card = new QWidget(parent);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    auto *thumbnail = new Box(Look{white(0.07), Qt::transparent, 7}, card);
    thumbnail->setFixedHeight(62);
    // The alignment keeps the symbol at its own size in the middle; the thumbnail's width follows
    // the card and only its height is fixed.
    thumbnail->row(0)->addWidget(symbol(QStringLiteral("play.fill"), withOpacity(accent(), 0.8), 14, thumbnail), 0,
                                 Qt::AlignCenter);
    stack->addWidget(thumbnail);
    addLeading(stack, bar(96, 5, white(0.1), card));
    addLeading(stack, bar(58, 5, white(0.07), card));
    return card;
}

// `length` is the bar's width in pixels and is not worked out from `count`: 342 gets 150 and 187
// gets 118, so a new count needs its own length.
QWidget *leaderLine(const QString &count, double length, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A fixed column, so the digits of both lines end at the same x.
    auto *figure = new Line(count, mono(10.5, QFont::DemiBold), amber(), line, Qt::ElideNone);
    figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figure->setFixedWidth(26);
    row->addWidget(figure);
    row->addWidget(bar(length, 5, white(0.1), line));
    row->addStretch(1);
    return line;
}

} // namespace

RadarMock::RadarMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("radarMock"));
    setFixedWidth(320);
    auto *panelBox = surface(this, panel(12));
    auto *stack = panelBox->column(10, {13, 13, 13, 13});

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(5);
    tabs->addWidget(tab(QStringLiteral("globe"), false, panelBox));
    tabs->addWidget(tab(QStringLiteral("newspaper"), true, panelBox));
    tabs->addWidget(tab(QStringLiteral("puzzlepiece.extension"), false, panelBox));
    tabs->addStretch(1);
    stack->addLayout(tabs);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(8);
    // Equal stretch splits the row evenly: 320 less 26 of padding and the gap of 8 leaves 143 for
    // each card.
    cards->addWidget(videoCard(panelBox), 1);
    cards->addWidget(videoCard(panelBox), 1);
    stack->addLayout(cards);

    auto *board = new QVBoxLayout;
    board->setSpacing(6);
    board->addWidget(leaderLine(QStringLiteral("342"), 150, panelBox));
    board->addWidget(leaderLine(QStringLiteral("187"), 118, panelBox));
    stack->addLayout(board);
}

} // namespace kavrit
