#include "VideoJob.h"

#include "AtomicFile.h"
#include "Error.h"
#include "Library.h"
#include "MediaFiles.h"
#include "PollWait.h"
#include "Studio.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "VideoExport.h"
#include "WorkerThread.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace {

// A job ended while an operation was suspended ends it as a cancellation, which touches
// nothing of the studio.
void throwIfGone(const QPointer<VideoJob> &self)
{
    if (!self)
        throw CancelledError();
}

} // namespace

VideoJob::VideoJob(Studio &studio)
    : QObject(&studio)
    , m_studio(studio)
    , m_ageTimer(new QTimer(this))
    , m_elapsedTimer(new QTimer(this))
{
    connect(&studio, &Studio::catalogChanged, this, [this] {
        Q_EMIT changed();
        updateAgeNote();
        updateElapsed();
    });
    // The note counts down in hours; a minute's delay is well within its precision.
    m_ageTimer->setInterval(std::chrono::minutes(1));
    connect(m_ageTimer, &QTimer::timeout, this, &VideoJob::updateAgeNote);
    m_ageTimer->start();
    m_elapsedTimer->setInterval(std::chrono::seconds(1));
    connect(m_elapsedTimer, &QTimer::timeout, this, &VideoJob::updateElapsed);
}

bool VideoJob::hasPending() const
{
    return m_studio.catalog().pending.has_value();
}

bool VideoJob::hasDownloaded() const
{
    const auto &pending = m_studio.catalog().pending;
    return pending && pending->downloadedFile.has_value();
}

void VideoJob::setPollSchedule(std::chrono::milliseconds interval, int maximumPolls)
{
    m_pollInterval = interval;
    m_maximumPolls = maximumPolls;
}

void VideoJob::setCanStopWaiting(bool canStopWaiting)
{
    if (m_canStopWaiting == canStopWaiting)
        return;
    m_canStopWaiting = canStopWaiting;
    Q_EMIT canStopWaitingChanged();
    updateElapsed();
}

void VideoJob::updateAgeNote()
{
    const auto &pending = m_studio.catalog().pending;
    QString note = pending ? noteFor(*pending, referenceSecondsNow()) : QString();
    if (note == m_ageNote)
        return;
    m_ageNote = std::move(note);
    Q_EMIT ageNoteChanged();
}

void VideoJob::updateElapsed()
{
    // Counted from the catalog's record, so that a resumed job shows its real age.
    const auto &pending = m_studio.catalog().pending;
    const bool running = m_canStopWaiting && pending && pending->submitted;
    QString text = running ? elapsedText(referenceSecondsNow() - *pending->submitted) : QString();
    if (running != m_elapsedTimer->isActive()) {
        if (running)
            m_elapsedTimer->start();
        else
            m_elapsedTimer->stop();
    }
    if (text == m_elapsed)
        return;
    m_elapsed = std::move(text);
    Q_EMIT elapsedChanged();
}

QCoro::Task<void> VideoJob::submit(QString prompt, QString title, QString seconds, QString resolution,
                                   std::optional<QByteArray> image, CancellationToken token)
{
    const QPointer<VideoJob> self(this);
    if (m_studio.m_catalog.pending)
        throw MakerError(QStringLiteral("Resume the existing video job before submitting another paid generation."));
    auto connecting = m_studio.videoClient();
    const auto client = std::make_shared<const VeoClient>(co_await std::move(connecting));
    throwIfGone(self);
    auto checking = m_studio.ensureRoom(Studio::videoRoom);
    co_await std::move(checking);
    throwIfGone(self);
    m_studio.setStatus(QStringLiteral("Submitting scene animation to Google Omni…"));

    auto starting = client->start(prompt, seconds, resolution, image, token);
    const VeoClient::Operation started = co_await std::move(starting);
    throwIfGone(self);
    if (started.error && !started.keepJob)
        throw MakerError(*started.error);
    if (!started.name || started.name->isEmpty())
        throw MakerError(QStringLiteral("Google did not return a job name."));

    // From here the job survives a quit.
    Catalog withJob = m_studio.m_catalog;
    withJob.pending = PendingVideo{*started.name,        title, prompt, QStringLiteral("google"), std::nullopt,
                                   referenceSecondsNow()};
    m_studio.setCatalog(std::move(withJob));
    m_studio.persist();

    if (started.inlineVideo) {
        if (!m_studio.m_library)
            throw MakerError(StudioTexts::libraryUnavailable());
        m_studio.setCatalog(m_studio.m_library->cacheVideo(*started.inlineVideo, m_studio.m_catalog));
    }
    if (started.keepJob)
        throw MakerError(*started.error);
    // A start answer that is already done with an address is asked for again: polling is free.
    auto finishing = finish(client, token);
    co_await std::move(finishing);
}

