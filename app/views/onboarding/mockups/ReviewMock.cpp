/*
 * Draws the tour's code review picture at a fixed size: a list of changed files on the left, and
 * on the right a two-sided diff above a comment box. The constructor sets up the columns and the
 * thin rules between them. fileRow() fills the list, diffSide() builds each half of the diff out
 * of codeLine() rows, and commentBox() closes the right column. The code shown is literal text,
 * and no diff is computed.
 */
#include "app/views/onboarding/mockups/TourMockups.h"

#include "app/base/L10n.h"
#include "app/services/chrome/BrandIcon.h"
#include "app/views/onboarding/mockups/MockKit.h"

#include <QBoxLayout>

namespace kavrit {

using namespace ThemePalette;
using namespace MockKit;

namespace {

// The counts and the dot keep their full width and the name takes what is left. The added count is
// shown even at 0, whereas the removed one appears only from 1 up.
QWidget *fileRow(const QColor &dotColour, const QString &name, int added, int removed, const QColor &background,
                 QWidget *parent)
{
    auto *row = new Box(Look{background, Qt::transparent, 5}, parent);
    auto *line = row->row(6, {6, 4, 6, 4});
    line->addWidget(dot(5, dotColour, row));
    // The end of a file name says most: a long one gives way at its start.
    line->addWidget(new Line(name, sans(9.5, QFont::Medium), textPrimary(), row, Qt::ElideLeft), 1);
    line->addWidget(label(QStringLiteral("+%1").arg(added), mono(8.5, QFont::DemiBold), green(), row));
    if (removed >= 1)
        line->addWidget(label(QStringLiteral("-%1").arg(removed), mono(8.5, QFont::DemiBold), red(), row));
    return row;
}

// `number` is a string so that a filler row can leave its gutter blank. The fixed height of 15
// gives an empty row the same height as one with code, which keeps both halves of the diff in
// step.
QWidget *codeLine(const QString &number, const QString &code, const QColor &tint, QWidget *parent)
{
    auto *line = new Box(Look{withOpacity(tint, 0.12)}, parent);
    line->setFixedHeight(15);
    auto *row = line->row(5);
    // A fixed gutter with right-aligned digits makes the code start at the same x on each row,
    // numbered or not.
    auto *gutter = new Line(number, mono(7.5), withOpacity(textSecondary(), 0.55), line, Qt::ElideNone);
    gutter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gutter->setFixedWidth(18);
    row->addWidget(gutter);
    row->addWidget(new Line(code, mono(7.5), withOpacity(textPrimary(), 0.78), line), 1);
    return line;
}

// `old` picks the side before the change. Both sides have the same header and the same number of
// rows, so matching lines sit at the same height.
QWidget *diffSide(bool old, QWidget *parent)
{
    auto *side = new QWidget(parent);
    side->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *stack = new QVBoxLayout(side);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *header = new Box(Look{white(0.04)}, side);
    header->setMinimumHeight(16);
    header->row(0, {5, 0, 5, 0})
        ->addWidget(new Line(L10n::format(L("diff.unchangedLines"), {19}), mono(7.5), textSecondary(), header));
    stack->addWidget(header);
    const QColor clear = Qt::transparent;
    // Both arrays come from one declaration, which gives them the same unnamed type. They must
    // also stay equal in length: the conditional in the loop below yields an array only when the
    // types match, bounds included. The blank old row faces the second added line, so onChange?()
    // is the fourth row on both sides, numbered 206 before and 207 after.
    const struct {
        const char *number;
        const char *code;
        QColor tint;
    } oldLines[] = {
        {"204", "guard !hasExited else {", clear},
        {"205", "needsAttention = true", red()},
        {"", "", clear},
        {"206", "onChange?()", clear},
    },
      newLines[] = {
          {"204", "guard !hasExited else {", clear},
          {"205", "needsAttention = false", green()},
          {"206", "approvalAnswered = false", green()},
          {"207", "onChange?()", clear},
      };
    for (const auto &line : old ? oldLines : newLines)
        stack->addWidget(codeLine(QString::fromLatin1(line.number), QString::fromLatin1(line.code), line.tint, side));
    // Takes up the spare height, so the rows stay packed at the top.
    stack->addStretch(1);
    return side;
}

QWidget *commentBox(QWidget *parent)
{
    // Look is filled by position: the zero radius and the empty bottom rule are spelled out only
    // to reach the leading edge bar. That bar is 2 wide, so the padding of 6 leaves 4 clear before
    // the text.
    auto *box = new Box(Look{white(0.035), Qt::transparent, 0, Qt::transparent, 0, blue(), 2}, parent);
    auto *stack = box->column(5, {6, 6, 6, 6});
    stack->addWidget(new Line(L("diff.comment.placeholder"), sans(8.5), textSecondary(), box));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(5);
    actions->addWidget(new BrandIconView(BrandIcon{SessionKind::claude, 9, std::nullopt}, box));
    actions->addWidget(label(QStringLiteral("Claude"), sans(8.5, QFont::Medium), textPrimary(), box));
    auto *split = new Box(Look{controlFill(), Qt::transparent, 4}, box);
    split->row(0, {5, 2, 5, 2})->addWidget(label(L("diff.comment.split"), sans(8), textPrimary(), split));
    actions->addWidget(split);
    // Pushes the submit button to the trailing edge.
    actions->addStretch(1);
    auto *submit = new Box(Look{accent(), Qt::transparent, 4}, box);
    submit->row(0, {6, 2, 6, 2})->addWidget(label(L("diff.comment.submit"), sans(8, QFont::DemiBold), black(0.8), submit));
    actions->addWidget(submit);
    stack->addLayout(actions);
    return box;
}

} // namespace

ReviewMock::ReviewMock(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reviewMock"));
    setFixedSize(380, 150);
    auto *frame = surface(this, panel(12));
    auto *columns = frame->row(0);

    auto *files = new QWidget(frame);
    files->setFixedWidth(132);
    auto *list = new QVBoxLayout(files);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(5);
    list->addWidget(fileRow(amber(), QStringLiteral("SessionController"), 42, 6, white(0.06), files));
    list->addWidget(fileRow(amber(), QStringLiteral("Notifier"), 18, 2, Qt::transparent, files));
    list->addStretch(1);
    columns->addWidget(files);
    columns->addWidget(rule(hairline(), 1, true, frame));

    auto *review = new QWidget(frame);
    auto *stack = new QVBoxLayout(review);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *diff = new QHBoxLayout;
    diff->setSpacing(0);
    // The two halves share the width evenly: 380 less 132 for the files and 1 for each rule leaves
    // 246, or 123 a side.
    diff->addWidget(diffSide(true, review), 1);
    diff->addWidget(rule(hairline(), 1, true, review));
    diff->addWidget(diffSide(false, review), 1);
    // The diff takes the spare height, so the comment box sits at the bottom of the frame.
    stack->addLayout(diff, 1);
    stack->addWidget(commentBox(review));
    columns->addWidget(review, 1);
}

} // namespace kavrit
