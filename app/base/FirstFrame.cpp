/*
 * Keeps delayed work in one static State that the functions here share: arm opens the wait, after
 * fills the list, and markPainted, called directly or by arm's timer, empties it in order. State
 * has no lock, so the calls belong on one thread.
 */
#include "app/base/FirstFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace kavrit::FirstFrame {
namespace {

struct Pending {
    QPointer<QObject> context;
    std::function<void()> work;
};

struct State {
    bool waiting = false;
    std::vector<Pending> pending;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void arm(int fallbackMs)
{
    State &s = state();
    if (s.waiting)
        return;
    s.waiting = true;
    if (auto *app = QCoreApplication::instance())
        QTimer::singleShot(fallbackMs, app, [] { markPainted(); });
}

void markPainted()
{
    State &s = state();
    if (!s.waiting)
        return;
    // Cleared before the work runs, so a nested call to after sees no wait and does not push onto
    // a list.
    s.waiting = false;
    // Work queued by work that runs here runs at once, in order.
    std::vector<Pending> pending;
    pending.swap(s.pending);
    for (Pending &p : pending) {
        if (p.context)
            p.work();
    }
}

bool isWaiting() { return state().waiting; }

void after(QObject *context, std::function<void()> work)
{
    State &s = state();
    if (!s.waiting) {
        work();
        return;
    }
    s.pending.push_back({QPointer<QObject>(context), std::move(work)});
}

} // namespace kavrit::FirstFrame
