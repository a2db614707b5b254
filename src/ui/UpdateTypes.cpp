#include "UpdateTypes.h"

#include "FileManager.h"
#include "HandedOverSingleton.h"

#include <QDesktopServices>

#include <algorithm>

#include <QCoroFuture>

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

UpdateAlerts::~UpdateAlerts()
{
    for (const Waiting &waiting : std::as_const(m_waiting)) {
        waiting.answer->addResult(int(waiting.alert.buttons.size()) - 1);
        waiting.answer->finish();
    }
}

QCoro::Task<int> UpdateAlerts::ask(Alert alert)
{
    if (alert.buttons.isEmpty())
        alert.buttons = QStringList{QStringLiteral("OK")};
    auto answer = std::make_shared<QPromise<int>>();
    answer->start();
    QFuture<int> answered = answer->future();
    m_waiting.append(Waiting{std::move(alert), std::move(answer)});
    if (m_waiting.size() == 1)
        Q_EMIT currentChanged();
    // Only the future is touched after the wait: the alerts may be gone by then.
    co_return co_await answered;
}

bool UpdateAlerts::currentWarning() const
{
    return showing() && m_waiting.first().alert.style == Style::Warning;
}

QString UpdateAlerts::currentMessage() const
{
    return showing() ? m_waiting.first().alert.message : QString();
}

QString UpdateAlerts::currentInformativeText() const
{
    return showing() ? m_waiting.first().alert.informativeText : QString();
}

QStringList UpdateAlerts::currentButtons() const
{
    return showing() ? m_waiting.first().alert.buttons : QStringList();
}

void UpdateAlerts::choose(int index)
{
    if (!showing())
        return;
    const Waiting done = m_waiting.takeFirst();
    Q_EMIT currentChanged();
    done.answer->addResult(std::clamp(index, 0, int(done.alert.buttons.size()) - 1));
    done.answer->finish();
}

void UpdateAlerts::dismiss()
{
    if (showing())
        choose(int(m_waiting.first().alert.buttons.size()) - 1);
}

void UpdateAlerts::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}

void UpdateAlerts::reveal(const QString &path)
{
    showInFileManager(path);
}
