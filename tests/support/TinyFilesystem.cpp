#include "TinyFilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString g_unavailable = QStringLiteral("the mount namespace was not entered");
bool g_available = false;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeProcFile(const char *path, const QByteArray &content)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Unprivileged: become root of a new user namespace, mapped onto the real user.
bool enterAsUser()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    writeProcFile("/proc/self/setgroups", "deny");
    return writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1\n")
        && writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1\n");
}

} // namespace

namespace PrivateMounts {

bool enter()
{
    const bool entered = ::geteuid() == 0 ? ::unshare(CLONE_NEWNS) == 0 : enterAsUser();
    if (!entered) {
        g_unavailable = QStringLiteral("no private mount namespace: ") + systemText(errno);
        return false;
    }
    // Nothing mounted here may reach the rest of the system.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_unavailable = QStringLiteral("mounts could not be made private: ") + systemText(errno);
        return false;
    }
    g_available = true;
    return true;
}

bool available()
{
    return g_available;
}

QString unavailableReason()
{
    return g_unavailable;
}

} // namespace PrivateMounts

TinyFilesystem::TinyFilesystem(qint64 bytes, int files)
    : m_mountPoint(std::make_unique<QTemporaryDir>())
{
    if (!PrivateMounts::available()) {
        m_error = PrivateMounts::unavailableReason();
        return;
    }
    QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (files > 0)
        options += ",nr_inodes=" + QByteArray::number(files);
    const QByteArray target = QFile::encodeName(m_mountPoint->path());
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_error = QStringLiteral("tmpfs could not be mounted: ") + systemText(errno);
        return;
    }
    m_mounted = true;
}

TinyFilesystem::~TinyFilesystem()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint->path()).constData(), MNT_DETACH);
}

QString TinyFilesystem::path() const
{
    return m_mountPoint->path();
}

QString TinyFilesystem::folder(const QString &name) const
{
    const QString result = path() + u'/' + name;
    QDir().mkpath(result);
    return result;
}

void TinyFilesystem::fill(qint64 spare)
{
    const QByteArray name = QFile::encodeName(path() + QStringLiteral("/filler-%1").arg(m_fillers++));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot make a filler: %s", std::strerror(errno));
    const QByteArray block(4096, 'f');
    off_t size = 0;
    for (;;) {
        const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
        if (written <= 0)
            break;
        size += written;
    }
    if (spare > 0 && ::ftruncate(fd, std::max<off_t>(0, size - off_t(spare))) != 0)
        qFatal("cannot shrink the filler: %s", std::strerror(errno));
    ::close(fd);
}

void TinyFilesystem::useUpFiles(int spare)
{
    for (;;) {
        const QByteArray name = QFile::encodeName(path() + QStringLiteral("/filler-%1").arg(m_fillers));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            break;
        ::close(fd);
        ++m_fillers;
    }
    for (int i = 0; i < spare && m_fillers > 0; ++i)
        QFile::remove(path() + QStringLiteral("/filler-%1").arg(--m_fillers));
}

void TinyFilesystem::release()
{
    while (m_fillers > 0)
        QFile::remove(path() + QStringLiteral("/filler-%1").arg(--m_fillers));
}

void TinyFilesystem::setReadOnly(bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", flags, nullptr) != 0)
        qFatal("cannot remount: %s", std::strerror(errno));
}
