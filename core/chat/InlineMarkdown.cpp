/*
 * Reads one block of inline markdown into plain text plus the ranges that carry a style. A single
 * left-to-right scan collects literal characters and, at each marker, looks ahead for its closer.
 * When one is found, the text between goes through the same scan again with the style added, so
 * nested markers combine. All levels write to one shared result, which is why pending literal text
 * has to be written out before any nested piece.
 */
#include "core/chat/InlineMarkdown.h"

namespace kavrit {
namespace {

// The style inherited from the enclosing markers; each nesting level changes its own copy, so a
// style ends with its marker.
struct Style {
    bool emphasis = false;
    bool strong = false;
    std::optional<QString> link;
};

class Parser {
public:
    InlineMarkdown out;

    // Recursion ends because each nested call gets a shorter view, with at least the markers cut
    // off.
    void run(QStringView s, const Style &style)
    {
        QString literal;
        const auto flushLiteral = [&] {
            append(literal, style, false);
            literal.clear();
        };
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n) {
            const QChar c = s.at(i);
            // An escaped mark goes straight into the literal text, so it can't open anything:
            // "\*a*" keeps both stars. A backslash before a letter stays as text.
            if (c == u'\\' && i + 1 < n && s.at(i + 1).isPunct()) {
                literal += s.at(i + 1);
                i += 2;
                continue;
            }
            if (c == u'`') {
                const qsizetype ticks = countRun(s, i, u'`');
                // Only a backtick run of the same length closes the span, so a span opened by two
                // backticks can hold single ones.
                const qsizetype close = findRun(s, i + ticks, u'`', ticks);
                if (close >= 0) {
                    flushLiteral();
                    QString code = s.mid(i + ticks, close - i - ticks).toString();
                    // One space on each side is padding that lets code begin or end with a
                    // backtick. The size test leaves a span of one or two spaces alone.
                    if (code.size() > 2 && code.startsWith(u' ') && code.endsWith(u' '))
                        code = code.mid(1, code.size() - 2);
                    append(code, style, true);
                    i = close + ticks;
                    continue;
                }
                // The whole unmatched run is consumed, so its later backticks aren't tried as
                // shorter openers.
                literal += s.mid(i, ticks);
                i += ticks;
                continue;
            }
            if (c == u'[') {
                const qsizetype closeText = matchingBracket(s, i);
                if (closeText > 0 && closeText + 1 < n && s.at(closeText + 1) == u'(') {
                    const qsizetype closeUrl = s.indexOf(u')', closeText + 2);
                    if (closeUrl > 0) {
                        const QString url = s.mid(closeText + 2, closeUrl - closeText - 2).trimmed().toString();
                        // An empty address or one with a space isn't a link; the bracket then
                        // falls through to the end of the loop as a plain character.
                        if (!url.isEmpty() && !url.contains(u' ')) {
                            flushLiteral();
                            Style linked = style;
                            linked.link = url;
                            // The label is parsed too, so "[**x**](u)" gives one run that is both
                            // strong and linked.
                            run(s.mid(i + 1, closeText - i - 1), linked);
                            i = closeUrl + 1;
                            continue;
                        }
                    }
                }
            }
            if (c == u'<') {
                const qsizetype close = s.indexOf(u'>', i + 1);
                const QString inside = close > 0 ? s.mid(i + 1, close - i - 1).toString() : QString();
                // Only http and https addresses in angle brackets become links, shown as their own
                // text; other "<" stay literal.
                if ((inside.startsWith(QLatin1String("http://")) || inside.startsWith(QLatin1String("https://")))
                    && !inside.contains(u' ')) {
                    flushLiteral();
                    Style linked = style;
                    linked.link = inside;
                    append(inside, linked, false);
                    i = close + 1;
                    continue;
                }
            }
            if (c == u'*' || c == u'_' || c == u'~') {
                const qsizetype count = countRun(s, i, c);
                // At most two markers are taken at once; the rest are left for the nested call. A
                // single "~" gets width 0 and stays literal.
                const qsizetype width = c == u'~' ? (count >= 2 ? 2 : 0) : std::min<qsizetype>(count, 2);
                if (width > 0 && canOpen(s, i, width, c)) {
                    const qsizetype close = findCloser(s, i + width, c, width);
                    if (close >= 0) {
                        flushLiteral();
                        Style inner = style;
                        // Text between "~~" pairs loses its markers but gets no style of its own.
                        if (c != u'~') {
                            if (width == 2)
                                inner.strong = true;
                            else
                                inner.emphasis = true;
                        }
                        run(s.mid(i + width, close - i - width), inner);
                        i = close + width;
                        continue;
                    }
                }
                literal += s.mid(i, count);
                i += count;
                continue;
            }
            literal += c;
            ++i;
        }
        flushLiteral();
    }

private:
    // Run offsets count in the output text, not the source, so the start is taken before the text
    // is added. Unstyled text adds no run.
    void append(const QString &text, const Style &style, bool code)
    {
        if (text.isEmpty())
            return;
        const qsizetype start = out.text.size();
        out.text += text;
        if (code || style.emphasis || style.strong || style.link)
            out.runs.push_back({start, text.size(), code, style.emphasis, style.strong, style.link});
    }

