/*
 * Moves the process into a temporary profile, starts one scripted run against the real window and
 * turns its outcome into an exit status. enterProfile has to come before anything reads a path
 * from the environment; runIfRequested then creates a Run, whose coroutine awaits the scenarios
 * one after another. Scenarios act through helpers that call the store, wait with settle and
 * report with check or abort. A failed check is only remembered, while an abort unwinds to run;
 * both ways lead to finish, which stores the status and calls the quit hook.
 */
#include "app/store/diagnostics/SelfTest.h"

#include "app/base/FeatureUsage.h"
#include "app/services/chrome/WindowConfigurator.h"
#include "app/store/diagnostics/SelfTestProbes.h"
#include "app/store/diagnostics/SelfTestRun.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"
#include "app/store/AppStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <signal.h>

namespace kavrit::SelfTest {
namespace {

// Set only once each profile folder exists and its variable points there; runIfRequested refuses
// to run without it.
bool g_profileReady = false;
bool g_started = false;
// Empty until finish, or the abort path of runIfRequested, stores an outcome.
std::optional<int> g_exitStatus;
// Never freed: read by the exit handler, after every other object is gone.
QString *g_profileRoot = nullptr;

void removeProfile()
{
    if (g_profileRoot)
        QDir(*g_profileRoot).removeRecursively();
}

const QString kPrefix = QStringLiteral("[selftest] ");

// Digits only, after the sign the caller allows; false on anything else or an overflow.
bool parseDigits(QByteArrayView digits, quint64 limit, quint64 &value)
{
    // A lone sign reaches this point as an empty view and is refused, so "+" counts as no number.
    if (digits.isEmpty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const quint64 d = quint64(c - '0');
        // Tests before multiplying, so value never wraps. With the 64-bit limit
        // 18446744073709551615 and value 1844674407370955161, a next digit 5 passes because (limit
        // - 5) / 10 equals value, while a 6 gives a quotient one smaller and is refused.
        if (value > (limit - d) / 10)
            return false;
        value = value * 10 + d;
    }
    return true;
}

} // namespace

bool isRequested()
{
    // An exact comparison: "true", "01" or "1 " do not request a run.
    return qEnvironmentVariable("ZQ_SELFTEST") == QLatin1String("1");
}

bool enterProfile()
{
    if (!isRequested())
        return false;
    // A fresh folder of mode 0700: no other user can plant anything in it.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kavrit-selftest-XXXXXX"));
    if (!dir.isValid())
        return false;
    // dir is a local object whose destructor would otherwise delete the folder as soon as this
    // function returns.
    dir.setAutoRemove(false);
    const QString root = dir.path();
    // Set before the exit handler is registered and before the subfolders are made, so a failure
    // further down still has its partial folder removed at exit.
    g_profileRoot = new QString(root);
    // Removed at the very end of the process: settings are written back when the last of
    // them goes, after main has returned.
    std::atexit(removeProfile);
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {{"HOME", "home"},
                   {"KAVRIT_DATA_DIR", "data"},
                   {"XDG_CONFIG_HOME", "xdg/config"},
                   {"XDG_DATA_HOME", "xdg/data"},
                   {"XDG_CACHE_HOME", "xdg/cache"},
                   {"XDG_STATE_HOME", "xdg/state"},
                   {"XDG_RUNTIME_DIR", "xdg/runtime"},
                   {"TMPDIR", "tmp"}};
    for (const auto &f : folders) {
        const QString path = root + QLatin1Char('/') + QLatin1String(f.folder);
        // mkpath also creates the parents, such as "xdg" for "xdg/config". The owner-only mode is
        // then set on the last folder of each path, which a runtime directory in particular is
        // expected to have.
        if (!QDir().mkpath(path)
            || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        qputenv(f.variable, QFile::encodeName(path));
    }
    g_profileReady = true;
    return true;
}

void runIfRequested(const Hooks &hooks)
{
    // A call without a store returns before g_started is set, so a later call with one can still
    // start the run.
    if (!isRequested() || g_started || !hooks.store)
        return;
    // Set before the profile check, so an aborted start also uses up the one attempt of this
    // process.
    g_started = true;
    if (!g_profileReady) {
        // Never against the user's own profile.
        std::fputs("[selftest] ABORT: pas de profil temporaire\n", stdout);
        std::fflush(stdout);
        // Stored before quit is called, so code that runs during the shutdown already finds the
        // outcome.
        g_exitStatus = kAborted;
        if (hooks.quit)
            hooks.quit();
        return;
    }
    // The usage ping stays off for the whole run.
    QSettings().setValue(QStringLiteral("telemetry.enabled"), false);
    auto *run = new Run(hooks, hooks.store);
    // The task runs by itself to its end; the run object goes with the store.
    [[maybe_unused]] auto task = run->run();
}

std::optional<int> exitStatus()
{
    return g_exitStatus;
}

quint64 fuzzSeed(const std::optional<QByteArray> &text)
{
    if (!text)
        return kDefaultFuzzSeed;
    QByteArrayView digits(*text);
    // One plus sign is dropped; a minus stays in the text and fails the digit test, so "-7" gives
    // the default seed.
    if (digits.startsWith('+'))
        digits = digits.sliced(1);
    quint64 value = 0;
    return parseDigits(digits, std::numeric_limits<quint64>::max(), value) ? value : kDefaultFuzzSeed;
}

qint64 fuzzOps(const std::optional<QByteArray> &text)
{
    if (!text)
        return kDefaultFuzzOps;
    QByteArrayView digits(*text);
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.startsWith('-');
        digits = digits.sliced(1);
    }
    quint64 value = 0;
    // The magnitude is limited to the qint64 maximum, which makes the cast at the end lossless.
    if (!parseDigits(digits, quint64(std::numeric_limits<qint64>::max()), value))
        return kDefaultFuzzOps;
    // A walk cannot run a negative number of steps: such a count is no count.
    if (negative && value != 0)
        return kDefaultFuzzOps;
    return qint64(value);
}

// ---- the harness ---------------------------------------------------------------------------

Run::Run(const Hooks &hooks, QObject *parent) : QObject(parent), m_hooks(hooks), m_store(*hooks.store) {}

void Run::line(const QString &text)
{
    // Text, prefix and newline go out as one write, and the flush after it keeps the output
    // complete up to the last line even if the process dies in the next step.
    const QByteArray bytes = (kPrefix + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Reports one result and carries on. The failure flag is never cleared here, so a later pass
// cannot hide an earlier failure when end picks the status.
void Run::check(const QString &label, bool ok)
{
    if (!ok)
        m_anyFailed = true;
    line((ok ? QStringLiteral("PASS") : QStringLiteral("FAIL")) + QStringLiteral(" \u00b7 ") + label);
}

void Run::abort(const QString &reason)
{
    // Unwinds through the awaiting scenario up to the handler in run, so nothing after the call
    // executes, and end is skipped too.
    throw Abort{reason};
}

void Run::Sleep::await_suspend(std::coroutine_handle<> handle) const
{
    // A sleep always ends: nothing cancels it but the end of the run object.
    QTimer::singleShot(ms, Qt::PreciseTimer, context, [handle] { handle.resume(); });
}

// Waits the given time, then polls ready every 0.1 s until it holds or kSettleLimit seconds have
// been spent polling. It does not tell which of the two happened, so a caller has to test the
// condition again. If ready holds at the first poll, no extra time is spent.
revozev::Task<void> Run::settle(double seconds, std::function<bool()> ready)
{
    co_await wait(seconds);
    for (double waited = 0; waited < kSettleLimit && !ready(); waited += 0.1)
        co_await wait(0.1);
}

// The quiet form of the two layout probes: their lines go into a list that is dropped, so settle
// can poll this repeatedly without filling the output.
bool Run::layoutHealthy() const
{
    QStringList ignored;
    return SelfTestProbes::noOverlap(window(), m_classes, QString(), ignored)
        && SelfTestProbes::oneTerminalPerContainer(window(), m_classes, QString(), ignored);
}

QWidget *Run::window() const
{
    // Looked up on each call rather than kept in a member. It can be null, which the window
    // helpers below check for.
    return WindowConfigurator::mainWindow().data();
}

namespace {
// Prints the probes' lines as they are, without adding kPrefix, and flushes once after the whole
// batch.
void writeLines(const QStringList &lines)
{
    for (const QString &l : lines) {
        const QByteArray bytes = (l + QLatin1Char('\n')).toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    }
    std::fflush(stdout);
}
} // namespace

// This and the next two wrappers run a probe, print what it collected and return its verdict. They
// do not call check, so a false result alone does not fail the run.
bool Run::noOverlap(const QString &label)
{
    QStringList lines;
    const bool ok = SelfTestProbes::noOverlap(window(), m_classes, label, lines);
    writeLines(lines);
    return ok;
}

bool Run::oneTerminalPerContainer(const QString &label)
{
    QStringList lines;
    const bool ok = SelfTestProbes::oneTerminalPerContainer(window(), m_classes, label, lines);
    writeLines(lines);
    return ok;
}

bool Run::clipsIntact(const QString &label)
{
    QStringList lines;
    const bool ok = SelfTestProbes::clipsIntact(window(), m_classes, label, lines);
    writeLines(lines);
    return ok;
}

void Run::dumpContainers()
{
    QStringList lines;
    SelfTestProbes::dumpContainers(window(), m_classes, lines);
    writeLines(lines);
}

QString Run::statusText(const SessionStatus &status)
{
    // There is no default label, so a compiler can warn when a new status is added without a text
    // here.
    switch (status.value) {
    case SessionStatus::Case::failed:
        return QStringLiteral("failed(%1)").arg(status.exitCode);
    case SessionStatus::Case::ready:
        return QStringLiteral("ready");
    case SessionStatus::Case::working:
        return QStringLiteral("working");
    case SessionStatus::Case::waiting:
        return QStringLiteral("waiting");
    case SessionStatus::Case::idle:
        return QStringLiteral("idle");
    case SessionStatus::Case::done:
        return QStringLiteral("done");
    }
    return QString();
}

void Run::dumpSession(const Project &project, SessionController *session, const QString &label)
{
    const PaneNode t = tree(project);
    line(QStringLiteral("--- %1 ---").arg(label));
    line(QStringLiteral("leaves=%1 sessionsInLayout=%2 storeSessions=%3")
             .arg(t.leafIDs().size())
             .arg(t.contentIDs().size())
             .arg(m_store.sessions().size()));
    // Without a session the same two kinds of line are still printed with fixed values, so each
    // dump has the same shape.
    if (!session) {
        line(QStringLiteral("session.status=nil processAlive=false pid=0"));
        line(QStringLiteral("terminal.superview=nil window=false frame=(0.0, 0.0, 0.0, 0.0)"));
        return;
    }
    const SessionTerminalView *view = session->terminalView();
    // A session can exist without a view; its pid is then shown as 0 and its frame as an empty
    // rectangle.
    const qint64 pid = view ? qint64(view->processId()) : 0;
    line(QStringLiteral("session.status=%1 processAlive=%2 pid=%3")
             .arg(statusText(session->status()), processAlive(session) ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(pid));
    QWidget *parent = view ? view->parentWidget() : nullptr;
    line(QStringLiteral("terminal.superview=%1 window=%2 frame=%3")
             .arg(parent ? PaneProbe::shortClassName(parent) : QStringLiteral("nil"),
                  attached(session) ? QStringLiteral("true") : QStringLiteral("false"),
                  PaneProbe::rectText(view ? QRectF(view->geometry()) : QRectF())));
}

// ---- terms of the scenarios ----------------------------------------------------------------

QString Run::tempFolder(const QString &name)
{
    // enterProfile has set TMPDIR by the time a run starts, and QDir::tempPath follows it, so
    // these folders lie inside the temporary profile and are deleted with it.
    return QDir::tempPath() + QLatin1Char('/') + name;
}

bool Run::attached(const SessionController *session)
{
    const SessionTerminalView *view = session ? session->terminalView() : nullptr;
    // Having a parent is not enough: the top-level window that holds the view must be visible as
    // well.
    return view && view->parentWidget() && view->window()->isVisible();
}

bool Run::alive(const SessionController *session)
{
    if (!session)
        return false;
    // Judges by the session's status alone; failed and done fall to the default label.
    // processAlive adds the question to the operating system.
    switch (session->status().value) {
    case SessionStatus::Case::ready:
    case SessionStatus::Case::working:
    case SessionStatus::Case::waiting:
    case SessionStatus::Case::idle:
        return true;
    default:
        return false;
    }
}

bool Run::processAlive(const SessionController *session)
{
    if (!alive(session) || !session->terminalView())
        return false;
    const pid_t pid = session->terminalView()->processId();
    // Signal 0 delivers nothing and only asks whether the process can be signalled. The pid test
    // must come first, since kill gives 0 and negative numbers a different meaning: they address
    // groups of processes.
    return pid >= 1 && ::kill(pid, 0) == 0;
}

PaneNode Run::tree(const Project &project) const
{
    return m_store.activeTree(project.id);
}

std::optional<QUuid> Run::leafOf(const SessionController *session, const Project &project) const
{
    if (!session)
        return std::nullopt;
    return tree(project).leafID(session->id());
}

// Needs both halves: the project's layout names the session, and the store still knows it. A leaf
// that refers to a removed session does not count.
bool Run::shown(const SessionController *session, const Project &project) const
{
    if (!session)
        return false;
    for (const QUuid &id : tree(project).contentIDs())
        if (id == session->id() && m_store.session(id))
            return true;
    return false;
}

void Run::splitPane(const Project &project, const QUuid &leaf, PaneAxis axis)
{
    m_store.addTerminalSurface(project.id);
    // The tree is read after addTerminalSurface, so the split applies to the layout as that call
    // left it.
    m_store.setActiveTree(tree(project).splitting(leaf, axis), project.id);
    recordFeatureUse(QStringLiteral("split"));
    m_store.recordUsagePeaks();
    m_store.saveState();
}

void Run::closePane(const Project &project, const QUuid &leaf)
{
    m_store.removeLeaf(leaf, project);
}

void Run::setPendingPaneToEmptyLeaf(const Project &project)
{
    // With no empty leaf the pending pane is left as it was.
    if (const auto empty = tree(project).firstEmptyLeafID())
        m_store.setPendingPane(PendingPane{project.id, *empty});
}

// Takes no target pane; a caller that wants a certain one sets the pending pane beforehand.
SessionController *Run::startShell(const Project &project, const QString &title, const std::optional<QString> &command)
{
    return m_store.startSession(SessionKind::shell, project, command, title);
}

void Run::freshSinglePane()
{
    m_store.applyLayout(PaneNode::leaf(QUuid::createUuid()), m_project.id);
}

void Run::applyFractions(const Project &project, const QUuid &split, double a, double b)
{
    m_store.addTerminalSurface(project.id);
    const PaneNode updated = tree(project).updatingFractions(split, {a, b});
    // The new tree is stored only if the project has an active surface even after
    // addTerminalSurface.
    if (m_store.activeSurface(project.id))
        m_store.setActiveTree(updated, project.id);
}

void Run::setWindowFrame(const QRect &frame)
{
    QWidget *w = window();
    if (!w)
        return;
    // A maximised window keeps its size until it is restored.
    if (w->isMaximized() || w->isFullScreen())
        w->showNormal();
    w->setGeometry(frame);
    w->repaint();
}

void Run::zoomWindow()
{
    QWidget *w = window();
    if (!w)
        return;
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

// ---- the driver ------------------------------------------------------------------------------

revozev::Task<void> Run::run()
{
    // Gives the event loop two seconds to bring up the window before the first scenario touches
    // it.
    co_await wait(2.0);
    line(QStringLiteral("=== START ==="));
    try {
        co_await start();
        co_await scenarioA();
        co_await scenarioB();
        co_await scenarioC();
        co_await scenarioD();
        co_await scenarioE();
        co_await scenarioF();
        co_await scenarioH();
        co_await scenarioI();
        co_await scenarioJ();
        // The random walk comes after the scripted scenarios A to J, and only K follows it.
        co_await scenarioG();
        co_await scenarioK();
        co_await end();
    } catch (const Abort &abort) {
        line(QStringLiteral("ABORT: ") + abort.reason);
        // An abort leaves the projects open in the store, since end, which closes them, is not
        // reached.
        finish(kAborted);
    } catch (const revozev::TaskCancelled &) {
        line(QStringLiteral("ABORT: tâche annulée"));
        finish(kAborted);
    }
}

revozev::Task<void> Run::end()
{
    for (const std::optional<Project> &p : {std::optional<Project>(m_workspaceProject), std::optional<Project>(m_project),
                                            m_fuzzProject})
        if (p && m_store.project(p->id))
            m_store.closeAndRemoveProject(*p);
    line(QStringLiteral("=== END ==="));
    // The fuzz result is tested first because scenario G also reports through check: a failed walk
    // sets m_anyFailed too and would otherwise end as kCheckFailed.
    finish(!m_fuzzPassed ? kFuzzFailed : m_anyFailed ? kCheckFailed : kPassed);
    co_return;
}

void Run::finish(int status)
{
    // The first outcome wins; a later call changes neither the status nor calls quit again.
    if (m_ended)
        return;
    m_ended = true;
    g_exitStatus = status;
    if (m_hooks.quit)
        m_hooks.quit();
}

} // namespace kavrit::SelfTest
