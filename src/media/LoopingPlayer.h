#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVideoSink>

#include <memory>

class QVideoFrame;

/// @brief Shows one movie file over and over, silently, in a video sink.
///
/// A decoding thread paces the upright pictures on the steady clock; after the last picture the
/// first follows at the regular interval, so the loop shows no seam. Frame times keep rising
/// across passes. The file stays open exactly as long as the player exists: dropping the player
/// stops the pictures and closes it.
class LoopingPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)

public:
    /// Starts playing `path` at once.
    explicit LoopingPlayer(const QString &path, QObject *parent = nullptr);
    ~LoopingPlayer() override;

    [[nodiscard]] QVideoSink *videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink *sink);

Q_SIGNALS:
    void videoSinkChanged();
    /// The picture's upright size, from the first video stream and its rotation.
    void measured(QSize size);
    /// The file cannot be opened or decoded; no further pictures come.
    void failed();

private:
    void present(const QVideoFrame &frame);

    struct Playback;
    std::unique_ptr<Playback> m_playback;
    QPointer<QVideoSink> m_sink;
};
