#pragma once

#include <QString>

/// The first `count` user-perceived characters of `text`, never cutting inside one.
[[nodiscard]] QString firstGraphemes(const QString &text, qsizetype count);
