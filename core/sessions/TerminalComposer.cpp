#include "core/sessions/TerminalComposer.h"

#include "core/sessions/SessionValues.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavrit::sessions::TerminalComposer {

namespace {

bool isMarker(QChar c)
{
    return c == QLatin1Char('>') || c == QChar(0x276F) || c == QChar(0x203A) || c == QChar(0x00BB);
}

bool isBorder(QChar c)
{
    return c == QChar(0x2502) || c == QChar(0x2503) || c == QLatin1Char('|') || c == QChar(0x2551)
        || c == QChar(0x254E) || c == QChar(0x2506) || c == QChar(0x258C);
}

// Lines, and the half blocks Gemini draws its box's edges with on a terminal of many colours.
bool isRuleChar(QChar c)
{
    return c == QChar(0x2500) || c == QChar(0x2501) || c == QLatin1Char('-') || c == QChar(0x2550)
        || c == QChar(0x2580) || c == QChar(0x2584);
}

QString chopTrailingSpace(const QString &text)
{
    qsizetype e = text.size();
    while (e > 0 && text.at(e - 1).isSpace())
        --e;
    return text.left(e);
}

QString chopLeadingSpace(const QString &text)
{
    qsizetype b = 0;
    while (b < text.size() && text.at(b).isSpace())
        ++b;
    return text.mid(b);
}

struct Cell {
    QString text;
    std::optional<int> width;
    int filled = 0;
};

Cell readCell(const QString &row)
{
    const QString rest = chopLeadingSpace(row);
    if (rest.isEmpty() || !isBorder(rest.at(0)))
        return {rest, std::nullopt, graphemeCount(chopTrailingSpace(rest))};
    const QString inner = rest.mid(1);
    if (!inner.isEmpty() && isBorder(inner.at(inner.size() - 1))) {
        const QString between = inner.left(inner.size() - 1);
        return {between, graphemeCount(between), graphemeCount(chopTrailingSpace(between))};
    }
    return {inner, std::nullopt, graphemeCount(chopTrailingSpace(inner))};
}

struct Line {
    QString text;
    std::optional<int> width;
    int filled = 0;
};

bool isRuleRow(const QString &row)
{
    const QString text = readCell(row).text.trimmed();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isRuleChar);
}

// Gemini's box in its yolo mode opens with "*": a row so marked is its box only under its
// rule, or under the rule and the mode's line (blank rows between), never a list item.
bool isStarBox(const QStringList &rows, qsizetype at)
{
    int lines = 0;
    for (qsizetype i = at - 1; i >= 0 && lines < 2; --i) {
        if (rows.at(i).trimmed().isEmpty())
            continue;
        if (isRuleRow(rows.at(i)))
            return true;
        ++lines;
    }
    return false;
}

std::optional<Line> promptRow(const QStringList &rows, qsizetype at)
{
    const QString &row = rows.at(at);
    const Cell cell = readCell(row);
    const QString body = chopLeadingSpace(cell.text);
    if (body.isEmpty())
        return std::nullopt;
    if (!isMarker(body.at(0)) && !(body.at(0) == QLatin1Char('*') && isStarBox(rows, at)))
        return std::nullopt;
    if (body.size() > 1 && !body.at(1).isSpace())
        return std::nullopt;
    return Line{body.mid(1).trimmed(), cell.width, cell.filled};
}

// The top of a frame: a rule between two corners.
bool isFrameTop(const QString &row)
{
    const QString text = row.trimmed();
    if (text.size() < 3 || (text.front() != QChar(0x256D) && text.front() != QChar(0x250C))
        || (text.back() != QChar(0x256E) && text.back() != QChar(0x2510)))
        return false;
    return std::all_of(text.begin() + 1, text.end() - 1, isRuleChar);
}

// A prompt row a known CLI draws as its input box: right under a rule or a frame's top
// (claude, codex, Gemini's framed box), Gemini's ">" or "*" under its rule and its mode's
// line, blank rows between, or on a shaded block. A numbered answer under a question's rule
// is none.
bool isBoxRow(const QStringList &rows, qsizetype at, const QList<bool> &shaded, const QList<bool> &startsShaded)
{
    static const QRegularExpression numberedAnswer(QStringLiteral("^[1-9]\\.\\s"));
    if (at == 0 || numberedAnswer.match(promptRow(rows, at)->text).hasMatch())
        return false;
    if (isRuleRow(rows.at(at - 1)) || isFrameTop(rows.at(at - 1)))
        return true;
    if ((shaded.value(at) || startsShaded.value(at)) && (shaded.value(at - 1) || shaded.value(at + 1)))
        return true;
    const QString body = chopLeadingSpace(readCell(rows.at(at)).text);
    return (body.startsWith(QLatin1Char('>')) || body.startsWith(QLatin1Char('*'))) && isStarBox(rows, at);
}

std::optional<Line> continuationRow(const QString &row)
{
    const Cell cell = readCell(row);
    if (!cell.width)
        return std::nullopt;
    const QString content = cell.text.trimmed();
    if (content.isEmpty() || std::all_of(content.begin(), content.end(), isRuleChar))
        return std::nullopt;
    return Line{content, cell.width, cell.filled};
}

