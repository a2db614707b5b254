// Moving backgrounds: the paid Google job, its recovery, and loops made on this computer.
//
// Every change of the job is saved before the next paid or long step, so that a quit, a
// failure or "Stop waiting" at any point can be followed by a resume that finishes the same
// job without paying again.
#include "Studio.h"

#include "AtomicFile.h"
#include "Error.h"
#include "KeyStore.h"
#include "LoopExport.h"
#include "MediaExport.h"
#include "OpenAIClient.h"
#include "PollWait.h"
#include "PromptBuilder.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "VeoClient.h"
#include "VideoExport.h"
#include "WorkerThread.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <QCoroFuture>

#include <cmath>

namespace {

const QString titleSeparator = QStringLiteral(" · ");

// A studio destroyed while an operation was suspended ends it as a cancellation, which
// touches nothing of the studio.
void throwIfGone(const QPointer<Studio> &self)
{
    if (!self)
        throw CancelledError();
}

} // namespace

QCoro::Task<VeoClient> Studio::videoClient()
{
    auto loading = storedKey(KeyStore::googleService,
                             QStringLiteral("Add a paid Gemini API key in API settings to generate natural scene motion."));
    const QString key = co_await std::move(loading);
    VeoClient client(key, m_endpoints);
    if (m_requestTimeout.count() > 0)
        client.setTimeout(m_requestTimeout);
    co_return client;
}

void Studio::generateMotion(QString prompt, QString title, QString quality, QString seconds, QString resolution,
                            std::optional<QByteArray> reference)
{
    run([=, this](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        if (m_catalog.pending)
            throw MakerError(QStringLiteral("Resume the existing video before starting another generation."));
        // A missing key, an unusable account and unacceptable values fail before anything is paid.
        auto connecting = videoClient();
        const VeoClient client = co_await std::move(connecting);
        auto discovery = client.availableModel(token);
        co_await std::move(discovery);
        throwIfGone(self);
        (void)VeoClient::payload(prompt, seconds, resolution, std::nullopt);
        auto checking = ensureRoom(videoRoom);
        co_await std::move(checking);
        throwIfGone(self);

        std::optional<QByteArray> image;
        if (reference) {
            auto loading = storedKey(KeyStore::openAIService,
                                     QStringLiteral("AI logo scenes require an OpenAI key as well as a Google key."));
            const QString key = co_await std::move(loading);
            setStatus(QStringLiteral("Creating the logo scene with OpenAI…"));
            auto still = createStill(key, prompt, quality, reference, title + titleSeparator + QStringLiteral("logo scene"),
                                     token);
            image = co_await std::move(still);
            throwIfGone(self);
        }
        auto submission = submitVideo(prompt, title, seconds, resolution, image, token);
        co_await std::move(submission);
    });
}

void Studio::animateSelected(const QString &style, const QString &seconds, const QString &resolution, bool worship)
{
    const auto item = selected();
    if (!item || item->moving || !m_library)
        return;
    const QString prompt = PromptBuilder::animation(*item, style, worship);
    const QString path = m_library->filePath(item->file);
    const QString title = item->title + titleSeparator + QStringLiteral("scene motion");
    run([=, this](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        const QByteArray picture = readWholeFile(path, MediaExport::PictureFileLimit);
        auto conversion = runOnWorker([picture] { return OpenAIClient::widescreenPNG(picture); });
        const QByteArray png = co_await conversion;
        throwIfGone(self);
        auto submission = submitVideo(prompt, title, seconds, resolution, png, token);
        co_await std::move(submission);
    });
}

QCoro::Task<void> Studio::submitVideo(QString prompt, QString title, QString seconds, QString resolution,
                                      std::optional<QByteArray> image, CancellationToken token)
{
    const QPointer<Studio> self(this);
    if (m_catalog.pending)
        throw MakerError(QStringLiteral("Resume the existing video job before submitting another paid generation."));
    auto connecting = videoClient();
    const auto client = std::make_shared<const VeoClient>(co_await std::move(connecting));
    throwIfGone(self);
    auto checking = ensureRoom(videoRoom);
    co_await std::move(checking);
    throwIfGone(self);
    setStatus(QStringLiteral("Submitting scene animation to Google Omni…"));

    auto starting = client->start(prompt, seconds, resolution, image, token);
    const VeoClient::Operation started = co_await std::move(starting);
    throwIfGone(self);
    if (started.error && !started.keepJob)
        throw MakerError(*started.error);
    if (!started.name || started.name->isEmpty())
        throw MakerError(QStringLiteral("Google did not return a job name."));

    // From here the job survives a quit.
    Catalog withJob = m_catalog;
    withJob.pending = PendingVideo{*started.name, title, prompt, QStringLiteral("google"), std::nullopt,
                                   referenceSecondsNow()};
    setCatalog(std::move(withJob));
    persist();

    if (started.inlineVideo) {
        if (!m_library)
            throw MakerError(StudioTexts::libraryUnavailable());
        setCatalog(m_library->cacheVideo(*started.inlineVideo, m_catalog));
    }
    if (started.keepJob)
        throw MakerError(*started.error);
    // A start answer that is already done with an address is asked for again: polling is free.
    auto finishing = finishVideo(client, token);
    co_await std::move(finishing);
}

