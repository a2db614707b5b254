#include "AtomicFile.h"

#include "Error.h"
#include "Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

[[noreturn]] void fail(const QString &path, int error)
{
    throw saveError(path, QString::fromLocal8Bit(std::strerror(error)));
}

void syncFolder(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        fail(path, errno);
}

} // namespace

void syncFile(const QString &path, const QString &shownPath)
{
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        fail(shownPath, errno);
}

QString temporarySibling(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.tmp").arg(info.fileName(), newUuidText()));
}

void removeTemporarySiblings(const QString &folder, const QString &path)
{
    static const QRegularExpression temporaryName(
        QStringLiteral("^\\.(.+)\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    const QString of = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = temporaryName.match(name);
        if (match.hasMatch() && (of.isEmpty() || match.capturedView(1) == of))
            QFile::remove(dir.filePath(name));
    }
}

void writeFileAtomically(const QString &path, QByteArrayView data)
{
    const QString temporary = temporarySibling(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    FileDescriptor fd(::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        fail(path, errno);

    const char *cursor = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd.get(), cursor, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::unlink(temporaryName.constData());
            fail(path, error);
        }
        cursor += written;
        left -= written;
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        fail(path, error);
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        fail(path, error);
    }
    syncFolder(path);
}

void commitFile(const QString &temporaryPath, const QString &path)
{
    try {
        syncFile(temporaryPath, path);
        if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
            fail(path, errno);
    } catch (...) {
        removeQuietly(temporaryPath);
        throw;
    }
    syncFolder(path);
}

void removeQuietly(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

void openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    const auto failure = [&](const QString &reason) {
        return Error(QStringLiteral("Could not open “%1”: %2.").arg(QFileInfo(path).fileName(), reason));
    };
    // Non-blocking, so that a FIFO without a writer cannot hold the open; the kind is then
    // taken from the opened file itself, not from its name.
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        throw failure(QStringLiteral("it is not a regular file"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw failure(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.open(fd.get(), mode, QFileDevice::AutoCloseHandle))
        throw failure(file.errorString());
    fd.release();
}

Error saveError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("Could not save “%1”: %2.").arg(QFileInfo(path).fileName(), reason));
}

QByteArray readWholeFile(const QString &path, qint64 limit)
{
    QFile file;
    openRegularFile(file, path);
    const auto failure = [&](const QString &reason) {
        return Error(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), reason));
    };
    const QString tooLarge = QStringLiteral("it is larger than %1 MB").arg(limit / 1'000'000);
    if (file.size() > limit)
        throw failure(tooLarge);
    // A file that grows while it is read is cut off one byte past the limit and refused.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw failure(file.errorString());
    if (bytes.size() > limit)
        throw failure(tooLarge);
    return bytes;
}
