#include "app/platform/terminal/TerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTimer>

#include <cstdio>
#include <optional>

// A terminal view alone in a window, running a command: for measuring the view with
// programs made to run inside a terminal (bench/terminal-floods.sh runs the floods in it).
//
//   bench_terminal_window [--columns N] [--rows N] [--font FAMILY] [--font-size PT]
//                         [--interrupt-after MS] [--screenshot PNG] -- PROGRAM [ARGUMENT...]
//
// When the program ends, prints how many frames were painted while it ran and, with
// --interrupt-after, how long after a typed Ctrl+C its end came; with --screenshot, saves
// the view as it was then; exits with the program's code.

using namespace kavrit::platform;

namespace {

class CountingView : public TerminalView {
public:
    int frames = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        TerminalView::paintEvent(event);
        ++frames;
    }
};

int usage()
{
    std::fprintf(stderr, "usage: bench_terminal_window [--columns N] [--rows N] [--font FAMILY] [--font-size PT] "
                         "[--interrupt-after MS] [--screenshot PNG] -- PROGRAM [ARGUMENT...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int columns = 120;
    int rows = 40;
    QString family = QStringLiteral("DejaVu Sans Mono");
    double pointSize = 11;
    int interruptAfter = -1;
    QString screenshot;
    QStringList command;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--") ) {
            command = args.mid(i + 1);
            break;
        }
        if (!hasValue)
            return usage();
        if (a == QLatin1String("--columns"))
            columns = args[++i].toInt();
        else if (a == QLatin1String("--rows"))
            rows = args[++i].toInt();
        else if (a == QLatin1String("--font"))
            family = args[++i];
        else if (a == QLatin1String("--font-size"))
            pointSize = args[++i].toDouble();
        else if (a == QLatin1String("--interrupt-after"))
            interruptAfter = args[++i].toInt();
        else if (a == QLatin1String("--screenshot"))
            screenshot = args[++i];
        else
            return usage();
    }
    if (command.isEmpty() || columns < 2 || rows < 1)
        return usage();

    CountingView view;
    QFont font(family);
    font.setPointSizeF(pointSize);
    view.setTerminalFont(font);
    const int bar = view.sizeHint().width() - 80 * view.cellSize().width();
    view.resize(columns * view.cellSize().width() + bar, rows * view.cellSize().height());
    view.setWindowTitle(QStringLiteral("bench_terminal_window"));
    view.show();

    QElapsedTimer running;
    QElapsedTimer sinceInterrupt;
    std::optional<int> code;
    QObject::connect(&view, &TerminalView::processTerminated, &app, [&](std::optional<int> exitCode) {
        const double seconds = running.nsecsElapsed() / 1e9;
        std::printf("frames %d seconds %.3f fps %.1f\n", view.frames, seconds, seconds > 0 ? view.frames / seconds : 0);
        if (sinceInterrupt.isValid())
            std::printf("interrupt %.1f ms\n", sinceInterrupt.nsecsElapsed() / 1e6);
        std::fflush(stdout);
        if (!screenshot.isEmpty() && !view.grab().save(screenshot))
            std::fprintf(stderr, "cannot save %s\n", qPrintable(screenshot));
        code = exitCode;
        app.quit();
    });
    // Started once the window is up, so the child sees its final size.
    QTimer::singleShot(0, &view, [&] {
        running.start();
        if (!view.startProcess(command.first(), command.mid(1), TerminalView::defaultEnvironment(),
                               QDir::currentPath())) {
            std::fprintf(stderr, "cannot start: %s\n", qPrintable(view.processErrorString()));
            app.exit(127);
            return;
        }
        view.setFocus();
        if (interruptAfter >= 0) {
            QTimer::singleShot(interruptAfter, &view, [&] {
                sinceInterrupt.start();
                // Posted, as a key from the window system would be: it waits its turn.
                QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier,
                                                                 QStringLiteral("\x03")));
            });
        }
    });
    const int rc = app.exec();
    if (rc != 0)
        return rc;
    return code.value_or(1);
}
