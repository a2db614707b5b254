// Generating: the shared preparation and the still branch.
#include "Studio.h"

#include "AtomicFile.h"
#include "ComposerSettings.h"
#include "Error.h"
#include "KeyStore.h"
#include "LogoSettings.h"
#include "OpenAIClient.h"
#include "PriceTable.h"
#include "PromptBuilder.h"
#include "Spending.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "Text.h"
#include "Uuid.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

// Writes a paid still that the library could not take into `folders`' first that takes it;
// returns its path, or nothing when none did.
std::optional<QString> keepOutsideLibrary(const QByteArray &png, const QString &title, const QStringList &folders)
{
    const QString stem =
        QFileInfo(Background{{}, title, {}, {}, false, 0, std::nullopt}.exportFilename()).completeBaseName();
    // The short random part keeps an earlier recovered still of the same title.
    const QString name = stem + u' ' + newUuidText().left(8) + mediaSuffix(false);
    for (const QString &folder : folders) {
        if (folder.isEmpty() || !QDir().mkpath(folder))
            continue;
        const QString path = QDir(folder).filePath(name);
        try {
            writeFileAtomically(path, png);
            return path;
        } catch (const Error &) {
        }
    }
    return std::nullopt;
}

} // namespace

QString Studio::recoveryFolder() const
{
    if (!m_recoveryFolder.isEmpty())
        return m_recoveryFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QDir(pictures.isEmpty() ? QDir::homePath() : pictures).filePath(StudioTexts::recoveredFolder());
}

void Studio::generate()
{
    generate(m_composer->scene(), m_composer->style(), m_composer->moving(), m_composer->quality(),
             m_composer->seconds(), m_composer->resolution(), m_composer->worship(), m_composer->stillSize());
}

void Studio::generate(const QString &scene, const QString &style, bool moving, const QString &quality,
                      const QString &seconds, const QString &resolution, bool worship, const QString &stillSize)
{
    if (m_generating || !m_store->isOpen())
        return;
    const QString size = stillSize.isEmpty() ? OpenAIClient::defaultStillSize() : stillSize;
    const PriceTable::Press pressed{moving, quality, seconds, resolution, m_logo->mode() == LogoMode::Scene, size};
    // The monthly limit may ask first; nothing is sent until it is answered.
    m_spending->ask(PriceTable::estimate(pressed, m_store->prices()),
                    [self = QPointer<Studio>(this), scene, style, moving, quality, size, seconds, resolution, worship] {
                        if (self)
                            self->startGenerate(scene, style, moving, quality, size, seconds, resolution, worship);
                    });
}

void Studio::startGenerate(QString scene, QString style, bool moving, QString quality, QString stillSize,
                           QString seconds, QString resolution, bool worship)
{
    const std::optional<QByteArray> reference = m_logo->mode() == LogoMode::Scene ? m_logo->data() : std::nullopt;
    const QString prompt = PromptBuilder::withLogoScene(PromptBuilder::build(scene, style, moving, worship),
                                                        m_logo->mode(), m_logo->hasLogo(), m_logo->instruction());
    const QString title = firstGraphemes(scene.trimmed(), StudioTexts::titleLength);

    if (moving) {
        generateMotion(prompt, title, quality, seconds, resolution, reference);
        return;
    }
    press([this, prompt, quality, stillSize, reference, title](CancellationToken token) -> QCoro::Task<void> {
        auto loading = storedKey(KeyStore::openAIService, StudioTexts::openAIKeyMissing());
        const QString key = co_await std::move(loading);
        setStatus(StudioTexts::creatingStill());
        auto still = createStill(key, prompt, quality, stillSize, reference, title, token);
        co_await std::move(still);
    });
}

