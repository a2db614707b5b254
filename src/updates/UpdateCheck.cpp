#include "UpdateCheck.h"

#include "ApplicationId.h"
#include "AtomicFile.h"
#include "Error.h"
#include "HttpSession.h"
#include "InstallerFiles.h"
#include "RedirectGuard.h"
#include "UpdatePrompter.h"
#include "UpdatesLog.h"
#include "WorkerThread.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroFuture>


using namespace std::chrono_literals;

namespace {

const QString appName = QString::fromLatin1(AppInfo::applicationName);
const QString unexpectedDownloadResponse = QStringLiteral("Unexpected response from the download server.");

QString durationText(std::chrono::milliseconds duration)
{
    const auto count = [](qint64 number, QLatin1StringView unit) {
        return QStringLiteral("%1 %2%3").arg(number).arg(unit, number == 1 ? QString() : QStringLiteral("s"));
    };
    if (duration >= 1h && duration % 1h == 0ms)
        return count(duration / 1h, QLatin1StringView("hour"));
    if (duration >= 1min && duration % 1min == 0ms)
        return count(duration / 1min, QLatin1StringView("minute"));
    return count(std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(duration).count()),
                 QLatin1StringView("second"));
}

QString unexpectedReply(const QByteArray &body)
{
    return QStringLiteral("unexpected reply: ") + QString::fromUtf8(body.left(200));
}

QByteArray userAgent(const QString &runningVersion)
{
    return (QStringLiteral("Velumen/") + runningVersion + QStringLiteral(" (Linux; ") + UpdateServer::architecture()
            + u')')
        .toUtf8();
}

/// Fetches the installer into `staging` and saves it in `folder`; returns the saved path.
/// Holds its own copies of everything, so it may outlive the check that started it (and its
/// pool, `files`: then it is cancelled).
/// Throws `CancelledError` when `cancel` is cancelled, and an `Error` past `deadline`.
QCoro::Task<QString> fetchInstaller(HttpSession session, UpdateServer server, UpdateCheck::Installer installer,
                                    QString folder, QString staging, QByteArray agent,
                                    std::function<void(qint64, qint64)> progress, CancellationToken cancel,
                                    std::chrono::milliseconds deadline, QPointer<QThreadPool> files)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw Error(QStringLiteral("%1: %2").arg(folder, qt_error_string(EACCES)));
    // The name is already plain; this is the last line of defence before it meets the disk.
    const QString name = InstallerFiles::isSafeName(installer.filename) ? installer.filename
                                                                        : InstallerFiles::defaultInstallerName;

    // Ended by the user's cancellation or by the deadline, which alone is a failure to report.
    const CancellationToken transfer;
    bool expired = false;
    QObject context;
    cancel.onCancel(&context, [transfer] { transfer.cancel(); });
    QTimer::singleShot(deadline, &context, [transfer, &expired] {
        expired = true;
        transfer.cancel();
    });

    HttpRequest request;
    request.url = installer.url;
    request.timeout = UpdateCheck::downloadSilence;
    request.setHeader("User-Agent", agent);
    request.bodyFile = staging;
    request.largestBody = UpdateCheck::largestInstaller;
    request.progress = std::move(progress);
    try {
        auto pending = session.send(std::move(request), RedirectGuard(server), transfer);
        const HttpResponse response = co_await std::move(pending);
        if (!server.isTrusted(response.url) || response.status != 200)
            throw MakerError(unexpectedDownloadResponse);
        // Flushing a large installer to disk can take seconds; the window must not wait for it.
        if (!files)
            throw CancelledError();
        auto flushing = runOnWorker(files.data(),
                                    [staging, shown = QDir(folder).filePath(name)] { syncFile(staging, shown); });
        co_await std::move(flushing);
        transfer.throwIfCancelled();
        QString saved = InstallerFiles::publishWithoutReplacing(staging, folder, name);
        removeQuietly(staging);
        qCDebug(lcUpdates).noquote() << "installer saved as" << saved;
        co_return saved;
    } catch (const CancelledError &) {
        removeQuietly(staging);
        if (expired)
            throw Error(QStringLiteral("The download did not finish within %1.").arg(durationText(deadline)));
        throw;
    } catch (...) {
        removeQuietly(staging);
        throw;
    }
}

} // namespace

