#pragma once

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <optional>

/// @brief The library tiles' pictures: stills decoded small, movies' poster frames, decoded
/// on threads of its own and kept by file.
///
/// Decoded pictures are kept in memory by file, so that scrolling back shows them at once;
/// each request checks the file again and decodes anew if it changed. Posters are also kept
/// on disk in the program's cache folder, named after the movie's path, size and time, so that
/// a library of movies opens without decoding them again. Its threads are stopped and waited
/// for when it ends; only the GUI thread calls it.
class TilePictures : public QObject
{
    Q_OBJECT

public:
    /// The size of a tile in the library strip, in points.
    static constexpr QSize tileSize{145, 82};

    /// What identifies one version of a file: a rewritten file differs in one or the other.
    struct Stamp
    {
        qint64 modified = -1;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };
    struct Result
    {
        Stamp stamp;
        QImage image;
        /// The file is the version already kept: `image` is empty and the kept one stands.
        bool unchanged = false;
    };

    explicit TilePictures(QObject *parent = nullptr);
    ~TilePictures() override;

    /// The picture kept for `path`, whatever its version, or none.
    [[nodiscard]] std::optional<QImage> kept(const QString &path) const;
    /// Decodes the file at `path` (a movie's poster frame when `movie`), unless the kept version
    /// is still current.
    [[nodiscard]] QFuture<Result> decode(const QString &path, bool movie);
    /// Keeps a decoded result for `path`; a null picture forgets the file.
    void keep(const QString &path, const Result &result);

    /// Where the poster of the movie at `path` is kept, for the file as it is now.
    [[nodiscard]] static QString posterCachePath(const QString &path);

private:
    struct Entry
    {
        Stamp stamp;
        QImage image;
    };

    QCache<QString, Entry> m_cache;
    QThreadPool m_decoders;
};
