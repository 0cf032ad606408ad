/*
 * Creates git worktrees and runs their setup, reads their state, merges them into the project
 * folder and removes them. The public calls copy what they need, run blocking git work in a pool
 * job and finish in a continuation on this object, which updates the maps and emits the signals;
 * progress from inside a job comes back through post. Merging, discarding and removing hold one
 * mutex per project, so their git steps do not interleave; creating and plain reads do not take
 * it. When a create is ready, a workspace is merged or a worktree is removed, the list is read
 * from git again.
 */
#include "app/services/worktrees/WorktreeService.h"

#include "app/base/FeatureUsage.h"
#include "app/base/L10n.h"
#include "app/base/LoginEnv.h"
#include "app/base/WhenReady.h"
#include "app/services/git/GitQueries.h"
#include "core/git/GitStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QProcessEnvironment>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {

namespace {

Git::Output git(const QStringList &args, const QString &folder)
{
    return Git::runSync(args, folder, WorktreeService::gitTimeout);
}

// Git reports merge conflicts, and a commit with nothing to commit, on standard output, so
// standard error alone can be empty when a command fails.
QString errorOrOutput(const Git::Output &out)
{
    return out.error.trimmed().isEmpty() ? out.text.trimmed() : out.error.trimmed();
}

bool isMerging(const QString &folder)
{
    return git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                QStringLiteral("MERGE_HEAD")},
               folder)
               .status == 0;
}

// For git's -z output, where a NUL ends each path and names with spaces, quotes or line breaks
// stay whole. A failed command gives the same empty list as one that found nothing.
QStringList pathsOf(const Git::Output &out)
{
    return out.status == 0 ? out.text.split(QChar(u'\0'), Qt::SkipEmptyParts) : QStringList();
}

// The files a merge ran into conflicts on, read before the merge is undone.
QStringList conflictedFiles(const QString &folder)
{
    return pathsOf(git({QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("--diff-filter=U"),
                        QStringLiteral("-z")},
                       folder));
}

// What kept `branch` from merging into the folder: its conflicts, or the folder's own files
// that the branch's changes would overwrite.
MergeRefusal whyRefused(const QString &folder, const QString &branch, int exitStatus, const QStringList &conflicted)
{
    // The callers run this after recoverMerge, so the status shows the folder's own changes and
    // not the files the merge had touched.
    QStringList changed, untracked;
    const Git::Output status = git({QStringLiteral("status"), QStringLiteral("--porcelain=v1"), QStringLiteral("-z"),
                                    QStringLiteral("--untracked-files=all")},
                                   folder);
    if (status.status == 0)
        for (const GitChange &change : GitStatus::parsePorcelain(status.text))
            (change.kind == GitChange::Kind::untracked ? untracked : changed).append(change.path);
    changed.removeDuplicates();
    // Three dots compare the branch with its common ancestor with HEAD, so only what the branch
    // itself changed is listed. Two dots would add the files that changed on HEAD's side since
    // they parted.
    const QStringList byBranch = pathsOf(git({QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                                              QStringLiteral("--end-of-options"), QStringLiteral("HEAD...") + branch},
                                             folder));
    return Merge::refusal(exitStatus, conflicted, changed, untracked, byBranch);
}

// Git's words when it knows no name or email to commit with in the folder (none configured,
// and none it may guess), else none. Asked before any step, so nothing is half done.
std::optional<QString> missingIdentity(const QString &folder)
{
    // Author and committer can be set apart from each other, for example through environment
    // variables, so both are asked for. The first that git cannot name decides.
    for (const QString &who : {QStringLiteral("GIT_AUTHOR_IDENT"), QStringLiteral("GIT_COMMITTER_IDENT")}) {
        const Git::Output out = git({QStringLiteral("var"), who}, folder);
        if (out.status != 0)
            return errorOrOutput(out);
    }
    return std::nullopt;
}

// Puts a folder back after a failed merge: abort, else reset. False when it is still merging.
bool recoverMerge(const QString &folder)
{
    // A merge that git refused before starting leaves no MERGE_HEAD. There is nothing to abort
    // then, and an abort would fail, so this counts as recovered.
    if (!isMerging(folder))
        return true;
    if (git({QStringLiteral("merge"), QStringLiteral("--abort")}, folder).status == 0)
        return true;
    return git({QStringLiteral("reset"), QStringLiteral("--merge")}, folder).status == 0;
}

void topLevelEntries(const QString &folder, QStringList &names, QMap<QString, qint64> &sizes)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        names.append(name);
        // A folder counts the size of its entry, not of its contents.
        struct stat info {};
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // lstat measures a symbolic link itself and not what it points at. An entry that cannot be
        // read, or that vanished since the listing, counts as 0 and still gets its name in the
        // list.
        sizes.insert(name, ::lstat(path.constData(), &info) == 0 ? qint64(info.st_size) : 0);
    }
}

