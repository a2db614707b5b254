#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;
class QWindow;

/// @brief The Window menu's commands, and the frame each window returns to when restored.
///
/// A window's "frame" here is its geometry without the window manager's decorations, in
/// Qt's global coordinates.
class WindowControls : public QObject
{
    Q_OBJECT
    /// The least room the main window's content gets, menu bar not included.
    Q_PROPERTY(QSize minimumContentSize READ minimumContentSize CONSTANT)
    /// The main window's size on a first start, menu bar included.
    Q_PROPERTY(QSize firstSize READ firstSize CONSTANT)

public:
    explicit WindowControls(QObject *parent = nullptr);

    /// The instance the menus use; created on first use, never released.
    [[nodiscard]] static WindowControls &shared();

    /// A top-level, ordinary window: not a dialog, tool, popup or the like.
    [[nodiscard]] static bool canBecomeMain(const QWindow *window);
    /// The first visible, not minimised window that can become main.
    [[nodiscard]] static QWindow *mainWindow();
    /// Shows `window` again if it is minimised, keeping it maximised or full screen if it
    /// was, raises it and asks for the focus.
    static void bringForward(QWindow *window);

    /// The window the menu acts on: the focused one, else the main one, else the first minimised one.
    [[nodiscard]] QWindow *window() const;

    [[nodiscard]] static QSize minimumContentSize();
    [[nodiscard]] static QSize firstSize();

    /// Keeps `window`'s minimum size at `wanted`, or at the room its screen's available area
    /// leaves inside the window manager's frame where that is smaller, as the window moves
    /// between screens and the areas change.
    Q_INVOKABLE void fitMinimumSize(QWindow *window, QSize wanted);
    /// `wanted` shrunk to `room` on each side, and never below one pixel.
    [[nodiscard]] static QSize fittedMinimum(QSize wanted, QSize room);

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void maximize();
    Q_INVOKABLE void restore();
    /// Asks the window to close as its close button would.
    Q_INVOKABLE void closeWindow();
    /// Moves `window` so that it is centred over `over` and wholly on the screen `over` is on,
    /// as far as it fits there.
    Q_INVOKABLE void centreOver(QWindow *window, QWindow *over) const;

    /// Remembers the window's current frame, unless one is remembered already.
    void rememberRestoreFrame(QWindow *window);
    void forgetRestoreFrame(const QWindow *window);
    [[nodiscard]] std::optional<QRect> restoreFrame(const QWindow *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropFrame(const QObject *window);
    void applyMinimumSize(QWindow *window);
    void watchScreen(QWindow *window, QScreen *screen);

    // Keyed by the window as a QObject, so that a window being destroyed can still be found.
    QHash<const QObject *, QRect> m_frames;
    // The minimum each fitted window asks for on a screen with room for it.
    QHash<const QObject *, QSize> m_wantedMinimums;
    QHash<const QObject *, QMetaObject::Connection> m_screenWatches;
};
