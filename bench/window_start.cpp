#include "app/base/LoginEnv.h"
#include "app/chrome/Theme.h"
#include "app/sessions/SessionController.h"
#include "app/store/AppStore.h"
#include "app/workspace/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

// Start-up and memory of the main window, each child started afresh as a user would start
// the program:
//
//   bench_window_start [--rounds N]     start to the first painted window, the main window
//                                       over a saved workspace (3 projects, 12 surfaces, a
//                                       6-pane split) against a bare QWidget window
//   bench_window_start --memory         PSS of the idle main window with one shell pane,
//                                       and of a bare QWidget window beside it
//
// Run it under an X server (xvfb-run) for real painting. The figures are printed as
// medians with their ratio.

using namespace kavrit;

namespace {

// Prints once, when the watched window has been painted for the first time, then quits.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window) : m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // After this paint has reached the screen.
            QTimer::singleShot(0, qApp, [] {
                std::printf("painted\n");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_done = false;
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

void isolate(const QString &root)
{
    qputenv("HOME", root.toUtf8());
    qputenv("KAVRIT_DATA_DIR", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    QDir().mkpath(root + QStringLiteral("/data"));
}

// The saved workspace the main window starts over.
void writeWorkspace(const QString &root)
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
    // Six panes in the first project's terminal surface.
    const Project first = store.projects().first();
    PaneNode tree = PaneNode::grid();
    const auto leaves = tree.leafIDs();
    tree = tree.splitting(leaves[0], PaneAxis::horizontal).splitting(leaves[3], PaneAxis::horizontal);
    store.select(first);
    store.applyLayout(tree, first.id);
    store.flushState();
}

int runChild(const QString &mode)
{
    int argc = 1;
    char name[] = "bench_window_start";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (mode == QLatin1String("bare")) {
        QWidget window;
        window.resize(1280, 800);
        FirstPaint paint(&window);
        window.show();
        return app.exec();
    }
    if (mode == QLatin1String("bare-memory")) {
        QWidget window;
        window.resize(1280, 800);
        window.show();
        QTimer::singleShot(3000, &app, [] { printPss(); });
        return app.exec();
    }
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    AppStore store;
    MainWindow window(&store);
    if (mode == QLatin1String("main")) {
        FirstPaint paint(&window);
        window.show();
        return app.exec();
    }
    // memory: one shell pane, shown and left idle for a moment.
    const Project project = store.addProject(QDir::homePath());
    store.startSession(SessionKind::shell, project, std::nullopt, QStringLiteral("Shell"));
    window.show();
    QTimer::singleShot(3000, &app, [] { printPss(); });
    return app.exec();
}

double timedStart(const QString &self, const QString &mode, const QString &root)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("KAVRIT_DATA_DIR"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    // A sanitised build reports the system libraries' leaks at exit; they are not measured here.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    child.start(self, {QStringLiteral("--child"), mode});
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        if (child.canReadLine() && child.readLine().startsWith("painted"))
            break;
        child.waitForReadyRead(20000);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!child.waitForFinished(30000))
        std::fprintf(stderr, "%s child did not end: %s\n", qPrintable(mode), child.readAllStandardError().constData());
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavrit"));
    QTemporaryDir root;
    isolate(root.path());
    LoginEnv::setShellForTesting(QStringLiteral("/bin/false"));
    const QStringList args = app.arguments();
    const QString self = QCoreApplication::applicationFilePath();
    if (args.contains(QStringLiteral("--memory"))) {
        // A sanitised build adds the same shadow and runtime to both; the bare window shows
        // how much of the figure is that.
        const auto pss = [&self](const QString &mode) {
            QProcess child;
            child.start(self, {QStringLiteral("--child"), mode});
            child.waitForFinished(60000);
            return QString::fromLocal8Bit(child.readAllStandardOutput()).simplified();
        };
        std::printf("idle main window with one shell pane: %s; bare QWidget window: %s\n",
                    qPrintable(pss(QStringLiteral("memory"))), qPrintable(pss(QStringLiteral("bare-memory"))));
        return 0;
    }
    int rounds = 7;
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size())
        rounds = std::max(1, args[i + 1].toInt());
    writeWorkspace(root.path());
    std::vector<double> bare, main;
    timedStart(self, QStringLiteral("main"), root.path());   // warms the file cache
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(timedStart(self, QStringLiteral("bare"), root.path()));
        main.push_back(timedStart(self, QStringLiteral("main"), root.path()));
    }
    const double b = median(bare);
    const double m = median(main);
    std::printf("start to first paint, median of %d: bare QWidget %.1f ms, main window %.1f ms, ratio %.2f\n", rounds,
                b, m, m / b);
    return 0;
}
