#include "ComposerChoices.h"

#include "OpenAIClient.h"
#include "PriceTable.h"
#include "PromptBuilder.h"
#include "VeoClient.h"

#include <QVariantMap>

#include <array>

namespace {

QVariantMap option(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

} // namespace

QVariantList ComposerChoices::styles()
{
    QVariantList options;
    for (const QString &style : PromptBuilder::styles())
        options.append(option(style, style));
    return options;
}

QVariantList ComposerChoices::durations()
{
    QVariantList options;
    for (const QString &seconds : VeoClient::durations())
        options.append(option(QStringLiteral("%1 seconds").arg(seconds), seconds));
    return options;
}

QVariantList ComposerChoices::resolutions()
{
    return resolutions(VeoClient::preferredModels().constFirst());
}

QVariantList ComposerChoices::resolutions(const QString &model)
{
    QVariantList options;
    for (const QString &resolution : VeoClient::resolutions(model)) {
        const bool upscaled = resolution == VeoClient::upscaledResolution();
        options.append(option(
            upscaled ? resolution + QStringLiteral(" · upscaled") : VeoClient::resolutionName(resolution), resolution));
    }
    return options;
}

QVariantList ComposerChoices::stillSizes()
{
    return stillSizes(OpenAIClient::preferredModels().constFirst());
}

QVariantList ComposerChoices::stillSizes(const QString &model)
{
    QVariantList options;
    for (const QString &size : OpenAIClient::stillSizes(model)) {
        const QSize pixels = OpenAIClient::pixels(size);
        const QString name = size == OpenAIClient::defaultStillSize() ? QStringLiteral("Standard")
                                                                      : QStringLiteral("4K");
        options.append(option(QStringLiteral("%1 %2 × %3").arg(name).arg(pixels.width()).arg(pixels.height()), size));
    }
    return options;
}

QSize ComposerChoices::stillPixels(const QString &stillSize) const
{
    return OpenAIClient::pixels(stillSize);
}

QVariantList ComposerChoices::qualities()
{
    // In the order of the image API's qualities, cheapest first.
    constexpr std::array labels{u"Draft", u"Standard", u"High"};
    const QStringList &values = OpenAIClient::qualities();
    Q_ASSERT(values.size() == qsizetype(labels.size()));
    QVariantList options;
    for (qsizetype index = 0; index < values.size(); ++index)
        options.append(option(QString::fromUtf16(labels[size_t(index)]), values[index]));
    return options;
}

QString ComposerChoices::defaultQuality()
{
    return OpenAIClient::defaultQuality();
}

QString ComposerChoices::priceEstimate(bool moving, const QString &quality, const QString &seconds,
                                       const QString &resolution, bool logoScene, const QString &stillSize) const
{
    return PriceTable::estimate({moving, quality, seconds, resolution, logoScene,
                                 stillSize.isEmpty() ? OpenAIClient::defaultStillSize() : stillSize})
        .text();
}
