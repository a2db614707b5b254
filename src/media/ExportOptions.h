#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

/// The codec of a re-encoded video export.
enum class VideoCodec {
    H264, ///< libx264: read by every player
    HEVC, ///< libx265: smaller at equal quality, for 4K; read by newer players
};

/// @brief How an export is shaped: its size, how long it plays, its codec.
///
/// The default exports the item as it is: its own size, once, the video copied when nothing is
/// drawn on it.
struct ExportOptions
{
    /// Sides of a custom size: even, and within these bounds.
    static constexpr int smallestSide = 64;
    static constexpr int widestSide = 7680;
    static constexpr int tallestSide = 4320;
    /// The longest repeat asked for, as long as the longest source.
    static constexpr int longestRepeat = 3600;

    /// Invalid (the default `QSize()`): the item's own size. Otherwise the picture fills this
    /// shape, cropped about its centre.
    QSize size;
    /// Copies of a video are joined until it plays at least this long; 0 plays it once.
    int repeatSeconds = 0;
    VideoCodec codec = VideoCodec::H264;

    [[nodiscard]] bool ownSize() const { return !size.isValid(); }
    [[nodiscard]] bool isDefault() const { return ownSize() && repeatSeconds <= 0 && codec == VideoCodec::H264; }

    /// The sentence for a custom size out of bounds, or none when it may be exported.
    [[nodiscard]] static std::optional<QString> sizeProblem(int width, int height);
    /// The sentence for a repeat out of bounds (0 is "once"), or none.
    [[nodiscard]] static std::optional<QString> repeatProblem(int seconds);
    /// Throws `MakerError` with the sentence when the options cannot be exported.
    void check() const;

    /// The part of a picture of `source` that a `target`-shaped export keeps: the largest
    /// rectangle of the target's aspect centred on it, its origin and sides even.
    [[nodiscard]] static QRect keptArea(QSize source, QSize target);
};

/// @brief A size with a name, as the export sizes are offered.
struct NamedSize
{
    QString key; ///< command-line name ("1080p")
    QString label; ///< "1920 × 1080"
    QSize size;
};

namespace ExportSizes {

/// The named sizes, in the order they are offered after the item's own.
[[nodiscard]] const QList<NamedSize> &named();
/// "1920x1080", "1920×1080" or a named size's key; none for anything else. Bounds are not checked.
[[nodiscard]] std::optional<QSize> parse(const QString &text);

} // namespace ExportSizes
