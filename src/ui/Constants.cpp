#include "Constants.h"

#include "Endpoints.h"
#include "LogoArtwork.h"
#include "MediaExport.h"

double Constants::shadeMaximum()
{
    return MediaExport::maximumShade;
}

double Constants::logoFractionMinimum()
{
    return LogoArtwork::smallestFraction;
}

double Constants::logoFractionMaximum()
{
    return LogoArtwork::largestFraction;
}

QUrl Constants::openAIKeysPage()
{
    return Endpoints::publicDefaults().openAIKeysPage;
}

QUrl Constants::googleKeysPage()
{
    return Endpoints::publicDefaults().googleKeysPage;
}

QUrl Constants::geminiPricingPage()
{
    return Endpoints::publicDefaults().geminiPricingPage;
}
