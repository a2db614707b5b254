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
/// How many user-perceived characters of a scene or a new name make a title.
inline constexpr qsizetype titleLength = 65;
/// Between an item's title and what was made of it: "Hills · loop".
inline QString titleSeparator()
{
    return QStringLiteral(" · ");
}
/// The title of an item made for a media file that no item named.
inline QString recoveredTitle()
{
    return QStringLiteral("Recovered background");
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
inline QString googleKeyMissing()
{
    return QStringLiteral("Add a paid Gemini API key in API settings to generate natural scene motion.");
}
/// A video job's tile while nothing is done for it.
inline QString jobNotWaiting()
{
    return QStringLiteral("Stopped. Resume asks Google again; nothing new is paid.");
}
inline QString jobDownloaded()
{
    return QStringLiteral("Downloaded. Finish makes the loop on your computer.");
}
/// Local work waiting for other local work to end.
inline QString queued()
{
    return QStringLiteral("Queued until the work under way on your computer ends…");
}
inline QString keepingOriginal()
{
    return QStringLiteral("Saving the downloaded original…");
}
inline QString jobAlreadyRunning()
{
    return QStringLiteral("This video job is already under way.");
}
inline QString jobGone()
{
    return QStringLiteral("This video job is no longer in your library.");
}
inline QString tooManyJobs(int limit)
{
    return QStringLiteral("%1 video jobs are already in your library. Let one finish, or forget one, before you "
                          "start another.")
        .arg(limit);
}
/// A press of Generate for a moving background, once Google has the job.
inline QString jobAccepted()
{
    return QStringLiteral("Google is animating the scene. The loop joins your library when it is ready.");
}
/// At the start after a kill that came while a paid still was on its way.
inline QString stillInterrupted()
{
    return QStringLiteral("A still was being made when Velumen was closed. OpenAI may have charged for it.");
}
} // namespace StudioTexts
