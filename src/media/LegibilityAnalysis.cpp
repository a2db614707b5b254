#include "LegibilityAnalysis.h"

#include "AtomicFile.h"
#include "Error.h"
#include "ExportOptions.h"
#include "MediaExport.h"
#include "PictureScaler.h"
#include "StillPicture.h"
#include "VideoReader.h"
#include "WorkerThread.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>
#include <cmath>

namespace {

// Part of every cache name, so that a changed measure never reads an old profile.
constexpr char measureVersion[] = "legibility 1";
// A profile of an hour at 60 frames a second is about 3.5 MB.
constexpr qint64 cacheFileLimit = 8'000'000;
// Profiles kept at most; the least recently measured go first.
constexpr int cacheEntryLimit = 2000;

// The file's identity as the file system keeps it: a file replaced by another (a new inode)
// or changed in place (a new change time, which nobody can set back) is another file, even
// with the same size and modification time.
struct Stamp
{
    qint64 device = -1;
    qint64 inode = -1;
    qint64 size = -1;
    qint64 modified = -1;
    qint64 changed = -1;
    bool operator==(const Stamp &) const = default;
};

Stamp stampOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const auto nanoseconds = [](const timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

QString cacheFileFor(const QString &path, const Stamp &stamp, QSize shape = {})
{
    QByteArray identity = QByteArray(measureVersion) + '\n' + QFileInfo(path).absoluteFilePath().toUtf8();
    // The item's own shape keeps the names it always had.
    if (shape.isValid())
        identity += "\nshape " + QByteArray::number(shape.width()) + 'x' + QByteArray::number(shape.height());
    for (const qint64 part : {stamp.device, stamp.inode, stamp.size, stamp.modified, stamp.changed})
        identity += '\n' + QByteArray::number(part);
    return QDir(LegibilityAnalysis::cacheFolder())
        .filePath(QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex())
                  + QStringLiteral(".legibility"));
}

double secondsOf(const AVFrame *frame, AVRational timeBase, int64_t first)
{
    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (stamp == AV_NOPTS_VALUE || first == AV_NOPTS_VALUE)
        return 0;
    return double(stamp - first) * av_q2d(timeBase);
}

QSize reducedSize(QSize upright, int width)
{
    if (width <= 0 || upright.width() <= width)
        return upright;
    return {width, std::max(1, int(std::lround(double(upright.height()) * width / upright.width())))};
}

// The part of `picture` an export of `shape` keeps; the whole picture for the item's own shape.
QImage keptPart(const QImage &picture, QSize shape)
{
    if (!shape.isValid())
        return picture;
    return picture.copy(ExportOptions::keptArea(picture.size(), shape));
}

} // namespace

namespace LegibilityAnalysis {

LegibilityProfile ofMovie(const QString &path, const CancellationToken &cancel, int width, QSize shape)
{
    QFile file;
    openRegularFile(file, path);
    VideoReader reader(file);
    AVStream *stream = reader.stream();
    if (!stream)
        throw MakerError(QStringLiteral("This file has no video."));
    reader.start();
    // Area averaging would dull small bright spots before they are counted; a point sample
    // keeps each pixel's own brightness and is the cheapest.
    PictureScaler scaler(reader.facts(), *stream->codecpar, SWS_POINT);
    const QSize size = reducedSize(scaler.uprightSize(), width);
    // Deblocking smooths the edges of 4-pixel blocks, finer than a reduced picture's pixels;
    // skipping it saves a tenth of the decoding and moves no figure by a shown decimal.
    if (size != scaler.uprightSize())
        reader.decoder()->skip_loop_filter = AVDISCARD_ALL;

    LegibilityProfile profile;
    profile.moving = true;
    av::FramePtr frame = av::allocateFrame();
    int64_t first = AV_NOPTS_VALUE;
    while (reader.read(frame.get())) {
        cancel.throwIfCancelled();
        if (first == AV_NOPTS_VALUE)
            first = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        profile.frames.push_back(
            {LegibilityMeasure::percentileLuminance(keptPart(scaler.picture(frame.get(), size), shape)),
             secondsOf(frame.get(), stream->time_base, first)});
        av_frame_unref(frame.get());
    }
    if (profile.frames.empty())
        throw MakerError(QStringLiteral("This file has no video."));
    return profile;
}

LegibilityProfile ofStill(const QString &path, QSize shape)
{
    const QImage picture = StillPicture::decode(readWholeFile(path, MediaExport::PictureFileLimit));
    if (picture.isNull())
        throw MakerError(QStringLiteral("Cannot read the background image."));
    LegibilityProfile profile;
    profile.frames.push_back({LegibilityMeasure::percentileLuminance(keptPart(picture, shape)), 0});
    return profile;
}

LegibilityProfile measured(const QString &path, bool moving, const CancellationToken &cancel, QSize shape)
{
    const Stamp before = stampOf(path);
    const QString cached = cacheFileFor(path, before, shape);
    if (before.size >= 0 && QFileInfo(cached).isFile()) {
        try {
            if (auto profile = LegibilityProfile::fromSerialized(readWholeFile(cached, cacheFileLimit));
                profile && profile->moving == moving)
                return *profile;
        } catch (const Error &) {
            // An unreadable cache entry is measured again and replaced.
        }
    }
    LegibilityProfile profile = moving ? ofMovie(path, cancel, analysisWidth, shape) : ofStill(path, shape);
    // A file rewritten while it was read is not kept under either version's name.
    if (before.size >= 0 && stampOf(path) == before && QDir().mkpath(cacheFolder())) {
        try {
            writeFileAtomically(cached, profile.serialized());
            trimCache(cacheEntryLimit);
        } catch (const Error &) {
        }
    }
    return profile;
}

QFuture<LegibilityProfile> measure(QThreadPool *pool, QString path, bool moving, CancellationToken cancel, QSize shape)
{
    return runOnWorker(pool, [path = std::move(path), moving, cancel = std::move(cancel), shape] {
        return measured(path, moving, cancel, shape);
    });
}

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/legibility");
}

QString cachePath(const QString &path)
{
    return cacheFileFor(path, stampOf(path));
}

int trimCache(int entries)
{
    QFileInfoList kept = QDir(cacheFolder()).entryInfoList({QStringLiteral("*.legibility")}, QDir::Files, QDir::Time);
    int removed = 0;
    // Newest first: what lies beyond the limit is the oldest.
    while (kept.size() > entries) {
        if (QFile::remove(kept.takeLast().filePath()))
            ++removed;
    }
    return removed;
}

} // namespace LegibilityAnalysis
