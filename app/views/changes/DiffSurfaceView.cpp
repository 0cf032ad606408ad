/*
 * Shows one file of a diff as two aligned halves, with text selection and a form for asking an
 * agent about a line. The surface resolves a checkout, loads files through a diff service or a
 * one-sided request, and gives the chosen file to the header and the content. The content flattens
 * the file's blocks and rows into a list of items with vertical positions, shared by painting, hit
 * testing, selection and placing the form, so it must be rebuilt when the layout, the width or the
 * form changes. A submitted comment returns to the surface as a signal, and the surface starts the
 * chat.
 */
#include "app/views/changes/DiffSurfaceView.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/changes/ChangesContext.h"
#include "app/services/changes/DiffService.h"
#include "app/views/changes/DiffCommentComposer.h"
#include "app/services/chrome/Theme.h"
#include "app/views/kit/KitBlocks.h"
#include "app/views/kit/ShellKit.h"
#include "app/platform/SymbolGlyphs.h"
#include "core/git/SideBySideDiff.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavrit {

using namespace ThemePalette;

namespace {

const QColor surfaceGround = QColor::fromRgbF(0.052f, 0.055f, 0.064f);
const QColor headerBand = QColor::fromRgbF(0.064f, 0.067f, 0.077f);
const QColor blockBand = QColor::fromRgbF(0.105f, 0.107f, 0.114f);
const QColor composerRowFill = QColor::fromRgbF(0.19f, 0.23f, 0.28f);
const QColor addedHalf = QColor::fromRgbF(0.12f, 0.27f, 0.17f, 0.5f);
const QColor removedHalf = QColor::fromRgbF(0.29f, 0.12f, 0.13f, 0.5f);
const QColor addedText = QColor::fromRgbF(0.74f, 0.94f, 0.79f);
const QColor removedText = QColor::fromRgbF(0.98f, 0.76f, 0.76f);

constexpr int blockHeaderHeight = 30;
// Leaves room for the 22 pixel trigger, which sits 2 pixels below the top of the row.
constexpr int minRowHeight = 26;
constexpr int codeInset = 76; // numbers 38 + 6, trigger slot 24, code padding 8
constexpr int codeTrailing = 18;
constexpr int bottomPadding = 16;

QColor diffDivider() { return white(0.07); }

QFont monospaced(double points)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    return f;
}

// UTF-16 positions of grapheme offsets; none when the range runs past the text.
std::optional<std::pair<int, int>> utf16Range(const QString &text, const CharRange &range)
{
    // Entry i is the UTF-16 position where grapheme i starts, and the last entry is the end of the
    // text. For an e with a combining accent followed by x the bounds are 0, 2, 3, so the grapheme
    // range 1 to 2 becomes the UTF-16 range 2 to 3.
    QList<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1 && finder.position() > 0)
        bounds.append(int(finder.position()));
    const qsizetype characters = bounds.size() - 1;
    if (range.upper > characters || range.lower > range.upper)
        return std::nullopt;
    return std::make_pair(bounds[range.lower], bounds[range.upper]);
}

// The display path identifies a file throughout this view: it matches the wanted path, fills the
// file list, titles the header and selects the highlighting language.
QString keyOf(const DiffFile &file) { return file.displayPath(); }

} // namespace

// --- header -------------------------------------------------------------------------------

