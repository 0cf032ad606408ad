// Scenario K: an isolated workspace end to end on a real repository.
#include "app/store/diagnostics/SelfTestRun.h"
#include "app/services/git/GitQueries.h"
#include "app/services/git/GitRunner.h"
#include "app/services/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/services/worktrees/WorktreeService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavrit::SelfTest {
namespace {

// Replaces whatever the file held. The file closes when the function returns, so a git command
// started afterwards reads the full content. A failed open reports nothing here and shows only in
// the later checks.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// True for a file and for a folder alike, which is why the checks use it for both.
bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// The plan the workspace's own integrate action follows.
WorkspaceIntegration::Plan integrationPlan(const WorktreeService::WorkspaceState &state)
{
    return state.plan();
}

} // namespace

// The steps build on each other and must keep their order: repository, workspace, tab, shell,
// diverging work, merge, discard. Without a worktree service, or when the creation gives no path,
// the scenario records one failed check and stops, since everything later needs that path.
revozev::Task<void> Run::scenarioK()
{
    WorktreeService *worktrees = m_hooks.worktrees;
    const QString repo = tempFolder(QStringLiteral("zq-selftest-k"));
    // The folder is the run's own (its temporary profile): nothing else can have put a link or
    // hooks there, so whatever stands at the path is simply cleared.
    if (QFileInfo(repo).isSymLink() || QFileInfo(repo).isFile())
        QFile::remove(repo);
    else
        QDir(repo).removeRecursively();
    QDir().mkpath(repo);
    // Arguments built with << : a braced list cannot live across a co_await here.
    const auto git = [this, repo](const QStringList &args) { return revozev::on(this, Git::run(args, repo, 30.0)); };
    // Naming the branch here keeps the result independent of the machine's init.defaultBranch
    // setting.
    co_await git(QStringList() << QStringLiteral("init") << QStringLiteral("-b") << QStringLiteral("main"));
    // git refuses to commit without an identity. It goes into the repository's own configuration,
    // so the user's global one is neither needed nor changed.
    co_await git(QStringList() << QStringLiteral("config") << QStringLiteral("user.email") << QStringLiteral("selftest@kavrit.invalid"));
    co_await git(QStringList() << QStringLiteral("config") << QStringLiteral("user.name") << QStringLiteral("selftest"));
    writeFile(repo + QStringLiteral("/README.md"), "k\n");
    // Written but never added to git: a checkout alone would not bring this file into the
    // worktree, so finding it there later proves that it was copied.
    writeFile(repo + QStringLiteral("/.env"), "PORT=3000\n");
    co_await git(QStringList() << QStringLiteral("add") << QStringLiteral("README.md"));
    // A worktree needs a commit to branch from, so the base gets one before the plan is made.
    co_await git(QStringList() << QStringLiteral("commit") << QStringLiteral("-m") << QStringLiteral("init"));

    const Project project = m_store.addProject(repo);
    m_workspaceProject = project;
    m_store.select(project);
    if (!worktrees) {
        check(QStringLiteral("scénario K : worktree créé"), false);
        co_return;
    }
    // Named first: g++ 12 destroys a braced temporary twice inside a co_await expression.
    const QSet<qint64> noPorts;
    const WorktreeService::PlanContext context = co_await revozev::on(this, worktrees->planContext(project, noPorts));
    const WorktreePlan plan =
        Worktree::plan(QStringLiteral("espace isole"), context.repositoryPath, context.baseBranch, context.entries,
                       context.sizes, context.branches, {3000}, context.takenPorts, std::nullopt, 2 * 1024 * 1024,
                       context.takenFolders);
    check(QStringLiteral("scénario K : branche préfixée"), plan.branch.startsWith(QStringLiteral("kavrit/")));
    // The list must hold .env and nothing else: README.md is tracked and comes with the checkout,
    // so its presence here would fail the check too.
    check(QStringLiteral("scénario K : .env repéré comme fichier à recopier"),
          plan.filesToCopy == QStringList{QStringLiteral(".env")});

    const std::optional<QString> created = co_await revozev::on(this, worktrees->create(plan, project));
    if (!created) {
        check(QStringLiteral("scénario K : worktree créé"), false);
        co_return;
    }
    const QString path = *created;
    // The same label is used at both early returns, but a run reaches only one of the three, so it
    // is reported once.
    check(QStringLiteral("scénario K : worktree créé"), exists(path));
    const std::optional<QUuid> leaf =
        m_store.openWorkspaceSurface(project.id, QStringLiteral("espace isole"), AppStore::Worktree{path, plan.branch});
    m_store.setPendingPane(std::nullopt);
    m_store.setShowConfig(false);
    m_store.setShowDiscover(false);
    m_store.setShowSettings(false);
    m_store.setShowQuota(false);
    m_store.setShowServers(false);
    m_store.setShowShipped(false);
    m_store.setShowHistory(false);
    m_store.setShowCost(false);
    m_store.setShowMCP(false);
    m_store.saveState();
    const auto surface = m_store.activeSurface(project.id);
    // With no active surface, or one without a worktree, this falls back to the project's folder,
    // which makes the next check fail instead of reading an empty optional.
    const QString tabFolder = surface && surface->worktreePath ? *surface->worktreePath : project.path;
    check(QStringLiteral("scénario K : l'onglet porte son worktree"), tabFolder == path);
    check(QStringLiteral("scénario K : .env recopié dans le worktree"), exists(path + QStringLiteral("/.env")));

    // Set right before the shell starts, because the pending pane was cleared above; it names the
    // leaf that the workspace tab returned.
    if (leaf)
        m_store.setPendingPane(PendingPane{project.id, *leaf});
    // The session can be destroyed while the coroutine waits. The QPointer then reads null, so the
    // check fails and the close below is skipped.
    QPointer<SessionController> session = startShell(project, QStringLiteral("selftestK"));
    co_await wait(1.5);
    check(QStringLiteral("scénario K : la session démarre dans le worktree"), session && session->projectPath() == path);
    if (session)
        m_store.closeSession(session);

    // Makes both sides move: feature.txt stays uncommitted in the worktree, while CHANGELOG.md is
    // committed on main. That gives at least one uncommitted file and a base one commit ahead. The
    // two files differ, so catching up has no conflict to resolve.
    writeFile(path + QStringLiteral("/feature.txt"), "isolated work\n");
    writeFile(repo + QStringLiteral("/CHANGELOG.md"), "base moved\n");
    co_await git(QStringList() << QStringLiteral("add") << QStringLiteral("CHANGELOG.md"));
    co_await git(QStringList() << QStringLiteral("commit") << QStringLiteral("-m") << QStringLiteral("la base avance"));

    const std::optional<WorktreeService::WorkspaceState> first = co_await revozev::on(this, worktrees->state(path, project));
    check(QStringLiteral("scénario K : travail non committé vu"), first && first->uncommittedFiles > 0);
    check(QStringLiteral("scénario K : retard sur la base vu"), first && first->behind > 0);
    using WorkspaceIntegration::Step;
    // The order counts in this comparison: the work is committed first, then the base is brought
    // in, then the merge runs.
    check(QStringLiteral("scénario K : plan complet (commit, rattrapage, fusion)"),
          first && integrationPlan(*first) == WorkspaceIntegration::Plan::run({Step::commit, Step::catchUpWithBase, Step::merge}));

    const WorkspaceIntegration::Outcome outcome =
        co_await revozev::on(this, worktrees->mergeWorkspace(path, project, QStringLiteral("espace isole")));
    // The whole outcome is compared, so each field not set here must keep its default value. The
    // one expected commit is the one holding feature.txt.
    WorkspaceIntegration::Outcome mergedOne;
    mergedOne.kind = WorkspaceIntegration::Outcome::Kind::merged;
    mergedOne.commits = 1;
    check(QStringLiteral("scénario K : fusion réussie en un geste"), outcome == mergedOne);
    // Looks in the main checkout and not in the worktree: the merge must have updated the files
    // there as well as the branch.
    check(QStringLiteral("scénario K : le dépôt porte le travail de l'espace"), exists(repo + QStringLiteral("/feature.txt")));

    const std::optional<WorktreeService::WorkspaceState> after = co_await revozev::on(this, worktrees->state(path, project));
    check(QStringLiteral("scénario K : plus rien à intégrer après fusion"),
          after && integrationPlan(*after) == WorkspaceIntegration::Plan::blocked(WorkspaceIntegration::Obstacle::nothingToIntegrate));

    // Done before the discard, so the tab no longer points at the folder when it is deleted.
    m_store.clearSurfaceWorktree(path);
    check(QStringLiteral("scénario K : worktree détaché : retour à la racine du dépôt"),
          m_store.workingDirectory(project) == repo);

    // The branch read from the worktree's state wins over the planned name, which serves only when
    // no state or no branch was read.
    const QString branch = first && first->branch ? *first->branch : plan.branch;
    const bool discarded = (co_await revozev::on(this, worktrees->discard(path, branch, project))).removed;
    check(QStringLiteral("scénario K : espace jeté"), discarded);
    check(QStringLiteral("scénario K : dossier du worktree supprimé"), !exists(path));
    // Asked from the main repository, since the worktree's folder is expected to be gone by now.
    const QSet<QString> branches = co_await revozev::on(this, Git::localBranches(repo));
    check(QStringLiteral("scénario K : branche supprimée avec l'espace"), !branches.contains(branch));
}

} // namespace kavrit::SelfTest
