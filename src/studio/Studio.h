#pragma once

#include "CancellationToken.h"
#include "Endpoints.h"
#include "Library.h"
#include "LibraryStore.h"
#include "Records.h"
#include "StillSize.h"

#include <QFuture>
#include <QObject>
#include <QSizeF>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiKeys;
class BackgroundListModel;
class ComposerSettings;
class ExportChoices;
class Exports;
class FileManager;
class KeyStoreBackend;
class LogoSettings;
class QThreadPool;
class VideoJobs;
class WorkProgress;
class LoopingPlayer;
class Spending;
class VeoClient;


/// Room a library must have before a paid still of `size` is asked for: the largest PNG it can
/// be (stored RGBA rows and their filter bytes) and a margin.
constexpr qint64 stillRoomOf(QSize size)
{
    return qint64(size.width() * 4 + 1) * size.height() + 1024 * 1024;
}

/// @brief The application model: the selection and the workflows; its parts (the open
/// library, the video jobs, the keys, the logo settings, the progress) are objects of their own.
///
/// Lives on the main thread for the whole process; the views read its properties and call
/// its operations. Every change of the catalog goes through the library part, which saves it.
class Studio : public QObject
{
    Q_OBJECT
    Q_PROPERTY(BackgroundListModel *backgrounds READ backgrounds CONSTANT)
    Q_PROPERTY(QString selection READ selectionText NOTIFY selectionChanged)
    /// Work on this computer or a still is under way.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// A press of Generate or Animate is on its way; another waits until it is.
    Q_PROPERTY(bool generating READ generating NOTIFY generatingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QSizeF previewSize READ previewSize NOTIFY previewSizeChanged)
    /// A still has been asked of OpenAI, and so paid for, but is not yet in the library: quitting
    /// now would lose it.
    Q_PROPERTY(bool paidStillInFlight READ paidStillInFlight NOTIFY paidStillInFlightChanged)
    /// The looping player of the selected moving item (a `LoopingPlayer`), or null.
    Q_PROPERTY(QObject *player READ player NOTIFY playerChanged)
    Q_PROPERTY(QVariantMap selectedItem READ selectedItem NOTIFY selectedItemChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY catalogChanged)
    /// The last deletion can be undone: its items come back from the Trash.
    Q_PROPERTY(bool canUndoDelete READ canUndoDelete NOTIFY undoChanged)
    /// The status line reports that deletion, and offers to undo it.
    Q_PROPERTY(bool undoOffered READ undoOffered NOTIFY undoChanged)
    Q_MOC_INCLUDE("ApiKeys.h")
    Q_MOC_INCLUDE("ExportChoices.h")
    Q_MOC_INCLUDE("Exports.h")
    Q_MOC_INCLUDE("LogoSettings.h")
    Q_MOC_INCLUDE("ComposerSettings.h")
    Q_MOC_INCLUDE("VideoJobs.h")
    Q_MOC_INCLUDE("WorkProgress.h")
    Q_MOC_INCLUDE("Spending.h")
    Q_PROPERTY(ApiKeys *keys READ keys CONSTANT)
    /// What Generate and Animate make: scene, style, format, quality, length and size.
    Q_PROPERTY(ComposerSettings *composer READ composer CONSTANT)
    Q_PROPERTY(LogoSettings *logo READ logo CONSTANT)
    /// The export's size, repeat and codec.
    Q_PROPERTY(ExportChoices *exportChoices READ exportChoices CONSTANT)
    /// Exports of the library's items, and the last one's files.
    Q_PROPERTY(Exports *exports READ exports CONSTANT)
    Q_PROPERTY(LibraryStore *library READ store CONSTANT)
    Q_PROPERTY(VideoJobs *videoJobs READ videoJobs CONSTANT)
    /// How far the measured long step (blending, exporting, downloading) is.
    Q_PROPERTY(WorkProgress *progress READ progress CONSTANT)
    /// What the paid requests cost, and the monthly limit.
    Q_PROPERTY(Spending *spending READ spending CONSTANT)

public:
    /// Tells whether a key is stored for a key-store service, or throws.
    using KeyPresence = std::function<bool(const QString &service)>;
    /// One workflow; it ends by returning, throwing, or seeing its token cancelled.
    using Operation = std::function<QCoro::Task<void>(CancellationToken)>;

