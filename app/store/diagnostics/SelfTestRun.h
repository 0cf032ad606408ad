#pragma once

#include "app/store/diagnostics/DiagWatcher.h"
#include "app/store/diagnostics/SelfTest.h"
#include "app/services/orchestrator/RevozevTask.h"
#include "core/shell/SessionModels.h"
#include "core/workspace/PaneNode.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <coroutine>
#include <functional>
#include <optional>

class QWidget;

namespace kavrit {

class SessionController;

namespace SelfTest {

// A scenario that cannot find the pane it needs ends the run.
struct Abort {
    QString reason;
};

// One run: the scenarios A to K in order on the GUI thread, as one coroutine that suspends
// only in its waits and in the git and worktree work it awaits.
class Run : public QObject {
    Q_OBJECT
public:
    explicit Run(const Hooks &hooks, QObject *parent = nullptr);

    revozev::Task<void> run();

private:
    // Harness.
    void line(const QString &text);
    void check(const QString &label, bool ok);
    [[noreturn]] void abort(const QString &reason);
    struct Sleep {
        QObject *context;
        int ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}
    };
    Sleep wait(double seconds) { return Sleep{this, int(seconds * 1000.0)}; }
    // The scenario's wait, then, on a loaded machine, up to kSettleLimit more for what the next
    // check needs; a quick machine waits exactly the scenario's time.
    static constexpr double kSettleLimit = 10.0;
    revozev::Task<void> settle(double seconds, std::function<bool()> ready);
    // The two layout probes, writing nothing: a settle condition.
    bool layoutHealthy() const;
    QWidget *window() const;
    bool noOverlap(const QString &label);
    bool oneTerminalPerContainer(const QString &label);
    bool clipsIntact(const QString &label);
    void dumpContainers();
    void dumpSession(const Project &project, SessionController *session, const QString &label);
    void finish(int status);

    // Terms of the scenarios.
    static QString tempFolder(const QString &name);
    static bool attached(const SessionController *session);
    static bool alive(const SessionController *session);
    static bool processAlive(const SessionController *session);
    static QString statusText(const SessionStatus &status);
    PaneNode tree(const Project &project) const;
    std::optional<QUuid> leafOf(const SessionController *session, const Project &project) const;
    bool shown(const SessionController *session, const Project &project) const;
    void splitPane(const Project &project, const QUuid &leaf, PaneAxis axis);
    void closePane(const Project &project, const QUuid &leaf);
    void setPendingPaneToEmptyLeaf(const Project &project);
    SessionController *startShell(const Project &project, const QString &title,
                                  const std::optional<QString> &command = std::nullopt);
    void freshSinglePane();
    void applyFractions(const Project &project, const QUuid &split, double a, double b);
    void setWindowFrame(const QRect &frame);
    void zoomWindow();

    // Scenarios.
    revozev::Task<void> start();
    revozev::Task<void> scenarioA();
    revozev::Task<void> scenarioB();
    revozev::Task<void> scenarioC();
    revozev::Task<void> scenarioD();
    revozev::Task<void> scenarioE();
    revozev::Task<void> scenarioF();
    revozev::Task<void> scenarioH();
    revozev::Task<void> scenarioI();
    revozev::Task<void> scenarioJ();
    revozev::Task<void> scenarioG();
    revozev::Task<void> scenarioK();
    revozev::Task<void> end();

    Hooks m_hooks;
    AppStore &m_store;
    PaneProbe::Classes m_classes;
    bool m_anyFailed = false;
    bool m_fuzzPassed = true;
    bool m_ended = false;

    Project m_project;
    QPointer<SessionController> m_session;
    std::optional<Project> m_fuzzProject;
    std::optional<Project> m_workspaceProject;
};

} // namespace SelfTest
} // namespace kavrit
