#include "SpendingLedger.h"

#include "AtomicFile.h"
#include "Error.h"
#include "Uuid.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <utility>

// The ledger is small next to the catalog (a line per paid request) and written only when a
// request is sent or answered, so Qt's JSON is quick enough; every key is read strictly, so a
// damaged file is named rather than half read.

namespace {

constexpr std::array<std::pair<SpendingEntry::State, QLatin1StringView>, 6> stateNames{{
    {SpendingEntry::State::Sent, QLatin1StringView("sent")},
    {SpendingEntry::State::Accepted, QLatin1StringView("accepted")},
    {SpendingEntry::State::Answered, QLatin1StringView("answered")},
    {SpendingEntry::State::Failed, QLatin1StringView("failed")},
    {SpendingEntry::State::Cancelled, QLatin1StringView("cancelled")},
    {SpendingEntry::State::Interrupted, QLatin1StringView("interrupted")},
}};

[[noreturn]] void damaged(qsizetype index, const QString &what)
{
    const QString where = index < 0 ? QStringLiteral("the ledger") : QStringLiteral("entry %1").arg(index + 1);
    throw Error(QStringLiteral("The spending ledger is damaged: %1 %2.").arg(where, what));
}

class EntryReader
{
public:
    EntryReader(const QJsonObject &object, qsizetype index)
        : m_object(object)
        , m_index(index)
    {
    }

    QString string(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isString())
            damaged(m_index, QStringLiteral("has no text “%1”").arg(key));
        return value.toString();
    }

    std::optional<QString> optionalString(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            damaged(m_index, QStringLiteral("has a “%1” that is not text").arg(key));
        return value.toString();
    }

    QString text(QLatin1StringView key) const { return optionalString(key).value_or(QString()); }

    double number(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            damaged(m_index, QStringLiteral("has no number “%1”").arg(key));
        return value.toDouble();
    }

    std::optional<qint64> optionalWhole(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return whole(value, key);
    }

    qint64 whole(const QJsonValue &value, QLatin1StringView key) const
    {
        const double number = value.toDouble(-1);
        // Whole amounts only, within what a double holds exactly.
        if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 9e15)
            damaged(m_index, QStringLiteral("has a “%1” that is not a whole number").arg(key));
        return qint64(number);
    }

    bool boolean(QLatin1StringView key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return false;
        if (!value.isBool())
            damaged(m_index, QStringLiteral("has a “%1” that is not true or false").arg(key));
        return value.toBool();
    }

    QUuid uuid() const
    {
        const QString text = string(QLatin1StringView("id"));
        const QUuid id = QUuid::fromString(text);
        if (id.isNull() || text.size() != 36)
            damaged(m_index, QStringLiteral("has an “id” that is not a UUID"));
        return id;
    }

    std::optional<QList<TokenCount>> usage() const
    {
        const QJsonValue value = m_object.value(QLatin1StringView("usage"));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isObject())
            damaged(m_index, QStringLiteral("has a “usage” that is not an object"));
        QList<TokenCount> counts;
        const QJsonObject usage = value.toObject();
        for (auto it = usage.begin(); it != usage.end(); ++it)
            counts.append({it.key(), whole(it.value(), QLatin1StringView("usage"))});
        return counts;
    }

    [[nodiscard]] qsizetype index() const { return m_index; }

private:
    const QJsonObject &m_object;
    qsizetype m_index;
};

SpendingEntry readEntry(const QJsonObject &object, qsizetype index)
{
    const EntryReader reader(object, index);
    SpendingEntry entry;
    entry.id = reader.uuid();
    entry.time = reader.number(QLatin1StringView("time"));
    entry.provider = reader.string(QLatin1StringView("provider"));
    entry.model = reader.text(QLatin1StringView("model"));
    entry.quality = reader.text(QLatin1StringView("quality"));
    entry.size = reader.text(QLatin1StringView("size"));
    entry.seconds = reader.text(QLatin1StringView("seconds"));
    entry.resolution = reader.text(QLatin1StringView("resolution"));
    entry.animatesPicture = reader.boolean(QLatin1StringView("animatesPicture"));
    const auto state = SpendingEntry::stateNamed(reader.string(QLatin1StringView("state")));
    if (!state)
        damaged(index, QStringLiteral("has a “state” this version does not know"));
    entry.state = *state;
    entry.requestId = reader.optionalString(QLatin1StringView("requestId"));
    entry.usage = reader.usage();
    entry.cost = reader.optionalWhole(QLatin1StringView("cost"));
    entry.estimate = reader.boolean(QLatin1StringView("estimate"));
    entry.file = reader.optionalString(QLatin1StringView("file"));
    return entry;
}

