/*
 * Draws one wave as a numbered step: a painted rail on the left, a header and a wrapping grid of
 * task cards on the right. New data enters through setInput(), which refreshes the texts, reuses
 * or creates cards by block id, drops those no longer needed and gives the grid the ordered list.
 * The grid has no layout object; one function, place(), both measures and positions, so the height
 * reported to the parent and the real placement agree. Clicks on cards are passed on as
 * selectRequested and change nothing here.
 */
#include "app/views/orchestrator/board/RevozevStepSection.h"

#include "app/base/L10n.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/SymbolGlyphs.h"
#include "app/views/orchestrator/board/RevozevBoardText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrit {

using namespace ThemePalette;

namespace {
constexpr double minCell = 236;
constexpr double maxCell = 320;
constexpr double gap = 8;
// The badge's size, the content's left margin and the repainted strip are all derived from this
// width.
constexpr int railWidth = 22;
} // namespace

RevozevCardGrid::RevozevCardGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A wider grid fits more cards to a row and needs fewer rows, so its height depends on its
    // width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RevozevCardGrid::setCards(const QList<QWidget *> &cards)
{
    // Updates usually bring the same cards in the same order, and those need no new placement.
    // Cards missing from a new list are neither hidden nor deleted here; that is left to the
    // caller.
    if (cards == m_cards)
        return;
    m_cards = cards;
    for (QWidget *card : cards) {
        if (card->parentWidget() != this)
            card->setParent(this);
        // Needed after setParent(), which hides a widget, and for cards created while the grid is
        // already visible.
        card->show();
    }
    updateGeometry();
    // The width may be unchanged, in which case no resize event would come to place the new cards.
    place(width(), true);
}

std::pair<int, double> RevozevCardGrid::columns(double width)
{
    // A row of n cells needs n * 236 + (n - 1) * 8 points, hence the gap added on both sides of
    // the division. At a width of 500, 508 / 244 gives two columns of (500 - 8) / 2 = 246. At 200
    // there is still one column, 200 wide. At 400 the single cell stops at 320.
    const int count = std::max(1, int((width + gap) / (minCell + gap)));
    const double cell = std::min(maxCell, (width - gap * (count - 1)) / count);
    return {count, std::max(cell, std::min(width, minCell))};
}

// Goes through the cards row by row and returns the total height; only with apply set does it move
// them. Each row is as high as its tallest card, and its other cards are stretched to match.
int RevozevCardGrid::place(int width, bool apply) const
{
    if (m_cards.isEmpty())
        return 0;
    const auto [count, cell] = columns(width);
    int y = 0;
    for (qsizetype start = 0; start < m_cards.size(); start += count) {
        int rowHeight = 0;
        // The height is asked for the same truncated width that setGeometry() gives below, so
        // wrapped text gets the height it needs.
        for (qsizetype i = start; i < std::min<qsizetype>(start + count, m_cards.size()); ++i)
            rowHeight = std::max(rowHeight, m_cards[i]->heightForWidth(int(cell)));
        for (qsizetype i = start; i < std::min<qsizetype>(start + count, m_cards.size()); ++i)
            if (apply)
                m_cards[i]->setGeometry(int((i - start) * (cell + gap)), y, int(cell), rowHeight);
        y += rowHeight + int(gap);
    }
    // Takes off the gap added after the last row: rows of 100 and 120 bring y to 108 and then 236,
    // and the result is 228. An empty grid has already returned 0.
    return y - int(gap);
}

int RevozevCardGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize RevozevCardGrid::sizeHint() const
{
    // Without a width yet, the hint assumes two of the widest cells and a gap, 648 points.
    return {int(minCell), heightForWidth(width() > 0 ? width() : int(maxCell * 2 + gap))};
}

void RevozevCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

bool RevozevCardGrid::event(QEvent *event)
{
    // A card that grew or shrank moves the cards below it.
    if (event->type() == QEvent::LayoutRequest) {
        // With no layout object to act on this request, the grid reports its new height upwards
        // and moves the cards itself.
        updateGeometry();
        place(width(), true);
    }
    return QWidget::event(event);
}

RevozevStepSection::RevozevStepSection(const RevozevBoardContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("stepSection"));
    auto *column = new QVBoxLayout(this);
    // The left margin keeps the content clear of the rail. The bottom margin separates this step
    // from the next and is crossed by the rail's line.
    column->setContentsMargins(railWidth + 12, 0, 0, 24);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = RevozevKit::label(QString(), 13, QFont::DemiBold, textPrimary(), this);
    // As high as the badge, so that the title and the number stand on one line.
    m_title->setFixedHeight(22);
    header->addWidget(m_title);
    m_count = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    header->addWidget(m_count);
    header->addStretch(1);
    m_statusLabel = RevozevKit::label(QString(), 9.5, QFont::DemiBold, textSecondary(), this);
    m_statusLabel->setFont(RevozevKit::captionFont(9.5, 0.6));
    header->addWidget(m_statusLabel);
    column->addLayout(header);
    m_grid = new RevozevCardGrid(this);
    column->addWidget(m_grid);
}

