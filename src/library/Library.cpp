#include "Library.h"

#include "ApplicationId.h"
#include "AtomicFile.h"
#include "CatalogCodec.h"
#include "Error.h"
#include "LibraryLog.h"
#include "Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace {

const QString catalogName = QStringLiteral("library.json");
const QString logoName = QStringLiteral("logo.png");
const QString workName = QStringLiteral(".work");
// The destination of the export under way, so that a start after a kill finds its temporary.
const QString exportRecordName = QStringLiteral(".export");
// A paid still asked for and not yet stored, so that a start after a kill can say so.
const QString stillRecordName = QStringLiteral(".still");

QString fileError(const QString &verb, const QString &path, const QString &reason)
{
    return QStringLiteral("Could not %1 “%2”: %3.").arg(verb, QFileInfo(path).fileName(), reason);
}

} // namespace

Library::Library(const std::optional<QString> &root)
    : m_root(QDir::cleanPath(QFileInfo(root.value_or(defaultRoot())).absoluteFilePath()))
{
    const QFileInfo info(m_root);
    if (info.exists() && !info.isDir())
        throw Error(QStringLiteral("Could not create the library folder “%1”: a file with that name is in the way.")
                        .arg(m_root));
    // Through the standard library, which keeps the system's reason (for example a
    // read-only file system) where QDir only says no.
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_root).toStdString()), failure);
    if (failure)
        throw Error(QStringLiteral("Could not create the library folder “%1”: %2.")
                        .arg(m_root, QString::fromLocal8Bit(failure.message())));
}

QString Library::defaultRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(AppInfo::applicationName));
}

void Library::validateFilename(const QString &name)
{
    // The folder's own files are never an item's: the catalog, the logo, and the hidden
    // temporary and work files (which also rules out "." and "..").
    const bool valid = !name.isEmpty() && !name.startsWith(u'.') && name != catalogName && name != logoName
        && !name.contains(u'/') && !name.contains(u'\\') && QFileInfo(name).fileName() == name;
    if (!valid)
        throw MakerError(QStringLiteral("Invalid library filename."));
}

QString Library::moveToTrash(const QString &path)
{
    const QString trashing = QStringLiteral("move to the Trash");
    QFile file(path);
    if (!file.moveToTrash())
        throw Error(fileError(trashing, path, file.errorString()));
    // Qt 6.4 reports success when it cannot set up the Trash folder, having moved the file into
    // "files" below the working folder instead; put it back and say so.
    const QString landed = file.fileName();
    if (QFileInfo(landed).isRelative()) {
        QFile::rename(landed, path);
        const QString name = QFileInfo(landed).fileName();
        QFile::remove(QStringLiteral("info/") + name + QStringLiteral(".trashinfo"));
        QDir().rmdir(QStringLiteral("files"));
        QDir().rmdir(QStringLiteral("info"));
        throw Error(fileError(trashing, path, QStringLiteral("The Trash folder could not be set up")));
    }
    return landed;
}

bool Library::restoreFromTrash(const QString &trashed, const QString &path)
{
    const QFileInfo held(trashed);
    if (trashed.isEmpty() || !held.exists())
        return false;
    if (QFileInfo::exists(path))
        throw Error(fileError(QStringLiteral("bring back from the Trash"), path,
                              QStringLiteral("A file of that name is in the way")));
    QFile file(trashed);
    if (!file.rename(path))
        throw Error(fileError(QStringLiteral("bring back from the Trash"), path, file.errorString()));
    // The Trash's record of it, "info/NAME.trashinfo" beside "files/NAME", goes with it, so
    // that the Trash lists nothing it no longer holds.
    QFile::remove(
        held.dir().absoluteFilePath(QStringLiteral("../info/") + held.fileName() + QStringLiteral(".trashinfo")));
    return true;
}

QString Library::filePath(const QString &name) const
{
    return m_root + u'/' + name;
}

