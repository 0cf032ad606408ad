/*
 * Splits markdown into a flat list of blocks and colours single lines of code. The block parser
 * goes line by line and tries each block form in a fixed order; lines that fit none gather in a
 * paragraph, which is written out when a blank line, another block or the end arrives. Forms that
 * span lines move the shared line index themselves. Inline markers stay in the block text. The
 * tokenizer is separate: it takes one line and a language, which the parser has read from the code
 * fence.
 */
#include "core/chat/MarkdownBlocks.h"

#include <QRegularExpression>
#include <QSet>

namespace kavrit {
namespace MarkdownBlocks {
namespace {

// Three or more of one mark, with or without spaces between: "---" and "* * *" match, "-*-"
// doesn't. Expects trimmed text.
bool isRule(const QString &t)
{
    static const QRegularExpression rule(QStringLiteral("^(?:(?:-\\s*){3,}|(?:\\*\\s*){3,}|(?:_\\s*){3,})$"));
    return rule.match(t).hasMatch();
}

QStringList tableCells(QString line)
{
    line = line.trimmed();
    // The outer pipes are optional; left in, they would add an empty cell at each end.
    if (line.startsWith(u'|'))
        line.remove(0, 1);
    // An escaped pipe at the end belongs to the last cell and isn't a border.
    if (line.endsWith(u'|') && !line.endsWith(QLatin1String("\\|")))
        line.chop(1);
    QStringList cells;
    QString cell;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == u'\\' && i + 1 < line.size() && line.at(i + 1) == u'|') {
            cell += u'|';
            ++i;
        } else if (line.at(i) == u'|') {
            cells.append(cell.trimmed());
            cell.clear();
        } else {
            cell += line.at(i);
        }
    }
    // The last cell has no pipe after it, so it is added here. A line without pipes gives one
    // cell.
    cells.append(cell.trimmed());
    return cells;
}

// Gives the column alignments, or nothing if any cell isn't dashes with optional colons.
// "|:--|:-:|--:|" reads as leading, center, trailing.
std::optional<std::vector<MarkdownTableAlignment>> separatorRow(const QString &line)
{
    if (!line.contains(u'|') && !line.contains(u'-'))
        return std::nullopt;
    static const QRegularExpression cell(QStringLiteral("^:?-{1,}:?$"));
    std::vector<MarkdownTableAlignment> alignments;
    for (const QString &c : tableCells(line)) {
        if (!cell.match(c).hasMatch())
            return std::nullopt;
        const bool left = c.startsWith(u':');
        const bool right = c.endsWith(u':');
        alignments.push_back(left && right ? MarkdownTableAlignment::center
                             : right       ? MarkdownTableAlignment::trailing
                                           : MarkdownTableAlignment::leading);
    }
    return alignments;
}

} // namespace

CodeLanguage language(const QString &fenceInfo)
{
    // Only the first word counts, in any case, so "JS title=x" is JavaScript. An empty or unknown
    // word gives other.
    const QString word = fenceInfo.trimmed().section(u' ', 0, 0).toLower();
    using L = CodeLanguage;
    static const QHash<QString, CodeLanguage> names{
        {"swift", L::swift},  {"js", L::javascript}, {"javascript", L::javascript}, {"jsx", L::javascript},
        {"ts", L::typescript}, {"typescript", L::typescript}, {"tsx", L::typescript}, {"py", L::python},
        {"python", L::python}, {"json", L::json}, {"html", L::html}, {"xml", L::html}, {"css", L::css},
        {"sh", L::shell},     {"bash", L::shell}, {"zsh", L::shell}, {"shell", L::shell}, {"console", L::shell},
        {"rust", L::rust},    {"rs", L::rust},    {"go", L::go},     {"ruby", L::ruby}, {"rb", L::ruby},
        {"yaml", L::yaml},    {"yml", L::yaml},   {"md", L::markdown}, {"markdown", L::markdown},
        {"diff", L::diff},    {"patch", L::diff}};
    return names.value(word, L::other);
}

