#include "InstallerFiles.h"

#include "Error.h"
#include "Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isStagingName(const QString &name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\.velumen-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.part)")));
    return pattern.match(name).hasMatch();
}

} // namespace

namespace InstallerFiles {

// Short and fixed in length, so that every name the safe-name rule allows fits beside it.
QString stagingPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".velumen-%1.part").arg(newUuidText()));
}

/// Moves the finished `staging` file to a free name in `folder` without ever replacing a
/// file that appeared there meanwhile; returns the final path.
QString publishWithoutReplacing(const QString &staging, const QString &folder, const QString &name)
{
    const auto exists = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString destination = freeDestination(name, folder, exists);
        const QByteArray from = QFile::encodeName(staging);
        const QByteArray to = QFile::encodeName(destination);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without no-replace renames still refuse to link over a file.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
        if (result == 0)
            return destination;
        if (errno != EEXIST)
            throw Error(QStringLiteral("%1: %2").arg(destination, qt_error_string(errno)));
    }
    throw Error(qt_error_string(EEXIST));
}

int removeStalePartFiles(const QString &folder, std::chrono::milliseconds age)
{
    if (folder.isEmpty())
        return 0;
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral(".velumen-*.part")},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!isStagingName(name))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // Looked at without following a link: only a plain file of our own naming goes.
        struct stat status
        {
        };
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const std::chrono::system_clock::time_point modified(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (now - modified < age)
            continue;
        // A download being written holds a lock on its part, whatever its age says.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool isSafeName(const QString &name)
{
    // \z rather than $, which would let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([\w][\w.\- ]{0,200})")),
        QRegularExpression::UseUnicodePropertiesOption);
    return !name.contains(QLatin1String("..")) && pattern.match(name).hasMatch();
}

QString safeFilename(const std::optional<QString> &suggested, const QUrl &url)
{
    if (suggested && !suggested->contains(QLatin1String(".."))) {
        QString normalised = *suggested;
        normalised.replace(u'\\', u'/');
        const QStringList pieces = normalised.split(u'/', Qt::SkipEmptyParts);
        const QString last = pieces.isEmpty() ? QString() : pieces.constLast();
        if (isSafeName(last))
            return last;
    }
    const QString fromUrl = url.fileName(QUrl::FullyDecoded);
    return isSafeName(fromUrl) ? fromUrl : defaultInstallerName;
}

QString freeDestination(const QString &name, const QString &folder, const std::function<bool(const QString &)> &exists)
{
    const QDir dir(folder);
    const QString plain = dir.filePath(name);
    if (!exists(plain))
        return plain;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? name : name.first(dot);
    const QString extension = dot < 0 ? QString() : name.sliced(dot + 1);
    const auto numbered = [&](const QString &number) {
        return dir.filePath(stem + QStringLiteral(" (") + number + u')' + (dot < 0 ? QString() : u'.' + extension));
    };
    for (int number = 1; number <= 999; ++number) {
        const QString candidate = numbered(QString::number(number));
        if (!exists(candidate))
            return candidate;
    }
    return numbered(newUuidText().left(8).toLower());
}

} // namespace InstallerFiles
