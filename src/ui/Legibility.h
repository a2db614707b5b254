#pragma once

#include "CancellationToken.h"
#include "LegibilityProfile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QThreadPool;

/// @brief How readable white lyrics are on the selected item at the current shade, for the
/// indicator under the preview.
///
/// The item is measured once, off the GUI thread (and kept in the cache folder by
/// `LegibilityAnalysis`); after that a change of shade is arithmetic on the measured figures,
/// so the texts follow the slider at once.
class Legibility : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The item's file; empty for none.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY sourceChanged)
    /// The export's shape: only the part it keeps is measured; invalid for the item's own.
    Q_PROPERTY(QSizeF shape READ shape WRITE setShape NOTIFY sourceChanged)
    Q_PROPERTY(double shade READ shade WRITE setShade NOTIFY shadeChanged)
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuredChanged)
    Q_PROPERTY(bool measured READ measured NOTIFY measuredChanged)
    /// The worst frame's contrast ratio at the shade; 0 until measured.
    Q_PROPERTY(double ratio READ ratio NOTIFY figuresChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY figuresChanged)
    /// "Lyrics readable · 7.2 : 1", "Lyrics may be hard to read · 2.8 : 1 at 0:03", or why the
    /// item cannot be measured; empty while there is nothing to say.
    Q_PROPERTY(QString text READ text NOTIFY figuresChanged)
    /// The smallest shade that reaches the target, or the strongest when none does; -1 while
    /// the lyrics are readable or nothing is measured.
    Q_PROPERTY(double suggestedShade READ suggestedShade NOTIFY figuresChanged)
    Q_PROPERTY(QString suggestionText READ suggestionText NOTIFY figuresChanged)
    /// Said when even the strongest shade does not reach the target; else empty.
    Q_PROPERTY(QString adviceText READ adviceText NOTIFY figuresChanged)

public:
    explicit Legibility(QObject *parent = nullptr);
    ~Legibility() override;

    [[nodiscard]] const QUrl &source() const { return m_source; }
    void setSource(const QUrl &source);
    [[nodiscard]] bool moving() const { return m_moving; }
    void setMoving(bool moving);
    [[nodiscard]] QSizeF shape() const { return QSizeF(m_shape); }
    void setShape(QSizeF shape);
    [[nodiscard]] double shade() const { return m_shade; }
    void setShade(double shade);
    [[nodiscard]] double target() const { return m_target; }
    void setTarget(double target);

    [[nodiscard]] bool measuring() const { return m_watcher != nullptr; }
    [[nodiscard]] bool measured() const { return m_profile.has_value(); }
    [[nodiscard]] double ratio() const;
    [[nodiscard]] bool readable() const { return measured() && ratio() >= m_target; }
    [[nodiscard]] QString text() const;
    [[nodiscard]] double suggestedShade() const;
    [[nodiscard]] QString suggestionText() const;
    [[nodiscard]] QString adviceText() const;

Q_SIGNALS:
    void sourceChanged();
    void shadeChanged();
    void targetChanged();
    void measuredChanged();
    void figuresChanged();

private:
    void schedule();
    void measure();
    void finished();
    void stop();

    QUrl m_source;
    bool m_moving = false;
    QSize m_shape;
    double m_shade = 0;
    double m_target = LegibilityProfile::defaultTarget;
    std::optional<LegibilityProfile> m_profile;
    std::optional<double> m_neededShade;
    QString m_failure;
    CancellationToken m_cancel;
    QFutureWatcher<LegibilityProfile> *m_watcher = nullptr;
    bool m_scheduled = false;
    /// The analyses, the latest and any cancelled one still ending; waited for when this goes.
    QThreadPool *m_workers;
};