UpdateCheck::UpdateCheck(QString runningVersion, std::optional<UpdateServer> server, UpdatePrompter *prompter,
                         QObject *parent)
    : QObject(parent)
    , m_runningVersion(runningVersion.isEmpty() ? QStringLiteral("0") : std::move(runningVersion))
    , m_server(std::move(server))
    , m_prompter(prompter)
    , m_session(std::make_unique<HttpSession>(m_server ? m_server->loopbackAuthorities() : QList<QSslCertificate>{}))
    , m_files(new QThreadPool(this))
{
}

UpdateCheck::~UpdateCheck()
{
    stopWorkers(*m_files);
    if (!m_downloading)
        return;
    // A quit may never run the download's coroutine again, so its partial file goes now; the
    // cancelled download then ends without a word.
    m_downloading = false;
    const QString staging = std::exchange(m_staging, {});
    m_downloadCancel.cancel();
    removeQuietly(staging);
}

QString UpdateCheck::availableVersion() const
{
    return m_available ? m_available->version : QString();
}

QString UpdateCheck::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void UpdateCheck::setAvailable(std::optional<Latest> latest)
{
    if (latest == m_available)
        return;
    m_available = std::move(latest);
    Q_EMIT availableChanged();
}

void UpdateCheck::setDownloading(bool downloading)
{
    if (downloading == m_downloading)
        return;
    m_downloading = downloading;
    Q_EMIT downloadingChanged();
}

void UpdateCheck::setDownloadProgress(double progress)
{
    if (progress == m_downloadProgress)
        return;
    m_downloadProgress = progress;
    Q_EMIT downloadProgressChanged();
}

QCoro::Task<UpdateCheck::Fetched> UpdateCheck::fetchLatest() const
{
    if (!m_server)
        co_return Fetched{std::nullopt, QStringLiteral("no update server is configured")};

    // Copies: the check may be gone when the answer arrives.
    const UpdateServer server = *m_server;
    const HttpSession session = *m_session;
    HttpRequest request;
    request.url = server.api();
    request.timeout = 5s;
    request.setHeader("User-Agent", userAgent(m_runningVersion));

    // A reply over the limit is abandoned as soon as it passes it.
    request.largestBody = UpdateFeed::largestReply;

    std::optional<HttpResponse> response;
    std::optional<QString> failure;
    std::optional<QByteArray> oversized;
    try {
        // Redirects are followed only within the update server.
        auto pending = session.send(std::move(request), RedirectGuard(server));
        response = co_await std::move(pending);
    } catch (const AnswerTooLargeError &error) {
        oversized = error.head();
    } catch (...) {
        failure = describeCurrentException();
    }
    if (oversized)
        co_return Fetched{std::nullopt, unexpectedReply(*oversized)};
    if (failure)
        co_return Fetched{std::nullopt, QStringLiteral("network error: ") + *failure};
    if (response->status != 200)
        co_return Fetched{std::nullopt, QStringLiteral("HTTP %1").arg(response->status)};
    if (auto latest = UpdateFeed::parse(response->body, server))
        co_return Fetched{std::move(latest), std::nullopt};
    co_return Fetched{std::nullopt, unexpectedReply(response->body)};
}

QCoro::Task<void> UpdateCheck::poll()
{
    QPointer<UpdateCheck> self(this);
    auto pending = fetchLatest();
    const Fetched fetched = co_await std::move(pending);
    if (!self || !fetched.latest)
        co_return;
    if (UpdateFeed::compare(fetched.latest->version, m_runningVersion) == 1)
        setAvailable(fetched.latest);
    else
        setAvailable(std::nullopt);
}

QCoro::Task<void> UpdateCheck::checkManual()
{
    QPointer<UpdateCheck> self(this);
    auto pending = fetchLatest();
    const Fetched fetched = co_await std::move(pending);
    if (!self)
        co_return;
    if (!fetched.latest) {
        auto asked = m_prompter->ask({UpdatePrompter::Style::Warning,
                                      QStringLiteral("Could not reach the update server."),
                                      QStringLiteral("Running ") + m_runningVersion + QStringLiteral(".\n\nReason: ")
                                          + fetched.reason.value_or(QString()),
                                      {}});
        co_await std::move(asked);
        co_return;
    }
    const Latest latest = *fetched.latest;
    if (UpdateFeed::compare(latest.version, m_runningVersion) != 1) {
        auto asked = m_prompter->ask({UpdatePrompter::Style::Informational,
                                      QStringLiteral("You are up to date."),
                                      QStringLiteral("Running ") + m_runningVersion
                                          + QStringLiteral(". Latest available: ") + latest.version + u'.',
                                      {}});
        co_await std::move(asked);
        co_return;
    }
    setAvailable(latest);
    auto offered = offer(latest);
    co_await std::move(offered);
}

