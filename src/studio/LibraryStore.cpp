#include "LibraryStore.h"

#include "AtomicFile.h"
#include "CoroutineGuard.h"
#include "Error.h"
#include "MediaExport.h"
#include "PosterFrame.h"
#include "PromptBuilder.h"
#include "StudioLog.h"
#include "SpendingTexts.h"
#include "StudioTexts.h"
#include "Uuid.h"
#include "VeoClient.h"
#include "WorkerThread.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroSignal>

#include <algorithm>

using namespace std::chrono_literals;

LibraryStore::Turn &LibraryStore::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        if (m_store)
            m_store->release();
        m_store = std::exchange(other.m_store, nullptr);
    }
    return *this;
}

LibraryStore::Turn::~Turn()
{
    if (m_store)
        m_store->release();
}

LibraryStore::LibraryStore(QObject *parent)
    : QObject(parent)
    , m_workers(new QThreadPool(this))
{
}

LibraryStore::~LibraryStore()
{
    stopWorkers(*m_workers);
}

LibraryStore::Opened LibraryStore::open(const std::optional<QString> &root)
{
    Library library(root);
    LibraryLock lock(library.root());
    // Only under the lock: without it, this would remove another program's work in progress.
    library.clearWork();
    const Catalog loaded = library.load();
    m_lock.emplace(std::move(lock));
    m_library = std::move(library);

    Opened opened;
    opened.stillInterrupted = m_library->takeStillRequest();
    // A result stored just before a kill, whose item was never saved, was paid for: show it.
    Catalog repaired = m_library->withOrphans(loaded, StudioTexts::recoveredTitle(), PromptBuilder::importedPrompt,
                                              &LibraryStore::isOwnMedia);
    opened.droppedJobs = int(
        repaired.pending.removeIf([](const PendingVideo &job) { return job.provider != Providers::google(); }));
    repaired = openLedger(std::move(repaired), opened);
    if (repaired != loaded) {
        try {
            m_library->save(repaired);
        } catch (...) {
            opened.repairFailure = describeCurrentException();
            qCWarning(lcStudio).noquote() << "the repaired catalog could not be saved:" << *opened.repairFailure;
            // The file keeps the legacy jobs, and the next start tries again; the orphans stay shown.
            opened.droppedJobs = 0;
        }
    }
    if (opened.droppedJobs > 0)
        qCInfo(lcStudio) << "dropped" << opened.droppedJobs << "video jobs of an earlier version";
    if (repaired.backgrounds.size() != loaded.backgrounds.size())
        qCInfo(lcStudio) << "recovered" << repaired.backgrounds.size() - loaded.backgrounds.size()
                         << "media files that no item named";
    commit(std::move(repaired));
    return opened;
}

QString LibraryStore::ledgerPath() const
{
    return openLibrary().filePath(SpendingFile::name);
}

Catalog LibraryStore::openLedger(Catalog catalog, Opened &opened)
{
    m_ledger = {};
    m_ledgerReadable = true;
    const QString path = ledgerPath();
    SpendingLedger ledger;
    try {
        ledger = SpendingFile::load(path);
    } catch (const Error &error) {
        opened.ledgerFailure = error.description();
        // Kept for whoever can repair it, under a name that nothing overwrites.
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        opened.damagedLedger = openLibrary().filePath(QStringLiteral("spending damaged %1.json").arg(stamp));
        if (!QFile::rename(path, opened.damagedLedger)) {
            // Left where it is: a new ledger would replace it.
            m_ledgerReadable = false;
            opened.damagedLedger = path;
        }
        qCWarning(lcStudio).noquote() << "the spending ledger could not be read:" << *opened.ledgerFailure << "kept as"
                                      << opened.damagedLedger;
    }

    bool changed = false;
    for (SpendingEntry &entry : ledger.entries) {
        // Nothing is on its way while the library opens: a request still sent was cut short.
        if (entry.state == SpendingEntry::State::Sent) {
            entry.state = SpendingEntry::State::Interrupted;
            changed = true;
        }
    }
    // An item recovered after a kill, or saved by a version that dropped the link, finds the
    // entry that named its file.
    for (Background &item : catalog.backgrounds) {
        if (item.spending)
            continue;
        for (const SpendingEntry &entry : std::as_const(ledger.entries)) {
            if (entry.file == item.file) {
                item.spending = entry.id;
                break;
            }
        }
    }
    m_ledger = ledger;
    if (changed) {
        try {
            SpendingFile::save(path, ledger);
        } catch (const Error &error) {
            qCWarning(lcStudio).noquote() << "the spending ledger could not be saved:" << error.description();
        }
    }
    Q_EMIT spendingChanged();
    return catalog;
}

