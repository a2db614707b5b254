#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

/// @brief How far the long work under way is (blending, exporting, downloading).
///
/// The work reports from its worker thread into counters; the window thread reads them a
/// few times a second, so a busy worker never floods the event loop.
class WorkProgress : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    /// Units of work done of `total`; a total of 0 is work of unknown size.
    Q_PROPERTY(double done READ done NOTIFY changed)
    Q_PROPERTY(double total READ total NOTIFY changed)
    /// How far, as "42 %"; empty while the size of the work is unknown.
    Q_PROPERTY(QString percent READ percent NOTIFY changed)

public:
    explicit WorkProgress(QObject *parent = nullptr);

    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] double done() const { return double(m_done); }
    [[nodiscard]] double total() const { return double(m_total); }
    [[nodiscard]] QString percent() const;

    /// Starts afresh; the returned function may be called from any thread, also after `end`.
    std::function<void(qint64 done, qint64 total)> begin();
    /// Takes the last count and hides the progress.
    void end();

Q_SIGNALS:
    void changed();

private:
    void read();

    struct Counters
    {
        std::atomic<qint64> done{0};
        std::atomic<qint64> total{0};
    };
    std::shared_ptr<Counters> m_counters;
    QTimer *m_timer;
    bool m_active = false;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