class DiffHeader : public QWidget {
public:
    explicit DiffHeader(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(28);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 12, 0);
        row->addStretch(1);
        refresh = new IconButton(QStringLiteral("arrow.clockwise"), HelpKey("shell.files.refresh"), false, 22);
        refresh->setObjectName(QStringLiteral("diffRefresh"));
        row->addWidget(refresh);
    }
    void setFile(const DiffFile &file)
    {
        m_path = keyOf(file);
        m_additions = file.additions;
        m_deletions = file.deletions;
        update();
    }
    QString path() const { return m_path; }
    IconButton *refresh;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), headerBand);
        double x = 12;
        platform::SymbolGlyphs::paint(p, QRectF(x, 0, 14, height()), QStringLiteral("arrow.triangle.branch"), textSecondary(),
                                      symbolPixels(10.5));
        x += 14 + 8;
        const QString label = L("diff.sideBySide");
        const double labelWidth = QFontMetricsF(captionFont()).horizontalAdvance(label);
        // The layout is worked out from both ends: the label is anchored to the refresh button on
        // the right, while the path and counts grow from the left.
        const double labelLeft = refresh->geometry().left() - 8 - labelWidth;
        QStringList counts;
        const QFontMetricsF mono(monoFont());
        double countsWidth = 0;
        if (m_additions >= 1)
            countsWidth += mono.horizontalAdvance(QStringLiteral("+%1").arg(m_additions)) + 8;
        if (m_deletions >= 1)
            countsWidth += mono.horizontalAdvance(QStringLiteral("-%1").arg(m_deletions)) + 8;
        p.setFont(headlineFont());
        p.setPen(textPrimary());
        // The path gets what the counts and the label leave over. With the button at 566, a label
        // 70 wide and counts taking 40, the label starts at 488 and the path has 488 - 8 - 40 - 34
        // = 406 pixels. A narrow header gives 0 instead of a negative width.
        const double room = std::max(0.0, labelLeft - 8 - countsWidth - x);
        const QString shown = QFontMetrics(headlineFont()).elidedText(m_path, Qt::ElideMiddle, int(room));
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        // Uses the width of the elided text, so the counts follow directly after the path as
        // shown.
        x += QFontMetricsF(headlineFont()).horizontalAdvance(shown) + 8;
        p.setFont(monoFont());
        if (m_additions >= 1) {
            const QString t = QStringLiteral("+%1").arg(m_additions);
            p.setPen(green());
            p.drawText(QRectF(x, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, t);
            x += mono.horizontalAdvance(t) + 8;
        }
        if (m_deletions >= 1) {
            p.setPen(red());
            p.drawText(QRectF(x, 0, 200, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("-%1").arg(m_deletions));
        }
        p.setFont(captionFont());
        p.setPen(textSecondary());
        p.drawText(QRectF(labelLeft, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    }

private:
    QString m_path;
    qint64 m_additions = 0;
    qint64 m_deletions = 0;
};

// --- content ------------------------------------------------------------------------------

SideBySideDiffContent::SideBySideDiffContent(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("sideBySideDiff"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events would arrive only while a button is held, and the trigger
    // could not appear on hover.
    viewport()->setMouseTracking(true);
    // Promises Qt that painting covers the whole exposed area, which paintEvent keeps by filling
    // it with the ground colour first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    m_codeFont = monospaced(11.5);
    m_numberFont = monospaced(10);
    const QFontMetricsF metrics(m_codeFont);
    // The minimum of 1 also keeps the divisor in rowHeight above zero.
    m_charWidth = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    // This fixed line height is used for row heights, for placing wrapped lines and for hit
    // testing. Changing one of these without the others makes text and clicks drift apart.
    m_lineHeight = int(std::ceil(metrics.height())) + 2;
    verticalScrollBar()->setSingleStep(m_lineHeight * 3);
}

void SideBySideDiffContent::setFile(const DiffFile &file)
{
    // A reload that brings the same file keeps the selection and an open comment form with its
    // draft. The check for items lets a first file through even if it equals the default one.
    if (file == m_file && !m_items.isEmpty())
        return;
    m_file = file;
    m_language = CodeHighlight::language(keyOf(file));
    // The new layout must be in place before closeComposer below, because that call already runs
    // relayout. Hover, selection and the commented row refer to the old rows and are dropped.
    m_layout = SideBySideLayout::build(file, SideBySideLayout::rowLimit);
    m_hoveringRow.reset();
    m_anchor.reset();
    m_focus.reset();
    closeComposer();
    relayout();
}

void SideBySideDiffContent::setToolStates(const AgentToolStates &tools)
{
    m_tools = tools;
    if (m_composer)
        m_composer->setToolStates(tools);
}

// Takes the new half less 88 pixels, limited to between 0 and 660. A width of 800 gives 399 - 88 =
// 311; the upper limit is reached from a width of 1498.
double SideBySideDiffContent::composerWidth(double width)
{
    const double half = std::max(width / 2 - 1, 0.0);
    return std::min(std::max(half - 88, 0.0), 660.0);
}

// The kind of line can override the syntax colours: deleted lines use one colour throughout, while
// added lines differ from context lines just in their plain text.
QColor SideBySideDiffContent::tokenColour(TokenKind kind, DiffLineKind line)
{
    if (line == DiffLineKind::deletion)
        return removedText;
    switch (kind) {
    case TokenKind::plain: return line == DiffLineKind::addition ? addedText : withOpacity(textPrimary(), 0.78);
    case TokenKind::keyword: return QColor::fromRgbF(0.78f, 0.57f, 0.92f);
    case TokenKind::string: return QColor::fromRgbF(0.6f, 0.85f, 0.6f);
    case TokenKind::number: return QColor::fromRgbF(0.9f, 0.7f, 0.45f);
    case TokenKind::comment: return withOpacity(textSecondary(), 0.8);
    case TokenKind::type: return QColor::fromRgbF(0.55f, 0.8f, 0.9f);
    case TokenKind::functionCall: return QColor::fromRgbF(0.55f, 0.7f, 0.98f);
    case TokenKind::property: return QColor::fromRgbF(0.85f, 0.8f, 0.65f);
    case TokenKind::punctuation: return withOpacity(textPrimary(), 0.55);
    }
    return textPrimary();
}

const SideBySideLayout::Row &SideBySideDiffContent::rowOf(const Item &item) const
{
    return m_layout.blocks[item.block].rows[item.row];
}

// Both halves share one height, set by the half that wraps into more lines. The result depends on
// the viewport width, so a resize needs a new layout.
int SideBySideDiffContent::rowHeight(const SideBySideLayout::Row &row) const
{
    const double width = viewport()->width();
    // Monospaced text wrapped anywhere: the line count follows from the character count.
    const auto lines = [this](const std::optional<DiffLine> &line, double cell) {
        if (!line)
            return 1;
        // At least one character fits, however narrow the half gets, so the division below cannot
        // be by zero.
        const double code = std::max(m_charWidth, cell - codeInset - codeTrailing);
        // A tab counts as four columns. With characters 7 wide and a cell of 400, the code gets
        // 306 pixels; 100 characters with 2 tabs make 106 columns or 742 pixels, which is 2.42
        // lines and rounds up to 3.
        qsizetype columns = line->text.size() + line->text.count(u'\t') * 3;
        return std::max(1, int(std::ceil(double(columns) * m_charWidth / code)));
    };
    const int count = std::max(lines(row.pair.old, width / 2), lines(row.pair.new_, std::max(width / 2 - 1, 0.0)));
    // The extra 4 pixels are the 2 above and 2 below that codeRect takes off again.
    return std::max(minRowHeight, count * m_lineHeight + 4);
}

// Rebuilds the flat item list from top to bottom. Items follow each other without gaps and in
// rising order of top, which the binary search in itemAt relies on. Rows refer to m_layout by
// index, so the list is stale once that layout is replaced.
void SideBySideDiffContent::relayout()
{
    m_items.clear();
    int y = 0;
    const auto addNote = [&](const QString &text) {
        Item note;
        note.kind = Item::Kind::note;
        note.note = text;
        note.top = y;
        note.height = QFontMetrics(captionFont()).height() + 16;
        y += note.height;
        m_items.append(note);
    };
    if (m_file.isBinary) {
        addNote(L("diff.binary.notShown"));
    } else if (m_file.status == DiffFileStatus::renamed && m_layout.blocks.isEmpty()) {
        addNote(L10n::format(L("diff.renamed.from"), {QVariant::fromValue(m_file.oldPath.value_or(QString()))}));
    } else {
        for (int b = 0; b < m_layout.blocks.size(); ++b) {
            const SideBySideLayout::Block &block = m_layout.blocks[b];
            m_items.append(Item{Item::Kind::header, b, 0, y, blockHeaderHeight, {}});
            y += blockHeaderHeight;
            for (int r = 0; r < block.rows.size(); ++r) {
                const int h = rowHeight(block.rows[r]);
                m_items.append(Item{Item::Kind::row, b, r, y, h, {}});
                y += h;
                if (m_commentingRow == block.rows[r].id && m_composer) {
                    // The form becomes an item of its own directly after its row and pushes later
                    // rows down. The 16 pixels are the margins above and below it, which
                    // placeComposer removes again.
                    const int composer = m_composer->sizeHint().height() + 16;
                    m_items.append(Item{Item::Kind::composer, b, r, y, composer, {}});
                    y += composer;
                }
            }
        }
        if (m_layout.truncated)
            addNote(L10n::format(L("diff.truncated"), {QVariant::fromValue(SideBySideLayout::rowLimit)}));
    }
    m_contentHeight = y + bottomPadding;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content shorter than the viewport gives a range of 0, so there is nothing to scroll.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    placeComposer();
    viewport()->update();
}

int SideBySideDiffContent::contentHeight() const { return m_contentHeight; }

// Takes a content position, not a viewport one, so callers add the scroll value first. With tops
// 0, 30 and 56, position 40 finds the first greater top at index 2 and returns 1. Positions above
// the first item or past the last one give -1.
int SideBySideDiffContent::itemAt(int y) const
{
    auto it = std::upper_bound(m_items.begin(), m_items.end(), y, [](int value, const Item &item) { return value < item.top; });
    if (it == m_items.begin())
        return -1;
    const int index = int(std::distance(m_items.begin(), it)) - 1;
    const Item &item = m_items[index];
    return y < item.top + item.height ? index : -1;
}

// The form is a child widget and not painted content, so it does not scroll by itself. It has to
// be moved after each layout and each scroll to stay under its row.
void SideBySideDiffContent::placeComposer()
{
    if (!m_composer)
        return;
    const int scroll = verticalScrollBar()->value();
    for (const Item &item : std::as_const(m_items))
        if (item.kind == Item::Kind::composer) {
            const double width = viewport()->width();
            // The form is aligned with the code of the new half: at a width of 800 it starts at
            // 400 + 1 + 76 = 477.
            m_composer->setGeometry(int(width / 2 + 1 + codeInset), item.top - scroll + 8, int(composerWidth(width)),
                                    item.height - 16);
            m_composer->show();
            return;
        }
}

// One form is open at a time: the same row closes it, another row replaces it and its draft is
// lost. An id missing from the layout leaves no form open.
void SideBySideDiffContent::toggleComposer(int rowID)
{
    if (m_commentingRow == rowID) {
        closeComposer();
        return;
    }
    closeComposer();
    const SideBySideLayout::Row *row = nullptr;
    for (const auto &block : m_layout.blocks)
        for (const auto &r : block.rows)
            if (r.id == rowID)
                row = &r;
    if (!row)
        return;
    // The number on the new side is preferred, and the old side serves rows without one, such as
    // pure deletions. If neither has a number, the form says that the line is unknown.
    std::optional<qint64> line;
    if (row->pair.new_ && row->pair.new_->newNumber)
        line = row->pair.new_->newNumber;
    else if (row->pair.old)
        line = row->pair.old->oldNumber;
    m_commentingRow = rowID;
    m_composer = new DiffCommentComposer(line, m_tools, viewport());
    // Copied so the signal still carries the right row if the layout is replaced while the form is
    // open.
    const SideBySideDiffRow pair = row->pair;
    connect(m_composer, &DiffCommentComposer::cancelled, this, [this] {
        // The signal comes from within the form's own key or click handling, so closing waits
        // until control is back in the event loop.
        QMetaObject::invokeMethod(this, &SideBySideDiffContent::closeComposer, Qt::QueuedConnection);
    });
    connect(m_composer, &DiffCommentComposer::submitted, this,
            [this, pair](const QString &text, SessionKind kind, bool split) {
                Q_EMIT asked(pair, text, kind, split);
                QMetaObject::invokeMethod(this, &SideBySideDiffContent::closeComposer, Qt::QueuedConnection);
            });
    relayout();
    m_composer->show();
}

void SideBySideDiffContent::closeComposer()
{
    m_commentingRow.reset();
    if (m_composer) {
        m_composer->hide();
        // Deletion is deferred as well, and the pointer is cleared at once so that relayout below
        // no longer sees a form to place.
        m_composer->deleteLater();
        m_composer.clear();
    }
    relayout();
}

// Gives the row in viewport coordinates, so the rectangle may lie above or below the visible part.
// The result is empty for an id that is not laid out.
std::optional<QRect> SideBySideDiffContent::rowRect(int rowID) const
{
    const int scroll = verticalScrollBar()->value();
    for (const Item &item : m_items)
        if (item.kind == Item::Kind::row && rowOf(item).id == rowID)
            return QRect(0, item.top - scroll, viewport()->width(), item.height);
    return std::nullopt;
}

QRect SideBySideDiffContent::triggerRect(int rowID) const
{
    const auto row = rowRect(rowID);
    if (!row)
        return {};
    // Must match the square drawn in paintRow, or clicks would miss the visible button. At a width
    // of 800 it starts at 400 + 1 + 38 + 6 + 1 = 446, one pixel into its 24 pixel slot.
    const int x = int(viewport()->width() / 2.0 + 1 + 38 + 6 + 1);
    return QRect(x, row->top() + 2, 22, 22);
}

QStringList SideBySideDiffContent::notes() const
{
    QStringList out;
    for (const Item &item : m_items)
        if (item.kind == Item::Kind::note)
            out << item.note;
    return out;
}

// Shared by painting and hit testing so both wrap the text at the same width. The new half starts
// one pixel after the centre, where the divider is drawn.
QRectF SideBySideDiffContent::codeRect(bool newSide, int y, int height) const
{
    const double width = viewport()->width();
    const double left = newSide ? width / 2 + 1 : 0;
    const double cell = newSide ? std::max(width / 2 - 1, 0.0) : width / 2;
    return QRectF(left + codeInset, y + 2, std::max(0.0, cell - codeInset - codeTrailing), height - 4);
}

// Lays out one side of a row with its colours and wrapping. cursorAt calls it too, without marks,
// because the wrapping it tests against must be the one that was painted.
void SideBySideDiffContent::prepareCell(QTextLayout &layout, const DiffLine &line, const std::optional<CharRange> &changed,
                                        std::optional<std::pair<int, int>> selection, double width) const
{
    layout.setText(line.text);
    layout.setFont(m_codeFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    option.setTabStopDistance(4 * m_charWidth);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (m_language != CodeLanguage::other) {
        const QList<Token> tokens = CodeHighlight::tokenize(line.text, m_language);
        int at = 0;
        for (const Token &token : tokens) {
            QTextLayout::FormatRange range;
            range.start = at;
            range.length = int(token.text.size());
            range.format.setForeground(tokenColour(token.kind, line.kind));
            formats.append(range);
            // Token lengths are added up to find positions, so the tokens must join up to exactly
            // the line's text; a dropped character would shift the colours after it.
            at += int(token.text.size());
        }
    } else {
        QTextLayout::FormatRange range;
        range.start = 0;
        range.length = int(line.text.size());
        range.format.setForeground(line.kind == DiffLineKind::addition   ? addedText
                                   : line.kind == DiffLineKind::deletion ? removedText
                                                                         : withOpacity(textPrimary(), 0.78));
        formats.append(range);
    }
    // Marks the part of an added or deleted line that changed. Ranges count graphemes while the
    // layout counts UTF-16 units, hence the conversion; a range that does not fit the text is left
    // unmarked.
    if (changed && !changed->isEmpty() && line.kind != DiffLineKind::context) {
        if (const auto span = utf16Range(line.text, *changed)) {
            QTextLayout::FormatRange mark;
            mark.start = span->first;
            mark.length = span->second - span->first;
            mark.format.setBackground(withOpacity(line.kind == DiffLineKind::addition ? green() : red(), 0.3));
            formats.append(mark);
        }
    }
    if (selection && selection->second > selection->first) {
        QTextLayout::FormatRange selected;
        selected.start = selection->first;
        selected.length = selection->second - selection->first;
        // Sets just a background, so the syntax colour of the text stays. It is appended after the
        // change mark to take precedence where the two overlap.
        selected.format.setBackground(withOpacity(info(), 0.35));
        formats.append(selected);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    double y = 1;
    for (QTextLine text = layout.createLine(); text.isValid(); text = layout.createLine()) {
        text.setLineWidth(width);
        text.setPosition(QPointF(0, y));
        // Steps by the fixed line height and not by the line's own, in agreement with rowHeight
        // and cursorAt.
        y += m_lineHeight;
    }
    layout.endLayout();
}

// Returns the selected UTF-16 range within one item. A selection belongs to the half it started
// in, so the other half gets nothing.
std::optional<std::pair<int, int>> SideBySideDiffContent::selectionIn(int item, bool newSide, int length) const
{
    if (!m_anchor || !m_focus || m_anchor->newSide != newSide)
        return std::nullopt;
    Cursor from = *m_anchor;
    Cursor to = *m_focus;
    // Puts the ends in reading order for a drag upwards. An anchor at item 5, position 10 and a
    // focus at item 3, position 4 select item 3 from 4 to its end, item 4 whole and item 5 up to
    // 10.
    if (std::tie(to.item, to.position) < std::tie(from.item, from.position))
        std::swap(from, to);
    if (item < from.item || item > to.item)
        return std::nullopt;
    const int start = item == from.item ? from.position : 0;
    const int end = item == to.item ? to.position : length;
    // Clamping keeps a position taken from a longer text within this one.
    return std::make_pair(std::clamp(start, 0, length), std::clamp(end, 0, length));
}

// Takes a viewport position, so the same drawing serves the header in its place and the one pinned
// to the top.
void SideBySideDiffContent::paintHeader(QPainter &p, const SideBySideLayout::Block &block, int y) const
{
    const double width = viewport()->width();
    p.fillRect(QRectF(0, y, width, blockHeaderHeight), blockBand);
    p.fillRect(QRectF(0, y + blockHeaderHeight - 1, width, 1), diffDivider());
    p.fillRect(QRectF(width / 2, y, 1, blockHeaderHeight - 1), diffDivider());
    QString text;
    // A count of skipped lines takes precedence over the block's heading, and a general text is
    // used when there is neither. Both halves show the same text.
    if (block.unchangedBefore >= 1)
        text = L10n::format(L("diff.unchangedLines"), {QVariant::fromValue(block.unchangedBefore)});
    else if (block.heading)
        text = *block.heading;
    else
        text = L("diff.changedLines");
    const QFont font = monospaced(10.5);
    for (int half = 0; half < 2; ++half) {
        const double left = half == 0 ? 0 : width / 2 + 1;
        const double w = half == 0 ? width / 2 : std::max(width / 2 - 1, 0.0);
        platform::SymbolGlyphs::paint(p, QRectF(left + 12, y, 12, blockHeaderHeight - 1), QStringLiteral("chevron.up.chevron.down"),
                                      withOpacity(textSecondary(), 0.7), symbolPixels(8.5));
        p.setFont(font);
        p.setPen(withOpacity(textSecondary(), 0.78));
        const double room = std::max(0.0, w - 12 - 12 - 8 - 12);
        p.drawText(QRectF(left + 12 + 12 + 8, y, room, blockHeaderHeight - 1), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, int(room)));
    }
}

void SideBySideDiffContent::paintRow(QPainter &p, const Item &item, int index, int y) const
{
    const SideBySideLayout::Row &row = rowOf(item);
    const double width = viewport()->width();
    const bool commenting = m_commentingRow == row.id;
    for (int half = 0; half < 2; ++half) {
        const bool newSide = half == 1;
        const std::optional<DiffLine> &line = newSide ? row.pair.new_ : row.pair.old;
        const double left = newSide ? width / 2 + 1 : 0;
        const double cell = newSide ? std::max(width / 2 - 1, 0.0) : width / 2;
        const QRectF area(left, y, cell, item.height);
        // The commented row is filled on both sides, whatever its kind. A side without a line is
        // darkened, and context lines keep the ground already painted.
        if (commenting)
            p.fillRect(area, composerRowFill);
        else if (!line)
            p.fillRect(area, black(0.1));
        else if (line->kind == DiffLineKind::addition)
            p.fillRect(area, addedHalf);
        else if (line->kind == DiffLineKind::deletion)
            p.fillRect(area, removedHalf);
        if (line) {
            const std::optional<qint64> number = line->newNumber ? line->newNumber : line->oldNumber;
            p.setFont(m_numberFont);
            p.setPen(withOpacity(textSecondary(), 0.58));
            if (number)
                p.drawText(QRectF(left, y + 2, 38, m_lineHeight + 1), Qt::AlignRight | Qt::AlignVCenter, QString::number(*number));
            const QRectF code = codeRect(newSide, y, item.height);
            QTextLayout layout;
            prepareCell(layout, *line, newSide ? row.newChanged : row.oldChanged,
                        selectionIn(index, newSide, int(line->text.size())), code.width());
            layout.draw(&p, code.topLeft());
        }
    }
    p.fillRect(QRectF(width / 2, y, 1, item.height), diffDivider());
    // The trigger stays on the commented row even without the pointer, as it also closes the form
    // there.
    if (commenting || m_hoveringRow == row.id) {
        const QRectF trigger(width / 2 + 1 + 38 + 6 + 1, y + 2, 22, 22);
        DiffCommentTrigger::paint(p, trigger, commenting, m_pressedTrigger == row.id);
    }
}

// Paints the items that reach into the viewport, starting from the one found by binary search and
// stopping at the first below the bottom edge.
void SideBySideDiffContent::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), surfaceGround);
    const int scroll = verticalScrollBar()->value();
    const int bottom = scroll + viewport()->height();
    int first = itemAt(scroll);
    // There may be no item at the scroll position, for example when the list is empty; the loop
    // then starts at the beginning.
    if (first < 0)
        first = 0;
    for (int i = first; i < m_items.size() && m_items[i].top < bottom; ++i) {
        const Item &item = m_items[i];
        const int y = item.top - scroll;
        switch (item.kind) {
        case Item::Kind::header: paintHeader(p, m_layout.blocks[item.block], y); break;
        case Item::Kind::row: paintRow(p, item, i, y); break;
        case Item::Kind::composer: {
            const double width = viewport()->width();
            // The form paints itself as a widget, so just the centre divider is continued through
            // its gap.
            p.fillRect(QRectF(width / 2, y, 1, item.height), diffDivider());
            break;
        }
        case Item::Kind::note:
            p.setFont(captionFont());
            p.setPen(textSecondary());
            p.drawText(QRectF(12, y + 8, viewport()->width() - 24, item.height - 16), Qt::AlignLeft | Qt::AlignVCenter, item.note);
            break;
        }
    }
    // The header of the block at the top stays pinned while its rows scroll under it.
    if (first < m_items.size() && m_items[first].kind != Item::Kind::note) {
        const int block = m_items[first].block;
        int headerTop = -1;
        int nextTop = -1;
        // Searches backwards for the header of the block at the top edge, then forwards for the
        // next header, which will push the pinned one out.
        for (int i = first; i >= 0; --i)
            if (m_items[i].kind == Item::Kind::header && m_items[i].block == block) {
                headerTop = m_items[i].top;
                break;
            }
        for (int i = first + 1; i < m_items.size(); ++i)
            if (m_items[i].kind == Item::Kind::header) {
                nextTop = m_items[i].top;
                break;
            }
        // A header still fully in view has been painted in its place and needs no pinned copy.
        if (headerTop >= 0 && headerTop < scroll) {
            int y = 0;
            if (nextTop >= 0)
                y = std::min(0, nextTop - scroll - blockHeaderHeight);
            paintHeader(p, m_layout.blocks[block], y);
        }
    }
}

void SideBySideDiffContent::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width changes the wrapping and with it the row heights, so positions are computed
    // afresh.
    relayout();
}

