#include "app/platform/terminal/TerminalView.h"
#include "app/services/sessions/SessionController.h"
#include "app/services/sessions/SessionTerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// `cat` of a 50 MB build log in a real window, on a real pty: once in the bare terminal view
// and once inside a session, whose view runs the output hook (activity, scanner and every
// candidate prefilter switched on) and whose controller handles what the hook reports.
// Timed from the first output byte to the child's end, so the session's login shell start
// does not count; prints the median MB/s of each and their ratio.
//
//   bench_session_flood [RUNS]      (default 5; run under a display or xvfb-run)

using namespace kavrit;

namespace {

constexpr qsizetype kLogSize = 50 * 1024 * 1024;
constexpr int kColumns = 120;
constexpr int kRows = 40;

QByteArray buildLog()
{
    QByteArray out;
    out.reserve(kLogSize + 512);
    for (qint64 i = 0; out.size() < kLogSize; ++i) {
        switch (i % 8) {
        case 0: out += "[" + QByteArray::number(i % 997) + "/997] Building CXX object src/CMakeFiles/app.dir/module_" + QByteArray::number(i) + ".cpp.o\n"; break;
        case 1: out += "\x1b[1m/home/dev/src/app/module.cpp:" + QByteArray::number(i % 400) + ":12: \x1b[0;1;35mwarning: \x1b[0m\x1b[1munused variable 'tmp'\x1b[0m\n"; break;
        case 2: out += "   " + QByteArray::number(i % 400) + " |     int tmp = compute(value, other);\n"; break;
        case 3: out += "\x1b[32m✓\x1b[39m tests/parser.test.ts \x1b[2m(" + QByteArray::number(i % 90) + " tests)\x1b[22m \x1b[33m" + QByteArray::number(i % 700) + "ms\x1b[39m\n"; break;
        case 4: out += "GET /api/items?page=" + QByteArray::number(i % 50) + " 200 in 12ms\n"; break;
        case 5: out += "npm warn deprecated inflight@1.0.6: This module is not supported and leaks memory.\n"; break;
        case 6: out += "    at Object.<anonymous> (/home/dev/src/app/index.js:10:5)\n"; break;
        case 7: out += (i % 800 == 7) ? QByteArray("  ➜  Local:   http://localhost:5173/\n") : QByteArray("error: expected ';' after expression\n"); break;
        }
    }
    return out;
}

// The bare view, noting when its first output came.
class BareView : public platform::TerminalView {
public:
    QElapsedTimer sinceFirstByte;

protected:
    void outputHook(QByteArrayView bytes) override
    {
        if (!sinceFirstByte.isValid())
            sinceFirstByte.start();
        platform::TerminalView::outputHook(bytes);
    }
};

void sizeWindow(platform::TerminalView &view)
{
    const int bar = view.sizeHint().width() - 80 * view.cellSize().width();
    view.resize(kColumns * view.cellSize().width() + bar, kRows * view.cellSize().height());
    view.show();
}

double bareRun(const QString &log, const QFont &font)
{
    BareView view;
    view.setTerminalFont(font);
    sizeWindow(view);
    QEventLoop loop;
    double seconds = 0;
    QObject::connect(&view, &platform::TerminalView::processTerminated, &loop, [&] {
        seconds = view.sinceFirstByte.nsecsElapsed() / 1e9;
        loop.quit();
    });
    if (!view.startProcess(QStringLiteral("/bin/cat"), {log}, platform::TerminalView::defaultEnvironment(),
                           QDir::tempPath()))
        return 0;
    loop.exec();
    return seconds;
}

double sessionRun(const QString &log, const QString &folder)
{
    SessionLaunch launch;
    launch.kind = SessionKind::custom;
    launch.command = QStringLiteral("exec /bin/cat '") + log + QLatin1Char('\'');
    launch.workingDirectory = folder;
    launch.projectRoot = folder;
    SessionController session(launch);
    SessionTerminalView *view = session.terminalView();
    view->setPortCandidatesEnabled(true);
    view->setLimitCandidatesEnabled(true);
    view->setModelCandidatesEnabled(true);
    sizeWindow(*view);
    QElapsedTimer sinceFirstByte;
    QObject::connect(view, &SessionTerminalView::activity, view, [&] {
        if (!sinceFirstByte.isValid())
            sinceFirstByte.start();
    });
    QEventLoop loop;
    double seconds = 0;
    QObject::connect(view, &platform::TerminalView::processTerminated, &loop, [&] {
        seconds = sinceFirstByte.isValid() ? sinceFirstByte.nsecsElapsed() / 1e9 : 0;
        loop.quit();
    });
    session.start();
    loop.exec();
    session.terminate();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("build.log"));
    {
        QFile file(log);
        const QByteArray data = buildLog();
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(log));
            return 1;
        }
    }
    // The bare view draws with the session's font, so both paint the same cells.
    QFont font;
    {
        SessionLaunch launch;
        launch.kind = SessionKind::custom;
        font = SessionController(launch).terminalView()->terminalFont();
    }
    std::vector<double> bare;
    std::vector<double> inSession;
    // Alternated, so that both share the machine's moods.
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bareRun(log, font));
        inSession.push_back(sessionRun(log, dir.path()));
    }
    const double mb = double(kLogSize) / (1024.0 * 1024.0);
    const double bareRate = mb / median(bare);
    const double sessionRate = mb / median(inSession);
    std::printf("bare terminal view   %8.1f MiB/s\n", bareRate);
    std::printf("inside a session     %8.1f MiB/s\n", sessionRate);
    std::printf("session / bare       %8.3f   (median of %d runs, %d MiB, %dx%d)\n", sessionRate / bareRate, runs,
                int(mb), kColumns, kRows);
    return 0;
}
