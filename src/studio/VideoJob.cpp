#include "VideoJob.h"

#include "AtomicFile.h"
#include "CoroutineGuard.h"
#include "Error.h"
#include "LibraryStore.h"
#include "LoopExport.h"
#include "MediaFiles.h"
#include "PollWait.h"
#include "Spending.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "VideoExport.h"
#include "WorkProgress.h"
#include "WorkerThread.h"

#include <QMetaEnum>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

VideoJob::VideoJob(LibraryStore &library, WorkProgress *progress, QString jobId, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_progress(progress)
    , m_jobId(std::move(jobId))
    , m_ageTimer(new QTimer(this))
    , m_elapsedTimer(new QTimer(this))
{
    if (const auto job = record())
        m_title = job->title;
    setState(State::Stopped);
    connect(&library, &LibraryStore::changed, this, [this] {
        Q_EMIT recordChanged();
        updateAgeNote();
        if (m_state == State::Stopped)
            setState(State::Stopped);
    });
    // The note counts down in hours; a minute's delay is well within its precision.
    m_ageTimer->setInterval(std::chrono::minutes(1));
    connect(m_ageTimer, &QTimer::timeout, this, &VideoJob::updateAgeNote);
    m_ageTimer->start();
    m_elapsedTimer->setInterval(std::chrono::seconds(1));
    connect(m_elapsedTimer, &QTimer::timeout, this, &VideoJob::updateElapsed);
    updateAgeNote();
}

std::optional<PendingVideo> VideoJob::record() const
{
    const PendingVideo *job = m_library.catalog().job(m_jobId);
    return job ? std::optional(*job) : std::nullopt;
}

bool VideoJob::running() const
{
    return m_run.has_value() || m_starting;
}

void VideoJob::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    if (starting)
        setState(State::Waiting);
    else
        setState(State::Stopped, m_run ? m_stateText : StudioTexts::stoppedWaiting());
    Q_EMIT stateChanged();
}

bool VideoJob::hasDownloaded() const
{
    const PendingVideo *job = m_library.catalog().job(m_jobId);
    return job && job->downloadedFile.has_value();
}

void VideoJob::setPollSchedule(std::chrono::milliseconds interval, int maximumPolls)
{
    m_pollInterval = interval;
    m_maximumPolls = maximumPolls;
}

void VideoJob::setState(State state, QString text)
{
    if (text.isEmpty()) {
        switch (state) {
        case State::Stopped:
            text = hasDownloaded() ? StudioTexts::jobDownloaded() : StudioTexts::jobNotWaiting();
            break;
        case State::Waiting:
            text = StudioTexts::jobAnimating();
            break;
        case State::Downloading:
            text = StudioTexts::jobDownloading();
            break;
        case State::Queued:
            text = StudioTexts::queued();
            break;
        case State::Blending:
            text = StudioTexts::jobBlending();
            break;
        case State::Failed:
            break;
        }
    }
    if (state == m_state && text == m_stateText)
        return;
    if (state != m_state)
        qCInfo(lcStudio).noquote() << "video job" << m_jobId << "is now"
                                   << QMetaEnum::fromType<State>().valueToKey(int(state));
    m_state = state;
    m_stateText = std::move(text);
    Q_EMIT stateChanged();
    updateElapsed();
}

void VideoJob::setEnded(std::optional<QString> failure)
{
    if (failure)
        setState(State::Failed, *failure);
    else
        setState(State::Stopped, StudioTexts::stoppedWaiting());
}

void VideoJob::updateAgeNote()
{
    const auto job = record();
    QString note = job ? noteFor(*job, referenceSecondsNow()) : QString();
    if (note == m_ageNote)
        return;
    m_ageNote = std::move(note);
    Q_EMIT ageNoteChanged();
}

void VideoJob::updateElapsed()
{
    // Counted from the catalog's record, so that a resumed job shows its real age.
    const auto job = record();
    const bool shown = running() && job && job->submitted;
    QString text = shown ? elapsedText(referenceSecondsNow() - *job->submitted) : QString();
    if (shown != m_elapsedTimer->isActive()) {
        if (shown)
            m_elapsedTimer->start();
        else
            m_elapsedTimer->stop();
    }
    if (text == m_elapsed)
        return;
    m_elapsed = std::move(text);
    Q_EMIT elapsedChanged();
}