void copyEntries(const QStringList &names, const QString &from, const QString &to)
{
    namespace fs = std::filesystem;
    for (const QString &name : names) {
        // Only plain top-level names: nothing climbs out of either folder.
        if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral(".."))
            continue;
        const fs::path source = fs::path(from.toStdString()) / name.toStdString();
        const fs::path target = fs::path(to.toStdString()) / name.toStdString();
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as taken too. What the
        // checkout already put there wins: an existing folder is left as it is and not filled up
        // from the source.
        if (fs::symlink_status(target, error).type() != fs::file_type::not_found)
            continue;
        // Links are recreated as links, so their targets are not copied. The error code form
        // reports a filesystem error without throwing, and the loop goes on with the next name.
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::skip_existing,
                 error);
    }
}

QString tailOf(const QByteArray &bytes, int limit)
{
    // Keeps the end of the output, where a failing command tends to give its reason. The limit
    // does not count the ellipsis: with a limit of 10, a text of 12 characters becomes the
    // ellipsis and the last 10.
    QString text = QString::fromUtf8(bytes).trimmed();
    if (text.size() > limit)
        text = QStringLiteral("…") + text.right(limit);
    return text;
}

} // namespace

namespace {

bool hasRef(const QString &ref, const QString &folder)
{
    return git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), ref}, folder)
               .status == 0;
}

