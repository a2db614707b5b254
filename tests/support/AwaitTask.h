#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace detail {

template<typename T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *failure)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *failure = std::current_exception();
    }
}

inline QCoro::Task<void> captureOutcome(QCoro::Task<void> task, std::exception_ptr *failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
    }
}

} // namespace detail

/// Runs a coroutine to its end in a test and returns its result or rethrows its failure.
/// (QCoro::waitFor of this QCoro release never returns when the awaited task throws.)
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureOutcome(std::move(task), &failure));
    } else {
        QCoro::waitFor(detail::captureOutcome<T>(std::move(task), &result, &failure));
    }
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
