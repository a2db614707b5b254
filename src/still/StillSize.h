#pragma once

#include <QSize>

/// The size of every still the program makes: a widescreen 16:9 picture.
inline constexpr QSize stillSize(1536, 864);
