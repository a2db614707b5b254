#pragma once

#include "MediaFiles.h"

#include <QByteArray>

#include <functional>

class QIODevice;

namespace MediaJob {

/// Reads from `input`, writes the result to `output`; throws on failure.
using Work = std::function<void(QIODevice &input, QIODevice &output)>;

/// Runs `work` on `source` held in memory and returns what it wrote. Nothing touches the disk.
[[nodiscard]] QByteArray onBytes(const QByteArray &source, const Work &work);
/// Runs `work` from `files.source` into a temporary file beside `files.destination`, which
/// replaces the destination when `work` succeeds and is removed when it fails.
void onFiles(const MediaFiles &files, const Work &work);

} // namespace MediaJob
