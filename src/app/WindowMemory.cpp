#include "WindowMemory.h"

#include "LaunchTest.h"
#include "WindowControls.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QString frameKey = QStringLiteral("window.frame");
const QString maximisedKey = QStringLiteral("window.maximised");

constexpr int maximumAttempts = 200;
constexpr auto retryInterval = 50ms;
constexpr auto saveDelay = 300ms;

// Stored frames smaller than this are ignored as damaged.
constexpr double smallestStoredWidth = 200;
constexpr double smallestStoredHeight = 150;

// y grows upwards: a rectangle's y is its bottom edge.
double left(const QRectF &r)
{
    return r.x();
}
double right(const QRectF &r)
{
    return r.x() + r.width();
}
double bottom(const QRectF &r)
{
    return r.y();
}
double top(const QRectF &r)
{
    return r.y() + r.height();
}

QString number(double value)
{
    // Adding zero turns -0 into 0, which would otherwise print as "-0".
    return QString::number(value + 0.0, 'g', QLocale::FloatingPointShortest);
}

QRect primaryGeometry()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

} // namespace

WindowMemory::WindowMemory(WindowControls &controls, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(saveDelay);
    connect(&m_pending, &QTimer::timeout, this, [this] {
        // A window closed in the meantime was saved as it closed.
        if (m_pendingWindow && m_pendingWindow->isVisible())
            save(m_pendingWindow);
    });
}

WindowMemory &WindowMemory::shared()
{
    static auto *instance = new WindowMemory(WindowControls::shared());
    return *instance;
}

void WindowMemory::attachWhenReady(int attempt)
{
    if (m_attached)
        return;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        if (WindowControls::canBecomeMain(window) && window->isVisible()) {
            m_attached = true;
            attach(window);
            return;
        }
    }
    if (attempt >= maximumAttempts)
        return;
    QTimer::singleShot(retryInterval, this, [this, attempt] { attachWhenReady(attempt + 1); });
}

void WindowMemory::attach(QWindow *window)
{
    const QSettings settings;
    std::optional<QRectF> stored;
    if (settings.contains(frameKey))
        stored = frameFromText(settings.value(frameKey).toString());

    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        const QScreen *main = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : screens.first();
        const QRect reference = primaryGeometry();
        QList<QRectF> areas;
        // The stored frame leaves out the window manager's frame, so the areas do too: the
        // title bar stays on the screen.
        const QMargins margins = window->frameMargins();
        for (const QScreen *screen : screens)
            areas.append(toStored(screen->availableGeometry().marginsRemoved(margins), reference));
        const QRectF mainArea = toStored(main->availableGeometry().marginsRemoved(margins), reference);

        std::optional<QRectF> area;
        if (stored && stored->width() >= smallestStoredWidth && stored->height() >= smallestStoredHeight)
            area = bestArea(*stored, areas);
        const QRectF frame = area
            ? fit(*stored, *area)
            : fit(QRectF(mainArea.center() - QPointF(firstWidth / 2, firstHeight / 2), QSizeF(firstWidth, firstHeight)),
                  mainArea);
        window->setGeometry(fromStored(frame, reference));
    }

    if (settings.value(maximisedKey, false).toBool() && window->screen()) {
        m_controls.rememberRestoreFrame(window);
        window->setWindowStates(window->windowStates() | Qt::WindowMaximized);
    }

    window->installEventFilter(this);
}

bool WindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    auto *window = qobject_cast<QWindow *>(watched);
    if (window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            scheduleSave(window);
            break;
        case QEvent::Close:
            save(window);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowMemory::scheduleSave(QWindow *window)
{
    m_pendingWindow = window;
    m_pending.start();
}

void WindowMemory::save(QWindow *window)
{
    const Qt::WindowStates states = window->windowStates();
    if (LaunchTest::enabled() || (states & (Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    // A save now makes the scheduled one pointless.
    if (m_pendingWindow == window)
        m_pending.stop();

    const QRect reference = primaryGeometry();
    const QScreen *screen = window->screen();
    const bool maximised = screen
        && ((states & Qt::WindowMaximized)
            || isMaximised(toStored(window->frameGeometry(), reference),
                           toStored(screen->availableGeometry(), reference)));

    QSettings settings;
    settings.setValue(maximisedKey, maximised);
    if (!maximised) {
        m_controls.forgetRestoreFrame(window);
        settings.setValue(frameKey, frameText(toStored(window->geometry(), reference)));
    } else if (const std::optional<QRect> restore = m_controls.restoreFrame(window)) {
        settings.setValue(frameKey, frameText(toStored(*restore, reference)));
    }
    // Maximised with nothing to return to: the stored frame stays as it is.
    Q_EMIT saved();
}

QRectF WindowMemory::fit(const QRectF &frame, const QRectF &area)
{
    // An area smaller than the minimum lowers the minimum: the content scrolls instead.
    const double width = std::min(area.width(), std::max(minimumWidth, frame.width()));
    const double height = std::min(area.height(), std::max(minimumHeight, frame.height()));
    const double x = std::max(left(area), std::min(left(frame), right(area) - width));
    const double y = std::min(std::max(bottom(frame), bottom(area)), top(area) - height);
    return {x, y, width, height};
}

std::optional<QRectF> WindowMemory::bestArea(const QRectF &frame, const QList<QRectF> &areas)
{
    std::optional<QRectF> best;
    double bestOverlap = 0;
    for (const QRectF &area : areas) {
        const double width = std::min(right(frame), right(area)) - std::max(left(frame), left(area));
        const double height = std::min(top(frame), top(area)) - std::max(bottom(frame), bottom(area));
        const double overlap = width > 0 && height > 0 ? width * height : 0;
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = area;
        }
    }
    return best;
}

bool WindowMemory::isMaximised(const QRectF &frame, const QRectF &area)
{
    constexpr double tolerance = 2;
    return std::abs(left(frame) - left(area)) < tolerance && std::abs(bottom(frame) - bottom(area)) < tolerance
        && std::abs(frame.width() - area.width()) < tolerance && std::abs(frame.height() - area.height()) < tolerance;
}

QString WindowMemory::frameText(const QRectF &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(frame.x()), number(frame.y()), number(frame.width()), number(frame.height()));
}

QRectF WindowMemory::frameFromText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*\{\s*\{\s*(%1)\s*,\s*(%1)\s*\}\s*,\s*\{\s*(%1)\s*,\s*(%1)\s*\}\s*\}\s*$)")
            .arg(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = match.captured(i + 1).toDouble(&ok);
        if (!ok || !std::isfinite(values[i]))
            return {};
    }
    return {values[0], values[1], values[2], values[3]};
}

QRectF WindowMemory::toStored(const QRect &rect, const QRect &primary)
{
    return {double(rect.x() - primary.x()), double(primary.y() + primary.height() - (rect.y() + rect.height())),
            double(rect.width()), double(rect.height())};
}

QRect WindowMemory::fromStored(const QRectF &rect, const QRect &primary)
{
    const int width = qRound(rect.width());
    const int height = qRound(rect.height());
    return {qRound(rect.x()) + primary.x(), primary.y() + primary.height() - qRound(rect.y()) - height, width, height};
}
