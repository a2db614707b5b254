#include "Studio.h"

#include "ApiKeys.h"
#include "AtomicFile.h"
#include "BackgroundListModel.h"
#include "CoroutineGuard.h"
#include "Error.h"
#include "ExportChoices.h"
#include "Exports.h"
#include "FileManager.h"
#include "ComposerSettings.h"
#include "LogoSettings.h"
#include "LoopingPlayer.h"
#include "PromptBuilder.h"
#include "Spending.h"
#include "SpendingTexts.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "Uuid.h"
#include "VideoJob.h"
#include "VideoJobs.h"
#include "WorkerThread.h"
#include "WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <QCoroFuture>

#include <cmath>

Studio::Studio(const std::optional<QString> &libraryRoot, KeyPresence keyPresence, KeyStoreBackend *keys,
               QObject *parent)
    : QObject(parent)
    , m_store(new LibraryStore(this))
    , m_backgrounds(new BackgroundListModel(this))
    , m_status(StudioTexts::readyToCreate())
    , m_keys(new ApiKeys(keys, this))
    , m_composer(new ComposerSettings(this))
    , m_logo(new LogoSettings(this))
    , m_exportChoices(new ExportChoices(this))
    , m_videoJobs(nullptr)
    , m_fileManager(new FileManager(this))
    , m_workers(m_store->workers())
    , m_progress(new WorkProgress(this))
    , m_spending(new Spending(*m_store, this))
{
    connect(m_progress, &WorkProgress::changed, this, &Studio::progressChanged);
    // While the library is refused its sentence stays in sight beside any other.
    const auto report = [this](const QString &sentence) {
        setError(m_openFailure ? *m_openFailure + QStringLiteral("\n\n") + sentence : sentence);
    };
    connect(m_keys, &ApiKeys::saveStarted, this, [this] { setError(std::nullopt); });
    connect(m_keys, &ApiKeys::failed, this, report);
    connect(m_logo, &LogoSettings::failed, this, report);
    connect(m_store, &LibraryStore::changed, this, &Studio::showCatalog);
    connect(m_store, &LibraryStore::spendingChanged, this, &Studio::showCosts);
    connect(m_spending, &Spending::exported, this,
            [this](const QString &path) { setStatus(SpendingTexts::exported(path)); });
    connect(m_spending, &Spending::failed, this, report);
    connect(m_fileManager, &FileManager::unanswered, this, report);
    m_exports = new Exports(
        m_store, m_logo, m_exportChoices, m_fileManager, m_progress, [this] { return selected(); },
        [this](const QStringList &ids) { return itemsOf(ids); }, this);
    connect(m_exports, &Exports::reported, this, &Studio::setStatus);
    // Exports draw the shade the preview shows.
    m_exports->setShade(m_composer->shade());
    connect(m_composer, &ComposerSettings::shadeChanged, m_exports,
            [this] { m_exports->setShade(m_composer->shade()); });
    connect(m_exports, &Exports::failed, this, [this](const QString &problem) { setError(problem); });
    // Other work keeps the studio busy whatever the export does.
    connect(m_exports, &Exports::runningChanged, this, [this] {
        if (m_running == 0)
            Q_EMIT busyChanged();
    });
    start(libraryRoot, keyPresence);
    m_videoJobs = new VideoJobs(
        *m_store,
        [self = QPointer<Studio>(this)]() -> QCoro::Task<VeoClient> {
            throwIfGone(self);
            auto connecting = self->videoClient();
            co_return co_await std::move(connecting);
        },
        this);
    followJobs();
}

Studio::~Studio()
{
    m_ending = true;
    // Operations still suspended hold only guarded pointers; make them end quickly. Copies,
    // because a reply aborted by the cancellation may end an operation while it is signalled.
    const QList<CancellationToken> running = m_tasks;
    for (const CancellationToken &token : running)
        token.cancel();
    m_videoJobs->stopAll();
    // An export stops within a frame and takes its temporary file away.
    m_exports->stop();
    stopWorkers(*m_workers);
    // The jobs carry on the library's catalog: they go before the library part does.
    delete std::exchange(m_videoJobs, nullptr);
    // Views may outlive the studio and bind to its parts. The parts go while the studio is
    // still whole, so a binding their end wakes reads null, never a half-destroyed studio.
    delete std::exchange(m_spending, nullptr);
    delete std::exchange(m_exports, nullptr);
    delete std::exchange(m_exportChoices, nullptr);
    delete std::exchange(m_logo, nullptr);
    delete std::exchange(m_keys, nullptr);
    delete std::exchange(m_composer, nullptr);
    delete std::exchange(m_progress, nullptr);
    delete std::exchange(m_backgrounds, nullptr);
}

QString Studio::recoveredTitle()
{
    return StudioTexts::recoveredTitle();
}

void Studio::start(const std::optional<QString> &libraryRoot, const KeyPresence &keyPresence)
{
    openLibrary(libraryRoot);
    // Whether the keys are stored is the keyring's to say, whatever became of the library.
    m_keys->readPresence(keyPresence);
}

