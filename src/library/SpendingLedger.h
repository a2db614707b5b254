#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// One token count of a provider's `usage`, named by its path in the answer as the provider
/// spells it: "input_tokens", "input_tokens_details.image_tokens", "output_tokens_by_modality.video".
struct TokenCount
{
    QString name;
    qint64 tokens = 0;

    bool operator==(const TokenCount &) const = default;
};

/// The names of the counts the ledger keeps and the price table reads.
namespace UsageName {
inline constexpr QLatin1StringView inputTokens{"input_tokens"};
inline constexpr QLatin1StringView outputTokens{"output_tokens"};
inline constexpr QLatin1StringView totalTokens{"total_tokens"};
inline constexpr QLatin1StringView inputTextTokens{"input_tokens_details.text_tokens"};
inline constexpr QLatin1StringView inputImageTokens{"input_tokens_details.image_tokens"};
inline constexpr QLatin1StringView outputTextTokens{"output_tokens_details.text_tokens"};
inline constexpr QLatin1StringView outputImageTokens{"output_tokens_details.image_tokens"};
inline constexpr QLatin1StringView totalInputTokens{"total_input_tokens"};
inline constexpr QLatin1StringView totalOutputTokens{"total_output_tokens"};
inline constexpr QLatin1StringView totalThoughtTokens{"total_thought_tokens"};
inline constexpr QLatin1StringView totalCachedTokens{"total_cached_tokens"};
inline constexpr QLatin1StringView totalToolUseTokens{"total_tool_use_tokens"};
/// Followed by a modality ("image", "text", "video").
inline constexpr QLatin1StringView inputByModality{"input_tokens_by_modality."};
inline constexpr QLatin1StringView outputByModality{"output_tokens_by_modality."};
} // namespace UsageName

/// @brief One paid request, from the moment it is sent.
///
/// Recorded before the request leaves, so that no kill loses it, and completed when the answer
/// comes. A request that failed or was cancelled after it was sent keeps its entry: the
/// provider may still bill it.
struct SpendingEntry
{
    enum class State {
        Sent, ///< on its way; no answer yet
        Accepted, ///< a video job the provider took and is making
        Answered, ///< the result came back
        Failed, ///< the provider answered with a failure, or the answer could not be read
        Cancelled, ///< stopped by the user after it was sent
        Interrupted, ///< the program ended before the answer came
    };

    QUuid id;
    /// When it was sent, in the catalog's reference seconds.
    double time = 0;
    /// "openai" or "google".
    QString provider;
    QString model;
    /// A still's quality and size ("medium", "1536x864").
    QString quality;
    QString size;
    /// A video's length in seconds and resolution ("8", "720p"), and whether it animates a picture.
    QString seconds;
    QString resolution;
    bool animatesPicture = false;
    State state = State::Sent;
    /// The provider's id of the request: OpenAI's request id, or Google's job name.
    std::optional<QString> requestId;
    /// The answer's `usage`; none when the answer carried none.
    std::optional<QList<TokenCount>> usage;
    /// Millionths of a US dollar at the price table's prices; none when a price is unknown.
    std::optional<qint64> cost;
    /// The cost was worked out from the choices rather than from the answer's `usage`.
    bool estimate = true;
    /// The media file of the item it made, named before the file is written, so that an item
    /// recovered after a kill finds its entry.
    std::optional<QString> file;

    [[nodiscard]] bool isVideo() const { return !seconds.isEmpty(); }
    /// What was asked for: "gpt-image-2 · medium · 1536x864", "8 s 720p video".
    [[nodiscard]] QString choices() const;
    /// The tokens billed: `total_tokens` when given, else input and output added; none without usage.
    [[nodiscard]] std::optional<qint64> tokens() const;
    /// "$0.05", "≈ $0.05 (estimate)" or "price unknown".
    [[nodiscard]] QString costText() const;
    [[nodiscard]] static QString stateName(State state);
    [[nodiscard]] static std::optional<State> stateNamed(QStringView name);

    bool operator==(const SpendingEntry &) const = default;
};

/// Every paid request the library has recorded, oldest first.
struct SpendingLedger
{
    QList<SpendingEntry> entries;

    [[nodiscard]] const SpendingEntry *entry(const QUuid &id) const;
    [[nodiscard]] SpendingEntry *entry(const QUuid &id);

    bool operator==(const SpendingLedger &) const = default;
};

namespace SpendingFile {

/// The ledger's file in the library folder.
inline constexpr QLatin1StringView name{"spending.json"};
/// A ledger is a line per request; this leaves room for a lifetime of them.
inline constexpr qint64 largest = qint64(64) * 1024 * 1024;

[[nodiscard]] QByteArray encode(const SpendingLedger &ledger);
/// Throws an `Error` naming the entry and the key at fault.
[[nodiscard]] SpendingLedger decode(const QByteArray &bytes);

/// The ledger at `path`; empty when there is none. Throws when it cannot be read.
[[nodiscard]] SpendingLedger load(const QString &path);
/// Replaces the file atomically and durably, as the catalog is.
void save(const QString &path, const SpendingLedger &ledger);

} // namespace SpendingFile

/// "$21.30": rounded to the cent, half up.
[[nodiscard]] QString dollarsText(qint64 microdollars);
