/*
 * Reads how a checkout's branch stands against its base, merges it there and undoes a merge that
 * is still open. Git runs in pool jobs, and the members change only in continuations or before a
 * job starts. Both merge and abortMerge end with another load, so the snapshot shown afterwards is
 * read from the repository and not assumed. A load of the same path keeps the last failure and
 * merge result, which is how an outcome survives that reload; a load of another path drops them.
 */
#include "app/services/worktrees/MergeService.h"

#include "app/base/L10n.h"
#include "app/base/WhenReady.h"
#include "app/services/git/GitQueries.h"

#include <QPromise>

namespace kavrit {

namespace {

Git::Output git(const QStringList &args, const QString &folder) { return Git::runSync(args, folder, 30.0); }

// A future that has already ended, so the early exit of merge has the same type as the branch that
// runs git.
QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Carries the result of the git steps out of the pool job; the job itself touches no member of the
// service.
struct MergeRun {
    enum class Kind { blocked, notStarted, merged, conflict } kind = Kind::blocked;
    bool stillMerging = false;
    QString base;
};

} // namespace

MergeService::MergeService(QObject *parent) : QObject(parent) {}

// Empty when git does not accept the path as part of a repository. Without a current branch the
// counts keep their defaults and no subjects are read, yet a snapshot is still returned, with a
// readiness that reflects this.
std::optional<MergeService::Snapshot> MergeService::read(const QString &path)
{
    if (git({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}, path).status != 0)
        return std::nullopt;
    Snapshot snapshot;
    snapshot.branch = Git::Blocking::currentBranch(path);
    snapshot.base = Git::Blocking::defaultBranch(path);
    const bool uncommitted = Git::Blocking::hasUncommittedChanges(path);
    if (snapshot.branch) {
        const auto [ahead, behind] = Git::Blocking::aheadBehind(*snapshot.branch, snapshot.base, path);
        snapshot.ahead = ahead;
        snapshot.behind = behind;
    }
    snapshot.readiness = Merge::readiness(uncommitted, snapshot.ahead, snapshot.behind, snapshot.branch);
    // The range base..branch holds the commits the branch has and the base lacks, so with ahead at
    // 0 there is nothing to ask for. Git applies the limit before --reverse: with 60 commits ahead
    // the newest 50 are kept and listed oldest first.
    if (snapshot.branch && snapshot.ahead >= 1) {
        const Git::Output log = git({QStringLiteral("log"), QStringLiteral("--reverse"), QStringLiteral("--format=%s"),
                                     QStringLiteral("-n"), QString::number(subjectLimit),
                                     QStringLiteral("--end-of-options"), snapshot.base + QStringLiteral("..") + *snapshot.branch},
                                    path);
        if (log.status == 0)
            for (const QString &line : log.text.split(u'\n')) {
                QString subject = line;
                while (!subject.isEmpty() && (subject.front() == u' ' || subject.front() == u'\t'))
                    subject.remove(0, 1);
                while (!subject.isEmpty() && (subject.back() == u' ' || subject.back() == u'\t'))
                    subject.chop(1);
                // Drops the empty piece after the last line break, and commits with a blank
                // subject, so the list can be shorter than the ahead count.
                if (!subject.isEmpty())
                    snapshot.subjects.append(subject);
            }
    }
    return snapshot;
}

void MergeService::publish(const std::optional<Snapshot> &snapshot)
{
    m_snapshot = snapshot;
    emit changed();
}

QFuture<void> MergeService::load(const QString &path)
{
    if (m_loadedPath != path) {
        m_loadedPath = path;
        m_failure.reset();
        m_mergedInto.reset();
        m_conflicted = false;
        emit changed();
    }
    // Taken before the read is queued. With loads 4 and 5 in flight only the continuation holding
    // 5 publishes, whichever read ends first.
    const quint64 token = ++m_loadToken;
    return whenReady(Git::inPool([path] { return read(path); }), this, [this, token](const std::optional<Snapshot> &read) {
        // A later load asked for newer state, perhaps of another checkout: this one is stale.
        if (token == m_loadToken)
            publish(read);
    });
}

QFuture<void> MergeService::merge(const QString &path)
{
    m_busy = true;
    m_failure.reset();
    m_mergedInto.reset();
    m_conflicted = false;
    emit changed();
    // The inner continuation returns a future of its own, so unwrap flattens it. The outer one
    // therefore clears the busy flag only after the closing load has ended, on the early exit as
    // well.
    return whenReady(whenReady(load(path), this,
              [this, path] {
                  // Looked at after the fresh load, so the decision does not rest on what the view
                  // showed when the merge was asked for.
                  const auto snapshot = m_snapshot;
                  if (!snapshot || !snapshot->branch || !snapshot->readiness.isReady)
                      return done();
                  const QString branch = *snapshot->branch;
                  const QString base = snapshot->base;
                  return whenReady(Git::inPool([path, branch, base] {
                             MergeRun run;
                             run.base = base;
                             // checkout has no --end-of-options; "--" makes the branch a revision,
                             // and git forbids branch names that begin with "-".
                             if (git({QStringLiteral("checkout"), base, QStringLiteral("--")}, path).status != 0) {
                                 // Git refused the switch to the base, so no merge was started and
                                 // there is nothing to undo.
                                 run.kind = MergeRun::Kind::notStarted;
                             } else if (git({QStringLiteral("merge"), QStringLiteral("--no-ff"),
                                             QStringLiteral("--end-of-options"), branch},
                                            path)
                                            .status == 0) {
                                 run.kind = MergeRun::Kind::merged;
                             } else {
                                 // The merge has to be undone before the branch is checked out
                                 // again, because git refuses to switch branches while a merge is
                                 // open. The reset is tried only when the abort fails.
                                 if (git({QStringLiteral("merge"), QStringLiteral("--abort")}, path).status != 0)
                                     git({QStringLiteral("reset"), QStringLiteral("--merge")}, path);
                                 git({QStringLiteral("checkout"), branch, QStringLiteral("--")}, path);
                                 run.kind = MergeRun::Kind::conflict;
                             }
                             // MERGE_HEAD exists while a merge is open, so this asks the
                             // repository whether the undo worked and does not infer it from the
                             // exit statuses above.
                             run.stillMerging = git({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                                     QStringLiteral("--quiet"), QStringLiteral("MERGE_HEAD")},
                                                    path)
                                                    .status == 0;
                             return run;
                         }), this, [this, path](const MergeRun &run) {
                          switch (run.kind) {
                          case MergeRun::Kind::blocked:
                              break;
                          case MergeRun::Kind::notStarted:
                              m_failure = L("shell.review.merge.failed");
                              break;
                          case MergeRun::Kind::merged:
                              m_mergedInto = run.base;
                              break;
                          case MergeRun::Kind::conflict:
                              // The conflict flag is set only for a merge that is still open. One
                              // that was rolled back leaves just the failure text.
                              if (run.stillMerging) {
                                  m_conflicted = true;
                                  m_failure = L10n::format(L("shell.review.merge.conflict.stuck"), {run.base});
                              } else {
                                  m_failure = L10n::format(L("shell.review.merge.conflict"), {run.base});
                              }
                              break;
                          }
                          emit changed();
                          return load(path);
                      })
                      .unwrap();
              })
        .unwrap(), this, [this] {
            m_busy = false;
            emit changed();
        });
}

QFuture<void> MergeService::abortMerge(const QString &path)
{
    m_busy = true;
    emit changed();
    // Either command succeeding counts as ended. If both fail, the conflict flag keeps its value
    // beside the new failure text.
    return whenReady(whenReady(Git::inPool([path] {
               if (git({QStringLiteral("merge"), QStringLiteral("--abort")}, path).status == 0)
                   return true;
               return git({QStringLiteral("reset"), QStringLiteral("--merge")}, path).status == 0;
           }), this,
              [this, path](bool ended) {
                  if (ended) {
                      m_failure.reset();
                      m_conflicted = false;
                  } else {
                      m_failure = L("shell.review.merge.abort.failed");
                  }
                  emit changed();
                  return load(path);
              })
        .unwrap(), this, [this] {
            m_busy = false;
            emit changed();
        });
}

} // namespace kavrit
