#include "Panels.h"

#include <QDir>
#include <QStandardPaths>

QUrl Panels::saveLocation(const QString &fileName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(QDir(folder).filePath(fileName));
}
