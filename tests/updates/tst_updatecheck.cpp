#include "AwaitTask.h"
#include "Endpoints.h"
#include "FakeProviderServer.h"
#include "FakeUpdateServer.h"
#include "InstallerFiles.h"
#include "RedirectGuard.h"
#include "UpdateCheck.h"
#include "UpdatePrompter.h"
#include "Uuid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <sys/file.h>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Alert = UpdatePrompter::Alert;

/// Answers every alert at once, as `answer` says (the last button by default), and records
/// what the user would have seen and what would have been opened.
class RecordingPrompter : public UpdatePrompter
{
public:
    QList<Alert> alerts;
    QList<QUrl> opened;
    QStringList revealed;
    std::function<int(const Alert &)> answer = [](const Alert &alert) {
        return std::max<int>(0, static_cast<int>(alert.buttons.size()) - 1);
    };

    QCoro::Task<int> ask(Alert alert) override
    {
        alerts.append(alert);
        co_return answer(alert);
    }
    void open(const QUrl &url) override { opened.append(url); }
    void reveal(const QString &path) override { revealed.append(path); }

    /// Chooses the button with this label wherever it appears.
    void choose(const QString &label)
    {
        answer = [label, fallback = answer](const Alert &alert) {
            const qsizetype index = alert.buttons.indexOf(label);
            return index >= 0 ? static_cast<int>(index) : fallback(alert);
        };
    }
};

const UpdateServer publicServer(QUrl(QStringLiteral("https://updates.example.com")));

/// The architecture this test was built for, named as the update server's Linux platform keys name it.
QString buildArchitecture()
{
#if defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__aarch64__)
    return QStringLiteral("arm64");
#else
    return QSysInfo::buildCpuArchitecture();
#endif
}

/// This build's platform key, and one of a Linux build for another processor.
const QString ownPlatform = QStringLiteral("linux-") + buildArchitecture();
const QString otherPlatform = buildArchitecture() == u"arm64" ? QStringLiteral("linux-x86_64")
                                                              : QStringLiteral("linux-arm64");

QByteArray replyOf(const QJsonObject &data)
{
    return FakeUpdateServer::reply(data);
}

QJsonObject entry(const QString &url, const QString &filename = {}, const QString &version = {})
{
    QJsonObject object{{QStringLiteral("url"), url}};
    if (!filename.isEmpty())
        object.insert(QStringLiteral("filename"), filename);
    if (!version.isNull())
        object.insert(QStringLiteral("version"), version);
    return object;
}

/// Sets the file's (or the link's own) modification time `age` into the past.
bool makeOld(const QString &path, std::chrono::seconds age = std::chrono::hours(1))
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

/// Whether this process holds `path` open.
bool isOpenHere(const QString &path)
{
    const QFileInfoList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(descriptors.cbegin(), descriptors.cend(),
                       [&](const QFileInfo &descriptor) { return descriptor.symLinkTarget() == path; });
}

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("partial") == 7;
}

} // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

