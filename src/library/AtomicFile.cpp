#include "AtomicFile.h"

#include "Error.h"
#include "Uuid.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    int release()
    {
        return std::exchange(m_fd, -1);
    }

private:
    int m_fd;
};

[[noreturn]] void fail(const QString &path, int error)
{
    throw Error(QStringLiteral("Could not save “%1”: %2.")
                    .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error))));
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

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    const auto failure = [&] {
        return Error(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw failure();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw failure();
    return bytes;
}
