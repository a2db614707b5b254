// Library actions that need no provider: removing, revealing, importing and exporting.
#include "Studio.h"

#include "AtomicFile.h"
#include "CoroutineGuard.h"
#include "DragOut.h"
#include "Error.h"
#include "FileManager.h"
#include "LegibilityAnalysis.h"
#include "StudioLog.h"
#include "MediaExport.h"
#include "PromptBuilder.h"
#include "StudioTexts.h"
#include "Text.h"
#include "VideoExport.h"
#include "WorkerThread.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QPointer>
#include <QUrl>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

void Studio::deleteItem(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    for (const Background &item : catalog().backgrounds) {
        if (item.id == uuid) {
            remove(Background(item));
            return;
        }
    }
}

void Studio::renameItem(const QString &id, const QString &title)
{
    const QString trimmed = firstGraphemes(title.trimmed(), StudioTexts::titleLength);
    if (trimmed.isEmpty()) {
        setError(StudioTexts::titleNeeded());
        return;
    }
    try {
        m_store->renameItem(QUuid::fromString(id), trimmed);
    } catch (...) {
        setError(describeCurrentException());
        return;
    }
    setStatus(StudioTexts::renamed());
}

QList<Background> Studio::itemsOf(const QStringList &ids) const
{
    QList<Background> items;
    for (const QString &id : ids) {
        const QUuid uuid = QUuid::fromString(id);
        for (const Background &item : catalog().backgrounds) {
            if (item.id == uuid) {
                items.append(item);
                break;
            }
        }
    }
    return items;
}

void Studio::deleteItems(const QStringList &ids)
{
    const QList<Background> items = itemsOf(ids);
    QList<LibraryStore::Trashed> deletion;
    for (const Background &item : items) {
        if (!removeOne(item, deletion))
            break; // refused or failed; what failed is in `error`
    }
    endDeletion(std::move(deletion));
}

QStringList Studio::dragUris(const QStringList &ids) const
{
    if (!m_store->isOpen())
        return {};
    QList<DragOut::Entry> entries;
    for (const Background &item : itemsOf(ids))
        entries.append({m_store->library()->filePath(item.file), item.exportFilename()});
    QStringList uris;
    for (const QUrl &url : DragOut::prepare(entries))
        uris.append(url.toString(QUrl::FullyEncoded));
    return uris;
}

void Studio::showItemsInFiles(const QStringList &ids)
{
    if (!m_store->isOpen())
        return;
    QStringList paths;
    for (const Background &item : itemsOf(ids))
        paths.append(m_store->library()->filePath(item.file));
    m_fileManager->showItems(paths);
}

void Studio::remove(const Background &item)
{
    QList<LibraryStore::Trashed> deletion;
    removeOne(item, deletion);
    endDeletion(std::move(deletion));
}

bool Studio::removeOne(const Background &item, QList<LibraryStore::Trashed> &deletion)
{
    // Work under way that reads the file keeps it open; the Trash takes it all the same.
    if (!m_store->isOpen())
        return false;
    const bool wasSelected = m_selection == item.id;
    if (wasSelected)
        releasePlayer();

    // Named while the file is still there: its measure goes with it.
    const QString measured = LegibilityAnalysis::cachePath(m_store->library()->filePath(item.file));
    const qsizetype before = catalog().backgrounds.size();
    try {
        deletion.append(m_store->removeItem(item));
        QFile::remove(measured);
    } catch (...) {
        if (wasSelected)
            select(item);
        setError(describeCurrentException());
        return false;
    }
    if (catalog().backgrounds.size() == before) {
        deletion.removeLast();
        return false;
    }
    if (wasSelected) {
        setSelection(std::nullopt);
        setPreviewSize({16, 9});
        if (!catalog().backgrounds.isEmpty())
            select(Background(catalog().backgrounds.first()));
    }
    return true;
}

void Studio::endDeletion(QList<LibraryStore::Trashed> deletion)
{
    if (deletion.isEmpty())
        return;
    // Only the last deletion can be undone.
    m_lastDeletion = std::move(deletion);
    const qsizetype removed = m_lastDeletion.size();
    setStatus(removed > 1 ? StudioTexts::severalMovedToTrash(int(removed)) : StudioTexts::movedToTrash());
    m_undoOffered = true;
    Q_EMIT undoChanged();
}

