#include "VideoJobs.h"

#include "CoroutineGuard.h"
#include "Error.h"
#include "LibraryStore.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "VideoJob.h"
#include "WorkProgress.h"

#include <QScopeGuard>

VideoJobs::VideoJobs(LibraryStore &library, ClientSource clients, QObject *parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_clients(std::move(clients))
{
    connect(&library, &LibraryStore::changed, this, &VideoJobs::follow);
    follow();
}

VideoJobs::~VideoJobs()
{
    stopAll();
}

int VideoJobs::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant VideoJobs::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    VideoJob *job = m_jobs.at(index.row());
    switch (role) {
    case JobRole:
        return QVariant::fromValue(job);
    case JobIdRole:
        return job->jobId();
    case TitleRole:
    case Qt::DisplayRole:
        return job->title();
    default:
        return {};
    }
}

QHash<int, QByteArray> VideoJobs::roleNames() const
{
    return {{JobRole, "job"}, {JobIdRole, "jobId"}, {TitleRole, "title"}};
}

VideoJob *VideoJobs::job(const QString &jobId) const
{
    for (VideoJob *job : m_jobs) {
        if (job->jobId() == jobId)
            return job;
    }
    return nullptr;
}

void VideoJobs::setPollSchedule(std::chrono::milliseconds interval, int maximumPolls)
{
    m_pollInterval = interval;
    m_maximumPolls = maximumPolls;
    for (VideoJob *job : std::as_const(m_jobs))
        job->setPollSchedule(interval, maximumPolls);
}

void VideoJobs::follow()
{
    const int before = count();
    const Catalog &catalog = m_library.catalog();
    for (qsizetype row = m_jobs.size() - 1; row >= 0; --row) {
        if (catalog.job(m_jobs.at(row)->jobId()))
            continue;
        beginRemoveRows({}, int(row), int(row));
        VideoJob *ended = m_jobs.takeAt(row);
        endRemoveRows();
        ended->stopWaiting();
        // Its run may be what ended it, and is still on the stack.
        ended->deleteLater();
    }
    // The newest first, as the strip shows the items their results become.
    for (const PendingVideo &pending : catalog.pending) {
        if (job(pending.id))
            continue;
        auto *progress = new WorkProgress();
        auto *job = new VideoJob(m_library, progress, pending.id, this);
        progress->setParent(job);
        job->setPollSchedule(m_pollInterval, m_maximumPolls);
        connect(job, &VideoJob::stateChanged, this, [this, job] {
            if (job->running())
                Q_EMIT stepped(job->stateText());
        });
        beginInsertRows({}, 0, 0);
        m_jobs.prepend(job);
        endInsertRows();
    }
    if (count() != before)
        Q_EMIT countChanged();
}

void VideoJobs::checkCanSubmit() const
{
    if (full())
        throw MakerError(StudioTexts::tooManyJobs(maximumJobs));
}

QCoro::Task<void> VideoJobs::submitJob(std::shared_ptr<const VeoClient> client, QString prompt, QString title,
                                       QString seconds, QString resolution, std::optional<QByteArray> image,
                                       CancellationToken token)
{
    checkCanSubmit();
    const QPointer<VideoJobs> self(this);
    ++m_submitting;
    Q_EMIT submittingChanged();
    const auto sent = qScopeGuard([self] {
        if (self) {
            --self->m_submitting;
            Q_EMIT self->submittingChanged();
        }
    });

    // The paid request, in the ledger as it leaves.
    const QPointer<LibraryStore> store(&m_library);
    const auto entry = std::make_shared<std::optional<QUuid>>();
    PaidRequest paid;
    paid.sending = [store, entry, seconds, resolution, animates = image.has_value()](const QString &model) {
        if (!store)
            throw CancelledError();
        SpendingEntry sent;
        sent.provider = Providers::google();
        sent.model = model;
        sent.seconds = seconds;
        sent.resolution = resolution;
        sent.animatesPicture = animates;
        *entry = store->recordRequest(sent);
    };
    const auto ended = [store, entry](SpendingEntry::State state, const std::optional<QString> &name = {}) {
        if (store && *entry)
            store->updateRequest(**entry, [&](SpendingEntry &recorded) {
                recorded.state = state;
                if (name)
                    recorded.requestId = name;
            });
    };
    VeoClient::Operation started;
    try {
        auto starting = client->start(prompt, seconds, resolution, image, token, paid);
        started = co_await std::move(starting);
    } catch (const CancelledError &) {
        ended(SpendingEntry::State::Cancelled);
        throw;
    } catch (...) {
        ended(SpendingEntry::State::Failed);
        throw;
    }
    throwIfGone(self);
    if ((started.error && !started.keepJob) || !started.name || started.name->isEmpty()) {
        ended(SpendingEntry::State::Failed, started.name);
        if (started.error)
            throw MakerError(*started.error);
        throw MakerError(StudioTexts::jobNameMissing());
    }

    // From here the job survives a quit.
    const QString name = *started.name;
    ended(SpendingEntry::State::Accepted, name);
    PendingVideo accepted{name, title, prompt, Providers::google(), std::nullopt, referenceSecondsNow()};
    accepted.spending = *entry;
    m_library.addJob(accepted);
    if (started.inlineVideo)
        m_library.cacheJobVideo(name, *started.inlineVideo);
    if (started.keepJob)
        throw MakerError(*started.error);
    // A start answer that is already done with an address is asked for again: polling is free.
    start(job(name), std::move(client));
}

