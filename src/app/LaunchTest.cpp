#include "LaunchTest.h"

#include "AppInfo.h"
#include "WindowControls.h"

#include <QGuiApplication>
#include <QWindow>

bool LaunchTest::selects(const std::optional<QByteArray> &value)
{
    return value && *value == "1";
}

bool LaunchTest::enabled()
{
    static const bool enabled = selects(qEnvironmentVariableIsSet(variable) ? std::optional(qgetenv(variable))
                                                                            : std::nullopt);
    return enabled;
}

int LaunchTest::report(std::FILE *out)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const bool found = std::any_of(windows.cbegin(), windows.cend(), [](const QWindow *window) {
        return WindowControls::canBecomeMain(window) && window->isVisible();
    });
    const QByteArray line = found ? "Velumen launch test OK " + AppInfo::version().toUtf8() + '\n'
                                  : QByteArray("Velumen launch test: no window\n");
    std::fputs(line.constData(), out);
    std::fflush(out);
    return found ? 0 : 1;
}