QCoro::Task<void> Studio::finishVideo(std::shared_ptr<const VeoClient> client, CancellationToken token)
{
    if (!m_catalog.pending || !m_library)
        co_return;
    const QPointer<Studio> self(this);
    setCanStopWaiting(true);
    // Every way out ends the job's waiting, whatever state the studio is in by then.
    const auto stopWaitingOnExit = qScopeGuard([self] {
        if (self)
            self->setCanStopWaiting(false);
    });

    if (const auto downloaded = m_catalog.pending->downloadedFile) {
        setStatus(QStringLiteral("Processing the downloaded video on your computer…"));
        Library::validateFilename(*downloaded);
        auto looping = addLoop(m_library->filePath(*downloaded), m_catalog.pending->title, m_catalog.pending->prompt,
                               true, token);
        co_await std::move(looping);
        co_return;
    }

    if (!client) {
        auto connecting = videoClient();
        client = std::make_shared<const VeoClient>(co_await std::move(connecting));
    }
    const QString name = m_catalog.pending->id;
    VeoClient::Operation answer;
    for (int attempt = 0;; ++attempt) {
        token.throwIfCancelled();
        setStatus(QStringLiteral("Google Omni is animating the scene…"));
        auto polling = client->status(name, token);
        answer = co_await std::move(polling);
        throwIfGone(self);
        qCDebug(lcStudio) << "video job" << name << "is" << (answer.status.isEmpty() ? QStringLiteral("(legacy)") : answer.status);
        if (answer.isDone())
            break;
        auto waiting = pollWait(m_pollInterval, token);
        co_await std::move(waiting);
        throwIfGone(self);
        if (attempt + 1 >= m_maximumPolls)
            throw MakerError(QStringLiteral(
                "Google is still generating this video. Use Resume video later; no new paid request is needed."));
    }

    if (answer.error && answer.keepJob) {
        qCWarning(lcStudio) << "video job" << name << "ended the wait in an unknown state" << answer.status;
        throw MakerError(*answer.error);
    }
    if (answer.error) {
        // A failed job is forgotten, so that the user can start again.
        Catalog withoutJob = m_catalog;
        withoutJob.pending.reset();
        m_library->save(withoutJob);
        setCatalog(std::move(withoutJob));
        throw MakerError(*answer.error);
    }

    // From here a resume takes the local path and asks Google nothing more.
    if (answer.inlineVideo) {
        setCatalog(m_library->cacheVideo(*answer.inlineVideo, m_catalog));
        answer.inlineVideo.reset();
    } else {
        setStatus(QStringLiteral("Downloading generated scene motion…"));
        const QString address = answer.videoAddress ? *answer.videoAddress : VeoClient::videoURI(answer);
        // Streamed to disk as it arrives, so a long clip never sits in memory whole.
        const QString staged = m_library->stagingPath();
        auto discard = qScopeGuard([staged] { removeQuietly(staged); });
        auto downloading = client->download(address, staged, token, beginProgress());
        co_await std::move(downloading);
        throwIfGone(self);
        endProgress();
        // Flushing a long clip to disk can take seconds; the window must not wait for it.
        // A failure names the library folder: the staging name is the program's own.
        auto flushing = runOnWorker([staged, shown = m_library->root()] { syncFile(staged, shown); });
        co_await std::move(flushing);
        throwIfGone(self);
        // From here the library owns the file, and removes it itself when it cannot keep it.
        discard.dismiss();
        setCatalog(m_library->cacheVideoFile(staged, m_catalog));
    }
    token.throwIfCancelled();

    setStatus(QStringLiteral("Blending the end into the start for seamless looping…"));
    const PendingVideo job = *m_catalog.pending;
    auto looping = addLoop(m_library->filePath(*job.downloadedFile), job.title, job.prompt, true, token);
    co_await std::move(looping);
}

QCoro::Task<void> Studio::addLoop(QString source, QString title, QString prompt, bool completeVideo,
                                  CancellationToken token)
{
    const QString rendered = m_library->newWorkFile(QStringLiteral(".mp4"));
    auto adding = addWrittenMovie(LoopExport::seamlessMP4(MediaFiles{source, rendered}, token, beginProgress()),
                                  rendered, title, prompt, completeVideo, true, token);
    co_await std::move(adding);
}

