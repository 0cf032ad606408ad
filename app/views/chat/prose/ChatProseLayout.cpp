/*
 * Turns parsed markdown blocks into styled text documents and keeps the results in a cache keyed
 * by the source text. Neighbouring blocks other than tables are written into one document through
 * a single cursor, while a table ends that run and becomes a segment of its own. During writing,
 * the character ranges of code, quotes and rules are recorded, and these stay right only while the
 * document's text is left unchanged. Copies of a layout share its document, so a text width set by
 * one holder applies to all of them.
 */
#include "app/views/chat/prose/ChatProseLayout.h"

#include "app/views/docs/SourceViewer.h"
#include "core/chat/InlineMarkdown.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <deque>

namespace kavrit {

namespace ChatProseColors {
QColor textPrimary() { return QColor::fromRgbF(0.94f, 0.945f, 0.96f); }
QColor textSecondary() { return QColor::fromRgbF(0.58f, 0.60f, 0.65f); }
QColor accent() { return QColor::fromRgbF(0.82f, 0.996f, 0.09f); }
QColor green() { return QColor::fromRgbF(0.42f, 0.84f, 0.57f); }
// Opacity runs from 0 for clear to 1 for solid.
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

QColor token(TokenKind kind) { return SourceHighlight::tokenColor(kind); }
} // namespace ChatProseColors

namespace {

// Sizes are in the design's points, which are screen pixels here, as in the theme's fonts.
double fontPoints(double pixels)
{
    // 96 dpi stands in when there is no GUI application or screen to ask. At that density 14
    // pixels become 14 * 72 / 96 = 10.5 points.
    double dpi = 96.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInchY();
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(fontPoints(points));
    f.setWeight(weight);
    return f;
}

QFont monoFont(double points)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(fontPoints(points));
    f.setWeight(QFont::Normal);
    return f;
}

QTextCharFormat charFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(color);
    return f;
}

QTextBlockFormat blockFormat(double lineSpacing, double headIndent, double firstLineHeadIndent, double tailIndent = 0)
{
    // The first line's indent is relative to the left margin. A bullet passes 14 and 0, giving a
    // margin of 14 and an indent of -14, so the marker starts at 0 and wrapped lines align at 14.
    // The tail indent is negative inwards: -12 becomes a right margin of 12.
    QTextBlockFormat f;
    f.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    f.setLeftMargin(headIndent);
    f.setTextIndent(firstLineHeadIndent - headIndent);
    f.setRightMargin(-tailIndent);
    f.setTopMargin(0);
    f.setBottomMargin(0);
    return f;
}

// Text with its inline markdown: code spans monospaced in the accent colour (code wins over
// emphasis), emphasis and strong emphasis in the base font's italic and bold, links accent.
void insertInline(QTextCursor &cursor, const QString &source, const QFont &font, const QColor &color)
{
    // Run positions count in parsed.text, not in the source. The loop needs the runs in ascending
    // order without overlap, because it fills each gap from the end of the previous run. With "a b
    // c" and a run at 2 of length 1, it writes "a " plain, "b" styled and " c" plain.
    const InlineMarkdown parsed = InlineMarkdown::parse(source);
    const QTextCharFormat base = charFormat(font, color);
    qsizetype at = 0;
    const auto plain = [&](qsizetype until) {
        if (until > at)
            cursor.insertText(parsed.text.mid(at, until - at), base);
    };
    for (const InlineMarkdown::Run &run : parsed.runs) {
        plain(run.start);
        QTextCharFormat f = base;
        if (run.code) {
            // monoFont takes design pixels, so the point size is first converted back: 10.5 points
            // at 96 dpi is 14 pixels, and the code span gets 13.
            f.setFont(monoFont(font.pointSizeF() / fontPoints(1) - 1));
            f.setForeground(ChatProseColors::accent());
        } else if (run.emphasis || run.strong) {
            QFont styled = font;
            styled.setItalic(run.emphasis);
            if (run.strong)
                styled.setWeight(QFont::Bold);
            f.setFont(styled);
        }
        // Applied last, so a link takes the accent colour but keeps the font chosen above for code
        // or emphasis.
        if (run.link) {
            f.setAnchor(true);
            f.setAnchorHref(*run.link);
            f.setForeground(ChatProseColors::accent());
        }
        cursor.insertText(parsed.text.mid(run.start, run.length), f);
        at = run.start + run.length;
    }
    plain(parsed.text.size());
}

void insertHeading(QTextCursor &cursor, const MarkdownBlock &block, const ChatProseLayout::Style &style)
{
    // Levels of 3 and deeper share one style. The text is inserted as it stands, without inline
    // parsing.
    const QFont font = block.level == 1   ? systemFont(style.heading1, style.heading1Weight)
                       : block.level == 2 ? systemFont(style.heading2, QFont::DemiBold)
                                          : systemFont(style.heading3, style.heading3Weight);
    cursor.insertText(block.text, charFormat(font, ChatProseColors::textPrimary()));
}

