#pragma once

#include <QString>

/// The sentences the studio shows, in one place.
namespace StudioTexts {
inline QString readyToCreate()
{
    return QStringLiteral("Ready to create");
}
inline QString savedToLibrary()
{
    return QStringLiteral("Saved to your library");
}
inline QString needsAttention()
{
    return QStringLiteral("Generation needs attention");
}
inline QString stoppedWaiting()
{
    return QStringLiteral(
        "Stopped waiting. The Google job can be resumed; server processing and billing may continue.");
}
inline QString legacyJobDropped()
{
    return QStringLiteral("Previous Sora job is unavailable. Connect Google for scene animation.");
}
/// Between an item's title and what was made of it: "Hills · loop".
inline QString titleSeparator()
{
    return QStringLiteral(" · ");
}
inline QString libraryUnavailable()
{
    return QStringLiteral("Library is unavailable.");
}
inline QString videoCannotPlay()
{
    return QStringLiteral("This video cannot be played. It may be missing or damaged.");
}
inline QString defaultLogoInstruction()
{
    return QStringLiteral(
        "Integrate the logo subtly into the landscape, as a tasteful illuminated feature near the edge.");
}
} // namespace StudioTexts
