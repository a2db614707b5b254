// Moving backgrounds: starting the paid Google job (VideoJob carries it on), and loops made on
// this computer.
#include "Studio.h"

#include "AtomicFile.h"
#include "Error.h"
#include "KeyStore.h"
#include "LoopExport.h"
#include "MediaExport.h"
#include "OpenAIClient.h"
#include "PromptBuilder.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "VeoClient.h"
#include "VideoJob.h"
#include "WorkerThread.h"

#include <QFile>
#include <QPointer>

#include <QCoroFuture>


namespace {

// A studio destroyed while an operation was suspended ends it as a cancellation, which
// touches nothing of the studio.
void throwIfGone(const QPointer<Studio> &self)
{
    if (!self)
        throw CancelledError();
}

} // namespace

QCoro::Task<VeoClient> Studio::videoClient()
{
    auto loading = storedKey(
        KeyStore::googleService,
        QStringLiteral("Add a paid Gemini API key in API settings to generate natural scene motion."));
    const QString key = co_await std::move(loading);
    VeoClient client(key, m_endpoints);
    if (m_requestTimeout.count() > 0)
        client.setTimeout(m_requestTimeout);
    co_return client;
}

void Studio::generateMotion(QString prompt, QString title, QString quality, QString seconds, QString resolution,
                            std::optional<QByteArray> reference)
{
    run([=, this](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        if (m_catalog.pending)
            throw MakerError(QStringLiteral("Resume the existing video before starting another generation."));
        // A missing key, an unusable account and unacceptable values fail before anything is paid.
        auto connecting = videoClient();
        const VeoClient client = co_await std::move(connecting);
        auto discovery = client.availableModel(token);
        co_await std::move(discovery);
        throwIfGone(self);
        (void)VeoClient::payload(prompt, seconds, resolution, std::nullopt);
        auto checking = ensureRoom(videoRoom);
        co_await std::move(checking);
        throwIfGone(self);

        std::optional<QByteArray> image;
        if (reference) {
            auto loading = storedKey(KeyStore::openAIService,
                                     QStringLiteral("AI logo scenes require an OpenAI key as well as a Google key."));
            const QString key = co_await std::move(loading);
            setStatus(QStringLiteral("Creating the logo scene with OpenAI…"));
            auto still = createStill(key, prompt, quality, reference,
                                     title + StudioTexts::titleSeparator() + QStringLiteral("logo scene"), token);
            image = co_await std::move(still);
            throwIfGone(self);
        }
        auto submission = m_videoJob->submit(prompt, title, seconds, resolution, image, token);
        co_await std::move(submission);
    });
}

void Studio::animateSelected(const QString &style, const QString &seconds, const QString &resolution, bool worship)
{
    const auto item = selected();
    if (!item || item->moving || !m_library)
        return;
    const QString prompt = PromptBuilder::animation(*item, style, worship);
    const QString path = m_library->filePath(item->file);
    const QString title = item->title + StudioTexts::titleSeparator() + QStringLiteral("scene motion");
    run([=, this](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        const QByteArray picture = readWholeFile(path, MediaExport::PictureFileLimit);
        auto conversion = runOnWorker(m_workers, [picture] { return OpenAIClient::widescreenPNG(picture); });
        const QByteArray png = co_await conversion;
        throwIfGone(self);
        auto submission = m_videoJob->submit(prompt, title, seconds, resolution, png, token);
        co_await std::move(submission);
    });
}

QCoro::Task<void> Studio::addLoop(QString source, QString title, QString prompt, bool completeVideo,
                                  CancellationToken token)
{
    const QString rendered = m_library->newWorkFile(QStringLiteral(".mp4"));
    auto adding = addWrittenMovie(
        LoopExport::seamlessMP4(m_workers, MediaFiles{source, rendered}, token, beginProgress()), rendered, title,
        prompt, completeVideo, true, token);
    co_await std::move(adding);
}

QCoro::Task<void> Studio::addWrittenMovie(QFuture<void> writing, QString written, QString title, QString prompt,
                                          bool completeVideo, bool looped, CancellationToken token)
{
    const QPointer<Studio> self(this);
    try {
        co_await writing;
        throwIfGone(self);
        endProgress();
        token.throwIfCancelled();
        addFinishedFile(written, title, prompt, true, completeVideo, looped);
    } catch (...) {
        removeQuietly(written);
        throw;
    }
}

void Studio::makeSelectedLoop()
{
    const auto item = selected();
    if (!item || !item->moving || !m_library)
        return;
    const Background source = *item;
    run([this, source](CancellationToken token) -> QCoro::Task<void> {
        setStatus(QStringLiteral("Blending a seamless loop on your computer…"));
        Library::validateFilename(source.file);
        auto looping = addLoop(m_library->filePath(source.file),
                               source.title + StudioTexts::titleSeparator() + QStringLiteral("loop"), source.prompt,
                               false, token);
        co_await std::move(looping);
    });
}