QCoro::Task<QByteArray> Studio::createStill(QString key, QString prompt, QString quality, QString stillSize,
                                            std::optional<QByteArray> reference, QString title, CancellationToken token)
{
    const QPointer<Studio> self(this);
    // A still that could not be stored would be paid for and lost: ask the library first.
    auto checking = m_store->ensureRoom(stillRoomOf(OpenAIClient::pixels(stillSize)));
    co_await std::move(checking);
    // Only a studio being destroyed cancels a still.
    token.throwIfCancelled();

    OpenAIClient client(key, m_endpoints, m_workers);
    client.setStillSize(stillSize);
    if (m_requestTimeout.count() > 0)
        client.setTimeout(m_requestTimeout);
    // Recorded before it is sent: a kill before the still is stored is told at the next start.
    const std::optional<Library> library = m_store->library();
    library->noteStillRequest();
    setPaidStillInFlight(true);
    const auto landed = qScopeGuard([self, library, token] {
        // A quit that cut the request short leaves the record, as a kill would: it was paid.
        if (!token.isCancelled())
            library->stillRequestEnded();
        if (self)
            self->setPaidStillInFlight(false);
    });
    // The ledger's entry is made as the request leaves, with the model it names.
    const QPointer<LibraryStore> store(m_store);
    const auto entry = std::make_shared<std::optional<QUuid>>();
    PaidRequest paid;
    paid.sending = [store, entry, quality, stillSize](const QString &model) {
        if (!store)
            throw CancelledError();
        if (*entry) {
            // The walk of the preference list asks the next model; the refusal was free.
            store->updateRequest(**entry, [&model, &stillSize](SpendingEntry &recorded) {
                recorded.model = model;
                recorded.size = OpenAIClient::imageSize(model, stillSize);
            });
            return;
        }
        SpendingEntry sent;
        sent.provider = Providers::openAI();
        sent.model = model;
        sent.quality = quality;
        sent.size = OpenAIClient::imageSize(model, stillSize);
        *entry = store->recordRequest(sent);
    };
    paid.answered = [store, entry](const std::optional<QString> &requestId) {
        if (store && *entry && requestId)
            store->updateRequest(**entry, [&requestId](SpendingEntry &recorded) { recorded.requestId = requestId; });
    };
    const auto ended = [store, entry](SpendingEntry::State state) {
        if (store && *entry)
            store->updateRequest(**entry, [state](SpendingEntry &recorded) { recorded.state = state; });
    };
    OpenAIClient::Still still;
    qCInfo(lcStudio).noquote() << "still: asking OpenAI for a" << quality << "picture"
                               << (reference ? "with the logo as reference" : "");
    try {
        auto request = client.still(prompt, quality, reference, token, paid);
        still = co_await std::move(request);
    } catch (const CancelledError &) {
        ended(SpendingEntry::State::Cancelled);
        throw;
    } catch (...) {
        ended(SpendingEntry::State::Failed);
        throw;
    }
    if (store && *entry) {
        store->updateRequest(**entry, [&still, &stillSize](SpendingEntry &recorded) {
            recorded.state = SpendingEntry::State::Answered;
            recorded.model = still.model;
            recorded.size = OpenAIClient::imageSize(still.model, stillSize);
            recorded.requestId = still.requestId.has_value() ? still.requestId : recorded.requestId;
            recorded.usage = still.usage ? std::optional(Spending::tokenCounts(*still.usage)) : std::nullopt;
        });
    }
    qCInfo(lcStudio).noquote() << "still: OpenAI answered with" << still.model << "- request id"
                               << still.requestId.value_or(QStringLiteral("none"));
    token.throwIfCancelled();
    const QByteArray png = still.png;
    try {
        add(png, title, prompt, false, false, *entry);
    } catch (...) {
        const QString reason = describeCurrentException();
        const QStringList folders{recoveryFolder(), QDir(QDir::tempPath()).filePath(StudioTexts::recoveredFolder())};
        if (const auto kept = keepOutsideLibrary(png, title, folders))
            throw MakerError(StudioTexts::stillKeptOutside(reason, *kept));
        throw;
    }
    co_return png;
}
