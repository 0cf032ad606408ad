#include "bench/BenchEnvironment.h"
#include "app/services/browser/BrowserEngine.h"
#include "app/services/chrome/Theme.h"
#include "app/platform/terminal/TerminalView.h"
#include "app/shell/KavritApp.h"
#include "app/store/AppStore.h"
#include "app/views/window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

// What the program costs while nobody uses it, each figure over a window of N seconds
// (default 30) after a few seconds of settling, in a child started afresh:
//
//   bench_idle [--seconds N] [--only window|day|browser]
//     idle window      the main window with one shell pane, nothing else: CPU of the
//                      program (its own threads), and paint events per second
//     visible page     the same window showing a browser tab with an animated page: CPU of
//                      the program plus its web engine processes
//     hidden page      the same page with its tab hidden behind the shell's tab
//     a day's profile  three projects, six live shells, a browser tab behind the shell's
//                      tab and a running dev server, with one shell pane in front
//
// The window is active and its shell pane's terminal has the focus, as the user left them
// (the caret blinks until it comes to rest).
//
// Run it under an X server (xvfb-run), on a release build.

using namespace kavrit;

namespace {

constexpr int settleMs = 3000;

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of every live descendant process (the web engine's renderer and GPU
// processes, the shell), read from /proc.
double descendantCpuSeconds()
{
    struct Proc {
        qint64 parent = 0;
        double cpu = 0;
    };
    QHash<qint64, Proc> procs;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may hold spaces: the fields start after its closing parenthesis.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        procs.insert(pid, {fields[1].toLongLong(), (fields[11].toDouble() + fields[12].toDouble()) / tick});
    }
    const qint64 self = ::getpid();
    double total = 0;
    for (auto it = procs.cbegin(); it != procs.cend(); ++it) {
        for (qint64 p = it.value().parent; p > 1; p = procs.value(p).parent) {
            if (p == self) {
                total += it.value().cpu;
                break;
            }
        }
    }
    return total;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    QHash<QByteArray, int> byClass;

    // The classes painted most, "Class×count".
    QString top(int count) const
    {
        QList<std::pair<int, QByteArray>> sorted;
        for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (const auto &[n, name] : sorted.mid(0, count))
            out << QString::fromLatin1(name) + u'\u00d7' + QString::number(n);
        return out.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++paints;
            ++byClass[watched->metaObject()->className()];
        }
        return false;
    }
};

// Waits `ms` with the event loop running.
void run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figure {
    double selfPercent = 0;
    double childrenPercent = 0;
    double paintsPerSecond = 0;
};

