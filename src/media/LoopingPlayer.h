#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

/// @brief Shows one movie file over and over, silently, as pictures ready to draw.
///
/// A decoding thread scales each picture down to the box it is shown in, turns it upright and
/// into RGB, and paces the pictures on the steady clock; after the last picture the first
/// follows at the regular interval, so the loop shows no seam. Picture times keep rising across
/// passes. The file stays open exactly as long as the player exists: dropping the player stops
/// the pictures and closes it. Playback can be held and resumed, and the seam between the
/// last pictures and the first can be played on request.
class LoopingPlayer : public QObject
{
    Q_OBJECT
    /// False while held: by `pause`, or at the end of `playSeam`.
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)

public:
    /// How much of the clip `playSeam` shows on either side of the seam.
    static constexpr std::chrono::milliseconds seamSpan{2000};

    /// Starts playing `path` at once.
    explicit LoopingPlayer(const QString &path, QObject *parent = nullptr);
    ~LoopingPlayer() override;

    /// The box the pictures are shown in, in device pixels. Pictures are scaled down to fit it
    /// with their proportions kept, never up; an empty box shows them at their own size.
    void setDisplaySize(QSize box);
    /// The picture shown now (opaque RGB, upright); null before the first.
    [[nodiscard]] QImage picture() const { return m_picture; }
    /// Where the picture shown now begins on the player's time line, in microseconds.
    [[nodiscard]] qint64 pictureTime() const { return m_pictureTime; }
    [[nodiscard]] bool playing() const { return m_playing; }

    /// Holds the picture shown now; the time line stops with it.
    Q_INVOKABLE void pause();
    /// Goes on from the picture shown last.
    Q_INVOKABLE void play();
    /// Plays the last `seamSpan` of the clip, the wrap to its beginning and the first
    /// `seamSpan`, then holds, so that the transition can be reviewed.
    Q_INVOKABLE void playSeam();

Q_SIGNALS:
    /// A new picture is due now.
    void pictureChanged();
    /// The picture's upright size, from the first video stream and its rotation.
    void measured(QSize size);
    /// The file cannot be opened or decoded; no further pictures come.
    void failed();
    void playingChanged();

private:
    void present(const QImage &picture, qint64 time);
    void setPlaying(bool playing);
    void followPlayback();

    struct Playback;
    std::unique_ptr<Playback> m_playback;
    QImage m_picture;
    qint64 m_pictureTime = 0;
    bool m_playing = true;
};