    /// `keys` is where keys are read and stored; the Secret Service unless a test passes its own.
    Studio(const std::optional<QString> &libraryRoot, KeyPresence keyPresence, KeyStoreBackend *keys = nullptr,
           QObject *parent = nullptr);
    ~Studio() override;

    // State
    [[nodiscard]] const Catalog &catalog() const { return m_store->catalog(); }
    [[nodiscard]] BackgroundListModel *backgrounds() const { return m_backgrounds; }
    [[nodiscard]] const std::optional<QUuid> &selection() const { return m_selection; }
    [[nodiscard]] QString selectionText() const;
    [[nodiscard]] std::optional<Background> selected() const;
    [[nodiscard]] bool busy() const { return m_running > 0 || exportRunning(); }
    [[nodiscard]] bool generating() const { return m_generating; }
    [[nodiscard]] const QString &status() const { return m_status; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] ApiKeys *keys() const { return m_keys; }
    [[nodiscard]] ComposerSettings *composer() const { return m_composer; }
    [[nodiscard]] LogoSettings *logo() const { return m_logo; }
    [[nodiscard]] ExportChoices *exportChoices() const { return m_exportChoices; }
    [[nodiscard]] Exports *exports() const { return m_exports; }
    [[nodiscard]] LibraryStore *store() const { return m_store; }
    [[nodiscard]] VideoJobs *videoJobs() const { return m_videoJobs; }
    [[nodiscard]] QSizeF previewSize() const { return m_previewSize; }
    [[nodiscard]] bool paidStillInFlight() const { return m_paidStillInFlight; }
    /// Room before a paid standard still.
    static constexpr qint64 stillRoom = stillRoomOf(stillSize);
    /// Room before a paid video job: its download, the loop made of it and a margin.
    static constexpr qint64 videoRoom = qint64(512) * 1024 * 1024;
    /// Where a paid still that the library could not take is written instead; tests set their own.
    void setRecoveryFolder(QString folder) { m_recoveryFolder = std::move(folder); }
    [[nodiscard]] QString recoveryFolder() const;
    /// The title of an item made for a media file that no item named.
    [[nodiscard]] static QString recoveredTitle();
    /// Only tests set it: runs between storing a new item's media file and saving the catalog.
    void setAfterMediaStored(std::function<void()> hook) { m_store->setAfterMediaStored(std::move(hook)); }
    [[nodiscard]] QObject *player() const;
    [[nodiscard]] WorkProgress *progress() const { return m_progress; }
    [[nodiscard]] Spending *spending() const { return m_spending; }
    /// The longest wait without any transfer for the provider requests; zero keeps the
    /// clients' own. Only tests change it.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    [[nodiscard]] const std::optional<Library> &library() const { return m_store->library(); }
    /// The provider addresses; the process environment's unless a test sets its own.
    void setEndpoints(Endpoints endpoints) { m_endpoints = std::move(endpoints); }
    /// True exactly while an operation started by `run` is under way.
    [[nodiscard]] bool hasTask() const { return m_running > 0; }
    /// The selected item with the model's role names as keys; empty when none.
    [[nodiscard]] QVariantMap selectedItem() const;
    [[nodiscard]] int itemCount() const { return static_cast<int>(catalog().backgrounds.size()); }
    [[nodiscard]] QString libraryRoot() const { return m_store->root(); }
    [[nodiscard]] bool canUndoDelete() const { return !m_lastDeletion.isEmpty(); }
    [[nodiscard]] bool undoOffered() const { return m_undoOffered && canUndoDelete(); }
    [[nodiscard]] FileManager *fileManager() const { return m_fileManager; }

    // Operations
    void select(const Background &item);
    Q_INVOKABLE void selectId(const QString &id);
    Q_INVOKABLE void clearError() { setError(std::nullopt); }

