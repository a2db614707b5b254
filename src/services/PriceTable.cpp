#include "PriceTable.h"

#include "Endpoints.h"
#include "Error.h"
#include "OpenAIClient.h"
#include "VeoClient.h"

#include <QSet>

namespace {

using PriceTable::Row;
using PriceTable::Unit;

// Searched and read with the public documentation search on this day; docs/providers.md lists
// what each page said and what could not be found.
const QString readOn = QStringLiteral("2027-01-04");

// The only OpenAI page in reach with a per-image table for a model the program sends.
const QString miniPage = QStringLiteral("https://developers.openai.com/de-DE/api/docs/models/gpt-image-1-mini");
// Where the missing prices were looked for.
const QString openAIPricing = QStringLiteral("https://developers.openai.com/api/docs/pricing");
const QString geminiPricing = Endpoints::publicDefaults().geminiPricingPage.toString();

struct PerQuality
{
    std::optional<qint64> low;
    std::optional<qint64> medium;
    std::optional<qint64> high;
};

void addStills(QList<Row> &table, const QString &model, const QString &size, const PerQuality &prices,
               const QString &source)
{
    table.append({Unit::Image, model, QStringLiteral("low"), size, prices.low, source, readOn});
    table.append({Unit::Image, model, QStringLiteral("medium"), size, prices.medium, source, readOn});
    table.append({Unit::Image, model, QStringLiteral("high"), size, prices.high, source, readOn});
}

void addUnknownVideo(QList<Row> &table, const QString &model)
{
    for (const QString &resolution : VeoClient::resolutions(model))
        table.append({Unit::VideoSecond, model, resolution, {}, std::nullopt, geminiPricing, readOn});
    table.append({Unit::AnimatedPicture, model, {}, {}, std::nullopt, geminiPricing, readOn});
}

QList<Row> builtIn()
{
    QList<Row> table;
    // Every model of OpenAIClient's preference list, at each size it is asked for. Only
    // gpt-image-1-mini has a price on an OpenAI page; the others are unknown rather than taken
    // from resellers, whose own prices differ from OpenAI's and from each other.
    const QString mini = QStringLiteral("gpt-image-1-mini");
    for (const QString &model : OpenAIClient::preferredModels()) {
        for (const QString &stillSize : OpenAIClient::stillSizes(model)) {
            const QString size = OpenAIClient::imageSize(model, stillSize);
            if (model == mini)
                addStills(table, model, size, {6'000, 15'000, 52'000}, miniPage);
            else
                addStills(table, model, size, {}, openAIPricing);
        }
    }
    // The same page's token prices, per million: text in $2.00, pictures in $2.50 and out $8.00;
    // it gives none for text out.
    table.append({Unit::TextInputTokens, mini, {}, {}, 2'000'000, miniPage, readOn});
    table.append({Unit::ImageInputTokens, mini, {}, {}, 2'500'000, miniPage, readOn});
    table.append({Unit::ImageOutputTokens, mini, {}, {}, 8'000'000, miniPage, readOn});

    // Every model VeoClient::chooseModel can pick, at each resolution it makes. Google's pages in
    // reach give no price for either at any resolution, 4K included, nor for the picture a job
    // animates. Legacy Veo models are only resumed, never chosen, so they need no row.
    for (const QString &model : VeoClient::preferredModels())
        addUnknownVideo(table, model);
    return table;
}

template<typename Choose>
std::optional<QString> preferred(const QList<Row> &table, Unit unit, const QString &prefix, Choose choose)
{
    QSet<QString> listed;
    for (const Row &row : table) {
        if (row.unit == unit)
            listed.insert(prefix + row.model);
    }
    try {
        return choose(listed);
    } catch (const Error &) {
        return std::nullopt;
    }
}

// With every model of the table listed, the client's own choice is its first preference. The
// account's list is read only at the press, so the estimate is for that first preference.
std::optional<QString> stillModel(const QList<Row> &table)
{
    return preferred(table, Unit::Image, {}, OpenAIClient::imageModel);
}

std::optional<QString> videoModel(const QList<Row> &table)
{
    return preferred(table, Unit::VideoSecond, QStringLiteral("models/"), VeoClient::chooseModel);
}

std::optional<qint64> price(const QList<Row> &table, Unit unit, const std::optional<QString> &model,
                            const QString &choice, const QString &size = {})
{
    if (!model)
        return std::nullopt;
    for (const Row &row : table) {
        if (row.unit == unit && row.model == *model && row.choice == choice && row.size == size)
            return row.microdollars;
    }
    return std::nullopt;
}

std::optional<qint64> sum(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a || !b)
        return std::nullopt;
    return *a + *b;
}

} // namespace

QString PriceTable::Estimate::text() const
{
    if (!microdollars)
        return QStringLiteral("price unknown · ") + description;
    return QStringLiteral("≈ ") + dollars(*microdollars) + QStringLiteral(" · ") + description;
}

const QList<Row> &PriceTable::rows()
{
    static const QList<Row> table = builtIn();
    return table;
}

PriceTable::Estimate PriceTable::estimate(const Press &press)
{
    return estimate(press, rows());
}

PriceTable::Estimate PriceTable::estimate(const Press &press, const QList<Row> &table)
{
    const QString video =
        QStringLiteral("%1 s %2 video").arg(press.seconds, VeoClient::resolutionName(press.resolution));
    std::optional<qint64> total = 0;
    QString description;

    if (!press.moving || press.logoScene) {
        const std::optional<QString> model = stillModel(table);
        // The logo scene a video animates is a standard still; the video's resolution decides.
        const QString stillSize = press.moving ? OpenAIClient::defaultStillSize() : press.stillSize;
        std::optional<QString> size;
        try {
            size = model ? std::optional(OpenAIClient::imageSize(*model, stillSize)) : std::nullopt;
        } catch (const Error &) {
            // A size the model does not make is refused before anything is paid: nothing to price.
        }
        total = sum(total, size ? price(table, Unit::Image, model, press.quality, *size) : std::nullopt);
        description = press.moving
            ? QStringLiteral("%1 still + %2").arg(press.quality, video)
            : QStringLiteral("%1 · %2").arg(model.value_or(QStringLiteral("GPT Image")), press.quality);
        if (!press.moving
            && OpenAIClient::pixels(stillSize) != OpenAIClient::pixels(OpenAIClient::defaultStillSize())) {
            const QSize pixels = OpenAIClient::pixels(stillSize);
            description += QStringLiteral(" · %1 × %2").arg(pixels.width()).arg(pixels.height());
        }
    } else {
        description = video;
    }

    if (press.moving) {
        const std::optional<QString> model = videoModel(table);
        // A length the job does not take is refused before anything is paid: nothing to price.
        const bool makes = model && VeoClient::resolutions(*model).contains(press.resolution);
        const std::optional<qint64> perSecond = VeoClient::durations().contains(press.seconds) && makes
            ? price(table, Unit::VideoSecond, model, press.resolution)
            : std::nullopt;
        total = sum(total, perSecond ? std::optional<qint64>(*perSecond * press.seconds.toLongLong()) : std::nullopt);
        // The logo scene still is sent to Google as the picture to animate.
        if (press.logoScene)
            total = sum(total, price(table, Unit::AnimatedPicture, model, {}));
    }
    return {total, description};
}

QString PriceTable::dollars(qint64 microdollars)
{
    return dollarsText(microdollars);
}

namespace {

std::optional<qint64> count(const QList<TokenCount> &usage, const QString &name)
{
    for (const TokenCount &entry : usage) {
        if (entry.name == name)
            return entry.tokens;
    }
    return std::nullopt;
}

// Tokens times a price per million, summed before rounding once, half up.
class TokenBill
{
public:
    TokenBill(const QList<Row> &table, const QString &model)
        : m_table(table)
        , m_model(model)
    {
    }