QCoro::Task<void> VideoJob::finish(std::shared_ptr<const VeoClient> client, CancellationToken token)
{
    if (!m_studio.m_catalog.pending || !m_studio.m_library)
        co_return;
    const QPointer<VideoJob> self(this);
    setCanStopWaiting(true);
    // Every way out ends the job's waiting, whatever state the studio is in by then.
    const auto stopWaitingOnExit = qScopeGuard([self] {
        if (self)
            self->setCanStopWaiting(false);
    });

    if (m_studio.m_catalog.pending->downloadedFile) {
        m_studio.setStatus(QStringLiteral("Processing the downloaded video on your computer…"));
        auto looping = loop(token);
        co_await std::move(looping);
        co_return;
    }

    if (!client) {
        auto connecting = m_studio.videoClient();
        client = std::make_shared<const VeoClient>(co_await std::move(connecting));
        throwIfGone(self);
    }
    auto polling = poll(client, m_studio.m_catalog.pending->id, token);
    VeoClient::Operation answer = co_await std::move(polling);
    throwIfGone(self);

    if (answer.error && answer.keepJob) {
        qCWarning(lcStudio) << "video job" << m_studio.m_catalog.pending->id << "ended the wait in an unknown state"
                            << answer.status;
        throw MakerError(*answer.error);
    }
    if (answer.error) {
        // A failed job is forgotten, so that the user can start again.
        Catalog withoutJob = m_studio.m_catalog;
        withoutJob.pending.reset();
        m_studio.m_library->save(withoutJob);
        m_studio.setCatalog(std::move(withoutJob));
        throw MakerError(*answer.error);
    }

    auto downloading = download(client, std::move(answer), token);
    co_await std::move(downloading);
    throwIfGone(self);
    token.throwIfCancelled();

    m_studio.setStatus(QStringLiteral("Blending the end into the start for seamless looping…"));
    auto looping = loop(token);
    co_await std::move(looping);
}

QCoro::Task<VeoClient::Operation> VideoJob::poll(std::shared_ptr<const VeoClient> client, QString name,
                                                 CancellationToken token)
{
    const QPointer<VideoJob> self(this);
    for (int attempt = 0;; ++attempt) {
        token.throwIfCancelled();
        m_studio.setStatus(QStringLiteral("Google Omni is animating the scene…"));
        auto asking = client->status(name, token);
        VeoClient::Operation answer = co_await std::move(asking);
        throwIfGone(self);
        qCDebug(lcStudio) << "video job" << name << "is"
                          << (answer.status.isEmpty() ? QStringLiteral("(legacy)") : answer.status);
        if (answer.isDone())
            co_return answer;
        auto waiting = pollWait(m_pollInterval, token);
        co_await std::move(waiting);
        throwIfGone(self);
        if (attempt + 1 >= m_maximumPolls)
            throw MakerError(QStringLiteral(
                "Google is still generating this video. Use Resume video later; no new paid request is needed."));
    }
}

QCoro::Task<void> VideoJob::download(std::shared_ptr<const VeoClient> client, VeoClient::Operation answer,
                                     CancellationToken token)
{
    // From here a resume takes the local path and asks Google nothing more.
    Library &library = *m_studio.m_library;
    if (answer.inlineVideo) {
        m_studio.setCatalog(library.cacheVideo(*answer.inlineVideo, m_studio.m_catalog));
        co_return;
    }
    const QPointer<VideoJob> self(this);
    m_studio.setStatus(QStringLiteral("Downloading generated scene motion…"));
    const QString address = answer.videoAddress ? *answer.videoAddress : VeoClient::videoURI(answer);
    // Streamed to disk as it arrives, so a long clip never sits in memory whole.
    const QString staged = library.stagingPath();
    auto discard = qScopeGuard([staged] { removeQuietly(staged); });
    auto downloading = client->download(address, staged, token, m_studio.beginProgress());
    co_await std::move(downloading);
    throwIfGone(self);
    m_studio.endProgress();
    // Flushing a long clip to disk can take seconds; the window must not wait for it.
    // A failure names the library folder: the staging name is the program's own.
    auto flushing = runOnWorker(m_studio.m_workers, [staged, shown = library.root()] { syncFile(staged, shown); });
    co_await std::move(flushing);
    throwIfGone(self);
    // From here the library owns the file, and removes it itself when it cannot keep it.
    discard.dismiss();
    m_studio.setCatalog(m_studio.m_library->cacheVideoFile(staged, m_studio.m_catalog));
}

