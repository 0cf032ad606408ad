/*
 * Holds three text helpers that share no state: a search over branch names, a total over numstat
 * lines, and the folder name taken from a repository address. The total skips lines it cannot
 * read, while the address helper answers with none. Folding, trimming, code point comparison and
 * number parsing come from GitText.
 */
#include "core/git/BranchFilter.h"

#include "core/git/GitText.h"

#include <algorithm>

namespace kavrit {

namespace BranchFilter {

QStringList filter(const QStringList &branches, const QString &query, const std::optional<QString> &current)
{
    const QString needle = GitText::folded(query);
    bool currentMatched = false;
    QStringList others;
    for (const QString &branch : branches) {
        const bool isCurrent = current && branch == *current;
        // The current branch passes without matching, and an empty needle lets every branch
        // through.
        if (!isCurrent && !needle.isEmpty() && !GitText::folded(branch).contains(needle))
            continue;
        if (isCurrent)
            currentMatched = true;
        else
            others.append(branch);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const QString &a, const QString &b) { return GitText::compareCodePoints(a, b) < 0; });
    // Put in front only after the sort, which would otherwise move it. A current name that is
    // absent from the list is not added, and duplicates of it collapse into one.
    if (currentMatched)
        others.prepend(*current);
    return others;
}

} // namespace BranchFilter

namespace ChangeCount {

DiffStat total(const QString &numstat)
{
    DiffStat stat;
    for (const QString &line : numstat.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 3)
            continue;
        // Two dashes stand for a binary file, which counts as a file but adds no lines.
        if (fields[0] == u"-" && fields[1] == u"-") {
            ++stat.files;
            continue;
        }
        const auto added = GitText::parseDecimal(fields[0]);
        const auto deleted = GitText::parseDecimal(fields[1]);
        if (!added || !deleted)
            continue;
        ++stat.files;
        stat.additions += *added;
        stat.deletions += *deleted;
    }
    return stat;
}

} // namespace ChangeCount

namespace GitRemote {

std::optional<QString> folderName(const QString &address)
{
    QString text = GitText::trimmed(address);
    if (text.isEmpty())
        return std::nullopt;
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0)
        text.truncate(hash);
    if (const qsizetype question = text.indexOf(u'?'); question >= 0)
        text.truncate(question);
    auto dropTrailingSlashes = [&text] {
        while (text.endsWith(u'/'))
            text.chop(1);
    };
    dropTrailingSlashes();
    // Slashes are dropped before and after the suffix, so "team/app.git/" and "team/app/.git" both
    // end in "app".
    if (text.endsWith(QStringLiteral(".git"))) {
        text.chop(4);
        dropTrailingSlashes();
    }
    QStringList pieces;
    // Splitting at colons as well makes "host:app" give "app".
    for (const QString &part : text.split(u'/', Qt::SkipEmptyParts))
        pieces += part.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString candidate = pieces.last();
    // "." and ".." name existing folders, and a backslash separates paths on Windows, so none of
    // these can serve as a new folder's name.
    if (candidate == u"." || candidate == u".." || candidate.contains(u'\\'))
        return std::nullopt;
    return candidate;
}

} // namespace GitRemote
} // namespace kavrit
