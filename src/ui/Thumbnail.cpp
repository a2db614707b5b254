#include "Thumbnail.h"

#include "AtomicFile.h"
#include "Error.h"
#include "MediaExport.h"
#include "PosterFrame.h"
#include "StillPicture.h"

#include <QCache>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>

// What identifies one version of a file: a rewritten file differs in one or the other.
struct FileStamp {
    qint64 modified = -1;
    qint64 size = -1;
    bool operator==(const FileStamp &) const = default;
};

struct ThumbnailResult {
    FileStamp stamp;
    QImage image;
    bool unchanged = false;
};

namespace {

// Enough for a few hundred tiles; the rest are decoded again when scrolled back.
constexpr qsizetype cacheKilobytes = 64 * 1024;
// Large enough for a tile on a display of double density.
const QSize decodeSize(2 * 145, 2 * 82);

struct CacheEntry {
    FileStamp stamp;
    QImage image;
};

// Only the GUI thread touches the cache; workers just decode.
QCache<QString, CacheEntry> &cache()
{
    static QCache<QString, CacheEntry> instance(cacheKilobytes);
    return instance;
}

QThreadPool &decoders()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(2);
    return pool;
}

FileStamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return { info.lastModified().toMSecsSinceEpoch(), info.size() };
}

QString posterFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/posters");
}

// Where a movie's poster is kept: named by the file's path and version, so that a rewritten
// movie gets a new poster.
QString posterPath(const QString &path, const FileStamp &stamp)
{
    const QByteArray identity = QFileInfo(path).absoluteFilePath().toUtf8() + '\n'
        + QByteArray::number(stamp.modified) + '\n' + QByteArray::number(stamp.size);
    return QDir(posterFolder())
        .filePath(QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex())
                  + QStringLiteral(".jpg"));
}

// The poster from the disk cache, or decoded from the movie and kept there.
QImage poster(const QString &path, const FileStamp &stamp)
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

void decode(QPromise<ThumbnailResult> &promise, const QString &path, std::optional<FileStamp> known, bool movie)
{
    if (promise.isCanceled())
        return;
    ThumbnailResult result;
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

Thumbnail::Thumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

Thumbnail::~Thumbnail()
{
    if (m_watcher)
        m_watcher->cancel();
}

void Thumbnail::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    if (isComponentComplete())
        load();
}

void Thumbnail::setMovie(bool movie)
{
    if (m_movie == movie)
        return;
    m_movie = movie;
    Q_EMIT movieChanged();
    if (isComponentComplete())
        load();
}

QString Thumbnail::posterCachePath(const QString &path)
{
    return posterPath(path, stampOf(path));
}

void Thumbnail::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void Thumbnail::setBackdrop(const QColor &backdrop)
{
    if (m_backdrop == backdrop)
        return;
    m_backdrop = backdrop;
    Q_EMIT backdropChanged();
    update();
}

void Thumbnail::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void Thumbnail::load()
{
    if (m_watcher) {
        m_watcher->cancel();
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    if (!m_source.isLocalFile()) {
        setImage({});
        return;
    }
    const QString path = m_source.toLocalFile();
    std::optional<FileStamp> known;
    if (const CacheEntry *entry = cache().object(path)) {
        known = entry->stamp;
        setImage(entry->image);
    } else {
        setImage({});
    }
    m_watcher = new QFutureWatcher<ThumbnailResult>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &Thumbnail::finished);
    m_watcher->setFuture(QtConcurrent::run(&decoders(), decode, path, known, m_movie));
}

void Thumbnail::finished()
{
    auto *watcher = m_watcher;
    m_watcher = nullptr;
    watcher->deleteLater();
    if (watcher->isCanceled() || watcher->future().resultCount() == 0)
        return;
    const ThumbnailResult result = watcher->result();
    if (result.unchanged)
        return;
    const QString path = m_source.toLocalFile();
    if (result.image.isNull())
        cache().remove(path);
    else
        cache().insert(path, new CacheEntry { result.stamp, result.image },
            std::max<qsizetype>(1, result.image.sizeInBytes() / 1024));
    setImage(result.image);
}

void Thumbnail::setImage(const QImage &image)
{
    const bool wasReady = ready();
    m_image = image;
    update();
    if (wasReady != ready())
        Q_EMIT readyChanged();
}

void Thumbnail::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillPath(clip, m_backdrop);
    if (m_image.isNull() || bounds.isEmpty())
        return;

    // Scale to fill: crop the picture's centre to the tile's aspect.
    const QSizeF picture = m_image.size();
    const double scale = std::max(bounds.width() / picture.width(), bounds.height() / picture.height());
    const QSizeF cropped(bounds.width() / scale, bounds.height() / scale);
    const QRectF source(
        QPointF((picture.width() - cropped.width()) / 2, (picture.height() - cropped.height()) / 2), cropped);
    painter->setClipPath(clip);
    painter->drawImage(bounds, m_image, source);
}
