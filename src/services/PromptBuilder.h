#pragma once

#include "LogoOptions.h"

#include <QString>
#include <QStringList>

struct Background;

/// @brief The instruction texts sent to the image and video models.
///
/// The user's scene comes first and is declared the primary instruction; the style is fenced
/// off as a visual treatment only; the purpose (worship or general) picks the framing, what
/// to leave out and, for moving results, the pace.
namespace PromptBuilder {

inline const QString worshipComposition = QStringLiteral(
    "Widescreen worship lyric background, peaceful and contemplative, uncluttered dark central space for "
    "readable white lyrics, subtle detail at the edges");
inline const QString generalComposition = QStringLiteral(
    "Widescreen general-purpose background. Match the requested mood, colours and composition; use the full frame");
inline const QString biblicalHint = QStringLiteral(
    "If it names a biblical theme, use recognisable visual symbols of that theme. ");

/// The prompt recorded for an imported picture or video.
inline const QString importedPrompt = QStringLiteral("Imported from your computer");
/// What imports recorded before the program came to Linux; still read from older catalogs.
inline const QString legacyImportedPrompt = QStringLiteral("Imported from your Mac");

/// True for the prompt of an imported item, old or new.
[[nodiscard]] bool isImportedPrompt(const QString &prompt);

/// The styles offered for a background; the first is the one chosen at first.
[[nodiscard]] const QStringList &styles();

/// The prompt for a new still or moving background.
[[nodiscard]] QString build(const QString &scene, const QString &style, bool moving, bool worship);

/// The prompt for animating an existing library item's picture.
[[nodiscard]] QString animation(const Background &item, const QString &style, bool worship);

/// Lets the image model paint the supplied logo into the scene: applies only in the
/// "AI in scene" mode with a logo loaded, otherwise returns `prompt` unchanged.
[[nodiscard]] QString withLogoScene(const QString &prompt, LogoMode mode, bool hasLogoImage,
                                    const QString &instruction);

} // namespace PromptBuilder
