#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

/// @brief Small real file systems for fault tests: a tmpfs of a given size, mounted in a
/// mount namespace private to the test process.
///
/// Mounting needs privileges: root (as in CI) or an unprivileged user namespace. Where
/// neither is allowed, `available()` is false and the tests skip.
namespace PrivateMounts {
/// Moves the process into a mount namespace of its own, so that its mounts are seen by
/// nothing else and vanish with it. Call first in `main`, before any thread starts.
bool enter();
/// Whether `enter()` succeeded; the reason otherwise.
[[nodiscard]] bool available();
[[nodiscard]] QString unavailableReason();
} // namespace PrivateMounts

class TinyFilesystem
{
public:
    /// Mounts a tmpfs of `bytes` holding at most `files` files and folders (0: the default).
    explicit TinyFilesystem(qint64 bytes, int files = 0);
    ~TinyFilesystem();
    TinyFilesystem(const TinyFilesystem &) = delete;
    TinyFilesystem &operator=(const TinyFilesystem &) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const QString &error() const { return m_error; }
    /// The mount point.
    [[nodiscard]] QString path() const;
    /// A folder of the file system, made if needed.
    [[nodiscard]] QString folder(const QString &name) const;

    /// Fills the file system with one filler file, then frees all but about `spare` bytes of it.
    void fill(qint64 spare = 0);
    /// Makes empty filler files until no more can be made, then removes `spare` of them.
    void useUpFiles(int spare = 0);
    /// Removes every filler.
    void release();
    /// Remounts read-only or read-write.
    void setReadOnly(bool readOnly);

private:
    std::unique_ptr<QTemporaryDir> m_mountPoint;
    bool m_mounted = false;
    QString m_error;
    int m_fillers = 0;
};
