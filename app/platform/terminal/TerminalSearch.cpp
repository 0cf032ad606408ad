/*
 * Finds a plain term or regular expression in a TerminalScreen, steps from match to match with
 * wrap-around, and counts or lists matches. Rows joined by automatic wrapping are first assembled
 * into one logical line, so a match can span rows; hits in that string are then mapped back to
 * cells. Matches carry stable line numbers, which is why the current one stays valid while output
 * scrolls. findNext() and findPrevious() share beginWalk() and set m_current, which summary()
 * ranks among the matches. matchesBetween() takes no term: it uses the one last prepared by those
 * calls.
 */
#include "app/platform/terminal/TerminalSearch.h"

#include "app/platform/terminal/TerminalScreen.h"

namespace kavrit::platform {

namespace {

bool isWordChar(QChar c)
{
    // Marks count as word characters, so a whole-word search for "cafe" rejects a hit whose final
    // e is followed by a combining accent.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}

// The offset after the character at `at`: a match may not start inside a surrogate pair.
qsizetype nextCharacter(const QString &text, qsizetype at)
{
    if (at + 1 < text.size() && text.at(at).isHighSurrogate() && text.at(at + 1).isLowSurrogate())
        return at + 2;
    return at + 1;
}

} // namespace

void TerminalSearch::prepare(const QString &term, const TerminalSearchOptions &options)
{
    // Every search and summary comes through here, so an unchanged term with a valid expression
    // keeps its compiled form.
    if (term == m_term && options == m_options && (m_regex.isValid() || m_term.isEmpty()))
        return;
    m_term = term;
    m_options = options;
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.caseSensitive)
        flags |= QRegularExpression::CaseInsensitiveOption;
    // A plain term is escaped and goes through the same matcher: "a.b" then matches a literal dot.
    m_regex = QRegularExpression(options.regularExpression ? term : QRegularExpression::escape(term), flags);
}

int TerminalSearch::firstSearchIndex(const TerminalScreen &screen) const
{
    // On the alternate screen the scroll-back is left out: historySize() is the index of the top
    // screen row.
    return screen.isAlternateScreen() ? screen.historySize() : 0;
}

int TerminalSearch::logicalStart(const TerminalScreen &screen, int index) const
{
    const int first = firstSearchIndex(screen);
    // Row index - 1 being wrapped means that row index continues it. Stopping at first keeps an
    // alternate-screen line from being joined to the scroll-back above it.
    while (index > first && screen.isWrapped(index - 1))
        --index;
    return index;
}

// Builds the text from start down to the last continuation row. The three vectors run parallel to
// the UTF-16 units of the text, so a string offset leads straight to its cell. Callers pass a
// logical start and go on at lastIndex + 1.
void TerminalSearch::buildLine(const TerminalScreen &screen, int start, LogicalLine &line) const
{
    line.firstIndex = start;
    line.text.clear();
    line.rowOfUnit.clear();
    line.columnOfUnit.clear();
    line.widthOfUnit.clear();
    std::vector<TerminalScreen::TextColumn> columns;
    const int count = screen.lineCount();
    int index = start;
    for (;;) {
        columns.clear();
        screen.appendLineText(index, line.text, &columns);
        for (const auto &c : columns) {
            line.rowOfUnit.push_back(index);
            line.columnOfUnit.push_back(c.column);
            line.widthOfUnit.push_back(c.width);
        }
        // The bottom row can be flagged as wrapped with no row below it, so the bound is tested
        // first.
        if (index + 1 >= count || !screen.isWrapped(index))
            break;
        ++index;
    }
    line.lastIndex = index;
}

void TerminalSearch::hits(const QString &text, std::vector<Hit> &out) const
{
    out.clear();
    if (m_term.isEmpty() || !m_regex.isValid() || text.isEmpty())
        return;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QRegularExpressionMatch m = m_regex.match(text, pos);
        if (!m.hasMatch())
            break;
        const qsizetype s = m.capturedStart();
        const qsizetype e = m.capturedEnd();
        // Empty matches are skipped, and moving on by a character keeps the loop from standing
        // still. With "x*" on "abx", offsets 0 and 1 match emptily and the hit is 2 to 3.
        // toMatch() relies on hits being non-empty.
        if (e <= s) {
            pos = nextCharacter(text, s);
            continue;
        }
        if (m_options.wholeWord) {
            const bool startOk = s == 0 || !isWordChar(text.at(s - 1));
            const bool endOk = e >= text.size() || !isWordChar(text.at(e));
            if (!startOk || !endOk) {
                // Retry just after the rejected start, not its end, since a valid match may
                // overlap it. For "foo" in "xfoo foo", the hit at 1 is rejected and the one at 5
                // is kept.
                pos = nextCharacter(text, s);
                continue;
            }
        }
        out.push_back(Hit{s, e});
        pos = e;
    }
}

