#pragma once

#include "CancellationToken.h"
#include "UpdateFeed.h"
#include "UpdateServer.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class HttpSession;
class QThreadPool;
class UpdatePrompter;

/// @brief Learns of newer versions from the maker's update server and downloads the installer.
///
/// Lives on the main thread. `poll()` is the quiet scheduled check that only sets the
/// available version; `checkManual()` always ends in an alert. Nothing is persisted.
class UpdateCheck : public QObject
{
    Q_OBJECT
    /// True when a version newer than the running one is known; the update button shows then.
    Q_PROPERTY(bool updateAvailable READ isUpdateAvailable NOTIFY availableChanged)
    /// The newer version as the server sent it; empty when none is known.
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY availableChanged)
    /// True while an installer download runs; the update button then cancels it.
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY downloadingChanged)
    /// The share of the installer received, from 0 to 1; −1 while its size is unknown.
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(QString runningVersion READ runningVersion CONSTANT)

public:
    using Installer = UpdateFeed::Installer;
    using Latest = UpdateFeed::Latest;

    /// Exactly one of the two is present.
    struct Fetched
    {
        std::optional<Latest> latest;
        std::optional<QString> reason;
    };

    /// `runningVersion` is the application's version ("0" when empty). Without a `server` no
    /// request is ever made. `prompter` shows the alerts and must outlive this object.
    UpdateCheck(QString runningVersion, std::optional<UpdateServer> server, UpdatePrompter *prompter,
                QObject *parent = nullptr);
    ~UpdateCheck() override;

    [[nodiscard]] const std::optional<Latest> &available() const { return m_available; }
    [[nodiscard]] bool isUpdateAvailable() const { return m_available.has_value(); }
    [[nodiscard]] QString availableVersion() const;
    [[nodiscard]] bool isDownloading() const { return m_downloading; }
    [[nodiscard]] double downloadProgress() const { return m_downloadProgress; }
    [[nodiscard]] const QString &runningVersion() const { return m_runningVersion; }
    [[nodiscard]] const std::optional<UpdateServer> &server() const { return m_server; }
    /// For tests: the pool the download's flush and the clean-up run on.
    [[nodiscard]] QThreadPool *fileWorkers() const { return m_files; }

    /// Asks the server for the latest version; never throws.
    [[nodiscard]] QCoro::Task<Fetched> fetchLatest() const;
    /// The quiet check: sets or clears `available`, leaves it alone when the check fails.
    QCoro::Task<void> poll();
    /// The user's check: always ends in an alert, and offers a newer version.
    QCoro::Task<void> checkManual();
    /// Asks whether to download `latest`; downloads a trusted installer or opens the page.
    QCoro::Task<void> offer(Latest latest);

    /// Fire-and-forget forms for the menu, the timer and the update button.
    Q_INVOKABLE void startPoll();
    Q_INVOKABLE void startManualCheck();
    /// Offers the available version; does nothing when none is known.
    Q_INVOKABLE void offerAvailable();
    /// Stops the installer download the user no longer wants: its partial file goes and no
    /// alert follows. Does nothing when no transfer runs.
    Q_INVOKABLE void cancelDownload();

    /// The installer location in `folder`; tests replace the user's Downloads folder.
    void setDownloadFolder(QString folder) { m_downloadFolder = std::move(folder); }
    [[nodiscard]] QString downloadFolder() const;
    /// Tests shorten the installer download's overall deadline.
    void setDownloadDeadline(std::chrono::milliseconds deadline) { m_downloadDeadline = deadline; }

    /// Removes, on a worker thread, the partial installers that downloads ended by a kill left
    /// in the download folder.
    void removeStalePartialDownloads() const;
    /// Far above any installer; a longer download is abandoned rather than fill the disk.
    static constexpr qint64 largestInstaller = qint64(4) * 1024 * 1024 * 1024;
    /// The installer download fails after this long without any data.
    static constexpr std::chrono::milliseconds downloadSilence = std::chrono::seconds(60);
    /// The installer download fails after this long in all: the silence time-out alone lets
    /// a server that trickles a byte now and then hold it open for ever.
    static constexpr std::chrono::milliseconds downloadDeadline = std::chrono::hours(1);

Q_SIGNALS:
    void availableChanged();
    void downloadingChanged();
    void downloadProgressChanged();

private:
    void setAvailable(std::optional<Latest> latest);
    void setDownloading(bool downloading);
    void setDownloadProgress(double progress);
    QCoro::Task<void> download(Installer installer, QUrl page);

    QString m_runningVersion;
    std::optional<UpdateServer> m_server;
    UpdatePrompter *m_prompter;
    std::unique_ptr<HttpSession> m_session;
    std::optional<Latest> m_available;
    bool m_downloading = false;
    double m_downloadProgress = 0;
    QString m_downloadFolder;
    std::chrono::milliseconds m_downloadDeadline = downloadDeadline;
    /// The running download's: cancelled by the user or by this check's end.
    CancellationToken m_downloadCancel;
    /// The running download's partial file, removed at once when this check goes.
    QString m_staging;
    /// Flushes downloads and clears old partial files; waited for when this check goes.
    QThreadPool *m_files;
};
