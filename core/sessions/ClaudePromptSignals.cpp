/*
 * Reads the rows of a Claude terminal screen to tell whether the agent is busy, whether it waits
 * for the user, and what it asks. Rows pass through clean(), which strips borders, and choice(),
 * which recognises a numbered option. The larger functions look only at bounded windows near the
 * last written row, so old output further up does not count. request() repeats the test of
 * awaitsUser() before it extracts anything, and no state is kept between calls.
 */
#include "core/sessions/ClaudePromptSignals.h"

#include "core/sessions/SessionValues.h"

namespace kavrit::sessions::ClaudePromptSignals {

// Vertical bars and corners only. Horizontal lines are left to isRuleChar, so the top edge of a
// box is still a non-empty rule row after clean().
bool isFrameGlyph(char32_t c)
{
    switch (c) {
    case 0x2502: case 0x2503: case 0x2551: case 0x256D: case 0x256E: case 0x2570: case 0x256F:
    case 0x250C: case 0x2510: case 0x2514: case 0x2518: case 0x250F: case 0x2513: case 0x2517:
    case 0x251B:
        return true;
    default:
        return false;
    }
}

namespace {

bool isPromptMarker(QChar c)
{
    return c == QChar(0x276F) || c == QLatin1Char('>') || c == QChar(0x203A) || c == QChar(0x00BB);
}

bool isRuleChar(QChar c)
{
    return c == QChar(0x2500) || c == QChar(0x2501) || c == QChar(0x2550) || c == QLatin1Char('-')
        || c == QLatin1Char(' ');
}

// An empty string gives true as well, so callers test for emptiness first.
bool isRuleRow(const QString &cleaned)
{
    for (const QChar c : cleaned) {
        if (!isRuleChar(c))
            return false;
    }
    return true;
}

bool startsWithMarker(const QString &cleaned)
{
    return !cleaned.isEmpty() && isPromptMarker(cleaned.at(0));
}

// A marker before a numbered option is a menu selection, not an input prompt: "> fix it" is a
// prompt row, "> 1. Yes" is not.
bool isPromptRow(const QString &row)
{
    const QString cleaned = clean(row);
    return !cleaned.isEmpty() && startsWithMarker(cleaned) && !choice(row);
}

std::optional<qsizetype> lastWrittenIndex(const QStringList &rows)
{
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (!clean(rows.at(i)).isEmpty())
            return i;
    }
    return std::nullopt;
}

// A menu is live when options 1 and 2 are both near the bottom, one option is marked as selected,
// and nothing below suggests that the menu is over.
bool hasLiveChoice(const QStringList &rows)
{
    const auto last = lastWrittenIndex(rows);
    if (!last)
        return false;
    struct Found {
        qsizetype row;
        Choice choice;
    };
    QList<Found> found;
    // The window is the last written row and the twelve above it: rows 18 to 30 when the last is
    // 30. The lower bound of 0 serves short screens.
    for (qsizetype i = std::max<qsizetype>(*last - 12, 0); i <= *last; ++i) {
        if (auto c = choice(rows.at(i)))
            found.append({i, *c});
    }
    if (found.size() < 2)
        return false;
    bool one = false;
    bool two = false;
    std::optional<qsizetype> selectedRow;
    for (const Found &f : found) {
        one = one || f.choice.number == 1;
        two = two || f.choice.number == 2;
        if (f.choice.selected)
            selectedRow = f.row;
    }
    if (!one || !two || !selectedRow)
        return false;
    // Up to five rows may follow the last option. With that option on row 20 and the last written
    // row 26, the menu is too far up.
    if (*last - found.last().row > 5)
        return false;
    if (*selectedRow == *last)
        return true;
    // An input prompt below the selected option marks the menu as left over from earlier output.
    for (qsizetype i = *selectedRow + 1; i <= *last; ++i) {
        if (isPromptRow(rows.at(i)))
            return false;
    }
    return true;
}

} // namespace

// Peels one glyph at a time from each end and trims after each, so nested borders go too: "│ │ 1.
// Yes │ │" becomes "1. Yes".
QString clean(const QString &row)
{
    QString s = trimBlanks(row);
    while (!s.isEmpty()) {
        // A surrogate pair is decoded whole for the comparison and ends the loop, as no frame
        // glyph lies that high. Removing a single unit below therefore never splits a character.
        const char32_t first = s.at(0).isHighSurrogate() ? s.toUcs4().first() : s.at(0).unicode();
        if (!isFrameGlyph(first))
            break;
        s = trimBlanks(s.mid(1));
    }
    while (!s.isEmpty() && isFrameGlyph(s.at(s.size() - 1).unicode()))
        s = trimBlanks(s.left(s.size() - 1));
    return s;
}

