#pragma once

#include "Error.h"

/// @brief A failure of the keyring, in the desktop's words rather than a status number.
///
/// Its description is the user's sentence; `kind` lets a caller tell the failures apart.
class KeyringError : public MakerError
{
public:
    enum class Kind {
        /// No Secret Service answers on the session bus.
        NotRunning,
        /// The item is in a locked keyring and this call may not unlock it.
        Locked,
        /// The user dismissed the unlock prompt.
        Dismissed,
        /// The stored key is not text this program wrote.
        Unreadable,
        /// The Secret Service answered with another failure.
        Refused,
    };

    /// A failure of `kind` told with its own reason alone.
    explicit KeyringError(Kind kind);
    /// The same failure told as the failure of an operation: "`operation`: reason`ending`".
    KeyringError(Kind kind, const QString &operation, const QString &ending = QStringLiteral("."));

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    /// Why the keyring failed, as a clause: "the keyring is locked".
    [[nodiscard]] static QString reason(Kind kind);

private:
    Kind m_kind;
};
