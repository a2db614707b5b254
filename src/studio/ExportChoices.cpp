#include "ExportChoices.h"

#include "StoredSettings.h"

#include <cmath>

namespace {

// The choices are kept in the user's settings, so the next start exports as the last did.
// Sizes and codecs are kept by their labels, which stay put when a size is added.
const QString sizeKey = QStringLiteral("export.size");
const QString customWidthKey = QStringLiteral("export.customWidth");
const QString customHeightKey = QStringLiteral("export.customHeight");
const QString repeatingKey = QStringLiteral("export.repeating");
const QString repeatSecondsKey = QStringLiteral("export.repeatSeconds");
const QString codecKey = QStringLiteral("export.codec");

} // namespace

ExportChoices::ExportChoices(QObject *parent)
    : QObject(parent)
{
    const QSettings settings;
    m_sizeIndex = int(std::max<qsizetype>(0, sizeLabels().indexOf(settings.value(sizeKey).toString())));
    m_customWidth = StoredSettings::readInt(settings, customWidthKey, m_customWidth);
    m_customHeight = StoredSettings::readInt(settings, customHeightKey, m_customHeight);
    m_repeating = StoredSettings::readBool(settings, repeatingKey, m_repeating);
    m_repeatSeconds = StoredSettings::readInt(settings, repeatSecondsKey, m_repeatSeconds);
    m_codec = VideoCodec(std::max<qsizetype>(0, codecLabels().indexOf(settings.value(codecKey).toString())));
    connect(this, &ExportChoices::changed, this, &ExportChoices::save);
}

void ExportChoices::save() const
{
    QSettings settings;
    settings.setValue(sizeKey, sizeLabels().at(m_sizeIndex));
    settings.setValue(customWidthKey, m_customWidth);
    settings.setValue(customHeightKey, m_customHeight);
    settings.setValue(repeatingKey, m_repeating);
    settings.setValue(repeatSecondsKey, m_repeatSeconds);
    settings.setValue(codecKey, codecLabels().at(int(m_codec)));
}

template<typename T>
void ExportChoices::update(T &field, T value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

QStringList ExportChoices::sizeLabels()
{
    QStringList labels{QStringLiteral("Own size")};
    for (const NamedSize &size : ExportSizes::named())
        labels.append(size.label);
    labels.append(QStringLiteral("Custom size…"));
    return labels;
}

int ExportChoices::customIndex()
{
    return int(ExportSizes::named().size()) + 1;
}

void ExportChoices::setSizeIndex(int index)
{
    if (index >= 0 && index <= customIndex())
        update(m_sizeIndex, index);
}

void ExportChoices::setCustomWidth(int width)
{
    update(m_customWidth, width);
}

void ExportChoices::setCustomHeight(int height)
{
    update(m_customHeight, height);
}

QSize ExportChoices::shape() const
{
    if (m_sizeIndex == 0)
        return {};
    if (m_sizeIndex == customIndex())
        return ExportOptions::sizeProblem(m_customWidth, m_customHeight) ? QSize()
                                                                         : QSize(m_customWidth, m_customHeight);
    return ExportSizes::named().at(m_sizeIndex - 1).size;
}

QString ExportChoices::problem() const
{
    if (m_sizeIndex == customIndex())
        if (const auto problem = ExportOptions::sizeProblem(m_customWidth, m_customHeight))
            return *problem;
    if (m_repeating)
        if (const auto problem = ExportOptions::repeatProblem(m_repeatSeconds); problem || m_repeatSeconds < 1)
            return problem.value_or(QStringLiteral("Repeat to at least 1 second, or turn the repeat off."));
    return {};
}

void ExportChoices::setRepeating(bool repeating)
{
    update(m_repeating, repeating);
}

void ExportChoices::setRepeatSeconds(int seconds)
{
    update(m_repeatSeconds, seconds);
}

QStringList ExportChoices::codecLabels()
{
    return {QStringLiteral("H.264"), QStringLiteral("HEVC")};
}

void ExportChoices::setCodecIndex(int index)
{
    if (index == int(VideoCodec::H264) || index == int(VideoCodec::HEVC))
        update(m_codec, VideoCodec(index));
}

std::optional<ExportOptions> ExportChoices::options() const
{
    if (!problem().isEmpty())
        return std::nullopt;
    ExportOptions options;
    options.size = shape();
    options.repeatSeconds = m_repeating ? m_repeatSeconds : 0;
    options.codec = m_codec;
    return options;
}

QRectF ExportChoices::keptRect(QSizeF view, QSizeF source, QSizeF shape) const
{
    if (view.isEmpty() || source.isEmpty())
        return {};
    const QSizeF fitted = source.scaled(view, Qt::KeepAspectRatio);
    const QRectF picture(QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted);
    if (!shape.isValid() || shape.isEmpty())
        return picture;
    const QSize target = shape.toSize();
    const QSize pixels(int(std::lround(source.width())), int(std::lround(source.height())));
    const QRect kept = ExportOptions::keptArea(pixels, target);
    const double scale = fitted.width() / source.width();
    return {picture.x() + kept.x() * scale, picture.y() + kept.y() * scale, kept.width() * scale,
            kept.height() * scale};
}
