#include "CatalogCodec.h"

#include "Error.h"
#include "Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// JSON keys, shared by reading and writing.
const QString kBackgrounds = QStringLiteral("backgrounds");
const QString kPending = QStringLiteral("pending");
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kPrompt = QStringLiteral("prompt");
const QString kFile = QStringLiteral("file");
const QString kMoving = QStringLiteral("moving");
const QString kCreated = QStringLiteral("created");
const QString kLooped = QStringLiteral("looped");
const QString kProvider = QStringLiteral("provider");
const QString kDownloadedFile = QStringLiteral("downloadedFile");

[[noreturn]] void damaged(const QString &where, const QString &what)
{
    throw Error(QStringLiteral("The library catalog is damaged: %1 %2.").arg(where, what));
}

class Reader
{
public:
    Reader(const QJsonObject &object, QString where)
        : m_object(object)
        , m_where(std::move(where))
    {
    }

    QJsonValue required(const QString &key) const
    {
        const auto value = m_object.value(key);
        if (value.isUndefined())
            damaged(m_where, QStringLiteral("has no “%1”").arg(key));
        return value;
    }

    QString string(const QString &key) const { return asString(key, required(key)); }

    std::optional<QString> optionalString(const QString &key) const
    {
        const auto value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return asString(key, value);
    }

    bool boolean(const QString &key) const { return asBool(key, required(key)); }

    std::optional<bool> optionalBoolean(const QString &key) const
    {
        const auto value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return asBool(key, value);
    }

    double number(const QString &key) const
    {
        const auto value = required(key);
        if (!value.isDouble())
            damaged(m_where, QStringLiteral("has a “%1” that is not a number").arg(key));
        return value.toDouble();
    }

private:
    QString asString(const QString &key, const QJsonValue &value) const
    {
        if (!value.isString())
            damaged(m_where, QStringLiteral("has a “%1” that is not text").arg(key));
        return value.toString();
    }

    bool asBool(const QString &key, const QJsonValue &value) const
    {
        if (!value.isBool())
            damaged(m_where, QStringLiteral("has a “%1” that is not true or false").arg(key));
        return value.toBool();
    }

    const QJsonObject &m_object;
    QString m_where;
};

Background decodeBackground(const QJsonValue &value, qsizetype index)
{
    const QString where = QStringLiteral("item %1").arg(index + 1);
    if (!value.isObject())
        damaged(where, QStringLiteral("is not an object"));
    const QJsonObject object = value.toObject();
    const Reader reader(object, where);

    Background item;
    const QString id = reader.string(kId);
    item.id = QUuid::fromString(id);
    // fromString also takes braces; the file holds the bare 36-character form only.
    if (item.id.isNull() || id.size() != 36)
        damaged(where, QStringLiteral("has an “id” that is not a UUID"));
    item.title = reader.string(kTitle);
    item.prompt = reader.string(kPrompt);
    item.file = reader.string(kFile);
    item.moving = reader.boolean(kMoving);
    item.created = reader.number(kCreated);
    item.looped = reader.optionalBoolean(kLooped);
    return item;
}

PendingVideo decodePending(const QJsonValue &value)
{
    const QString where = QStringLiteral("the pending video job");
    if (!value.isObject())
        damaged(where, QStringLiteral("is not an object"));
    const QJsonObject object = value.toObject();
    const Reader reader(object, where);

    PendingVideo job;
    job.id = reader.string(kId);
    job.title = reader.string(kTitle);
    job.prompt = reader.string(kPrompt);
    job.provider = reader.optionalString(kProvider);
    job.downloadedFile = reader.optionalString(kDownloadedFile);
    return job;
}

} // namespace

QByteArray encodeCatalog(const Catalog &catalog)
{
    QJsonArray items;
    for (const Background &item : catalog.backgrounds) {
        QJsonObject object{
            {kId, uuidText(item.id)},
            {kTitle, item.title},
            {kPrompt, item.prompt},
            {kFile, item.file},
            {kMoving, item.moving},
            {kCreated, item.created},
        };
        if (item.looped)
            object.insert(kLooped, *item.looped);
        items.append(object);
    }

    QJsonObject root{{kBackgrounds, items}};
    if (const auto &job = catalog.pending) {
        QJsonObject pending{{kId, job->id}, {kTitle, job->title}, {kPrompt, job->prompt}};
        if (job->provider)
            pending.insert(kProvider, *job->provider);
        if (job->downloadedFile)
            pending.insert(kDownloadedFile, *job->downloadedFile);
        root.insert(kPending, pending);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Catalog decodeCatalog(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw Error(QStringLiteral("The library catalog is not valid JSON: %1 at byte %2.")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    }
    if (!document.isObject())
        damaged(QStringLiteral("the catalog"), QStringLiteral("is not a JSON object"));

    const QJsonObject root = document.object();
    const Reader reader(root, QStringLiteral("the catalog"));
    const QJsonValue items = reader.required(kBackgrounds);
    if (!items.isArray())
        damaged(QStringLiteral("the catalog"), QStringLiteral("has a “backgrounds” that is not a list"));

    Catalog catalog;
    const QJsonArray array = items.toArray();
    catalog.backgrounds.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        catalog.backgrounds.append(decodeBackground(array.at(i), i));

    const QJsonValue pending = root.value(kPending);
    if (!pending.isUndefined() && !pending.isNull())
        catalog.pending = decodePending(pending);
    return catalog;
}
