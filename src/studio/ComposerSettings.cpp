#include "ComposerSettings.h"

#include "MediaExport.h"
#include "OpenAIClient.h"
#include "PromptBuilder.h"
#include "StoredSettings.h"
#include "VeoClient.h"

#include <QSettings>

#include <cmath>

namespace {

const QString sceneKey = QStringLiteral("composition.scene");
const QString styleKey = QStringLiteral("composition.style");
const QString worshipKey = QStringLiteral("composition.worship");
const QString movingKey = QStringLiteral("composition.moving");
const QString secondsKey = QStringLiteral("composition.seconds");
const QString resolutionKey = QStringLiteral("composition.resolution");
const QString stillSizeKey = QStringLiteral("composition.stillSize");
const QString shadeKey = QStringLiteral("composition.shade");

constexpr double defaultShade = 0.25;

double readShade(const QSettings &settings)
{
    bool ok = false;
    const double value = settings.value(shadeKey).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return defaultShade;
    return MediaExport::shadeOpacity(value);
}

template<typename T, typename Signal>
void store(ComposerSettings *owner, T &member, const T &value, const QString &key, Signal changed)
{
    if (member == value)
        return;
    member = value;
    QSettings().setValue(key, value);
    Q_EMIT(owner->*changed)();
}

} // namespace

ComposerSettings::ComposerSettings(QObject *parent)
    : QObject(parent)
{
    const QSettings settings;
    m_scene = settings.value(sceneKey, QStringLiteral("Soft golden light over distant mountains, with a deep blue sky"))
                  .toString();
    m_style = settings.value(styleKey, PromptBuilder::styles().constFirst()).toString();
    m_worship = StoredSettings::readBool(settings, worshipKey, true);
    m_moving = StoredSettings::readBool(settings, movingKey, false);
    m_seconds = settings.value(secondsKey, VeoClient::defaultDuration()).toString();
    m_resolution = settings.value(resolutionKey, VeoClient::defaultResolution()).toString();
    m_stillSize = settings.value(stillSizeKey, OpenAIClient::defaultStillSize()).toString();
    m_shade = readShade(settings);
    m_quality = OpenAIClient::defaultQuality();
}

void ComposerSettings::setScene(const QString &scene)
{
    store(this, m_scene, scene, sceneKey, &ComposerSettings::sceneChanged);
}

void ComposerSettings::setStyle(const QString &style)
{
    store(this, m_style, style, styleKey, &ComposerSettings::styleChanged);
}

void ComposerSettings::setWorship(bool worship)
{
    store(this, m_worship, worship, worshipKey, &ComposerSettings::worshipChanged);
}

void ComposerSettings::setMoving(bool moving)
{
    store(this, m_moving, moving, movingKey, &ComposerSettings::movingChanged);
}

void ComposerSettings::setSeconds(const QString &seconds)
{
    store(this, m_seconds, seconds, secondsKey, &ComposerSettings::secondsChanged);
}

void ComposerSettings::setResolution(const QString &resolution)
{
    store(this, m_resolution, resolution, resolutionKey, &ComposerSettings::resolutionChanged);
}

void ComposerSettings::setStillSize(const QString &stillSize)
{
    store(this, m_stillSize, stillSize, stillSizeKey, &ComposerSettings::stillSizeChanged);
}

void ComposerSettings::setShade(double shade)
{
    store(this, m_shade, MediaExport::shadeOpacity(shade), shadeKey, &ComposerSettings::shadeChanged);
}

void ComposerSettings::setQuality(const QString &quality)
{
    if (m_quality == quality)
        return;
    m_quality = quality;
    Q_EMIT qualityChanged();
}
