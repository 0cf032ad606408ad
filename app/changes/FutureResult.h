#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <type_traits>
#include <utility>

namespace kavrit {

// Runs `done` with the future's result on the GUI thread, only while `context` lives. A Qt
// continuation bound to a context that is destroyed first asserts in this Qt version, and
// views and services here can go while git still runs.
template <typename T, typename Fn>
void whenReady(const QFuture<T> &future, QObject *context, Fn done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_void_v<T>)
            done();
        else
            done(watcher->result());
    });
    watcher->setFuture(future);
}

} // namespace kavrit
