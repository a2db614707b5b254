#pragma once

#include <QString>

/// The description of the `E` (an `Error` type) that `action` throws, or "(no error)" when it
/// throws nothing; other exceptions pass through.
template<typename E, typename Action>
[[nodiscard]] QString errorTextOf(Action action)
{
    try {
        action();
    } catch (const E &error) {
        return error.description();
    }
    return QStringLiteral("(no error)");
}