QJsonObject entryObject(const SpendingEntry &entry)
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(entry.id)},
        {QStringLiteral("time"), entry.time},
        {QStringLiteral("provider"), entry.provider},
        {QStringLiteral("model"), entry.model},
        {QStringLiteral("state"), SpendingEntry::stateName(entry.state)},
        {QStringLiteral("estimate"), entry.estimate},
    };
    const auto putText = [&object](const char *key, const QString &value) {
        if (!value.isEmpty())
            object.insert(QLatin1StringView(key), value);
    };
    putText("quality", entry.quality);
    putText("size", entry.size);
    putText("seconds", entry.seconds);
    putText("resolution", entry.resolution);
    if (entry.animatesPicture)
        object.insert(QStringLiteral("animatesPicture"), true);
    if (entry.requestId)
        object.insert(QStringLiteral("requestId"), *entry.requestId);
    if (entry.usage) {
        QJsonObject usage;
        for (const TokenCount &count : *entry.usage)
            usage.insert(count.name, double(count.tokens));
        object.insert(QStringLiteral("usage"), usage);
    }
    if (entry.cost)
        object.insert(QStringLiteral("cost"), double(*entry.cost));
    if (entry.file)
        object.insert(QStringLiteral("file"), *entry.file);
    return object;
}

} // namespace

QString SpendingEntry::choices() const
{
    if (isVideo()) {
        QString text = QStringLiteral("%1 s %2 video").arg(seconds, resolution);
        if (animatesPicture)
            text += QStringLiteral(" of a picture");
        return text;
    }
    QStringList parts;
    for (const QString &part : {model, quality, size}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<qint64> SpendingEntry::tokens() const
{
    if (!usage)
        return std::nullopt;
    std::optional<qint64> total;
    qint64 sum = 0;
    bool summed = false;
    for (const TokenCount &count : *usage) {
        if (count.name == UsageName::totalTokens)
            total = count.tokens;
        else if (count.name == UsageName::inputTokens || count.name == UsageName::outputTokens
                 || count.name == UsageName::totalInputTokens || count.name == UsageName::totalOutputTokens) {
            sum += count.tokens;
            summed = true;
        }
    }
    if (total)
        return total;
    return summed ? std::optional(sum) : std::nullopt;
}

QString SpendingEntry::costText() const
{
    if (!cost)
        return QStringLiteral("price unknown");
    if (estimate)
        return QStringLiteral("≈ %1 (estimate)").arg(dollarsText(*cost));
    return dollarsText(*cost);
}

QString SpendingEntry::stateName(State state)
{
    for (const auto &[candidate, name] : stateNames) {
        if (candidate == state)
            return name;
    }
    return {};
}

std::optional<SpendingEntry::State> SpendingEntry::stateNamed(QStringView name)
{
    for (const auto &[state, candidate] : stateNames) {
        if (candidate == name)
            return state;
    }
    return std::nullopt;
}

const SpendingEntry *SpendingLedger::entry(const QUuid &id) const
{
    for (const SpendingEntry &candidate : entries) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

SpendingEntry *SpendingLedger::entry(const QUuid &id)
{
    // Non-const iteration, so that a ledger sharing its list with another gets its own copy first.
    for (SpendingEntry &candidate : entries) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

QByteArray SpendingFile::encode(const SpendingLedger &ledger)
{
    QJsonArray entries;
    for (const SpendingEntry &entry : ledger.entries)
        entries.append(entryObject(entry));
    return QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Compact);
}

SpendingLedger SpendingFile::decode(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("The spending ledger is not valid JSON: %1 at byte %2.")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        damaged(-1, QStringLiteral("is not a JSON object"));
    const QJsonValue entries = document.object().value(QLatin1StringView("entries"));
    if (!entries.isArray())
        damaged(-1, QStringLiteral("has no list “entries”"));
    SpendingLedger ledger;
    const QJsonArray array = entries.toArray();
    for (qsizetype index = 0; index < array.size(); ++index) {
        if (!array.at(index).isObject())
            damaged(index, QStringLiteral("is not an object"));
        ledger.entries.append(readEntry(array.at(index).toObject(), index));
    }
    return ledger;
}

SpendingLedger SpendingFile::load(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    return decode(readWholeFile(path, largest));
}

void SpendingFile::save(const QString &path, const SpendingLedger &ledger)
{
    writeFileAtomically(path, encode(ledger));
}

QString dollarsText(qint64 microdollars)
{
    const qint64 cents = (microdollars + 5'000) / 10'000;
    return QStringLiteral("$%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}
