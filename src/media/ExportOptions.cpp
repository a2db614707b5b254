#include "ExportOptions.h"

#include "Error.h"

#include <QRegularExpression>

#include <algorithm>

std::optional<QString> ExportOptions::sizeProblem(int width, int height)
{
    const bool widthFits = width >= smallestSide && width <= widestSide && width % 2 == 0;
    const bool heightFits = height >= smallestSide && height <= tallestSide && height % 2 == 0;
    if (widthFits && heightFits)
        return std::nullopt;
    return QStringLiteral("A custom size needs an even width from %1 to %2 and an even height from %1 to %3 pixels.")
        .arg(smallestSide)
        .arg(widestSide)
        .arg(tallestSide);
}

std::optional<QString> ExportOptions::repeatProblem(int seconds)
{
    if (seconds >= 0 && seconds <= longestRepeat)
        return std::nullopt;
    return QStringLiteral("A video can be repeated to at most %1 seconds.").arg(longestRepeat);
}

void ExportOptions::check() const
{
    if (!ownSize()) {
        if (const auto problem = sizeProblem(size.width(), size.height()))
            throw MakerError(*problem);
    }
    if (const auto problem = repeatProblem(repeatSeconds))
        throw MakerError(*problem);
}

QRect ExportOptions::keptArea(QSize source, QSize target)
{
    const int width = source.width() & ~1;
    const int height = source.height() & ~1;
    if (width < 2 || height < 2 || target.isEmpty())
        return {0, 0, width, height};
    // Compared in integers: the source is wider than the target's shape, or not.
    int keptWidth = width;
    int keptHeight = height;
    if (qint64(width) * target.height() > qint64(height) * target.width())
        keptWidth = int(qint64(height) * target.width() / target.height());
    else
        keptHeight = int(qint64(width) * target.height() / target.width());
    keptWidth = std::max(2, keptWidth & ~1);
    keptHeight = std::max(2, keptHeight & ~1);
    // Even origins keep the 4:2:0 chroma samples on the luma grid.
    return {((width - keptWidth) / 2) & ~1, ((height - keptHeight) / 2) & ~1, keptWidth, keptHeight};
}

namespace ExportSizes {

const QList<NamedSize> &named()
{
    static const QList<NamedSize> sizes{
        {QStringLiteral("1080p"), QStringLiteral("1920 × 1080"), QSize(1920, 1080)},
        {QStringLiteral("4k"), QStringLiteral("3840 × 2160"), QSize(3840, 2160)},
        {QStringLiteral("720p"), QStringLiteral("1280 × 720"), QSize(1280, 720)},
        {QStringLiteral("portrait"), QStringLiteral("1080 × 1920 portrait"), QSize(1080, 1920)},
    };
    return sizes;
}

std::optional<QSize> parse(const QString &text)
{
    const QString word = text.trimmed().toLower();
    for (const NamedSize &size : named())
        if (word == size.key)
            return size.size;
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})\\s*[x×]\\s*(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(word);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

} // namespace ExportSizes
