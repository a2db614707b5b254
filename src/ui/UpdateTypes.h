#pragma once

#include "UpdateCheck.h"
#include "UpdatePrompter.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

/// @brief Shows the application's one `UpdateCheck` to QML as the singleton `Updates`.
///
/// Handed over by its owner with `setInstance` before QML first asks for it, as the studio is.
struct UpdatesSingleton
{
    Q_GADGET
    QML_FOREIGN(UpdateCheck)
    QML_NAMED_ELEMENT(Updates)
    QML_SINGLETON

public:
    static void setInstance(UpdateCheck *check);
    [[nodiscard]] static UpdateCheck *create(QQmlEngine *, QJSEngine *engine);

private:
    static QPointer<UpdateCheck> s_instance;
};

/// @brief The update check's alerts, shown by the window (`UpdateAlertHost`) as modal dialogs.
///
/// Each alert is announced with an id; the window answers it with `answer(id, button)`.
class UpdateAlerts : public QObject, public UpdatePrompter
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] QCoro::Task<int> ask(Alert alert) override;
    void open(const QUrl &url) override;
    void reveal(const QString &path) override;

    /// The window's answer: the index of the chosen button.
    Q_INVOKABLE void answer(int id, int button);

Q_SIGNALS:
    /// `buttons` is never empty; the first is the default, the last is what dismissing chooses.
    void alertRequested(int id, bool warning, const QString &message, const QString &informativeText,
                        const QStringList &buttons);
    void answered(int id, int button);

private:
    int m_lastId = 0;
};

/// @brief Shows the application's one `UpdateAlerts` to QML as the singleton `UpdateAlerts`.
struct UpdateAlertsSingleton
{
    Q_GADGET
    QML_FOREIGN(UpdateAlerts)
    QML_NAMED_ELEMENT(UpdateAlerts)
    QML_SINGLETON

public:
    static void setInstance(UpdateAlerts *alerts);
    [[nodiscard]] static UpdateAlerts *create(QQmlEngine *, QJSEngine *engine);

private:
    static QPointer<UpdateAlerts> s_instance;
};