QCoro::Task<void> VideoJob::loop(CancellationToken token)
{
    const PendingVideo job = *m_studio.m_catalog.pending;
    Library::validateFilename(*job.downloadedFile);
    auto looping = m_studio.addLoop(m_studio.m_library->filePath(*job.downloadedFile), job.title, job.prompt, true,
                                    token);
    co_await std::move(looping);
}

QString VideoJob::noteFor(const PendingVideo &job, double now)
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
        const QString submitted =
            QStringLiteral("This video job was submitted %1 ago.").arg(days(qint64(std::floor(age / day))));
        const double left = interactionKeptDays * day - age;
        if (left <= 0)
            return submitted
                + QStringLiteral(" Google keeps a video job for 55 days on the paid tier, so it may already be gone.");
        return submitted
            + QStringLiteral(" Google keeps a video job for 55 days on the paid tier: resume within about %1 before it "
                             "may be deleted.")
                  .arg(days(std::max<qint64>(1, qint64(std::ceil(left / day)))));
    }
    if (!(age >= noteHours * 3600.0))
        return {};
    const auto hours = [](qint64 count) {
        return count == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(count);
    };
    const QString submitted =
        QStringLiteral("This video job was submitted %1 ago.").arg(hours(qint64(std::floor(age / 3600))));
    const double left = videoKeptHours * 3600.0 - age;
    if (left <= 0)
        return submitted
            + QStringLiteral(" Google keeps a finished video for about two days, so it may already be gone.");
    return submitted
        + QStringLiteral(
              " Google keeps a finished video for about two days: resume within about %1 before it may be deleted.")
              .arg(hours(std::max<qint64>(1, qint64(std::ceil(left / 3600)))));
}

QString VideoJob::elapsedText(double seconds)
{
    // A clock set back since the submission must not show a negative time.
    const qint64 total = std::isfinite(seconds) ? std::max<qint64>(0, qint64(std::floor(seconds))) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
}

void VideoJob::resume()
{
    if (!m_studio.m_catalog.pending)
        return;
    m_studio.run([this](CancellationToken token) -> QCoro::Task<void> {
        auto finishing = finish(nullptr, token);
        co_await std::move(finishing);
    });
}

void VideoJob::stopWaiting()
{
    if (!m_canStopWaiting)
        return;
    setCanStopWaiting(false);
    if (m_studio.m_task)
        m_studio.m_task->cancel();
}

void VideoJob::forget()
{
    if (m_studio.busy())
        return;
    const Catalog &catalog = m_studio.m_catalog;
    const std::optional<QString> downloaded = catalog.pending ? catalog.pending->downloadedFile : std::nullopt;
    Catalog withoutJob = catalog;
    withoutJob.pending.reset();
    const std::optional<Library> &library = m_studio.m_library;
    if (library) {
        try {
            library->save(withoutJob);
        } catch (...) {
            m_studio.setError(describeCurrentException());
            return;
        }
    }
    m_studio.setCatalog(std::move(withoutJob));
    if (downloaded && library) {
        try {
            Library::validateFilename(*downloaded);
            Library::moveToTrash(library->filePath(*downloaded));
        } catch (...) {
            // The job is gone either way; a file left behind costs only space.
        }
    }
    m_studio.setStatus(QStringLiteral("Stopped tracking this job. Provider processing and billing may continue."));
}

void VideoJob::saveDownloadedOriginal()
{
    const auto &pending = m_studio.m_catalog.pending;
    if (!pending || !pending->downloadedFile || !m_studio.m_library)
        return;
    const PendingVideo job = *pending;
    Studio *studio = &m_studio;
    m_studio.run([studio, job](CancellationToken token) -> QCoro::Task<void> {
        Library::validateFilename(*job.downloadedFile);
        const QString source = studio->m_library->filePath(*job.downloadedFile);
        const QString silent = studio->m_library->newWorkFile(QStringLiteral(".mp4"));
        auto adding = studio->addWrittenMovie(
            VideoExport::silentMP4(studio->m_workers, MediaFiles{source, silent}, token), silent,
            job.title + StudioTexts::titleSeparator() + QStringLiteral("original"), job.prompt, true, false, token);
        co_await std::move(adding);
    });
}
