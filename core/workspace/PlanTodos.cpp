/*
 * Finds and edits checklist lines in markdown by splitting the text at line feeds, parsing single
 * lines and joining them again. Nothing is kept between calls: line numbers link items() to the
 * edits, so they hold only for the text they were read from and must be read anew after a removal
 * or insertion. Plain list steps are a second path, open only while the text has no checklist
 * item.
 */
#include "core/workspace/PlanTodos.h"

#include <optional>

namespace kavrit::PlanTodos {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The result is a view into the argument and holds only as long as that text does.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Trims spaces, tabs and line breaks.
QString trimmedText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto trims = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (begin < end && trims(text[begin]))
        ++begin;
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString indentation(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && isBlank(line[n]))
        ++n;
    return line.left(n);
}

bool isBullet(QChar c)
{
    return c == u'-' || c == u'*' || c == u'+';
}

// Length of the list marker that starts `text`: a bullet, or a run of numbers ended by the
// first "." or ")" of the text. None when the text does not start with one.
std::optional<qsizetype> markerLength(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (isBullet(text[0]))
        return 1;
    qsizetype end = 0;
    // Example: "12) Test" stops at ")" with end 2, both digits pass the number check, and the
    // length is 3. "Step 1." stops at the dot but fails on the "S".
    while (end < text.size() && text[end] != u'.' && text[end] != u')')
        ++end;
    if (end == 0 || end == text.size())
        return std::nullopt;
    for (const char32_t scalar : text.left(end).toUcs4()) {
        if (!QChar::isNumber(scalar))
            return std::nullopt;
    }
    return end + 1;
}

// A carriage return that ends a line is its Windows line ending: it is no part of an item's or
// step's text, and a rebuilt line keeps it so the text keeps one style of line ending.
QStringView body(const QString &line)
{
    return line.endsWith(u'\r') ? QStringView(line).chopped(1) : QStringView(line);
}

QString ending(const QString &line)
{
    return line.endsWith(u'\r') ? QStringLiteral("\r") : QString();
}

struct Item {
    QString indent;
    QString marker;
    bool done = false;
    QString text;
};

std::optional<Item> parseItem(const QString &line)
{
    // The line ending comes off before trimming, because trimmedBlanks stops at a carriage return
    // and would leave it in the text.
    const QStringView trimmed = trimmedBlanks(body(line));
    const auto marker = markerLength(trimmed);
    if (!marker)
        return std::nullopt;
    qsizetype position = *marker;
    while (position < trimmed.size() && trimmed[position] == u' ')
        ++position;
    // Near the end of the line mid() gives fewer than three characters, which match neither box,
    // so a bare "- [" is no item.
    const QStringView box = trimmed.mid(position, 3);
    bool done = false;
    if (box.compare(u"[x]", Qt::CaseInsensitive) == 0)
        done = true;
    else if (box != u"[ ]")
        return std::nullopt;
    // The parts are copied out of the views, so an item stays valid when the line it came from is
    // rewritten.
    return Item{indentation(line), trimmed.left(*marker).toString(), done,
                trimmedBlanks(trimmed.mid(position + 3)).toString()};
}

QStringList linesOf(const QString &text)
{
    // Empty parts are kept, so joining gives back the same text, and an empty text still yields
    // one line.
    return text.split(u'\n');
}

QString joined(const QStringList &lines)
{
    return lines.join(u'\n');
}

// The item on a valid line number, else none.
std::optional<Item> itemAt(const QStringList &lines, int line)
{
    if (line < 0 || line >= lines.size())
        return std::nullopt;
    return parseItem(lines[line]);
}

struct Step {
    QString indent;
    QString marker;
    QString text;   // trimmed, not empty
};

std::optional<Step> parseStep(const QString &line)
{
    const QStringView trimmed = trimmedBlanks(body(line));
    const auto marker = markerLength(trimmed);
    if (!marker)
        return std::nullopt;
    const QStringView text = trimmedBlanks(trimmed.mid(*marker));
    if (text.isEmpty())
        return std::nullopt;
    return Step{indentation(line), trimmed.left(*marker).toString(), text.toString()};
}

