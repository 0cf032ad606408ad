/*
 * Builds a fixed-size picture of a project's tab bar above two worktree cards, out of MockKit
 * widgets and box layouts instead of custom painting. The constructor lays out the whole scene
 * once, with tab() and worktreeCard() each returning a finished widget for it to place. Texts are
 * looked up during that construction and not refreshed afterwards.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The branch only decides whether the tab shows the branch symbol; its name is the card's.
QWidget *tab(const QString &title, bool branched, bool active, QWidget *parent)
{
    // Stands in for the fill and accent an inactive tab lacks, so both kinds of tab are built from
    // the same Look with the same margins.
    const QColor clear = Qt::transparent;
    auto *box = new Box(Look{active ? white(0.07) : clear, clear, 5, active ? accent() : clear, 1.5}, parent);
    auto *row = box->row(4, {7, 5, 7, 5});
    if (branched)
        row->addWidget(symbol(QStringLiteral("arrow.triangle.branch"), accent(), 7, box));
    row->addWidget(label(title, sans(8.5, active ? QFont::DemiBold : QFont::Normal), active ? textPrimary() : textSecondary(), box));
    return box;
}

// Stacks three lines: the branch, a note that always has a green check mark, and the port. The
// text lines beside a symbol take a stretch of 1, which gives them the width left over.
QWidget *worktreeCard(const QString &branch, const QString &note, const QString &port, QWidget *parent)
{
    auto *card = new Box(Look{white(0.04), hairline(), 7}, parent);
    auto *stack = card->column(5, {8, 8, 8, 8});
    auto *branchLine = new QHBoxLayout;
    branchLine->setSpacing(5);
    branchLine->addWidget(symbol(QStringLiteral("arrow.triangle.branch"), accent(), 8, card));
    // A long branch keeps its prefix and its end.
    branchLine->addWidget(new Line(branch, mono(8.5), textPrimary(), card, Qt::ElideMiddle), 1);
    // The inner layout was made without a parent; adding it to the stack hands it over, while its
    // widgets already belong to the card.
    stack->addLayout(branchLine);
    auto *noteLine = new QHBoxLayout;
    noteLine->setSpacing(5);
    noteLine->addWidget(symbol(QStringLiteral("checkmark"), green(), 7, card));
    noteLine->addWidget(new Line(note, sans(8.5), textSecondary(), card), 1);
    stack->addLayout(noteLine);
    stack->addWidget(new Line(port, mono(8), withOpacity(textSecondary(), 0.8), card));
    return card;
}

} // namespace

WorkspaceBranchMock::WorkspaceBranchMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspaceBranchMock"));
    setFixedSize(380, 150);
    auto *frame = surface(this, panel(12));
    auto *stack = frame->column(8, {10, 10, 10, 10});
    // Together with the equal stretch at the end, this centres the tabs and cards vertically in
    // the fixed height.
    stack->addStretch(1);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(5);
    tabs->addWidget(tab(L("shell.tab.workspace"), false, false, frame));
    tabs->addWidget(tab(L("tour.workspace.mock.tabApi"), true, true, frame));
    tabs->addWidget(tab(L("tour.workspace.mock.tabEmails"), true, false, frame));
    auto *add = shape(16, 16, withOpacity(accent(), 0.14), 5, frame);
    add->row(0)->addWidget(symbol(QStringLiteral("plus"), accent(), 8.5, add), 0, Qt::AlignCenter);
    tabs->addWidget(add);
    tabs->addStretch(1);
    stack->addLayout(tabs);

    auto *cards = new QHBoxLayout;
    cards->setSpacing(8);
    // Equal stretch factors share the row between the cards, and the top alignment keeps each at
    // its natural height. The cards follow the order of the two branched tabs, but nothing in the
    // code ties them together, so reordering one row means reordering the other.
    cards->addWidget(worktreeCard(L("tour.workspace.mock.branchApi"), L("tour.workspace.mock.envCopied"),
                                  QStringLiteral("PORT=3001"), frame), 1, Qt::AlignTop);
    cards->addWidget(worktreeCard(L("tour.workspace.mock.branchEmail"), L("tour.workspace.mock.depsInstalled"),
                                  QStringLiteral("PORT=3002"), frame), 1, Qt::AlignTop);
    stack->addLayout(cards);
    stack->addStretch(1);
}

} // namespace kavrit
