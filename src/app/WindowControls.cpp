#include "WindowControls.h"

#include "WindowMemory.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

void unminimise(QWindow *window)
{
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
}

} // namespace

WindowControls::WindowControls(QObject *parent)
    : QObject(parent)
{
}

WindowControls &WindowControls::shared()
{
    static auto *instance = new WindowControls;
    return *instance;
}

QSize WindowControls::minimumContentSize()
{
    return {int(WindowMemory::minimumWidth), int(WindowMemory::minimumHeight)};
}

QSize WindowControls::firstSize()
{
    return {int(WindowMemory::firstWidth), int(WindowMemory::firstHeight)};
}

bool WindowControls::canBecomeMain(const QWindow *window)
{
    return window && window->isTopLevel() && window->type() == Qt::Window;
}

QWindow *WindowControls::mainWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (canBecomeMain(window) && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized))
            return window;
    }
    return nullptr;
}

void WindowControls::bringForward(QWindow *window)
{
    if (!window)
        return;
    unminimise(window);
    if (!window->isVisible())
        window->show();
    window->raise();
    window->requestActivate();
}

QWindow *WindowControls::window() const
{
    if (QWindow *focused = QGuiApplication::focusWindow(); canBecomeMain(focused))
        return focused;
    if (QWindow *main = mainWindow())
        return main;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (canBecomeMain(window) && window->isVisible() && (window->windowStates() & Qt::WindowMinimized))
            return window;
    }
    return nullptr;
}

void WindowControls::minimize()
{
    if (QWindow *target = window())
        target->showMinimized();
}

void WindowControls::maximize()
{
    QWindow *target = window();
    if (!target || !target->screen() || (target->windowStates() & Qt::WindowFullScreen))
        return;
    rememberRestoreFrame(target);
    // The window manager's own maximised state fills the screen's available area and keeps
    // its title-bar button and keyboard commands consistent with this menu.
    target->setWindowStates((target->windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void WindowControls::restore()
{
    QWindow *target = window();
    if (!target)
        return;
    unminimise(target);
    if (target->windowStates() & Qt::WindowFullScreen) {
        target->setWindowStates(target->windowStates() & ~Qt::WindowFullScreen);
        return;
    }
    if (const std::optional<QRect> frame = restoreFrame(target)) {
        m_frames.remove(target);
        target->setWindowStates(target->windowStates() & ~Qt::WindowMaximized);
        target->setGeometry(*frame);
    } else if (target->windowStates() & Qt::WindowMaximized) {
        target->setWindowStates(target->windowStates() & ~Qt::WindowMaximized);
    }
    target->raise();
    target->requestActivate();
}

void WindowControls::closeWindow()
{
    if (QWindow *target = window())
        target->close();
}

void WindowControls::centreOver(QWindow *window, QWindow *over) const
{
    if (!window || !over)
        return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(over->geometry().center());
    if (const QScreen *screen = over->screen()) {
        // A window taller than the screen keeps its title bar on it, where it can be moved.
        const QRect room = screen->availableGeometry();
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() - frame.width() + 1)));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height() + 1)));
    }
    window->setPosition(frame.topLeft());
}

void WindowControls::rememberRestoreFrame(QWindow *window)
{
    if (m_frames.contains(window))
        return;
    m_frames.insert(window, window->geometry());
    connect(window, &QObject::destroyed, this, &WindowControls::dropFrame, Qt::UniqueConnection);
}

void WindowControls::forgetRestoreFrame(const QWindow *window)
{
    m_frames.remove(window);
}

std::optional<QRect> WindowControls::restoreFrame(const QWindow *window) const
{
    const auto found = m_frames.constFind(window);
    return found == m_frames.cend() ? std::nullopt : std::optional(*found);
}

void WindowControls::dropFrame(const QObject *window)
{
    m_frames.remove(window);
    m_wantedMinimums.remove(window);
    m_screenWatches.remove(window);
}

QSize WindowControls::fittedMinimum(QSize wanted, QSize room)
{
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

void WindowControls::fitMinimumSize(QWindow *window, QSize wanted)
{
    if (!window)
        return;
    const bool known = m_wantedMinimums.contains(window);
    m_wantedMinimums.insert(window, wanted);
    if (!known) {
        connect(window, &QObject::destroyed, this, &WindowControls::dropFrame, Qt::UniqueConnection);
        connect(window, &QWindow::screenChanged, this, [this, window](QScreen *screen) {
            watchScreen(window, screen);
            applyMinimumSize(window);
        });
        watchScreen(window, window->screen());
        // The frame's size is known only once the window manager has framed the window.
        window->installEventFilter(this);
    }
    applyMinimumSize(window);
}

void WindowControls::watchScreen(QWindow *window, QScreen *screen)
{
    disconnect(m_screenWatches.take(window));
    if (screen)
        m_screenWatches.insert(window, connect(screen, &QScreen::availableGeometryChanged, window, [this, window] {
                                   applyMinimumSize(window);
                               }));
}

void WindowControls::applyMinimumSize(QWindow *window)
{
    const auto found = m_wantedMinimums.constFind(window);
    if (found == m_wantedMinimums.cend())
        return;
    QSize minimum = *found;
    const QSize available = window->screen() ? window->screen()->availableSize() : QSize();
    if (available.isEmpty()) {
        if (window->minimumSize() != minimum)
            window->setMinimumSize(minimum);
        return;
    }
    const QMargins frame = window->frameMargins();
    const QSize room = available.shrunkBy(frame);
    minimum = fittedMinimum(minimum, room);
    if (window->minimumSize() != minimum)
        window->setMinimumSize(minimum);

    // The frame is known only once the window manager has framed the window, which may be
    // after it was placed: a window larger than the room now is brought inside it.
    const QSize size = window->size();
    if (window->screen()
        && !(window->windowStates() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        && (size.width() > room.width() || size.height() > room.height())) {
        const QRect area = window->screen()->availableGeometry().marginsRemoved(frame);
        const QSize fitted = size.boundedTo(room);
        const int x = std::clamp(window->x(), area.left(), area.right() + 1 - fitted.width());
        const int y = std::clamp(window->y(), area.top(), area.bottom() + 1 - fitted.height());
        window->setGeometry(QRect(QPoint(x, y), fitted));
    }
}

bool WindowControls::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose || event->type() == QEvent::Show) {
        if (auto *window = qobject_cast<QWindow *>(watched))
            applyMinimumSize(window);
    }
    return QObject::eventFilter(watched, event);
}
