#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class FakeProviderServer;

/// @brief The OpenAI image API's routes with plausible default answers.
///
/// GET /v1/models lists `models`; POST /v1/images/generations and /v1/images/edits return one
/// PNG of the requested size as base64, with a `usage` of token counts, for a model among
/// `models`, and 404 `model_not_found` for any other. A size the schema does not allow for the
/// model is refused with 400 and an `invalid_request_error` envelope naming `size` as its
/// `param`. A request without a bearer key gets a 401 error envelope, as the real API answers.
namespace FakeOpenAI {

inline const QStringList defaultModels = {QStringLiteral("dall-e-3"), QStringLiteral("gpt-image-1"),
                                          QStringLiteral("gpt-4o")};

void install(FakeProviderServer &server, const QStringList &models = defaultModels);
/// Makes every key a project key restricted to image generation: GET /v1/models answers 401
/// with the documented "insufficient permissions … Missing scopes: api.model.read" error,
/// while the image routes answer as before.
void restrictKeys(FakeProviderServer &server);

/// Why the image API's schema refuses `size` for `model`, or nothing when it allows it: the
/// standard sizes and "auto" for every GPT Image model; for the gpt-image-2 family also
/// WIDTHxHEIGHT with both sides divisible by 16, an aspect ratio between 1:3 and 3:1, and at
/// most 3840x2160. A missing size is the default and allowed.
[[nodiscard]] std::optional<QString> sizeRefusal(const QString &model, const QString &size);
/// A model list answer body.
[[nodiscard]] QByteArray modelsBody(const QStringList &models);
/// An image answer body carrying `png` as the first result's b64_json, and `usage` when given.
[[nodiscard]] QByteArray imageBody(const QByteArray &png, const std::optional<QJsonObject> &usage = std::nullopt);
/// The image requests (generations and edits) the server recorded that named `model`.
[[nodiscard]] int imageRequests(const FakeProviderServer &server, const QString &model);
/// A dusk-coloured picture with a marker in each corner, as PNG.
[[nodiscard]] QByteArray picture(QSize size);

} // namespace FakeOpenAI
