#include "UpdateFeed.h"

#include "InstallerFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A bare download link counts only when it names a package this system can install.
const QStringList bareInstallerExtensions = {QStringLiteral("deb")};

std::optional<QUrl> parseUrl(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

QList<qlonglong> versionNumbers(const QString &version)
{
    static const QRegularExpression architecture(
        QStringLiteral(R"([-_](arm64|aarch64|armv7|armhf|m1|m2|m3|x64|x86[-_]?64|amd64|intel|i[3-6]86)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression separators(QStringLiteral("[.-]"));
    QString text = trimmedBlanks(version);
    if (text.startsWith(u'v', Qt::CaseInsensitive))
        text.remove(0, 1);
    text.remove(architecture);
    QList<qlonglong> numbers;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        bool plain = std::all_of(piece.cbegin(), piece.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const qlonglong number = plain ? piece.toLongLong(&plain) : 0;
        numbers.append(plain ? number : 0);
    }
    return numbers;
}

} // namespace

std::optional<UpdateFeed::Latest> UpdateFeed::parse(QByteArrayView body, const UpdateServer &server)
{
    if (body.size() > largestReply)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue success = root.value(QLatin1String("success"));
    if (!success.isBool() || !success.toBool() || !root.value(QLatin1String("data")).isObject())
        return std::nullopt;
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const QJsonValue version = data.value(QLatin1String("version"));
    if (!version.isString())
        return std::nullopt;

    Latest latest;
    latest.version = version.toString();
    const std::optional<QUrl> page = parseUrl(data.value(QLatin1String("page")));
    latest.page = server.isTrusted(page) ? *page : server.fallbackPage();

    const QJsonValue platforms = data.value(QLatin1String("platforms"));
    if (platforms.isObject()) {
        for (const QString &key : UpdateServer::platformKeys()) {
            const QJsonValue entry = platforms.toObject().value(key);
            const std::optional<QUrl> url = entry.isObject() ? parseUrl(entry.toObject().value(QLatin1String("url")))
                                                             : std::nullopt;
            if (!url)
                continue;
            const QJsonValue filename = entry.toObject().value(QLatin1String("filename"));
            latest.installer = Installer{
                *url,
                InstallerFiles::safeFilename(filename.isString() ? std::optional(filename.toString()) : std::nullopt,
                                             *url)};
            const QJsonValue entryVersion = entry.toObject().value(QLatin1String("version"));
            if (entryVersion.isString() && !entryVersion.toString().isEmpty())
                latest.version = entryVersion.toString();
            break;
        }
    } else if (const std::optional<QUrl> url = parseUrl(data.value(QLatin1String("download")))) {
        if (bareInstallerExtensions.contains(QFileInfo(url->path()).suffix().toLower())) {
            const QString name = url->fileName(QUrl::FullyDecoded);
            latest.installer = Installer{
                *url, InstallerFiles::isSafeName(name) ? name : InstallerFiles::defaultInstallerName};
        }
    }
    return latest;
}

int UpdateFeed::compare(const QString &a, const QString &b)
{
    const QList<qlonglong> first = versionNumbers(a);
    const QList<qlonglong> second = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
        const qlonglong x = first.value(i, 0);
        const qlonglong y = second.value(i, 0);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}