QString homeShortened(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash in the comparison keeps a sibling folder out: with the home /home/dev, /home/dev/x
    // becomes ~/x while /home/devel/x stays whole.
    if (path == home || path.startsWith(home + u'/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// Why "git worktree add" could not make its folder, read from the folders rather than from
// git's words, which come in the user's language: the folder is there already, or the
// nearest part of the path that exists is a file, or a folder this user cannot write.
struct NotMade {
    enum class Reason { placeTaken, notWritable, alreadyThere, other };
    Reason reason = Reason::other;
    QString folder;
    // Git's own reason, handed on beside the sentence and not part of it.
    QString gitText;

    QString sentence() const
    {
        switch (reason) {
        case Reason::placeTaken:
            return L10n::format(L("worktree.error.placeTaken"), {homeShortened(folder)});
        case Reason::notWritable:
            return L10n::format(L("worktree.error.notWritable"), {homeShortened(folder)});
        case Reason::alreadyThere:
            return L10n::format(L("worktree.error.alreadyThere"), {homeShortened(folder)});
        case Reason::other:
            break;
        }
        return L("worktree.error.createFailed");
    }
};

NotMade whyNotMade(const QString &path)
{
    NotMade notMade;
    QString at = QDir::cleanPath(path);
    struct stat info {};
    // Climbs to the nearest path that lstat can read and leaves its data in `info` for the tests
    // below. For /a/b/c with only /a present it stops at /a. A path that is its own parent ends
    // the climb, and the reason then stays `other`.
    while (::lstat(QFile::encodeName(at).constData(), &info) != 0) {
        const QString up = QFileInfo(at).path();
        if (up == at)
            return notMade;
        at = up;
    }
    notMade.folder = at;
    // Something of that name is there already.
    if (at == QDir::cleanPath(path)) {
        notMade.reason = NotMade::Reason::alreadyThere;
        return notMade;
    }
    // Making an entry in a folder takes both write and search permission, hence the two bits. A
    // folder that grants both keeps the reason `other`, and the sentence is then the general one.
    if (!S_ISDIR(info.st_mode))
        notMade.reason = NotMade::Reason::placeTaken;
    else if (::access(QFile::encodeName(at).constData(), W_OK | X_OK) != 0)
        notMade.reason = NotMade::Reason::notWritable;
    return notMade;
}

// git prints progress ("Preparing worktree …") before its reason: the reason is what a short
// status line must show.
QString gitFailure(const QString &error)
{
    QStringList reasons;
    for (const QString &line : error.split(u'\n')) {
        if (line.startsWith(QLatin1String("fatal:")) || line.startsWith(QLatin1String("error:")))
            reasons << line.trimmed();
    }
    // With neither prefix found the whole text is kept, so a reason that git worded otherwise
    // still reaches the user.
    return reasons.isEmpty() ? error.trimmed() : reasons.join(u'\n');
}

} // namespace

// What `text` holds depends on the kind: for installing it is the command, which goes into the
// translated label; for failed it is the finished message, shown as it stands.
QString WorktreeService::Step::label() const
{
    switch (kind) {
    case Kind::creating:
        return L("worktree.status.creating");
    case Kind::copyingFiles:
        return L("worktree.status.copyingFiles");
    case Kind::installing:
        return L10n::format(L("worktree.status.installing"), {text});
    case Kind::ready:
        return L("worktree.status.ready");
    case Kind::failed:
        return text;
    }
    return text;
}

WorkspaceIntegration::Plan WorktreeService::WorkspaceState::plan() const
{
    // The local files a merge leaves out are no work to integrate: counting them would offer a
    // commit that has nothing to commit, after every merge.
    return WorkspaceIntegration::plan(branch, uncommittedFiles - localFiles > 0, ahead, behind, baseIsMerging,
                                      isConflicted);
}

// Tells a finished workspace from a fresh one, as both have nothing ahead. After three commits of
// its own are merged, `merged` is 3 and this is true; a branch just created has 0 and stays false.
// An unknown count is false too, and so is any file left to commit.
bool WorktreeService::WorkspaceState::isMergedAway() const
{
    return merged && *merged >= 1 && ahead == 0 && uncommittedFiles - localFiles <= 0 && !isConflicted;
}

WorktreeService::WorktreeService(const QString &setupShell, QObject *parent)
    : QObject(parent)
    , m_setupShell(setupShell)
{
}

WorktreeService::~WorktreeService()
{
    // A setup job can outlive the service. It shares ownership of its flag, so raising the flag
    // here still reaches it and asks the command it runs to stop.
    for (const auto &flag : std::as_const(m_cancels))
        flag->store(true);
}

std::optional<WorktreeService::Step> WorktreeService::step(const QUuid &projectID) const
{
    const auto it = m_steps.constFind(projectID);
    return it == m_steps.constEnd() ? std::nullopt : std::optional<Step>(*it);
}

std::optional<QString> WorktreeService::workspaceStep(const QUuid &projectID) const
{
    const auto it = m_workspaceSteps.constFind(projectID);
    return it == m_workspaceSteps.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// The map has no guard of its own, so this is called before a job is queued and not from inside
// one. The job keeps a copy of the pointer, which keeps the mutex alive even if the service goes
// first.
std::shared_ptr<QMutex> WorktreeService::projectLock(const QUuid &projectID)
{
    auto &lock = m_locks[projectID];
    if (!lock)
        lock = std::make_shared<QMutex>();
    return lock;
}

void WorktreeService::post(std::function<void()> work)
{
    // Queued, so the work runs later from the event loop of this object's thread. Qt drops the
    // call if the object is destroyed before then.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void WorktreeService::setStep(const QUuid &projectID, const Step &step)
{
    m_steps.insert(projectID, step);
    emit stepChanged(projectID);
}

void WorktreeService::setWorkspaceStep(const QUuid &projectID, const std::optional<QString> &text)
{
    // Clearing a step that was not set emits nothing, so listeners hear only of a real change.
    if (text)
        m_workspaceSteps.insert(projectID, *text);
    else if (m_workspaceSteps.remove(projectID) == 0)
        return;
    emit workspaceStepChanged(projectID);
}

QFuture<WorktreeService::PlanContext> WorktreeService::planContext(const Project &project,
                                                                   const QSet<qint64> &takenPorts)
{
    const QString folder = project.path;
    return Git::inPool([folder, takenPorts] {
        PlanContext context;
        context.repositoryPath = folder;
        context.isRepository = Git::Blocking::isRepository(folder);
        if (!context.isRepository)
            return context;
        // In a repository without a first commit HEAD names a branch that does not exist yet, and
        // this lookup fails although the folder is a repository.
        context.hasCommits = git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                  QStringLiteral("HEAD^{commit}")},
                                 folder)
                                 .status == 0;
        context.currentBranch = Git::Blocking::currentBranch(folder);
        context.baseBranch = Git::Blocking::defaultBranch(folder);
        context.branches = Git::Blocking::localBranches(folder);
        topLevelEntries(folder, context.entries, context.sizes);
        context.takenPorts = takenPorts;
        // Everything already under the worktree root counts as taken, plain files and hidden names
        // included. A root that does not exist yet gives an empty set.
        const QStringList taken = QDir(Worktree::worktreeRoot(folder))
                                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        context.takenFolders = QSet<QString>(taken.begin(), taken.end());
        return context;
    });
}

// The future holds the path whenever the worktree was made, even if its setup failed or was
// cancelled: the folder and the branch then stay. It is empty only when git could not add the
// worktree. Failures reach the user through the step and not through this value.
QFuture<std::optional<QString>> WorktreeService::create(const WorktreePlan &plan, const Project &project)
{
    const QUuid id = project.id;
    const QString folder = project.path;
    setStep(id, {Step::Kind::creating, {}});
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The map keeps one flag per project. A newer create raises the flag of the older one before
    // replacing it, since cancelCreate could no longer reach that job afterwards.
    if (const auto old = m_cancels.value(id))
        old->store(true);
    m_cancels.insert(id, cancel);
    // The setup commands run in the user's login shell with the user's environment.
    const QString shell = m_setupShell.isEmpty() ? LoginEnv::loginShell() : m_setupShell;
    const QStringList environment =
        LoginEnv::environment(ChildRun::environmentWith({})).value_or(ChildRun::environmentWith({}));
    const QPointer<WorktreeService> self(this);
    auto report = [self, id](const Step &step) {
        if (self)
            self->post([self, id, step] {
                if (self)
                    self->setStep(id, step);
            });
    };
    const QString timedOutText = L("worktree.error.setupTimedOut");
    // What the job hands to the continuation. Cancelled and failedCommand are not set together,
    // since either one ends the setup loop.
    struct Made {
        bool exists = false;
        bool cancelled = false;
        QString failedCommand; // empty when every setup command succeeded
        QString errorTail;
        NotMade notMade;       // when it does not exist
    };
    QFuture<Made> work = Git::inPool([=]() -> Made {
        Made made;
        const Git::Output added =
            Git::Blocking::addWorktreeOnNewBranch(folder, plan.branch, plan.path, plan.baseBranch, gitTimeout);
        // The cause is looked up at once, inside the job, while the folders are still close to
        // what git found.
        if (added.status != 0) {
            made.notMade = whyNotMade(plan.path);
            made.notMade.gitText = gitFailure(added.error);
            return made;
        }
        made.exists = true;
        // The files go in before the first command runs, so the setup commands can read them.
        if (!plan.filesToCopy.isEmpty()) {
            report({Step::Kind::copyingFiles, {}});
            copyEntries(plan.filesToCopy, folder, plan.path);
        }
        for (const QString &command : plan.setupCommands) {
            // Catches a cancel that came during the file copy or between two commands, so no
            // further command starts. While a command runs, the same flag is watched through
            // spec.cancel.
            if (cancel->load()) {
                made.cancelled = true;
                return made;
            }
            report({Step::Kind::installing, command});
            ChildRun::Spec spec;
            spec.program = shell;
            // The commands come from the plan's fixed table; no file or branch name is part
            // of them. Standard input is /dev/null, so one that asks waits for nothing.
            spec.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), command};
            spec.workingDirectory = plan.path;
            spec.environment = environment;
            spec.timeoutMs = setupTimeoutMs;
            // A plain pointer is enough here: the job holds the shared flag until run has
            // returned.
            spec.cancel = cancel.get();
            const ChildRun::Result ran = ChildRun::run(spec);
            if (ran.outcome == ChildRun::Result::Outcome::cancelled) {
                made.cancelled = true;
                return made;
            }
            // Success takes both a finished run and exit status 0. A timeout gets its own text in
            // place of the command's output. The first failure ends the loop, so later commands do
            // not run on a half prepared folder.
            if (ran.outcome != ChildRun::Result::Outcome::finished || ran.status != 0) {
                made.failedCommand = command;
                made.errorTail = ran.outcome == ChildRun::Result::Outcome::timedOut
                                     ? timedOutText
                                     : tailOf(ran.errorOutput, setupErrorTail);
                return made;
            }
        }
        return made;
    });
    return whenReady(work, this, [this, id, plan, project, cancel](const Made &made) {
        // A newer create may have put its own flag there. Removing that one would leave the newer
        // create out of reach of cancelCreate.
        if (m_cancels.value(id) == cancel)
            m_cancels.remove(id);
        if (!made.exists) {
            setStep(id, Step::failed(made.notMade.sentence(), made.notMade.gitText));
            return std::optional<QString>();
        }
        if (made.cancelled) {
            setStep(id, Step::failed(L("worktree.error.setupCancelled")));
            return std::optional<QString>(plan.path);
        }
        if (!made.failedCommand.isEmpty()) {
            QString message = L10n::format(L("worktree.error.setupFailed"), {made.failedCommand});
            if (!made.errorTail.isEmpty())
                message += QStringLiteral("\n") + made.errorTail;
            setStep(id, Step::failed(message));
            emit setupFailed(id, message);
            return std::optional<QString>(plan.path);
        }
        setStep(id, {Step::Kind::ready, {}});
        listWorktrees(project);
        recordFeatureUse(QStringLiteral("worktree_create"));
        return std::optional<QString>(plan.path);
    });
}

