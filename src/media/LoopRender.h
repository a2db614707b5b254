#pragma once

#include "LogoArtwork.h"
#include "LoopExport.h"

#include <QByteArray>

#include <optional>

class QIODevice;

namespace LoopExport {

struct RenderRequest
{
    /// Dissolve the end into the start (and drop the held-back start), or re-encode it all.
    bool looping = false;
    /// Laid over every frame, above the shade; placed once per render.
    std::optional<LogoArtwork> logo;
    double shade = 0;
    /// The x264 preset; empty for `VideoWriter::DefaultPreset`.
    QByteArray preset;
};

/// The render itself, on the calling thread: the movie in `input` to an MP4 in `output`.
void render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
            const Progress &progress);

} // namespace LoopExport
