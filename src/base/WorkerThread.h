#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>

/// @brief Runs `work` on `pool`; the future carries its result or its exception
/// unchanged (plain QtConcurrent::run would turn a non-QException into QUnhandledException).
template<typename Work>
auto runOnWorker(QThreadPool *pool, Work work) -> QFuture<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    return QtConcurrent::run(pool, [work = std::move(work)](QPromise<Result> &promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                promise.addResult(work());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

/// What the owner of `pool` does before its other parts go: the jobs not yet started are
/// dropped and the running ones waited for, so none outlives what it reads or reports to.
inline void stopWorkers(QThreadPool &pool)
{
    pool.clear();
    pool.waitForDone();
}
