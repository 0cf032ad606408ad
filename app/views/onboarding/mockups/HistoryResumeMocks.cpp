/*
 * Draws two still pictures: a list of past sessions with one picked out, and a notification
 * waiting for an answer above a notice with a time. Unlike a picture inside one card, each widget
 * here has a bare column with zero margins, and every row or notice in it is a card of its own.
 * Both use pill() for their rounded tags. The rows are given their state as arguments, so nothing
 * changes after construction.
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

// The radius of -1 tells Box to use half the shorter side: a pill 40 wide and 18 high gets a
// radius of 9. The size comes from the text plus padX and padY on each side.
QWidget *pill(const QString &text, const QFont &font, const QColor &ink, const QColor &fill, int padX, int padY,
              QWidget *parent)
{
    auto *box = new Box(Look{fill, Qt::transparent, -1}, parent);
    box->row(0, {padX, padY, padX, padY})->addWidget(label(text, font, ink, box));
    return box;
}

// Bars of fixed size take the place of title and time, so the row needs no text unless it is
// selected. Selection brightens the card and the title bar, adds a point of padding above and
// below, and appends the resume pill.
QWidget *historyRow(const QColor &dotColour, double titleWidth, bool selected, QWidget *parent)
{
    auto *row = new Box(card(selected ? 0.06 : 0.03, 9), parent);
    const int vertical = selected ? 9 : 8;
    auto *line = row->row(9, {11, vertical, 11, vertical});
    line->addWidget(dot(6, dotColour, row));
    line->addWidget(shape(titleWidth, 8, white(selected ? 0.22 : 0.12), 3, row));
    // Pushes what follows to the right edge. In the selected row the pill comes last, so the short
    // bar sits further left there than in the other rows.
    line->addStretch(1);
    line->addWidget(shape(34, 8, white(0.08), 3, row));
    if (selected)
        line->addWidget(pill(L("history.resume"), sans(9, QFont::DemiBold), Qt::black, gold(), 8, 3, row));
    return row;
}

} // namespace

HistoryMock::HistoryMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyMock"));
    setFixedWidth(380);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    const QColor orange = QColor::fromRgbF(0.85f, 0.55f, 0.35f);
    const QColor lightBlue = QColor::fromRgbF(0.55f, 0.75f, 0.95f);
    stack->addWidget(historyRow(orange, 150, false, this));
    // The selected row sits in the middle, with a plain row on either side.
    stack->addWidget(historyRow(lightBlue, 190, true, this));
    stack->addWidget(historyRow(orange, 120, false, this));
}

ResumeMock::ResumeMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("resumeMock"));
    setFixedWidth(380);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto *notification = new Box(card(0.05, 10), this);
    auto *row = notification->row(9, {10, 10, 10, 10});
    auto *tile = shape(26, 26, withOpacity(accent(), 0.16), 7, notification);
    tile->row(0)->addWidget(symbol(QStringLiteral("bell.badge"), accent(), 11, tile), 0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    // The column holds the app's name, the question and the command, in that order, and takes the
    // row's spare width through the stretch of 1 given below.
    texts->setSpacing(3);
    addLeading(texts, label(QStringLiteral("Kavrit"), sans(9, QFont::DemiBold), textSecondary(), notification));
    texts->addWidget(wrapped(L("tour.resume.mock.question"), sans(10.5, QFont::Medium), textPrimary(), notification));
    texts->addWidget(new Line(QStringLiteral("Bash: npm run build"), mono(9), textSecondary(), notification));
    // Collects spare height at the bottom, so the texts stay at the top when the answers column is
    // taller.
    texts->addStretch(1);
    row->addLayout(texts, 1);
    auto *answers = new QVBoxLayout;
    answers->setSpacing(4);
    // Centring keeps each pill at its own width. Without an alignment both would be stretched to
    // the width of the column, and the shorter word would sit in an oversized pill.
    answers->addWidget(pill(L("notif.action.approve"), sans(9, QFont::DemiBold), green(), withOpacity(green(), 0.14), 8, 3,
                            notification), 0, Qt::AlignHCenter);
    answers->addWidget(pill(L("notif.action.deny"), sans(9, QFont::DemiBold), red(), withOpacity(red(), 0.14), 8, 3,
                            notification), 0, Qt::AlignHCenter);
    answers->addStretch(1);
    row->addLayout(answers);
    stack->addWidget(notification);

    auto *limit = new Box(card(0.03, 10), this);
    auto *line = limit->row(8, {11, 9, 11, 9});
    line->addWidget(symbol(QStringLiteral("moon.zzz"), amber(), 11, limit));
    // The stretch gives the wrapped text the room between the symbol and the time pill, which
    // keeps its natural width at the right.
    line->addWidget(wrapped(L("tour.resume.mock.blocked"), sans(10.5), textPrimary(), limit), 1, Qt::AlignVCenter);
    line->addWidget(pill(QStringLiteral("07:00"), mono(10, QFont::DemiBold), amber(), withOpacity(amber(), 0.14), 6, 2, limit));
    stack->addWidget(limit);
}

} // namespace kavrit