QCoro::Task<void> UpdateCheck::offer(Latest latest)
{
    QPointer<UpdateCheck> self(this);
    auto asked = m_prompter->ask(
        {UpdatePrompter::Style::Informational,
         appName + u' ' + latest.version + QStringLiteral(" is available"),
         QStringLiteral("You are running ") + m_runningVersion + QStringLiteral(". Download it now?"),
         {QStringLiteral("Download"), QStringLiteral("Later")}});
    const int choice = co_await std::move(asked);
    if (!self || choice != 0 || !m_server)
        co_return;
    if (latest.installer && m_server->isTrusted(latest.installer->url)) {
        // Runs on its own: the offer is answered, the download reports when it ends.
        [[maybe_unused]] auto started = download(*latest.installer, latest.page);
        co_return;
    }
    m_prompter->open(m_server->isTrusted(latest.page) ? latest.page : m_server->fallbackPage());
}

void UpdateCheck::startPoll()
{
    [[maybe_unused]] auto started = poll();
}

void UpdateCheck::startManualCheck()
{
    [[maybe_unused]] auto started = checkManual();
}

void UpdateCheck::offerAvailable()
{
    if (m_available) [[maybe_unused]]
        auto started = offer(*m_available);
}

void UpdateCheck::cancelDownload()
{
    if (m_downloading)
        m_downloadCancel.cancel();
}

void UpdateCheck::removeStalePartialDownloads() const
{
    [[maybe_unused]] auto started = runOnWorker(
        m_files, [folder = downloadFolder()] { return InstallerFiles::removeStalePartFiles(folder); });
}

QCoro::Task<void> UpdateCheck::download(Installer installer, QUrl page)
{
    if (m_downloading) {
        auto asked = m_prompter->ask({UpdatePrompter::Style::Informational,
                                      QStringLiteral("The update is already downloading."),
                                      QStringLiteral("You will be told when it is ready."),
                                      {}});
        co_await std::move(asked);
        co_return;
    }
    QPointer<UpdateCheck> self(this);
    setDownloadProgress(0);
    setDownloading(true);
    const CancellationToken cancel;
    m_downloadCancel = cancel;
    const QString folder = downloadFolder();
    m_staging = folder.isEmpty() ? QString() : InstallerFiles::stagingPath(folder);

    std::optional<QString> saved;
    QString failure;
    bool cancelled = false;
    try {
        auto pending = fetchInstaller(
            *m_session, *m_server, installer, folder, m_staging, userAgent(m_runningVersion),
            [self](qint64 received, qint64 total) {
                if (self)
                    self->setDownloadProgress(total > 0 ? double(received) / double(total) : -1.0);
            },
            cancel, m_downloadDeadline, m_files);
        saved = co_await std::move(pending);
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self)
        co_return;
    m_staging.clear();
    // The user asked for it, or the check is going: no alert, the update stays on offer.
    if (cancelled) {
        setDownloading(false);
        co_return;
    }

    if (saved) {
        auto asked = m_prompter->ask(
            {UpdatePrompter::Style::Informational,
             installer.filename + QStringLiteral(" is ready."),
             QStringLiteral("Saved to ") + *saved + QStringLiteral(".\n\nQuit ") + appName
                 + QStringLiteral(" and open it to install."),
             {QStringLiteral("Open installer"), QStringLiteral("Show in Files"), QStringLiteral("Later")}});
        const int choice = co_await std::move(asked);
        if (!self)
            co_return;
        // Opened only at the user's word, and only the file this download has just written.
        if (choice == 0)
            m_prompter->open(QUrl::fromLocalFile(*saved));
        else if (choice == 1)
            m_prompter->reveal(*saved);
    } else {
        auto asked = m_prompter->ask({UpdatePrompter::Style::Warning,
                                      QStringLiteral("Could not download the installer."),
                                      failure + QStringLiteral("\n\nOpen the download page instead?"),
                                      {QStringLiteral("Open page"), QStringLiteral("Cancel")}});
        const int choice = co_await std::move(asked);
        if (!self)
            co_return;
        if (choice == 0 && m_server)
            m_prompter->open(m_server->isTrusted(page) ? page : m_server->fallbackPage());
    }
    setDownloading(false);
}