// Moves the form and repaints the viewport in full, since shifting the old pixels would carry the
// pinned header along.
void SideBySideDiffContent::scrollContentsBy(int, int)
{
    placeComposer();
    viewport()->update();
}

// Maps a viewport point to a text position in one half. Headers, notes, the form's gap and a half
// without a line have no position.
std::optional<SideBySideDiffContent::Cursor> SideBySideDiffContent::cursorAt(const QPoint &point) const
{
    const int scroll = verticalScrollBar()->value();
    const int index = itemAt(point.y() + scroll);
    if (index < 0 || m_items[index].kind != Item::Kind::row)
        return std::nullopt;
    const Item &item = m_items[index];
    const bool newSide = point.x() > viewport()->width() / 2.0;
    const SideBySideLayout::Row &row = rowOf(item);
    const std::optional<DiffLine> &line = newSide ? row.pair.new_ : row.pair.old;
    if (!line)
        return std::nullopt;
    const QRectF code = codeRect(newSide, item.top - scroll, item.height);
    QTextLayout layout;
    prepareCell(layout, *line, std::nullopt, std::nullopt, code.width());
    const QPointF local = point - code.topLeft();
    // For a point below the last wrapped line the loop finds nothing and the end of the text
    // stands.
    int position = local.y() < 0 ? 0 : int(line->text.size());
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine text = layout.lineAt(i);
        if (local.y() < text.y() + m_lineHeight) {
            // Points left of the code, such as on the line number, count as the start of the
            // wrapped line.
            position = text.xToCursor(std::max(0.0, local.x()));
            break;
        }
    }
    return Cursor{index, newSide, position};
}

