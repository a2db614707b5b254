#pragma once

#include "Records.h"
#include "VeoClient.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LibraryStore;
class VideoJob;

/// @brief The paid Google video jobs of the library, one `VideoJob` each, for the strip's tiles.
///
/// Follows the catalog: a job recorded there has a `VideoJob` here until it ends. Jobs run
/// side by side and hold nothing else: only their blends take turns with other local work.
class VideoJobs : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    /// As many jobs as may be in flight at once are recorded.
    Q_PROPERTY(bool full READ full NOTIFY countChanged)
    /// A submission is on its way to Google.
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    enum Role { JobRole = Qt::UserRole + 1, JobIdRole, TitleRole };
    Q_ENUM(Role)

    /// How many jobs may be recorded at once: enough for a series, few enough to watch.
    static constexpr int maximumJobs = 6;
    /// A client with the stored Google key; throws when there is none.
    using ClientSource = std::function<QCoro::Task<VeoClient>()>;

    VideoJobs(LibraryStore &library, ClientSource clients, QObject *parent = nullptr);
    ~VideoJobs() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_jobs.size()); }
    [[nodiscard]] bool full() const { return count() >= maximumJobs; }
    [[nodiscard]] bool submitting() const { return m_submitting > 0; }
    /// The job Google knows as `jobId`, or null.
    [[nodiscard]] Q_INVOKABLE VideoJob *job(const QString &jobId) const;
    [[nodiscard]] const QList<VideoJob *> &jobs() const { return m_jobs; }

    /// How long to wait between two status requests, and how many to send per run at most;
    /// only tests change them.
    void setPollSchedule(std::chrono::milliseconds interval, int maximumPolls);

    /// Throws the sentence that says why no further job may be submitted now, if one does.
    void checkCanSubmit() const;
    /// Sends the paid request with `client`, records the job Google accepted before anything
    /// waits on it, and starts carrying it on; returns once it is recorded.
    QCoro::Task<void> submitJob(std::shared_ptr<const VeoClient> client, QString prompt, QString title, QString seconds,
                                QString resolution, std::optional<QByteArray> image, CancellationToken token);

    Q_INVOKABLE void resume(const QString &jobId);
    Q_INVOKABLE void stopWaiting(const QString &jobId);
    /// Drops the job from the library; its downloaded original goes to the Trash.
    Q_INVOKABLE void forget(const QString &jobId);
    /// Adds the downloaded video, silent and unlooped, as an item.
    Q_INVOKABLE void keepOriginal(const QString &jobId);
    /// Stops every run; the jobs stay recorded.
    void stopAll();

Q_SIGNALS:
    void countChanged();
    void submittingChanged();
    /// A run of a job began at the user's request.
    void runStarted();
    /// A running job took its next step, told in `text`.
    void stepped(const QString &text);
    /// A job's run ended: with its new item, with the reason it failed, or stopped.
    void finished(const QString &title, const Background &item);
    void failed(const QString &title, const QString &reason);
    void stopped(const QString &title);
    /// A job was dropped by the user.
    void forgotten(const QString &title);
    /// Something the user asked of a job could not be done.
    void refused(const QString &reason);

private:
    /// Brings the list in line with the catalog's jobs.
    void follow();
    /// Runs `work` for `job` and tells how it ended.
    QCoro::Task<void> drive(QPointer<VideoJob> job, std::function<QCoro::Task<Background>()> work);
    void start(VideoJob *job, std::shared_ptr<const VeoClient> client);
    QCoro::Task<void> resumeWithKey(QPointer<VideoJob> job);

    LibraryStore &m_library;
    ClientSource m_clients;
    QList<VideoJob *> m_jobs;
    int m_submitting = 0;
    std::chrono::milliseconds m_pollInterval{std::chrono::seconds(10)};
    int m_maximumPolls = 180;
    bool m_ending = false;
};
