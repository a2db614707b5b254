#include "UpdateCheck.h"

#include "AtomicFile.h"
#include "Error.h"
#include "HttpSession.h"
#include "RedirectGuard.h"
#include "UpdatePrompter.h"
#include "Uuid.h"
#include "UpdatesLog.h"
#include "WorkerThread.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroFuture>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString appName = QStringLiteral("Velumen");
// A bare download link counts only when it names a package this system can install.
const QStringList bareInstallerExtensions = {QStringLiteral("deb")};

const QString unexpectedDownloadResponse = QStringLiteral("Unexpected response from the download server.");

// Short and fixed in length, so that every name the safe-name rule allows fits beside it.
QString stagingPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".velumen-%1.part").arg(newUuidText()));
}

bool isStagingName(const QString &name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(\.velumen-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.part)")));
    return pattern.match(name).hasMatch();
}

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

std::optional<QUrl> parseUrl(const QJsonValue &value)
{
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString lastPathComponent(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

QList<qlonglong> versionNumbers(const QString &version)
{
    static const QRegularExpression architecture(
        QStringLiteral(R"([-_](arm64|aarch64|armv7|armhf|m1|m2|m3|x64|x86[-_]?64|amd64|intel|i[3-6]86)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression separators(QStringLiteral("[.-]"));
    QString text = trimmedBlanks(version);
    if (text.startsWith(u'v', Qt::CaseInsensitive))
        text.remove(0, 1);
    text.remove(architecture);
    QList<qlonglong> numbers;
    for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
        bool plain = std::all_of(piece.cbegin(), piece.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const qlonglong number = plain ? piece.toLongLong(&plain) : 0;
        numbers.append(plain ? number : 0);
    }
    return numbers;
}

/// Moves the finished `staging` file to a free name in `folder` without ever replacing a
/// file that appeared there meanwhile; returns the final path.
QString publishWithoutReplacing(const QString &staging, const QString &folder, const QString &name)
{
    const auto exists = [](const QString &path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString destination = UpdateCheck::freeDestination(name, folder, exists);
        const QByteArray from = QFile::encodeName(staging);
        const QByteArray to = QFile::encodeName(destination);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without no-replace renames still refuse to link over a file.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
        if (result == 0)
            return destination;
        if (errno != EEXIST)
            throw Error(QStringLiteral("%1: %2").arg(destination, qt_error_string(errno)));
    }
    throw Error(qt_error_string(EEXIST));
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
    const QString name = UpdateCheck::isSafeName(installer.filename) ? installer.filename
                                                                     : UpdateCheck::defaultInstallerName;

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
        QString saved = publishWithoutReplacing(staging, folder, name);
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
    request.largestBody = largestReply;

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
    if (auto latest = parse(response->body, server))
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
    if (compare(fetched.latest->version, m_runningVersion) == 1)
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
    if (compare(latest.version, m_runningVersion) != 1) {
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
    [[maybe_unused]] auto started = runOnWorker(m_files,
                                                [folder = downloadFolder()] { return removeStalePartFiles(folder); });
}

int UpdateCheck::removeStalePartFiles(const QString &folder, std::chrono::milliseconds age)
{
    if (folder.isEmpty())
        return 0;
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral(".velumen-*.part")},
                                                     QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!isStagingName(name))
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // Looked at without following a link: only a plain file of our own naming goes.
        struct stat status
        {
        };
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const std::chrono::system_clock::time_point modified(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (now - modified < age)
            continue;
        // A download being written holds a lock on its part, whatever its age says.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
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
    m_staging = folder.isEmpty() ? QString() : stagingPath(folder);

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

std::optional<UpdateCheck::Latest> UpdateCheck::parse(QByteArrayView body, const UpdateServer &server)
{
    if (body.size() > largestReply)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue success = root.value(QLatin1String("success"));
    if (!success.isBool() || !success.toBool() || !root.value(QLatin1String("data")).isObject())
        return std::nullopt;
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const QJsonValue version = data.value(QLatin1String("version"));
    if (!version.isString())
        return std::nullopt;

    Latest latest;
    latest.version = version.toString();
    const std::optional<QUrl> page = parseUrl(data.value(QLatin1String("page")));
    latest.page = server.isTrusted(page) ? *page : server.fallbackPage();

    const QJsonValue platforms = data.value(QLatin1String("platforms"));
    if (platforms.isObject()) {
        for (const QString &key : UpdateServer::platformKeys()) {
            const QJsonValue entry = platforms.toObject().value(key);
            const std::optional<QUrl> url = entry.isObject() ? parseUrl(entry.toObject().value(QLatin1String("url")))
                                                             : std::nullopt;
            if (!url)
                continue;
            const QJsonValue filename = entry.toObject().value(QLatin1String("filename"));
            latest.installer = Installer{
                *url, safeFilename(filename.isString() ? std::optional(filename.toString()) : std::nullopt, *url)};
            const QJsonValue entryVersion = entry.toObject().value(QLatin1String("version"));
            if (entryVersion.isString() && !entryVersion.toString().isEmpty())
                latest.version = entryVersion.toString();
            break;
        }
    } else if (const std::optional<QUrl> url = parseUrl(data.value(QLatin1String("download")))) {
        if (bareInstallerExtensions.contains(QFileInfo(url->path()).suffix().toLower())) {
            const QString name = lastPathComponent(*url);
            latest.installer = Installer{*url, isSafeName(name) ? name : defaultInstallerName};
        }
    }
    return latest;
}

int UpdateCheck::compare(const QString &a, const QString &b)
{
    const QList<qlonglong> first = versionNumbers(a);
    const QList<qlonglong> second = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(first.size(), second.size()); ++i) {
        const qlonglong x = first.value(i, 0);
        const qlonglong y = second.value(i, 0);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool UpdateCheck::isSafeName(const QString &name)
{
    // \z rather than $, which would let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([\w][\w.\- ]{0,200})")),
        QRegularExpression::UseUnicodePropertiesOption);
    return !name.contains(QLatin1String("..")) && pattern.match(name).hasMatch();
}

QString UpdateCheck::safeFilename(const std::optional<QString> &suggested, const QUrl &url)
{
    if (suggested && !suggested->contains(QLatin1String(".."))) {
        QString normalised = *suggested;
        normalised.replace(u'\\', u'/');
        const QStringList pieces = normalised.split(u'/', Qt::SkipEmptyParts);
        const QString last = pieces.isEmpty() ? QString() : pieces.constLast();
        if (isSafeName(last))
            return last;
    }
    const QString fromUrl = lastPathComponent(url);
    return isSafeName(fromUrl) ? fromUrl : defaultInstallerName;
}

QString UpdateCheck::freeDestination(const QString &name, const QString &folder,
                                     const std::function<bool(const QString &)> &exists)
{
    const QDir dir(folder);
    const QString plain = dir.filePath(name);
    if (!exists(plain))
        return plain;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot < 0 ? name : name.first(dot);
    const QString extension = dot < 0 ? QString() : name.sliced(dot + 1);
    const auto numbered = [&](const QString &number) {
        return dir.filePath(stem + QStringLiteral(" (") + number + u')' + (dot < 0 ? QString() : u'.' + extension));
    };
    for (int number = 1; number <= 999; ++number) {
        const QString candidate = numbered(QString::number(number));
        if (!exists(candidate))
            return candidate;
    }
    return numbered(newUuidText().left(8).toLower());
}
