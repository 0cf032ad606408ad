/*
 * Lays out three fixed pictures: a chat turn at work, a queued message with two ways to fork it,
 * and a suggested habit. Each constructor calls frame() first, which sets the width and puts the
 * card on the widget. The layout it returns leads back to that card through parentWidget(), and
 * the card then serves as parent for the rows added below. Most texts are looked up by key, while
 * literals such as the slash command read the same in every language.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"
#include "app/views/settings/SettingsKit.h"

#include <QBoxLayout>
#include <QLabel>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The frame the three share: a column in a card of a fixed width.
QVBoxLayout *frame(QWidget *owner, int width, int spacing, int padding, double radius, double fill)
{
    owner->setFixedWidth(width);
    // The returned column is installed on the inner box, not on the owner, so its parentWidget()
    // is the box. The owner's own layout is already taken by surface(), so callers must add their
    // rows to this column.
    return surface(owner, Look{white(fill), hairline(), radius})->column(spacing, {padding, padding, padding, padding});
}

QWidget *actionIcon(const QString &name, bool highlighted, QWidget *parent)
{
    // The tile is 17 by 17 in both states. A plain icon gets a transparent fill rather than no
    // tile, so icons in a row stay evenly spaced whichever one is highlighted.
    auto *tile = shape(17, 17, highlighted ? accent() : QColor(Qt::transparent), 5, parent);
    tile->row(0)->addWidget(symbol(name, highlighted ? QColor(Qt::black) : textSecondary(), 8.5, tile), 0, Qt::AlignCenter);
    return tile;
}

// The title line takes the stretch beside the glyph, and the branch chip below hugs its text. The
// caller decides the width, so the option sets none itself.
QWidget *forkOption(const QString &glyph, const QString &title, const QString &branch, QWidget *parent)
{
    auto *option = new Box(card(0.055, 9), parent);
    auto *stack = option->column(5, {9, 9, 9, 9});
    auto *head = new QHBoxLayout;
    head->setSpacing(5);
    head->addWidget(symbol(glyph, accent(), 8.5, option));
    head->addWidget(new Line(title, sans(9, QFont::DemiBold), textPrimary(), option), 1);
    stack->addLayout(head);
    // The accent at 0.12 gives a faint tint under text in the full accent colour.
    auto *chip = new Box(Look{withOpacity(accent(), 0.12), Qt::transparent, 4}, option);
    // A long branch keeps its prefix and its end.
    chip->row(0, {5, 2, 5, 2})->addWidget(new Line(branch, mono(8.5), accent(), chip, Qt::ElideMiddle));
    // Left alignment keeps the chip at its natural width for a short branch such as main. A branch
    // wider than the column limits the chip to the column, and only then does its line cut the
    // text.
    addLeading(stack, chip);
    return option;
}

} // namespace

ChatWorkMock::ChatWorkMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatWorkMock"));
    // The numbers are width 390, spacing 8, padding 14, radius 12 and white at 0.025.
    QVBoxLayout *stack = frame(this, 390, 8, 14, 12, 0.025);
    QWidget *owner = stack->parentWidget();

    auto *prompt = new Box(Look{white(0.055), Qt::transparent, 8}, owner);
    prompt->column(0, {10, 10, 10, 10})->addWidget(wrapped(L("tour.chat.mock.prompt"), sans(10.5), textPrimary(), prompt));
    stack->addWidget(prompt);
    stack->addWidget(wrapped(L("tour.chat.mock.reply"), sans(10.5), textPrimary(), owner));

    auto *activity = new Box(Look{white(0.05 * 0.5), hairline(), 9}, owner);
    // Spacing is 0 so that the dividing rule touches both parts and runs the full width of the
    // box. Each part therefore brings its own side margins of 9, and a part added here must do the
    // same to line up.
    auto *parts = activity->column(0);
    auto *current = new QVBoxLayout;
    current->setContentsMargins(9, 8, 9, 8);
    current->setSpacing(4);
    auto *doing = new QHBoxLayout;
    doing->setSpacing(5);
    doing->addWidget(symbol(QStringLiteral("sparkle"), textSecondary(), 8, activity));
    doing->addWidget(label(L("shell.chat.activity.editing"), sans(10.5, QFont::DemiBold), textPrimary(), activity));
    // Keeps symbol and label together at the left; without it the row would share its spare width
    // among them.
    doing->addStretch(1);
    current->addLayout(doing);
    // One text of two colours, cut in the middle so the tool and the file's end stay.
    current->addWidget(new Line({{QStringLiteral("Edit"), textPrimary()},
                                 {QStringLiteral(" Sources/Kavrit/ChatSurface"), textSecondary()}},
                                sans(9), activity, Qt::ElideMiddle));
    parts->addLayout(current);
    parts->addWidget(rule(divider(), 1, false, activity));
    // A plain widget rather than a bare layout, because the finished row needs a fixed height of
    // 26, which a layout cannot be given directly.
    auto *done = new QWidget(activity);
    done->setFixedHeight(26);
    auto *doneRow = new QHBoxLayout(done);
    doneRow->setContentsMargins(9, 0, 9, 0);
    doneRow->setSpacing(6);
    doneRow->addWidget(dot(6, green(), done));
    doneRow->addWidget(label(L10n::format(L("shell.chat.activity.doneCount"), {14}), sans(9), textPrimary(), done));
    // Separates the count at the left from the chevron, which ends up at the right margin.
    doneRow->addStretch(1);
    doneRow->addWidget(symbol(QStringLiteral("chevron.right"), textSecondary(), 7, done));
    parts->addWidget(done);
    stack->addWidget(activity);

    auto *waiting = new QHBoxLayout;
    waiting->setContentsMargins(4, 0, 0, 0);
    waiting->setSpacing(7);
    // The fixed box holds the spinner's place at 12 by 12 in the row, with the spinner centred
    // inside it.
    auto *spinnerBox = new QWidget(owner);
    spinnerBox->setFixedSize(12, 12);
    auto *spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(new SettingsKit::Spinner(10, spinnerBox), 0, Qt::AlignCenter);
    waiting->addWidget(spinnerBox);
    waiting->addWidget(new Line(L("shell.chat.waiting.1"), sans(9.5), textSecondary(), owner), 1);
    stack->addLayout(waiting);
}

QueueForkMock::QueueForkMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("queueForkMock"));
    // Tighter padding than the chat picture, 11 instead of 14, which leaves 390 - 22 = 368 for the
    // rows.
    QVBoxLayout *stack = frame(this, 390, 9, 11, 12, 0.025);
    QWidget *owner = stack->parentWidget();

    auto *queued = new Box(card(0.05, 9), owner);
    auto *lines = queued->column(6, {9, 9, 9, 9});
    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    header->addWidget(label(L10n::format(L("shell.chat.queue.rank"), {1, 1}), sans(9, QFont::DemiBold), textPrimary(), queued));
    header->addWidget(new Line(L("shell.chat.queue.hint"), sans(9), textSecondary(), queued), 1);
    header->addWidget(actionIcon(QStringLiteral("bolt.fill"), false, queued));
    // The one highlighted icon uses the same glyph as the first fork card below; change the two
    // together or the picture no longer links them.
    header->addWidget(actionIcon(QStringLiteral("rectangle.split.2x1"), true, queued));
    header->addWidget(actionIcon(QStringLiteral("pencil"), false, queued));
    header->addWidget(actionIcon(QStringLiteral("xmark"), false, queued));
    lines->addLayout(header);
    lines->addWidget(new Line(L("tour.queueFork.mock.prompt"), sans(9.5), textPrimary(), queued));
    stack->addWidget(queued);

    auto *forks = new QHBoxLayout;
    forks->setSpacing(8);
    // Equal stretch splits the row evenly: 368 less the gap of 8 gives 180 for each card. Top
    // alignment lets a card keep its own height when the other is taller.
    forks->addWidget(forkOption(QStringLiteral("rectangle.split.2x1"), L("shell.chat.queue.fork.here.title"),
                                QStringLiteral("main"), owner), 1, Qt::AlignTop);
    forks->addWidget(forkOption(QStringLiteral("arrow.triangle.branch"), L("shell.chat.queue.fork.isolated.title"),
                                L("tour.queueFork.mock.branch"), owner), 1, Qt::AlignTop);
    stack->addLayout(forks);
}

HabitsMock::HabitsMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("habitsMock"));
    QVBoxLayout *stack = frame(this, 350, 9, 12, 10, 0.05);
    QWidget *owner = stack->parentWidget();

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *tile = shape(22, 22, withOpacity(accent(), 0.12), 6, owner);
    tile->row(0)->addWidget(symbol(QStringLiteral("sparkles"), accent(), 11, tile), 0, Qt::AlignCenter);
    // Top alignment holds the tile level with the first text line when the text beside it wraps to
    // more rows.
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Line(L("tour.habits.mock.prompt"), sans(12, QFont::DemiBold), textPrimary(), owner));
    texts->addWidget(wrapped(L("tour.habits.mock.meta"), sans(9.5), textSecondary(), owner));
    // The stretch hands the texts all the width the tile leaves, so the wrapped line has room to
    // break in.
    header->addLayout(texts, 1);
    stack->addLayout(header);

    auto *outline = new QVBoxLayout;
    outline->setSpacing(4);
    // Two bars stand in for lines of text. They have a fixed size, and the leading alignment keeps
    // them at the left edge instead of centred in the column.
    addLeading(outline, shape(214, 7, white(0.1), 3, owner));
    addLeading(outline, shape(158, 7, white(0.1), 3, owner));
    stack->addLayout(outline);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // A negative radius makes the box round its ends by half its shorter side, so the pill shape
    // holds at any text height.
    auto *create = new Box(Look{withOpacity(accent(), 0.18), Qt::transparent, -1}, owner);
    create->row(0, {8, 3, 8, 3})->addWidget(label(L("habits.create"), sans(9.5, QFont::DemiBold), accent(), create));
    actions->addWidget(create);
    actions->addWidget(label(L("habits.dismiss"), sans(9.5), textSecondary(), owner));
    // Divides the row: the two choices stay left, the resulting command goes right.
    actions->addStretch(1);
    auto *result = new QHBoxLayout;
    result->setSpacing(3);
    result->addWidget(symbol(QStringLiteral("checkmark"), green(), 8, owner));
    result->addWidget(label(QStringLiteral("/write-unit-tests"), mono(9.5, QFont::DemiBold), green(), owner));
    actions->addLayout(result);
    stack->addLayout(actions);
}

} // namespace kavrit
