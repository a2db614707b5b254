#include "LibraryLock.h"

#include "Error.h"
#include "LibraryLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace {

int openForLocking(const QString &root)
{
    const QByteArray lockPath = QFile::encodeName(root + u'/' + LibraryLock::fileName);
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | flags, 0644);
    if (fd >= 0 || (errno != EROFS && errno != EACCES))
        return fd;
    // Another account's lock file, or a read-only folder: flock needs no write access, and
    // every program must lock this same file for the lock to exclude anyone.
    const int readOnly = ::open(lockPath.constData(), O_RDONLY | flags);
    if (readOnly >= 0 || errno != ENOENT)
        return readOnly;
    // No lock file can be made: nobody running as this account can change the folder either.
    // The folder itself is locked, so that the program opens it the same way.
    return ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

LibraryLock::LibraryLock(const QString &root)
    : m_fd(openForLocking(root))
{
    const auto failure = [&root](int error) {
        return Error(QStringLiteral("Could not lock the library folder “%1”: %2.")
                         .arg(root, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (m_fd < 0)
        throw failure(errno);
    // flock, not fcntl: its lock belongs to this open file, so a second program in this same
    // process is refused as well, and it ends with the process however that ends.
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(std::exchange(m_fd, -1));
        if (error == EWOULDBLOCK) {
            qCInfo(lcLibrary).noquote() << "the library folder" << root << "is locked by another program";
            throw MakerError(heldElsewhere());
        }
        qCInfo(lcLibrary).noquote() << "could not lock the library folder" << root << "-" << std::strerror(error);
        throw failure(error);
    }
    qCInfo(lcLibrary).noquote() << "locked the library folder" << root;
}

LibraryLock::~LibraryLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

LibraryLock::LibraryLock(LibraryLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

LibraryLock &LibraryLock::operator=(LibraryLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}