private:
    FakeProviderServer m_server;
    RecordingPrompter m_prompter;
    std::optional<UpdateServer> m_local;
    QString m_downloads;

    [[nodiscard]] std::unique_ptr<UpdateCheck> check(const QString &running = QStringLiteral("1.4.2"))
    {
        return std::make_unique<UpdateCheck>(running, m_local, &m_prompter);
    }

    void answerLatest(const QByteArray &body, int status = 200)
    {
        m_server.route("GET", QStringLiteral("/ovra-api.php"),
                       FakeResponse{status, {{"Content-Type", "application/json"}}, body});
    }

    /// A newer version whose installer is reached through `installerPath` on `host`.
    void offerInstallerAt(const QString &installerPath, const QString &host = QStringLiteral("127.0.0.1"),
                          const QString &filename = QStringLiteral("NOVLUX-9.9.9.deb"))
    {
        answerLatest(FakeUpdateServer::latestBody(QStringLiteral("9.9.9"),
                                                  m_server.url(QStringLiteral("/software/novlux/")).toString(),
                                                  m_server.url(installerPath, host).toString(), filename, ownPlatform));
    }

    [[nodiscard]] QStringList downloadedFiles() const
    {
        return QDir(m_downloads).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.start();
        FakeUpdateServer::install(m_server);
        m_local.emplace(m_server.url(), m_server.certificates());
        m_downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // The downloads land in the private home the test runner made, never the user's.
        QVERIFY(QDir::homePath().contains(QLatin1String("velumen-test")));
        QVERIFY(m_downloads.startsWith(QDir::homePath()));
    }

    void init()
    {
        m_server.clearRequests();
        m_prompter = RecordingPrompter();
        QDir(m_downloads).removeRecursively();
        FakeUpdateServer::install(m_server);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("minor 10 beats 9") << "1.10.0"
                                          << "1.9.9" << 1;
        QTest::newRow("leading V, missing zeros") << "V2.0"
                                                  << "2" << 0;
        QTest::newRow("architecture suffix") << "1.2.3-arm64"
                                             << "1.2.3" << 0;
        QTest::newRow("underscore x86_64 suffix") << "2.0_x86_64"
                                                  << "2.0" << 0;
        QTest::newRow("intel suffix, upper case") << "2.0-INTEL"
                                                  << "2.0" << 0;
        QTest::newRow("fourth component") << "1.2.3.1"
                                          << "1.2.3" << 1;
        QTest::newRow("older") << "1.2.3"
                               << "1.2.3.1" << -1;
        QTest::newRow("trailing zero") << "1.2"
                                       << "1.2.0" << 0;
        QTest::newRow("v1.10 beats 1.9") << "v1.10"
                                         << "1.9" << 1;
        QTest::newRow("beta counts as zero") << "1.2.3-beta"
                                             << "1.2.3" << 0;
        QTest::newRow("blanks around") << " \t1.5 "
                                       << "1.5" << 0;
        QTest::newRow("no version against zero") << "0"
                                                 << "0.0.1" << -1;
        QTest::newRow("empty pieces dropped") << "1..2"
                                              << "1.2" << 0;
        QTest::newRow("huge piece is not a number") << "99999999999999999999999"
                                                    << "1" << -1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(UpdateFeed::compare(a, b), expected);
        QCOMPARE(UpdateFeed::compare(b, a), -expected);
    }

    void trustedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("host") << "https://updates.example.com/NOVLUX.deb" << true;
        QTest::newRow("www host, upper case") << "https://WWW.Updates.Example.com/x" << true;
        QTest::newRow("port 443") << "https://updates.example.com:443/x" << true;
        QTest::newRow("port 8443") << "https://updates.example.com:8443/x" << false;
        QTest::newRow("user name") << "https://someone@updates.example.com/x" << false;
        QTest::newRow("user and password") << "https://a:b@updates.example.com/x" << false;
        QTest::newRow("empty credentials") << "https://:@updates.example.com/x" << false;
        QTest::newRow("empty user") << "https://@updates.example.com/x" << false;
        QTest::newRow("plain http") << "http://updates.example.com/x" << false;
        QTest::newRow("sub-domain") << "https://evil.updates.example.com/x" << false;
        QTest::newRow("suffix trick") << "https://updates.example.com.evil.net/x" << false;
        QTest::newRow("other host") << "https://example.org/x" << false;
        QTest::newRow("not an address") << "" << false;
    }

    void trustedAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QCOMPARE(publicServer.isTrusted(url.isEmpty() ? std::nullopt : std::optional(QUrl(url))), trusted);
        QVERIFY(!publicServer.isTrusted(std::nullopt));
    }

    void loopbackServerTrustsItsOwnPortOnly()
    {
        QVERIFY(m_local->isTrusted(m_server.url(QStringLiteral("/x"))));
        QVERIFY(!m_local->isTrusted(m_server.url(QStringLiteral("/x"), QStringLiteral("localhost"))));
        QUrl otherPort = m_server.url(QStringLiteral("/x"));
        otherPort.setPort(otherPort.port() + 1);
        QVERIFY(!m_local->isTrusted(otherPort));
        otherPort.setPort(-1);
        QVERIFY(!m_local->isTrusted(otherPort));
    }

    // The program finds its update server as it finds the other services: a loopback override
    // only; this build has no update host of its own.
    void serverFromEnvironment()
    {
        QCOMPARE(UpdateServer::buildHost(), QString());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELUMEN_CA_FILE"), m_server.caFile());
        environment.insert(QStringLiteral("VELUMEN_MAKER_URL"), QStringLiteral("https://updates.example.com"));
        QVERIFY(!UpdateServer::configured(Endpoints::fromEnvironment(environment)));

        environment.insert(QStringLiteral("VELUMEN_MAKER_URL"), m_server.url().toString());
        const auto server = UpdateServer::configured(Endpoints::fromEnvironment(environment));
        QVERIFY(server);
        QCOMPARE(server->api(),
                 m_server.url(QStringLiteral("/ovra-api.php"))
                     .resolved(QUrl(QStringLiteral("?action=latest&product=novlux&platform=") + ownPlatform)));
        QCOMPARE(server->fallbackPage(), m_server.url(QStringLiteral("/software/")));
        UpdateCheck updates(QStringLiteral("1.0"), server, &m_prompter);
        awaitTask(updates.poll());
        QCOMPARE(updates.availableVersion(), QStringLiteral("9.9.9"));
    }

    void redirectGuardFollowsTrustedOnly()
    {
        const RedirectGuard guard(publicServer);
        HttpRequest proposed;
        proposed.url = QUrl(QStringLiteral("https://www.updates.example.com/files/NOVLUX.deb"));
        QVERIFY(guard({}, proposed).has_value());
        proposed.url = QUrl(QStringLiteral("https://cdn.example.net/NOVLUX.deb"));
        QVERIFY(!guard({}, proposed).has_value());
        proposed.url = QUrl(QStringLiteral("http://updates.example.com/NOVLUX.deb"));
        QVERIFY(!guard({}, proposed).has_value());
    }

    void safeFilenames_data()
    {
        QTest::addColumn<std::optional<QString>>("suggested");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString plain = QStringLiteral("https://updates.example.com/files/NOVLUX-2.0.deb");
        QTest::newRow("plain name") << std::optional<QString>(QStringLiteral("Setup.deb")) << plain << "Setup.deb";
        QTest::newRow("climbing out") << std::optional<QString>(QStringLiteral("../../evil.deb")) << plain
                                      << "NOVLUX-2.0.deb";
        QTest::newRow("windows folder") << std::optional<QString>(QStringLiteral("folder\\Setup 1.2.deb")) << plain
                                        << "Setup 1.2.deb";
        QTest::newRow("hidden") << std::optional<QString>(QStringLiteral(".hidden.deb")) << plain << "NOVLUX-2.0.deb";
        QTest::newRow("absolute path") << std::optional<QString>(QStringLiteral("/etc/passwd")) << plain << "passwd";
        QTest::newRow("line break") << std::optional<QString>(QStringLiteral("a.deb\n")) << plain << "NOVLUX-2.0.deb";
        QTest::newRow("too long") << std::optional<QString>(QString(202, u'a')) << plain << "NOVLUX-2.0.deb";
        QTest::newRow("none, encoded url name")
            << std::optional<QString>() << "https://updates.example.com/My%20App%202.deb"
            << "My App 2.deb";
        QTest::newRow("nothing usable") << std::optional<QString>(QStringLiteral(".."))
                                        << "https://updates.example.com/get/"
                                        << "NOVLUX-installer.deb";
        QTest::newRow("encoded climb in url")
            << std::optional<QString>() << "https://updates.example.com/%2E%2E%2Fx.deb"
            << "x.deb";
    }

    void safeFilenames()
    {
        QFETCH(std::optional<QString>, suggested);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(InstallerFiles::safeFilename(suggested, QUrl(url)), expected);
    }

    void freeDestinations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "NOVLUX-installer.deb" << QStringList{} << "NOVLUX-installer.deb";
        QTest::newRow("two taken") << "NOVLUX-installer.deb"
                                   << QStringList{"NOVLUX-installer.deb", "NOVLUX-installer (1).deb"}
                                   << "NOVLUX-installer (2).deb";
        QTest::newRow("no extension") << "Setup" << QStringList{"Setup"} << "Setup (1)";
        QTest::newRow("last dot") << "a.tar.gz" << QStringList{"a.tar.gz"} << "a.tar (1).gz";
    }

    void freeDestinations()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        const QString folder = QStringLiteral("/downloads");
        const auto exists = [&](const QString &path) { return taken.contains(QFileInfo(path).fileName()); };
        QCOMPARE(InstallerFiles::freeDestination(name, folder, exists), folder + u'/' + expected);
    }

    void freeDestinationAfterAllNumbers()
    {
        const QString path = InstallerFiles::freeDestination(
            QStringLiteral("N.deb"), QStringLiteral("/d"), [](const QString &candidate) {
                return !candidate.contains(QRegularExpression(QStringLiteral("\\([0-9a-f]{8}\\)")));
            });
        QVERIFY2(QRegularExpression(QStringLiteral("^/d/N \\([0-9a-f]{8}\\)\\.deb$")).match(path).hasMatch(),
                 qPrintable(path));
    }

    void parseReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("filename");
        const QString site = QStringLiteral("https://updates.example.com");
        const QString fallback = site + QStringLiteral("/software/");
        const QString page = site + QStringLiteral("/novlux/2.0/");
        const QString own = site + QStringLiteral("/own.deb");
        const QString any = site + QStringLiteral("/any.deb");
        const auto platforms = [](const QJsonObject &entries) {
            return QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0.9")},
                               {QStringLiteral("page"), QStringLiteral("https://updates.example.com/novlux/2.0/")},
                               {QStringLiteral("platforms"), entries}};
        };
        QTest::newRow("only linux") << replyOf(platforms({{"linux", entry(any)}})) << "2.0.9" << page << any
                                    << "any.deb";
        QTest::newRow("own architecture preferred") << replyOf(platforms(
            {{"linux", entry(any)}, {ownPlatform, entry(own, "Setup.deb")}, {otherPlatform, entry(site + "/o.deb")}}))
                                                    << "2.0.9" << page << own << "Setup.deb";
        QTest::newRow("other architecture and macOS ignored")
            << replyOf(platforms({{otherPlatform, entry(own)}, {"macos-intel", entry(own)}, {"macos", entry(own)}}))
            << "2.0.9" << page << ""
            << "";
        QTest::newRow("entry version overrides")
            << replyOf(platforms({{ownPlatform, entry(own, {}, QStringLiteral("2.1.0"))}})) << "2.1.0" << page << own
            << "own.deb";
        QTest::newRow("empty entry version does not")
            << replyOf(platforms({{ownPlatform, entry(own, {}, QStringLiteral(""))}})) << "2.0.9" << page << own
            << "own.deb";
        QTest::newRow("entry without url skipped")
            << replyOf(platforms({{ownPlatform, QJsonObject{{"filename", "x.deb"}}}, {"linux", entry(any)}})) << "2.0.9"
            << page << any << "any.deb";
        QTest::newRow("no usable entry") << replyOf(platforms({{"windows", entry(own)}})) << "2.0.9" << page << ""
                                         << "";
        QTest::newRow("platforms win over download")
            << replyOf({{"version", "3"}, {"platforms", QJsonObject{}}, {"download", own}}) << "3" << fallback << ""
            << "";
        QTest::newRow("foreign page replaced")
            << replyOf({{"version", "3"}, {"page", "https://evil.example.net/novlux/"}}) << "3" << fallback << ""
            << "";
        QTest::newRow("http page replaced")
            << replyOf({{"version", "3"}, {"page", "http://updates.example.com/novlux/"}}) << "3" << fallback << ""
            << "";
        QTest::newRow("bare package link") << replyOf({{"version", "3"}, {"download", site + "/get/NOVLUX%203.DEB"}})
                                           << "3" << fallback << site + "/get/NOVLUX%203.DEB"
                                           << "NOVLUX 3.DEB";
        QTest::newRow("bare package link, hidden name")
            << replyOf({{"version", "3"}, {"download", site + "/.x.deb"}}) << "3" << fallback << site + "/.x.deb"
            << "NOVLUX-installer.deb";
        QTest::newRow("bare macOS disk image")
            << replyOf({{"version", "3"}, {"download", site + "/setup.dmg"}}) << "3" << fallback << ""
            << "";
        QTest::newRow("bare exe link") << replyOf({{"version", "3"}, {"download", site + "/setup.exe"}}) << "3"
                                       << fallback << ""
                                       << "";
    }

    void parseReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, page);
        QFETCH(QString, installer);
        QFETCH(QString, filename);
        const auto latest = UpdateFeed::parse(body, publicServer);
        QVERIFY(latest);
        QCOMPARE(latest->version, version);
        QCOMPARE(latest->page, QUrl(page));
        QCOMPARE(latest->installer.has_value(), !installer.isEmpty());
        if (latest->installer) {
            QCOMPARE(latest->installer->url, QUrl(installer));
            QCOMPARE(latest->installer->filename, filename);
        }
    }

    void unusableReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("<html>busy</html>");
        QTest::newRow("array") << QByteArray("[1]");
        QTest::newRow("success false") << QByteArray(R"({"success":false,"data":{"version":"2"}})");
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{"version":"2"}})");
        QTest::newRow("no data") << QByteArray(R"({"success":true})");
        QTest::newRow("data not object") << QByteArray(R"({"success":true,"data":"2"})");
        QTest::newRow("version a number") << QByteArray(R"({"success":true,"data":{"version":2}})");
        QByteArray large = replyOf({{"version", "2"}, {"padding", QString(70000, u'x')}});
        QTest::newRow("70,000 bytes") << large;
    }

    void unusableReplies()
    {
        QFETCH(QByteArray, body);
        QVERIFY(!UpdateFeed::parse(body, publicServer));
    }

    void largestReplyStillAccepted()
    {
        const QByteArray small = replyOf({{"version", "2"}, {"padding", QString()}});
        const QByteArray body = replyOf({{"version", "2"}, {"padding", QString(65535 - small.size(), u'x')}});
        QCOMPARE(body.size(), 65535);
        QVERIFY(UpdateFeed::parse(body, publicServer));
    }

    void pollSetsAndClearsAvailable_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("available");
        QTest::newRow("newer") << "1.4.2"
                               << "1.5.0"
                               << "1.5.0";
        QTest::newRow("same") << "1.4.2"
                              << "v1.4.2"
                              << "";
        QTest::newRow("older") << "1.4.2"
                               << "1.3"
                               << "";
        QTest::newRow("no bundle version") << ""
                                           << "0.0.1"
                                           << "0.0.1";
    }

    void pollSetsAndClearsAvailable()
    {
        QFETCH(QString, running);
        QFETCH(QString, offered);
        QFETCH(QString, available);
        FakeUpdateServer::install(m_server, offered);
        const auto updates = check(running);
        // Something stale is known before: the poll replaces or clears it.
        FakeUpdateServer::install(m_server, QStringLiteral("7.0"));
        awaitTask(updates->poll());
        QCOMPARE(updates->availableVersion(), QStringLiteral("7.0"));
        FakeUpdateServer::install(m_server, offered);
        QSignalSpy changed(updates.get(), &UpdateCheck::availableChanged);
        awaitTask(updates->poll());
        QCOMPARE(updates->availableVersion(), available);
        QCOMPARE(updates->isUpdateAvailable(), !available.isEmpty());
        QCOMPARE(changed.size(), 1);
        QVERIFY(m_prompter.alerts.isEmpty());

        const RecordedRequest request = m_server.requests(QStringLiteral("/ovra-api.php")).constLast();
        QCOMPARE(request.target, "/ovra-api.php?action=latest&product=novlux&platform=" + ownPlatform.toUtf8());
        QCOMPARE(request.header("User-Agent"),
                 "Velumen/" + (running.isEmpty() ? QByteArray("0") : running.toUtf8()) + " (Linux; "
                     + buildArchitecture().toUtf8() + ")");
    }

    void failedPollKeepsAvailable()
    {
        const auto updates = check();
        awaitTask(updates->poll());
        QCOMPARE(updates->availableVersion(), QStringLiteral("9.9.9"));
        answerLatest("{}", 503);
        awaitTask(updates->poll());
        answerLatest("nonsense");
        awaitTask(updates->poll());
        QCOMPARE(updates->availableVersion(), QStringLiteral("9.9.9"));
        QVERIFY(m_prompter.alerts.isEmpty());
    }

    void manualCheckFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("status") << 500 << QByteArray("{}") << "HTTP 500";
        QTest::newRow("unexpected reply, cut at 200 bytes")
            << 200 << QByteArray(250, 'z') << QStringLiteral("unexpected reply: ") + QString(200, u'z');
        QTest::newRow("invalid UTF-8 replaced")
            << 200 << QByteArray("oops \xff!") << QStringLiteral("unexpected reply: oops \uFFFD!");
        QTest::newRow("redirect elsewhere not followed") << 302 << QByteArray() << "HTTP 302";
    }

    void manualCheckFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        if (status == 302)
            m_server.route(
                "GET", QStringLiteral("/ovra-api.php"),
                FakeResponse::redirect(m_server.url(QStringLiteral("/ovra-api.php"), QStringLiteral("localhost"))));
        else
            answerLatest(body, status);
        awaitTask(check()->checkManual());
        QCOMPARE(m_prompter.alerts.size(), 1);
        const Alert alert = m_prompter.alerts.constFirst();
        QCOMPARE(alert.style, UpdatePrompter::Style::Warning);
        QCOMPARE(alert.message, QStringLiteral("Could not reach the update server."));
        QCOMPARE(alert.informativeText, QStringLiteral("Running 1.4.2.\n\nReason: ") + reason);
        QVERIFY(alert.buttons.isEmpty());
    }

    // Held open after its first part: read whole, the reply would end only at the time-out.
    void oversizedReplyAbandoned()
    {
        FakeResponse reply = FakeResponse::text(QByteArray(1'000'000, 'q'), 200, "application/json");
        reply.ending = FakeResponse::Ending::StallMidBody;
        reply.sentBytes = 100'000;
        for (const bool announced : {true, false}) {
            reply.announceLength = announced;
            m_server.route("GET", QStringLiteral("/ovra-api.php"), reply);
            m_prompter.alerts.clear();
            QElapsedTimer clock;
            clock.start();
            awaitTask(check()->checkManual());
            QVERIFY(clock.elapsed() < 4000);
            QCOMPARE(m_prompter.alerts.size(), 1);
            // Announced too long, nothing of it is read; unannounced, it is read up to the limit.
            const QString start = announced ? QString() : QString(200, u'q');
            QCOMPARE(m_prompter.alerts.constFirst().informativeText,
                     QStringLiteral("Running 1.4.2.\n\nReason: unexpected reply: ") + start);
        }
    }

    void manualCheckTransferError()
    {
        m_server.route("GET", QStringLiteral("/ovra-api.php"), FakeResponse::reset());
        awaitTask(check()->checkManual());
        QCOMPARE(m_prompter.alerts.size(), 1);
        QVERIFY2(m_prompter.alerts.constFirst().informativeText.startsWith(
                     QStringLiteral("Running 1.4.2.\n\nReason: network error: ")),
                 qPrintable(m_prompter.alerts.constFirst().informativeText));
    }

    void manualCheckWithoutServerMakesNoRequest()
    {
        UpdateCheck updates(QStringLiteral("1.4.2"), std::nullopt, &m_prompter);
        awaitTask(updates.checkManual());
        awaitTask(updates.poll());
        QVERIFY(m_server.requests().isEmpty());
        QCOMPARE(m_prompter.alerts.size(), 1);
        QCOMPARE(m_prompter.alerts.constFirst().message, QStringLiteral("Could not reach the update server."));
        QCOMPARE(m_prompter.alerts.constFirst().informativeText,
                 QStringLiteral("Running 1.4.2.\n\nReason: no update server is configured"));
    }

    void manualCheckUpToDate()
    {
        FakeUpdateServer::install(m_server, QStringLiteral("1.4.2-arm64"));
        const auto updates = check();
        awaitTask(updates->checkManual());
        QCOMPARE(m_prompter.alerts.size(), 1);
        QCOMPARE(m_prompter.alerts.constFirst().style, UpdatePrompter::Style::Informational);
        QCOMPARE(m_prompter.alerts.constFirst().message, QStringLiteral("You are up to date."));
        QCOMPARE(m_prompter.alerts.constFirst().informativeText,
                 QStringLiteral("Running 1.4.2. Latest available: 1.4.2-arm64."));
        QVERIFY(!updates->isUpdateAvailable());
    }

    void laterDoesNothing()
    {
        const auto updates = check();
        awaitTask(updates->checkManual());
        QCOMPARE(updates->availableVersion(), QStringLiteral("9.9.9"));
        QCOMPARE(m_prompter.alerts.size(), 1);
        QCOMPARE(m_prompter.alerts.constFirst().message, QStringLiteral("Velumen 9.9.9 is available"));
        QCOMPARE(m_prompter.alerts.constFirst().informativeText,
                 QStringLiteral("You are running 1.4.2. Download it now?"));
        QCOMPARE(m_prompter.alerts.constFirst().buttons, (QStringList{"Download", "Later"}));
        QVERIFY(m_prompter.opened.isEmpty());
        QVERIFY(m_server.requests(QStringLiteral("/downloads/NOVLUX-9.9.9.deb")).isEmpty());
    }

    void downloadThroughRedirectsIntoDownloads()
    {
        offerInstallerAt(QStringLiteral("/hops/3/NOVLUX-9.9.9.deb"));
        // An unrelated file of the same name is kept; the installer takes the next free name.
        QVERIFY(QDir().mkpath(m_downloads));
        QFile existing(QDir(m_downloads).filePath(QStringLiteral("NOVLUX-9.9.9.deb")));
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("mine") == 4);
        existing.close();

        m_prompter.choose(QStringLiteral("Download"));
        m_prompter.choose(QStringLiteral("Open installer"));
        const auto updates = check();
        QSignalSpy downloading(updates.get(), &UpdateCheck::downloadingChanged);
        awaitTask(updates->checkManual());
        QTRY_COMPARE(m_prompter.alerts.size(), 2);
        QCOMPARE(downloading.size(), 2);
        QVERIFY(!updates->isDownloading());

        const QString saved = QDir(m_downloads).filePath(QStringLiteral("NOVLUX-9.9.9 (1).deb"));
        const Alert ready = m_prompter.alerts.constLast();
        QCOMPARE(ready.message, QStringLiteral("NOVLUX-9.9.9.deb is ready."));
        QCOMPARE(ready.informativeText,
                 QStringLiteral("Saved to ") + saved + QStringLiteral(".\n\nQuit Velumen and open it to install."));
        QCOMPARE(ready.buttons, (QStringList{"Open installer", "Show in Files", "Later"}));
        QCOMPARE(m_prompter.opened, QList<QUrl>{QUrl::fromLocalFile(saved)});

        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FakeUpdateServer::installerBytes(QStringLiteral("NOVLUX-9.9.9.deb")));
        QVERIFY(!(file.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine"));
        // No temporary file is left behind.
        QCOMPARE(downloadedFiles(), (QStringList{"NOVLUX-9.9.9 (1).deb", "NOVLUX-9.9.9.deb"}));
        QCOMPARE(m_server.requests(QStringLiteral("/downloads/NOVLUX-9.9.9.deb")).size(), 1);
    }

    // The longest name the safe-name rule allows still saves, numbered when taken, and no
    // temporary file stays behind.
    void longestSafeNameSaves()
    {
        const QString name = QStringLiteral("N") + QString(196, u'x') + QStringLiteral(".deb");
        QCOMPARE(name.size(), 201);
        QVERIFY(InstallerFiles::isSafeName(name));
        QVERIFY(QDir().mkpath(m_downloads));
        QFile existing(QDir(m_downloads).filePath(name));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        offerInstallerAt(QStringLiteral("/downloads/") + name, QStringLiteral("127.0.0.1"), name);
        m_prompter.choose(QStringLiteral("Download"));
        const auto updates = check();
        QSignalSpy progress(updates.get(), &UpdateCheck::downloadProgressChanged);
        awaitTask(updates->checkManual());
        QTRY_COMPARE(m_prompter.alerts.size(), 2);
        const QString numbered = QStringLiteral("N") + QString(196, u'x') + QStringLiteral(" (1).deb");
        QCOMPARE(m_prompter.alerts.constLast().message, name + QStringLiteral(" is ready."));
        QCOMPARE(downloadedFiles(), (QStringList{numbered, name}));
        QFile saved(QDir(m_downloads).filePath(numbered));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), FakeUpdateServer::installerBytes(name));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(updates->downloadProgress(), 1.0);
    }

    void showInFileManager()
    {
        m_prompter.choose(QStringLiteral("Download"));
        m_prompter.choose(QStringLiteral("Show in Files"));
        const auto updates = check();
        awaitTask(updates->checkManual());
        QTRY_COMPARE(m_prompter.alerts.size(), 2);
        QCOMPARE(m_prompter.revealed, QStringList{QDir(m_downloads).filePath(QStringLiteral("NOVLUX-9.9.9.deb"))});
        QVERIFY(m_prompter.opened.isEmpty());
    }

    void failedDownloads_data()
    {
        QTest::addColumn<QString>("installerPath");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        QTest::newRow("redirect to an untrusted host") << "/hops/1/gone.deb"
                                                       << "127.0.0.2"
                                                       << "Unexpected response from the download server.";
        QTest::newRow("not found") << "/missing/NOVLUX.deb"
                                   << "127.0.0.1"
                                   << "Unexpected response from the download server.";
        // Partly written when the connection drops: the staging file goes, and its name is never shown.
        QTest::newRow("lost mid-body") << "/cut/NOVLUX.deb"
                                       << "127.0.0.1"
                                       << "The connection to 127.0.0.1 was lost before the whole answer arrived.";
    }

    void failedDownloads()
    {
        QFETCH(QString, installerPath);
        QFETCH(QString, host);
        QFETCH(QString, message);
        if (host != QLatin1String("127.0.0.1")) {
            // The installer address is trusted; its redirect leads to another host.
            m_server.route("GET", QStringLiteral("^/hops/"),
                           FakeResponse::redirect(m_server.url(QStringLiteral("/downloads/gone.deb"), host)));
        }
        m_server.route("GET", QStringLiteral("/missing/NOVLUX.deb"), FakeResponse::text("no", 404));
        m_server.route("GET", QStringLiteral("/cut/NOVLUX.deb"),
                       FakeResponse::resetMidBody(FakeResponse::text(QByteArray(2'000'000, 'i')), 1'000'000));
        offerInstallerAt(installerPath);
        m_prompter.choose(QStringLiteral("Download"));
        m_prompter.choose(QStringLiteral("Open page"));
        const auto updates = check();
        awaitTask(updates->checkManual());
        QTRY_COMPARE(m_prompter.alerts.size(), 2);
        QTRY_VERIFY(!updates->isDownloading());
        const Alert failure = m_prompter.alerts.constLast();
        QCOMPARE(failure.style, UpdatePrompter::Style::Warning);
        QCOMPARE(failure.message, QStringLiteral("Could not download the installer."));
        QCOMPARE(failure.informativeText, message + QStringLiteral("\n\nOpen the download page instead?"));
        QCOMPARE(failure.buttons, (QStringList{"Open page", "Cancel"}));
        QCOMPARE(m_prompter.opened, QList<QUrl>{m_server.url(QStringLiteral("/software/novlux/"))});
        QVERIFY(m_server.requests(QStringLiteral("/downloads/gone.deb")).isEmpty());
        QVERIFY(downloadedFiles().isEmpty());
    }

    void untrustedInstallerOpensPage_data()
    {
        QTest::addColumn<QString>("installer");
        QTest::newRow("plain http") << "http://127.0.0.1:%1/downloads/x.deb";
        QTest::newRow("other port") << "https://127.0.0.1:1/downloads/x.deb";
        QTest::newRow("user name") << "https://me@127.0.0.1:%1/downloads/x.deb";
        QTest::newRow("other host") << "https://localhost:%1/downloads/x.deb";
    }

    void untrustedInstallerOpensPage()
    {
        QFETCH(QString, installer);
        answerLatest(FakeUpdateServer::latestBody(
            QStringLiteral("9.9.9"), QStringLiteral("https://evil.example.net/"),
            installer.contains(QLatin1String("%1")) ? installer.arg(m_server.port()) : installer,
            QStringLiteral("x.deb"), ownPlatform));
        m_prompter.choose(QStringLiteral("Download"));
        awaitTask(check()->checkManual());
        QCOMPARE(m_prompter.alerts.size(), 1);
        // The foreign page was replaced by the fallback page when the reply was read.
        QCOMPARE(m_prompter.opened, QList<QUrl>{m_local->fallbackPage()});
        QVERIFY(m_server.requests(QStringLiteral("/downloads/x.deb")).isEmpty());
    }

    // Cancelled from the button, or cut short by a quit that may never run the download's
    // coroutine again (mid-transfer, or with the whole installer received and waiting for
    // its flush on a worker): no partial file stays, no alert follows.
    void abandonedDownloadLeavesNoPart_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("received");
        QTest::newRow("cancelled") << false << false;
        QTest::newRow("quit") << true << false;
        QTest::newRow("quit while saving") << true << true;
    }

    void abandonedDownloadLeavesNoPart()
    {
        QFETCH(bool, quit);
        QFETCH(bool, received);
        if (!received) {
            FakeResponse stalled = FakeResponse::text(QByteArray(1'000'000, 'i'));
            stalled.ending = FakeResponse::Ending::StallMidBody;
            stalled.sentBytes = 100'000;
            m_server.route("GET", QStringLiteral("^/downloads/"), stalled);
        }
        QSemaphore workers;
        m_prompter.choose(QStringLiteral("Download"));
        auto updates = check();
        // With every worker of the check busy, a received installer waits for its flush.
        QThreadPool *pool = updates->fileWorkers();
        const int threads = pool->maxThreadCount();
        bool released = !received;
        const auto releaseWorkers = [&] {
            if (!std::exchange(released, true))
                workers.release(threads);
        };
        const auto releaseAtEnd = qScopeGuard(releaseWorkers);
        if (received) {
            for (int i = 0; i < threads; ++i)
                pool->start([&workers] { workers.acquire(); });
        }
        awaitTask(updates->checkManual());
        QVERIFY(updates->isDownloading());
        QTRY_COMPARE(downloadedFiles().size(), 1);
        const QString part = QDir(m_downloads).filePath(downloadedFiles().constFirst());
        QVERIFY2(QFileInfo(part).fileName().startsWith(QLatin1String(".velumen-")), qPrintable(part));
        if (received) {
            // Closed once the whole answer is in; the flush is then all that is left. The size
            // first: a part not yet opened is not open either.
            QTRY_COMPARE(QFileInfo(part).size(),
                         FakeUpdateServer::installerBytes(QStringLiteral("NOVLUX-9.9.9.deb")).size());
            QTRY_VERIFY(!isOpenHere(part));
        }

        if (quit) {
            // The check waits for its file work as it goes, so the workers are let go first.
            releaseWorkers();
            updates.reset();
            QCOMPARE(downloadedFiles(), QStringList());
        } else {
            QSignalSpy downloading(updates.get(), &UpdateCheck::downloadingChanged);
            updates->cancelDownload();
            QTRY_VERIFY(!updates->isDownloading());
            QCOMPARE(downloading.size(), 1);
            QVERIFY(updates->isUpdateAvailable());
            QCOMPARE(downloadedFiles(), QStringList());
        }
        releaseWorkers();
        if (updates)
            pool->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(m_prompter.alerts.size(), 1);
        QCOMPARE(downloadedFiles(), QStringList());
        if (!quit) {
            // A cancelled download can be started again.
            FakeUpdateServer::install(m_server);
            updates->offerAvailable();
            QTRY_COMPARE(m_prompter.alerts.size(), 3);
            QCOMPARE(m_prompter.alerts.constLast().message, QStringLiteral("NOVLUX-9.9.9.deb is ready."));
        }
    }

    // A server that sends a little every moment never trips the silence time-out; the overall
    // deadline ends the download with a sentence.
    void deadlineEndsTricklingDownload()
    {
        m_server.route("GET", QStringLiteral("^/downloads/"),
                       FakeResponse::trickle(FakeResponse::text(QByteArray(1'000'000, 'i')), 64, 50ms));
        m_prompter.choose(QStringLiteral("Download"));
        const auto updates = check();
        updates->setDownloadDeadline(1s);
        awaitTask(updates->checkManual());
        QTRY_COMPARE_WITH_TIMEOUT(m_prompter.alerts.size(), 2, 15000);
        QVERIFY(updates->downloadProgress() > 0);
        const Alert failure = m_prompter.alerts.constLast();
        QCOMPARE(failure.message, QStringLiteral("Could not download the installer."));
        QCOMPARE(failure.informativeText,
                 QStringLiteral("The download did not finish within 1 second.\n\nOpen the download page instead?"));
        QTRY_VERIFY(!updates->isDownloading());
        QCOMPARE(downloadedFiles(), QStringList());
    }

    // Only the program's own partial installers that no download has touched for a while go.
    void stalePartsRemoved()
    {
        const QDir downloads(m_downloads);
        QVERIFY(downloads.mkpath(QStringLiteral(".")));
        const QString uuid = newUuidText();
        const QString old = QStringLiteral(".velumen-%1.part").arg(uuid);
        const QString fresh = QStringLiteral(".velumen-%1.part").arg(newUuidText());
        const QStringList others{QStringLiteral(".velumen-%1.part").arg(uuid.toLower()),
                                 QStringLiteral(".velumen-%1.part.bak").arg(uuid),
                                 QStringLiteral("velumen-%1.part").arg(uuid), QStringLiteral(".velumen-1234.part"),
                                 QStringLiteral("NOVLUX-9.9.9.deb")};
        for (const QString &name : QStringList{old, fresh} + others)
            QVERIFY(writeFile(downloads.filePath(name)));
        for (const QString &name : QStringList{old} + others)
            QVERIFY(makeOld(downloads.filePath(name)));
        // Named as ours, old, but a link (to an old file elsewhere) and a folder.
        const QString target = QDir::home().filePath(QStringLiteral("target.part"));
        QVERIFY(writeFile(target) && makeOld(target));
        const QString link = QStringLiteral(".velumen-%1.part").arg(newUuidText());
        QVERIFY(QFile::link(target, downloads.filePath(link)) && makeOld(downloads.filePath(link)));
        const QString folder = QStringLiteral(".velumen-%1.part").arg(newUuidText());
        QVERIFY(downloads.mkdir(folder) && makeOld(downloads.filePath(folder)));

        // Old, but being written: its writer holds the lock, as a download of another library's
        // program does however slowly it grows.
        const QString live = QStringLiteral(".velumen-%1.part").arg(newUuidText());
        QVERIFY(writeFile(downloads.filePath(live)) && makeOld(downloads.filePath(live)));
        QFile writer(downloads.filePath(live));
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(::flock(writer.handle(), LOCK_EX | LOCK_NB), 0);

        QCOMPARE(InstallerFiles::removeStalePartFiles(m_downloads), 1);
        QStringList kept = QStringList{fresh, link, folder, live} + others;
        kept.sort();
        QCOMPARE(downloads.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 kept);
        QVERIFY(QFileInfo::exists(target));

        // The program's start does the same off the GUI thread.
        QVERIFY(writeFile(downloads.filePath(old)) && makeOld(downloads.filePath(old)));
        check()->removeStalePartialDownloads();
        QTRY_VERIFY(!QFileInfo::exists(downloads.filePath(old)));
        QVERIFY(QFileInfo::exists(downloads.filePath(fresh)));
        QFile::remove(target);
    }

    void secondDownloadRefusedWhileOneRuns()
    {
        m_server.route("GET", QStringLiteral("^/downloads/"), FakeResponse::text("slow", 200).after(800ms));
        m_prompter.choose(QStringLiteral("Download"));
        const auto updates = check();
        awaitTask(updates->poll());
        QVERIFY(updates->isUpdateAvailable());
        updates->offerAvailable();
        QTRY_VERIFY(updates->isDownloading());
        awaitTask(updates->offer(*updates->available()));
        QCOMPARE(m_prompter.alerts.size(), 3);
        QCOMPARE(m_prompter.alerts.at(2).message, QStringLiteral("The update is already downloading."));
        QCOMPARE(m_prompter.alerts.at(2).informativeText, QStringLiteral("You will be told when it is ready."));
        QTRY_VERIFY_WITH_TIMEOUT(!updates->isDownloading(), 10000);
        QCOMPARE(m_prompter.alerts.size(), 4);
        QCOMPARE(m_prompter.alerts.at(3).message, QStringLiteral("NOVLUX-9.9.9.deb is ready."));
        QCOMPARE(m_server.requests(QStringLiteral("/downloads/NOVLUX-9.9.9.deb")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
