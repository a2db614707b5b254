#pragma once

#include "MediaFiles.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <type_traits>

class QIODevice;

namespace MediaJob {

/// Reads from `input`, writes the result to `output`; throws on failure.
using Work = std::function<void(QIODevice &input, QIODevice &output)>;

/// Runs `work` on `source` held in memory and returns what it wrote. Nothing touches the disk.
[[nodiscard]] QByteArray onBytes(const QByteArray &source, const Work &work);
/// Runs `work` from `files.source` into a temporary file beside `files.destination`, which
/// replaces the destination when `work` succeeds and is removed when it fails.
void onFiles(const MediaFiles &files, const Work &work);

/// Runs `job` on a worker thread. The future carries its result, or its exception unchanged
/// (`MakerError`, `Error`, `CancelledError`), so `co_await` rethrows what the job threw.
template<typename Job>
[[nodiscard]] auto start(Job job) -> QFuture<std::invoke_result_t<Job &>>
{
    using Result = std::invoke_result_t<Job &>;
    return QtConcurrent::run([job = std::move(job)](QPromise<Result> &promise) mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                job();
            else
                promise.addResult(job());
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace MediaJob
