#pragma once

#include <QSize>

/// The size of every still the program makes unless asked for 4K: a widescreen 16:9 picture.
inline constexpr QSize stillSize(1536, 864);
/// The 4K still, for models that take custom sizes.
inline constexpr QSize largeStillSize(3840, 2160);
