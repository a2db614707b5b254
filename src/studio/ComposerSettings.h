#pragma once

#include <QObject>
#include <QString>

/// @brief The composer's choices, the studio's part that a press of Generate reads.
///
/// All but the quality are kept in the user's settings under "composition.*": read when
/// created, every change written at once. The quality is not kept, so each start begins at
/// the standard one. Stored texts that match no picker option are kept and passed on
/// unchanged.
class ComposerSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString scene READ scene WRITE setScene NOTIFY sceneChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(bool worship READ worship WRITE setWorship NOTIFY worshipChanged)
    Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY movingChanged)
    Q_PROPERTY(QString seconds READ seconds WRITE setSeconds NOTIFY secondsChanged)
    Q_PROPERTY(QString resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(QString stillSize READ stillSize WRITE setStillSize NOTIFY stillSizeChanged)
    Q_PROPERTY(QString quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(double shade READ shade WRITE setShade NOTIFY shadeChanged)
    /// The scene holds more than white space and line breaks.
    Q_PROPERTY(bool hasScene READ hasScene NOTIFY sceneChanged)

public:
    explicit ComposerSettings(QObject *parent = nullptr);

    [[nodiscard]] const QString &scene() const { return m_scene; }
    [[nodiscard]] const QString &style() const { return m_style; }
    [[nodiscard]] bool worship() const { return m_worship; }
    [[nodiscard]] bool moving() const { return m_moving; }
    [[nodiscard]] const QString &seconds() const { return m_seconds; }
    [[nodiscard]] const QString &resolution() const { return m_resolution; }
    [[nodiscard]] const QString &stillSize() const { return m_stillSize; }
    [[nodiscard]] const QString &quality() const { return m_quality; }
    [[nodiscard]] double shade() const { return m_shade; }
    [[nodiscard]] bool hasScene() const { return !m_scene.trimmed().isEmpty(); }

    void setScene(const QString &scene);
    void setStyle(const QString &style);
    void setWorship(bool worship);
    void setMoving(bool moving);
    void setSeconds(const QString &seconds);
    void setResolution(const QString &resolution);
    void setStillSize(const QString &stillSize);
    void setQuality(const QString &quality);
    void setShade(double shade);

Q_SIGNALS:
    void sceneChanged();
    void styleChanged();
    void worshipChanged();
    void movingChanged();
    void secondsChanged();
    void resolutionChanged();
    void stillSizeChanged();
    void qualityChanged();
    void shadeChanged();

private:
    QString m_scene;
    QString m_style;
    bool m_worship;
    bool m_moving;
    QString m_seconds;
    QString m_resolution;
    QString m_stillSize;
    QString m_quality;
    double m_shade;
};