void SideBySideDiffContent::mouseMoveEvent(QMouseEvent *event)
{
    const int scroll = verticalScrollBar()->value();
    const int index = itemAt(int(event->position().y()) + scroll);
    std::optional<int> hovered;
    if (index >= 0 && m_items[index].kind == Item::Kind::row)
        hovered = rowOf(m_items[index]).id;
    if (hovered != m_hoveringRow) {
        m_hoveringRow = hovered;
        viewport()->update();
    }
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Dragging into the other half or over something other than code keeps the last valid
        // focus, so a selection does not jump between the two sides.
        if (const auto cursor = cursorAt(event->position().toPoint()); cursor && m_anchor && cursor->newSide == m_anchor->newSide) {
            m_focus = cursor;
            viewport()->update();
        }
    }
}

void SideBySideDiffContent::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    for (const Item &item : std::as_const(m_items)) {
        if (item.kind != Item::Kind::row)
            continue;
        const int id = rowOf(item).id;
        // The trigger is tested before selection starts, and just where it is visible: on the
        // hovered row and on the commented one.
        if ((m_hoveringRow == id || m_commentingRow == id) && triggerRect(id).contains(at)) {
            m_pressedTrigger = id;
            viewport()->update();
            return;
        }
    }
    // Anchor and focus start at the same place, so a plain click clears an earlier selection. A
    // click outside the code leaves no anchor, and the drag that follows selects nothing.
    m_anchor = cursorAt(at);
    m_focus = m_anchor;
    m_selecting = m_anchor.has_value();
    setFocus();
    viewport()->update();
}

