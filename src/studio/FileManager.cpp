#include "FileManager.h"

#include "StudioTexts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

void FileManager::showItems(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QStringList uris;
    for (const QString &path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // A file manager that is slow to start answers late; the window goes on meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    const QString folder = QFileInfo(paths.first()).absolutePath();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const bool shown = !done->isError();
        if (!shown && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            Q_EMIT unanswered(StudioTexts::noFileManager(folder));
        Q_EMIT finished(shown);
    });
}

void showInFileManager(const QString &path)
{
    auto *once = new FileManager;
    QObject::connect(once, &FileManager::finished, once, &QObject::deleteLater);
    once->showItems({path});
}