    // False when the tokens are billed at a price the table does not know.
    bool add(Unit unit, qint64 tokens)
    {
        if (tokens == 0)
            return true;
        const std::optional<qint64> perMillion = price(m_table, unit, m_model, {});
        if (!perMillion || tokens < 0)
            return false;
        m_sum += tokens * *perMillion;
        return true;
    }

    [[nodiscard]] qint64 microdollars() const { return (m_sum + 500'000) / 1'000'000; }

private:
    const QList<Row> &m_table;
    QString m_model;
    qint64 m_sum = 0;
};

// An image answer's `usage`: input split into text and pictures, output into pictures and text.
std::optional<qint64> stillFromUsage(const QList<Row> &table, const QString &model, const QList<TokenCount> &usage)
{
    const auto input = count(usage, UsageName::inputTokens);
    const auto output = count(usage, UsageName::outputTokens);
    if (!input || !output)
        return std::nullopt;
    const qint64 inputImage = count(usage, UsageName::inputImageTokens).value_or(0);
    const qint64 inputText = count(usage, UsageName::inputTextTokens).value_or(*input - inputImage);
    const qint64 outputText = count(usage, UsageName::outputTextTokens).value_or(0);
    const qint64 outputImage = count(usage, UsageName::outputImageTokens).value_or(*output - outputText);
    TokenBill bill(table, model);
    if (bill.add(Unit::TextInputTokens, inputText) && bill.add(Unit::ImageInputTokens, inputImage)
        && bill.add(Unit::ImageOutputTokens, outputImage) && bill.add(Unit::TextOutputTokens, outputText))
        return bill.microdollars();
    return std::nullopt;
}

} // namespace

PriceTable::Cost PriceTable::cost(const SpendingEntry &entry, const QList<Row> &table)
{
    if (!entry.isVideo()) {
        if (entry.usage) {
            if (const auto fromUsage = stillFromUsage(table, entry.model, *entry.usage))
                return {fromUsage, false};
        }
        return {price(table, Unit::Image, entry.model, entry.quality, entry.size), true};
    }

    const std::optional<qint64> perSecond = VeoClient::durations().contains(entry.seconds)
        ? price(table, Unit::VideoSecond, entry.model, entry.resolution)
        : std::nullopt;
    std::optional<qint64> total = perSecond ? std::optional(*perSecond * entry.seconds.toLongLong()) : std::nullopt;
    bool estimated = !entry.usage;
    if (entry.animatesPicture) {
        const auto pictureTokens = entry.usage
            ? count(*entry.usage, UsageName::inputByModality + QLatin1StringView("image"))
            : std::nullopt;
        TokenBill bill(table, entry.model);
        if (pictureTokens && bill.add(Unit::ImageInputTokens, *pictureTokens)) {
            total = sum(total, bill.microdollars());
        } else {
            total = sum(total, price(table, Unit::AnimatedPicture, entry.model, {}));
            estimated = true;
        }
    }
    return {total, estimated};
}
