#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// How the user's logo is used. The raw text is label and stored form at once.
enum class LogoMode { None, Overlay, Scene };

/// Where an overlaid logo sits.
enum class LogoPosition { TopLeft, TopRight, BottomLeft, BottomRight, Center };

[[nodiscard]] QString rawText(LogoMode mode);
[[nodiscard]] QString rawText(LogoPosition position);

/// Exact match against the raw texts; anything else yields no case.
[[nodiscard]] std::optional<LogoMode> logoModeFromRawText(const QString &text);
[[nodiscard]] std::optional<LogoPosition> logoPositionFromRawText(const QString &text);

/// All raw texts in case order, for pickers.
[[nodiscard]] QStringList logoModeRawTexts();
[[nodiscard]] QStringList logoPositionRawTexts();