// Where the text of an unframed prompt row begins: after its indent, the marker and the
// blanks that follow it.
qsizetype unframedTextColumn(const QString &row)
{
    qsizetype column = 0;
    while (column < row.size() && row.at(column).isSpace())
        ++column;
    ++column;   // the marker
    while (column < row.size() && row.at(column).isSpace())
        ++column;
    return column;
}

bool isPlaceholder(const QString &text)
{
    static const QStringList prefixes = {
        QStringLiteral("try \""),           QStringLiteral("try \u201C"),        QStringLiteral("try '"),
        QStringLiteral("ask claude"),       QStringLiteral("ask codex"),         QStringLiteral("ask gemini"),
        QStringLiteral("type your message"), QStringLiteral("send a message"), QStringLiteral("how can i help"),
    };
    const QString lower = text.toLower();
    for (const QString &prefix : prefixes) {
        if (lower.startsWith(prefix))
            return true;
    }
    return false;
}

// A braille glyph (U+2800 to U+28FF) with at most one of its eight dots raised.
bool isTwinkleGlyph(char32_t c)
{
    if (c < 0x2800 || c > 0x28FF)
        return false;
    const unsigned dots = unsigned(c - 0x2800);
    return (dots & (dots - 1)) == 0;
}

bool isBraille(QChar c)
{
    return c.unicode() >= 0x2800 && c.unicode() <= 0x28FF;
}

} // namespace

QString withoutTwinkles(const QString &row)
{
    if (std::none_of(row.begin(), row.end(), isBraille))
        return row;
    QString result = row;
    for (qsizetype i = 0; i < result.size();) {
        if (!isBraille(result.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < result.size() && isBraille(result.at(end)))
            ++end;
        if (std::all_of(result.begin() + i, result.begin() + end, [](QChar c) { return isTwinkleGlyph(c.unicode()); }))
            for (qsizetype j = i; j < end; ++j)
                result[j] = QLatin1Char(' ');
        i = end;
    }
    return result;
}

QStringList withoutTwinkles(const QStringList &rows)
{
    QStringList result;
    result.reserve(rows.size());
    for (const QString &row : rows)
        result.append(withoutTwinkles(row));
    return result;
}

bool isChrome(QChar character)
{
    return character.isSpace() || isBorder(character) || isMarker(character);
}

bool isChrome(char32_t character)
{
    return character <= 0xFFFF ? isChrome(QChar(char16_t(character))) : QChar::isSpace(character);
}

bool isDimPlaceholderRow(const QList<ScreenCell> &cells)
{
    bool seen = false;
    for (const ScreenCell &cell : cells) {
        if (isChrome(cell.character) || isTwinkleGlyph(cell.character))
            continue;
        if (!cell.faint)
            return false;
        seen = true;
    }
    return seen;
}

std::optional<QString> draft(const QStringList &visibleRows, const QList<bool> &dimmed)
{
    const QStringList rows = withoutTwinkles(visibleRows);
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (promptRow(rows, i))
            return draftAt(rows, i, dimmed);
    return std::nullopt;
}

qsizetype inputBoxRow(const QStringList &screenRows, const QList<bool> &shaded, const QList<bool> &startsShaded)
{
    const QStringList rows = withoutTwinkles(screenRows);
    for (qsizetype i = rows.size() - 1; i >= 0; --i)
        if (promptRow(rows, i) && isBoxRow(rows, i, shaded, startsShaded))
            return i;
    return -1;
}

std::optional<QString> draftAt(const QStringList &screenRows, qsizetype at, const QList<bool> &dimmed)
{
    if (at < 0 || at >= screenRows.size())
        return std::nullopt;
    const QStringList visibleRows = withoutTwinkles(screenRows);
    const std::optional<Line> prompt = promptRow(visibleRows, at);
    if (!prompt)
        return std::nullopt;
    if (dimmed.value(at, false))
        return QString();
    if (prompt->text.isEmpty() || isPlaceholder(prompt->text))
        return QString();
    QString result = prompt->text;
    if (!prompt->width) {
        // An input box without side borders wraps its text onto rows indented under the text.
        // Those rows are kept, joined by line breaks, so that the draft is never taken for
        // shorter than it is (a command typed around it would leave the rest behind).
        const qsizetype textColumn = unframedTextColumn(visibleRows.at(at));
        for (qsizetype i = at + 1; i < visibleRows.size(); ++i) {
            if (dimmed.value(i, false))
                break;
            const QString &below = visibleRows.at(i);
            qsizetype indent = 0;
            while (indent < below.size() && below.at(indent).isSpace())
                ++indent;
            const QString content = below.trimmed();
            if (content.isEmpty() || indent < textColumn || isMarker(content.at(0))
                || std::all_of(content.begin(), content.end(), isRuleChar))
                break;
            result += QLatin1Char('\n') + content;
        }
        return result;
    }
    Line previous = *prompt;
    for (qsizetype i = at + 1; i < visibleRows.size(); ++i) {
        if (dimmed.value(i, false))
            break;
        const auto row = continuationRow(visibleRows.at(i));
        if (!row)
            break;
        const bool softWrapped = previous.width && previous.filled >= *previous.width - 1;
        if (!softWrapped)
            result += QLatin1Char('\n');
        result += row->text;
        previous = *row;
    }
    return result;
}

} // namespace kavrit::sessions::TerminalComposer
