#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

/// @brief Whether the window may close now. A still asked of OpenAI is paid for and not yet in
/// the library, so leaving while one is on its way loses it: the user decides first, as an
/// editor asks about unsaved work. Once the user has chosen "Quit", the quit goes on unasked.
class QuitGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// Paid work is on its way that a quit would lose.
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)

public:
    using QObject::QObject;

    [[nodiscard]] bool holding() const { return m_holding; }
    void setHolding(bool holding);

    /// True when the quit may go on now; otherwise asks with `asked` and returns false.
    Q_INVOKABLE bool mayQuit();
    /// The user chose "Quit".
    Q_INVOKABLE void confirm() { m_confirmed = true; }

Q_SIGNALS:
    void holdingChanged();
    /// The question is to be shown.
    void asked();

private:
    bool m_holding = false;
    bool m_confirmed = false;
};
