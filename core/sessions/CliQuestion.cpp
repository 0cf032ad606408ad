#include "core/sessions/CliQuestion.h"

#include "core/sessions/ClaudePromptSignals.h"

#include <QRegularExpression>

#include <algorithm>

namespace kavrit::sessions {

namespace {

// How far above the last written row the pointer may stand (a footer, a frame and hints
// below it), how many rows a menu may span and how far its question may be above it.
constexpr qsizetype pointerReach = 15;
constexpr qsizetype menuReach = 40;
constexpr qsizetype questionReach = 20;
constexpr qsizetype textLimit = 300;

bool isFrame(QChar c)
{
    return ClaudePromptSignals::isFrameGlyph(c.unicode());
}

// Lines, and the half blocks Gemini draws its box's edges with on a terminal of many colours.
bool isRuleChar(QChar c)
{
    return c == QChar(0x2500) || c == QChar(0x2501) || c == QChar(0x2550) || c == QLatin1Char('-')
        || c == QChar(0x2580) || c == QChar(0x2584);
}

// The glyphs that point at the current answer.
bool isPointer(QChar c)
{
    return c == QChar(0x276F) || c == QChar(0x203A) || c == QChar(0x00BB) || c == QLatin1Char('>')
        || c == QChar(0x25CF);
}

// The row with the frame glyphs at both ends made blanks, so that columns inside a frame
// line up with those outside.
QString unframed(const QString &row)
{
    QString r = row;
    for (qsizetype i = 0; i < r.size() && (r.at(i).isSpace() || isFrame(r.at(i))); ++i)
        if (isFrame(r.at(i)))
            r[i] = QLatin1Char(' ');
    for (qsizetype i = r.size() - 1; i >= 0 && (r.at(i).isSpace() || isFrame(r.at(i))); --i)
        if (isFrame(r.at(i)))
            r[i] = QLatin1Char(' ');
    return r;
}

qsizetype indentOf(const QString &row)
{
    for (qsizetype i = 0; i < row.size(); ++i)
        if (!row.at(i).isSpace())
            return i;
    return -1;
}

bool isRule(const QString &row)
{
    const QString text = row.trimmed();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isRuleChar);
}

const QRegularExpression &numbered()
{
    static const QRegularExpression expression(QStringLiteral("^([1-9])\\.\\s+(\\S.*)$"));
    return expression;
}

// A row that opens with a marker: a pointer, or the "*" of an input box.
struct Marked {
    QChar marker;
    qsizetype labelAt = 0;
    QString label;
};

std::optional<Marked> marked(const QString &row)
{
    const qsizetype at = indentOf(row);
    if (at < 0)
        return std::nullopt;
    const QChar c = row.at(at);
    if (!isPointer(c) && c != QLatin1Char('*'))
        return std::nullopt;
    if (at + 1 < row.size() && !row.at(at + 1).isSpace())
        return std::nullopt;
    qsizetype labelAt = at + 1;
    while (labelAt < row.size() && row.at(labelAt).isSpace())
        ++labelAt;
    return Marked{c, labelAt, row.mid(labelAt).trimmed()};
}

class Screen {
public:
    explicit Screen(const QStringList &rows)
    {
        m_rows.reserve(rows.size());
        for (const QString &row : rows)
            m_rows.append(unframed(row));
    }
    qsizetype size() const { return m_rows.size(); }
    const QString &at(qsizetype i) const { return m_rows.at(i); }
    bool blank(qsizetype i) const { return indentOf(m_rows.at(i)) < 0; }
    bool rule(qsizetype i) const { return i >= 0 && isRule(m_rows.at(i)); }

    // The CLI's input box: a marker row right under a rule (claude, codex), or Gemini's ">"
    // or "*" under its rule and its mode's line, blank rows between; or a marker with nothing
    // after it. A numbered answer is never one.
    bool inputBox(qsizetype i, const Marked &m) const
    {
        if (m.marker == QChar(0x25CF) || numbered().match(m.label).hasMatch())
            return false;
        if (m.label.isEmpty() || rule(i - 1))
            return true;
        if (m.marker != QLatin1Char('>') && m.marker != QLatin1Char('*'))
            return false;
        int lines = 0;
        for (qsizetype j = i - 1; j >= 0 && lines < 2; --j) {
            if (blank(j))
                continue;
            if (rule(j))
                return true;
            if (marked(at(j)))
                return false;
            ++lines;
        }
        return false;
    }

private:
    QStringList m_rows;
};

QString questionWords(const QString &row)
{
    // A header's leading glyph ("? Get started", "☐ Storage") is no word of the question.
    qsizetype from = 0;
    while (from < row.size() && !row.at(from).isLetterOrNumber())
        ++from;
    const QString text = row.mid(from).trimmed();
    return text.isEmpty() ? row.trimmed().left(textLimit) : text.left(textLimit);
}

} // namespace

QString CliQuestion::text() const
{
    if (title.isEmpty() || question == title)
        return question.isEmpty() ? title : question;
    if (question.isEmpty())
        return title;
    const QChar end = title.back();
    const bool closed = end == QLatin1Char('.') || end == QLatin1Char('?') || end == QLatin1Char('!') || end == QLatin1Char(':');
    return title + (closed ? QStringLiteral(" ") : QStringLiteral(". ")) + question;
}

bool CliQuestion::sameAs(const CliQuestion &other) const
{
    if (kind != other.kind || topic != other.topic || title != other.title || question != other.question
        || options.size() != other.options.size())
        return false;
    return isSetup() || detail == other.detail;
}

