#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include <vector>

class QObject;
class QWidget;

namespace kavrit {

// Probes of the pane layout, on plain widget trees: terminal containers and terminal views are
// found by their class names through the meta-object system, so this folder needs no view.
namespace PaneProbe {

struct Classes {
    const char *container = "kavrit::TerminalContainerView";
    const char *terminal = "kavrit::platform::TerminalView";
};

struct Container {
    QWidget *widget = nullptr;
    QRectF inWindow;
};

// The containers shown in `window`, in walk order (last pushed child first, as a stack walks):
// hidden subtrees are not entered. `out` is cleared and refilled, keeping its storage.
void visibleContainers(QWidget *window, const Classes &classes, std::vector<Container> &out);
// Two rectangles overlap when their intersection is more than 1.0 wide and more than 1.0 high.
bool overlaps(const QRectF &a, const QRectF &b);
// Whether the containers break the layout: two overlap, one does not hold exactly one
// terminal view, or a terminal view does not fill its container exactly.
bool violated(const std::vector<Container> &containers, const Classes &classes);
// The dump of a violation: a header line, then each container, its direct children and up
// to eight ancestors.
QStringList describe(const std::vector<Container> &containers, const QString &when);

// The texts of the lines: a number in shortest round-trip form with at least one fractional
// digit, a rectangle as "(x, y, width, height)", a class name without its namespace, and an
// address as "0x" and 16 hexadecimal digits.
QString numberText(double v);
QString rectText(const QRectF &r);
QString shortClassName(const QObject *o);
QString addressText(const void *p);

} // namespace PaneProbe

// The diagnostics watcher: only when ZQ_DIAG is exactly "1", once a second it looks at the
// terminal panes of the main window and logs a layout violation to "kavrit-diag.log" in the
// per-user runtime folder, once each time the violation changes. The log stops growing at its cap.
namespace DiagWatcher {

inline constexpr qint64 kMaxLogBytes = 4 * 1024 * 1024;

void start();
bool isRunning();

// Appends text to the log without following a link at its name, unless the log would pass
// its cap. False when nothing was written.
bool appendToLog(const QByteArray &text);

// One pass's memory: the last violation written, so a lasting one is not written again.
class Watch {
public:
    explicit Watch(PaneProbe::Classes classes = {}) : m_classes(classes) {}
    // Looks at the window; true when a violation block was written.
    bool scan(QWidget *window);

private:
    PaneProbe::Classes m_classes;
    std::vector<PaneProbe::Container> m_containers;
    QString m_lastViolation;
};

} // namespace DiagWatcher

} // namespace kavrit
