#pragma once

#include "CancellationToken.h"
#include "Library.h"
#include "LibraryLock.h"
#include "PriceTable.h"
#include "Records.h"
#include "SpendingLedger.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <optional>

class QThreadPool;

/// @brief The open library: its lock, its catalog and its folder.
///
/// The only way anything adds, changes or removes an item or a video job. Every change runs
/// on the main thread, one after the other, and is saved whole and atomically before the
/// catalog in memory takes it; a change that cannot be saved throws and changes nothing.
/// Local work that must not overlap (blends, imports, loops) takes turns through `turn`.
class LibraryStore : public QObject
{
    Q_OBJECT
    /// Local work holds the turn; `waiting` more wait for it.
    Q_PROPERTY(bool working READ working NOTIFY turnChanged)
    Q_PROPERTY(int waiting READ waiting NOTIFY turnChanged)

public:
    /// What the media of a new item is written with: the path it must end up at.
    using WriteMedia = std::function<void(const QString &path)>;

    /// While held, no other local work runs; dropping it lets the next one go.
    class Turn
    {
    public:
        Turn() = default;
        explicit Turn(LibraryStore *store)
            : m_store(store)
        {
        }
        Turn(Turn &&other) noexcept
            : m_store(std::exchange(other.m_store, nullptr))
        {
        }
        Turn &operator=(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn();

    private:
        QPointer<LibraryStore> m_store;
    };

    explicit LibraryStore(QObject *parent = nullptr);
    ~LibraryStore() override;

    /// What opening found to repair.
    struct Opened
    {
        /// Jobs an earlier version left for another video service, now dropped.
        int droppedJobs = 0;
        /// Why a repair could not be saved; the library is open all the same.
        std::optional<QString> repairFailure;
        /// A paid still was on its way when the program was last ended.
        bool stillInterrupted = false;
        /// Why the spending ledger could not be read; it was set aside under `damagedLedger`
        /// and a new one begun.
        std::optional<QString> ledgerFailure;
        QString damagedLedger;
    };

    /// Locks, cleans, loads and repairs the library at `root` (the default folder when none).
    /// Throws and stays closed when the library cannot be opened.
    Opened open(const std::optional<QString> &root);

    [[nodiscard]] bool isOpen() const { return m_library.has_value(); }
    [[nodiscard]] const std::optional<Library> &library() const { return m_library; }
    [[nodiscard]] const Catalog &catalog() const { return m_catalog; }
    [[nodiscard]] QString root() const { return m_library ? m_library->root() : QString(); }
    /// The path of the library file `name`, which must be one an item may have.
    [[nodiscard]] QString filePath(const QString &name) const;
    /// The library's file and picture work, stopped and waited for when the store ends.
    [[nodiscard]] QThreadPool *workers() const { return m_workers; }

    /// Throws, off the GUI thread, when the library cannot take `bytes` more.
    QCoro::Task<void> ensureRoom(qint64 bytes);
    /// A fresh path in the library's work folder, on its file system.
    [[nodiscard]] QString newWorkFile(const QString &suffix) const;

    /// Stores a new item at the front; `endsJob` names the job it finishes, which goes with
    /// the same save, and whose downloaded file is then deleted. The item links to the ledger
    /// entry `spending`, or to its job's. Returns the new item.
    Background addItem(const WriteMedia &writeMedia, const QString &title, const QString &prompt, bool moving,
                       bool looped, const std::optional<QString> &endsJob = std::nullopt,
                       const std::optional<QUuid> &spending = std::nullopt);
    /// An item a deletion moved to the Trash, with what it takes to put it back in its place.
    struct Trashed
    {
        Background item;
        /// Where the Trash keeps its file; empty when it had none.
        QString trashedPath;
        /// The items that came after it, in order, when it was removed.
        QList<QUuid> following;
    };
    /// What bringing deleted items back came to.
    struct Restored
    {
        QList<Background> back;
        /// Those whose file the Trash no longer holds, or could not give back (with why).
        QList<Background> missing;
        QStringList failures;
    };

