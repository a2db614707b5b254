#pragma once

#include "ExportOptions.h"
#include "LogoArtwork.h"
#include "LoopExport.h"

#include <QByteArray>
#include <QSize>

#include <optional>

class QIODevice;

namespace LoopExport {

/// The most memory the held-back start of a loop may take as pictures (a second of 4K at
/// 30 fps fits). Past it the start is kept as the source's packets and decoded again for the
/// dissolve, so that an 8K 120 fps loop needs no more than a few pictures.
inline constexpr qint64 DefaultStartMemoryBudget = 512ll << 20;

/// Pictures decoded ahead of the encoder: enough to keep both busy through the encoder's bursts.
inline constexpr int DecodedAhead = 3;
/// The decoder's own threads. Decoding ahead already runs it beside the encoder; each further
/// frame thread holds pictures of its own for little gain (bench/README.md).
inline constexpr int DecoderThreads = 2;

struct RenderRequest
{
    /// Dissolve the end into the start (and drop the held-back start), or re-encode it all.
    bool looping = false;
    /// Laid over every frame, above the shade; placed once per render.
    std::optional<LogoArtwork> logo;
    double shade = 0;
    /// The encoder's preset; empty for `VideoWriter`'s default for the codec.
    QByteArray preset;
    /// Invalid: the source's own (upright, even) size. Otherwise every picture fills this shape,
    /// cropped about its centre, and the shade and the logo are laid on at this size.
    QSize size;
    VideoCodec codec = VideoCodec::H264;
    /// See `DefaultStartMemoryBudget`.
    qint64 startMemoryBudget = DefaultStartMemoryBudget;
};

/// HEVC's bit rate as a share of H.264's for about the same quality (bench/README.md).
inline constexpr int HevcBitRatePercent = 60;

/// The render itself, on the calling thread: the movie in `input` to an MP4 in `output`.
void render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
            const Progress &progress);

} // namespace LoopExport
