// Generating: the shared preparation and the still branch.
#include "Studio.h"

#include "Error.h"
#include "KeyStore.h"
#include "OpenAIClient.h"
#include "PromptBuilder.h"
#include "Text.h"

void Studio::generate(const QString &scene, const QString &style, bool moving, const QString &quality,
                      const QString &seconds, const QString &resolution, bool worship)
{
    const std::optional<QByteArray> reference = m_logoMode == LogoMode::Scene ? m_logoData : std::nullopt;
    const QString prompt = PromptBuilder::withLogoScene(PromptBuilder::build(scene, style, moving, worship), m_logoMode,
                                                        m_logoData.has_value(), m_logoInstruction);
    const QString title = firstGraphemes(scene.trimmed(), 65);

    if (moving) {
        generateMotion(prompt, title, quality, seconds, resolution, reference);
        return;
    }
    run([this, prompt, quality, reference, title](CancellationToken token) -> QCoro::Task<void> {
        auto loading = storedKey(KeyStore::openAIService, QStringLiteral("Add your OpenAI API key in Settings first."));
        const QString key = co_await std::move(loading);
        setStatus(QStringLiteral("Creating your artwork with OpenAI…"));
        auto still = createStill(key, prompt, quality, reference, title, token);
        co_await std::move(still);
    });
}

QCoro::Task<QByteArray> Studio::createStill(QString key, QString prompt, QString quality,
                                            std::optional<QByteArray> reference, QString title,
                                            CancellationToken token)
{
    OpenAIClient client(key, m_endpoints);
    if (m_requestTimeout.count() > 0)
        client.setTimeout(m_requestTimeout);
    auto request = client.image(prompt, quality, reference, token);
    const QByteArray png = co_await std::move(request);
    // Only a studio being destroyed cancels a still.
    token.throwIfCancelled();
    add(png, title, prompt, false, false, false);
    co_return png;
}