// Only raises the flag. The step changes later, once the job has noticed it and its continuation
// has run. Without a create under way this does nothing.
void WorktreeService::cancelCreate(const QUuid &projectID)
{
    if (const auto flag = m_cancels.value(projectID))
        flag->store(true);
}

// The base is the branch checked out in the project folder, because mergeWorkspace merges into
// that folder as it stands. The default branch stands in only when there is no current one.
QString WorktreeService::baseBranchBlocking(const QString &projectFolder)
{
    if (const auto current = Git::Blocking::currentBranch(projectFolder))
        return *current;
    return Git::Blocking::defaultBranch(projectFolder);
}

std::optional<WorktreeService::WorkspaceState> WorktreeService::stateBlocking(const QString &worktreePath,
                                                                              const QString &projectFolder)
{
    if (worktreePath.isEmpty() || !QFileInfo(worktreePath).isDir())
        return std::nullopt;
    const Git::Output status = git({QStringLiteral("status"), QStringLiteral("--porcelain")}, worktreePath);
    // A worktree whose status cannot be read has no state: nothing may be judged lost or safe.
    if (status.status != 0)
        return std::nullopt;
    WorkspaceState state;
    state.base = baseBranchBlocking(projectFolder);
    state.branch = Git::Blocking::currentBranch(worktreePath);
    // One line is one entry, not always one file: by default git lists an untracked folder as a
    // single line, however much it holds.
    for (const QString &line : status.text.split(u'\n'))
        if (!line.isEmpty())
            ++state.uncommittedFiles;
    // These entries are part of the count above, and plan and isMergedAway subtract them: 3
    // entries of which 2 are local leave 1 to commit.
    state.localFiles =
        Worktree::filesToCopy(Worktree::untrackedEntries(status.text), {}, Worktree::defaultMaxCopyBytes).size();
    // Git keeps MERGE_HEAD per worktree, so a merge open in the project folder and one open in
    // this workspace are two separate facts.
    state.baseIsMerging = isMerging(projectFolder);
    state.isConflicted = isMerging(worktreePath);
    if (state.branch) {
        const auto [ahead, behind] = Git::Blocking::aheadBehind(*state.branch, state.base, worktreePath);
        state.ahead = ahead;
        state.behind = behind;
        state.merged = mergedCommitsBlocking(worktreePath, *state.branch, ahead);
    }
    return state;
}

