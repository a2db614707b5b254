#include "LegibilityProfile.h"

#include "MediaExport.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr quint32 cacheMagic = 0x564c4547; // "VLEG"
constexpr quint32 cacheVersion = 1;
// An hour at 60 frames a second; a longer count is a damaged file.
constexpr quint32 mostFrames = 216'000;

// The preview frame of the window at its first size (1280 × 820) and the lyrics' inset in it
// (Theme.lyricsInset). The measure has to hold for one layout, so it takes the one people start
// with; a larger window insets the lyrics a little less, a smaller one a little more.
constexpr double referenceWidth = 444;
constexpr double referenceHeight = 250;
constexpr double lyricsInset = 40;

// Luminance is summed in fixed point: each channel's weighted linear value in 1/2^20 units.
constexpr int luminanceBits = 20;
constexpr int histogramBits = 12;

struct Weights
{
    std::array<quint32, 256> red{}, green{}, blue{};
};

const Weights &weights()
{
    static const Weights table = [] {
        Weights w;
        const double scale = double(1 << luminanceBits) - 1;
        for (int v = 0; v < 256; ++v) {
            const double l = LegibilityMeasure::linear(v / 255.0);
            // Floors keep the sum of the three at most the scale.
            w.red[size_t(v)] = quint32(std::floor(0.2126 * l * scale));
            w.green[size_t(v)] = quint32(std::floor(0.7152 * l * scale));
            w.blue[size_t(v)] = quint32(std::floor(0.0722 * l * scale));
        }
        return w;
    }();
    return table;
}

} // namespace

namespace LegibilityMeasure {

double linear(double encoded)
{
    encoded = std::clamp(encoded, 0.0, 1.0);
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double encoded(double linear)
{
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double contrastWithWhite(double luminance)
{
    return 1.05 / (std::clamp(luminance, 0.0, 1.0) + 0.05);
}

// The pixel at the percentile is taken as the grey of its luminance. For a grey pixel that is
// exact; for a coloured one the shaded figure is never lower than the true one, and the ratio
// from it at most 6 % below the true ratio (pure red under a 50 % shade: 0.051 for 0.046).
double shadedLuminance(double luminance, double opacity)
{
    return linear(encoded(luminance) * (1 - std::clamp(opacity, 0.0, 1.0)));
}

QRect lyricsArea(QSize size)
{
    if (size.isEmpty())
        return {};
    const QRectF box(lyricsInset, lyricsInset, referenceWidth - 2 * lyricsInset, referenceHeight - 2 * lyricsInset);
    // Fitted and centred in the frame, as the preview draws it.
    const double scale = std::min(referenceWidth / size.width(), referenceHeight / size.height());
    const QRectF picture((referenceWidth - size.width() * scale) / 2, (referenceHeight - size.height() * scale) / 2,
                         size.width() * scale, size.height() * scale);
    const QRectF under = box.intersected(picture);
    if (under.isEmpty())
        return {};
    const QRectF inPicture((under.x() - picture.x()) / scale, (under.y() - picture.y()) / scale, under.width() / scale,
                           under.height() / scale);
    const QRect pixels(QPoint(int(std::lround(inPicture.left())), int(std::lround(inPicture.top()))),
                       QPoint(int(std::lround(inPicture.right())) - 1, int(std::lround(inPicture.bottom())) - 1));
    return pixels.intersected(QRect(QPoint(0, 0), size));
}

float percentileLuminance(const QImage &picture)
{
    const QRect area = lyricsArea(picture.size());
    if (area.isEmpty())
        return 0;
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
        ? picture
        : picture.convertToFormat(QImage::Format_RGB32);
    const Weights &w = weights();
    std::array<quint32, 1 << histogramBits> histogram{};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = line[x];
            const quint32 sum = w.red[qRed(p)] + w.green[qGreen(p)] + w.blue[qBlue(p)];
            ++histogram[sum >> (luminanceBits - histogramBits)];
        }
    }
    const auto count = quint64(area.width()) * quint64(area.height());
    // The pixel at rank ⌈p·n⌉ (1-based), as the nearest-rank percentile counts.
    const auto rank = std::max<quint64>(1, quint64(std::ceil(LegibilityProfile::percentile * double(count))));
    quint64 seen = 0;
    for (size_t bin = 0; bin < histogram.size(); ++bin) {
        seen += histogram[bin];
        if (seen >= rank) // the bin's upper edge: never brighter than the pixels in it
            return float(std::min(1.0, double(bin + 1) / double(histogram.size())));
    }
    return 1;
}

QString ratioText(double ratio)
{
    const double shown = std::floor(ratio * 10 + 1e-9) / 10;
    return QStringLiteral("%1 : 1").arg(shown, 0, 'f', 1);
}

QString timeText(double seconds)
{
    const auto whole = std::max<long long>(0, static_cast<long long>(std::floor(seconds)));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace LegibilityMeasure

LegibilityProfile::Worst LegibilityProfile::worst(double shade) const
{
    Worst result;
    float brightest = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].luminance > brightest) {
            brightest = frames[i].luminance;
            result.frame = int(i);
            result.seconds = frames[i].seconds;
        }
    }
    if (result.frame >= 0)
        result.ratio = LegibilityMeasure::contrastWithWhite(
            LegibilityMeasure::shadedLuminance(brightest, MediaExport::shadeOpacity(shade)));
    return result;
}

std::optional<double> LegibilityProfile::shadeFor(double target) const
{
    const int steps = int(std::lround(MediaExport::maximumShade / shadeStep));
    for (int step = 0; step <= steps; ++step) {
        const double shade = step * shadeStep;
        if (worst(shade).ratio >= target)
            return shade;
    }
    return std::nullopt;
}

QByteArray LegibilityProfile::serialized() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << cacheMagic << cacheVersion << moving << quint32(frames.size());
    for (const Frame &frame : frames)
        out << frame.luminance << frame.seconds;
    return bytes;
}

std::optional<LegibilityProfile> LegibilityProfile::fromSerialized(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0, count = 0;
    LegibilityProfile profile;
    in >> magic >> version >> profile.moving >> count;
    if (in.status() != QDataStream::Ok || magic != cacheMagic || version != cacheVersion || count == 0
        || count > mostFrames)
        return std::nullopt;
    profile.frames.resize(count);
    for (Frame &frame : profile.frames) {
        in >> frame.luminance >> frame.seconds;
        if (!(frame.luminance >= 0 && frame.luminance <= 1) || !std::isfinite(frame.seconds))
            return std::nullopt;
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return profile;
}