QString Library::newWorkFile(const QString &suffix) const
{
    const QString folder = filePath(workName);
    std::error_code failure;
    std::filesystem::create_directory(std::filesystem::path(QFile::encodeName(folder).toStdString()), failure);
    if (failure)
        throw Error(fileError(QStringLiteral("create"), folder, QString::fromLocal8Bit(failure.message())));
    return folder + u'/' + newUuidText() + suffix;
}

void Library::clearWork() const
{
    QDir(filePath(workName)).removeRecursively();
    removeTemporarySiblings(m_root);

    const QString record = filePath(exportRecordName);
    if (!QFileInfo::exists(record))
        return;
    try {
        const QString destination = QString::fromUtf8(readWholeFile(record, 64 * 1024));
        // Only the temporaries an export of that very name makes are removed, never the file.
        if (QFileInfo(destination).isAbsolute())
            removeTemporarySiblings(QFileInfo(destination).absolutePath(), destination);
    } catch (const Error &) {
    }
    removeQuietly(record);
}

void Library::noteExport(const QString &destination) const
{
    writeFileAtomically(filePath(exportRecordName), destination.toUtf8());
}

void Library::exportEnded() const
{
    removeQuietly(filePath(exportRecordName));
}

void Library::noteStillRequest() const
{
    writeFileAtomically(filePath(stillRecordName), QByteArrayView());
}

void Library::stillRequestEnded() const
{
    removeQuietly(filePath(stillRecordName));
}

bool Library::takeStillRequest() const
{
    const QString record = filePath(stillRecordName);
    const bool found = QFileInfo::exists(record);
    if (found)
        removeQuietly(record);
    return found;
}

Catalog Library::withOrphans(const Catalog &catalog, const QString &title, const QString &prompt,
                             const MediaCheck &isMedia) const
{
    static const QRegularExpression mediaName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}(%1|%2)$")
            .arg(QRegularExpression::escape(mediaSuffix(false)), QRegularExpression::escape(mediaSuffix(true))));
    QSet<QString> named;
    for (const Background &item : catalog.backgrounds)
        named.insert(item.file);
    for (const PendingVideo &job : catalog.pending) {
        if (job.downloadedFile)
            named.insert(*job.downloadedFile);
    }

    QList<Background> found;
    const QDir folder(m_root);
    const QFileInfoList files = folder.entryInfoList({u'*' + mediaSuffix(false), u'*' + mediaSuffix(true)},
                                                     QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = mediaName.match(file.fileName());
        if (!match.hasMatch() || named.contains(file.fileName()))
            continue;
        const bool moving = match.capturedView(1) == mediaSuffix(true);
        // A second name elsewhere means the file is not the library's alone to show or trash.
        struct stat status = {};
        const bool ours = ::lstat(QFile::encodeName(file.filePath()).constData(), &status) == 0
            && S_ISREG(status.st_mode) && status.st_nlink == 1;
        if (!ours || (isMedia && !isMedia(file.filePath(), moving))) {
            qCWarning(lcLibrary).noquote()
                << "left alone a file named like a background that is not one:" << file.fileName();
            continue;
        }
        const QDateTime born = file.birthTime().isValid() ? file.birthTime() : file.lastModified();
        found.append(Background{QUuid::createUuid(), title, prompt, file.fileName(), moving, referenceSeconds(born),
                                std::nullopt});
    }
    if (found.isEmpty())
        return catalog;
    std::sort(found.begin(), found.end(),
              [](const Background &a, const Background &b) { return a.created > b.created; });
    Catalog updated = catalog;
    updated.backgrounds = found + updated.backgrounds;
    return updated;
}