void LibraryStore::saveLedger(SpendingLedger ledger, const QUuid &changed)
{
    if (!m_ledgerReadable)
        throw MakerError(SpendingTexts::ledgerUnreadable(ledgerPath()));
    SpendingFile::save(ledgerPath(), ledger);
    m_ledger = std::move(ledger);
    Q_EMIT spendingChanged();
    if (m_afterRequestSaved) {
        if (const SpendingEntry *entry = m_ledger.entry(changed))
            m_afterRequestSaved(*entry);
    }
}

QUuid LibraryStore::recordRequest(SpendingEntry entry)
{
    static_cast<void>(openLibrary()); // refuses before anything is recorded when no library is open
    entry.id = QUuid::createUuid();
    entry.time = referenceSecondsNow();
    entry.state = SpendingEntry::State::Sent;
    const PriceTable::Cost cost = PriceTable::cost(entry, m_prices);
    entry.cost = cost.microdollars;
    entry.estimate = cost.estimate;
    SpendingLedger updated = m_ledger;
    updated.entries.append(entry);
    try {
        saveLedger(std::move(updated), entry.id);
    } catch (const MakerError &) {
        throw;
    } catch (const Error &error) {
        throw MakerError(SpendingTexts::ledgerNotSaved(error.description()));
    }
    qCInfo(lcStudio).noquote() << "recorded a paid request to" << entry.provider << entry.choices() << "- estimate"
                               << entry.costText() << "(price table)";
    return entry.id;
}

void LibraryStore::updateRequest(const QUuid &id, const std::function<void(SpendingEntry &)> &change)
{
    SpendingLedger updated = m_ledger;
    SpendingEntry *entry = updated.entry(id);
    if (!entry)
        return;
    const SpendingEntry before = *entry;
    change(*entry);
    const PriceTable::Cost cost = PriceTable::cost(*entry, m_prices);
    entry->cost = cost.microdollars;
    entry->estimate = cost.estimate;
    if (updated == m_ledger)
        return;
    if (entry->state != before.state || entry->requestId != before.requestId || entry->cost != before.cost
        || entry->estimate != before.estimate)
        qCInfo(lcStudio).noquote() << "paid request to" << entry->provider << entry->model << "is now"
                                   << SpendingEntry::stateName(entry->state) << "- request id"
                                   << entry->requestId.value_or(QStringLiteral("none")) << "- cost" << entry->costText()
                                   << (entry->usage ? "(its usage at the table's prices)" : "(price table)");
    try {
        saveLedger(updated, id);
    } catch (...) {
        // The next save writes the whole ledger, this change with it.
        qCWarning(lcStudio).noquote() << "the spending ledger could not be saved:" << describeCurrentException();
        m_ledger = std::move(updated);
        Q_EMIT spendingChanged();
    }
}

void LibraryStore::settleJobRequest(const QString &jobId, const std::optional<QList<TokenCount>> &usage, bool failed)
{
    const PendingVideo *job = m_catalog.job(jobId);
    if (!job || !job->spending)
        return;
    updateRequest(*job->spending, [&](SpendingEntry &entry) {
        entry.requestId = entry.requestId.value_or(jobId);
        if (usage)
            entry.usage = usage;
        entry.state = failed ? SpendingEntry::State::Failed : SpendingEntry::State::Answered;
    });
}

bool LibraryStore::isOwnMedia(const QString &path, bool moving)
{
    // Bounded as an import or a download is, then decoded: only what shows as a background
    // becomes one.
    const qint64 size = QFileInfo(path).size();
    if (moving)
        return size <= VeoClient::largestVideo && !PosterFrame::read(path, QSize(64, 36)).isNull();
    if (size > MediaExport::PictureFileLimit)
        return false;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return !reader.read().isNull();
}

const Library &LibraryStore::openLibrary() const
{
    if (!m_library)
        throw MakerError(StudioTexts::libraryUnavailable());
    return *m_library;
}

QString LibraryStore::filePath(const QString &name) const
{
    Library::validateFilename(name);
    return openLibrary().filePath(name);
}

QCoro::Task<void> LibraryStore::ensureRoom(qint64 bytes)
{
    auto checking = runOnWorker(m_workers, [library = openLibrary(), bytes] { library.checkRoom(bytes); });
    co_await checking;
}

