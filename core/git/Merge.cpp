/*
 * Turns facts already gathered about a branch and its folder into a merge verdict, and builds the
 * pull request texts. Nothing here runs git or keeps state. Where several conditions hold at once,
 * the first test that matches decides, so the order of the tests is part of the result.
 */
#include "core/git/Merge.h"

#include <QSet>

namespace kavrit::Merge {

MergeReadiness readiness(bool hasUncommitted, qint64 commitsAhead, qint64 commitsBehind,
                         const std::optional<QString> &branch)
{
    using Reason = MergeReadiness::BlockReason;
    if (!branch)
        return MergeReadiness::blocked(Reason::detachedHead);
    if (hasUncommitted)
        return MergeReadiness::blocked(Reason::uncommittedChanges);
    // Tested before divergence: a branch 0 ahead and 3 behind reports noCommits, not
    // baseHasDiverged.
    if (commitsAhead == 0)
        return MergeReadiness::blocked(Reason::noCommits);
    if (commitsBehind >= 1)
        return MergeReadiness::blocked(Reason::baseHasDiverged);
    return MergeReadiness::ready(commitsAhead);
}

MergeOutcome outcome(bool checkoutSucceeded, bool mergeSucceeded, bool mergeStillInProgress)
{
    // With no checkout no merge was tried, so the other two flags are not looked at.
    if (!checkoutSucceeded)
        return MergeOutcome::notStarted;
    if (mergeSucceeded)
        return MergeOutcome::merged;
    return mergeStillInProgress ? MergeOutcome::conflictStuck : MergeOutcome::conflictRolledBack;
}

QString branchWords(const QString &branch)
{
    const QStringList parts = branch.split(u'/', Qt::SkipEmptyParts);
    // A name made of slashes alone has no parts and is used whole. "feature/fix-login" gives "fix
    // login".
    QString leaf = parts.isEmpty() ? branch : parts.last();
    return leaf.replace(u'-', u' ');
}

QString prTitle(const QStringList &commitSubjects, const QString &branch)
{
    if (commitSubjects.size() == 1)
        return commitSubjects.first();
    return branchWords(branch);
}

QString prBody(const QStringList &commitSubjects, const std::optional<QString> &task)
{
    QStringList lines;
    if (task && !task->isEmpty()) {
        lines.append(*task);
        // The empty entry becomes a blank line between the task and the list of commits.
        lines.append(QString());
    }
    for (const QString &subject : commitSubjects)
        lines.append(QStringLiteral("- ") + subject);
    return lines.join(u'\n');
}

MergeRefusal refusal(int gitExitStatus, const QStringList &conflicted, const QStringList &changedHere,
                     const QStringList &untrackedHere, const QStringList &changedByBranch)
{
    using Kind = MergeRefusal::Kind;
    constexpr int wouldOverwrite = 2;
    if (!conflicted.isEmpty())
        return {Kind::conflicts, conflicted};
    // Status 1 with no conflicted files also ends here, as Kind::other.
    if (gitExitStatus != wouldOverwrite)
        return {};
    const QSet<QString> branch(changedByBranch.cbegin(), changedByBranch.cend());
    // Keeps the order of the folder's list; the set serves only for lookup.
    const auto inTheWay = [&branch](const QStringList &here) {
        QStringList out;
        for (const QString &path : here)
            if (branch.contains(path))
                out.append(path);
        return out;
    };
    // Local changes hide untracked files: when both are in the way, only the former are listed.
    if (QStringList files = inTheWay(changedHere); !files.isEmpty())
        return {Kind::localChanges, files};
    if (QStringList files = inTheWay(untrackedHere); !files.isEmpty())
        return {Kind::untrackedFiles, files};
    return {};
}

} // namespace kavrit::Merge