std::vector<MarkdownBlock> parse(const QString &markdown)
{
    using K = MarkdownBlock::Kind;
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})\\s+(.*?)\\s*#*\\s*$"));
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*+]\\s+(.*)$"));
    static const QRegularExpression ordered(QStringLiteral("^\\s*(\\d{1,9})[.)]\\s+(.*)$"));
    std::vector<MarkdownBlock> blocks;
    const QStringList lines = QString(markdown).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    QStringList paragraph;
    // Each block form calls this before adding its own block, or the paragraph above would land
    // after it.
    const auto flush = [&] {
        if (!paragraph.isEmpty()) {
            MarkdownBlock b;
            b.kind = K::paragraph;
            b.text = paragraph.join(u'\n');
            blocks.push_back(b);
            paragraph.clear();
        }
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            flush();
            continue;
        }
        // Tested first among the block forms, so that headings, lists or tables inside a fence
        // stay code.
        if (t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~"))) {
            flush();
            const QString fence = t.left(3);
            MarkdownBlock b;
            b.kind = K::code;
            b.language = language(t.mid(3));
            // Starts after the opening line and stops on the closing one, which the outer loop
            // then steps over. Code lines keep their indentation. A "~~~" line doesn't close a
            // "```" fence, and without a closer the code runs to the end of the text.
            for (++i; i < lines.size() && !lines.at(i).trimmed().startsWith(fence); ++i)
                b.lines.append(lines.at(i));
            blocks.push_back(b);
            continue;
        }
        // The space after the hashes is required, so "#tag" stays a paragraph. Closing hashes are
        // dropped: "## Title ##" gives level 2 and "Title".
        if (const auto m = heading.match(t); m.hasMatch()) {
            flush();
            MarkdownBlock b;
            b.kind = K::heading;
            b.level = static_cast<int>(m.capturedLength(1));
            b.text = m.captured(2);
            blocks.push_back(b);
            continue;
        }
        // Must come before the bullet test, which would take "* * *" for a list item.
        if (isRule(t)) {
            flush();
            MarkdownBlock b;
            b.kind = K::rule;
            blocks.push_back(b);
            continue;
        }
        if (t.startsWith(u'>')) {
            flush();
            QStringList quoted;
            for (; i < lines.size() && lines.at(i).trimmed().startsWith(u'>'); ++i) {
                // Removes one ">" and one space, so "> > a" leaves "> a" and inner quote marks
                // remain in the text.
                QString q = lines.at(i).trimmed().mid(1);
                if (q.startsWith(u' '))
                    q.remove(0, 1);
                quoted.append(q);
            }
            // The inner loop stopped on the first line after the quote; stepping back lets the
            // outer loop's increment land on it.
            --i;
            MarkdownBlock b;
            b.kind = K::quote;
            b.text = quoted.join(u'\n');
            blocks.push_back(b);
            continue;
        }
        // A line with a pipe is a table header only if a separator row follows; otherwise the
        // later tests still get it.
        if (t.contains(u'|') && i + 1 < lines.size()) {
            if (const auto alignments = separatorRow(lines.at(i + 1))) {
                flush();
                MarkdownBlock b;
                b.kind = K::table;
                b.table.headers = tableCells(t);
                b.table.alignments = *alignments;
                // Skips the header and separator, then takes lines until one is blank or has no
                // pipe. Rows keep their own cell count, which may differ from the header's.
                for (i += 2; i < lines.size() && lines.at(i).contains(u'|') && !lines.at(i).trimmed().isEmpty(); ++i)
                    b.table.rows.push_back(tableCells(lines.at(i)));
                --i;
                blocks.push_back(b);
                continue;
            }
        }
        if (const auto m = bullet.match(line); m.hasMatch()) {
            flush();
            MarkdownBlock b;
            b.kind = K::bullet;
            b.text = m.captured(1);
            blocks.push_back(b);
            continue;
        }
        if (const auto m = ordered.match(line); m.hasMatch()) {
            flush();
            MarkdownBlock b;
            b.kind = K::bullet;
            b.ordered = true;
            // The pattern allows at most nine digits, so the number fits an int.
            b.ordinal = m.captured(1).toInt();
            b.text = m.captured(2);
            blocks.push_back(b);
            continue;
        }
        paragraph.append(t);
    }
    flush();
    return blocks;
}

} // namespace MarkdownBlocks

