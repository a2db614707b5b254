#include "Studio.h"

#include "ApiKeys.h"
#include "AtomicFile.h"
#include "BackgroundListModel.h"
#include "Error.h"
#include "FileManager.h"
#include "LogoSettings.h"
#include "LoopingPlayer.h"
#include "PromptBuilder.h"
#include "StudioLog.h"
#include "StudioTexts.h"
#include "Uuid.h"
#include "VideoJob.h"
#include "WorkerThread.h"
#include "WorkProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoroFuture>

#include <cmath>

namespace {

QString mediaName(bool moving)
{
    return newUuidText() + mediaSuffix(moving);
}

} // namespace

Studio::Studio(const std::optional<QString> &libraryRoot, KeyPresence keyPresence, KeyStoreBackend *keys,
               QObject *parent)
    : QObject(parent)
    , m_backgrounds(new BackgroundListModel(this))
    , m_status(StudioTexts::readyToCreate())
    , m_keys(new ApiKeys(keys, this))
    , m_logo(new LogoSettings(this))
    , m_videoJob(new VideoJob(*this))
    , m_fileManager(new FileManager(this))
    , m_workers(new QThreadPool(this))
    , m_progress(new WorkProgress(this))
{
    connect(m_progress, &WorkProgress::changed, this, &Studio::progressChanged);
    const auto report = [this](const QString &sentence) { setError(sentence); };
    connect(m_keys, &ApiKeys::saveStarted, this, [this] { setError(std::nullopt); });
    connect(m_keys, &ApiKeys::failed, this, report);
    connect(m_logo, &LogoSettings::failed, this, report);
    start(libraryRoot, keyPresence);
}

Studio::~Studio()
{
    m_ending = true;
    // An operation still suspended holds only a guarded pointer; make it end quickly. A copy,
    // because a reply aborted by the cancellation may end the operation, and reset `m_task`,
    // while the cancellation is still being signalled.
    if (m_task) {
        const CancellationToken running = *m_task;
        running.cancel();
    }
    // An export stops within a frame and takes its temporary file away; wait for that, so
    // that a quit leaves nothing half written.
    m_exportCancel.cancel();
    try {
        m_exporting.waitForFinished();
    } catch (...) {
        // Its failure, the cancellation most likely, has nobody left to tell.
    }
    // The export's own ending will not run once the event loop has stopped.
    if (m_library)
        m_library->exportEnded();
    stopWorkers(*m_workers);
}

void Studio::start(const std::optional<QString> &libraryRoot, const KeyPresence &keyPresence)
{
    openLibrary(libraryRoot);
    // Whether the keys are stored is the keyring's to say, whatever became of the library.
    m_keys->readPresence(keyPresence);
}

void Studio::openLibrary(const std::optional<QString> &libraryRoot)
{
    Catalog loaded;
    try {
        Library library(libraryRoot);
        m_lock.emplace(library.root());
        // Only under the lock: without it, this would remove another program's work in progress.
        library.clearWork();
        loaded = library.load();
        m_library = std::move(library);
    } catch (...) {
        setError(describeCurrentException());
        return;
    }
    m_backgrounds->setRoot(m_library->root());

    // A result stored just before a kill, whose item was never saved, was paid for: show it.
    const Catalog recovered = m_library->withOrphans(loaded, recoveredTitle(), PromptBuilder::importedPrompt);
    if (recovered != loaded) {
        try {
            m_library->save(recovered);
        } catch (...) {
            setError(describeCurrentException());
        }
    }
    setCatalog(recovered);

    m_logo->open(m_library->logoPath());

    if (m_catalog.pending && m_catalog.pending->provider != QStringLiteral("google")) {
        Catalog withoutJob = m_catalog;
        withoutJob.pending.reset();
        setCatalog(withoutJob);
        try {
            m_library->save(m_catalog);
        } catch (...) {
            setError(describeCurrentException());
            return;
        }
        setStatus(StudioTexts::legacyJobDropped());
    }

    setSelection(m_catalog.backgrounds.isEmpty() ? std::nullopt : std::optional(m_catalog.backgrounds.first().id));
}

QString Studio::selectionText() const
{
    return m_selection ? uuidText(*m_selection) : QString();
}

std::optional<Background> Studio::selected() const
{
    if (!m_selection)
        return std::nullopt;
    for (const Background &item : m_catalog.backgrounds) {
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
        {QStringLiteral("fileUrl"), root.isEmpty() ? QUrl() : QUrl::fromLocalFile(root + u'/' + item->file)},
    };
}

