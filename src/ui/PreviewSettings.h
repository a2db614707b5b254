#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

/// @brief What the preview keeps across restarts: the sample lyrics and the share of the
/// row the preview takes beside its controls, under "preview.*" in the user's settings.
///
/// Typed lyrics are written shortly after the typing stops and when this object goes,
/// not on every key.
class PreviewSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString lyrics READ lyrics WRITE setLyrics NOTIFY lyricsChanged)
    /// The preview's width as a share of the row it shares with its controls, 0.3 to 1.
    Q_PROPERTY(double share READ share WRITE setShare NOTIFY shareChanged)

public:
    static constexpr double smallestShare = 0.3;

    explicit PreviewSettings(QObject *parent = nullptr);
    ~PreviewSettings() override;

    [[nodiscard]] const QString &lyrics() const { return m_lyrics; }
    [[nodiscard]] double share() const { return m_share; }

    void setLyrics(const QString &lyrics);
    void setShare(double share);

Q_SIGNALS:
    void lyricsChanged();
    void shareChanged();

private:
    void saveLyrics();

    QString m_lyrics;
    double m_share;
    QTimer m_pendingLyrics;
};
