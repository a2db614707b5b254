#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

struct ThumbnailResult;

/// @brief A still's picture, or a movie's poster frame, scaled to fill a rounded tile,
/// decoded off the GUI thread.
///
/// Decoded pictures are kept by file, so that scrolling back shows them at once; each
/// time a tile asks, the file is checked again and decoded anew if it changed, so the
/// tile always shows the current file. Posters are also kept on disk in the program's
/// cache folder, named after the movie's path, size and time, so that a library of movies
/// opens without decoding them again. `ready` is false while no picture is shown (empty
/// source, not yet decoded, or not decodable).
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
    /// Where the poster of the movie at `path` is kept, for the file as it is now.
    [[nodiscard]] static QString posterCachePath(const QString &path);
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
    QFutureWatcher<ThumbnailResult> *m_watcher = nullptr;
};
