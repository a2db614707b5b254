#pragma once

#include "Error.h"

#include <QPointer>

/// @brief The one guard of a coroutine that belongs to a QObject.
///
/// The coroutine takes `const QPointer<T> self(this)` before it first suspends and calls
/// `throwIfGone(self)` after each `co_await`, before it touches `this` again: an object
/// destroyed meanwhile ends the coroutine as a cancellation, which touches nothing of it.
/// Each coroutine guards the object it belongs to, never its caller's, and the cancellation
/// token is no guard: it says whether the work is still wanted, not whether its owner lives.
/// Only the outermost coroutine of a fire-and-forget call, which has caught every failure
/// already and has nobody to throw to, ends with `if (!self) co_return;` instead.
template<typename T>
void throwIfGone(const QPointer<T> &self)
{
    if (!self)
        throw CancelledError();
}
