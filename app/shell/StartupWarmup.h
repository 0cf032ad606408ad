#pragma once

// Start-up work that shares nothing with what the main thread does meanwhile, run on a thread
// of its own (a std::jthread, joined before what needs its result):
//
//   std::jthread early(StartupWarmup::beforeApplication);
//   QApplication app(argc, argv);
//   early.join();
//   ... the style and the palette ...
//   std::jthread fonts(StartupWarmup::fontDatabase);
//   std::jthread bus(StartupWarmup::sessionBus);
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

} // namespace kavrit::StartupWarmup
