#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <optional>

class QWindow;
class WindowControls;

/// @brief Reopens the main window where the user left it, and keeps its frame saved.
///
/// The frame is stored under "window.frame" as "{{x, y}, {width, height}}" with the origin at
/// the bottom-left of the primary screen and y growing upwards, so that stored frames keep
/// one meaning whatever the window system; "window.maximised" records the maximised state.
/// The frame is the window's geometry without decorations, so that restoring it never
/// grows the window by the title bar. Lives on the main thread.
class WindowMemory : public QObject
{
    Q_OBJECT

public:
    static constexpr double minimumWidth = 1080;
    static constexpr double minimumHeight = 740;
    /// The window's size on a first start, before any frame is stored.
    static constexpr double firstWidth = 1280;
    static constexpr double firstHeight = 820;

    explicit WindowMemory(WindowControls &controls, QObject *parent = nullptr);

    /// The process's one window memory; created on first use, never released.
    [[nodiscard]] static WindowMemory &shared();

    /// Attaches to the first window that can become main, looking again every 0.05 s
    /// until `attempt` reaches 200; attaches at most once.
    void attachWhenReady(int attempt);
    [[nodiscard]] bool attached() const { return m_attached; }

    // The placement rules, on rectangles whose y grows upwards (x, y is the bottom-left corner).
    /// `frame` moved and sized to lie in `area`, never below the minimum size where the area
    /// has room for it, and never larger than the area.
    [[nodiscard]] static QRectF fit(const QRectF &frame, const QRectF &area);
    /// The first area that overlaps `frame` more than every earlier one; none when none overlaps.
    [[nodiscard]] static std::optional<QRectF> bestArea(const QRectF &frame, const QList<QRectF> &areas);
    /// Whether `frame` fills `area` to within 2 points on each measure.
    [[nodiscard]] static bool isMaximised(const QRectF &frame, const QRectF &area);
    /// The stored text of a frame: "{{x, y}, {width, height}}" in shortest decimal form.
    [[nodiscard]] static QString frameText(const QRectF &frame);
    /// Parses `frameText`'s form; anything malformed gives a rectangle of zero size.
    [[nodiscard]] static QRectF frameFromText(const QString &text);
    /// A rectangle in Qt's global coordinates in the stored, y-up form relative to `primary`.
    [[nodiscard]] static QRectF toStored(const QRect &rect, const QRect &primary);
    /// The inverse of `toStored`, rounded to whole device-independent pixels.
    [[nodiscard]] static QRect fromStored(const QRectF &rect, const QRect &primary);

Q_SIGNALS:
    /// The settings were written for the attached window.
    void saved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach(QWindow *window);
    void scheduleSave(QWindow *window);
    void save(QWindow *window);

    WindowControls &m_controls;
    bool m_attached = false;
    QTimer m_pending;
    QPointer<QWindow> m_pendingWindow;
};
