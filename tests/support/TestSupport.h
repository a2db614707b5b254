#pragma once

#include <QString>

/// Path of a file under tests/data.
[[nodiscard]] QString testDataPath(const QString &name);
