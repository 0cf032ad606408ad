#pragma once

#include <QString>
#include <QStringList>

#include <stop_token>

class QThreadPool;

// Start-up work that shares nothing with what the main thread does meanwhile, run on a thread
// of its own (a std::jthread, joined before what needs its result):
//
//   std::jthread early(StartupWarmup::beforeApplication);
//   QApplication app(argc, argv);
//   early.join();
//   const WindowStart start(app);  // the rest, app/shell/Startup.h
namespace kavrit::StartupWarmup {

// While the QApplication is made: the font configuration, which must be current before the
// first font is looked up, and the English strings every lookup falls back to.
void beforeApplication();

// Once the QApplication has its style and palette, while the store and the window are made:
// the list of fonts and the fallbacks of the window's two families. Qt keeps both for every
// thread, under a lock, so the main thread finds them ready (or waits for the rest).
void fontDatabase();

// Once the QApplication exists: the session bus connection. The accessibility bridge asks for
// it (and waits for it) when the first widget announces a change, early in the window's
// construction; Qt keeps the one connection for every thread.
void sessionBus();

// Right after the QApplication exists: the icon glyphs the last start's first frame drew,
// listed in `list`, for the main thread to take when it paints them. The main thread never
// waits for them.
void firstFrameGlyphs(std::stop_token stop, const QString &list);

// Main thread, once the first frame is armed: notes the icon glyphs that frame draws and,
// once it is painted, lists them for the next start.
void noteFirstFrameGlyphs();

// Before the window is made, on a thread of `pool` (the caller goes on at once): removes what
// saves cut short by an earlier run left in `data` (stamped before `started`) and narrows the
// program's own folders to the user (an earlier version left them open to others). The data
// folder and the caches may hold many files.
void sweepLeftovers(QThreadPool &pool, const QStringList &ownFolders, const QString &data, qint64 started);

} // namespace kavrit::StartupWarmup
