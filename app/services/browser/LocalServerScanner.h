#pragma once

#include "core/browser/ServerScan.h"

#include <QList>
#include <QString>

namespace kavrit {

// The processes listening on local TCP ports, with their command lines and working
// folders: from the kernel's socket diagnostics (or /proc's socket tables) and /proc, or
// through lsof and ps where /proc has no socket tables. Blocking; the dev-server monitor runs
// it off the main thread every few seconds, so a scan that finds the same listeners as the
// last one does not walk the processes again.
namespace LocalServerScanner {

QList<LocalServer> scan();
QList<LocalServer> scanProc(const QString &procRoot = QStringLiteral("/proc"));
QList<LocalServer> scanWithLsof();

} // namespace LocalServerScanner
} // namespace kavrit
