#pragma once

#include <QImage>
#include <QSize>
#include <QString>

/// @brief A still from a movie to stand for it in a list: the picture about one second in
/// (the last one for a shorter movie), upright and scaled down to cover `bounds`.
///
/// Reads at most a few seconds of the movie and decodes on the calling thread; call it off
/// the GUI thread. A file that is not a readable movie gives a null image, never an error.
namespace PosterFrame {

[[nodiscard]] QImage read(const QString &path, QSize bounds);

} // namespace PosterFrame