// Counts the branch's own commits that have reached the base: those made since the branch began,
// less those still ahead. The reflog lists the newest entry first, so its last one is the oldest
// known position of the branch and serves as the start. With 5 commits since then and 2 ahead the
// result is 3. Without a reflog, or when the count cannot be read, the result is empty, which
// means unknown and not zero.
std::optional<qint64> WorktreeService::mergedCommitsBlocking(const QString &folder, const QString &branch, qint64 ahead)
{
    const Git::Output log = git({QStringLiteral("reflog"), QStringLiteral("show"), QStringLiteral("--format=%H"),
                                 QStringLiteral("refs/heads/") + branch, QStringLiteral("--")},
                                folder);
    const QStringList made = log.status == 0 ? log.text.split(u'\n', Qt::SkipEmptyParts) : QStringList();
    if (made.isEmpty())
        return std::nullopt;
    // Along first parents: a catch-up merge of the base counts once, not as the base's commits.
    const Git::Output own = git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("--first-parent"),
                                 made.last().trimmed() + QStringLiteral("..refs/heads/") + branch, QStringLiteral("--")},
                                folder);
    bool ok = false;
    const qint64 count = own.text.trimmed().toLongLong(&ok);
    if (own.status != 0 || !ok)
        return std::nullopt;
    // `ahead` counts every commit a merge brought in, while the first-parent count takes that
    // merge as one. After merging another branch, 1 less 3 would give -2, so the result is held at
    // 0.
    return std::max<qint64>(0, count - ahead);
}

QFuture<std::optional<WorktreeService::WorkspaceState>> WorktreeService::state(const QString &worktreePath,
                                                                               const Project &project)
{
    const QString folder = project.path;
    return Git::inPool([worktreePath, folder] { return stateBlocking(worktreePath, folder); });
}

// Commits what is left, catches up with the base if the plan asks for it, then merges into the
// project folder. A step that fails ends the run, and what earlier steps did stays: a commit made
// here remains on the branch even if the merge is refused, and a later attempt starts from there.
QFuture<WorkspaceIntegration::Outcome> WorktreeService::mergeWorkspace(const QString &worktreePath,
                                                                       const Project &project, const QString &title)
{
    using Outcome = WorkspaceIntegration::Outcome;
    const QUuid id = project.id;
    const QString folder = project.path;
    const auto lock = projectLock(id);
    const QPointer<WorktreeService> self(this);
    auto report = [self, id](const std::optional<QString> &text) {
        if (self)
            self->post([self, id, text] {
                if (self)
                    self->setWorkspaceStep(id, text);
            });
    };
    // The texts are looked up here, on the GUI thread.
    const QString commitText = L("workspace.merge.step.commit");
    const QString catchUpText = L("workspace.merge.step.catchUp");
    const QString mergeText = L("workspace.merge.step.merge");
    QFuture<Outcome> work = Git::inPool([=]() -> Outcome {
        // Taken before the state is read and held to the end of the job, so no other merge,
        // discard or removal made through this service for the project can change what the plan
        // was based on.
        const QMutexLocker locked(lock.get());
        Outcome outcome;
        const auto state = stateBlocking(worktreePath, folder);
        if (!state) {
            outcome.kind = Outcome::Kind::unreadable;
            return outcome;
        }
        const WorkspaceIntegration::Plan plan = state->plan();
        if (!plan.runs) {
            outcome.kind = Outcome::Kind::blocked;
            outcome.obstacle = plan.obstacle;
            return outcome;
        }
        // Every plan ends in a merge commit.
        if (const auto gitSaid = missingIdentity(worktreePath)) {
            outcome.kind = Outcome::Kind::noIdentity;
            outcome.message = *gitSaid;
            return outcome;
        }
        // Untracked local files of the kind a create copies in stay out of the commit.
        QStringList leaveOut;
        const Git::Output status = git({QStringLiteral("status"), QStringLiteral("--porcelain")}, worktreePath);
        if (status.status == 0)
            leaveOut = Worktree::filesToCopy(Worktree::untrackedEntries(status.text), {}, Worktree::defaultMaxCopyBytes);
        bool committed = false;
        // The exits from here on go through this, so the progress text is cleared on success and
        // on failure alike. The exits above have reported no step and have nothing to clear.
        auto finish = [&](Outcome o) {
            report(std::nullopt);
            return o;
        };
        if (plan.steps.contains(WorkspaceIntegration::Step::commit)) {
            report(commitText);
            QStringList add{QStringLiteral("add"), QStringLiteral("-A")};
            // The mark :! excludes a path from the match for the dot. With the name a.local left
            // out, the arguments are add -A -- . :!a.local, which stages everything under the
            // worktree except that entry. With nothing to leave out, -A alone covers the whole
            // worktree.
            if (!leaveOut.isEmpty()) {
                add << QStringLiteral("--") << QStringLiteral(".");
                for (const QString &name : std::as_const(leaveOut))
                    add << QStringLiteral(":!") + name;
            }
            const Git::Output added = git(add, worktreePath);
            if (added.status != 0)
                return finish({Outcome::Kind::commitFailed, 0, added.error.trimmed()});
            const QString subject = WorkspaceIntegration::commitSubject(title, state->branch.value_or(QString()));
            const Git::Output commit = git({QStringLiteral("commit"), QStringLiteral("-m"), subject}, worktreePath);
            if (commit.status != 0)
                return finish({Outcome::Kind::commitFailed, 0, errorOrOutput(commit)});
            committed = true;
        }
        if (plan.steps.contains(WorkspaceIntegration::Step::catchUpWithBase)) {
            report(L10n::format(catchUpText, {state->base}));
            const Git::Output caught = git({QStringLiteral("merge"), QStringLiteral("--no-ff"),
                                            QStringLiteral("--end-of-options"), state->base},
                                           worktreePath);
            // Nothing is rolled back here. A conflict stays open in the worktree, where it can be
            // resolved, and the next stateBlocking reports it as isConflicted. The project folder
            // has not been touched yet.
            if (caught.status != 0) {
                Outcome o;
                o.kind = Outcome::Kind::catchUpConflicted;
                return finish(o);
            }
        }
        report(L10n::format(mergeText, {state->base}));
        // Runs in the project folder and not in the worktree, so it moves the branch checked out
        // there. After a catch-up git could simply fast-forward; --no-ff still makes a merge
        // commit.
        const Git::Output merged = git({QStringLiteral("merge"), QStringLiteral("--no-ff"),
                                        QStringLiteral("--end-of-options"), *state->branch},
                                       folder);
        // `ahead` was read before the commit step, so a commit made here is added: 2 ahead and one
        // new commit report 3. The merge commit of a catch-up is not counted.
        if (merged.status == 0)
            return finish({Outcome::Kind::merged, state->ahead + (committed ? 1 : 0), {}});
        const QString message = errorOrOutput(merged);
        // The order counts. The conflicted files are read first, because undoing the merge clears
        // them from the index. whyRefused comes after the recovery, so that it sees the folder's
        // own changes.
        const QStringList conflicted = conflictedFiles(folder);
        // The merge could not be undone, so the project folder is still in the middle of it. That
        // gets its own outcome, apart from a failure after which the folder was put back.
        if (!recoverMerge(folder)) {
            Outcome o;
            o.kind = Outcome::Kind::mergeStuck;
            return finish(o);
        }
        Outcome o;
        o.kind = Outcome::Kind::mergeFailed;
        o.message = message;
        o.refusal = whyRefused(folder, *state->branch, merged.status, conflicted);
        return finish(o);
    });
    return whenReady(work, this, [this, project](const Outcome &outcome) {
        if (outcome.kind == Outcome::Kind::merged) {
            listWorktrees(project);
            recordFeatureUse(QStringLiteral("workspace_merge"));
        }
        return outcome;
    });
}