    static qsizetype countRun(QStringView s, qsizetype at, QChar c)
    {
        qsizetype j = at;
        while (j < s.size() && s.at(j) == c)
            ++j;
        return j - at;
    }

    // Finds a run of exactly this length; longer and shorter runs are stepped over whole, so part
    // of a longer one can't match.
    static qsizetype findRun(QStringView s, qsizetype from, QChar c, qsizetype length)
    {
        for (qsizetype j = from; j < s.size(); ++j) {
            if (s.at(j) != c)
                continue;
            const qsizetype run = countRun(s, j, c);
            if (run == length)
                return j;
            j += run - 1;
        }
        return -1;
    }

    // Counts nested brackets, so in "[a[b]c]" the last one closes the first. Escaped brackets
    // don't count.
    static qsizetype matchingBracket(QStringView s, qsizetype open)
    {
        int depth = 0;
        for (qsizetype j = open; j < s.size(); ++j) {
            if (s.at(j) == u'\\') {
                ++j;
                continue;
            }
            if (s.at(j) == u'[')
                ++depth;
            else if (s.at(j) == u']' && --depth == 0)
                return j;
        }
        return -1;
    }

    static bool canOpen(QStringView s, qsizetype at, qsizetype width, QChar c)
    {
        // A marker before a space or at the end can't open, so "2 * 3" keeps its star.
        if (at + width >= s.size() || s.at(at + width).isSpace())
            return false;
        // An underscore inside a word is part of the word (snake_case).
        return c != u'_' || at == 0 || !s.at(at - 1).isLetterOrNumber();
    }

    // Gives the index of the closing marker, or -1. A run shorter than the width is passed over:
    // in "**a*b**" the single star doesn't close.
    static qsizetype findCloser(QStringView s, qsizetype from, QChar c, qsizetype width)
    {
        for (qsizetype j = from; j < s.size(); ++j) {
            if (s.at(j) == u'\\') {
                ++j;
                continue;
            }
            // Markers inside a code span don't close anything, so the search jumps past the span.
            // Unmatched backticks are ordinary text.
            if (s.at(j) == u'`') {
                const qsizetype ticks = countRun(s, j, u'`');
                const qsizetype close = findRun(s, j + ticks, u'`', ticks);
                if (close >= 0) {
                    j = close + ticks - 1;
                    continue;
                }
            }
            if (s.at(j) != c)
                continue;
            const qsizetype run = countRun(s, j, c);
            const bool afterText = j > from && !s.at(j - 1).isSpace();
            // A closing underscore must end a word: "_a_b_" closes at the last one and emphasises
            // "a_b".
            const bool wordEnd = c != u'_' || j + run >= s.size() || !s.at(j + run).isLetterOrNumber();
            if (afterText && wordEnd && run >= width) {
                // "***x***": the inner closer belongs to the inner marker.
                return j + run - width;
            }
            j += run - 1;
        }
        return -1;
    }
};

} // namespace

InlineMarkdown InlineMarkdown::parse(const QString &source)
{
    Parser parser;
    parser.run(source, Style{});
    return parser.out;
}

} // namespace kavrit
