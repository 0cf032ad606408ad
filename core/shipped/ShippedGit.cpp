/*
 * Builds the arguments of a git log call and adds up what that call prints. The two halves must
 * agree: the format string puts byte 0x01 before and 0x02 after each commit's text, and the parser
 * splits on those bytes. Lines the parser cannot read as counts are skipped, so one odd line does
 * not spoil the totals.
 */
#include "core/shipped/ShippedGit.h"

#include <limits>

namespace kavrit::ShippedGit {

namespace {

// A whole signed decimal integer: optional sign, digits only, inside 64 bits.
std::optional<qint64> wholeNumber(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        ++i;
    }
    if (i >= s.size())
        return std::nullopt;
    // The magnitude of the smallest negative value is one more than that of the largest positive
    // one.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 d = c - u'0';
        // Tested before multiplying, so v never wraps. For a positive number that has reached
        // 922337203685477580, a final 7 passes and a final 8 is refused.
        if (v > (limit - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
    }
    // Negating while still unsigned also works for the smallest value, whose magnitude has no
    // positive signed form.
    return negative ? static_cast<qint64>(0 - v) : static_cast<qint64>(v);
}

// A mention of an agent elsewhere in the message ("fix codex parser") is no co-author: the
// trailer line itself must name one.
bool namesAgentCoAuthor(QStringView head)
{
    for (QStringView line : head.tokenize(u'\n')) {
        const qsizetype at = line.indexOf(u"co-authored-by:", 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // Only the text from the trailer onwards is searched, so an agent's name earlier on the
        // same line does not count.
        const QStringView who = line.sliced(at);
        if (who.contains(u"claude", Qt::CaseInsensitive) || who.contains(u"codex", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QStringList logArguments(const QString &folder, qint64 since, qint64 until)
{
    // Each list entry is one argument, so a folder with spaces needs no quoting. The %x codes are
    // git's own escapes for single bytes.
    return {QStringLiteral("-C"), folder, QStringLiteral("log"), QStringLiteral("--since=%1").arg(since),
            QStringLiteral("--until=%1").arg(until), QStringLiteral("--no-merges"),
            QStringLiteral("--pretty=format:%x01%ct%x09%B%x02"), QStringLiteral("--numstat")};
}

ShippedGitStats parse(QStringView log)
{
    ShippedGitStats stats;
    // Skipping empty parts drops the piece before the first 0x01, so empty output gives all zeros.
    for (QStringView record : log.tokenize(u'\x01', Qt::SkipEmptyParts)) {
        ++stats.commits;
        const qsizetype split = record.indexOf(u'\x02');
        const QStringView head = split < 0 ? record : record.first(split);
        if (namesAgentCoAuthor(head))
            ++stats.agentCommits;
        // A record without its end mark still counts as a commit but has no line counts to add.
        if (split < 0)
            continue;
        for (QStringView line : record.sliced(split + 1).tokenize(u'\n', Qt::SkipEmptyParts)) {
            QStringView fields[2];
            int count = 0;
            for (QStringView field : line.tokenize(u'\t', Qt::SkipEmptyParts)) {
                if (count < 2)
                    fields[count] = field;
                // The third field only has to exist. Stopping there means that tabs in a path do
                // no harm.
                if (++count >= 3)
                    break;
            }
            if (count < 3)
                continue;
            const auto added = wholeNumber(fields[0]);
            const auto removed = wholeNumber(fields[1]);
            // Git prints "-" for both counts of a binary file, and a sign without digits is no
            // number, so such a file adds nothing. "12\t3\ta.cpp" adds 12 and 3.
            if (!added || !removed)
                continue;
            stats.insertions += *added;
            stats.deletions += *removed;
        }
    }
    return stats;
}

} // namespace kavrit::ShippedGit