void RevozevStepSection::setInput(const Input &input, const RevozevRunState &run, const QDateTime &now)
{
    const RevozevWaveStatus status = RevozevBoard::shownStatus(run, input.wave);
    // The rail is painted here: only a change of its status or of its place repaints it.
    const bool railChanged = status != m_status || input.isLast != m_input.isLast || input.index != m_input.index;
    // The stored input and status are replaced only after railChanged was worked out from the old
    // ones.
    m_input = input;
    m_status = status;
    // The last step has no line to carry on and needs no space below. The comparison avoids a new
    // layout on every update.
    if (layout()->contentsMargins().bottom() != (input.isLast ? 0 : 24))
        layout()->setContentsMargins(railWidth + 12, 0, 0, input.isLast ? 0 : 24);
    RevozevKit::setText(m_title, L10n::format(L("revozev.step"), {input.index + 1}));
    RevozevKit::setText(m_count, L10n::plural(QStringLiteral("revozev.step.parallel"), input.wave.size()));
    RevozevKit::setText(m_statusLabel, RevozevBoard::stepStatusText(m_status).toUpper());
    const bool settled = m_status.isComplete();
    RevozevKit::setColor(m_statusLabel, m_status.isRunning() ? blue()
                                        : settled             ? textSecondary()
                                                              : withOpacity(textSecondary(), 0.7));

    // Built from the whole plan, since a dependency normally lies in another wave. If an id occurs
    // twice, the first title counts.
    QHash<QString, QString> titles;
    if (run.plan)
        for (const RevozevBlock &block : run.plan->blocks)
            if (!titles.contains(block.id))
                titles.insert(block.id, block.title);
    QList<QWidget *> ordered;
    QSet<QString> kept;
    for (qsizetype i = 0; i < input.wave.size(); ++i) {
        const RevozevBlock &block = input.wave[i];
        const RevozevBlockState *state = run.block(block.id);
        // A block without state has nothing to show, and a repeated id would put the same card
        // into the grid twice.
        if (!state || kept.contains(block.id))
            continue;
        kept.insert(block.id);
        RevozevTaskCard *card = m_cards.value(block.id);
        if (!card) {
            card = new RevozevTaskCard(m_context, m_grid);
            connect(card, &RevozevTaskCard::selectRequested, this, &RevozevStepSection::selectRequested);
            m_cards.insert(block.id, card);
        }
        RevozevTaskCard::Marks marks;
        marks.editable = input.editable;
        marks.critical = input.criticalIDs.contains(block.id);
        marks.selected = input.selection == block.id;
        // The ids become titles for the card's tooltip; an id the plan does not know is left out.
        for (const QString &dependency : block.dependsOn)
            if (titles.contains(dependency))
                marks.dependencies.append(titles.value(dependency));
        card->setState(*state, run, marks, now);
        ordered.append(card);
    }
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, because this can run inside a card's own click
        // signal. By then setCards() below has replaced the grid's list, so the grid keeps no
        // pointer to a deleted card.
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    // The list follows the order of the wave; the hash of cards has none.
    m_grid->setCards(ordered);
    if (railChanged)
        update(QRect(0, 0, railWidth, height()));
}

void RevozevStepSection::setNow(const QDateTime &now)
{
    for (RevozevTaskCard *card : std::as_const(m_cards))
        card->setNow(now);
}

QList<RevozevTaskCard *> RevozevStepSection::orderedCards() const
{
    QList<RevozevTaskCard *> cards;
    for (QWidget *card : m_grid->cards())
        cards.append(static_cast<RevozevTaskCard *>(card));
    return cards;
}

QString RevozevStepSection::titleText() const { return m_title->text(); }
QString RevozevStepSection::countText() const { return m_count->text(); }
QString RevozevStepSection::statusText() const { return m_statusLabel->text(); }

QString RevozevStepSection::badgeText() const
{
    // Follows the same rule as paintEvent(): a finished wave with a failure keeps its number and
    // gets no check mark.
    const bool clean = m_status.isComplete() && m_status.failed == 0;
    return clean ? QStringLiteral("\u2713") : QString::number(m_input.index + 1);
}

void RevozevStepSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool settled = m_status.isComplete();
    const bool active = m_status.isRunning();
    const bool clean = settled && m_status.failed == 0;
    if (!m_input.isLast) {
        p.setPen(Qt::NoPen);
        p.setBrush(settled ? withOpacity(accent(), 0.25) : white(0.08));
        // The line starts 4 points below the badge and ends 4 points above the section's bottom
        // edge: at a height of 200 it runs from 26 to 196. Its x of 10.5 centres it in the rail.
        p.drawRect(QRectF(railWidth / 2.0 - 0.5, 22 + 4, 1, height() - 22 - 8));
    }
    QColor fill = white(0.05), stroke = white(0.07);
    // Finished takes precedence over running. A finished wave with failures has the same fill as a
    // clean one and differs only in showing its number.
    if (settled) {
        fill = withOpacity(accent(), 0.16);
        stroke = withOpacity(accent(), 0.5);
    } else if (active) {
        fill = withOpacity(blue(), 0.16);
        stroke = withOpacity(blue(), 0.5);
    }
    // The half-point inset keeps the one-point outline inside the rail.
    const QRectF badge(0.5, 0.5, railWidth - 1, railWidth - 1);
    p.setPen(QPen(stroke, 1));
    p.setBrush(fill);
    p.drawEllipse(badge);
    if (clean) {
        platform::SymbolGlyphs::paint(p, badge, QStringLiteral("checkmark"), accent(), 11);
    } else {
        p.setPen(active ? blue() : textSecondary());
        p.setFont(ThemePalette::font(9.5, QFont::DemiBold));
        p.drawText(badge, Qt::AlignCenter, QString::number(m_input.index + 1));
    }
}

} // namespace kavrit
