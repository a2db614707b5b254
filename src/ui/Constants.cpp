#include "Constants.h"

#include "Endpoints.h"
#include "LogoArtwork.h"
#include "MediaExport.h"
#include "StillSize.h"
#include "TilePictures.h"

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

QSize Constants::stillSize()
{
    return ::stillSize;
}

QSize Constants::tileSize()
{
    return TilePictures::tileSize;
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