    /// Removes an item and moves its file to the Trash; returns what undoing it takes.
    Trashed removeItem(const Background &item);
    /// Brings the items of `deleted` (in the order they were removed) back from the Trash into
    /// their places, each before the first of its followers still there; the files move off the
    /// GUI thread. Those the Trash no longer holds stay out; the others come back all the same.
    QCoro::Task<Restored> restoreItems(QList<Trashed> deleted);
    /// Gives the item `id` the title `title`; its file stays as it is.
    void renameItem(const QUuid &id, const QString &title);
    /// Records a job Google accepted, before anything waits on it.
    void addJob(const PendingVideo &job);
    /// Keeps the job's finished video, from memory or from a file of `stagingPath`.
    void cacheJobVideo(const QString &jobId, QByteArrayView video);
    void cacheJobVideoFile(const QString &jobId, const QString &staged);
    [[nodiscard]] QString stagingPath() const;
    /// Drops a job; its downloaded video, if any, goes to the Trash.
    void forgetJob(const QString &jobId);

    /// Every paid request recorded, oldest first.
    [[nodiscard]] const SpendingLedger &ledger() const { return m_ledger; }
    /// Records a paid request as it is sent, costed as an estimate, and returns its id; saved
    /// before it returns. Throws when it cannot be saved, and the request must then not be sent.
    QUuid recordRequest(SpendingEntry entry);
    /// Changes the entry `id`, costs it again and saves. A paid result must not be lost over its
    /// record: a failure to save is logged, and the change is saved with the next one.
    void updateRequest(const QUuid &id, const std::function<void(SpendingEntry &)> &change);
    /// Completes the entry of the job `jobId` with Google's answer: its usage, and whether it failed.
    void settleJobRequest(const QString &jobId, const std::optional<QList<TokenCount>> &usage, bool failed);
    /// The prices entries are costed at; only tests set their own.
    void setPrices(QList<PriceTable::Row> prices) { m_prices = std::move(prices); }
    [[nodiscard]] const QList<PriceTable::Row> &prices() const { return m_prices; }
    /// Only tests set it: runs after each save of the ledger, with the entry just saved.
    void setAfterRequestSaved(std::function<void(const SpendingEntry &)> hook)
    {
        m_afterRequestSaved = std::move(hook);
    }

    /// Waits until no other local work holds the turn, then takes it; ends with the
    /// cancellation when `token` is cancelled first.
    QCoro::Task<Turn> turn(CancellationToken token);
    [[nodiscard]] bool working() const { return m_turnHeld; }
    [[nodiscard]] int waiting() const { return m_waiting; }

    /// A media file that no item names is shown again only when it decodes, within the bounds
    /// of an import or a download.
    [[nodiscard]] static bool isOwnMedia(const QString &path, bool moving);

    /// Only tests set it: runs between storing a new item's media file and saving the catalog.
    void setAfterMediaStored(std::function<void()> hook) { m_afterMediaStored = std::move(hook); }

Q_SIGNALS:
    /// The catalog changed: items, jobs or both.
    void changed();
    /// The spending ledger changed.
    void spendingChanged();
    void turnChanged();
    /// Local work gave the turn back.
    void turnReleased();

private:
    [[nodiscard]] const Library &openLibrary() const;
    void commit(Catalog catalog);
    void release();
    [[nodiscard]] QString ledgerPath() const;
    /// Opens the ledger: a damaged one is set aside, entries a kill left unanswered are told so,
    /// and recovered items find their entries. Returns `catalog` with those links.
    Catalog openLedger(Catalog catalog, Opened &opened);
    void saveLedger(SpendingLedger ledger, const QUuid &changed);

    std::optional<LibraryLock> m_lock;
    std::optional<Library> m_library;
    Catalog m_catalog;
    QThreadPool *m_workers;
    bool m_turnHeld = false;
    int m_waiting = 0;
    std::function<void()> m_afterMediaStored;
    SpendingLedger m_ledger;
    /// False while a damaged ledger could not be set aside: writing one would replace it.
    bool m_ledgerReadable = true;
    QList<PriceTable::Row> m_prices = PriceTable::rows();
    std::function<void(const SpendingEntry &)> m_afterRequestSaved;
};
