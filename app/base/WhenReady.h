#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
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

// Runs `fn` with the future's result on the thread of `context` (the GUI thread), only while
// `context` lives, and answers with a future of what `fn` returns. Unlike
// QFuture::then(context, ...), which asserts in this Qt version when the context goes first, a
// context (or the application) that goes before the work ends is no fault: the continuation
// is dropped and the returned future ends cancelled.
template <typename T, typename F>
auto whenReady(QFuture<T> future, QObject *context, F fn)
{
    using R = typename detail::WhenReadyResult<T, F>::type;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    QPointer<QObject> guard(context);
    auto deliver = [guard, promise](auto call) {
        QObject *target = guard.data();
        // An event for an object that is deleted first is dropped with it, and so is the promise.
        if (!target || !QMetaObject::invokeMethod(target, std::move(call), Qt::QueuedConnection))
            promise->finish();
    };
    if constexpr (std::is_void_v<T>) {
        future.then([deliver, promise, fn = std::move(fn)]() mutable {
            deliver([promise, fn = std::move(fn)]() mutable {
                if constexpr (std::is_void_v<R>)
                    fn();
                else
                    promise->addResult(fn());
                promise->finish();
            });
        });
    } else {
        future.then([deliver, promise, fn = std::move(fn)](const T &value) mutable {
            deliver([promise, fn = std::move(fn), value]() mutable {
                if constexpr (std::is_void_v<R>)
                    fn(value);
                else
                    promise->addResult(fn(value));
                promise->finish();
            });
        });
    }
    return result;
}

} // namespace kavrit
