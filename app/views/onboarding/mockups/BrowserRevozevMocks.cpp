/*
 * Draws two static pictures for the feature tour: a browser filling in a sign-up form, and a set
 * of numbered task columns above a merge row. Each constructor builds its whole widget tree once,
 * from shared kit pieces and the local helpers for form rows and task columns. Nothing here
 * connects a signal or keeps a pointer to a child, so the content stays as it was built.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>
#include <QFontMetrics>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// Builds one form row, caption on the left and value box on the right. An unfilled row gets an
// amber border in place of the hairline and a fainter text colour, which marks it as the field
// still to be completed.
QWidget *field(const QString &name, const QString &value, bool filled, int captionWidth, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // A fixed column, so the three boxes start at the same x.
    auto *caption = new Line(name, sans(8.5), textSecondary(), row);
    caption->setFixedWidth(captionWidth);
    line->addWidget(caption);
    auto *box = new Box(Look{white(0.04), filled ? hairline() : withOpacity(amber(), 0.6), 4}, row);
    box->row(0, {6, 2, 6, 2})
        ->addWidget(new Line(value, mono(8.5), filled ? textPrimary() : withOpacity(textSecondary(), 0.4), box), 1);
    line->addWidget(box, 1);
    return row;
}

// One card in a column. The colour paints both the dot and the mark, so the two agree; an empty
// mark leaves the card with its dot and name alone.
struct Task {
    QString name;
    QColor colour;
    QString mark;
};

// Stacks a small title over one card per task, in the order given. The cards are children of the
// returned widget, which belongs to the parent passed in.
QWidget *column(const QString &title, const std::vector<Task> &tasks, QWidget *parent)
{
    auto *wave = new QWidget(parent);
    auto *stack = new QVBoxLayout(wave);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    addLeading(stack, label(title, sans(8, QFont::DemiBold), withOpacity(textSecondary(), 0.7), wave));
    for (const Task &task : tasks) {
        auto *card = new Box(Look{white(0.04), hairline(), 6}, wave);
        auto *row = card->row(5, {7, 6, 7, 6});
        row->addWidget(dot(5, task.colour, card));
        row->addWidget(new Line(task.name, sans(9.5, QFont::Medium), textPrimary(), card), 1);
        if (!task.mark.isEmpty())
            row->addWidget(label(task.mark, sans(8.5), task.colour, card));
        stack->addWidget(card);
    }
    stack->addStretch(1);
    return wave;
}

} // namespace

// The picture has a fixed size of 380 by 150, so its rows share a set height: toolbar, then
// banner, then the form in whatever remains. Added rows or larger gaps take space from the form.
AgentBrowserMock::AgentBrowserMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agentBrowserMock"));
    setFixedSize(380, 150);
    auto *frame = surface(this, panel(12));
    auto *stack = frame->column(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 5, 8, 5);
    toolbar->setSpacing(6);
    toolbar->addWidget(symbol(QStringLiteral("chevron.left"), withOpacity(textSecondary(), 0.5), 8, frame));
    auto *address = new Box(Look{white(0.05), Qt::transparent, 5}, frame);
    address->row(0, {7, 3, 7, 3})->addWidget(new Line(QStringLiteral("localhost:3000/signup"), mono(8.5), textSecondary(), address), 1);
    // Stretch 1 lets the address box take the width left between the two symbols.
    toolbar->addWidget(address, 1);
    toolbar->addWidget(symbol(QStringLiteral("camera"), withOpacity(textSecondary(), 0.5), 8, frame));
    // The toolbar layout was created without a parent; adding it here hands it to the stack. Its
    // widgets already have the frame as their parent.
    stack->addLayout(toolbar);

    // The same banner as a browser under an agent's control, edge to edge.
    auto *banner = new Box(Look{withOpacity(amber(), 0.1)}, frame);
    auto *bannerRow = banner->row(5, {8, 4, 8, 4});
    bannerRow->addWidget(symbol(QStringLiteral("sparkle"), amber(), 7.5, banner));
    bannerRow->addWidget(new Line(L("shell.browser.agentControlled"), sans(8, QFont::Medium), textPrimary(), banner), 1);
    stack->addWidget(banner);

    // This desktop's fonts stand taller than the sizes were drawn for: the form keeps tighter
    // gaps so its button stays inside the 150 points.
    auto *form = new QVBoxLayout;
    form->setContentsMargins(10, 8, 10, 6);
    form->setSpacing(4);
    const QString names[] = {L("tour.agentBrowser.mock.email"), L("tour.agentBrowser.mock.password"),
                             L("tour.agentBrowser.mock.company")};
    // The column is as wide as the longest name in the language shown.
    int captionWidth = 52;
    // Measures with the same font that field() gives the caption; a change to one must be made to
    // the other, or names may be cut. The 2 is spare room. A longest name 61 wide gives a column
    // of 63, while one of 40 leaves the minimum of 52.
    for (const QString &name : names)
        captionWidth = std::max(captionWidth, QFontMetrics(sans(8.5)).horizontalAdvance(name) + 2);
    form->addWidget(field(names[0], QStringLiteral("ada@example.com"), true, captionWidth, frame));
    form->addWidget(field(names[1], QString(10, QChar(0x2022)), true, captionWidth, frame));
    // The empty value with filled set to false gives the one amber box, set apart from the two
    // completed rows above.
    form->addWidget(field(names[2], QString(), false, captionWidth, frame));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *create = new Box(Look{withOpacity(accent(), 0.35), Qt::transparent, 5}, frame);
    create->row(0, {10, 3, 10, 3})->addWidget(label(L("tour.agentBrowser.mock.createAccount"), sans(8.5, QFont::DemiBold), textPrimary(), create));
    buttons->addWidget(create);
    form->addLayout(buttons);
    form->addStretch(1);
    stack->addLayout(form, 1);
}

// Three columns stand side by side with the merge row below. The stretches at the top and bottom
// of the stack share the spare height, which keeps the group vertically centred.
RevozevMock::RevozevMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("revozevMock"));
    setFixedSize(380, 150);
    auto *frame = surface(this, panel(12));
    auto *stack = frame->column(8, {10, 10, 10, 10});
    stack->addStretch(1);
    auto *waves = new QHBoxLayout;
    waves->setSpacing(8);
    const QString running = QStringLiteral("…");
    // Equal stretch factors share the width between the columns. Top alignment keeps their titles
    // level although the second column holds two cards and the others one.
    waves->addWidget(column(QStringLiteral("1"), {{L("tour.revozev.mock.model"), green(), QStringLiteral("✓")}}, frame), 1,
                     Qt::AlignTop);
    waves->addWidget(column(QStringLiteral("2"), {{QStringLiteral("API"), blue(), running}, {QStringLiteral("UI"), amber(), running}},
                            frame),
                     1, Qt::AlignTop);
    waves->addWidget(column(QStringLiteral("3"), {{L("tour.revozev.mock.wiring"), textSecondary(), QString()}}, frame), 1,
                     Qt::AlignTop);
    stack->addLayout(waves);

    auto *merge = new Box(Look{white(0.03), Qt::transparent, 6}, frame);
    auto *row = merge->row(5, {8, 5, 8, 5});
    row->addWidget(symbol(QStringLiteral("arrow.triangle.merge"), accent(), 8, merge));
    row->addWidget(new Line(L("tour.revozev.mock.branch"), mono(8.5), textSecondary(), merge), 1);
    // The count is a literal, not worked out from the columns. It matches them as they stand: 1 +
    // 2 + 1 cards make 4, and one carries the tick. Change it by hand when the tasks change.
    row->addWidget(label(QStringLiteral("1/4"), sans(8.5, QFont::DemiBold), green(), merge));
    stack->addWidget(merge);
    stack->addStretch(1);
}

} // namespace kavrit
