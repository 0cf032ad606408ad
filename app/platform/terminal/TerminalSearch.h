#pragma once

#include "app/platform/terminal/TerminalTypes.h"

#include <QRegularExpression>
#include <QString>

#include <compare>
#include <optional>
#include <vector>

namespace kavrit::platform {

class TerminalScreen;

// A place in the terminal's text: a stable line number (TerminalScreen::droppedLines()
// plus the line index) and a cell column.
struct TerminalPosition {
    qint64 line = 0;
    int column = 0;
    auto operator<=>(const TerminalPosition &) const = default;
};

// A match runs from `start` to `end` (exclusive); it may go on over wrapped lines.
struct TerminalMatch {
    TerminalPosition start;
    TerminalPosition end;
    bool operator==(const TerminalMatch &) const = default;
};

// Finds text in the scroll-back and the screen (only the screen while the alternate
// screen is up). Lines that wrapped are searched as one line. Keeps the current match.
class TerminalSearch {
public:
    // The next match after the current one, wrapping at the end. With a new term or new
    // options, the current match itself still counts (typing on keeps the place); without
    // a current match the search starts at `from`.
    bool findNext(const TerminalScreen &screen, const QString &term, const TerminalSearchOptions &options,
                  TerminalPosition from);
    bool findPrevious(const TerminalScreen &screen, const QString &term, const TerminalSearchOptions &options,
                      TerminalPosition from);
    // Counts matches from the top, stopping at `limit`. The current match's position is
    // reported as `limit` when it lies beyond it.
    TerminalMatchSummary summary(const TerminalScreen &screen, const QString &term,
                                 const TerminalSearchOptions &options, int limit);
    // Matches of the last term on the lines from `first` to `last` (stable numbers).
    std::vector<TerminalMatch> matchesBetween(const TerminalScreen &screen, qint64 first, qint64 last);

    void clear();
    bool isActive() const { return !m_term.isEmpty(); }
    QString term() const { return m_term; }
    // None once its line has left the scroll-back.
    std::optional<TerminalMatch> current(const TerminalScreen &screen) const;

private:
    struct Hit {
        qsizetype start;
        qsizetype end;
    };
    struct LogicalLine {
        int firstIndex = 0;
        int lastIndex = 0;
        QString text;
        std::vector<int> rowOfUnit;
        std::vector<int> columnOfUnit;
        std::vector<int> widthOfUnit;
    };

    // Where a find step starts; none for an empty term.
    struct Walk {
        TerminalPosition start;
        bool inclusive = true;
        int first = 0;
        int count = 0;
        int startIndex = 0;
    };
    std::optional<Walk> beginWalk(const TerminalScreen &screen, const QString &term,
                                  const TerminalSearchOptions &options, TerminalPosition from);
    void prepare(const QString &term, const TerminalSearchOptions &options);
    int firstSearchIndex(const TerminalScreen &screen) const;
    int logicalStart(const TerminalScreen &screen, int index) const;
    void buildLine(const TerminalScreen &screen, int start, LogicalLine &line) const;
    void hits(const QString &text, std::vector<Hit> &out) const;
    TerminalMatch toMatch(const TerminalScreen &screen, const LogicalLine &line, const Hit &hit) const;

    QString m_term;
    TerminalSearchOptions m_options;
    QRegularExpression m_regex;
    std::optional<TerminalMatch> m_current;
};

} // namespace kavrit::platform