void SideBySideDiffContent::mouseReleaseEvent(QMouseEvent *event)
{
    m_selecting = false;
    if (m_pressedTrigger >= 0) {
        const int id = m_pressedTrigger;
        m_pressedTrigger = -1;
        // The trigger acts on release and only if the pointer is still over it, so dragging away
        // cancels the press. The pressed id is reset first, because toggling lays out and
        // repaints.
        if (triggerRect(id).contains(event->position().toPoint()))
            toggleComposer(id);
        viewport()->update();
    }
}

void SideBySideDiffContent::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
}

bool SideBySideDiffContent::viewportEvent(QEvent *event)
{
    // The pointer leaves the viewport, not the scroll area around it, so the hover state is
    // cleared here.
    if (event->type() == QEvent::Leave && m_hoveringRow) {
        m_hoveringRow.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Collects the selected text from the anchor's half, one line per row. Headers, the form and rows
// without a line on that side are skipped, so copied code has no blank lines in their place.
QString SideBySideDiffContent::selectedText() const
{
    if (!m_anchor || !m_focus)
        return QString();
    const int from = std::min(m_anchor->item, m_focus->item);
    const int to = std::max(m_anchor->item, m_focus->item);
    QStringList lines;
    for (int i = from; i <= to && i < m_items.size(); ++i) {
        if (m_items[i].kind != Item::Kind::row)
            continue;
        const auto &line = m_anchor->newSide ? rowOf(m_items[i]).pair.new_ : rowOf(m_items[i]).pair.old;
        if (!line)
            continue;
        if (const auto span = selectionIn(i, m_anchor->newSide, int(line->text.size())))
            lines << line->text.mid(span->first, span->second - span->first);
    }
    return lines.join(u'\n');
}

void SideBySideDiffContent::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Shift+C is accepted besides the platform's copy shortcut. The key is consumed even with
    // nothing selected, and the clipboard then keeps its content.
    if (event->matches(QKeySequence::Copy) || (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
        const QString text = selectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// --- surface ------------------------------------------------------------------------------

DiffSurfaceView::DiffSurfaceView(ChangesContext &context, DiffService &diff, const Project &project, const QUuid &surfaceID,
                                 const std::optional<QString> &path, QWidget *parent)
    : QWidget(parent), m_context(context), m_diff(&diff), m_project(project), m_surfaceID(surfaceID), m_path(path),
      m_target(DiffTarget::fromPayload(path.value_or(QString())))
{
    if (path)
        m_path = m_target.path.isEmpty() && m_target.checkout ? std::nullopt : std::optional(m_target.path);
    if (m_target.checkout) {
        // A view bound to its own checkout gets its own service, owned by this widget, so loading
        // it does not replace the files other views read from the shared one.
        m_diff = new DiffService(DiffService::Scope::all, this);
        m_diff->setBaseBranch(m_target.ref.isEmpty() ? std::nullopt : std::optional(m_target.ref));
    }
    setObjectName(QStringLiteral("diffSurface"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, surfaceGround);
    setPalette(palette);
    m_stack = new QStackedLayout(this);
    m_empty = new EmptyStateBlock(QStringLiteral("checkmark.seal"), L("shell.changes.empty.title"), L("shell.changes.empty.body"), 380);
    m_stack->addWidget(m_empty);
    m_page = new QWidget;
    auto *column = new QVBoxLayout(m_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new DiffHeader;
    column->addWidget(m_header);
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(hairline())));
    column->addWidget(rule);
    m_content = new SideBySideDiffContent;
    if (m_target.checkout) {
        auto *split = new QHBoxLayout;
        split->setContentsMargins(0, 0, 0, 0);
        split->setSpacing(0);
        m_files = new QListWidget;
        m_files->setObjectName(QStringLiteral("diffFileList"));
        m_files->setFixedWidth(240);
        m_files->setFrameShape(QFrame::NoFrame);
        m_files->setFont(ThemePalette::font(11, QFont::Normal, ThemePalette::Design::monospaced));
        connect(m_files, &QListWidget::currentTextChanged, this, [this](const QString &text) {
            // The comparison stops a needless refresh when the row for the path already shown
            // becomes current.
            if (!text.isEmpty() && text != m_path)
                showFile(text);
        });
        split->addWidget(m_files);
        split->addWidget(m_content, 1);
        column->addLayout(split, 1);
    } else {
        column->addWidget(m_content, 1);
    }
    m_stack->addWidget(m_page);

    connect(m_header->refresh, &Pressable::clicked, this, &DiffSurfaceView::reload);
    connect(m_content, &SideBySideDiffContent::asked, this,
            [this](const SideBySideDiffRow &row, const QString &request, SessionKind kind, bool split) {
                askAgent(row, request, kind, split);
            });
    connect(m_diff, &DiffService::filesChanged, this, &DiffSurfaceView::showCurrent);
    connect(&m_context, &ChangesContext::checkoutChanged, this, [this] {
        // A hidden view skips the load and catches up in showEvent, which compares the checkouts
        // again.
        if (isVisible() && checkout() != m_loadedCheckout)
            reload();
    });
    // The signal may come for other reasons than a settled session, so a reload happens only if
    // the count for this project has changed.
    connect(&m_context, &ChangesContext::sessionsChanged, this, [this] {
        const int settled = m_context.settledSessionCount(m_project.id);
        if (settled == m_settled)
            return;
        m_settled = settled;
        reload();
    });
    m_settled = m_context.settledSessionCount(m_project.id);
    // Shows what is already loaded without starting a load. That waits for the first showEvent or
    // the refresh button.
    showCurrent();
}

QString DiffSurfaceView::checkout() const
{
    if (m_target.checkout)
        return *m_target.checkout;
    // The tab's own worktree, not whichever surface is active now.
    return m_context.surfaceCheckout(m_surfaceID, m_project);
}

std::optional<DiffFile> DiffSurfaceView::file() const
{
    // One-sided targets read the list fetched by reload, while the others read the service's files
    // directly.
    const QList<DiffFile> &files = m_target.side == DiffTarget::Side::all ? m_diff->files() : m_sideFiles;
    if (files.isEmpty())
        return std::nullopt;
    if (m_path)
        for (const DiffFile &file : files)
            if (keyOf(file) == *m_path)
                return file;
    // A wanted path that is no longer in the diff falls back to the first file, so the view is
    // empty only when there are no files.
    return files.first();
}

void DiffSurfaceView::reload()
{
    // Recorded before the request, since the answer, the visibility check and the checkout signal
    // compare against it.
    m_loadedCheckout = checkout();
    if (m_target.side == DiffTarget::Side::all)
        return m_diff->load(m_loadedCheckout);
    const QString loaded = m_loadedCheckout;
    whenReady(DiffService::sideDiff(loaded, m_target.path, m_target.side == DiffTarget::Side::staged), this,
              [this, loaded](const QList<DiffFile> &files) {
                  // The checkout may have changed while the diff was computed. An answer for the
                  // former one is dropped so that it cannot replace the newer files.
                  if (loaded != m_loadedCheckout)
                      return;
                  m_sideFiles = files;
                  showCurrent();
              });
}

// The common end of loading and of picking a file. It can run repeatedly with the same data,
// because the content ignores a file equal to the one it shows.
void DiffSurfaceView::showCurrent()
{
    listFiles();
    const auto shown = file();
    if (!shown) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_header->setFile(*shown);
    m_content->setFile(*shown);
    m_stack->setCurrentWidget(m_page);
}

// Does nothing in views without a file list. Otherwise it brings the list and its current row in
// line with the service's files.
void DiffSurfaceView::listFiles()
{
    if (!m_files)
        return;
    QStringList paths;
    for (const DiffFile &file : m_diff->files())
        paths.append(keyOf(file));
    if (paths != listedFiles()) {
        // Clearing and filling would move the current row and call showFile through its signal,
        // replacing the wanted path halfway through. Unchanged paths skip the refill.
        const QSignalBlocker blocker(m_files);
        m_files->clear();
        m_files->addItems(paths);
    }
    const auto shown = file();
    const QString current = shown ? keyOf(*shown) : QString();
    // Setting the row must not count as the user's choice: if file fell back to the first entry,
    // the signal would overwrite the wanted path with it.
    const QSignalBlocker blocker(m_files);
    for (int i = 0; i < m_files->count(); ++i)
        if (m_files->item(i)->text() == current)
            m_files->setCurrentRow(i);
}

QStringList DiffSurfaceView::listedFiles() const
{
    QStringList paths;
    if (m_files)
        for (int i = 0; i < m_files->count(); ++i)
            paths.append(m_files->item(i)->text());
    return paths;
}

void DiffSurfaceView::showFile(const QString &path)
{
    m_path = path;
    showCurrent();
}

bool DiffSurfaceView::showsEmptyState() const { return m_stack->currentWidget() == m_empty; }

QString DiffSurfaceView::headerPath() const { return m_header->path(); }

void DiffSurfaceView::setToolStates(const AgentToolStates &tools) { m_content->setToolStates(tools); }

// Sends the request to a chat in this view's own checkout. The prompt carries the file's path and
// the row along with the text.
void DiffSurfaceView::askAgent(const SideBySideDiffRow &row, const QString &request, SessionKind kind, bool split)
{
    const auto shown = file();
    // Prefers the new path, so a renamed file is named as it is now, and uses the old one when
    // there is no new path.
    const QString path = shown ? shown->newPath.value_or(shown->oldPath.value_or(QString())) : QString();
    const QString prompt = DiffCommentPrompt::make(path, row, request);
    const QStringList characters = SideBySideLayout::characters(request);
    // The chat's title is the request itself, cut to its first 40 characters: one of 55 loses the
    // last 15, while one of exactly 40 stays whole.
    const QString title = characters.size() > 40 ? characters.mid(0, 40).join(QString()) : request;
    m_context.startChat(kind, prompt, title, split, m_project, checkout());
}

void DiffSurfaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads on the first showing and after the checkout changed while hidden. The second test
    // notices that the service has meanwhile loaded a different checkout for someone else.
    if (checkout() != m_loadedCheckout || m_diff->loadedPath() != m_loadedCheckout)
        reload();
}

void DiffSurfaceView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // These texts were handed over as finished strings, so a change of language has to set
        // them again.
        m_empty->setTexts(L("shell.changes.empty.title"), L("shell.changes.empty.body"));
        m_content->setFile(m_content->file());
    }
}

} // namespace kavrit
