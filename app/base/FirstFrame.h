#pragma once

#include <QObject>

#include <functional>

namespace kavrit::FirstFrame {

// Work that need not be in the main window's first frame (network fetches, tool probes,
// bus queries, the first restored session) waits until that frame is painted, so the
// window comes up sooner. Only a program that will paint such a frame arms the wait; then
// `markPainted` releases it, or `fallbackMs` after arming if no frame comes (a start
// without a window). Unarmed, `after` runs its work at once, as a service built alone
// (in a test) expects.
void arm(int fallbackMs = 3000);
void markPainted();
bool isWaiting();

// Runs `work` now when nothing waits, else once the first frame is painted, unless
// `context` is gone by then.
void after(QObject *context, std::function<void()> work);

} // namespace kavrit::FirstFrame
