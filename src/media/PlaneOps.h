#pragma once

extern "C" {
#include <libavutil/frame.h>
}

/// @brief The per-pixel work of a video frame, done on its 8-bit Y′CbCr 4:2:0 planes.
///
/// The dissolve and the shade are linear in the encoded values, so on the planes they give
/// the same result as on sRGB-encoded RGB without a colour round trip. Weights are
/// `PixelOps` weights.
namespace PlaneOps {

/// `picture` becomes (1 − t) × picture + t × `target`, sample by sample, t = weight / WeightOne.
void dissolve(AVFrame *picture, const AVFrame *target, int weight);

/// Darkens `picture` as a black layer of opacity weight / WeightOne laid over it would: luma
/// moves toward black (16 in limited range), chroma toward neutral (128).
void shade(AVFrame *picture, int weight);

} // namespace PlaneOps