void VideoJobs::start(VideoJob *job, std::shared_ptr<const VeoClient> client)
{
    if (!job || (job->running() && !job->starting()))
        return;
    Q_EMIT runStarted();
    const QPointer<VideoJob> guarded(job);
    [[maybe_unused]] auto started = drive(guarded, [guarded, client] {
        if (!guarded)
            throw CancelledError();
        return guarded->run(client);
    });
}

QCoro::Task<void> VideoJobs::drive(QPointer<VideoJob> job, std::function<QCoro::Task<Background>()> work)
{
    const QPointer<VideoJobs> self(this);
    const QString title = job->title();
    const QString jobId = job->jobId();
    std::optional<Background> item;
    std::optional<QString> failure;
    try {
        auto running = work();
        item = co_await std::move(running);
    } catch (const CancelledError &) {
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self || m_ending)
        co_return;
    if (item) {
        qCInfo(lcStudio).noquote() << "video job" << jobId << "finished as" << item->file;
        Q_EMIT finished(title, *item);
        co_return;
    }
    // A job forgotten while it ran has nothing left to report.
    if (!job || !m_library.catalog().job(jobId))
        co_return;
    if (failure && !job->wasStopped()) {
        qCWarning(lcStudio).noquote() << "video job" << jobId << "needs attention:" << *failure;
        job->setEnded(failure);
        Q_EMIT failed(title, *failure);
    } else {
        job->setEnded(std::nullopt);
        Q_EMIT stopped(title);
    }
}

void VideoJobs::resume(const QString &jobId)
{
    VideoJob *found = job(jobId);
    if (!found || found->running())
        return;
    // A downloaded job is finished here, with no key and no request.
    if (found->hasDownloaded()) {
        start(found, nullptr);
        return;
    }
    found->setStarting(true);
    [[maybe_unused]] auto reading = resumeWithKey(found);
}

QCoro::Task<void> VideoJobs::resumeWithKey(QPointer<VideoJob> job)
{
    const QPointer<VideoJobs> self(this);
    std::shared_ptr<const VeoClient> client;
    try {
        auto connecting = m_clients();
        client = std::make_shared<const VeoClient>(co_await std::move(connecting));
    } catch (...) {
        const QString reason = describeCurrentException();
        if (!self || m_ending)
            co_return;
        if (job && job->starting()) {
            job->setStarting(false);
            job->setEnded(reason);
        }
        Q_EMIT refused(reason);
        co_return;
    }
    // Stopped while its key was read: nothing is asked.
    if (self && !m_ending && job && job->starting())
        start(job, std::move(client));
}

void VideoJobs::stopWaiting(const QString &jobId)
{
    if (VideoJob *found = job(jobId))
        found->stopWaiting();
}

void VideoJobs::forget(const QString &jobId)
{
    VideoJob *found = job(jobId);
    if (!found)
        return;
    const QString title = found->title();
    found->stopWaiting();
    try {
        m_library.forgetJob(jobId);
    } catch (...) {
        Q_EMIT refused(describeCurrentException());
        return;
    }
    Q_EMIT forgotten(title);
}

void VideoJobs::keepOriginal(const QString &jobId)
{
    VideoJob *found = job(jobId);
    if (!found || found->running() || !found->hasDownloaded())
        return;
    Q_EMIT runStarted();
    const QPointer<VideoJob> guarded(found);
    [[maybe_unused]] auto started = drive(guarded, [guarded] {
        if (!guarded)
            throw CancelledError();
        return guarded->keepOriginal();
    });
}

void VideoJobs::stopAll()
{
    m_ending = true;
    for (VideoJob *job : std::as_const(m_jobs))
        job->stopWaiting();
}
