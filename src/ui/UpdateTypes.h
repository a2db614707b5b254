#pragma once

#include "UpdateCheck.h"
#include "UpdatePrompter.h"

#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QtQml/qqml.h>

#include <memory>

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

/// @brief The update check's alerts, shown by the window (`UpdateAlertHost`) as one modal
/// dialog.
///
/// Alerts asked for while one is shown wait their turn, in the order they were asked for; the
/// window shows `current*` while `showing` and answers with `choose` or `dismiss`.
class UpdateAlerts : public QObject, public UpdatePrompter
{
    Q_OBJECT
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(bool currentWarning READ currentWarning NOTIFY currentChanged)
    Q_PROPERTY(QString currentMessage READ currentMessage NOTIFY currentChanged)
    Q_PROPERTY(QString currentInformativeText READ currentInformativeText NOTIFY currentChanged)
    /// Never empty while `showing`; the first is the default, the last is what dismissing chooses.
    Q_PROPERTY(QStringList currentButtons READ currentButtons NOTIFY currentChanged)

public:
    using QObject::QObject;
    /// Alerts still waiting are answered as dismissed.
    ~UpdateAlerts() override;

    [[nodiscard]] QCoro::Task<int> ask(Alert alert) override;
    void open(const QUrl &url) override;
    void reveal(const QString &path) override;

    [[nodiscard]] bool showing() const { return !m_waiting.isEmpty(); }
    [[nodiscard]] bool currentWarning() const;
    [[nodiscard]] QString currentMessage() const;
    [[nodiscard]] QString currentInformativeText() const;
    [[nodiscard]] QStringList currentButtons() const;

    /// Answers the shown alert with the button at `index`; the next waiting one is shown.
    Q_INVOKABLE void choose(int index);
    /// Answers the shown alert as "Later" or "Cancel" would: with its last button.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void currentChanged();

private:
    struct Waiting
    {
        Alert alert;
        /// Each alert waits on its own answer, so that answers given at once all arrive.
        std::shared_ptr<QPromise<int>> answer;
    };

    /// The shown alert first, then the ones waiting their turn.
    QList<Waiting> m_waiting;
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
