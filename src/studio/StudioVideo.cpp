// Moving backgrounds: starting the paid Google job (VideoJob carries it on), and loops made on
// this computer.
#include "Studio.h"

#include "AtomicFile.h"
#include "ComposerSettings.h"
#include "CoroutineGuard.h"
#include "KeyStore.h"
#include "LoopExport.h"
#include "MediaExport.h"
#include "OpenAIClient.h"
#include "PriceTable.h"
#include "PromptBuilder.h"
#include "Spending.h"
#include "StudioTexts.h"
#include "VeoClient.h"
#include "VideoJobs.h"
#include "WorkerThread.h"

#include <QFile>
#include <QPointer>

#include <QCoroFuture>

QCoro::Task<VeoClient> Studio::videoClient()
{
    auto loading = storedKey(KeyStore::googleService, StudioTexts::googleKeyMissing());
    const QString key = co_await std::move(loading);
    VeoClient client(key, m_endpoints);
    if (m_requestTimeout.count() > 0)
        client.setTimeout(m_requestTimeout);
    co_return client;
}

QCoro::Task<std::shared_ptr<const VeoClient>> Studio::videoPressClient()
{
    m_videoJobs->checkCanSubmit();
    auto connecting = videoClient();
    co_return std::make_shared<const VeoClient>(co_await std::move(connecting));
}

QCoro::Task<void> Studio::submitVideo(std::shared_ptr<const VeoClient> client, QString prompt, QString title,
                                      QString seconds, QString resolution, std::optional<QByteArray> image,
                                      CancellationToken token)
{
    setStatus(StudioTexts::submittingVideo());
    auto submitting = m_videoJobs->submitJob(std::move(client), prompt, title, seconds, resolution, image, token);
    co_await std::move(submitting);
}

void Studio::generateMotion(QString prompt, QString title, QString quality, QString seconds, QString resolution,
                            std::optional<QByteArray> reference)
{
    // The key is read and the room checked once for the press; the job then needs neither.
    press(
        [=, this](CancellationToken token) -> QCoro::Task<void> {
            const QPointer<Studio> self(this);
            // A missing key, an unusable account and unacceptable values fail before anything is paid.
            auto connecting = videoPressClient();
            const auto client = co_await std::move(connecting);
            throwIfGone(self);
            auto discovery = client->availableModel(token);
            const QString model = co_await std::move(discovery);
            throwIfGone(self);
            (void)VeoClient::payload(prompt, seconds, resolution, std::nullopt);
            // Before a logo scene still is paid for, as the job would be refused.
            VeoClient::checkResolution(model, resolution);
            auto checking = m_store->ensureRoom(videoRoom);
            co_await std::move(checking);
            throwIfGone(self);

            std::optional<QByteArray> image;
            if (reference) {
                auto loading = storedKey(KeyStore::openAIService, StudioTexts::logoSceneNeedsOpenAI());
                const QString key = co_await std::move(loading);
                throwIfGone(self);
                setStatus(StudioTexts::creatingLogoScene());
                auto still = createStill(key, prompt, quality, OpenAIClient::defaultStillSize(), reference,
                                         title + StudioTexts::titleSeparator() + StudioTexts::logoSceneSuffix(), token);
                image = co_await std::move(still);
                throwIfGone(self);
            }
            auto submission = submitVideo(client, prompt, title, seconds, resolution, image, token);
            co_await std::move(submission);
        },
        StudioTexts::jobAccepted());
}

void Studio::animateSelected()
{
    animateSelected(m_composer->style(), m_composer->seconds(), m_composer->resolution(), m_composer->worship());
}

void Studio::animateSelected(const QString &style, const QString &seconds, const QString &resolution, bool worship)
{
    const auto item = selected();
    if (!item || item->moving || !m_store->isOpen() || m_generating)
        return;
    const PriceTable::Press pressed{true, {}, seconds, resolution, false};
    m_spending->ask(PriceTable::estimate(pressed, m_store->prices()),
                    [self = QPointer<Studio>(this), style, seconds, resolution, worship] {
                        if (self)
                            self->startAnimation(style, seconds, resolution, worship);
                    });
}

void Studio::startAnimation(QString style, QString seconds, QString resolution, bool worship)
{
    const auto item = selected();
    if (!item || item->moving || !m_store->isOpen())
        return;
    const QString prompt = PromptBuilder::animation(*item, style, worship);
    const QString file = item->file;
    const QString title = item->title + StudioTexts::titleSeparator() + StudioTexts::sceneMotionSuffix();
    press(
        [=, this](CancellationToken token) -> QCoro::Task<void> {
            const QPointer<Studio> self(this);
            auto connecting = videoPressClient();
            const auto client = co_await std::move(connecting);
            throwIfGone(self);
            auto checking = m_store->ensureRoom(videoRoom);
            co_await std::move(checking);
            throwIfGone(self);
            const QString path = m_store->filePath(file);
            auto conversion = runOnWorker(m_workers, [path] {
                return OpenAIClient::widescreenPNG(readWholeFile(path, MediaExport::PictureFileLimit));
            });
            const QByteArray png = co_await conversion;
            throwIfGone(self);
            auto submission = submitVideo(client, prompt, title, seconds, resolution, png, token);
            co_await std::move(submission);
        },
        StudioTexts::jobAccepted());
}

QCoro::Task<void> Studio::addWrittenMovie(QFuture<void> writing, QString written, QString title, QString prompt,
                                          bool looped, CancellationToken token)
{
    const QPointer<Studio> self(this);
    try {
        co_await writing;
        throwIfGone(self);
        endProgress();
        token.throwIfCancelled();
        addFinishedFile(written, title, prompt, true, looped);
    } catch (...) {
        removeQuietly(written);
        throw;
    }
}

void Studio::makeLoop(const QString &id)
{
    selectId(id);
    makeSelectedLoop();
}

void Studio::makeSelectedLoop()
{
    const auto item = selected();
    if (!item || !item->moving || !m_store->isOpen())
        return;
    const Background source = *item;
    run([this, source](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        auto waiting = localTurn(token);
        [[maybe_unused]] const LibraryStore::Turn turn = co_await std::move(waiting);
        throwIfGone(self);
        setStatus(StudioTexts::blendingLoop());
        const QString path = m_store->filePath(source.file);
        const QString rendered = m_store->newWorkFile(mediaSuffix(true));
        auto adding = addWrittenMovie(
            LoopExport::seamlessMP4(m_workers, MediaFiles{path, rendered}, token, beginProgress()), rendered,
            source.title + StudioTexts::titleSeparator() + StudioTexts::loopSuffix(), source.prompt, true, token);
        co_await std::move(adding);
    });
}
