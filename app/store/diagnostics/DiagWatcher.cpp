/*
 * Watches the layout of the main window's panes and logs when it breaks: containers must not
 * overlap, and each must hold exactly one terminal of its own size. With "ZQ_DIAG" set to 1, start
 * sets a one-second timer that calls Watch::scan. A scan collects the visible containers, tests
 * them and, on a violation, has describe turn them into text for appendToLog. Watch keeps the last
 * violation between scans, so one that lasts unchanged is written once.
 */
#include "app/store/diagnostics/DiagWatcher.h"

#include "app/services/chrome/WindowConfigurator.h"
#include "app/platform/PosixFile.h"
#include "app/platform/UserRuntimeDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrit {
namespace PaneProbe {
namespace {

constexpr int kMaxAncestors = 8;

} // namespace

QString numberText(double v)
{
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // Whole numbers get a decimal part, 12 becoming "12.0", while 0.5 and exponent forms stay as
    // they are. The test for 'n' leaves "nan" and "inf" alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(numberText(r.x()), numberText(r.y()), numberText(r.width()), numberText(r.height()));
}

QString shortClassName(const QObject *o)
{
    const QString name = QString::fromLatin1(o->metaObject()->className());
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? name : name.mid(colon + 2);
}

QString addressText(const void *p)
{
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(p), 16, 16, QLatin1Char('0'));
}

// Walks the widget tree with an explicit stack and gives each container's rectangle in the
// window's coordinates, so that containers with different parents can be compared. The window
// itself is never listed. A null or hidden window leaves `out` empty, which scan takes as no
// violation.
void visibleContainers(QWidget *window, const Classes &classes, std::vector<Container> &out)
{
    out.clear();
    if (!window || window->isHidden())
        return;
    // Kept between passes: a healthy pass allocates nothing.
    static thread_local std::vector<QWidget *> stack;
    // Clearing keeps the capacity gained in earlier passes.
    stack.clear();
    stack.push_back(window);
    while (!stack.empty()) {
        QWidget *w = stack.back();
        stack.pop_back();
        if (w != window && w->inherits(classes.container))
            out.push_back({w, QRectF(QPointF(w->mapTo(window, QPoint(0, 0))), QSizeF(w->size()))});
        for (QObject *child : w->children()) {
            if (!child->isWidgetType())
                continue;
            auto *cw = static_cast<QWidget *>(child);
            // A hidden widget hides all it holds; its own windows are not this window.
            if (!cw->isHidden() && !cw->isWindow())
                stack.push_back(cw);
        }
    }
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    // Up to one pixel of shared edge is tolerated. A pane 100 wide at x 0 and a neighbour at x 99
    // share 1 and pass; at x 98 they share 2 and overlap, if they also share more than 1 in
    // height.
    const QRectF i = a.intersected(b);
    return i.width() > 1.0 && i.height() > 1.0;
}

bool violated(const std::vector<Container> &containers, const Classes &classes)
{
    for (size_t i = 0; i < containers.size(); ++i)
        for (size_t j = i + 1; j < containers.size(); ++j)
            if (overlaps(containers[i].inWindow, containers[j].inWindow))
                return true;
    for (const Container &c : containers) {
        int terminals = 0;
        // Only direct children count, and hidden terminals count too. Sizes are compared but
        // positions are not.
        for (QObject *child : c.widget->children()) {
            if (!child->isWidgetType() || !child->inherits(classes.terminal))
                continue;
            ++terminals;
            const QSize size = static_cast<QWidget *>(child)->size();
            if (size != c.widget->size())
                return true;
        }
        if (terminals != 1)
            return true;
    }
    return false;
}

// `when` appears in the first line only; scan relies on this when it drops that line to compare
// two violations.
QStringList describe(const std::vector<Container> &containers, const QString &when)
{
    QStringList lines;
    lines << QStringLiteral("--- VIOLATION %1 : %2 conteneurs ---").arg(when).arg(containers.size());
    for (const Container &c : containers) {
        // A widget always clips what it holds to its bounds.
        lines << QStringLiteral("container %1 inWindow=%2 masksToBounds=Optional(true)")
                     .arg(addressText(c.widget), rectText(c.inWindow));
        for (QObject *child : c.widget->children())
            if (child->isWidgetType())
                lines << QStringLiteral("  sub %1 frame=%2")
                             .arg(shortClassName(child), rectText(QRectF(static_cast<QWidget *>(child)->geometry())));
        int level = 0;
        // Frames up the chain are relative to each widget's own parent, unlike inWindow above.
        // Opacity is read from windows only; other widgets are written as 1.0.
        for (QWidget *up = c.widget->parentWidget(); up && level < kMaxAncestors; up = up->parentWidget()) {
            ++level;
            lines << QStringLiteral("  up%1 %2 frame=%3 hidden=%4 alpha=%5")
                         .arg(level)
                         .arg(shortClassName(up), rectText(QRectF(up->geometry())),
                              up->isHidden() ? QStringLiteral("true") : QStringLiteral("false"),
                              numberText(up->isWindow() ? up->windowOpacity() : 1.0));
        }
    }
    return lines;
}

} // namespace PaneProbe

namespace DiagWatcher {
namespace {

QTimer *timer = nullptr;
const QString kLogName = QStringLiteral("kavrit-diag.log");

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

bool appendToLog(const QByteArray &text)
{
    const int fd = platform::UserRuntimeDir::openForAppend(kLogName, true);
    if (fd < 0)
        return false;
    struct stat st = {};
    // Only a plain file of ours, and only while it stays under the cap.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size + text.size() > kMaxLogBytes) {
        ::close(fd);
        return false;
    }
    return platform::writeAllAndClose(fd, text);
}

bool isRunning()
{
    return timer != nullptr;
}

// True only when a new violation was written; a healthy layout, a repeated violation and a failed
// write all give false.
bool Watch::scan(QWidget *window)
{
    PaneProbe::visibleContainers(window, m_classes, m_containers);
    if (m_containers.empty() || !PaneProbe::violated(m_containers, m_classes)) {
        // Forgotten after a healthy pass, so the same violation is logged again if it comes back.
        m_lastViolation.clear();
        return false;
    }
    // The same violation as last time is not written again; the time stamp is not part of it.
    const QStringList block = PaneProbe::describe(m_containers, QString());
    // Addresses and frames remain in the compared text, so a pane that moves while still in
    // violation makes a new entry.
    const QString violation = block.mid(1).join(QLatin1Char('\n'));
    if (violation == m_lastViolation)
        return false;
    // Set before the write: a block the log refuses is not tried again while the violation stays
    // the same.
    m_lastViolation = violation;
    QStringList lines = PaneProbe::describe(m_containers, now());
    return appendToLog((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void start()
{
    // The application object must exist first, since it becomes the timer's parent. A second call
    // finds the timer and does nothing.
    if (qEnvironmentVariable("ZQ_DIAG") != QLatin1String("1") || timer || !QCoreApplication::instance())
        return;
    appendToLog((QStringLiteral("=== DiagWatcher démarré ") + now() + QStringLiteral(" ===\n")).toUtf8());
    timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(1000);
    // Static, so the remembered violation outlives this call and the timer's lambda can use it
    // without a capture.
    static Watch watch;
    // The main window is looked up on each tick, so the watch can start before there is one.
    QObject::connect(timer, &QTimer::timeout, [] { watch.scan(WindowConfigurator::mainWindow()); });
    timer->start();
}

} // namespace DiagWatcher
} // namespace kavrit
