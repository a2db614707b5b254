#pragma once

#include "Studio.h"
#include "VideoJob.h"
#include "VideoJobs.h"

#include <QTest>

#include <algorithm>

/// The studio's one video job, for tests that make one; null when there is none.
[[nodiscard]] inline VideoJob *onlyJob(const Studio &studio)
{
    const QList<VideoJob *> &jobs = studio.videoJobs()->jobs();
    return jobs.isEmpty() ? nullptr : jobs.first();
}

[[nodiscard]] inline QString onlyJobId(const Studio &studio)
{
    const VideoJob *job = onlyJob(studio);
    return job ? job->jobId() : QString();
}

/// Some video job of the studio is under way: waiting, downloading or blending.
[[nodiscard]] inline bool anyJobRunning(const Studio &studio)
{
    const QList<VideoJob *> &jobs = studio.videoJobs()->jobs();
    return std::any_of(jobs.cbegin(), jobs.cend(), [](const VideoJob *job) { return job->running(); });
}

inline void resumeOnlyJob(Studio &studio)
{
    studio.videoJobs()->resume(onlyJobId(studio));
}
