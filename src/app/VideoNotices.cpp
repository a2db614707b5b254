#include "VideoNotices.h"

#include "DesktopNotifier.h"
#include "Studio.h"
#include "WindowControls.h"

#include <QWindow>

void announceVideoJobs(Studio &studio, DesktopNotifier &notifier, std::function<QWindow *()> window)
{
    QObject::connect(&studio, &Studio::videoEnded, &notifier,
                     [&notifier, window](const QString &title, const QString &itemId, const QString &failure) {
                         // The user who is looking sees the tile and the status line already.
                         if (const QWindow *shown = window(); shown && shown->isActive())
                             return;
                         if (failure.isEmpty())
                             notifier.notify(QStringLiteral("Your moving background is ready"), title, itemId);
                         else
                             notifier.notify(QStringLiteral("A moving background needs attention"),
                                             title + QStringLiteral(": ") + failure, {});
                     });
    QObject::connect(&notifier, &DesktopNotifier::activated, &studio,
                     [&studio, window](const QString &itemId, const QString &activationToken) {
                         if (!itemId.isEmpty())
                             studio.selectId(itemId);
                         // Wayland lets a window raise itself only with the token the service gave.
                         if (!activationToken.isEmpty())
                             qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
                         if (QWindow *shown = window())
                             WindowControls::bringForward(shown);
                     });
}
