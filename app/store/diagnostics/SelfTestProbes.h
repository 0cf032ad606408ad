#pragma once

#include "app/store/diagnostics/DiagWatcher.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace kavrit::SelfTestProbes {

// The property a container answers with the frame it gives its child, when that is not its whole
// rectangle (a pane keeps a margin around its terminal); DERIVE compares against it.
inline constexpr char kContentFrameProperty[] = "contentFrame";

// A terminal container the window shows: its address text and its rectangle in the window.
struct Record {
    QString id;
    QRectF frame;
};

// The probes of the self-test over the terminal containers of `window` (null: no window).
// Each appends its "[selftest] " lines to `lines` and changes nothing. The walk enters hidden
// widgets too, so hidden containers are examined where a probe says so; other top-level
// windows are not part of the window.
std::vector<Record> visibleContainers(QWidget *window, const PaneProbe::Classes &classes, QStringList &lines);
// No two shown containers overlap by more than 1.0 in both directions.
bool noOverlap(QWidget *window, const PaneProbe::Classes &classes, const QString &label, QStringList &lines);
// Every container, hidden ones included, holds exactly one terminal view.
bool oneTerminalPerContainer(QWidget *window, const PaneProbe::Classes &classes, const QString &label,
                             QStringList &lines);
// No child is more than 1.0 wider or higher than its container (a widget always clips its
// children, so that half of the check holds by construction).
bool clipsIntact(QWidget *window, const PaneProbe::Classes &classes, const QString &label, QStringList &lines);
void dumpContainers(QWidget *window, const PaneProbe::Classes &classes, QStringList &lines);

} // namespace kavrit::SelfTestProbes