namespace CodeHighlight {

// The token texts joined together give the line back unchanged. Each line is read alone, with no
// state from the one before.
std::vector<CodeToken> tokenize(const QString &line, CodeLanguage language)
{
    using T = CodeToken::Kind;
    // One list serves all the languages, so "def" is a keyword in JavaScript too.
    static const QSet<QString> keywords{
        "as",     "async",  "await",  "break",  "case",   "catch",  "class",  "const",   "continue", "def",
        "default", "defer", "do",     "elif",   "else",   "enum",   "export", "extends", "false",    "fi",
        "fn",     "for",    "func",   "function", "guard", "if",    "impl",   "import",  "in",       "interface",
        "let",    "match",  "mut",    "new",    "nil",    "None",   "null",   "pub",     "return",   "self",
        "static", "struct", "switch", "then",   "this",   "throw",  "true",   "True",    "False",    "try",
        "type",   "use",    "var",    "while",  "with",   "yield",  "package", "private", "public",  "from"};
    std::vector<CodeToken> tokens;
    const auto push = [&](T kind, const QString &text) {
        if (text.isEmpty())
            return;
        // Neighbouring plain pieces merge into one token, so "a b" is one, not three. Other kinds
        // stay separate.
        if (!tokens.empty() && tokens.back().kind == kind && kind == T::plain)
            tokens.back().text += text;
        else
            tokens.push_back({kind, text});
    };
    if (language == CodeLanguage::diff || language == CodeLanguage::markdown || language == CodeLanguage::other) {
        push(T::plain, line);
        return tokens;
    }
    const bool hashComments = language == CodeLanguage::python || language == CodeLanguage::shell
                              || language == CodeLanguage::ruby || language == CodeLanguage::yaml;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        const QChar c = line.at(i);
        // A language has one comment mark here, "#" or "//", and the comment takes the rest of the
        // line. Quotes are consumed whole below, so a mark inside a string isn't seen.
        if ((hashComments && c == u'#') || (!hashComments && c == u'/' && i + 1 < n && line.at(i + 1) == u'/')) {
            push(T::comment, line.mid(i));
            break;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            qsizetype j = i + 1;
            // A backslash skips the next character, so an escaped quote doesn't end the string.
            while (j < n && line.at(j) != c)
                j += line.at(j) == u'\\' ? 2 : 1;
            // Takes in the closing quote. The limit matters when there is none, or when a final
            // backslash has carried j past the end.
            j = std::min(j + 1, n);
            push(T::string, line.mid(i, j - i));
            i = j;
            continue;
        }
        if (c.isDigit()) {
            qsizetype j = i;
            // Letters, dots and underscores are included, so "0x1F", "3.14" and "1_000" are each
            // one number.
            while (j < n && (line.at(j).isLetterOrNumber() || line.at(j) == u'.' || line.at(j) == u'_'))
                ++j;
            push(T::number, line.mid(i, j - i));
            i = j;
            continue;
        }
        if (c.isLetter() || c == u'_' || c == u'$') {
            qsizetype j = i;
            while (j < n && (line.at(j).isLetterOrNumber() || line.at(j) == u'_' || line.at(j) == u'$'))
                ++j;
            const QString word = line.mid(i, j - i);
            const bool afterDot = i > 0 && line.at(i - 1) == u'.';
            T kind = T::plain;
            // The order decides between kinds: in "a.run(" the word is a call although it follows
            // a dot, and "a.Name" is a property, not a type.
            if (keywords.contains(word))
                kind = T::keyword;
            else if (j < n && line.at(j) == u'(')
                kind = T::functionCall;
            else if (afterDot)
                kind = T::property;
            else if (word.at(0).isUpper())
                kind = T::type;
            push(kind, word);
            i = j;
            continue;
        }
        if (c.isSpace()) {
            // Spaces are plain so that they can merge with the plain words around them.
            push(T::plain, QString(c));
        } else {
            push(T::punctuation, QString(c));
        }
        ++i;
    }
    return tokens;
}

} // namespace CodeHighlight
} // namespace kavrit