QCoro::Task<void> Studio::addWrittenMovie(QFuture<void> writing, QString written, QString title, QString prompt,
                                          bool completeVideo, bool looped, CancellationToken token)
{
    const QPointer<Studio> self(this);
    try {
        co_await writing;
        throwIfGone(self);
        endProgress();
        token.throwIfCancelled();
        addFinishedFile(written, title, prompt, true, completeVideo, looped);
    } catch (...) {
        removeQuietly(written);
        throw;
    }
}

QString Studio::jobAgeNote(const PendingVideo &job, double now)
{
    if (!job.submitted || job.downloadedFile)
        return {};
    const double age = now - *job.submitted;
    if (job.id.startsWith(QLatin1String("interactions/"))) {
        constexpr double day = 24 * 3600.0;
        if (!(age >= interactionNoteDays * day))
            return {};
        const auto days = [](qint64 count) {
            return count == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(count);
        };
        const QString submitted
            = QStringLiteral("This video job was submitted %1 ago.").arg(days(qint64(std::floor(age / day))));
        const double left = interactionKeptDays * day - age;
        if (left <= 0)
            return submitted
                + QStringLiteral(" Google keeps a video job for 55 days on the paid tier, so it may already be gone.");
        return submitted
            + QStringLiteral(" Google keeps a video job for 55 days on the paid tier: resume within about %1 before it may be deleted.")
                  .arg(days(std::max<qint64>(1, qint64(std::ceil(left / day)))));
    }
    if (!(age >= jobAgeNoteHours * 3600.0))
        return {};
    const auto hours = [](qint64 count) {
        return count == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(count);
    };
    const QString submitted
        = QStringLiteral("This video job was submitted %1 ago.").arg(hours(qint64(std::floor(age / 3600))));
    const double left = videoKeptHours * 3600.0 - age;
    if (left <= 0)
        return submitted + QStringLiteral(" Google keeps a finished video for about two days, so it may already be gone.");
    return submitted
        + QStringLiteral(" Google keeps a finished video for about two days: resume within about %1 before it may be deleted.")
              .arg(hours(std::max<qint64>(1, qint64(std::ceil(left / 3600)))));
}

void Studio::resumeVideo()
{
    if (!m_catalog.pending)
        return;
    run([this](CancellationToken token) -> QCoro::Task<void> {
        auto finishing = finishVideo(nullptr, token);
        co_await std::move(finishing);
    });
}

void Studio::stopWaiting()
{
    if (!m_canStopWaiting)
        return;
    setCanStopWaiting(false);
    if (m_task)
        m_task->cancel();
}

void Studio::forgetVideo()
{
    if (m_busy)
        return;
    const std::optional<QString> downloaded = m_catalog.pending ? m_catalog.pending->downloadedFile : std::nullopt;
    Catalog withoutJob = m_catalog;
    withoutJob.pending.reset();
    if (m_library) {
        try {
            m_library->save(withoutJob);
        } catch (...) {
            setError(describeCurrentException());
            return;
        }
    }
    setCatalog(std::move(withoutJob));
    if (downloaded && m_library) {
        try {
            Library::validateFilename(*downloaded);
            Library::moveToTrash(m_library->filePath(*downloaded));
        } catch (...) {
            // The job is gone either way; a file left behind costs only space.
        }
    }
    setStatus(QStringLiteral("Stopped tracking this job. Provider processing and billing may continue."));
}

void Studio::saveDownloadedOriginal()
{
    if (!m_catalog.pending || !m_catalog.pending->downloadedFile || !m_library)
        return;
    const PendingVideo job = *m_catalog.pending;
    run([this, job](CancellationToken token) -> QCoro::Task<void> {
        Library::validateFilename(*job.downloadedFile);
        const QString source = m_library->filePath(*job.downloadedFile);
        const QString silent = m_library->newWorkFile(QStringLiteral(".mp4"));
        auto adding = addWrittenMovie(VideoExport::silentMP4(MediaFiles{source, silent}, token), silent,
                                      job.title + titleSeparator + QStringLiteral("original"), job.prompt, true, false,
                                      token);
        co_await std::move(adding);
    });
}

void Studio::makeSelectedLoop()
{
    const auto item = selected();
    if (!item || !item->moving || !m_library)
        return;
    const Background source = *item;
    run([this, source](CancellationToken token) -> QCoro::Task<void> {
        setStatus(QStringLiteral("Blending a seamless loop on your computer…"));
        Library::validateFilename(source.file);
        auto looping = addLoop(m_library->filePath(source.file), source.title + titleSeparator + QStringLiteral("loop"),
                               source.prompt, false, token);
        co_await std::move(looping);
    });
}
