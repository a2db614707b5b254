#include "LogoChoices.h"

#include "LogoOptions.h"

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
        options.append(QVariantMap{{QStringLiteral("label"), label(value)}, {QStringLiteral("value"), int(value)}});
    }
    return options;
}

} // namespace

QVariantList LogoChoices::modes()
{
    return optionsOf<LogoMode>();
}

QVariantList LogoChoices::positions()
{
    return optionsOf<LogoPosition>();
}
