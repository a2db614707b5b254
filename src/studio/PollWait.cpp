#include "PollWait.h"

#include <QObject>
#include <QTimer>

#include <QCoroTimer>

#include <time.h>

namespace {

std::chrono::nanoseconds bootTime()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Timers run on the monotonic clock, which stops during a suspend; re-check the boot-time
// clock at least this often so that a wake-up ends an overdue wait promptly.
constexpr std::chrono::milliseconds longestTick{1000};

} // namespace

QCoro::Task<void> pollWait(std::chrono::milliseconds duration, CancellationToken token)
{
    const auto deadline = bootTime() + duration;
    QTimer timer;
    timer.setSingleShot(true);
    QObject context;
    token.onCancel(&context, [&timer] { timer.start(0); });
    for (;;) {
        token.throwIfCancelled();
        const auto remaining = deadline - bootTime();
        if (remaining <= std::chrono::nanoseconds::zero())
            co_return;
        // Rounded up: a timer that fires a fraction of a millisecond early only costs a tick.
        timer.start(std::min(std::chrono::ceil<std::chrono::milliseconds>(remaining), longestTick));
        co_await timer;
    }
}
