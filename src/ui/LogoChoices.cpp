#include "LogoChoices.h"

#include <QMetaEnum>
#include <QVariantMap>

namespace {

template<typename Enum>
QVariantList optionsOf()
{
    const QMetaEnum cases = QMetaEnum::fromType<Enum>();
    QVariantList options;
    for (int index = 0; index < cases.keyCount(); ++index) {
        const auto value = Enum(cases.value(index));
        options.append(
            QVariantMap{{QStringLiteral("label"), LogoChoices::label(value)}, {QStringLiteral("value"), int(value)}});
    }
    return options;
}

} // namespace

QString LogoChoices::label(LogoMode mode)
{
    switch (mode) {
    case LogoMode::None:
        return QStringLiteral("Off");
    case LogoMode::Overlay:
        return QStringLiteral("Clean overlay");
    case LogoMode::Scene:
        return QStringLiteral("AI in scene");
    }
    return {};
}

QString LogoChoices::label(LogoPosition position)
{
    switch (position) {
    case LogoPosition::TopLeft:
        return QStringLiteral("Top left");
    case LogoPosition::TopRight:
        return QStringLiteral("Top right");
    case LogoPosition::BottomLeft:
        return QStringLiteral("Bottom left");
    case LogoPosition::BottomRight:
        return QStringLiteral("Bottom right");
    case LogoPosition::Center:
        return QStringLiteral("Centre");
    }
    return {};
}

QVariantList LogoChoices::modes()
{
    return optionsOf<LogoMode>();
}

QVariantList LogoChoices::positions()
{
    return optionsOf<LogoPosition>();
}
