#pragma once

#include "CancellationToken.h"
#include "Records.h"
#include "VeoClient.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class LibraryStore;
class QTimer;
class WorkProgress;

/// @brief One paid Google video job: the wait for it, its download and its loop, and what
/// its tile shows.
///
/// The job lives in the library's catalog from the moment Google accepted it; this object
/// only carries it on. Every step is saved before the next paid or long one, so that a quit,
/// a failure or "Stop waiting" at any point can be followed by a resume that finishes the
/// same job without paying again. It is built from the library part and a progress part.
class VideoJob : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString jobId READ jobId CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    /// The state in words, or the reason it failed.
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    /// Its work is under way (waiting, downloading, queued or blending): "Stop waiting" applies.
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    /// The job's video has been downloaded and waits to be finished on this computer.
    Q_PROPERTY(bool hasDownloaded READ hasDownloaded NOTIFY recordChanged)
    /// A warning while the job's video may soon be gone at Google; empty otherwise.
    Q_PROPERTY(QString ageNote READ ageNote NOTIFY ageNoteChanged)
    /// While the job runs, the time since Google accepted it, as "2:35"; empty otherwise.
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)
    Q_MOC_INCLUDE("WorkProgress.h")
    /// How far its download or its blend is.
    Q_PROPERTY(WorkProgress *progress READ progress CONSTANT)

public:
    enum class State {
        Stopped, ///< recorded, not being waited for; Resume continues it
        Waiting, ///< Google is making it
        Downloading,
        Queued, ///< downloaded; waits for other local work to end before it blends
        Blending,
        Failed, ///< ended with `stateText` as the reason; Resume tries again
    };
    Q_ENUM(State)

    /// A legacy Veo operation's video is kept for about two days; the note starts this much earlier.
    static constexpr int videoKeptHours = 48;
    static constexpr int noteHours = 36;
    /// A stored interaction is kept 55 days on the paid tier; the note starts at 50.
    static constexpr int interactionKeptDays = 55;
    static constexpr int interactionNoteDays = 50;

    /// Carries on the job `jobId` of `library`'s catalog, reporting into `progress`.
    VideoJob(LibraryStore &library, WorkProgress *progress, QString jobId, QObject *parent = nullptr);

    [[nodiscard]] const QString &jobId() const { return m_jobId; }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString &stateText() const { return m_stateText; }
    [[nodiscard]] bool running() const;
    [[nodiscard]] bool hasDownloaded() const;
    [[nodiscard]] const QString &ageNote() const { return m_ageNote; }
    [[nodiscard]] const QString &elapsed() const { return m_elapsed; }
    [[nodiscard]] WorkProgress *progress() const { return m_progress; }
    /// The job's record as the catalog holds it now; empty once the job has ended.
    [[nodiscard]] std::optional<PendingVideo> record() const;

    /// The note for `job` at the moment `now` (both in the catalog's reference seconds):
    /// from a while after its submission until its video is downloaded, how long Google may
    /// still keep it; empty before then and for jobs without a submission time.
    [[nodiscard]] static QString noteFor(const PendingVideo &job, double now);
    /// A duration as minutes and seconds ("2:35"), with hours in front from the first hour on.
    [[nodiscard]] static QString elapsedText(double seconds);

    /// How long to wait between two status requests, and how many to send per run at most.
    void setPollSchedule(std::chrono::milliseconds interval, int maximumPolls);

    /// Takes the job from where it stopped to a looped item and returns that item. `client`
    /// asks Google; a downloaded job needs none. Throws what stopped it; the job then stays.
    QCoro::Task<Background> run(std::shared_ptr<const VeoClient> client);
    /// Adds the downloaded video, silent and unlooped, as an item, which ends the job.
    QCoro::Task<Background> keepOriginal();
    /// Ends the run under way at its next cancellation point; the job stays recorded.
    void stopWaiting();
    /// A run was asked for and is being prepared (its key read); it counts as running.
    void setStarting(bool starting);
    [[nodiscard]] bool starting() const { return m_starting; }
    /// The run under way, or the last one, was asked to stop.
    [[nodiscard]] bool wasStopped() const { return m_stopped; }
    /// Shows how a run ended: the reason it failed, or that it was stopped.
    void setEnded(std::optional<QString> failure);

Q_SIGNALS:
    void stateChanged();
    void recordChanged();
    void ageNoteChanged();
    void elapsedChanged();

private:
    /// Asks Google about the job until it is done, waiting between the requests.
    QCoro::Task<VeoClient::Operation> poll(std::shared_ptr<const VeoClient> client, CancellationToken token);
    /// Keeps the finished job's video in the library, from the answer or downloaded.
    QCoro::Task<void> download(std::shared_ptr<const VeoClient> client, VeoClient::Operation answer,
                               CancellationToken token);
    /// Waits for its turn, blends the downloaded video into a loop and adds it, which ends the job.
    QCoro::Task<Background> loop(QString doing, CancellationToken token);
    /// Writes a movie of the downloaded video with `write` in its turn, saying what it is
    /// `doing`, and adds it.
    template<typename Write>
    QCoro::Task<Background> addMovie(Write write, QString title, bool looped, QString doing, CancellationToken token);
    /// A fresh token for a run; throws when one is already under way.
    CancellationToken begin();
    /// Every way out of a run: the job no longer runs, whatever became of it.
    void endRun();
    void setState(State state, QString text = {});
    void updateAgeNote();
    void updateElapsed();

    LibraryStore &m_library;
    WorkProgress *m_progress;
    QString m_jobId;
    QString m_title;
    State m_state = State::Stopped;
    QString m_stateText;
    std::optional<CancellationToken> m_run;
    bool m_stopped = false;
    bool m_starting = false;
    QString m_ageNote;
    QTimer *m_ageTimer;
    QString m_elapsed;
    QTimer *m_elapsedTimer;
    std::chrono::milliseconds m_pollInterval{std::chrono::seconds(10)};
    int m_maximumPolls = 180;
};