QString LibraryStore::newWorkFile(const QString &suffix) const
{
    return openLibrary().newWorkFile(suffix);
}

QString LibraryStore::stagingPath() const
{
    return openLibrary().stagingPath();
}

void LibraryStore::commit(Catalog catalog)
{
    if (catalog == m_catalog)
        return;
    m_catalog = std::move(catalog);
    Q_EMIT changed();
}

Background LibraryStore::addItem(const WriteMedia &writeMedia, const QString &title, const QString &prompt, bool moving,
                                 bool looped, const std::optional<QString> &endsJob,
                                 const std::optional<QUuid> &spending)
{
    const Library &library = openLibrary();
    std::optional<QString> superseded;
    std::optional<QUuid> link = spending;
    if (endsJob) {
        if (const PendingVideo *job = m_catalog.job(*endsJob)) {
            superseded = job->downloadedFile;
            if (!link)
                link = job->spending;
        }
    }

    const Background item{QUuid::createUuid(),
                          title,
                          prompt,
                          newUuidText() + mediaSuffix(moving),
                          moving,
                          referenceSecondsNow(),
                          looped ? std::optional(true) : std::nullopt,
                          link && m_ledger.entry(*link) ? link : std::nullopt};
    // Named in its entry before it exists, so that the file a kill leaves finds its cost.
    if (item.spending)
        updateRequest(*item.spending, [&](SpendingEntry &entry) { entry.file = item.file; });
    const QString path = library.filePath(item.file);
    writeMedia(path);
    if (m_afterMediaStored)
        m_afterMediaStored();

    Catalog updated = m_catalog;
    updated.backgrounds.prepend(item);
    if (endsJob)
        updated.pending.removeIf([&](const PendingVideo &job) { return job.id == *endsJob; });
    try {
        library.save(updated);
    } catch (...) {
        removeQuietly(path);
        throw;
    }
    commit(std::move(updated));

    if (superseded) {
        // Only a name that stays inside the folder is ever deleted.
        try {
            removeQuietly(filePath(*superseded));
        } catch (const MakerError &) {
        }
    }
    qCInfo(lcStudio).noquote() << "added" << item.file << (endsJob ? "finishing a video job" : "");
    return item;
}

LibraryStore::Trashed LibraryStore::removeItem(const Background &item)
{
    Trashed trashed{item, {}, {}};
    const auto at = std::find_if(m_catalog.backgrounds.cbegin(), m_catalog.backgrounds.cend(),
                                 [&](const Background &candidate) { return candidate.id == item.id; });
    for (auto after = at == m_catalog.backgrounds.cend() ? at : at + 1; after != m_catalog.backgrounds.cend(); ++after)
        trashed.following.append(after->id);
    commit(openLibrary().remove(item, m_catalog, &Library::moveToTrash, &trashed.trashedPath));
    qCDebug(lcStudio) << "removed" << item.file;
    return trashed;
}

QCoro::Task<LibraryStore::Restored> LibraryStore::restoreItems(QList<Trashed> deleted)
{
    const Library library = openLibrary();
    const QPointer<LibraryStore> self(this);
    struct Outcome
    {
        bool back = false;
        QString failure;
    };
    auto moving = runOnWorker(m_workers, [library, deleted] {
        QList<Outcome> outcomes;
        for (const Trashed &each : deleted) {
            Outcome outcome;
            try {
                Library::validateFilename(each.item.file);
                // An item that had no file comes back as it was, without one.
                outcome.back = each.trashedPath.isEmpty()
                    || Library::restoreFromTrash(each.trashedPath, library.filePath(each.item.file));
            } catch (...) {
                outcome.failure = describeCurrentException();
            }
            outcomes.append(outcome);
        }
        return outcomes;
    });
    const QList<Outcome> outcomes = co_await moving;
    if (!self)
        throw CancelledError();

    Restored restored;
    Catalog updated = m_catalog;
    QList<Background> movedBack;
    QSet<QUuid> present;
    for (const Background &item : std::as_const(updated.backgrounds))
        present.insert(item.id);
    // The last removed goes back first, so that each finds the followers it had still in place.
    for (qsizetype i = deleted.size() - 1; i >= 0; --i) {
        const Trashed &each = deleted.at(i);
        if (!outcomes.at(i).back) {
            restored.missing.prepend(each.item);
            if (!outcomes.at(i).failure.isEmpty())
                restored.failures.prepend(outcomes.at(i).failure);
            continue;
        }
        if (present.contains(each.item.id))
            continue;
        qsizetype place = updated.backgrounds.size();
        const auto follower = std::find_if(each.following.cbegin(), each.following.cend(),
                                           [&](const QUuid &id) { return present.contains(id); });
        if (follower != each.following.cend()) {
            place = std::find_if(updated.backgrounds.cbegin(), updated.backgrounds.cend(),
                                 [&](const Background &candidate) { return candidate.id == *follower; })
                - updated.backgrounds.cbegin();
        }
        updated.backgrounds.insert(place, each.item);
        present.insert(each.item.id);
        restored.back.prepend(each.item);
        if (!each.trashedPath.isEmpty())
            movedBack.append(each.item);
    }
    try {
        if (updated != m_catalog)
            library.save(updated);
    } catch (...) {
        // Not listed, the files would come back as recovered items: they go where they were.
        for (const Background &item : std::as_const(movedBack)) {
            try {
                (void)Library::moveToTrash(library.filePath(item.file));
            } catch (const Error &error) {
                qCWarning(lcStudio).noquote() << "a file brought back stays in the library:" << error.description();
            }
        }
        throw;
    }
    commit(std::move(updated));
    qCInfo(lcStudio) << "brought back" << restored.back.size() << "items from the Trash;" << restored.missing.size()
                     << "stayed out";
    co_return restored;
}