void Studio::undoDelete()
{
    if (m_lastDeletion.isEmpty() || !m_store->isOpen())
        return;
    [[maybe_unused]] auto undoing = restoreDeletion(std::exchange(m_lastDeletion, {}));
    m_undoOffered = false;
    Q_EMIT undoChanged();
}

QCoro::Task<void> Studio::restoreDeletion(QList<LibraryStore::Trashed> deletion)
{
    const QPointer<Studio> self(this);
    LibraryStore::Restored restored;
    try {
        auto restoring = m_store->restoreItems(std::move(deletion));
        restored = co_await std::move(restoring);
    } catch (const CancelledError &) {
        co_return;
    } catch (...) {
        if (self)
            setError(describeCurrentException());
        co_return;
    }
    if (!self || m_ending)
        co_return;
    if (!restored.back.isEmpty()) {
        select(restored.back.first());
        setStatus(restored.back.size() > 1 ? StudioTexts::severalBroughtBack(int(restored.back.size()))
                                           : StudioTexts::broughtBack());
    }
    if (restored.missing.size() == 1 && restored.failures.isEmpty()) {
        setError(StudioTexts::trashNoLongerHolds(restored.missing.first().title));
    } else if (!restored.missing.isEmpty() && restored.failures.isEmpty()) {
        setError(StudioTexts::trashNoLongerHoldsSeveral(int(restored.missing.size())));
    } else if (!restored.failures.isEmpty()) {
        setError(restored.failures.first());
    }
}

void Studio::reveal()
{
    const auto item = selected();
    if (!item || !m_store->isOpen())
        return;
    m_fileManager->showItems({m_store->library()->filePath(item->file)});
}

QStringList Studio::importedMovieSuffixes()
{
    return {QStringLiteral("mp4"), QStringLiteral("mov")};
}

void Studio::importMedia(const QUrl &file)
{
    importFiles({file});
}

void Studio::importFiles(const QList<QUrl> &files)
{
    QStringList paths;
    for (const QUrl &file : files) {
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    }
    if (paths.isEmpty() || !m_store->isOpen())
        return;
    run([this, paths](CancellationToken token) -> QCoro::Task<void> {
        const QPointer<Studio> self(this);
        // A drop during other local work is imported once that work ends.
        auto waiting = localTurn(token);
        [[maybe_unused]] const LibraryStore::Turn turn = co_await std::move(waiting);
        throwIfGone(self);
        QStringList failures;
        for (const QString &path : paths) {
            setStatus(StudioTexts::importing());
            std::optional<QString> failure;
            try {
                auto importing = importOne(path, token);
                co_await std::move(importing);
            } catch (...) {
                // One file, one sentence; of several, each failure names its file and the rest go on.
                if (paths.size() == 1 || token.isCancelled())
                    throw;
                failure = QFileInfo(path).fileName() + QStringLiteral(": ") + describeCurrentException();
            }
            throwIfGone(self);
            if (failure)
                failures.append(*failure);
            else
                setStatus(StudioTexts::savedToLibrary());
        }
        if (!failures.isEmpty())
            throw MakerError(failures.join(u'\n'));
    });
}

QCoro::Task<void> Studio::importOne(QString path, CancellationToken token)
{
    const QPointer<Studio> self(this);
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const QString title = info.completeBaseName();
    const QString prompt = PromptBuilder::importedPrompt;
    if (importedMovieSuffixes().contains(suffix)) {
        // Streamed: a long video is never held in memory whole.
        const QString silent = m_store->newWorkFile(mediaSuffix(true));
        auto adding = addWrittenMovie(VideoExport::silentMP4(m_workers, MediaFiles{path, silent}, token), silent, title,
                                      prompt, false, token);
        co_await std::move(adding);
        co_return;
    }
    auto conversion = runOnWorker(
        m_workers, [path] { return MediaExport::png(readWholeFile(path, MediaExport::PictureFileLimit)); });
    const QByteArray png = co_await conversion;
    throwIfGone(self);
    add(png, title, prompt, false, false);
}
