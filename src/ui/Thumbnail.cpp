#include "Thumbnail.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <cmath>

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
    if (!m_pictures) {
        if (QQmlEngine *engine = qmlEngine(this))
            m_pictures = engine->singletonInstance<TilePictures *>(qmlTypeId("Velumen", 1, 0, "TilePictures"));
    }
    if (!m_source.isLocalFile() || !m_pictures) {
        setImage({});
        return;
    }
    const QString path = m_source.toLocalFile();
    setImage(m_pictures->kept(path).value_or(QImage()));
    m_watcher = new QFutureWatcher<TilePictures::Result>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &Thumbnail::finished);
    m_watcher->setFuture(m_pictures->decode(path, m_movie));
}

void Thumbnail::finished()
{
    auto *watcher = m_watcher;
    m_watcher = nullptr;
    watcher->deleteLater();
    if (watcher->isCanceled() || watcher->future().resultCount() == 0 || !m_pictures)
        return;
    const TilePictures::Result result = watcher->result();
    if (result.unchanged)
        return;
    m_pictures->keep(m_source.toLocalFile(), result);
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
    const QRectF source(QPointF((picture.width() - cropped.width()) / 2, (picture.height() - cropped.height()) / 2),
                        cropped);
    painter->setClipPath(clip);
    painter->drawImage(bounds, m_image, source);
}