Figure measure(int seconds, PaintCounter &counter)
{
    // The walk over /proc for the children comes before the window, not inside it.
    const double children0 = descendantCpuSeconds();
    const double self0 = selfCpuSeconds();
    const int paints0 = counter.paints;
    QElapsedTimer wall;
    wall.start();
    run(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    return {100.0 * (selfCpuSeconds() - self0) / elapsed, 100.0 * (descendantCpuSeconds() - children0) / elapsed,
            double(counter.paints - paints0) / elapsed};
}

// Activates the window and focuses its first shown terminal, as the user's click would.
void focusTerminal(QWidget &window)
{
    window.activateWindow();
    for (int i = 0; i < 40 && !window.isActiveWindow(); ++i)
        run(50);
    for (auto *terminal : window.findChildren<platform::TerminalView *>()) {
        if (terminal->isVisible()) {
            terminal->setFocus();
            break;
        }
    }
}

// A page that animates all the time, as a live dashboard does: a CSS animation and a
// counter redrawn on every frame.
QString animatedPage()
{
    const QString html = QStringLiteral(
        "<html><body style='background:#fff'><div id=c style='font:40px sans-serif'></div>"
        "<div style='width:80px;height:80px;background:#c33;animation:s 1s linear infinite'></div>"
        "<style>@keyframes s{to{transform:rotate(360deg)}}</style>"
        "<script>let n=0;function f(){document.getElementById('c').textContent=n++;requestAnimationFrame(f)}f()</script>"
        "</body></html>");
    return QStringLiteral("data:text/html,") + QString::fromLatin1(QUrl::toPercentEncoding(html));
}

int runChild(const QString &mode, int seconds)
{
    int argc = 1;
    char name[] = "bench_idle";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrit"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavrit"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(ThemePalette::windowPalette());
    app.setQuitOnLastWindowClosed(false);
    QSettings().setValue(QStringLiteral("welcomeTourSeen"), 31);
    PaintCounter counter;
    app.installEventFilter(&counter);
    KavritApp kavrit;
    AppStore &store = kavrit.store();
    MainWindow &window = kavrit.mainWindow();
    kavrit.menuBarExtra();
    const Project project = store.addProject(QDir::homePath());
    store.select(project);
    store.startSession(SessionKind::shell, project, std::nullopt, QStringLiteral("Shell"));
    window.resize(1280, 800);
    window.show();
    const QUuid terminal = store.surfaces(project.id).front().id;
    if (mode == QLatin1String("window")) {
        run(settleMs);
        focusTerminal(window);
        counter.byClass.clear();
        const Figure idle = measure(seconds, counter);
        std::printf("idle window with one shell pane: %.2f %% of a core, %.1f paints/s (%s), web engine %s\n",
                    idle.selfPercent, idle.paintsPerSecond, qPrintable(counter.top(4)),
                    BrowserEngine::isLoaded() ? "loaded" : "not loaded");
        return 0;
    }
    if (mode == QLatin1String("day")) {
        // Two more projects with five shells between them; a static page in a tab behind
        // the shell's; a dev server listening in the front project.
        for (const auto &[name, shells] : {std::pair{"api", 3}, std::pair{"web", 2}}) {
            const QString folder = QDir::homePath() + u'/' + QLatin1String(name);
            QDir().mkpath(folder);
            const Project other = store.addProject(folder);
            for (int i = 0; i < shells; ++i)
                store.startSession(SessionKind::shell, other, std::nullopt, QString());
        }
        store.select(project);
        store.openSurface(SurfaceKind::browser, QStringLiteral("Docs"),
                          QStringLiteral("data:text/html,<h1>Docs</h1>"), project, false);
        QProcess server;
        server.setWorkingDirectory(QDir::homePath());
        server.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0")});
        server.waitForStarted();
        run(settleMs);
        store.activateSurface(terminal, project);
        focusTerminal(window);
        run(2 * settleMs);
        counter.byClass.clear();
        const Figure day = measure(seconds, counter);
        std::printf("a day's profile, one shell pane in front: %.2f %% of a core (its shells, server and web engine "
                    "%.2f), %.1f paints/s (%s)\n",
                    day.selfPercent, day.childrenPercent, day.paintsPerSecond, qPrintable(counter.top(4)));
        server.terminate();
        server.waitForFinished();
        return 0;
    }
    store.openSurface(SurfaceKind::browser, QStringLiteral("Browser"), animatedPage(), project, false);
    run(settleMs);
    const Figure visible = measure(seconds, counter);
    store.activateSurface(terminal, project);
    run(settleMs);
    const Figure hidden = measure(seconds, counter);
    std::printf("visible animated page: %.2f %% of a core (program %.2f, web engine processes %.2f)\n",
                visible.selfPercent + visible.childrenPercent, visible.selfPercent, visible.childrenPercent);
    std::printf("the same page hidden:  %.2f %% of a core (program %.2f, web engine processes %.2f)\n",
                hidden.selfPercent + hidden.childrenPercent, hidden.selfPercent, hidden.childrenPercent);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return runChild(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 30;
    if (const qsizetype i = args.indexOf(QStringLiteral("--seconds")); i >= 0 && i + 1 < args.size())
        seconds = std::max(1, args[i + 1].toInt());
    std::printf("CPU over %d s after %d s of settling\n", seconds, settleMs / 1000);
    std::fflush(stdout);
    QStringList modes{QStringLiteral("window"), QStringLiteral("day"), QStringLiteral("browser")};
    if (const qsizetype i = args.indexOf(QStringLiteral("--only")); i >= 0 && i + 1 < args.size())
        modes = {args[i + 1]};
    for (const QString &mode : std::as_const(modes)) {
        QTemporaryDir root;
        QDir().mkpath(root.path() + QStringLiteral("/data"));
        QProcess child;
        child.setProcessEnvironment(bench::isolatedEnvironment(root.path()));
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), mode, QString::number(seconds)});
        if (!child.waitForFinished(4 * (seconds + 10) * 1000))
            std::fprintf(stderr, "the %s child did not end\n", qPrintable(mode));
    }
    return 0;
}