void insertBullet(QTextCursor &cursor, const MarkdownBlock &block, const ChatProseLayout::Style &style)
{
    const QFont font = systemFont(style.body);
    QString marker;
    QColor markerColor = ChatProseColors::textSecondary();
    QString text = block.text;
    // An ordered item is not checked for a task prefix, and one without an ordinal shows 1. The
    // no-break space in each marker keeps it on the same line as the first word.
    if (block.ordered) {
        marker = QString::number(block.ordinal.value_or(1)) + QStringLiteral(".\u00A0");
    } else if (const auto task = ChatProseLayout::taskMarker(block.text)) {
        marker = QString(task->done ? QChar(0x2611) : QChar(0x2610)) + QChar(0x00A0);
        if (task->done)
            markerColor = ChatProseColors::green();
        text = task->rest;
    } else {
        marker = QStringLiteral("\u2022\u00A0");
    }
    cursor.insertText(marker, charFormat(font, markerColor));
    insertInline(cursor, text, font, ChatProseColors::textPrimary());
}

void insertCode(QTextCursor &cursor, const MarkdownBlock &block, const ChatProseLayout::Style &style)
{
    const QFont font = monoFont(style.code);
    for (qsizetype i = 0; i < block.lines.size(); ++i) {
        // A line feed starts a new text block that inherits the current block format, so one code
        // range can span several text blocks.
        if (i > 0)
            cursor.insertText(QStringLiteral("\n"), charFormat(font, ChatProseColors::textPrimary()));
        const QString &line = block.lines.at(i);
        if (line.isEmpty()) {
            // A blank line has no highlight run to carry the code font, so one space does it. That
            // space counts in the code range.
            cursor.insertText(QStringLiteral(" "), charFormat(font, ChatProseColors::textPrimary()));
            continue;
        }
        // Only text covered by a run is inserted, so the runs have to cover the whole line in
        // order.
        for (const HighlightRun &run : SourceHighlight::highlightedLine(line, block.language))
            cursor.insertText(line.mid(run.start, run.length), charFormat(font, run.color));
    }
}

} // namespace

// Blanks at both ends are trimmed before the prefix is tested: "  [x] ship it " gives done and
// "ship it". A bare "[x] " loses its last space in the trimming, no longer matches and stays an
// ordinary bullet.
std::optional<ChatProseLayout::TaskMarker> ChatProseLayout::taskMarker(const QString &text)
{
    QString t = text;
    while (!t.isEmpty() && (t.front() == u' ' || t.front() == u'\t'))
        t.remove(0, 1);
    while (!t.isEmpty() && (t.back() == u' ' || t.back() == u'\t'))
        t.chop(1);
    if (t.startsWith(QLatin1String("[ ] ")))
        return TaskMarker{false, t.mid(4)};
    if (t.startsWith(QLatin1String("[x] ")) || t.startsWith(QLatin1String("[X] ")))
        return TaskMarker{true, t.mid(4)};
    return std::nullopt;
}