// Answers only for a workspace whose folder no longer exists; an empty path or a folder still
// present gives nothing. The branch lives in the repository and not in the worktree, so its
// commits can still be counted from the project folder.
std::optional<WorkspaceIntegration::Loss> WorktreeService::remainsBlocking(const QString &worktreePath,
                                                                         const std::optional<QString> &branch,
                                                                         const QString &projectFolder)
{
    if (worktreePath.isEmpty() || QFileInfo::exists(worktreePath))
        return std::nullopt;
    WorkspaceIntegration::Loss left;
    left.folderGone = true;
    left.base = baseBranchBlocking(projectFolder);
    // The full refs/heads/ name keeps a tag of the same name from passing for the branch. Without
    // a branch the counts keep their defaults and only the two flags speak.
    if (!branch || branch->isEmpty() || !hasRef(QStringLiteral("refs/heads/") + *branch, projectFolder)) {
        left.branchGone = true;
        return left;
    }
    left.commits = Git::Blocking::aheadBehind(*branch, left.base, projectFolder).first;
    left.merged = mergedCommitsBlocking(projectFolder, *branch, left.commits);
    return left;
}

QFuture<std::optional<WorkspaceIntegration::Loss>> WorktreeService::remains(const QString &worktreePath,
                                                                            const std::optional<QString> &branch,
                                                                            const Project &project)
{
    const QString folder = project.path;
    return Git::inPool([worktreePath, branch, folder] { return remainsBlocking(worktreePath, branch, folder); });
}

QString WorktreeService::Discarded::sentence() const
{
    switch (failure) {
    case Failure::none: return {};
    case Failure::noFolder: return L("workspace.discard.failed");
    case Failure::remove: return L10n::format(L("workspace.discard.failed.remove"), {homeShortened(path)});
    case Failure::stillListed: return L10n::format(L("workspace.discard.failed.stillListed"), {homeShortened(path)});
    case Failure::branch: return L10n::format(L("workspace.discard.failed.branch"), {branch});
    }
    return {};
}

