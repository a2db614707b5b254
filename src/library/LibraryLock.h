#pragma once

#include <QString>

/// @brief The library folder's advisory lock, held for the life of the object.
///
/// Only one process may write a library: a second program opened on the same folder (from
/// another session, or with another environment) would write its own catalog over the first
/// one's and clean up the first one's work in progress.
class LibraryLock
{
public:
    /// Takes the lock on the library folder `root`, which must exist. Throws `MakerError` when
    /// another process holds it, `Error` with the system's reason when it cannot be taken.
    explicit LibraryLock(const QString &root);
    ~LibraryLock();
    LibraryLock(LibraryLock &&other) noexcept;
    LibraryLock &operator=(LibraryLock &&other) noexcept;
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;

    /// The hidden lock file inside the library folder.
    static inline const QString fileName = QStringLiteral(".lock");
    [[nodiscard]] static QString heldElsewhere()
    {
        return QStringLiteral("This library is open in another Velumen window.");
    }

private:
    int m_fd = -1;
};