    // Workflows called by the views. Panels are shown by the views, which pass the chosen
    // location; the studio checks its own state again when the location arrives.
    /// The press of Generate: makes what the composer's choices describe.
    Q_INVOKABLE void generate();
    /// `stillSize` as `OpenAIClient::stillSizes` names it; empty is the standard size.
    void generate(const QString &scene, const QString &style, bool moving, const QString &quality,
                  const QString &seconds, const QString &resolution, bool worship,
                  const QString &stillSize = QString());
    /// The press of "Animate library image": animates the selected still with the composer's
    /// style, length and resolution.
    Q_INVOKABLE void animateSelected();
    void animateSelected(const QString &style, const QString &seconds, const QString &resolution, bool worship);
    Q_INVOKABLE void makeSelectedLoop();
    /// Selects the item `id` and loops it, as Make loop on its tile does.
    Q_INVOKABLE void makeLoop(const QString &id);
    Q_INVOKABLE void importMedia(const QUrl &file);
    /// Imports each of `files` in turn as one operation, as files dropped on the window; it
    /// waits for its turn when other local work runs.
    Q_INVOKABLE void importFiles(const QList<QUrl> &files);
    /// The extensions, in lower case, of the files `importMedia` takes as movies; others are pictures.
    [[nodiscard]] static QStringList importedMovieSuffixes();
    Q_INVOKABLE void deleteItem(const QString &id);
    /// Gives an item a new title, as long as a generated one may be; its file is not renamed.
    Q_INVOKABLE void renameItem(const QString &id, const QString &title);
    /// Removes each of the items `ids`, in turn, until one fails.
    Q_INVOKABLE void deleteItems(const QStringList &ids);
    /// Brings the items of the last deletion back from the Trash, in their places; those the
    /// Trash no longer holds are named in `error`.
    Q_INVOKABLE void undoDelete();
    /// The files a drag of the items `ids` offers, as URIs, each named by its item's title.
    Q_INVOKABLE QStringList dragUris(const QStringList &ids) const;
    /// Shows the files of the items `ids` in the file manager, selected.
    Q_INVOKABLE void showItemsInFiles(const QStringList &ids);
    Q_INVOKABLE void reveal();
    /// Starts `operation` beside any other; `doneText` is the status once it succeeds. Ignored
    /// without a library.
    void run(Operation operation, QString doneText = {});
    /// Removes an item, moving its file to the Trash.
    void remove(const Background &item);
    /// Stores a finished picture or video as a new item at the front and selects it; it links
    /// to the ledger entry `spending` of the paid request that made it.
    void add(QByteArrayView media, const QString &title, const QString &prompt, bool moving, bool looped,
             const std::optional<QUuid> &spending = std::nullopt);
    /// As `add`, moving a finished file of the library folder into place, so that large videos
    /// are never read whole into memory.
    void addFinishedFile(const QString &finishedPath, const QString &title, const QString &prompt, bool moving,
                         bool looped);

Q_SIGNALS:
    void catalogChanged();
    void generatingChanged();
    /// A moving background was finished (`itemId`) or failed (`failure`) in the background.
    void videoEnded(const QString &title, const QString &itemId, const QString &failure);
    void selectedItemChanged();
    void selectionChanged();
    void busyChanged();
    void statusChanged();
    void errorChanged();
    void previewSizeChanged();
    void paidStillInFlightChanged();
    void playerChanged();
    void progressChanged();
    void undoChanged();

private:
    /// Shows the library part's change.
    void showCatalog();
    void setSelection(std::optional<QUuid> selection);
    void setRunning(int running);
    void setGenerating(bool generating);
    void setStatus(QString status);
    void setError(std::optional<QString> error);
    void setPreviewSize(QSizeF size);
    [[nodiscard]] bool exportRunning() const;
    void setPaidStillInFlight(bool inFlight);
    /// Waits for the turn of local work, saying so while it waits.
    QCoro::Task<LibraryStore::Turn> localTurn(CancellationToken token);
    /// Tells what became of the video jobs.
    void followJobs();
    /// Stops and drops the preview player, so that the selected file is no longer in use.
    void releasePlayer();
    void start(const std::optional<QString> &libraryRoot, const KeyPresence &keyPresence);
    /// Locks, cleans, loads and repairs the library; leaves it closed and says why on failure.
    void openLibrary(const std::optional<QString> &libraryRoot);
    QCoro::Task<void> runOperation(Operation operation, CancellationToken token, QString doneText);
    /// Runs a paid press as an operation; one press at a time.
    void press(Operation operation, QString doneText = {});
    [[nodiscard]] QList<Background> itemsOf(const QStringList &ids) const;
    /// Removes one item of a deletion, noting it in `deletion`; false when it stays.
    bool removeOne(const Background &item, QList<LibraryStore::Trashed> &deletion);
    /// Reports a deletion and keeps it for undoing.
    void endDeletion(QList<LibraryStore::Trashed> deletion);
    QCoro::Task<void> restoreDeletion(QList<LibraryStore::Trashed> deletion);
    /// Converts one file and adds it as an item.
    QCoro::Task<void> importOne(QString path, CancellationToken token);
    /// The key stored for `service`; throws `missingMessage` when there is none.
    QCoro::Task<QString> storedKey(QString service, QString missingMessage);
    /// Makes a still with OpenAI and adds it as an item; returns its PNG.
    QCoro::Task<QByteArray> createStill(QString key, QString prompt, QString quality, QString stillSize,
                                        std::optional<QByteArray> reference, QString title, CancellationToken token);
    void generateMotion(QString prompt, QString title, QString quality, QString seconds, QString resolution,
                        std::optional<QByteArray> reference);
    /// The client of a press for a new video job, its key read once; throws when no further
    /// job may be submitted or no key is stored.
    QCoro::Task<std::shared_ptr<const VeoClient>> videoPressClient();
    /// Submits a video job with a client that has the key read for this press.
    QCoro::Task<void> submitVideo(std::shared_ptr<const VeoClient> client, QString prompt, QString title,
                                  QString seconds, QString resolution, std::optional<QByteArray> image,
                                  CancellationToken token);
    /// A Google client with the stored key and a fresh session; throws when there is no key.
    QCoro::Task<VeoClient> videoClient();
    /// Awaits `writing`, which writes a movie to `written` in the library folder, then adds that
    /// file as a moving item; the file never outlives a failure.
    QCoro::Task<void> addWrittenMovie(QFuture<void> writing, QString written, QString title, QString prompt,
                                      bool looped, CancellationToken token);
    /// Starts counting a measured step; the returned function may be called from any thread.
    std::function<void(qint64, qint64)> beginProgress();
    void endProgress();
    void addWith(const LibraryStore::WriteMedia &writeMedia, const QString &title, const QString &prompt, bool moving,
                 bool looped, const std::optional<QUuid> &spending = std::nullopt);
    /// Shows each item's cost as the ledger has it now.
    void showCosts();
    /// Starts a press of Animate on the selected still, once the monthly limit let it.
    void startAnimation(QString style, QString seconds, QString resolution, bool worship);
    /// Starts a press of Generate, once the monthly limit let it.
    void startGenerate(QString scene, QString style, bool moving, QString quality, QString stillSize, QString seconds,
                       QString resolution, bool worship);

