/*
 * Finds the lowest dialog on a terminal screen and turns it into an approval request. The text is
 * split into rows and each is stripped of its frame; then the rows are searched from the bottom up
 * for a question header and for an approval sentence. The lower of the two decides which parser
 * runs, and that parser reads down from its row until a footer, an answer or the end of the
 * screen. Nothing is kept between calls but constant patterns and word lists.
 */
#include "core/sessions/CodexScreenSignals.h"

#include "core/sessions/SessionValues.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kavrit::sessions {

namespace {

const QString &frameChars()
{
    static const QString chars = QStringLiteral("\u2502\u2503\u2551\u256D\u256E\u2570\u256F\u250C\u2510\u2514\u2518\u250F\u2513\u2517\u251B");
    return chars;
}

// Peels frame characters off both ends, with the blanks they uncover, so that patterns anchored at
// the start of a row can match. A frame character in the middle of the text stays.
QString cleanLine(const QString &line)
{
    QString s = line.trimmed();
    while (!s.isEmpty() && frameChars().contains(s.at(0)))
        s = trimBlanks(s.mid(1));
    while (!s.isEmpty() && frameChars().contains(s.at(s.size() - 1)))
        s = trimBlanks(s.left(s.size() - 1));
    return s;
}

// Rows that belong to the dialog's layout, not to its message. An empty row counts as one too,
// since all_of over nothing is true. "----" is a rule, while "- x" is text because of the "x".
bool isChrome(const QString &cleaned)
{
    const QString lower = cleaned.toLower();
    if (lower.startsWith(QLatin1String("thread:")) || lower.startsWith(QLatin1String("environment:"))
        || lower == QLatin1String("add notes") || lower == QLatin1String("type your answer (optional)"))
        return true;
    static const QString rule = QStringLiteral("\u2500\u2501\u2550- ");
    return std::all_of(cleaned.begin(), cleaned.end(), [](QChar c) { return rule.contains(c); });
}

// Takes a row already in lower case. The blank before "to submit" is part of the marker: "enter to
// submit" matches, a row that starts with "to submit" does not.
bool hasEndMarker(const QString &lower)
{
    static const QStringList markers = {QStringLiteral(" to submit"), QStringLiteral(" to interrupt"),
                                        QStringLiteral("change question"), QStringLiteral("auto-resolves in")};
    return std::any_of(markers.begin(), markers.end(), [&](const QString &m) { return lower.contains(m); });
}

// Anchored at the start of a cleaned row, with nothing required after the numbers: "Question 2/5
// (open)" captures "2" and "5".
const QRegularExpression &questionPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^Question\\s+([0-9]+)/([0-9]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// One optional mark, a single digit from 1 to 9, a dot, a blank and a label. "> 2. Skip it" gives
// "2" and "Skip it"; "10. Other" is no choice, because a "0" stands where the dot must be.
const QRegularExpression &choicePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*[\u203A>\u2022*\u2713\u2714]?\\s*([1-9])\\.\\s+(.+?)\\s*$"));
    return pattern;
}

// Builds the request from the approval sentence at row `a` and the rows under it. The sentence
// becomes the tool name; the detail is the command if one is shown, else the best other row.
ApprovalPolicy::Request approvalRequest(const QStringList &lines, qsizetype a)
{
    static const QString answerTrim = QStringLiteral("\u203A>\u2022*\u2713\u2714 0123456789.");
    QStringList commandParts;
    std::optional<QString> fallback;
    for (qsizetype i = a + 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty())
            continue;
        const QString lower = line.toLower();
        qsizetype b = 0;
        qsizetype e = lower.size();
        // Strips cursor marks and numbering so that "> 1. Yes, proceed" is compared as "yes,
        // proceed". The comma is part of the test below: a row that merely starts with "yes" does
        // not end the reading.
        while (b < e && answerTrim.contains(lower.at(b)))
            ++b;
        while (e > b && answerTrim.contains(lower.at(e - 1)))
            --e;
        const QString answer = lower.mid(b, e - b);
        if (answer.startsWith(QLatin1String("yes,")) || answer.startsWith(QLatin1String("no,")))
            break;
        if (hasEndMarker(lower))
            break;
        // After the first "$ " row the others are taken as the wrapped rest of the command: "$ git
        // commit" and then "-m fix" give "git commit -m fix".
        if (line.startsWith(QLatin1String("$ ")))
            commandParts.append(line.mid(2));
        else if (!commandParts.isEmpty())
            commandParts.append(line);
        else if (lower.startsWith(QLatin1String("permission rule:")) || lower.startsWith(QLatin1String("reason:")))
            fallback = line;
        else if (!fallback && !isChrome(line))
            fallback = line;
    }
    ApprovalPolicy::Request request;
    request.kind = ApprovalPolicy::Request::Kind::approval;
    request.toolName = ApprovalPolicy::clean(lines.at(a), 160);
    const QString detail = !commandParts.isEmpty() ? commandParts.join(QLatin1Char(' ')) : fallback.value_or(QString());
    request.detail = ApprovalPolicy::clean(detail, 180);
    return request;
}

