#include "Panels.h"

#include "Studio.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QStringList pictureExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")};
const QStringList movieExtensions = Studio::importedMovieSuffixes();

QString folderKey(const QString &panel)
{
    return QStringLiteral("panels/") + panel + QStringLiteral("/folder");
}

// The standard folder when it exists, else home.
QString standardFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

QString moviesOnly()
{
    return Panels::anyCase(QStringLiteral("MPEG-4 or QuickTime movies"), movieExtensions);
}

} // namespace

QString Panels::anyCase(const QString &label, const QStringList &extensions)
{
    // Panels match name filters by case on Linux; the extension test of the import does not.
    QStringList patterns;
    for (const QString &extension : extensions) {
        QString pattern = QStringLiteral("*.");
        for (const QChar letter : extension) {
            const QChar lower = letter.toLower();
            const QChar upper = letter.toUpper();
            if (lower == upper)
                pattern += letter;
            else
                pattern += QString(u'[') + lower + upper + u']';
        }
        patterns.append(pattern);
    }
    return label + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

QStringList Panels::importFilters()
{
    return {anyCase(QStringLiteral("Pictures and movies"), pictureExtensions + movieExtensions),
            anyCase(QStringLiteral("PNG or JPEG pictures"), pictureExtensions), moviesOnly()};
}

int Panels::importMovieFilter()
{
    return int(importFilters().indexOf(moviesOnly()));
}

QStringList Panels::logoFilters()
{
    return {anyCase(QStringLiteral("PNG or JPEG pictures"), pictureExtensions)};
}

QStringList Panels::pngFilters()
{
    return {anyCase(QStringLiteral("PNG image"), {QStringLiteral("png")})};
}

QStringList Panels::movieFilters()
{
    return {anyCase(QStringLiteral("MPEG-4 movie"), {QStringLiteral("mp4")})};
}

QUrl Panels::saveLocation(const QString &fileName, bool movies)
{
    const auto location = movies ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation;
    return QUrl::fromLocalFile(QDir(standardFolder(location)).filePath(fileName));
}

QUrl Panels::saveFolder(bool movies)
{
    return QUrl::fromLocalFile(
        standardFolder(movies ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation));
}

QUrl Panels::openFolder(const QString &panel, bool movies)
{
    const QString remembered = QSettings().value(folderKey(panel)).toString();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return QUrl::fromLocalFile(remembered);
    return QUrl::fromLocalFile(
        standardFolder(movies ? QStandardPaths::MoviesLocation : QStandardPaths::PicturesLocation));
}

void Panels::remember(const QString &panel, const QUrl &chosen)
{
    if (!chosen.isLocalFile())
        return;
    QSettings().setValue(folderKey(panel), QFileInfo(chosen.toLocalFile()).absolutePath());
}