bool hasItems(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (parseItem(line))
            return true;
    }
    return false;
}

} // namespace

std::vector<PlanTodo> items(const QString &in)
{
    std::vector<PlanTodo> result;
    const QStringList lines = linesOf(in);
    for (int i = 0; i < lines.size(); ++i) {
        if (auto item = parseItem(lines[i]))
            result.push_back(PlanTodo{i, item->text, item->done});
    }
    return result;
}

QString toggling(int line, const QString &in)
{
    QStringList lines = linesOf(in);
    const auto item = itemAt(lines, line);
    if (!item)
        return in;
    QString &text = lines[line];
    // Only indent, marker and spaces can stand before the box, and none of them holds a bracket,
    // so the first match is the box even when the item's text contains "[x]". Ignoring case finds
    // "[X]" too.
    const qsizetype box = text.indexOf(item->done ? u"[x]" : u"[ ]", 0, Qt::CaseInsensitive);
    text.replace(box, 3, item->done ? QStringLiteral("[ ]") : QStringLiteral("[x]"));
    return joined(lines);
}

QString renaming(int line, const QString &to, const QString &in)
{
    QStringList lines = linesOf(in);
    const auto item = itemAt(lines, line);
    const QString text = trimmedText(to);
    if (!item || text.isEmpty() || text == item->text)
        return in;
    // The line is rebuilt, so its spacing is normalised: "-   [X] Old" renamed to "New" becomes "-
    // [x] New".
    lines[line] = item->indent + item->marker + (item->done ? QStringLiteral(" [x] ") : QStringLiteral(" [ ] ")) + text
        + ending(lines[line]);
    return joined(lines);
}

QString removing(int line, const QString &in)
{
    QStringList lines = linesOf(in);
    if (!itemAt(lines, line))
        return in;
    lines.removeAt(line);
    return joined(lines);
}

QString appending(const QString &item, const QString &to)
{
    const QString text = trimmedText(item);
    if (text.isEmpty())
        return to;
    QStringList lines = linesOf(to);
    // In a text with Windows line endings every line that gains a successor ends in "\r" too.
    const bool windows = to.contains(u"\r\n");
    const auto terminated = [&](QString line) {
        if (windows && !line.endsWith(u'\r'))
            line.append(u'\r');
        return line;
    };
    const QString newLine = QStringLiteral("- [ ] ") + text;
    // Searches backwards for the last item. A new line put before others needs the line ending
    // itself; one put at the very end goes without, and the former last line gains it.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (parseItem(lines[i])) {
            if (i + 1 < lines.size()) {
                lines.insert(i + 1, terminated(newLine));
            } else {
                lines[i] = terminated(lines[i]);
                lines.append(newLine);
            }
            return joined(lines);
        }
    }
    lines.last() = terminated(lines.last());
    // "Intro" with or without a final line feed becomes "Intro", a blank line and the item, since
    // a text ending in a line feed already has an empty last line.
    if (!body(lines.last()).isEmpty())
        lines.append(terminated(QString()));
    lines.append(newLine);
    return joined(lines);
}

QStringList convertibleSteps(const QString &in)
{
    const QStringList lines = linesOf(in);
    if (hasItems(lines))
        return {};
    QStringList steps;
    for (const QString &line : lines) {
        if (auto step = parseStep(line))
            steps.append(step->text);
    }
    return steps;
}

QString convertingSteps(const QString &in)
{
    QStringList lines = linesOf(in);
    // Without this check the step parser would take "- [ ] a" for a step with the text "[ ] a" and
    // give it a second box.
    if (hasItems(lines))
        return in;
    bool changed = false;
    for (QString &line : lines) {
        if (auto step = parseStep(line)) {
            line = step->indent + step->marker + QStringLiteral(" [ ] ") + step->text + ending(line);
            changed = true;
        }
    }
    return changed ? joined(lines) : in;
}

} // namespace kavrit::PlanTodos
