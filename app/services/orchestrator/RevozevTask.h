#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The orchestrator's operations wait for git and agent turns many times in a row and look the
// run up again after each wait; written as coroutines they read in the order they happen. A
// coroutine starts at once and runs on the GUI thread; each `co_await` of a future suspends it
// until the future ends and resumes it on the GUI thread through the owner's event loop. When
// the owner goes first, the waiting coroutine is unwound with `TaskCancelled` instead, so no
// frame is left behind and nothing touches the dead owner.
namespace kavrit::revozev {

struct TaskCancelled {};

template <typename T>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;

    std::suspend_never initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept
        {
            PromiseBase &promise = self.promise();
            if (promise.continuation)
                return promise.continuation;
            // Nobody awaits a detached task: it frees itself; a cancellation ends it quietly.
            if (promise.detached)
                self.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <typename U>
    void return_value(U &&v)
    {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

} // namespace detail

// A coroutine's result, awaited by another coroutine or dropped (the coroutine then runs on by
// itself to its end).
template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&) = delete;
    Task(const Task &) = delete;
    ~Task()
    {
        if (!m_handle)
            return;
        if (m_handle.done())
            m_handle.destroy();
        else
            m_handle.promise().detached = true;
    }

    bool await_ready() const noexcept { return m_handle.done(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { m_handle.promise().continuation = awaiting; }
    T await_resume()
    {
        auto &promise = m_handle.promise();
        if (promise.error)
            std::rethrow_exception(promise.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*promise.value);
    }

private:
    Handle m_handle;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// `co_await on(context, future)`: the future's result, back on the context's thread.
template <typename T>
class FutureAwaiter {
public:
    FutureAwaiter(QObject *context, QFuture<T> future) : m_context(context), m_future(std::move(future)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        if (!m_context) {
            m_cancelled = true;
            handle.resume();
            return;
        }
        auto *watcher = new QFutureWatcher<T>(m_context.data());
        // Resumed exactly once: when the future ends, or when the watcher goes with its owner.
        auto resumed = std::make_shared<bool>(false);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, handle, resumed] {
            *resumed = true;
            if constexpr (!std::is_void_v<T>) {
                if (m_future.resultCount() > 0)
                    m_value.emplace(m_future.result());
                else
                    m_cancelled = true;
            } else if (m_future.isCanceled()) {
                m_cancelled = true;
            }
            watcher->disconnect();
            watcher->deleteLater();
            handle.resume();
        });
        QObject::connect(watcher, &QObject::destroyed, [this, handle, resumed] {
            if (*resumed)
                return;
            *resumed = true;
            m_cancelled = true;
            handle.resume();
        });
        watcher->setFuture(m_future);
    }
    T await_resume()
    {
        if (m_cancelled)
            throw TaskCancelled{};
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_value);
    }

private:
    QPointer<QObject> m_context;
    QFuture<T> m_future;
    bool m_cancelled = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> m_value{};
};

template <typename T>
FutureAwaiter<T> on(QObject *context, QFuture<T> future)
{
    return FutureAwaiter<T>(context, std::move(future));
}

} // namespace kavrit::revozev
