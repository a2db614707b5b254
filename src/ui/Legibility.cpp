#include "Legibility.h"

#include "Error.h"
#include "LegibilityAnalysis.h"
#include "MediaExport.h"
#include "WorkerThread.h"


Legibility::Legibility(QObject *parent)
    : QObject(parent)
    , m_workers(new QThreadPool(this))
{
}

Legibility::~Legibility()
{
    stop();
    stopWorkers(*m_workers);
}

void Legibility::setSource(const QUrl &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    schedule();
}

void Legibility::setMoving(bool moving)
{
    if (m_moving == moving)
        return;
    m_moving = moving;
    Q_EMIT sourceChanged();
    schedule();
}

void Legibility::setShape(QSizeF shape)
{
    const QSize rounded = shape.isValid() ? shape.toSize() : QSize();
    if (m_shape == rounded)
        return;
    m_shape = rounded;
    Q_EMIT sourceChanged();
    schedule();
}

void Legibility::setShade(double shade)
{
    if (m_shade == shade)
        return;
    m_shade = shade;
    Q_EMIT shadeChanged();
    Q_EMIT figuresChanged();
}

void Legibility::setTarget(double target)
{
    if (m_target == target || !(target > 0))
        return;
    m_target = target;
    m_neededShade = m_profile ? m_profile->shadeFor(m_target) : std::nullopt;
    Q_EMIT targetChanged();
    Q_EMIT figuresChanged();
}

void Legibility::stop()
{
    if (!m_watcher)
        return;
    m_cancel.cancel();
    m_watcher->disconnect(this);
    m_watcher->deleteLater();
    m_watcher = nullptr;
}

// Property writes arrive one by one from QML; measuring on the next turn of the event loop
// starts one analysis for the source and the kind set together.
void Legibility::schedule()
{
    const bool wasMeasuring = measuring();
    stop();
    const bool hadFigures = m_profile.has_value() || !m_failure.isEmpty();
    m_profile.reset();
    m_neededShade.reset();
    m_failure.clear();
    if (hadFigures || wasMeasuring) {
        Q_EMIT measuredChanged();
        Q_EMIT figuresChanged();
    }
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &Legibility::measure, Qt::QueuedConnection);
    }
}

void Legibility::measure()
{
    m_scheduled = false;
    stop();
    if (!m_source.isLocalFile())
        return;
    m_cancel = CancellationToken();
    m_watcher = new QFutureWatcher<LegibilityProfile>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &Legibility::finished);
    m_watcher->setFuture(LegibilityAnalysis::measure(m_workers, m_source.toLocalFile(), m_moving, m_cancel, m_shape));
    Q_EMIT measuredChanged();
    Q_EMIT figuresChanged();
}

void Legibility::finished()
{
    QFutureWatcher<LegibilityProfile> *watcher = std::exchange(m_watcher, nullptr);
    watcher->deleteLater();
    try {
        m_profile = watcher->future().result();
        m_neededShade = m_profile->shadeFor(m_target);
    } catch (const CancelledError &) {
        return;
    } catch (...) {
        m_failure = QStringLiteral("Cannot tell how readable lyrics are on this background: %1")
                        .arg(describeCurrentException());
    }
    Q_EMIT measuredChanged();
    Q_EMIT figuresChanged();
}

double Legibility::ratio() const
{
    return m_profile ? m_profile->worst(m_shade).ratio : 0;
}

QString Legibility::text() const
{
    if (!m_failure.isEmpty())
        return m_failure;
    // A long video takes a while; a still is measured before anyone could read this.
    if (!m_profile)
        return measuring() && m_moving ? QStringLiteral("Measuring readability…") : QString();
    const LegibilityProfile::Worst worst = m_profile->worst(m_shade);
    const QString figure = LegibilityMeasure::ratioText(worst.ratio);
    if (worst.ratio >= m_target)
        return QStringLiteral("Lyrics readable · %1").arg(figure);
    if (!m_profile->moving)
        return QStringLiteral("Lyrics may be hard to read · %1").arg(figure);
    return QStringLiteral("Lyrics may be hard to read · %1 at %2")
        .arg(figure, LegibilityMeasure::timeText(worst.seconds));
}

double Legibility::suggestedShade() const
{
    if (!m_profile || readable())
        return -1;
    return m_neededShade.value_or(MediaExport::maximumShade);
}

QString Legibility::suggestionText() const
{
    if (!m_profile || readable())
        return {};
    return m_neededShade ? QStringLiteral("Shade for readable lyrics") : QStringLiteral("Use the strongest shade");
}

QString Legibility::adviceText() const
{
    if (!m_profile || readable() || m_neededShade)
        return {};
    return QStringLiteral("Even the strongest shade leaves these lyrics hard to read; a calmer background will help.");
}
