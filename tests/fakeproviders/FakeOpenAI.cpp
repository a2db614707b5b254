#include "FakeOpenAI.h"

#include "FakeProviderServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

namespace FakeOpenAI {

namespace {

bool authorised(const RecordedRequest &request)
{
    const QByteArray value = request.header("Authorization");
    return value.startsWith("Bearer ") && value.size() > 7;
}

FakeResponse unauthorised()
{
    return FakeResponse::error(401, QStringLiteral("You didn't provide an API key."));
}

// The size asked for, from a JSON body or a multipart form.
QSize requestedSize(const RecordedRequest &request)
{
    QString size = request.json().object().value(QStringLiteral("size")).toString();
    if (size.isEmpty()) {
        const auto match = QRegularExpression(QStringLiteral("name=\"size\"\r\n\r\n(\\d+x\\d+)\r\n"))
                               .match(QString::fromLatin1(request.body));
        size = match.captured(1);
    }
    const QStringList parts = size.split(u'x');
    const QSize result(parts.value(0).toInt(), parts.value(1).toInt());
    return result.isValid() && !result.isEmpty() && result.width() <= 4096 && result.height() <= 4096
        ? result
        : QSize(1024, 1024);
}

FakeResponse imageAnswer(const RecordedRequest &request)
{
    if (!authorised(request))
        return unauthorised();
    return FakeResponse::text(imageBody(picture(requestedSize(request))), 200, "application/json");
}

} // namespace

QByteArray modelsBody(const QStringList &models)
{
    QJsonArray data;
    for (const QString &id : models)
        data.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("object"), QStringLiteral("model")},
                                {QStringLiteral("owned_by"), QStringLiteral("system")}});
    return QJsonDocument(
               QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QByteArray imageBody(const QByteArray &png)
{
    const QJsonObject image{{QStringLiteral("b64_json"), QString::fromLatin1(png.toBase64())}};
    const QJsonObject body{{QStringLiteral("created"), QDateTime::currentSecsSinceEpoch()},
                           {QStringLiteral("data"), QJsonArray{image}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 20, 90));
    sky.setColorAt(0.6, QColor(180, 90, 140));
    sky.setColorAt(1, QColor(20, 30, 60));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 150));
    painter.drawEllipse(QPointF(size.width() * 0.5, size.height() * 0.62), size.width() * 0.08, size.width() * 0.08);
    // Corner markers show where a crop cut the picture.
    const int mark = std::max(8, size.width() / 32);
    painter.fillRect(0, 0, mark, mark, Qt::red);
    painter.fillRect(size.width() - mark, 0, mark, mark, Qt::green);
    painter.fillRect(0, size.height() - mark, mark, mark, Qt::blue);
    painter.fillRect(size.width() - mark, size.height() - mark, mark, mark, Qt::white);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void install(FakeProviderServer &server, const QStringList &models)
{
    const QByteArray listBody = modelsBody(models);
    server.route("GET", QStringLiteral("/v1/models"), [listBody](const RecordedRequest &request) {
        return authorised(request) ? FakeResponse::text(listBody, 200, "application/json") : unauthorised();
    });
    server.route("POST", QStringLiteral("/v1/images/generations"), imageAnswer);
    server.route("POST", QStringLiteral("/v1/images/edits"), imageAnswer);
}

void restrictKeys(FakeProviderServer &server)
{
    server.route("GET", QStringLiteral("/v1/models"), [](const RecordedRequest &request) {
        if (!authorised(request))
            return unauthorised();
        return FakeResponse::error(
            401,
            QStringLiteral("You have insufficient permissions for this operation. Missing scopes: api.model.read. "
                           "Check that you have the correct role in your organization (Reader, Writer, Owner) and "
                           "project (Viewer, Member, Owner), and if you're using a restricted API key, that it "
                           "has the necessary scopes."));
    });
}

} // namespace FakeOpenAI
