#include "bench/BenchEnvironment.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/platform/SessionBus.h"
#include "app/services/sessions/SessionController.h"
#include "app/shell/KavritApp.h"
#include "app/shell/Startup.h"
#include "app/shell/StartupWarmup.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"

#include "app/base/FirstFrame.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

// Start-up and memory of the main window, each child started afresh as a user would start
// the program:
//
//   bench_window_start [--rounds N]     start to the first painted window: the main window
//                                       over a saved workspace (3 projects, 12 surfaces, a
//                                       6-pane split of live shells), without a browser
//                                       tab, with one in the background and with one shown,
//                                       against bench_baseline_window, a separate minimal
//                                       Qt Widgets program with a window of the same size
//                                       (and one of 1280 x 800); peak memory beside each
//   bench_window_start --memory         PSS of the idle main window with one shell pane,
//                                       and of the baseline window beside it
//
// Run it under an X server (xvfb-run) for real painting. The figures are medians.

using namespace kavrit;

namespace {

constexpr int paneCount = 6;

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void report(const char *what)
{
    std::printf("%s %ld\n", what, statusKb("VmHWM:"));
    std::fflush(stdout);
}

// Reports the first paint of the window, then the first paint after the restored shells of
// the shown project all run (the frame the user sees complete), then quits.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *window, AppStore *store) : m_window(window), m_store(store)
    {
        window->installEventFilter(this);
        if (m_store) {
            m_poll.setInterval(2);
            connect(&m_poll, &QTimer::timeout, this, [this] {
                if (liveShells() < paneCount)
                    return;
                m_poll.stop();
                m_shellsLive = true;
                m_window->update();
            });
            m_poll.start();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::Paint)
            return false;
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, [this] {
                report("painted");
                if (!m_store)
                    QCoreApplication::exit(0);
            });
        } else if (m_shellsLive && !m_complete) {
            m_complete = true;
            QTimer::singleShot(0, qApp, [] {
                report("complete");
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    int liveShells() const
    {
        int live = 0;
        for (SessionController *s : m_store->sessions())
            live += s->isLive() ? 1 : 0;
        return live;
    }

    QWidget *m_window;
    AppStore *m_store;
    QTimer m_poll;
    bool m_painted = false;
    bool m_shellsLive = false;
    bool m_complete = false;
};

// Prints the process's proportional set size in kB, then quits.
void printPss()
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                std::printf("%s\n", line.simplified().constData());
        }
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

// The saved workspace the main window starts over: 3 projects of 4 tabs each, six live
// shells in a split of the first project's terminal tab; `browser` adds a browser pane to
// the first project, beside the shells ("shown") or in the pane of its second tab
// ("background").
void writeWorkspace(const QString &root, const QString &browser)
{
    AppStore::Options options;
    options.stateFilePath = root + QStringLiteral("/data/state.json");
    AppStore store(options);
    for (int p = 0; p < 3; ++p) {
        const QString folder = root + QStringLiteral("/project-%1").arg(p);
        QDir().mkpath(folder);
        const Project project = store.addProject(folder);
        store.setSelectedProjectID(project.id);
        store.addTerminalSurface(project.id);
        for (int s = 0; s < 3; ++s)
            store.openWorkspaceSurface(project.id, QStringLiteral("Workspace %1").arg(s + 2), std::nullopt);
    }
    const Project first = store.projects().first();
    store.select(first);
    const QUuid terminal = store.surfaces(first.id).front().id;
    // Six panes in the first project's terminal surface, each with a shell.
    store.activateSurface(terminal, first);
    PaneNode tree = PaneNode::grid();
    const auto leaves = tree.leafIDs();
    tree = tree.splitting(leaves[0], PaneAxis::horizontal).splitting(leaves[3], PaneAxis::horizontal);
    store.applyLayout(tree, first.id);
    for (int i = 0; i < paneCount; ++i)
        store.startSession(SessionKind::shell, first, std::nullopt, QStringLiteral("Shell %1").arg(i + 1));
    // A browser in a pane as the program places one: in the shown tab's split, or in the
    // pane of another tab.
    if (browser != QLatin1String("none")) {
        const QUuid host = browser == QLatin1String("shown") ? terminal : store.surfaces(first.id).at(1).id;
        store.openBrowserTab(host, QStringLiteral("data:text/html,%3Cp%3Ebench%3C/p%3E"), first.id);
    }
    store.activateSurface(terminal, first);
    store.flushState();
    for (SessionController *s : store.sessions())
        s->terminate();
}

int runChild(const QStringList &args)
{
    const QString mode = args.value(0);
    int argc = 1;
    char name[] = "bench_window_start";
    char *argv[] = {name, nullptr};
    // As the program starts: no library may launch a session bus.
    platform::SessionBus::preventAutolaunch();
    // Named before the application, as the program does: the cache folder follows the name.
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavrit"));
    std::jthread early(StartupWarmup::beforeApplication);
    QApplication app(argc, argv);
    early.join();
    if (mode == QLatin1String("write")) {
        // The tour seen, as after the first start: the settings are the workspace's, not start-up work.
        QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
        writeWorkspace(args.value(1), args.value(2));
        return 0;
    }
    // What the program does before its window, through the program's own start.
    const WindowStart start(app);
    KavritApp kavrit;
    AppStore &store = kavrit.store();
    MainWindow &window = kavrit.mainWindow();
    FirstFrame::after(&kavrit, [&kavrit] { kavrit.menuBarExtra(); });
    if (mode == QLatin1String("main") || mode == QLatin1String("first")) {
        // "first" ends at the first paint: the run to profile.
        FirstPaint paint(&window, mode == QLatin1String("main") ? &store : nullptr);
        window.show();
        const int rc = app.exec();
        std::printf("engine %s\n", BrowserEngine::isLoaded() ? "loaded" : "not loaded");
        return rc;
    }
    // memory: one shell pane, shown and left idle for a moment.
    const Project project = store.addProject(QDir::homePath());
    store.startSession(SessionKind::shell, project, std::nullopt, QStringLiteral("Shell"));
    window.show();
    QTimer::singleShot(3000, &app, [] { printPss(); });
    return app.exec();
}

struct Start {
    double paintedMs = 0;
    double completeMs = 0;
    long peakKb = 0;
    bool engine = false;
};

Start timedStart(const QString &program, const QStringList &arguments, const QString &root)
{
    // The X server may still be tearing down the last run's window and backing store: each
    // run starts once that has settled, so no run pays for the one before it.
    QThread::msleep(300);
    QProcess child;
    child.setProcessEnvironment(bench::isolatedEnvironment(root));
    Start start;
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0)) {
        while (child.canReadLine()) {
            const QList<QByteArray> words = child.readLine().simplified().split(' ');
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            if (words.value(0) == "painted") {
                start.paintedMs = start.completeMs = ms;
                start.peakKb = words.value(1).toLong();
            } else if (words.value(0) == "complete") {
                start.completeMs = ms;
                start.peakKb = words.value(1).toLong();
            } else if (words.value(0) == "engine") {
                start.engine = words.value(1) == "loaded";
            }
        }
        if (child.state() == QProcess::NotRunning && !child.canReadLine())
            break;
        child.waitForReadyRead(1000);
    }
    if (child.state() != QProcess::NotRunning) {
        std::fprintf(stderr, "%s did not end in time\n", qPrintable(program));
        child.kill();
        child.waitForFinished(5000);
    }
    return start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Series {
    std::vector<double> painted, complete, peak;
    bool engine = false;
    void add(const Start &s)
    {
        painted.push_back(s.paintedMs);
        complete.push_back(s.completeMs);
        peak.push_back(double(s.peakKb) / 1024.0);
        engine = engine || s.engine;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return runChild(args);
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString self = QCoreApplication::applicationFilePath();
    const QString baseline = QStringLiteral(BASELINE_WINDOW);
    if (args.contains(QStringLiteral("--memory"))) {
        QTemporaryDir root;
        const auto pss = [&](const QString &program, const QStringList &arguments) {
            QProcess child;
            child.setProcessEnvironment(bench::isolatedEnvironment(root.path()));
            child.start(program, arguments);
            child.waitForFinished(60000);
            return QString::fromLocal8Bit(child.readAllStandardOutput()).simplified();
        };
        std::printf("idle main window with one shell pane: %s; baseline window (peak at first paint): %s\n",
                    qPrintable(pss(self, {QStringLiteral("--child"), QStringLiteral("memory")})),
                    qPrintable(pss(baseline, {})));
        return 0;
    }
    int rounds = 7;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size())
        rounds = std::max(1, args[i + 1].toInt());

    const QStringList variants = {QStringLiteral("none"), QStringLiteral("background"), QStringLiteral("shown")};
    std::vector<QTemporaryDir *> roots;
    for (const QString &variant : variants) {
        auto *root = new QTemporaryDir;
        QDir().mkpath(root->path() + QStringLiteral("/data"));
        QProcess writer;
        QProcessEnvironment env = bench::isolatedEnvironment(root->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writer.setProcessEnvironment(env);
        writer.start(self, {QStringLiteral("--child"), QStringLiteral("write"), root->path(), variant});
        writer.waitForFinished(60000);
        roots.push_back(root);
    }
    const QStringList mainArgs = {QStringLiteral("--child"), QStringLiteral("main")};
    timedStart(self, mainArgs, roots[0]->path());  // warms the file cache
    timedStart(baseline, {}, roots[0]->path());
    Series base, small;
    std::vector<Series> main(size_t(variants.size()));
    for (int i = 0; i < rounds; ++i) {
        small.add(timedStart(baseline, {}, roots[0]->path()));
        base.add(timedStart(baseline, {QStringLiteral("--fill")}, roots[0]->path()));
        for (qsizetype v = 0; v < variants.size(); ++v)
            main[v].add(timedStart(self, mainArgs, roots[v]->path()));
    }
    // The ratios are against the baseline window of the main window's size: the screen's
    // available area, which the main window takes on a first start.
    const double b = median(base.painted);
    std::printf("start to first paint, median of %d runs\n", rounds);
    std::printf("  baseline (separate minimal Qt Widgets program), window of the screen's available area: %.1f ms, "
                "peak %.1f MiB\n",
                b, median(base.peak));
    std::printf("  baseline, window of 1280 x 800: %.1f ms, peak %.1f MiB\n", median(small.painted), median(small.peak));
    const char *labels[] = {"no browser tab", "browser tab in the background", "browser tab shown"};
    for (qsizetype v = 0; v < variants.size(); ++v) {
        const double m = median(main[v].painted);
        const double c = median(main[v].complete);
        std::printf("  main window, %s: first paint %.1f ms (ratio %.2f), six shells live and painted %.1f ms "
                    "(ratio %.2f), peak %.1f MiB, web engine %s\n",
                    labels[v], m, m / b, c, c / b, median(main[v].peak),
                    main[v].engine ? "loaded" : "not loaded");
    }
    for (QTemporaryDir *root : roots)
        delete root;
    return 0;
}
