/*
 * Asks git about a checkout, or changes it, by running short commands and turning exit status and
 * printed text into plain values. The work is in Blocking, where each function waits for git on
 * the calling thread. The functions of the same names after it only copy their arguments into a
 * job for the worker pool and hand back its future. Nothing is kept between calls, so each answer
 * holds for the moment git was asked.
 */
#include "app/services/git/GitQueries.h"

#include "core/git/BranchFilter.h"
#include "core/git/GitText.h"

#include <QDir>
#include <QFileInfo>

namespace kavrit::Git {

namespace Blocking {

std::optional<QString> currentBranch(const QString &folder)
{
    // What HEAD names, so a repository without its first commit is on its branch too, not
    // detached; a detached head names none.
    const Output out = runSync({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("-q"),
                                QStringLiteral("HEAD")},
                               folder);
    // A detached head, a folder outside any repository and a time-out all end here and look the
    // same to the caller.
    if (out.status != 0)
        return std::nullopt;
    const QString name = GitText::trimmed(out.text);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool isRepository(const QString &folder)
{
    const Output out = runSync({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}, folder);
    // Inside the .git folder or a bare repository git succeeds but prints "false", so the text has
    // to be compared too.
    return out.status == 0 && GitText::trimmed(out.text) == u"true";
}

// Tries the remote's own default, then well-known local names in a fixed order, then the current
// branch. When git fails throughout, the answer is "main".
QString defaultBranch(const QString &folder)
{
    const Output out = runSync(
        {QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("refs/remotes/origin/HEAD")}, folder);
    if (out.status == 0) {
        const QString text = GitText::trimmed(out.text);
        // Only the remote's name is cut off, at the first slash: "origin/main" gives "main", and
        // "origin/release/2" keeps "release/2".
        const qsizetype slash = text.indexOf(u'/');
        if (slash >= 0 && slash + 1 < text.size())
            return text.mid(slash + 1);
    }
    const QSet<QString> local = localBranches(folder);
    for (const char *name : {"main", "master", "develop"})
        if (local.contains(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return currentBranch(folder).value_or(QStringLiteral("main"));
}

QSet<QString> localBranches(const QString &folder)
{
    const Output out = runSync(
        {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname:short)"), QStringLiteral("refs/heads")},
        folder);
    if (out.status != 0)
        return {};
    QSet<QString> names;
    // Ref names cannot hold a line break, so each line is one whole name.
    for (const QString &line : out.text.split(u'\n', Qt::SkipEmptyParts))
        names.insert(line);
    return names;
}

bool hasUncommittedChanges(const QString &folder)
{
    const Output out = runSync({QStringLiteral("status"), QStringLiteral("--porcelain")}, folder);
    // Porcelain output has a line for each changed or untracked file and is empty when there is
    // none. A failure of git also answers false.
    return out.status == 0 && !GitText::trimmed(out.text).isEmpty();
}

bool isAncestor(const QString &commit, const QString &of, const QString &folder)
{
    // Git exits with 0 for yes and 1 for no; an error, such as an unknown commit, has another
    // status and counts as no. A commit is its own ancestor.
    return runSync({QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), commit, of}, folder).status == 0;
}

std::pair<qint64, qint64> aheadBehind(const QString &branch, const QString &base, const QString &folder)
{
    // With base...branch the left count is the commits only the base has and the right count those
    // only the branch has, parted by a tab.
    const Output out = runSync({QStringLiteral("rev-list"), QStringLiteral("--left-right"), QStringLiteral("--count"),
                                base + QStringLiteral("...") + branch},
                               folder);
    if (out.status != 0)
        return {0, 0};
    const QStringList pieces = GitText::trimmed(out.text).split(u'\t', Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return {0, 0};
    const auto baseOnly = GitText::parseDecimal(pieces[0]);
    const auto branchOnly = GitText::parseDecimal(pieces[1]);
    if (!baseOnly || !branchOnly)
        return {0, 0};
    // Swapped on purpose: "2", tab, "5" means two commits behind and five ahead, and gives {5, 2}.
    return {*branchOnly, *baseOnly};
}

Output initRepository(const QString &folder)
{
    Output out = runSync({QStringLiteral("init"), QStringLiteral("-b"), QStringLiteral("main")}, folder);
    // The first step that fails ends the sequence and its output is returned, so the caller sees
    // that step's own message.
    if (out.status != 0)
        return out;
    out = runSync({QStringLiteral("add"), QStringLiteral("-A")}, folder);
    if (out.status != 0)
        return out;
    // Without --allow-empty the commit would fail in an empty folder and leave the new repository
    // without a first commit.
    return runSync({QStringLiteral("commit"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                    QStringLiteral("Initial commit")},
                   folder);
}

CloneResult clone(const QString &remote, const QString &parentFolder)
{
    const std::optional<QString> name = GitRemote::folderName(remote);
    if (!name)
        return {CloneResult::Kind::failed, QString()};
    const QString destination = QDir(parentFolder).filePath(*name);
    // Checked here because git itself would clone into an existing folder if it is empty. exists()
    // follows links and is false for a broken one, hence the second test.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return {CloneResult::Kind::exists, *name};
    // "--" ends the options: an address that begins with "-" stays an address.
    const Output out = runSync({QStringLiteral("clone"), QStringLiteral("--"), GitText::trimmed(remote), destination},
                               parentFolder, cloneTimeout);
    if (out.status == 0)
        return {CloneResult::Kind::cloned, destination};
    const QString error = GitText::trimmed(out.error);
    // Standard output stands in when git left its error text blank.
    return {CloneResult::Kind::failed, error.isEmpty() ? out.text : error};
}

// Each git step gets the whole time limit, so with 30 seconds the call may take about 90 when the
// clean-up runs as well.
Output addWorktreeOnNewBranch(const QString &folder, const QString &branch, const QString &path, const QString &base,
                              double timeoutSeconds)
{
    // Git makes a new ref only when no ref of that name is there, so whoever makes the branch
    // knows it is theirs; "worktree add -b" would hide which of its steps failed.
    const Output made = runSync({QStringLiteral("branch"), QStringLiteral("--end-of-options"), branch, base}, folder,
                                timeoutSeconds);
    if (made.status != 0)
        return made;
    const Output added =
        runSync({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--"), path, branch}, folder,
                timeoutSeconds);
    // A branch without its worktree would push the next try to "-2".
    if (added.status != 0)
        runSync({QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/") + branch}, folder,
                timeoutSeconds);
    return added;
}

} // namespace Blocking

QFuture<std::optional<QString>> currentBranch(const QString &folder)
{
    // The folder is captured by value, since the caller's string may be gone when the job runs.
    // Blocking:: is needed, as the bare name would mean this function.
    return inPool([folder] { return Blocking::currentBranch(folder); });
}

QFuture<bool> isRepository(const QString &folder)
{
    return inPool([folder] { return Blocking::isRepository(folder); });
}

QFuture<QString> defaultBranch(const QString &folder)
{
    // Up to three git commands run one after another inside this single job.
    return inPool([folder] { return Blocking::defaultBranch(folder); });
}

QFuture<QSet<QString>> localBranches(const QString &folder)
{
    return inPool([folder] { return Blocking::localBranches(folder); });
}

QFuture<bool> hasUncommittedChanges(const QString &folder)
{
    return inPool([folder] { return Blocking::hasUncommittedChanges(folder); });
}

QFuture<bool> isAncestor(const QString &commit, const QString &of, const QString &folder)
{
    return inPool([commit, of, folder] { return Blocking::isAncestor(commit, of, folder); });
}

QFuture<std::pair<qint64, qint64>> aheadBehind(const QString &branch, const QString &base, const QString &folder)
{
    return inPool([branch, base, folder] { return Blocking::aheadBehind(branch, base, folder); });
}

QFuture<Output> initRepository(const QString &folder)
{
    return inPool([folder] { return Blocking::initRepository(folder); });
}

QFuture<CloneResult> clone(const QString &remote, const QString &parentFolder)
{
    return inPool([remote, parentFolder] { return Blocking::clone(remote, parentFolder); });
}

QFuture<Output> addWorktreeOnNewBranch(const QString &folder, const QString &branch, const QString &path,
                                       const QString &base, double timeoutSeconds)
{
    // [=] copies the strings themselves, though the parameters are references.
    return inPool([=] { return Blocking::addWorktreeOnNewBranch(folder, branch, path, base, timeoutSeconds); });
}

} // namespace kavrit::Git
