#include "TilePictures.h"

#include "AtomicFile.h"
#include "Error.h"
#include "MediaExport.h"
#include "PosterFrame.h"
#include "StillPicture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

using Stamp = TilePictures::Stamp;
using Result = TilePictures::Result;

// Enough for a few hundred tiles; the rest are decoded again when scrolled back.
constexpr qsizetype cacheKilobytes = 64 * 1024;
// Large enough for a tile on a display of double density.
const QSize decodeSize = 2 * TilePictures::tileSize;

Stamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {info.lastModified().toMSecsSinceEpoch(), info.size()};
}

QString posterFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

// Where a movie's poster is kept: named by the file's path and version, so that a rewritten
// movie gets a new poster.
QString posterPath(const QString &path, const Stamp &stamp)
{
    const QByteArray identity = QFileInfo(path).absoluteFilePath().toUtf8() + '\n' + QByteArray::number(stamp.modified)
        + '\n' + QByteArray::number(stamp.size);
    return QDir(posterFolder())
        .filePath(QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex())
                  + QStringLiteral(".jpg"));
}

// The poster from the disk cache, or decoded from the movie and kept there.
QImage poster(const QString &path, const Stamp &stamp)
{
    const QString cached = posterPath(path, stamp);
    if (QFileInfo(cached).isFile()) {
        QImage image(cached, "JPEG");
        if (!image.isNull())
            return image;
    }
    const QImage image = PosterFrame::read(path, decodeSize);
    if (image.isNull() || !QDir().mkpath(posterFolder()))
        return image;
    // A cache that cannot be written only costs decoding again next time.
    QSaveFile file(cached);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "JPEG", 85))
        file.commit();
    return image;
}

void decodeFile(QPromise<Result> &promise, const QString &path, std::optional<Stamp> known, bool movie)
{
    if (promise.isCanceled())
        return;
    Result result;
    result.stamp = stampOf(path);
    if (known && *known == result.stamp) {
        result.unchanged = true;
        promise.addResult(result);
        return;
    }
    if (movie) {
        if (result.stamp.size >= 0)
            result.image = poster(path, result.stamp);
        promise.addResult(result);
        return;
    }
    // Read as every still is: a regular file, PNG or JPEG by its content, in sRGB.
    try {
        result.image = StillPicture::decode(readWholeFile(path, MediaExport::PictureFileLimit), decodeSize);
    } catch (const Error &) {
    }
    promise.addResult(result);
}

} // namespace

TilePictures::TilePictures(QObject *parent)
    : QObject(parent)
    , m_cache(cacheKilobytes)
{
    m_decoders.setMaxThreadCount(2);
}

TilePictures::~TilePictures()
{
    // Tiles that have gone cancelled theirs, which then end at once; one under way ends
    // within its decode.
    m_decoders.waitForDone();
}

std::optional<QImage> TilePictures::kept(const QString &path) const
{
    if (const Entry *entry = m_cache.object(path))
        return entry->image;
    return std::nullopt;
}

QFuture<Result> TilePictures::decode(const QString &path, bool movie)
{
    std::optional<Stamp> known;
    if (const Entry *entry = m_cache.object(path))
        known = entry->stamp;
    return QtConcurrent::run(&m_decoders, decodeFile, path, known, movie);
}

void TilePictures::keep(const QString &path, const Result &result)
{
    if (result.unchanged)
        return;
    if (result.image.isNull())
        m_cache.remove(path);
    else
        m_cache.insert(path, new Entry{result.stamp, result.image},
                       std::max<qsizetype>(1, result.image.sizeInBytes() / 1024));
}

QString TilePictures::posterCachePath(const QString &path)
{
    return posterPath(path, stampOf(path));
}
