#pragma once

#include "CancellationToken.h"
#include "Records.h"
#include "VeoClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;
class Studio;

/// @brief The paid Google video job: its submission, the wait for it, its download and its
/// loop, and what the views show of it.
///
/// The job is kept in the studio's catalog and runs as the studio's one operation. Every change
/// of the job is saved before the next paid or long step, so that a quit, a failure or "Stop
/// waiting" at any point can be followed by a resume that finishes the same job without paying
/// again.
class VideoJob : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY changed)
    /// The pending job's video has been downloaded and waits to be finished.
    Q_PROPERTY(bool hasDownloaded READ hasDownloaded NOTIFY changed)
    Q_PROPERTY(bool canStopWaiting READ canStopWaiting NOTIFY canStopWaitingChanged)
    /// A warning while the pending job's video may soon be gone at Google; empty otherwise.
    Q_PROPERTY(QString ageNote READ ageNote NOTIFY ageNoteChanged)
    /// While the job runs or waits, the time since Google accepted it, as "2:35"; empty otherwise.
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)

public:
    /// A legacy Veo operation's video is kept for about two days; the note starts this much earlier.
    static constexpr int videoKeptHours = 48;
    static constexpr int noteHours = 36;
    /// A stored interaction is kept 55 days on the paid tier; the note starts at 50.
    static constexpr int interactionKeptDays = 55;
    static constexpr int interactionNoteDays = 50;

    explicit VideoJob(Studio &studio);

    [[nodiscard]] bool hasPending() const;
    [[nodiscard]] bool hasDownloaded() const;
    [[nodiscard]] bool canStopWaiting() const { return m_canStopWaiting; }
    [[nodiscard]] const QString &ageNote() const { return m_ageNote; }
    [[nodiscard]] const QString &elapsed() const { return m_elapsed; }
    /// The note for `job` at the moment `now` (both in the catalog's reference seconds):
    /// from a while after its submission until its video is downloaded, how long Google may
    /// still keep it; empty before then and for jobs without a submission time.
    [[nodiscard]] static QString noteFor(const PendingVideo &job, double now);
    /// A duration as minutes and seconds ("2:35"), with hours in front from the first hour on.
    [[nodiscard]] static QString elapsedText(double seconds);

    /// How long to wait between two status requests, and how many to send per resume at most;
    /// only tests change them.
    void setPollSchedule(std::chrono::milliseconds interval, int maximumPolls);

    Q_INVOKABLE void resume();
    Q_INVOKABLE void stopWaiting();
    /// Drops the job from the library; its downloaded original goes to the Trash.
    Q_INVOKABLE void forget();
    /// Adds the downloaded video, silent and unlooped, as an item.
    Q_INVOKABLE void saveDownloadedOriginal();

    /// Submits the paid job, records it, and finishes it; part of an operation of the studio.
    QCoro::Task<void> submit(QString prompt, QString title, QString seconds, QString resolution,
                             std::optional<QByteArray> image, CancellationToken token);

Q_SIGNALS:
    void changed();
    void canStopWaitingChanged();
    void ageNoteChanged();
    void elapsedChanged();

private:
    /// Takes the pending job from where it stopped to a looped item; `client` is reused when given.
    QCoro::Task<void> finish(std::shared_ptr<const VeoClient> client, CancellationToken token);
    /// Asks Google about the job until it is done, waiting between the requests.
    QCoro::Task<VeoClient::Operation> poll(std::shared_ptr<const VeoClient> client, QString name,
                                           CancellationToken token);
    /// Keeps the finished job's video in the library, from the answer or downloaded.
    QCoro::Task<void> download(std::shared_ptr<const VeoClient> client, VeoClient::Operation answer,
                               CancellationToken token);
    /// Blends the downloaded video into a loop and adds it, which ends the job.
    QCoro::Task<void> loop(CancellationToken token);
    void setCanStopWaiting(bool canStopWaiting);
    void updateAgeNote();
    void updateElapsed();

    Studio &m_studio;
    bool m_canStopWaiting = false;
    QString m_ageNote;
    QTimer *m_ageTimer;
    QString m_elapsed;
    QTimer *m_elapsedTimer;
    std::chrono::milliseconds m_pollInterval{std::chrono::seconds(10)};
    int m_maximumPolls = 180;
};