CancellationToken VideoJob::begin()
{
    if (m_run)
        throw MakerError(StudioTexts::jobAlreadyRunning());
    if (!record())
        throw MakerError(StudioTexts::jobGone());
    const CancellationToken token;
    m_run = token;
    m_stopped = false;
    m_starting = false;
    return token;
}

void VideoJob::endRun()
{
    m_run.reset();
    m_progress->end();
    Q_EMIT stateChanged();
    updateElapsed();
}

void VideoJob::stopWaiting()
{
    if (m_starting) {
        m_stopped = true;
        setStarting(false);
    }
    if (m_run) {
        m_stopped = true;
        // A copy: the run may end, and reset `m_run`, while the cancellation is signalled.
        const CancellationToken running = *m_run;
        running.cancel();
    }
}

QCoro::Task<Background> VideoJob::run(std::shared_ptr<const VeoClient> client)
{
    const CancellationToken token = begin();
    const QPointer<VideoJob> self(this);
    // Every way out ends the run, whatever became of the job by then.
    const auto ended = qScopeGuard([self] {
        if (self)
            self->endRun();
    });

    if (hasDownloaded()) {
        auto looping = loop(StudioTexts::jobProcessingDownload(), token);
        co_return co_await std::move(looping);
    }
    if (!client)
        throw MakerError(StudioTexts::googleKeyMissing());

    auto polling = poll(client, token);
    VeoClient::Operation answer = co_await std::move(polling);
    throwIfGone(self);
    // A state this program does not know may still end well: its entry waits with the job.
    if (!answer.keepJob)
        m_library.settleJobRequest(m_jobId,
                                   answer.usage ? std::optional(Spending::tokenCounts(*answer.usage)) : std::nullopt,
                                   answer.error.has_value());
    if (answer.error) {
        // The job stays, failed or in a state we do not know, until the user forgets it.
        qCInfo(lcStudio).noquote() << "video job" << m_jobId << "ended at Google as" << answer.status;
        throw MakerError(*answer.error);
    }

    auto downloading = download(client, std::move(answer), token);
    co_await std::move(downloading);
    throwIfGone(self);
    token.throwIfCancelled();
    auto looping = loop(StudioTexts::jobBlending(), token);
    co_return co_await std::move(looping);
}

QCoro::Task<VeoClient::Operation> VideoJob::poll(std::shared_ptr<const VeoClient> client, CancellationToken token)
{
    const QPointer<VideoJob> self(this);
    for (int attempt = 0;; ++attempt) {
        token.throwIfCancelled();
        setState(State::Waiting);
        auto asking = client->status(m_jobId, token);
        VeoClient::Operation answer = co_await std::move(asking);
        throwIfGone(self);
        qCDebug(lcStudio) << "video job" << m_jobId << "is"
                          << (answer.status.isEmpty() ? QStringLiteral("(legacy)") : answer.status);
        if (answer.isDone())
            co_return answer;
        auto waiting = pollWait(m_pollInterval, token);
        co_await std::move(waiting);
        throwIfGone(self);
        if (attempt + 1 >= m_maximumPolls)
            throw MakerError(StudioTexts::jobStillGenerating());
    }
}

