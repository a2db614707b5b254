#include "HttpMessages.h"

#include "Error.h"

#include <QLocale>

#include <algorithm>

namespace {

std::optional<qsizetype> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (name.compare(headers[i].first, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

// An id goes into a sentence the user reads: visible ASCII only, and no brackets that would
// blur where it ends.
bool isShowableRequestId(const QByteArray &id)
{
    return !id.isEmpty() && id.size() <= HttpResponse::longestRequestId
        && std::all_of(id.cbegin(), id.cend(), [](char c) { return c > ' ' && c < 0x7f && c != '(' && c != ')'; });
}

} // namespace

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

void requireSendableKey(const QString &key, const QString &provider)
{
    const bool unsendable = std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c < u' ' || c == u'\x7f'; });
    if (unsendable)
        throw MakerError(QStringLiteral("The %1 API key contains a line break or another character that cannot be "
                                        "sent. Replace it in %1 settings.")
                             .arg(provider));
}

AnswerTooLargeError::AnswerTooLargeError(const QString &host, qint64 limit, QByteArray head)
    : Error(QStringLiteral("The answer from %1 was larger than the %2 this program accepts.")
                .arg(host, QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeIecFormat)))
    , m_head(std::move(head))
{
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    const auto index = findHeader(headers, name);
    return index ? headers[*index].second : QByteArray();
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(QByteArrayView name)
{
    headers.removeIf([name](const auto &header) { return name.compare(header.first, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    const auto index = findHeader(headers, name);
    return index ? headers[*index].second : QByteArray();
}

std::optional<QString> HttpResponse::requestId() const
{
    for (const char *name : HttpResponse::requestIdHeaders) {
        const QByteArray value = header(name).trimmed();
        if (!value.isEmpty())
            return isShowableRequestId(value) ? std::optional(QString::fromLatin1(value)) : std::nullopt;
    }
    return std::nullopt;
}

QString withRequestId(const QString &sentence, const HttpResponse &answer)
{
    const std::optional<QString> id = answer.requestId();
    return id ? sentence + QStringLiteral(" (request %1)").arg(*id) : sentence;
}

bool HttpResponse::isRedirect() const
{
    const bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirectStatus && !header("Location").isEmpty();
}