TerminalMatch TerminalSearch::toMatch(const TerminalScreen &screen, const LogicalLine &line, const Hit &hit) const
{
    const qint64 base = screen.droppedLines();
    const size_t s = size_t(hit.start);
    // hit.end is exclusive, so the last unit is looked up and its width added. A final wide
    // character at column 4 with width 2 gives end column 6, on the row where that character
    // stands.
    const size_t e = size_t(hit.end - 1);
    TerminalMatch m;
    m.start = {base + line.rowOfUnit[s], line.columnOfUnit[s]};
    m.end = {base + line.rowOfUnit[e], line.columnOfUnit[e] + line.widthOfUnit[e]};
    return m;
}

std::optional<TerminalSearch::Walk> TerminalSearch::beginWalk(const TerminalScreen &screen, const QString &term,
                                                              const TerminalSearchOptions &options,
                                                              TerminalPosition from)
{
    // Stepping again with the same term moves past the current match; a new term may
    // match right where the caller stands.
    const bool same = term == m_term && options == m_options;
    prepare(term, options);
    const std::optional<TerminalMatch> current = this->current(screen);
    // The old match has been copied above; a search that finds nothing therefore leaves no current
    // match.
    m_current.reset();
    if (term.isEmpty())
        return std::nullopt;
    Walk walk;
    walk.start = current ? current->start : from;
    walk.inclusive = !current || !same;
    walk.first = firstSearchIndex(screen);
    walk.count = screen.lineCount();
    const qint64 base = screen.droppedLines();
    walk.startIndex = int(qBound<qint64>(qint64(walk.first), walk.start.line - base,
                                         qint64(qMax(walk.first, walk.count - 1))));
    return walk;
}

bool TerminalSearch::findNext(const TerminalScreen &screen, const QString &term,
                              const TerminalSearchOptions &options, TerminalPosition from)
{
    const std::optional<Walk> walk = beginWalk(screen, term, options, from);
    if (!walk)
        return false;
    const auto [start, inclusive, first, count, startIndex] = *walk;
    LogicalLine line;
    std::vector<Hit> found;
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass takes matches after the start position; the second begins at the top and
        // accepts the first hit, so a sole match is found again. Starting at the logical line's
        // beginning keeps matches that cross a wrap intact.
        int index = pass == 0 ? logicalStart(screen, startIndex) : first;
        while (index < count) {
            buildLine(screen, index, line);
            hits(line.text, found);
            for (const Hit &hit : found) {
                const TerminalMatch m = toMatch(screen, line, hit);
                if (pass == 1 || m.start > start || (inclusive && m.start == start)) {
                    m_current = m;
                    return true;
                }
            }
            index = line.lastIndex + 1;
        }
    }
    return false;
}