std::optional<Notice> WorktreeService::Discarded::notice() const
{
    // Built from the path, so notices about one workspace share an id whatever the result.
    const QString id = QStringLiteral("workspace.discard:") + path;
    switch (failure) {
    case Failure::none:
        break;
    case Failure::noFolder:
        return Notice{id, QStringLiteral("workspace.discard.failed"), {}, {}};
    case Failure::remove:
        return Notice{id, QStringLiteral("workspace.discard.failed.remove"), {homeShortened(path)}, {}};
    case Failure::stillListed:
        return Notice{id, QStringLiteral("workspace.discard.failed.stillListed"), {homeShortened(path)}, {}};
    case Failure::branch:
        return Notice{id, QStringLiteral("workspace.discard.failed.branch"), {branch}, {}};
    }
    // A plain success gets no notice. One is given only when the folder was found gone already,
    // and a workspace without a branch is then named by its folder.
    if (!removed || !folderWasGone)
        return std::nullopt;
    const QString name = branch.isEmpty() ? homeShortened(path) : branch;
    return Notice{id, branchDeleted ? QStringLiteral("workspace.gone.done") : QStringLiteral("workspace.gone.doneNoBranch"),
                  {name}, {}};
}

// Removes the worktree first and the branch second, because git refuses to delete a branch that is
// checked out in a worktree. A failure in the first stage returns with `removed` unset and the
// branch untouched. A failure in the second leaves `removed` true with Failure::branch, so the
// list is still refreshed.
QFuture<WorktreeService::Discarded> WorktreeService::discard(const QString &worktreePath,
                                                             const std::optional<QString> &branch,
                                                             const Project &project)
{
    const QUuid id = project.id;
    const QString folder = project.path;
    const auto lock = projectLock(id);
    setWorkspaceStep(id, L("workspace.discard.progress"));
    QFuture<Discarded> work = Git::inPool([worktreePath, branch, folder, lock] {
        const QMutexLocker locked(lock.get());
        using Failure = Discarded::Failure;
        Discarded done;
        done.path = worktreePath;
        done.branch = branch.value_or(QString());
        if (worktreePath.isEmpty()) {
            done.failure = Failure::noFolder;
            return done;
        }
        if (QFileInfo::exists(worktreePath)) {
            // Without --force git refuses a worktree with modified or untracked files, and those
            // are part of what is thrown away. A locked worktree is refused even so, and then ends
            // as Failure::remove.
            const Git::Output removed = git({QStringLiteral("worktree"), QStringLiteral("remove"),
                                             QStringLiteral("--force"), QStringLiteral("--"), worktreePath},
                                            folder);
            if (removed.status != 0) {
                done.failure = Failure::remove;
                done.detail = errorOrOutput(removed);
                return done;
            }
        } else {
            // Removed outside Kavrit: git keeps a record without a folder. Only that record goes;
            // "worktree prune" would drop every one whose folder is absent right now (a disk not
            // mounted, a share that is down).
            done.folderWasGone = true;
            using Record = std::optional<WorktreeEntry>;
            // Git's record of this folder; false, with git's words in `done`, when git cannot list.
            const auto recordOf = [&](Record *record) {
                const Git::Output listed =
                    git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")}, folder);
                if (listed.status != 0) {
                    done.failure = Failure::stillListed;
                    done.detail = errorOrOutput(listed);
                    return false;
                }
                // Both sides are cleaned, so a trailing or doubled slash does not hide the match.
                // The main worktree is skipped and can never be the record that is removed.
                const QString clean = QDir::cleanPath(worktreePath);
                // The second call reuses the same variable, so it is emptied first: finding no
                // match must read as no record.
                record->reset();
                for (const WorktreeEntry &entry : Worktree::parseWorktreeList(listed.text)) {
                    if (!entry.isMain && QDir::cleanPath(entry.path) == clean) {
                        *record = entry;
                        break;
                    }
                }
                return true;
            };
            Record record;
            if (!recordOf(&record))
                return done;
            // Without a record git has already forgotten the worktree, and only the branch is left
            // to deal with.
            if (record) {
                // A locked worktree keeps its record, and its branch stays checked out there.
                if (record->isLocked) {
                    done.failure = Failure::stillListed;
                    done.detail = record->lockReason.value_or(QString());
                    return done;
                }
                // The path as git lists it: the record removed is the one looked at.
                const Git::Output removed = git({QStringLiteral("worktree"), QStringLiteral("remove"),
                                                 QStringLiteral("--force"), QStringLiteral("--"), record->path},
                                                folder);
                if (removed.status != 0) {
                    done.failure = Failure::stillListed;
                    done.detail = errorOrOutput(removed);
                    return done;
                }
                // Listed again, so success rests on the record being gone and not on the exit
                // status alone. While it remains, git counts the branch as checked out there and
                // would refuse to delete it.
                if (!recordOf(&record))
                    return done;
                if (record) {
                    done.failure = Failure::stillListed;
                    return done;
                }
            }
        }
        done.removed = true;
        // A name that begins with a dash would be read as an option. A branch that no longer
        // exists is no failure: branchDeleted stays unset, and the notice picks its text by that.
        if (!done.branch.isEmpty() && !done.branch.startsWith(u'-')
            && hasRef(QStringLiteral("refs/heads/") + done.branch, folder)) {
            // The capital -D deletes the branch even when its commits are merged nowhere.
            const Git::Output deleted = git({QStringLiteral("branch"), QStringLiteral("-D"), done.branch}, folder);
            done.branchDeleted = deleted.status == 0;
            if (!done.branchDeleted) {
                done.failure = Failure::branch;
                done.detail = errorOrOutput(deleted);
            }
        }
        return done;
    });
    return whenReady(work, this, [this, id, project](const Discarded &done) {
        setWorkspaceStep(id, std::nullopt);
        if (done.removed) {
            listWorktrees(project);
            recordFeatureUse(QStringLiteral("workspace_discard"));
        }
        return done;
    });
}

