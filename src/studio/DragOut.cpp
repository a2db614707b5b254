#include "DragOut.h"

#include "StudioLog.h"
#include "Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

QString DragOut::defaultRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Velumen/drag"));
}

QList<QUrl> DragOut::prepare(const QList<Entry> &entries, const QString &cacheRoot)
{
    QList<QUrl> urls;
    if (entries.isEmpty())
        return urls;
    QDir root(cacheRoot);
    // A drop is done with the files before the next drag starts.
    for (const QString &earlier : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QDir(root.filePath(earlier)).removeRecursively();
    const QString folder = root.filePath(newUuidText());
    const bool made = QDir().mkpath(folder);

    QSet<QString> taken;
    for (const Entry &entry : entries) {
        const QFileInfo named(entry.name);
        QString name = entry.name;
        for (int number = 2; taken.contains(name); ++number)
            name = QStringLiteral("%1 %2.%3").arg(named.completeBaseName()).arg(number).arg(named.suffix());
        taken.insert(name);

        const std::filesystem::path source = QFile::encodeName(entry.path).toStdString();
        const std::filesystem::path link = QFile::encodeName(QDir(folder).filePath(name)).toStdString();
        std::error_code failure;
        if (made) {
            std::filesystem::create_hard_link(source, link, failure);
            if (failure) {
                failure.clear();
                std::filesystem::create_symlink(source, link, failure);
            }
        }
        if (!made || failure) {
            qCWarning(lcStudio).noquote()
                << "a dragged file keeps its library name:" << QString::fromStdString(failure.message());
            urls.append(QUrl::fromLocalFile(entry.path));
        } else {
            urls.append(QUrl::fromLocalFile(QDir(folder).filePath(name)));
        }
    }
    return urls;
}