void Studio::openLibrary(const std::optional<QString> &libraryRoot)
{
    LibraryStore::Opened opened;
    try {
        opened = m_store->open(libraryRoot);
    } catch (...) {
        const QString reason = describeCurrentException();
        qCWarning(lcStudio).noquote() << "the library could not be opened:" << reason;
        m_openFailure = reason;
        setError(reason);
        return;
    }
    m_backgrounds->setRoot(m_store->root());
    showCatalog();
    m_logo->open(m_store->library()->logoPath());
    if (opened.repairFailure)
        setError(opened.repairFailure);
    else if (opened.stillInterrupted)
        setError(StudioTexts::stillInterrupted());
    if (opened.ledgerFailure && !opened.repairFailure && !opened.stillInterrupted)
        setError(SpendingTexts::ledgerSetAside(*opened.ledgerFailure, opened.damagedLedger));
    if (opened.droppedJobs > 0)
        setStatus(StudioTexts::legacyJobDropped());
    const Catalog &loaded = catalog();
    setSelection(loaded.backgrounds.isEmpty() ? std::nullopt : std::optional(loaded.backgrounds.first().id));
}

void Studio::followJobs()
{
    connect(m_videoJobs, &VideoJobs::finished, this, [this](const QString &title, const Background &item) {
        select(item);
        setStatus(StudioTexts::savedToLibrary());
        Q_EMIT videoEnded(title, uuidText(item.id), {});
    });
    connect(m_videoJobs, &VideoJobs::failed, this, [this](const QString &title, const QString &reason) {
        setError(reason);
        setStatus(StudioTexts::needsAttention());
        Q_EMIT videoEnded(title, {}, reason);
    });
    // The status line tells the latest step of any job; each job's tile tells its own.
    connect(m_videoJobs, &VideoJobs::stepped, this, &Studio::setStatus);
    connect(m_videoJobs, &VideoJobs::runStarted, this, [this] { setError(std::nullopt); });
    connect(m_videoJobs, &VideoJobs::stopped, this, [this] { setStatus(StudioTexts::stoppedWaiting()); });
    connect(m_videoJobs, &VideoJobs::forgotten, this, [this] { setStatus(StudioTexts::stoppedTracking()); });
    connect(m_videoJobs, &VideoJobs::refused, this, [this](const QString &reason) { setError(reason); });
}

QString Studio::selectionText() const
{
    return m_selection ? uuidText(*m_selection) : QString();
}

std::optional<Background> Studio::selected() const
{
    if (!m_selection)
        return std::nullopt;
    for (const Background &item : catalog().backgrounds) {
        if (item.id == *m_selection)
            return item;
    }
    return std::nullopt;
}

QVariantMap Studio::selectedItem() const
{
    const auto item = selected();
    if (!item)
        return {};
    const QString root = libraryRoot();
    return {
        {QStringLiteral("itemId"), uuidText(item->id)},
        {QStringLiteral("title"), item->title},
        {QStringLiteral("prompt"), item->prompt},
        {QStringLiteral("file"), item->file},
        {QStringLiteral("moving"), item->moving},
        // The export panel's default extension, without its dot.
        {QStringLiteral("suffix"), mediaSuffix(item->moving).mid(1)},
        {QStringLiteral("looped"), item->looped.value_or(false)},
        {QStringLiteral("cost"), m_spending->itemCost(*item)},
        {QStringLiteral("fileUrl"), root.isEmpty() ? QUrl() : QUrl::fromLocalFile(root + u'/' + item->file)},
    };
}

void Studio::selectId(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const Background &item : catalog().backgrounds) {
        if (item.id == uuid) {
            select(item);
            return;
        }
    }
}

QObject *Studio::player() const
{
    return m_player;
}

void Studio::releasePlayer()
{
    if (!m_player)
        return;
    // Deleting stops the decoding thread and closes the file before this returns.
    std::unique_ptr<LoopingPlayer> dropped(std::exchange(m_player, nullptr));
    Q_EMIT playerChanged();
}

