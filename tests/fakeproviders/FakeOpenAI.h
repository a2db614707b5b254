#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSize>
#include <QStringList>

#include <optional>

class FakeProviderServer;

/// @brief The OpenAI image API's routes with plausible default answers.
///
/// GET /v1/models lists `models`; POST /v1/images/generations and /v1/images/edits return one
/// PNG of the requested size as base64, with a `usage` of token counts, for a model among
/// `models`, and 404 `model_not_found` for any other. A request without a bearer key gets a 401
/// error envelope, as the real API answers.
namespace FakeOpenAI {

inline const QStringList defaultModels = {QStringLiteral("dall-e-3"), QStringLiteral("gpt-image-1"),
                                          QStringLiteral("gpt-4o")};

void install(FakeProviderServer &server, const QStringList &models = defaultModels);
/// Makes every key a project key restricted to image generation: GET /v1/models answers 401
/// with the documented "insufficient permissions … Missing scopes: api.model.read" error,
/// while the image routes answer as before.
void restrictKeys(FakeProviderServer &server);

/// A model list answer body.
[[nodiscard]] QByteArray modelsBody(const QStringList &models);
/// An image answer body carrying `png` as the first result's b64_json, and `usage` when given.
[[nodiscard]] QByteArray imageBody(const QByteArray &png, const std::optional<QJsonObject> &usage = std::nullopt);
/// The image requests (generations and edits) the server recorded that named `model`.
[[nodiscard]] int imageRequests(const FakeProviderServer &server, const QString &model);
/// A dusk-coloured picture with a marker in each corner, as PNG.
[[nodiscard]] QByteArray picture(QSize size);

} // namespace FakeOpenAI