bool TerminalSearch::findPrevious(const TerminalScreen &screen, const QString &term,
                                  const TerminalSearchOptions &options, TerminalPosition from)
{
    const std::optional<Walk> walk = beginWalk(screen, term, options, from);
    if (!walk)
        return false;
    const auto [start, inclusive, first, count, startIndex] = *walk;
    LogicalLine line;
    std::vector<Hit> found;
    for (int pass = 0; pass < 2; ++pass) {
        int index = logicalStart(screen, pass == 0 ? startIndex : count - 1);
        while (index >= first) {
            buildLine(screen, index, line);
            hits(line.text, found);
            // Hits come in left-to-right order, so the nearest earlier one is met first from the
            // back.
            for (auto it = found.rbegin(); it != found.rend(); ++it) {
                const TerminalMatch m = toMatch(screen, line, *it);
                if (pass == 1 || m.start < start || (inclusive && m.start == start)) {
                    m_current = m;
                    return true;
                }
            }
            if (index == first)
                break;
            // The row above may be the tail of a wrapped line, so step to where that line begins.
            index = logicalStart(screen, index - 1);
        }
    }
    return false;
}

TerminalMatchSummary TerminalSearch::summary(const TerminalScreen &screen, const QString &term,
                                             const TerminalSearchOptions &options, int limit)
{
    TerminalMatchSummary result;
    if (term.isEmpty() || limit <= 0)
        return result;
    const std::optional<TerminalMatch> current = this->current(screen);
    const std::optional<TerminalMatch> keep = m_current;
    prepare(term, options);
    m_current = keep;
    const int count = screen.lineCount();
    LogicalLine line;
    std::vector<Hit> found;
    int index = firstSearchIndex(screen);
    while (index < count && result.total < limit) {
        buildLine(screen, index, line);
        hits(line.text, found);
        for (const Hit &hit : found) {
            ++result.total;
            if (current && result.current == 0 && toMatch(screen, line, hit) == *current)
                result.current = result.total;
            if (result.total >= limit)
                break;
        }
        index = line.lastIndex + 1;
    }
    // Counting stopped at the limit without meeting the current match, so its rank is reported as
    // the limit.
    if (current && result.current == 0 && result.total >= limit)
        result.current = limit;
    return result;
}

std::vector<TerminalMatch> TerminalSearch::matchesBetween(const TerminalScreen &screen, qint64 first, qint64 last)
{
    std::vector<TerminalMatch> out;
    if (m_term.isEmpty())
        return out;
    const qint64 base = screen.droppedLines();
    const int lowest = firstSearchIndex(screen);
    const int count = screen.lineCount();
    const int from = int(qBound<qint64>(qint64(lowest), first - base, qint64(qMax(lowest, count - 1))));
    // The lower bound of -1 lets a range that lies wholly in dropped lines end before row 0, so
    // the loop does not run.
    const int to = int(qBound<qint64>(-1, last - base, qint64(count - 1)));
    LogicalLine line;
    std::vector<Hit> found;
    // Whole logical lines are searched, so a returned match may begin above first or end below
    // last.
    int index = logicalStart(screen, from);
    while (index <= to && index < count) {
        buildLine(screen, index, line);
        hits(line.text, found);
        for (const Hit &hit : found)
            out.push_back(toMatch(screen, line, hit));
        index = line.lastIndex + 1;
    }
    return out;
}

void TerminalSearch::clear()
{
    m_term.clear();
    m_options = {};
    m_regex = QRegularExpression();
    m_current.reset();
}

std::optional<TerminalMatch> TerminalSearch::current(const TerminalScreen &screen) const
{
    if (!m_current)
        return std::nullopt;
    const qint64 base = screen.droppedLines();
    const qint64 index = m_current->start.line - base;
    // The match is hidden, not forgotten: one in the scroll-back is not reported while the
    // alternate screen is active, but can be again after switching back.
    if (index < firstSearchIndex(screen) || index >= screen.lineCount())
        return std::nullopt;
    return m_current;
}

} // namespace kavrit::platform