void Studio::select(const Background &item)
{
    if (m_selection == item.id && item.moving && m_player)
        return;
    setSelection(item.id);
    releasePlayer();
    setPreviewSize({16, 9});
    if (!m_store->isOpen())
        return;

    const QString path = m_store->library()->filePath(item.file);
    if (item.moving) {
        m_player = new LoopingPlayer(path, this);
        const QUuid id = item.id;
        connect(m_player, &LoopingPlayer::measured, this, [this, id](QSize size) {
            if (m_selection == id)
                setPreviewSize(QSizeF(size));
        });
        connect(m_player, &LoopingPlayer::failed, this, [this] { setError(StudioTexts::videoCannotPlay()); });
        Q_EMIT playerChanged();
        return;
    }

    QFile file;
    try {
        openRegularFile(file, path);
    } catch (const Error &) {
        return;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return;
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    setPreviewSize(QSizeF(size));
}

void Studio::run(Operation operation, QString doneText)
{
    if (!m_store->isOpen())
        return;
    setError(std::nullopt);
    const CancellationToken token;
    m_tasks.append(token);
    setRunning(m_running + 1);
    // Runs eagerly up to its first suspension; its frame owns the operation.
    [[maybe_unused]] auto started = runOperation(std::move(operation), token,
                                                 doneText.isEmpty() ? StudioTexts::savedToLibrary() : doneText);
}

void Studio::press(Operation operation, QString doneText)
{
    if (m_generating || !m_store->isOpen())
        return;
    setGenerating(true);
    run(
        [self = QPointer<Studio>(this),
         operation = std::move(operation)](CancellationToken token) -> QCoro::Task<void> {
            const auto pressed = qScopeGuard([self] {
                if (self)
                    self->setGenerating(false);
            });
            auto running = operation(token);
            co_await std::move(running);
        },
        std::move(doneText));
}

QCoro::Task<void> Studio::runOperation(Operation operation, CancellationToken token, QString doneText)
{
    QPointer<Studio> self(this);
    std::optional<QString> failure;
    try {
        auto running = operation(token);
        co_await std::move(running);
    } catch (...) {
        failure = describeCurrentException();
    }
    // An operation cancelled by the studio's end may finish inside its destructor.
    if (!self || m_ending)
        co_return;

    m_tasks.removeOne(token);
    if (!failure) {
        setStatus(doneText);
    } else if (token.isCancelled()) {
        setStatus(StudioTexts::stoppedWaiting());
    } else {
        qCWarning(lcStudio).noquote() << "the operation failed:" << *failure;
        setError(failure);
        setStatus(StudioTexts::needsAttention());
    }
    if (m_running == 1)
        endProgress();
    setRunning(m_running - 1);
}

QCoro::Task<LibraryStore::Turn> Studio::localTurn(CancellationToken token)
{
    if (m_store->working())
        setStatus(StudioTexts::queued());
    return m_store->turn(std::move(token));
}

QCoro::Task<QString> Studio::storedKey(QString service, QString missingMessage)
{
    return m_keys->stored(std::move(service), std::move(missingMessage));
}

void Studio::add(QByteArrayView media, const QString &title, const QString &prompt, bool moving, bool looped,
                 const std::optional<QUuid> &spending)
{
    addWith([&](const QString &path) { writeFileAtomically(path, media); }, title, prompt, moving, looped, spending);
}

void Studio::addFinishedFile(const QString &finishedPath, const QString &title, const QString &prompt, bool moving,
                             bool looped)
{
    addWith([&](const QString &path) { commitFile(finishedPath, path); }, title, prompt, moving, looped);
}

void Studio::addWith(const LibraryStore::WriteMedia &writeMedia, const QString &title, const QString &prompt,
                     bool moving, bool looped, const std::optional<QUuid> &spending)
{
    select(m_store->addItem(writeMedia, title, prompt, moving, looped, std::nullopt, spending));
}

void Studio::showCosts()
{
    QHash<QUuid, QString> costs;
    for (const Background &item : catalog().backgrounds) {
        if (item.spending)
            costs.insert(item.id, m_spending->itemCost(item));
    }
    m_backgrounds->setCosts(std::move(costs));
    Q_EMIT selectedItemChanged();
}

void Studio::showCatalog()
{
    m_backgrounds->setItems(catalog().backgrounds);
    showCosts();
    Q_EMIT catalogChanged();
    Q_EMIT selectedItemChanged();
}

namespace {

// Compare before emitting, so that views redraw only on real changes.
template<typename T, typename Signal>
void assign(Studio *studio, T &member, T value, Signal signal)
{
    if (member == value)
        return;
    member = std::move(value);
    Q_EMIT(studio->*signal)();
}

} // namespace

void Studio::setSelection(std::optional<QUuid> selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
    Q_EMIT selectedItemChanged();
}
void Studio::setRunning(int running)
{
    const bool wasBusy = busy();
    m_running = running;
    if (busy() != wasBusy)
        Q_EMIT busyChanged();
}
void Studio::setGenerating(bool generating)
{
    assign(this, m_generating, generating, &Studio::generatingChanged);
}
void Studio::setStatus(QString status)
{
    // "Show in Files" belongs to the status line that reports the export.
    if (status != m_status) {
        if (m_exports)
            m_exports->forgetFiles();
        // The undo link belongs to the status line that reports the deletion.
        if (std::exchange(m_undoOffered, false))
            Q_EMIT undoChanged();
    }
    assign(this, m_status, std::move(status), &Studio::statusChanged);
}
bool Studio::exportRunning() const
{
    return m_exports && m_exports->running();
}
void Studio::setError(std::optional<QString> error)
{
    assign(this, m_error, std::move(error), &Studio::errorChanged);
}
void Studio::setPreviewSize(QSizeF size)
{
    assign(this, m_previewSize, size, &Studio::previewSizeChanged);
}
std::function<void(qint64, qint64)> Studio::beginProgress()
{
    return m_progress->begin();
}

void Studio::endProgress()
{
    m_progress->end();
}

void Studio::setPaidStillInFlight(bool inFlight)
{
    assign(this, m_paidStillInFlight, inFlight, &Studio::paidStillInFlightChanged);
}