bool CliQuestion::isSetup() const
{
    switch (topic) {
    case Topic::theme:
    case Topic::login:
    case Topic::apiKey:
    case Topic::securityNotes:
    case Topic::trust:
    case Topic::bypass:
        return true;
    case Topic::action:
    case Topic::other:
        return false;
    }
    return false;
}

namespace CliQuestions {

std::optional<CliQuestion> read(const QStringList &screenRows)
{
    const Screen screen(screenRows);
    qsizetype last = screen.size() - 1;
    while (last >= 0 && screen.blank(last))
        --last;
    if (last < 0)
        return std::nullopt;

    // The lowest marker row decides: the input box means the CLI takes prompts.
    std::optional<qsizetype> pointer;
    Marked mark;
    for (qsizetype i = last; i >= std::max<qsizetype>(0, last - pointerReach); --i) {
        const auto m = marked(screen.at(i));
        if (!m)
            continue;
        if (screen.inputBox(i, *m))
            return std::nullopt;
        if (m->marker == QLatin1Char('*'))
            continue;   // a list bullet
        pointer = i;
        mark = *m;
        break;
    }
    if (!pointer)
        return std::nullopt;

    const qsizetype column = mark.labelAt;
    const QRegularExpressionMatch first = numbered().match(mark.label);
    const bool isNumbered = first.hasMatch();
    struct Answer {
        qsizetype row;
        QString label;
        int number = 0;
    };
    QList<Answer> answers;
    answers.append({*pointer, isNumbered ? first.captured(2) : mark.label, isNumbered ? first.captured(1).toInt() : 0});
    // The other answers stand at the pointer's label column. Numbered answers may have blank
    // lines and deeper descriptions between them; unnumbered ones follow each other.
    const auto answerAt = [&](qsizetype i) -> std::optional<Answer> {
        const QString &row = screen.at(i);
        const QString text = row.mid(column).trimmed();
        if (!isNumbered)
            return Answer{i, text, 0};
        const QRegularExpressionMatch m = numbered().match(text);
        if (!m.hasMatch())
            return std::nullopt;
        return Answer{i, m.captured(2), m.captured(1).toInt()};
    };
    const auto walk = [&](qsizetype from, qsizetype to, int step) {
        for (qsizetype i = from; step < 0 ? i >= to : i <= to; i += step) {
            if (screen.blank(i)) {
                if (isNumbered)
                    continue;
                return;
            }
            const qsizetype indent = indentOf(screen.at(i));
            if (indent > column)
                continue;
            if (indent < column)
                return;
            const auto answer = answerAt(i);
            if (!answer)
                return;
            if (step < 0)
                answers.prepend(*answer);
            else
                answers.append(*answer);
        }
    };
    walk(*pointer - 1, std::max<qsizetype>(0, *pointer - menuReach), -1);
    walk(*pointer + 1, last, 1);
    if (answers.size() < 2)
        return std::nullopt;
    if (isNumbered) {
        const auto has = [&](int n) {
            return std::any_of(answers.cbegin(), answers.cend(), [n](const Answer &a) { return a.number == n; });
        };
        if (!has(1) || !has(2))
            return std::nullopt;
    }

    CliQuestion result;
    for (const Answer &answer : std::as_const(answers)) {
        if (answer.row == *pointer)
            result.selected = int(result.options.size());
        result.options.append(answer.label.left(textLimit));
    }
    // The question: the dialog's paragraphs above its answers, up to its rule or frame. The
    // first line is its title; the last paragraph that ends with "?" asks.
    QList<QStringList> paragraphs;
    bool gap = true;
    const qsizetype top = answers.first().row;
    for (qsizetype i = top - 1; i >= std::max<qsizetype>(0, top - questionReach); --i) {
        if (screen.blank(i)) {
            gap = true;
            continue;
        }
        if (screen.rule(i)) {
            if (!paragraphs.isEmpty())
                break;
            continue;
        }
        if (marked(screen.at(i)))
            break;
        if (gap)
            paragraphs.prepend({});
        gap = false;
        paragraphs.first().prepend(screen.at(i).trimmed());
    }
    if (!paragraphs.isEmpty()) {
        // The title is the first paragraph, wrapped or not; when that paragraph also asks, its
        // first line.
        result.title = questionWords(paragraphs.first().join(QLatin1Char(' ')));
        result.question = result.title;
        for (auto it = paragraphs.crbegin(); it != paragraphs.crend(); ++it) {
            const QString &end = it->last();
            if (!end.endsWith(QLatin1Char('?')) && !end.endsWith(QChar(0xFF1F)))
                continue;
            QStringList asking = *it;
            if (it == std::prev(paragraphs.crend()) && asking.size() > 1) {
                result.title = questionWords(asking.takeFirst());
                result.question = questionWords(asking.join(QLatin1Char(' ')));
            } else if (it != std::prev(paragraphs.crend())) {
                result.question = questionWords(asking.join(QLatin1Char(' ')));
            }
            break;
        }
    }
    return result;
}

QByteArray moveKeys(const CliQuestion &question, int option)
{
    if (option < 0 || option >= question.options.size())
        return {};
    const int steps = option - question.selected;
    QByteArray keys;
    for (int i = 0; i < std::abs(steps); ++i)
        keys.append(steps > 0 ? "\x1b[B" : "\x1b[A");
    return keys;
}

} // namespace CliQuestions

} // namespace kavrit::sessions
