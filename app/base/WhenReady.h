#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

namespace kavrit {

namespace detail {
template <typename T, typename F>
struct WhenReadyResult {
    using type = std::invoke_result_t<F &, const T &>;
};
template <typename F>
struct WhenReadyResult<void, F> {
    using type = std::invoke_result_t<F &>;
};
} // namespace detail

// Runs `fn` with the future's result on the thread of `context` (the GUI thread, which calls
// this), only while `context` lives, and answers with a future of what `fn` returns. A context
// (or the application) that goes before the work ends is no fault: `fn` is dropped and the
// returned future ends cancelled; so does it for a future cancelled or failed.
//
// A watcher, not QFuture::then: in this Qt version a continuation attached while another
// thread finishes the future can run twice (the second time on a moved-from promise), and
// then(context, ...) asserts when the context goes first.
template <typename T, typename F>
auto whenReady(QFuture<T> future, QObject *context, F fn)
{
    using R = typename detail::WhenReadyResult<T, F>::type;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    // Finished once: a second finish would run what the caller attached to `result` again.
    // Without an answer it ends cancelled, so that what follows it does not run either.
    const auto finish = [promise](bool answered) {
        if (promise->future().isFinished())
            return;
        if (!answered)
            promise->future().cancel();
        promise->finish();
    };
    if (!context) {
        finish(false);
        return result;
    }
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, promise, finish, fn = std::move(fn)]() mutable {
                         const QFuture<T> done = watcher->future();
                         watcher->disconnect();
                         watcher->deleteLater();
                         bool answered = false;
                         if constexpr (std::is_void_v<T>)
                             answered = !done.isCanceled();
                         else
                             answered = done.resultCount() > 0;
                         if (answered) {
                             if constexpr (std::is_void_v<T> && std::is_void_v<R>)
                                 fn();
                             else if constexpr (std::is_void_v<T>)
                                 promise->addResult(fn());
                             else if constexpr (std::is_void_v<R>)
                                 fn(done.result());
                             else
                                 promise->addResult(fn(done.result()));
                         }
                         finish(answered);
                     });
    // Gone with its context before the future ended.
    QObject::connect(watcher, &QObject::destroyed, [finish] { finish(false); });
    watcher->setFuture(future);
    return result;
}

} // namespace kavrit
