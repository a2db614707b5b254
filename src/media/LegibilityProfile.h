#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

/// @brief How readable white lyrics are on a library item, for any shade: per frame, the
/// luminance of the bright end of the background under the lyrics.
///
/// Each frame keeps one number, the relative luminance (WCAG 2, linear light) that
/// `percentile` of the lyrics area's pixels do not exceed, before any shade. The shade scales
/// every sRGB-encoded channel by (1 − opacity), which keeps the pixels' order, so the same
/// pixel stays at the percentile whatever the shade, and its shaded luminance follows by
/// arithmetic (`shadedLuminance`); no frame is decoded again when the shade changes.
struct LegibilityProfile
{
    /// Bright spots behind letters are what hurt, so a high percentile rather than the mean;
    /// the 95th and not the maximum, so that a few specular pixels or compression noise
    /// (under 5 % of the area, smaller than a word) do not condemn a frame.
    static constexpr double percentile = 0.95;
    /// WCAG AA for body text; projection in a lit room loses contrast, so the stricter figure.
    static constexpr double defaultTarget = 4.5;
    /// The granularity of a suggested shade.
    static constexpr double shadeStep = 0.01;

    struct Frame
    {
        /// Relative luminance at the percentile, unshaded, 0 … 1.
        float luminance = 0;
        /// Presentation time from the start of the item.
        double seconds = 0;
    };

    /// In presentation order; one for a still.
    std::vector<Frame> frames;
    bool moving = false;

    struct Worst
    {
        double ratio = 21;
        double seconds = 0;
        int frame = -1;
    };

    /// The least readable frame at `shade` (an amount as the exports take it).
    [[nodiscard]] Worst worst(double shade) const;
    /// The smallest shade, in steps of `shadeStep`, at which every frame reaches `target`;
    /// none when even the strongest shade does not.
    [[nodiscard]] std::optional<double> shadeFor(double target) const;

    /// Compact bytes for the analysis cache, and back; none for bytes that are not one.
    [[nodiscard]] QByteArray serialized() const;
    [[nodiscard]] static std::optional<LegibilityProfile> fromSerialized(const QByteArray &bytes);
};

/// The measure's arithmetic and geometry, shared by the analysis, the window and the tool.
namespace LegibilityMeasure {

/// WCAG 2 contrast of white text on a background of relative luminance `luminance`.
[[nodiscard]] double contrastWithWhite(double luminance);
/// Relative luminance of a pixel of unshaded luminance `luminance` under a black layer of
/// `opacity`, composited on sRGB-encoded values as the exports do.
[[nodiscard]] double shadedLuminance(double luminance, double opacity);
/// sRGB decoding of an encoded value 0 … 1.
[[nodiscard]] double linear(double encoded);
/// sRGB encoding of a linear value 0 … 1.
[[nodiscard]] double encoded(double linear);

/// The pixels of a picture of `size` under the preview's lyrics: the preview frame inset as
/// the lyrics are inset, with the picture fitted into the frame as the preview fits it.
[[nodiscard]] QRect lyricsArea(QSize size);
/// Relative luminance at `LegibilityProfile::percentile` of `picture`'s pixels in
/// `lyricsArea(picture.size())`. Any format; opaque sRGB is assumed.
[[nodiscard]] float percentileLuminance(const QImage &picture);

/// "7.2 : 1": one decimal, rounded down so that a figure shown as 4.5 really reaches 4.5.
[[nodiscard]] QString ratioText(double ratio);
/// m:ss of a time in the item.
[[nodiscard]] QString timeText(double seconds);

} // namespace LegibilityMeasure
