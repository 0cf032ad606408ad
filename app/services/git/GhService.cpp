/*
 * Runs gh in a login shell on worker threads and publishes what it learns through change signals.
 * A refresh is a chain of callbacks: detect the tool if it is unknown, ask git for a remote, then
 * ask gh for the pull request. Each link starts only when the one before has answered, and every
 * way out of the chain ends in refreshed(). Creating a pull request ends with the same chain,
 * which is what updates the review.
 */
#include "app/services/git/GhService.h"

#include "app/base/WhenReady.h"
#include "core/git/GitText.h"

namespace kavrit {

GhService::GhService(QString loginShell, int timeoutMs, QObject *parent)
    : QObject(parent), m_shell(std::move(loginShell)), m_timeoutMs(timeoutMs)
{
}

void GhService::setTool(GhTool tool)
{
    if (m_tool == tool)
        return;
    m_tool = tool;
    emit toolChanged(tool);
}

// Single quotes stop the shell from expanding anything, and a quote inside an argument closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument
// becomes '' and so still counts as one.
QString GhService::commandText(const QStringList &args)
{
    QStringList quoted;
    for (QString arg : args)
        quoted.append(u'\'' + arg.replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    return quoted.join(u' ');
}

QFuture<Git::Output> GhService::shell(const QString &loginShell, const QStringList &args,
                                      const std::optional<QString> &folder, int timeoutMs)
{
    const QStringList environment = ChildRun::environmentWith({
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
        {QStringLiteral("GH_PROMPT_DISABLED"), QStringLiteral("1")},
        {QStringLiteral("NO_COLOR"), QStringLiteral("1")},
    });
    ChildRun::Spec spec;
    spec.program = loginShell;
    spec.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), commandText(args)};
    // With no folder the path is empty, and the child then stays in this program's current folder.
    spec.workingDirectory = folder.value_or(QString());
    spec.environment = environment;
    spec.timeoutMs = timeoutMs;
    // The spec is copied into the job, which outlives this call; ChildRun::run blocks its worker
    // until the child has ended.
    return Git::inPool([spec] {
        const ChildRun::Result run = ChildRun::run(spec);
        switch (run.outcome) {
        case ChildRun::Result::Outcome::cannotStart:
            // 127 is also what a shell answers for a command it cannot find, so both cases look
            // alike to the caller.
            return Git::Output{127, QString(), QStringLiteral("command not found")};
        case ChildRun::Result::Outcome::timedOut:
        case ChildRun::Result::Outcome::cancelled:
            return Git::Output{-1, QString(), QStringLiteral("gh: délai dépassé")};
        case ChildRun::Result::Outcome::finished:
            break;
        }
        return Git::Output{run.status, QString::fromUtf8(run.output), QString::fromUtf8(run.errorOutput)};
    });
}

void GhService::detect() { detectThen({}); }

void GhService::detectThen(std::function<void()> next)
{
    if (m_tool != GhTool::unknown || m_detecting) {
        if (next)
            next();
        return;
    }
    m_detecting = true;
    whenReady(shell(m_shell, {QStringLiteral("gh"), QStringLiteral("auth"), QStringLiteral("status")}, std::nullopt, m_timeoutMs),
              this, [this, next = std::move(next)](const Git::Output &out) {
            // The tool is set before next runs, because next decides by m_tool.
            setTool(Gh::tool(out.status, out.error));
            m_detecting = false;
            if (next)
                next();
        });
}

void GhService::refresh(const QString &path) { refreshThen(path, {}); }

void GhService::refreshThen(const QString &path, std::function<void()> done)
{
    // Shared by every exit below. refreshed() goes out before done, so a directly connected slot
    // still sees busy() true after createPullRequest().
    auto finish = [this, path, done] {
        emit refreshed(path);
        if (done)
            done();
    };
    detectThen([this, path, finish] {
        if (m_tool != GhTool::ready) {
            // Without a usable gh the old results are cleared rather than left from an earlier
            // path.
            setReview(GhReviewState::unknownState());
            setHasRemote(false);
            finish();
            return;
        }
        // The remote is asked first: without one, gh is not started and the review is unknown, not
        // "none found".
        whenReady(remoteExists(path), this, [this, path, finish](bool hasRemote) {
            setHasRemote(hasRemote);
            if (!hasRemote) {
                setReview(GhReviewState::unknownState());
                finish();
                return;
            }
            whenReady(shell(m_shell,
                            {QStringLiteral("gh"), QStringLiteral("pr"), QStringLiteral("view"), QStringLiteral("--json"),
                             Gh::pullRequestFields},
                            path, m_timeoutMs),
                      this, [this, finish](const Git::Output &out) {
                    // A non-zero status, a time-out (-1) and text that yields no pull request all
                    // count as none found.
                    const auto pr = out.status == 0 ? Gh::pullRequest(out.text) : std::nullopt;
                    setReview(pr ? GhReviewState::opened(*pr) : GhReviewState::noneFound());
                    finish();
                });
        });
    });
}

QFuture<bool> GhService::remoteExists(const QString &path)
{
    return whenReady(Git::run({QStringLiteral("remote")}, path, Git::defaultTimeout), this, [](const Git::Output &out) {
        // "git remote" prints one name per line and succeeds with no output when there is none, so
        // the status alone does not answer.
        return out.status == 0 && !GitText::trimmed(out.text).isEmpty();
    });
}

void GhService::createPullRequest(const QString &path, const QString &title, const QString &body)
{
    // Busy covers both the creation and the refresh after it, and ends in the refresh's done
    // callback.
    setBusy(true);
    whenReady(shell(m_shell, QStringList{QStringLiteral("gh")} + Gh::createArguments(title, body), path, m_timeoutMs), this,
              [this, path](const Git::Output &) { refreshThen(path, [this] { setBusy(false); }); });
}

void GhService::setReview(const GhReviewState &review)
{
    if (m_review == review)
        return;
    // Stored before the signal, so that slots calling review() read the new value; an equal value
    // is dropped above without a signal.
    m_review = review;
    emit reviewChanged();
}

void GhService::setHasRemote(bool hasRemote)
{
    if (m_hasRemote == hasRemote)
        return;
    m_hasRemote = hasRemote;
    emit hasRemoteChanged(hasRemote);
}

void GhService::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace kavrit
