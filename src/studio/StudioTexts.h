#pragma once

#include <QDir>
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
/// After the separator: the still a logo scene animates, a loop made of an item, and a library
/// picture set in motion.
inline QString logoSceneSuffix()
{
    return QStringLiteral("logo scene");
}
inline QString loopSuffix()
{
    return QStringLiteral("loop");
}
inline QString sceneMotionSuffix()
{
    return QStringLiteral("scene motion");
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
/// The folder name, under Pictures or the temporary folder, of a still the library refused.
inline QString recoveredFolder()
{
    return QStringLiteral("Velumen Recovered");
}
inline QString stillKeptOutside(const QString &reason, const QString &path)
{
    return QStringLiteral("Your new background could not be stored in the library: %1 It was saved "
                          "as “%2” instead.")
        .arg(reason, QDir::toNativeSeparators(path));
}
inline QString openAIKeyMissing()
{
    return QStringLiteral("Add your OpenAI API key in Settings first.");
}
inline QString creatingStill()
{
    return QStringLiteral("Creating your artwork with OpenAI…");
}
inline QString keySaved(bool video)
{
    return video ? QStringLiteral("Google key saved.") : QStringLiteral("OpenAI key saved.");
}
inline QString noFileManager(const QString &folder)
{
    return QStringLiteral("No file manager answered. The files are in “%1”.").arg(QDir::toNativeSeparators(folder));
}
inline QString couldNotRemove(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Could not remove “%1”: %2.").arg(fileName, reason);
}
inline QString titleNeeded()
{
    return QStringLiteral("A background needs a title.");
}
inline QString renamed()
{
    return QStringLiteral("Background renamed");
}
inline QString movedToTrash()
{
    return QStringLiteral("Background removed from library and moved to Trash");
}
inline QString severalMovedToTrash(int count)
{
    return QStringLiteral("%1 backgrounds removed from library and moved to Trash").arg(count);
}
inline QString importing()
{
    return QStringLiteral("Importing background…");
}
inline QString exportBusy()
{
    return QStringLiteral("Wait for the current export to finish, then export again.");
}
inline QString preparingExport()
{
    return QStringLiteral("Preparing export…");
}
/// `fileName` is the target's name; `index` counts from 1 when several files are written.
inline QString exporting(const QString &fileName, qint64 index, qint64 count)
{
    return count == 1 ? QStringLiteral("Exporting “%1”…").arg(fileName)
                      : QStringLiteral("Exporting “%1” (%2 of %3)…").arg(fileName).arg(index).arg(count);
}
inline QString exportCancelled()
{
    return QStringLiteral("Export cancelled");
}
inline QString exportNeedsAttention()
{
    return QStringLiteral("Export needs attention");
}
inline QString exportSaved()
{
    return QStringLiteral("Export saved");
}
/// After "Export saved": the lyrics' worst contrast, and of several files the one it is in.
inline QString lyricsContrast(const QString &ratio, const QString &fileName)
{
    const QString contrast = QStringLiteral(" · lyrics at %1").arg(ratio);
    return fileName.isEmpty() ? contrast : contrast + QStringLiteral(" in “%1”").arg(fileName);
}
inline QString stoppedTracking()
{
    return QStringLiteral("Stopped tracking this job. Provider processing and billing may continue.");
}
inline QString submittingVideo()
{
    return QStringLiteral("Submitting scene animation to Google Omni…");
}
inline QString logoSceneNeedsOpenAI()
{
    return QStringLiteral("AI logo scenes require an OpenAI key as well as a Google key.");
}
inline QString creatingLogoScene()
{
    return QStringLiteral("Creating the logo scene with OpenAI…");
}
inline QString blendingLoop()
{
    return QStringLiteral("Blending a seamless loop on your computer…");
}
inline QString jobAnimating()
{
    return QStringLiteral("Google Omni is animating the scene…");
}
inline QString jobDownloading()
{
    return QStringLiteral("Downloading generated scene motion…");
}
inline QString jobBlending()
{
    return QStringLiteral("Blending the end into the start for seamless looping…");
}
inline QString jobProcessingDownload()
{
    return QStringLiteral("Processing the downloaded video on your computer…");
}
inline QString jobStillGenerating()
{
    return QStringLiteral(
        "Google is still generating this video. Use Resume video later; no new paid request is needed.");
}
inline QString jobNameMissing()
{
    return QStringLiteral("Google did not return a job name.");
}
inline QString dayCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(count);
}
inline QString hourCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(count);
}
/// The start of an old job's note; `age` is a day or hour count.
inline QString jobSubmittedAgo(const QString &age)
{
    return QStringLiteral("This video job was submitted %1 ago.").arg(age);
}
/// How long Google keeps an Interactions job; `left` is a day count, or empty once it may be gone.
inline QString interactionKept(int keptDays, const QString &left)
{
    const QString kept = QStringLiteral(" Google keeps a video job for %1 days on the paid tier").arg(keptDays);
    if (left.isEmpty())
        return kept + QStringLiteral(", so it may already be gone.");
    return kept + QStringLiteral(": resume within about %1 before it may be deleted.").arg(left);
}
/// How long Google keeps a finished video; `left` is an hour count, or empty once it may be gone.
inline QString finishedVideoKept(const QString &left)
{
    if (left.isEmpty())
        return QStringLiteral(" Google keeps a finished video for about two days, so it may already be gone.");
    return QStringLiteral(
               " Google keeps a finished video for about two days: resume within about %1 before it may be deleted.")
        .arg(left);
}
inline QString broughtBack()
{
    return QStringLiteral("Background brought back from the Trash");
}
inline QString severalBroughtBack(int count)
{
    return QStringLiteral("%1 backgrounds brought back from the Trash").arg(count);
}
inline QString trashNoLongerHolds(const QString &title)
{
    return QStringLiteral("The Trash no longer holds “%1”, so it could not come back.").arg(title);
}
inline QString trashNoLongerHoldsSeveral(int count)
{
    return QStringLiteral("The Trash no longer holds %1 of the backgrounds, so they could not come back.").arg(count);
}
} // namespace StudioTexts