// Takes an optional marker, a number from 1 to 9, a full stop and a label. "> 2. No" gives number
// 2, label "No", selected; "12. No", "1) Yes" and a bare "1." give nothing.
std::optional<Choice> choice(const QString &row)
{
    QString s = clean(row);
    bool selected = false;
    if (startsWithMarker(s)) {
        selected = true;
        s = s.mid(1);
        qsizetype k = 0;
        while (k < s.size() && s.at(k).isSpace())
            ++k;
        s = s.mid(k);
    }
    qsizetype digits = 0;
    while (digits < s.size() && s.at(digits).isDigit())
        ++digits;
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    // The conversion also fails when the run of digits overflows an int, so `ok` is tested before
    // the number.
    const int number = s.left(digits).toInt(&ok);
    if (!ok || number < 1 || number > 9)
        return std::nullopt;
    if (digits >= s.size() || s.at(digits) != QLatin1Char('.'))
        return std::nullopt;
    const QString label = s.mid(digits + 1).trimmed();
    if (label.isEmpty())
        return std::nullopt;
    return Choice{number, label, selected};
}

bool isBusy(const QStringList &screenRows)
{
    int seen = 0;
    for (qsizetype i = screenRows.size() - 1; i >= 0; --i) {
        const QString cleaned = clean(screenRows.at(i));
        if (cleaned.isEmpty())
            continue;
        // Counting comes before the skipping below, so rules, input rows and options use up the
        // three places too. The fourth written row ends the search.
        if (++seen > 3)
            return false;
        // An ellipsis in typed text or in an option is no sign of work, so such rows are passed
        // over.
        if (isRuleRow(cleaned) || startsWithMarker(cleaned) || choice(screenRows.at(i)))
            continue;
        if (cleaned.contains(QChar(0x2026)) || cleaned.contains(QLatin1String("..."))
            || cleaned.toLower().contains(QLatin1String("to interrupt")))
            return true;
    }
    return false;
}

// Looks for "key to verb" in the parts between middle dots. "Enter to confirm · Esc to cancel"
// already matches in its first part.
bool isDecisionHint(const QString &cleanedRow)
{
    if (graphemeCount(cleanedRow) >= 121)
        return false;
    const QString lower = cleanedRow.toLower();
    static const QStringList exclusions = {
        QStringLiteral("for shortcuts"), QStringLiteral("for agents"), QStringLiteral("to interrupt"),
        QStringLiteral("to clear"),      QStringLiteral("to cycle"),   QStringLiteral("to stop"),
        QStringLiteral("to speak"),      QStringLiteral("to delete"),
    };
    // One excluded phrase rejects the whole row, even beside a good hint: "esc to cancel · tab to
    // cycle" is false.
    for (const QString &phrase : exclusions) {
        if (lower.contains(phrase))
            return false;
    }
    static const QStringList keys = {QStringLiteral("esc"),    QStringLiteral("escape"), QStringLiteral("enter"),
                                     QStringLiteral("return"), QStringLiteral("\u23CE"), QStringLiteral("tab"),
                                     QStringLiteral("space")};
    static const QStringList verbs = {
        QStringLiteral("select"), QStringLiteral("confirm"), QStringLiteral("cancel"), QStringLiteral("reject"),
        QStringLiteral("accept"), QStringLiteral("approve"), QStringLiteral("proceed"), QStringLiteral("continue"),
        QStringLiteral("submit"), QStringLiteral("answer"),  QStringLiteral("choose"),  QStringLiteral("amend"),
        QStringLiteral("retry"),  QStringLiteral("exit"),    QStringLiteral("resume"),  QStringLiteral("keep"),
        QStringLiteral("allow"),  QStringLiteral("deny"),    QStringLiteral("skip"),
    };
    const QStringList segments = lower.split(QChar(0x00B7), Qt::SkipEmptyParts);
    for (QString segment : segments) {
        segment = segment.trimmed();
        if (segment.startsWith(QLatin1String("press ")))
            segment = segment.mid(6);
        const qsizetype to = segment.indexOf(QLatin1String(" to "));
        if (to < 0)
            continue;
        const QString key = segment.left(to).trimmed();
        // The key must match as a whole, so "ctrl+enter" is none, while "press enter" has already
        // lost its first word.
        if (!keys.contains(key))
            continue;
        const QString after = segment.mid(to + 4);
        // Only the first word after " to " counts, without punctuation at its ends: "esc to
        // cancel, or wait" gives "cancel".
        QString verb = after.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        static const QString punctuation = QStringLiteral(".,;:!?");
        while (!verb.isEmpty() && punctuation.contains(verb.at(0)))
            verb.remove(0, 1);
        while (!verb.isEmpty() && punctuation.contains(verb.at(verb.size() - 1)))
            verb.chop(1);
        if (verbs.contains(verb))
            return true;
    }
    return false;
}