void Library::checkRoom(qint64 bytes) const
{
    const QByteArray probe = QFile::encodeName(temporarySibling(filePath(QStringLiteral("room"))));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw MakerError(QStringLiteral("Your library folder “%1” cannot be written: %2. Nothing was sent or paid for.")
                             .arg(m_root, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    ::unlink(probe.constData());

    struct statvfs room = {};
    if (::statvfs(QFile::encodeName(m_root).constData(), &room) != 0)
        return;
    const qint64 available = qint64(room.f_bavail) * qint64(room.f_frsize);
    // The new catalog is written beside the old one before it replaces it.
    bytes += std::max<qint64>(QFileInfo(catalogPath()).size(), 0);
    if (available < bytes) {
        const auto megabytes = [](qint64 count) { return QString::number((count + 999'999) / 1'000'000); };
        throw MakerError(QStringLiteral("Your library needs %1 MB free for a new background, but only %2 MB are "
                                        "left. Free some space, then try again; nothing was sent or paid for.")
                             .arg(megabytes(bytes), QString::number(available / 1'000'000)));
    }
}

QString Library::logoPath() const
{
    return filePath(logoName);
}

QString Library::catalogPath() const
{
    return filePath(catalogName);
}

Catalog Library::load() const
{
    const QString path = catalogPath();
    if (!QFileInfo::exists(path))
        return {};
    try {
        QFile file;
        openRegularFile(file, path);
        Catalog catalog;
        {
            // The raw bytes go before the records are checked, to keep the peak low.
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw Error(fileError(QStringLiteral("read"), path, file.errorString()));
            file.close();
            catalog = decodeCatalog(bytes);
        }
        for (const Background &item : std::as_const(catalog.backgrounds))
            validateFilename(item.file);
        for (const PendingVideo &job : std::as_const(catalog.pending)) {
            if (job.downloadedFile)
                validateFilename(*job.downloadedFile);
        }
        return catalog;
    } catch (const Error &error) {
        // The user has to find the file to repair it.
        throw Error(error.description()
                    + QStringLiteral(" The catalog is “%1”; it is left as it is for you to repair.")
                          .arg(QDir::toNativeSeparators(path)));
    }
}

void Library::save(const Catalog &catalog) const
{
    writeFileAtomically(catalogPath(), encodeCatalog(catalog));
}

namespace {

MakerError noJobToCache()
{
    return MakerError(QStringLiteral("No video job to cache."));
}

} // namespace

Catalog Library::cacheVideo(const QString &jobId, QByteArrayView video, const Catalog &catalog) const
{
    if (!catalog.job(jobId))
        throw noJobToCache();
    const QString name = newUuidText() + mediaSuffix(true);
    writeFileAtomically(filePath(name), video);
    return recordCachedVideo(jobId, name, catalog);
}

Catalog Library::cacheVideoFile(const QString &jobId, const QString &staged, const Catalog &catalog) const
{
    if (!catalog.job(jobId)) {
        removeQuietly(staged);
        throw noJobToCache();
    }
    const QString name = newUuidText() + mediaSuffix(true);
    commitFile(staged, filePath(name));
    return recordCachedVideo(jobId, name, catalog);
}

QString Library::stagingPath() const
{
    return temporarySibling(filePath(QStringLiteral("download")));
}

Catalog Library::recordCachedVideo(const QString &jobId, const QString &name, const Catalog &catalog) const
{
    const QString path = filePath(name);
    Catalog updated = catalog;
    updated.job(jobId)->downloadedFile = name;
    try {
        save(updated);
    } catch (...) {
        removeQuietly(path);
        throw;
    }
    return updated;
}

Catalog Library::remove(const Background &item, const Catalog &catalog, const MoveToTrash &moveToTrash,
                        QString *trashedAt) const
{
    const auto sameId = [&](const Background &candidate) { return candidate.id == item.id; };
    if (std::none_of(catalog.backgrounds.cbegin(), catalog.backgrounds.cend(), sameId))
        return catalog;
    validateFilename(item.file);

    Catalog updated = catalog;
    updated.backgrounds.removeIf(sameId);
    save(updated);

    const QString path = filePath(item.file);
    if (QFileInfo::exists(path)) {
        try {
            const QString landed = moveToTrash(path);
            if (trashedAt)
                *trashedAt = landed;
        } catch (...) {
            // Put the entry back so that it and its file stay together.
            save(catalog);
            throw;
        }
    }
    return updated;
}
