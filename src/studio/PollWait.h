#pragma once

#include "CancellationToken.h"

#include <QCoroTask>

#include <chrono>

/// @brief Waits `duration` on the boot-time clock, which keeps counting while the computer
/// sleeps, so that a wait spanning a suspend does not restart after it.
///
/// Ends at once with `CancelledError` when `token` is cancelled.
QCoro::Task<void> pollWait(std::chrono::milliseconds duration, CancellationToken token);