    LibraryStore *m_store;
    BackgroundListModel *m_backgrounds;
    std::optional<QUuid> m_selection;
    /// Operations under way, and their tokens, so that the studio's end stops them.
    int m_running = 0;
    QList<CancellationToken> m_tasks;
    bool m_generating = false;
    /// Why the library could not be opened, when it could not.
    std::optional<QString> m_openFailure;
    QString m_status;
    std::optional<QString> m_error;
    QSizeF m_previewSize{16, 9};
    ApiKeys *m_keys;
    ComposerSettings *m_composer;
    LogoSettings *m_logo;
    ExportChoices *m_exportChoices;
    Exports *m_exports = nullptr;
    VideoJobs *m_videoJobs;
    Endpoints m_endpoints = Endpoints::fromEnvironment();
    bool m_paidStillInFlight = false;
    /// Set as the destructor starts: nothing is published any more.
    bool m_ending = false;
    QString m_recoveryFolder;
    /// The last deletion, in the order its items were removed, until the next one.
    QList<LibraryStore::Trashed> m_lastDeletion;
    bool m_undoOffered = false;
    FileManager *m_fileManager;
    LoopingPlayer *m_player = nullptr;
    std::chrono::milliseconds m_requestTimeout{0};
    /// The library part's file and picture work, stopped and waited for when it ends.
    QThreadPool *m_workers;

    WorkProgress *m_progress;
    Spending *m_spending;
};