void LibraryStore::renameItem(const QUuid &id, const QString &title)
{
    Catalog updated = m_catalog;
    for (Background &item : updated.backgrounds) {
        if (item.id == id)
            item.title = title;
    }
    if (updated == m_catalog)
        return;
    openLibrary().save(updated);
    commit(std::move(updated));
}

void LibraryStore::addJob(const PendingVideo &job)
{
    Catalog updated = m_catalog;
    updated.pending.append(job);
    try {
        openLibrary().save(updated);
    } catch (...) {
        // It is paid for: kept in memory, it can still be finished, and the next save records it.
        commit(std::move(updated));
        throw;
    }
    commit(std::move(updated));
    qCInfo(lcStudio).noquote() << "recorded video job" << job.id;
}

void LibraryStore::cacheJobVideo(const QString &jobId, QByteArrayView video)
{
    commit(openLibrary().cacheVideo(jobId, video, m_catalog));
}

void LibraryStore::cacheJobVideoFile(const QString &jobId, const QString &staged)
{
    commit(openLibrary().cacheVideoFile(jobId, staged, m_catalog));
}

void LibraryStore::forgetJob(const QString &jobId)
{
    const Library &library = openLibrary();
    const PendingVideo *job = m_catalog.job(jobId);
    if (!job)
        return;
    const std::optional<QString> downloaded = job->downloadedFile;
    const std::optional<QUuid> spending = job->spending;
    Catalog updated = m_catalog;
    updated.pending.removeIf([&](const PendingVideo &candidate) { return candidate.id == jobId; });
    library.save(updated);
    commit(std::move(updated));
    qCInfo(lcStudio).noquote() << "forgot video job" << jobId;
    // Dropped while Google may still be making it: it may be billed all the same.
    if (spending)
        updateRequest(*spending, [](SpendingEntry &entry) {
            if (entry.state == SpendingEntry::State::Accepted)
                entry.state = SpendingEntry::State::Cancelled;
        });
    if (downloaded) {
        try {
            (void)Library::moveToTrash(filePath(*downloaded));
        } catch (const Error &error) {
            // The job is gone either way; a file left behind costs only space.
            qCWarning(lcStudio).noquote() << "the forgotten job's download stays:" << error.description();
        }
    }
}

QCoro::Task<LibraryStore::Turn> LibraryStore::turn(CancellationToken token)
{
    const QPointer<LibraryStore> self(this);
    if (m_turnHeld) {
        ++m_waiting;
        Q_EMIT turnChanged();
        const auto leave = [self] {
            if (self) {
                --self->m_waiting;
                Q_EMIT self->turnChanged();
            }
        };
        try {
            // Waiters wake in the order they came; a cancelled one notices within the interval.
            while (self && m_turnHeld && !token.isCancelled())
                co_await qCoro(this, &LibraryStore::turnReleased, 250ms);
        } catch (...) {
            leave();
            throw;
        }
        leave();
        throwIfGone(self);
        token.throwIfCancelled();
    }
    m_turnHeld = true;
    Q_EMIT turnChanged();
    co_return Turn(this);
}

void LibraryStore::release()
{
    m_turnHeld = false;
    Q_EMIT turnChanged();
    Q_EMIT turnReleased();
}
