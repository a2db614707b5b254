#pragma once

#include "CancellationToken.h"
#include "Records.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ExportChoices;
class FileManager;
class LibraryStore;
class LogoSettings;
class QThreadPool;
class WorkProgress;

/// @brief Exports of library items to files the user chose: noting what to export as the panel
/// opens, writing it, cancelling, and showing what was written.
///
/// One export runs at a time, beside any other work. The studio keeps `shade` at the
/// composer's, which the preview shows; it is kept as an export draws it.
class Exports : public QObject
{
    Q_OBJECT
    /// The darkening drawn over every export, as `MediaExport::shadeOpacity` makes of what was set.
    Q_PROPERTY(double shade READ shade WRITE setShade NOTIFY shadeChanged)
    /// An export is under way; it can be cancelled.
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    /// The last export's files can be shown in the file manager.
    Q_PROPERTY(bool canShow READ canShow NOTIFY filesChanged)

public:
    /// The selected item, when one is.
    using Selected = std::function<std::optional<Background>()>;
    /// The library items of `ids` that exist, in that order.
    using ItemsOf = std::function<QList<Background>(const QStringList &ids)>;

    Exports(LibraryStore *store, LogoSettings *logo, ExportChoices *choices, FileManager *fileManager,
            WorkProgress *progress, Selected selected, ItemsOf itemsOf, QObject *parent = nullptr);
    ~Exports() override;

    [[nodiscard]] double shade() const { return m_shade; }
    void setShade(double shade);
    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] bool canShow() const { return !m_files.isEmpty(); }
    /// The files the last export wrote; empty once other work has been reported since.
    [[nodiscard]] const QStringList &files() const { return m_files; }
    /// Forgets the last export's files, once the status line no longer reports it.
    void forgetFiles();

    /// The press of Export on the items `ids` the strip shows marked: several go into a folder,
    /// one into a file. Notes them, then asks the views for the panel with `folderAsked` or
    /// `fileAsked`; asks nothing when no export can start.
    Q_INVOKABLE void ask(const QStringList &ids);
    /// Notes the selected item, the overlay logo and the shade as the save panel opens;
    /// returns the suggested file name, or an empty text when no export can start.
    Q_INVOKABLE QString begin();
    /// Exports what `begin` noted to `target`.
    Q_INVOKABLE void finish(const QUrl &target);
    /// As `begin`, for the items `ids`, each exported under its own name into a folder chosen
    /// next; returns whether an export can start.
    Q_INVOKABLE bool beginItems(const QStringList &ids);
    /// Exports the noted items into `folder`; a name already there gets a number, never replaced.
    Q_INVOKABLE void finishToFolder(const QUrl &folder);
    /// Stops the export under way; the file being written is removed, the chosen one left as it was.
    Q_INVOKABLE void cancel();
    /// Shows the last export's files in the file manager.
    Q_INVOKABLE void show();
    /// Stops the export under way and waits until its file is taken away, so that a quit leaves
    /// nothing half written.
    void stop();

Q_SIGNALS:
    void shadeChanged();
    void runningChanged();
    void filesChanged();
    /// The save panel is wanted for one item, suggesting `name`; `suffix` has no dot.
    void fileAsked(const QString &name, bool moving, const QString &suffix);
    /// The folder panel is wanted for `count` items.
    void folderAsked(int count, bool moving);
    /// What the status line says of the export.
    void reported(const QString &status);
    void failed(const QString &problem);

private:
    struct Request;

    [[nodiscard]] std::shared_ptr<Request> request(const QList<Background> &items);
    /// Starts the noted export into `targets`, unless one runs.
    void start(QStringList targets);
    QCoro::Task<void> run(QStringList targets);
    void setRunning(bool running);

    LibraryStore *m_store;
    LogoSettings *m_logo;
    ExportChoices *m_choices;
    FileManager *m_fileManager;
    WorkProgress *m_progress;
    QThreadPool *m_workers;
    Selected m_selected;
    ItemsOf m_itemsOf;
    double m_shade = 0;
    bool m_running = false;
    QStringList m_files;
    /// What was noted when the panel opened.
    std::shared_ptr<Request> m_request;
    /// The export under way, stopped and waited for when the studio ends.
    CancellationToken m_cancel;
    QFuture<void> m_writing;
};
