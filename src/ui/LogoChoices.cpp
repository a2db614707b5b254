#include "LogoChoices.h"

#include "LogoOptions.h"

QStringList LogoChoices::modes()
{
    return logoModeRawTexts();
}

QStringList LogoChoices::positions()
{
    return logoPositionRawTexts();
}

QString LogoChoices::off()
{
    return rawText(LogoMode::None);
}

QString LogoChoices::overlay()
{
    return rawText(LogoMode::Overlay);
}

QString LogoChoices::scene()
{
    return rawText(LogoMode::Scene);
}
