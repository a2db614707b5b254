#include "UpdateTypes.h"

#include "FileManager.h"
#include "HandedOverSingleton.h"

#include <QDesktopServices>

#include <QCoroSignal>

QPointer<UpdateCheck> UpdatesSingleton::s_instance;
QPointer<UpdateAlerts> UpdateAlertsSingleton::s_instance;

void UpdatesSingleton::setInstance(UpdateCheck *check)
{
    s_instance = check;
}

UpdateCheck *UpdatesSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return handedOverSingleton(s_instance.get(), engine);
}

void UpdateAlertsSingleton::setInstance(UpdateAlerts *alerts)
{
    s_instance = alerts;
}

UpdateAlerts *UpdateAlertsSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return handedOverSingleton(s_instance.get(), engine);
}

QCoro::Task<int> UpdateAlerts::ask(Alert alert)
{
    const int id = ++m_lastId;
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    Q_EMIT alertRequested(id, alert.style == Style::Warning, alert.message, alert.informativeText, buttons);
    for (;;) {
        auto next = qCoro(this, &UpdateAlerts::answered);
        const auto [answeredId, button] = co_await std::move(next);
        if (answeredId == id)
            co_return std::clamp(button, 0, int(buttons.size()) - 1);
    }
}

void UpdateAlerts::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void UpdateAlerts::reveal(const QString &path)
{
    showInFileManager(path);
}

void UpdateAlerts::answer(int id, int button)
{
    Q_EMIT answered(id, button);
}