bool awaitsUser(const QStringList &screenRows)
{
    const auto last = lastWrittenIndex(screenRows);
    if (!last)
        return false;
    if (isDecisionHint(clean(screenRows.at(*last))))
        return true;
    return hasLiveChoice(screenRows);
}

std::optional<ApprovalPolicy::Request> request(const QStringList &screenRows)
{
    const auto found = lastWrittenIndex(screenRows);
    if (!found)
        return std::nullopt;
    const qsizetype last = *found;
    if (!isDecisionHint(clean(screenRows.at(last))) && !hasLiveChoice(screenRows))
        return std::nullopt;

    struct Row {
        qsizetype index;
        Choice choice;
    };
    QList<Row> block;
    // Walks up at most 40 rows and stops at option 1, so an older menu higher up does not mix in.
    // Prepending keeps the options in screen order.
    for (qsizetype i = last - 1; i >= std::max<qsizetype>(last - 40, 0); --i) {
        if (auto c = choice(screenRows.at(i))) {
            block.prepend({i, *c});
            if (c->number == 1)
                break;
        }
    }
    // The question is sought above the top option, or above the last written row when no options
    // were collected.
    const qsizetype anchor = block.isEmpty() ? last : block.first().index;

    QString question;
    bool haveQuestion = false;
    // The nearest of the six rows above the anchor that is not blank, a rule, a marked line or the
    // "tool use" title becomes the question.
    for (qsizetype i = anchor - 1; i >= std::max<qsizetype>(anchor - 6, 0); --i) {
        const QString cleaned = clean(screenRows.at(i));
        if (cleaned.isEmpty() || isRuleRow(cleaned))
            continue;
        static const QString skipMarks = QStringLiteral("\u2610\u2611\u2713\u23FA\u23BF");
        if (skipMarks.contains(cleaned.at(0)))
            continue;
        if (cleaned.toLower() == QLatin1String("tool use"))
            continue;
        question = cleaned;
        haveQuestion = true;
        break;
    }
    // A screen can await the user and still give no request when no question is found.
    if (!haveQuestion)
        return std::nullopt;

    ApprovalPolicy::Request result;
    // Approval needs every one of these signs: "Do you want to proceed?" over a selected "1. Yes"
    // qualifies, but with the marker on option 2 the request becomes revealOnly. The emptiness
    // test comes first because first() needs an element.
    if (!block.isEmpty() && question.toLower().contains(QLatin1String("do you want to"))
        && block.first().choice.number == 1 && block.first().choice.selected
        && block.first().choice.label.toLower().startsWith(QLatin1String("yes"))) {
        QString detail;
        // Finds the nearest "tool use" title within 20 rows above the options and takes the first
        // written row below it that is no rule. Without a title the detail stays empty.
        for (qsizetype i = anchor - 1; i >= std::max<qsizetype>(anchor - 20, 0); --i) {
            if (clean(screenRows.at(i)).toLower() != QLatin1String("tool use"))
                continue;
            if (i != anchor - 1) {
                for (qsizetype j = i + 1; j < anchor; ++j) {
                    const QString cleaned = clean(screenRows.at(j));
                    if (!cleaned.isEmpty() && !isRuleRow(cleaned)) {
                        detail = cleaned;
                        break;
                    }
                }
            }
            break;
        }
        result.kind = ApprovalPolicy::Request::Kind::approval;
        result.toolName = ApprovalPolicy::clean(question, 180);
        result.detail = ApprovalPolicy::clean(detail, 180);
        return result;
    }
    result.kind = ApprovalPolicy::Request::Kind::revealOnly;
    result.toolName = ApprovalPolicy::clean(question, 180);
    // Entries that lead to free text are left out, so the options hold only fixed answers.
    for (const Row &row : block) {
        const QString lower = row.choice.label.toLower();
        if (lower.startsWith(QLatin1String("type something")) || lower.startsWith(QLatin1String("chat about this")))
            continue;
        result.options.append(ApprovalPolicy::clean(row.choice.label, 42));
    }
    return result;
}

} // namespace kavrit::sessions::ClaudePromptSignals