QCoro::Task<void> VideoJob::download(std::shared_ptr<const VeoClient> client, VeoClient::Operation answer,
                                     CancellationToken token)
{
    // From here a resume takes the local path and asks Google nothing more.
    if (answer.inlineVideo) {
        m_library.cacheJobVideo(m_jobId, *answer.inlineVideo);
        co_return;
    }
    const QPointer<VideoJob> self(this);
    setState(State::Downloading);
    const QString address = answer.videoAddress ? *answer.videoAddress : VeoClient::videoURI(answer);
    // Streamed to disk as it arrives, so a long clip never sits in memory whole.
    const QString staged = m_library.stagingPath();
    auto discard = qScopeGuard([staged] { removeQuietly(staged); });
    auto downloading = client->download(address, staged, token, m_progress->begin());
    co_await std::move(downloading);
    throwIfGone(self);
    m_progress->end();
    // Flushing a long clip to disk can take seconds; the window must not wait for it.
    // A failure names the library folder: the staging name is the program's own.
    auto flushing = runOnWorker(m_library.workers(), [staged, shown = m_library.root()] { syncFile(staged, shown); });
    co_await std::move(flushing);
    throwIfGone(self);
    // From here the library owns the file, and removes it itself when it cannot keep it.
    discard.dismiss();
    m_library.cacheJobVideoFile(m_jobId, staged);
}

template<typename Write>
QCoro::Task<Background> VideoJob::addMovie(Write write, QString title, bool looped, QString doing,
                                           CancellationToken token)
{
    const QPointer<VideoJob> self(this);
    setState(State::Queued);
    auto waiting = m_library.turn(token);
    [[maybe_unused]] const LibraryStore::Turn turn = co_await std::move(waiting);
    throwIfGone(self);
    const auto job = record();
    if (!job || !job->downloadedFile)
        throw MakerError(StudioTexts::jobGone());
    setState(State::Blending, std::move(doing));
    const QString source = m_library.filePath(*job->downloadedFile);
    const QString written = m_library.newWorkFile(mediaSuffix(true));
    const auto discard = qScopeGuard([written] { removeQuietly(written); });
    auto writing = write(MediaFiles{source, written});
    co_await std::move(writing);
    throwIfGone(self);
    m_progress->end();
    token.throwIfCancelled();
    co_return m_library.addItem([&](const QString &path) { commitFile(written, path); }, title, job->prompt, true,
                                looped, m_jobId);
}

QCoro::Task<Background> VideoJob::loop(QString doing, CancellationToken token)
{
    auto adding = addMovie(
        [this, token](MediaFiles files) {
            return LoopExport::seamlessMP4(m_library.workers(), std::move(files), token, m_progress->begin());
        },
        m_title, true, std::move(doing), token);
    co_return co_await std::move(adding);
}

QCoro::Task<Background> VideoJob::keepOriginal()
{
    const CancellationToken token = begin();
    const QPointer<VideoJob> self(this);
    const auto ended = qScopeGuard([self] {
        if (self)
            self->endRun();
    });
    if (!hasDownloaded())
        throw MakerError(StudioTexts::jobGone());
    auto adding = addMovie(
        [this, token](MediaFiles files) {
            return VideoExport::silentMP4(m_library.workers(), std::move(files), token);
        },
        m_title + StudioTexts::titleSeparator() + QStringLiteral("original"), false, StudioTexts::keepingOriginal(),
        token);
    co_return co_await std::move(adding);
}

QString VideoJob::noteFor(const PendingVideo &job, double now)
{
    if (!job.submitted || job.downloadedFile)
        return {};
    const double age = now - *job.submitted;
    if (VeoClient::isInteraction(job.id)) {
        constexpr double day = 24 * 3600.0;
        if (!(age >= interactionNoteDays * day))
            return {};
        const QString submitted = StudioTexts::jobSubmittedAgo(StudioTexts::dayCount(qint64(std::floor(age / day))));
        const double left = interactionKeptDays * day - age;
        return submitted
            + StudioTexts::interactionKept(
                   interactionKeptDays,
                   left <= 0 ? QString() : StudioTexts::dayCount(std::max<qint64>(1, qint64(std::ceil(left / day)))));
    }
    if (!(age >= noteHours * 3600.0))
        return {};
    const QString submitted = StudioTexts::jobSubmittedAgo(StudioTexts::hourCount(qint64(std::floor(age / 3600))));
    const double left = videoKeptHours * 3600.0 - age;
    return submitted
        + StudioTexts::finishedVideoKept(
               left <= 0 ? QString() : StudioTexts::hourCount(std::max<qint64>(1, qint64(std::ceil(left / 3600)))));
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