// Returns before anything is read; entriesChanged tells when the new list is in place. If git
// cannot list, an empty list is stored.
void WorktreeService::listWorktrees(const Project &project)
{
    const QUuid id = project.id;
    const QString folder = project.path;
    QFuture<QList<WorktreeEntry>> listed = Git::inPool([folder] {
        const Git::Output out =
            git({QStringLiteral("worktree"), QStringLiteral("list"), QStringLiteral("--porcelain")}, folder);
        QList<WorktreeEntry> entries = out.status == 0 ? Worktree::parseWorktreeList(out.text) : QList<WorktreeEntry>();
        // Git lists a worktree whose folder went without it until it is pruned: it is not there.
        entries.removeIf([](const WorktreeEntry &entry) {
            // The main entry is exempt from both tests, so it stays in the list whatever the state
            // of its folder.
            return !entry.isMain && (entry.isPrunable || !QFileInfo(entry.path).isDir());
        });
        return entries;
    });
    whenReady(listed, this, [this, id](const QList<WorktreeEntry> &entries) {
        m_entries.insert(id, entries);
        emit entriesChanged(id);
    });
}

// Goes by the branch prefix, from the last published list and without asking git. A worktree on a
// branch without that prefix, or on no branch, is left out, and a project not yet listed gives an
// empty result.
QList<WorktreeEntry> WorktreeService::isolatedEntries(const QUuid &projectID) const
{
    QList<WorktreeEntry> isolated;
    for (const WorktreeEntry &entry : m_entries.value(projectID))
        if (!entry.isMain && entry.branch && entry.branch->startsWith(Worktree::branchPrefix))
            isolated.append(entry);
    return isolated;
}

// Without force git refuses a worktree with modified or untracked files, and -d keeps a branch
// that it does not find merged. The future tells only whether the worktree was removed: a branch
// that git declined to delete stays, and the result is still true.
QFuture<bool> WorktreeService::removeWorktree(const WorktreeEntry &entry, const Project &project, bool force)
{
    const QUuid id = project.id;
    const QString folder = project.path;
    const auto lock = projectLock(id);
    QFuture<Git::Output> work = Git::inPool([entry, folder, force, lock] {
        const QMutexLocker locked(lock.get());
        QStringList args{QStringLiteral("worktree"), QStringLiteral("remove")};
        if (force)
            args << QStringLiteral("--force");
        args << QStringLiteral("--") << entry.path;
        const Git::Output removed = git(args, folder);
        if (removed.status == 0 && entry.branch && !entry.branch->startsWith(u'-'))
            git({QStringLiteral("branch"), force ? QStringLiteral("-D") : QStringLiteral("-d"), *entry.branch}, folder);
        return removed;
    });
    return whenReady(work, this, [this, id, project](const Git::Output &removed) {
        if (removed.status != 0) {
            // Reported through the step that create also uses, so a failed removal replaces
            // whatever step the project showed.
            setStep(id, Step::failed(removed.error.trimmed()));
            return false;
        }
        listWorktrees(project);
        recordFeatureUse(QStringLiteral("worktree_remove"));
        return true;
    });
}

// Merges the branch as it stands into the project folder. Unlike mergeWorkspace it commits
// nothing, does not catch up first and reports no progress, but it takes the same lock, so the two
// cannot run at once for one project.
QFuture<WorktreeService::BranchMerge> WorktreeService::mergeBranch(const QString &branch, const Project &project)
{
    const QString folder = project.path;
    const auto lock = projectLock(project.id);
    return Git::inPool([branch, folder, lock] {
        const QMutexLocker locked(lock.get());
        BranchMerge result;
        if (const auto gitSaid = missingIdentity(folder)) {
            // Git exits with 128 on a fatal error, so a caller that looks only at the status sees
            // a failed run, although no merge was started. The flag tells this case apart.
            result.output.status = 128;
            result.output.error = *gitSaid;
            result.noIdentity = true;
            return result;
        }
        result.output = git({QStringLiteral("merge"), QStringLiteral("--no-ff"), QStringLiteral("--end-of-options"), branch},
                            folder);
        if (result.output.status != 0) {
            // A conflict report arrives on standard output, so it is moved to where a caller looks
            // for the reason.
            result.output.error = errorOrOutput(result.output);
            // Read before recoverMerge for the same reason as in mergeWorkspace: afterwards the
            // index no longer knows which files were in conflict.
            const QStringList conflicted = conflictedFiles(folder);
            recoverMerge(folder);
            result.refusal = whyRefused(folder, branch, result.output.status, conflicted);
        }
        return result;
    });
}

} // namespace kavrit
