/*
 * Turns Markdown text into a flat list of blocks in one pass over its lines. parse tries each line
 * against the block forms in a fixed order, and a line that fits none joins the paragraph being
 * gathered. Two pieces of state live across lines: that paragraph and an open code fence. The
 * paragraph has to be flushed before another block is added, or the blocks would come out of
 * order. The table helpers and orderedItem return none when a line does not have their form, which
 * sends parse on to the next test.
 */
#include "core/docs/MarkdownBlocks.h"

#include "core/git/GitText.h"

namespace kavrit {
namespace {

// Tabs and Unicode space separators, the no-break space among them; line breaks are not included.
bool isTrimmable(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trim(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmable(text[start]))
        ++start;
    while (end > start && isTrimmable(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// Splits a row at its pipes after dropping one at either end: "| a | b |" and "a | b" both give
// "a" and "b". Fewer than two cells is no row, so "|a|" gives none.
std::optional<QStringList> tableCells(const QString &line)
{
    QString text = trim(line);
    if (!text.contains(u'|'))
        return std::nullopt;
    if (text.startsWith(u'|'))
        text.remove(0, 1);
    if (text.endsWith(u'|'))
        text.chop(1);
    QStringList cells;
    for (const QString &piece : text.split(u'|'))
        cells.append(trim(piece));
    if (cells.size() < 2)
        return std::nullopt;
    return cells;
}

// Reads the line under a table header and accepts it only with exactly one cell per header column.
// ":---:" centres, "---:" is trailing, and ":---" and "---" are leading. At least three dashes
// must remain without the colons, so ":--" is refused.
std::optional<QList<MarkdownTableAlignment>> tableAlignments(const QString &line, qsizetype columns)
{
    const auto cells = tableCells(line);
    if (!cells || cells->size() != columns)
        return std::nullopt;
    QList<MarkdownTableAlignment> alignments;
    for (QString cell : *cells) {
        // Both colons are noted before the loops below strip them.
        const bool leadingColon = cell.startsWith(u':');
        const bool trailingColon = cell.endsWith(u':');
        while (cell.startsWith(u':'))
            cell.remove(0, 1);
        while (cell.endsWith(u':'))
            cell.chop(1);
        if (cell.size() < 3)
            return std::nullopt;
        for (QChar c : cell)
            if (c != u'-')
                return std::nullopt;
        if (leadingColon && trailingColon)
            alignments.append(MarkdownTableAlignment::center);
        else if (trailingColon)
            alignments.append(MarkdownTableAlignment::trailing);
        else
            alignments.append(MarkdownTableAlignment::leading);
    }
    return alignments;
}

// Brings a row to the width of the header. For width 2, the cells "a", "b", "c" become "a" and "b
// | c", so surplus text is kept in the last column, while a short row is filled with empty cells.
// The width is at least 2, because tableCells accepts no narrower header.
QStringList fitted(QStringList cells, qsizetype width)
{
    if (cells.size() > width) {
        const QString rest = cells.mid(width - 1).join(QStringLiteral(" | "));
        cells = cells.mid(0, width - 1);
        cells.append(rest);
    }
    while (cells.size() < width)
        cells.append(QString());
    return cells;
}

// An ordered item: numeric characters, ".", a space, then the text.
std::optional<std::pair<QString, std::optional<qint64>>> orderedItem(const QString &trimmed)
{
    // The space after the dot is required, so "3.14" is no item, and neither is a bare "1.".
    const qsizetype dot = trimmed.indexOf(u'.');
    if (dot <= 0 || dot + 1 >= trimmed.size() || trimmed[dot + 1] != u' ')
        return std::nullopt;
    const QString digits = trimmed.left(dot);
    // Goes by code points so that a number outside the basic plane is tested whole. Other Unicode
    // numbers pass too; the item's value is left to parseDecimal.
    for (const char32_t c : digits.toUcs4())
        if (!QChar::isNumber(c))
            return std::nullopt;
    return std::pair{trimmed.mid(dot + 2), GitText::parseDecimal(digits)};
}

} // namespace

MarkdownBlock MarkdownBlock::heading(int level, const QString &text)
{
    MarkdownBlock b;
    b.kind = Kind::heading;
    b.level = level;
    b.text = text;
    return b;
}

MarkdownBlock MarkdownBlock::paragraph(const QString &text)
{
    MarkdownBlock b;
    b.kind = Kind::paragraph;
    b.text = text;
    return b;
}

MarkdownBlock MarkdownBlock::bullet(const QString &text, bool ordered, std::optional<qint64> ordinal)
{
    MarkdownBlock b;
    b.kind = Kind::bullet;
    b.text = text;
    b.ordered = ordered;
    b.ordinal = ordinal;
    return b;
}

MarkdownBlock MarkdownBlock::quote(const QString &text)
{
    MarkdownBlock b;
    b.kind = Kind::quote;
    b.text = text;
    return b;
}

MarkdownBlock MarkdownBlock::code(CodeLanguage language, const QStringList &lines)
{
    MarkdownBlock b;
    b.kind = Kind::code;
    b.language = language;
    b.lines = lines;
    return b;
}

MarkdownBlock MarkdownBlock::tableBlock(const MarkdownTable &table)
{
    MarkdownBlock b;
    b.kind = Kind::table;
    b.table = table;
    return b;
}

MarkdownBlock MarkdownBlock::rule()
{
    MarkdownBlock b;
    b.kind = Kind::rule;
    return b;
}

// Compares only the fields that the kind uses.
bool MarkdownBlock::operator==(const MarkdownBlock &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::heading:
        return level == other.level && text == other.text;
    case Kind::paragraph:
    case Kind::quote:
        return text == other.text;
    case Kind::bullet:
        return text == other.text && ordered == other.ordered && ordinal == other.ordinal;
    case Kind::code:
        return language == other.language && lines == other.lines;
    case Kind::table:
        return table == other.table;
    case Kind::rule:
        return true;
    }
    return false;
}

namespace MarkdownBlocks {

// Names that are not file extensions are mapped here. The rest is passed on as the extension of a
// made-up file: "ts" becomes "f.ts" and gives typescript. An unknown name ends as other.
CodeLanguage language(const QString &fence)
{
    const QString name = trim(fence).toLower();
    if (name.isEmpty())
        return CodeLanguage::other;
    if (name == u"javascript" || name == u"node")
        return CodeLanguage::javascript;
    if (name == u"typescript")
        return CodeLanguage::typescript;
    if (name == u"python" || name == u"python3")
        return CodeLanguage::python;
    if (name == u"ruby")
        return CodeLanguage::ruby;
    if (name == u"rust")
        return CodeLanguage::rust;
    if (name == u"golang")
        return CodeLanguage::go;
    if (name == u"markdown")
        return CodeLanguage::markdown;
    if (name == u"shell" || name == u"console" || name == u"terminal")
        return CodeLanguage::shell;
    return CodeHighlight::language(QStringLiteral("f.") + name);
}

QList<MarkdownBlock> parse(const QString &text)
{
    QStringList lines = text.split(u'\n');
    // A carriage return left by CRLF line ends is no part of the line.
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);

    QList<MarkdownBlock> blocks;
    QStringList paragraph;
    std::optional<MarkdownBlock> code;
    // Joins the gathered lines with single spaces into one paragraph; does nothing when none are
    // waiting.
    auto flush = [&] {
        if (!paragraph.isEmpty()) {
            blocks.append(MarkdownBlock::paragraph(paragraph.join(u' ')));
            paragraph.clear();
        }
    };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString trimmed = trim(line);
        // Inside a fence no other form is tested, and lines keep their indentation. A line that
        // starts with three backticks closes the block, whatever follows them.
        if (code) {
            if (trimmed.startsWith(QStringLiteral("```"))) {
                blocks.append(*code);
                code.reset();
            } else {
                code->lines.append(line);
            }
            continue;
        }
        if (trimmed.startsWith(QStringLiteral("```"))) {
            flush();
            code = MarkdownBlock::code(language(trimmed.mid(3)), {});
            continue;
        }
        // A header is recognised only together with the alignment line below it, so the last line
        // cannot start a table. This test precedes the list test: "- a | b" above "---|---" is a
        // header, not a bullet.
        if (i + 1 < lines.size()) {
            if (const auto headers = tableCells(line)) {
                if (const auto alignments = tableAlignments(lines[i + 1], headers->size())) {
                    flush();
                    MarkdownTable table{*headers, *alignments, {}};
                    qsizetype next = i + 2;
                    while (next < lines.size()) {
                        const auto cells = tableCells(lines[next]);
                        if (!cells)
                            break;
                        table.rows.append(fitted(*cells, headers->size()));
                        ++next;
                    }
                    blocks.append(MarkdownBlock::tableBlock(table));
                    i = next - 1;
                    continue;
                }
            }
        }
        if (trimmed.isEmpty()) {
            flush();
            continue;
        }
        // Exactly three signs are needed; "----" falls through and becomes paragraph text.
        if (trimmed == u"---" || trimmed == u"***" || trimmed == u"___") {
            flush();
            blocks.append(MarkdownBlock::rule());
            continue;
        }
        if (trimmed.startsWith(u'#')) {
            int level = 0;
            while (level < trimmed.size() && trimmed[level] == u'#')
                ++level;
            const QString rest = trim(QStringView(trimmed).mid(level));
            // No space is needed after the signs, so "#tag" is a level 1 heading. Seven or more
            // signs, or signs without text, fall through to the paragraph.
            if (level < 7 && !rest.isEmpty()) {
                flush();
                blocks.append(MarkdownBlock::heading(level, rest));
                continue;
            }
        }
        // Each quoted line becomes a block of its own, and only the outer sign is removed: "> > a"
        // gives the text "> a".
        if (trimmed.startsWith(QStringLiteral("> ")) || trimmed == u">") {
            flush();
            blocks.append(MarkdownBlock::quote(trim(QStringView(trimmed).mid(1))));
            continue;
        }
        // The indentation is already trimmed away, so nested items come out on the same level as
        // their parents.
        if (trimmed.startsWith(QStringLiteral("- ")) || trimmed.startsWith(QStringLiteral("* "))
            || trimmed.startsWith(QStringLiteral("+ "))) {
            flush();
            blocks.append(MarkdownBlock::bullet(trimmed.mid(2), false, std::nullopt));
            continue;
        }
        if (const auto item = orderedItem(trimmed)) {
            flush();
            blocks.append(MarkdownBlock::bullet(item->first, true, item->second));
            continue;
        }
        paragraph.append(trimmed);
    }
    // A fence left open still yields its block. Opening it flushed the paragraph, so only one of
    // these two steps can add a block.
    if (code)
        blocks.append(*code);
    flush();
    return blocks;
}

} // namespace MarkdownBlocks
} // namespace kavrit
