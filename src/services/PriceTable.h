#pragma once

#include "SpendingLedger.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

/// @brief Every price the program knows, and what one press of the generate button will cost.
///
/// The one home for prices. Each row names a model the program can send and the choice it
/// prices, with the amount when a provider's own page gives it and that page with the day it was
/// read. A row without an amount says that the price is unknown: no figure is guessed, and an
/// estimate that needs such a row says "price unknown".
namespace PriceTable {

/// What a row prices.
enum class Unit {
    /// One picture of a quality at a size.
    Image,
    /// One second of video at a resolution.
    VideoSecond,
    /// The picture a video job animates, as input.
    AnimatedPicture,
    /// A million tokens of an answer's `usage`, of text or pictures, in or out.
    TextInputTokens,
    ImageInputTokens,
    ImageOutputTokens,
    TextOutputTokens,
};

struct Row
{
    Unit unit = Unit::Image;
    QString model;
    /// The quality of a picture or the resolution of a video; empty for an animated picture.
    QString choice;
    /// The size of a picture, as the image request names it; empty otherwise.
    QString size;
    /// Millionths of a US dollar (for a million tokens, for a token row); none when no provider
    /// page gives the price.
    std::optional<qint64> microdollars;
    /// The provider page the amount comes from, or where it was looked for.
    QString source;
    /// The day that page was read or searched for, yyyy-MM-dd.
    QString read;
};

/// The choices one press sends.
struct Press
{
    bool moving = false;
    QString quality;
    QString seconds;
    QString resolution;
    /// The logo is drawn into the scene by the image model, so a motion press makes a still first.
    bool logoScene = false;
    /// A still press's size, as `OpenAIClient::stillSizes` names it; a logo scene still is standard.
    QString stillSize = QStringLiteral("standard");
};

struct Estimate
{
    /// None when anything the press pays for has no known price.
    std::optional<qint64> microdollars;
    /// What is priced: "gpt-image-2 · medium", "gpt-image-2 · medium · 3840 × 2160", "8 s 720p video",
    /// "medium still + 8 s 720p video".
    QString description;

    /// "≈ $0.80 · 8 s 720p video", or "price unknown · 8 s 720p video".
    [[nodiscard]] QString text() const;
};

/// What a paid request cost at the table's prices.
struct Cost
{
    /// None when a price it needs is unknown.
    std::optional<qint64> microdollars;
    /// Worked out from the choices, because the answer gave no `usage` (or no price for it).
    bool estimate = true;
};

/// The table.
[[nodiscard]] const QList<Row> &rows();

/// The cost of the request `entry` records: from its `usage` and the token prices when both
/// are known, from the choices otherwise (an estimate). A video is billed by the second, so
/// its `usage` only prices the picture it animates.
[[nodiscard]] Cost cost(const SpendingEntry &entry, const QList<Row> &table = rows());

/// The cost of a press, for the models the program would send. The prompt's text and a logo
/// reference are billed as input too and are left out: only the provider counts their tokens.
[[nodiscard]] Estimate estimate(const Press &press);
/// The same from another table.
[[nodiscard]] Estimate estimate(const Press &press, const QList<Row> &table);

/// "$0.85": rounded to the cent, half up.
[[nodiscard]] QString dollars(qint64 microdollars);

} // namespace PriceTable