void Studio::selectId(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const Background &item : std::as_const(m_catalog.backgrounds)) {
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
    if (!m_library)
        return;

    const QString path = m_library->filePath(item.file);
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

void Studio::run(Operation operation)
{
    if (m_busy || !m_library)
        return;
    setBusy(true);
    setError(std::nullopt);
    const CancellationToken token;
    m_task = token;
    // Runs eagerly up to its first suspension; its frame owns the operation.
    [[maybe_unused]] auto started = runOperation(std::move(operation), token);
}

QCoro::Task<void> Studio::runOperation(Operation operation, CancellationToken token)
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

    if (!failure) {
        setStatus(StudioTexts::savedToLibrary());
    } else if (token.isCancelled()) {
        setStatus(StudioTexts::stoppedWaiting());
    } else {
        qCWarning(lcStudio).noquote() << "the operation failed:" << *failure;
        setError(failure);
        setStatus(StudioTexts::needsAttention());
    }
    endProgress();
    setBusy(false);
    m_task.reset();
}

QCoro::Task<QString> Studio::storedKey(QString service, QString missingMessage)
{
    return m_keys->stored(std::move(service), std::move(missingMessage));
}

void Studio::persist() const
{
    if (!m_library)
        throw MakerError(StudioTexts::libraryUnavailable());
    m_library->save(m_catalog);
}

void Studio::add(QByteArrayView media, const QString &title, const QString &prompt, bool moving, bool completeVideo,
                 bool looped)
{
    addWith([&](const QString &path) { writeFileAtomically(path, media); }, title, prompt, moving, completeVideo,
            looped);
}

void Studio::addFinishedFile(const QString &finishedPath, const QString &title, const QString &prompt, bool moving,
                             bool completeVideo, bool looped)
{
    addWith([&](const QString &path) { commitFile(finishedPath, path); }, title, prompt, moving, completeVideo, looped);
}

template<typename WriteMedia>
void Studio::addWith(WriteMedia writeMedia, const QString &title, const QString &prompt, bool moving,
                     bool completeVideo, bool looped)
{
    if (!m_library)
        throw MakerError(StudioTexts::libraryUnavailable());

    std::optional<QString> superseded;
    if (completeVideo && m_catalog.pending)
        superseded = m_catalog.pending->downloadedFile;

    const Background item{QUuid::createUuid(),
                          title,
                          prompt,
                          mediaName(moving),
                          moving,
                          referenceSecondsNow(),
                          looped ? std::optional(true) : std::nullopt};
    const QString path = m_library->filePath(item.file);
    writeMedia(path);
    if (m_afterMediaStored)
        m_afterMediaStored();

    Catalog updated = m_catalog;
    updated.backgrounds.prepend(item);
    if (completeVideo)
        updated.pending.reset();
    try {
        m_library->save(updated);
    } catch (...) {
        removeQuietly(path);
        throw;
    }
    setCatalog(std::move(updated));

    if (superseded) {
        // Only a name that stays inside the folder is ever deleted.
        try {
            Library::validateFilename(*superseded);
            removeQuietly(m_library->filePath(*superseded));
        } catch (const MakerError &) {
        }
    }
    select(item);
}

void Studio::setCatalog(Catalog catalog)
{
    if (catalog == m_catalog)
        return;
    m_catalog = std::move(catalog);
    m_backgrounds->setItems(m_catalog.backgrounds);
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
void Studio::setBusy(bool busy)
{
    assign(this, m_busy, busy, &Studio::busyChanged);
}
void Studio::setStatus(QString status)
{
    // "Show in Files" belongs to the status line that reports the export.
    if (status != m_status)
        setExported({});
    assign(this, m_status, std::move(status), &Studio::statusChanged);
}
void Studio::setExported(QStringList files)
{
    assign(this, m_exported, std::move(files), &Studio::exportedChanged);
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

bool Studio::progressActive() const
{
    return m_progress->active();
}

double Studio::progressDone() const
{
    return m_progress->done();
}

double Studio::progressTotal() const
{
    return m_progress->total();
}

void Studio::setPaidStillInFlight(bool inFlight)
{
    assign(this, m_paidStillInFlight, inFlight, &Studio::paidStillInFlightChanged);
}

QCoro::Task<void> Studio::ensureRoom(qint64 bytes)
{
    if (!m_library)
        throw MakerError(StudioTexts::libraryUnavailable());
    auto checking = runOnWorker(m_workers, [library = *m_library, bytes] { library.checkRoom(bytes); });
    co_await checking;
}