QString ChatProseLayout::plainText() const
{
    // The raw text is used because toPlainText() would turn the no-break spaces into ordinary
    // ones.
    QString raw = text->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

ChatProseLayout::ChatProseLayout() : text(std::make_shared<QTextDocument>())
{
    // Without a margin the text starts at the document's origin, which the view's panels and hit
    // testing count on.
    text->setDocumentMargin(0);
}

ChatProseLayout::ChatProseLayout(const QList<MarkdownBlock> &blocks, const Style &style) : ChatProseLayout()
{
    using K = MarkdownBlock::Kind;
    QTextCursor cursor(text.get());
    // Grouping the insertions into one edit keeps the document from being processed again after
    // each of them.
    cursor.beginEditBlock();
    const MarkdownBlock *previous = nullptr;
    for (const MarkdownBlock &block : blocks) {
        if (previous) {
            // Two line feeds leave an empty paragraph between blocks, while neighbouring bullets
            // follow each other directly.
            const bool bullets = previous->kind == K::bullet && block.kind == K::bullet;
            // Separators take the document's default format.
            cursor.insertText(bullets ? QStringLiteral("\n") : QStringLiteral("\n\n"), QTextCharFormat());
        }
        previous = &block;
        // Taken after the separator, so ranges cover only the block's own text. A quote "ab" at
        // the start is {0, 2}; its two separators sit at 2 and 3, and the next block starts at 4.
        const int start = cursor.position();
        switch (block.kind) {
        case K::heading:
            cursor.setBlockFormat(blockFormat(5, 0, 0));
            insertHeading(cursor, block, style);
            break;
        case K::paragraph:
            cursor.setBlockFormat(blockFormat(5, 0, 0));
            insertInline(cursor, block.text, systemFont(style.body), ChatProseColors::textPrimary());
            break;
        case K::bullet:
            cursor.setBlockFormat(blockFormat(5, 14, 0));
            insertBullet(cursor, block, style);
            break;
        case K::quote:
            cursor.setBlockFormat(blockFormat(5, 12, 12));
            insertInline(cursor, block.text, systemFont(style.body), ChatProseColors::textSecondary());
            break;
        case K::code:
            // Insets of 12 on both sides keep the code away from the edges of the panel, which the
            // view paints across its full width.
            cursor.setBlockFormat(blockFormat(2, 12, 12, -12));
            insertCode(cursor, block, style);
            break;
        case K::table: break;
        case K::rule: {
            cursor.setBlockFormat(blockFormat(0, 0, 0));
            // An invisible space gives the rule a thin line with a position of its own, across
            // which the view paints the stroke.
            cursor.insertText(QStringLiteral(" "), charFormat(systemFont(2), Qt::transparent));
            break;
        }
        }
        const Range range{start, cursor.position() - start};
        if (block.kind == K::quote)
            quoteRanges.push_back(range);
        else if (block.kind == K::code)
            codeRanges.push_back(range);
        else if (block.kind == K::rule)
            ruleRanges.push_back(range);
    }
    cursor.endEditBlock();
}

size_t ChatProseSegment::id() const
{
    // The separator keeps headers "ab", "c" apart from "a", "bc". Cell text does not count, but an
    // added row changes the id.
    if (isTable())
        return qHash(table().headers.join(QChar(0x1F))) + static_cast<size_t>(table().rows.size());
    return qHash(layout().plainText());
}

std::vector<ChatProseSegment> ChatProseSegment::segments(const QList<MarkdownBlock> &blocks,
                                                         const ChatProseLayout::Style &style)
{
    std::vector<ChatProseSegment> out;
    QList<MarkdownBlock> run;
    // Text is collected until a table or the end flushes it: two paragraphs, a table and a
    // paragraph give three segments. The empty checks keep a leading table or two adjacent ones
    // from producing a blank layout.
    for (const MarkdownBlock &block : blocks) {
        if (block.kind == MarkdownBlock::Kind::table) {
            if (!run.isEmpty())
                out.push_back({ChatProseLayout(run, style)});
            run.clear();
            out.push_back({block.table});
        } else {
            run.append(block);
        }
    }
    if (!run.isEmpty())
        out.push_back({ChatProseLayout(run, style)});
    return out;
}

namespace MarkdownRenderCache {
namespace {

// Both containers hold the same keys and must change together; the queue has the oldest at its
// front.
struct Cache {
    QHash<QString, std::vector<ChatProseSegment>> entries;
    std::deque<QString> order;
    int builds = 0;
};

Cache &cache()
{
    static Cache c;
    return c;
}

// A hit does not move its key, so eviction follows the order of building, not of use. With 160
// entries held, the next new text drops the oldest before it is added. The caller gets a copy of
// the vector whose layouts share the documents, so a document in use outlives its eviction.
std::vector<ChatProseSegment> lookup(const QString &key, const std::function<std::vector<ChatProseSegment>()> &make)
{
    Cache &c = cache();
    const auto it = c.entries.constFind(key);
    if (it != c.entries.constEnd())
        return *it;
    ++c.builds;
    if (static_cast<int>(c.order.size()) >= capacity) {
        c.entries.remove(c.order.front());
        c.order.pop_front();
    }
    c.order.push_back(key);
    return *c.entries.insert(key, make());
}

} // namespace

std::vector<ChatProseSegment> blocks(const QString &markdown)
{
    // The prefix separates the two kinds of entry: "- a" is a bullet as markdown but a plain
    // paragraph as typed text.
    return lookup(QStringLiteral("md:") + markdown,
                  [&] { return ChatProseSegment::segments(MarkdownBlocks::parse(markdown)); });
}

std::vector<ChatProseSegment> plainText(const QString &text)
{
    return lookup(QStringLiteral("txt:") + text, [&] {
        return std::vector<ChatProseSegment>{{ChatProseLayout(QList<MarkdownBlock>{MarkdownBlock::paragraph(text)})}};
    });
}

int builds()
{
    return cache().builds;
}

int size()
{
    return static_cast<int>(cache().entries.size());
}

void clear()
{
    // The build count is kept, and documents still held by a view stay alive.
    cache().entries.clear();
    cache().order.clear();
}

} // namespace MarkdownRenderCache
} // namespace kavrit