// Reads the question whose header is at row `q`. Gives nothing when the numbers don't fit an int,
// the count is below 1 or no question text is left after cleaning.
std::optional<ApprovalPolicy::Request> questionRequest(const QStringList &lines, qsizetype q)
{
    const QRegularExpressionMatch match = questionPattern().match(lines.at(q));
    if (match.lastCapturedIndex() != 2)
        return std::nullopt;
    bool okIndex = false;
    bool okCount = false;
    const int index = match.captured(1).toInt(&okIndex);
    const int count = match.captured(2).toInt(&okCount);
    if (!okIndex || !okCount || count < 1)
        return std::nullopt;
    QStringList questionLines;
    struct Choice {
        int number;
        QString label;
    };
    QList<Choice> choices;
    bool started = false;
    for (qsizetype i = q + 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty())
            continue;
        if (hasEndMarker(line.toLower()))
            break;
        const QRegularExpressionMatch c = choicePattern().match(line);
        if (c.hasMatch() && c.lastCapturedIndex() == 2) {
            const QString label = ApprovalPolicy::clean(c.captured(2), 120);
            if (!label.isEmpty())
                choices.append({c.captured(1).toInt(), label});
            // Set even when the label was empty and dropped: the question's text ends at the first
            // numbered row. Later rows without a number, such as a choice's description, are
            // skipped.
            started = true;
        } else if (!started && !isChrome(line)) {
            questionLines.append(line);
        }
    }
    const QString question = ApprovalPolicy::clean(questionLines.join(QLatin1Char(' ')), 180);
    if (question.isEmpty())
        return std::nullopt;
    // The options carry no numbers, so their order must tell them. Equal numbers keep their order
    // on the screen.
    std::stable_sort(choices.begin(), choices.end(), [](const Choice &x, const Choice &y) { return x.number < y.number; });
    ApprovalPolicy::Request request;
    request.kind = choices.isEmpty() ? ApprovalPolicy::Request::Kind::freeform : ApprovalPolicy::Request::Kind::choice;
    request.toolName = question;
    for (const Choice &c : choices)
        request.options.append(c.label);
    request.questionIndex = index;
    request.questionCount = count;
    return request;
}

} // namespace

namespace CodexNotificationSignals {

std::optional<ApprovalPolicy::Request> request(const QString &screenText)
{
    // Each break character splits on its own, so "\r\n" leaves an empty row between two lines;
    // both parsers skip empty rows.
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines = screenText.split(breaks);
    for (QString &line : lines)
        line = cleanLine(line);

    // In lower case, as they are compared with lowered rows, and matched anywhere in the row.
    static const QStringList anchors = {
        QStringLiteral("would you like to run the following command?"),
        QStringLiteral("do you want to approve network access"),
        QStringLiteral("would you like to grant these permissions?"),
        QStringLiteral("would you like to make the following edits?"),
        QStringLiteral("needs your approval."),
    };
    std::optional<qsizetype> questionLine;
    std::optional<qsizetype> approvalLine;
    // From the bottom up, so the first hit of each kind is its lowest. The index is signed and may
    // reach -1, also when no row matches.
    for (qsizetype i = lines.size() - 1; i >= 0 && (!questionLine || !approvalLine); --i) {
        if (!questionLine && questionPattern().match(lines.at(i)).hasMatch())
            questionLine = i;
        if (!approvalLine) {
            const QString lower = lines.at(i).toLower();
            if (std::any_of(anchors.begin(), anchors.end(), [&](const QString &a) { return lower.contains(a); }))
                approvalLine = i;
        }
    }
    // With a question at row 10 and an approval at row 14 the approval is read; the other way
    // round, the question. On the same row the approval wins. A question that fails to parse gives
    // nothing, without falling back to an approval above it.
    if (questionLine) {
        if (approvalLine && *approvalLine >= *questionLine)
            return approvalRequest(lines, *approvalLine);
        return questionRequest(lines, *questionLine);
    }
    if (approvalLine)
        return approvalRequest(lines, *approvalLine);
    return std::nullopt;
}

} // namespace CodexNotificationSignals

namespace CodexSignals {

bool isActionRequired(const QString &title)
{
    return title.contains(QLatin1String("Action Required"));
}

} // namespace CodexSignals

} // namespace kavrit::sessions
