#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

/// The cases of the user's logo settings. A gadget rather than a namespace: Qt 6.4's QML type
/// registrar cannot show a namespace from another library to QML.
struct Logo
{
    Q_GADGET

public:
    /// How the user's logo is used.
    enum class Mode { None, Overlay, Scene };
    Q_ENUM(Mode)

    /// Where an overlaid logo sits.
    enum class Position { TopLeft, TopRight, BottomLeft, BottomRight, Center };
    Q_ENUM(Position)
};

using LogoMode = Logo::Mode;
using LogoPosition = Logo::Position;

/// The stable form kept in the user's settings, independent of the pickers' labels.
[[nodiscard]] QString savedKey(LogoMode mode);
[[nodiscard]] QString savedKey(LogoPosition position);

/// Reads a saved key, or the label earlier versions saved; anything else yields no case.
[[nodiscard]] std::optional<LogoMode> logoModeFromSaved(const QString &text);
[[nodiscard]] std::optional<LogoPosition> logoPositionFromSaved(const QString &text);
