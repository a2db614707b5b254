#pragma once

#include "TilePictures.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>


/// @brief A still's picture, or a movie's poster frame, scaled to fill a rounded tile,
/// decoded off the GUI thread by the tiles' `TilePictures`.
///
/// Each time a tile asks, the file is checked again and decoded anew if it changed, so the tile
/// always shows the current file. `ready` is false while no picture is shown (empty source,
/// not yet decoded, or not decodable).
class Thumbnail : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    /// The source is a movie: its poster frame is shown.
    Q_PROPERTY(bool movie READ movie WRITE setMovie NOTIFY movieChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit Thumbnail(QQuickItem *parent = nullptr);
    ~Thumbnail() override;

    [[nodiscard]] const QUrl &source() const { return m_source; }
    void setSource(const QUrl &source);
    [[nodiscard]] bool movie() const { return m_movie; }
    void setMovie(bool movie);
    /// Where pictures are decoded and kept; the QML engine's `TilePictures` unless set.
    void setPictures(TilePictures *pictures) { m_pictures = pictures; }
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] const QColor &backdrop() const { return m_backdrop; }
    void setBackdrop(const QColor &backdrop);
    [[nodiscard]] bool ready() const { return !m_image.isNull(); }
    [[nodiscard]] const QImage &image() const { return m_image; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void movieChanged();
    void radiusChanged();
    void backdropChanged();
    void readyChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void setImage(const QImage &image);
    void finished();

    QUrl m_source;
    bool m_movie = false;
    qreal m_radius = 0;
    QColor m_backdrop = Qt::transparent;
    QImage m_image;
    QFutureWatcher<TilePictures::Result> *m_watcher = nullptr;
    QPointer<TilePictures> m_pictures;
};
