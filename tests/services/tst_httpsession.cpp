/*
 * Drives HttpSession against a FakeProviderServer and checks both what the caller gets back and
 * what reached the server. A test registers a route, sends a request, waits for its task with
 * awaitTask or failureText, and then compares the result with the requests the server recorded.
 * One server and one session serve the whole class: the server starts before the session is built
 * from its certificates, and the record of requests is cleared before each test and data row, so
 * counts start from zero. The program enters a private mount namespace before Qt starts, because
 * the disk-full case mounts a small file system.
 */
#include "AwaitTask.h"
#include "Error.h"
#include "FakeProviderServer.h"
#include "HttpSession.h"
#include "TinyFilesystem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The method stays at the default of HttpRequest, so a test that posts sets it itself. The 10 s
// timeout bounds a test whose answer never comes; transportFailures shortens it to 300 ms.
HttpRequest get(const QUrl &url)
{
    HttpRequest request;
    request.url = url;
    request.timeout = 10s;
    return request;
}

// Runs the task to its end and turns the outcome into text, so that a data row can state it as a
// plain string. The response itself is dropped. Exceptions of other types pass through to the
// test.
QString failureText(QCoro::Task<HttpResponse> task)
{
    try {
        (void)awaitTask(std::move(task));
    } catch (const CancelledError &) {
        // Caught ahead of Error, so a cancellation gives this fixed word whatever its description
        // says.
        return QStringLiteral("cancelled");
    } catch (const Error &error) {
        return error.description();
    }
    // Also the outcome for an answer with an error status, since a status such as 404 comes back
    // as a response and is not thrown.
    return QStringLiteral("no failure");
}

// Each 8 bytes hold their own offset, so that a lost, repeated or misplaced piece shows.
QByteArray countingBody(qsizetype size)
{
    QByteArray body(size, Qt::Uninitialized);
    // The size should be a multiple of 8: with 20 the loop writes at 0 and 8 and leaves the last 4
    // bytes uninitialized. memcpy stores the number in the machine's own byte order, which is
    // enough because the result is compared with this same array.
    for (qint64 offset = 0; offset + 8 <= size; offset += 8)
        std::memcpy(body.data() + offset, &offset, 8);
    return body;
}

} // namespace

// Lets data tables carry a FakeResponse through addColumn and QFETCH. The macro specializes a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(FakeResponse)

class HttpSessionTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the session, so it is destroyed after it and outlives the session's
    // connections.
    FakeProviderServer m_server;
    // Empty until initTestCase, because the session needs the certificates of the started server.
    std::optional<HttpSession> m_session;

    [[nodiscard]] QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return m_server.url(path, host);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server.start();
        // These certificates let the requests of the other tests succeed;
        // untrustedCertificateFails shows what happens to a session made without them.
        m_session.emplace(m_server.certificates());
    }

    // Qt Test calls this before each test function and again before each data row, so requests
    // made by one row do not count in the next.
    void init() { m_server.clearRequests(); }

    void wholeAnswerWithStatusAndHeaders()
    {
        // An error status, to show that it is handed back like any other answer when there is no
        // redirect policy.
        m_server.route("GET", QStringLiteral("/teapot"),
                       FakeResponse{418, {{"X-Kind", "teapot"}, {"Content-Type", "text/plain"}}, "short and stout"});
        const HttpResponse response = awaitTask(m_session->send(get(url(QStringLiteral("/teapot"))), {}));
        QCOMPARE(response.status, 418);
        // Sent as X-Kind and asked for as x-kind: the lookup must ignore case.
        QCOMPARE(response.header("x-kind"), QByteArray("teapot"));
        QCOMPARE(response.body, QByteArray("short and stout"));
        QCOMPARE(response.url, url(QStringLiteral("/teapot")));
    }

    void headersAndBodyAsSent()
    {
        m_server.route("POST", QStringLiteral("/echo"), FakeResponse::text("ok"));
        HttpRequest request = get(url(QStringLiteral("/echo")));
        request.method = "POST";
        request.setHeader("Content-Type", "application/octet-stream");
        request.setHeader("X-Key", "one");
        request.setHeader("x-key", "two"); // replaces, whatever the case
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end. Three control bytes and four letters make the 7 that Content-Length must
        // show.
        request.body = QByteArray("\0\1\2body", 7);
        (void)awaitTask(m_session->send(request, {}));
        // The task has finished by now, so the last recorded request is the one just sent.
        const RecordedRequest recorded = m_server.requests().constLast();
        QCOMPARE(recorded.method, QByteArray("POST"));
        QCOMPARE(recorded.header("X-Key"), QByteArray("two"));
        QCOMPARE(recorded.body, request.body);
        QCOMPARE(recorded.header("Content-Length"), QByteArray("7"));
        QVERIFY(!recorded.hasHeader("Cookie"));
    }

    // A final status of 302 means that the redirect answer itself went back to the caller. The
    // count of requests to the target then has to be 0, which shows that the refused address was
    // not even contacted.
    void redirectPolicies_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("targetHost");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<int>("requestsToTarget");

        QTest::newRow("same origin followed") << "sameOrigin"
                                              << "127.0.0.1" << 200 << 1;
        QTest::newRow("other host refused") << "sameOrigin"
                                            << "127.0.0.2" << 302 << 0;
        QTest::newRow("localhost is another host") << "sameOrigin"
                                                   << "localhost" << 302 << 0;
        // The host differs from that of the first request, yet the redirect is followed: this
        // policy looks at the scheme, and the target is https.
        QTest::newRow("https anywhere followed") << "httpsOnly"
                                                 << "127.0.0.2" << 200 << 1;
        QTest::newRow("all refused") << "refuseAll"
                                     << "127.0.0.1" << 302 << 0;
        QTest::newRow("no policy: final") << "none"
                                          << "127.0.0.1" << 302 << 0;
    }

    void redirectPolicies()
    {
        QFETCH(QString, policy);
        QFETCH(QString, targetHost);
        QFETCH(int, finalStatus);
        QFETCH(int, requestsToTarget);
        m_server.route("GET", QStringLiteral("/moved"),
                       FakeResponse::redirect(url(QStringLiteral("/target"), targetHost)));
        m_server.route("GET", QStringLiteral("/target"), FakeResponse::text("arrived"));
        // A policy is a callable, so the table holds its name and it is looked up here. The name
        // "none" falls through to an empty policy.
        const RedirectPolicy chosen = policy == u"sameOrigin" ? RedirectPolicies::sameOrigin()
            : policy == u"httpsOnly"                          ? RedirectPolicies::httpsOnly()
            : policy == u"refuseAll"                          ? RedirectPolicies::refuseAll()
                                                              : RedirectPolicy();

        const HttpResponse response = awaitTask(m_session->send(get(url(QStringLiteral("/moved"))), chosen));
        QCOMPARE(response.status, finalStatus);
        // Looks at the server's side too: a matching status alone would not show whether the
        // target was asked.
        QCOMPARE(m_server.requests(QStringLiteral("/target")).size(), requestsToTarget);
        if (finalStatus == 302) // the redirect answer itself is final, with its own address
            QCOMPARE(response.url, url(QStringLiteral("/moved")));
        else
            QCOMPARE(response.url, url(QStringLiteral("/target"), targetHost));
    }

    // The policy gets the redirect answer and the request the session proposes to send next, and
    // whatever it returns is sent. The test compares the proposal, kept in seen, with the request
    // the server then recorded.
    void policySeesProposalAndMayChangeIt()
    {
        m_server.route("POST", QStringLiteral("/submit"),
                       FakeResponse::redirect(QUrl(QStringLiteral("/result?id=7")), 303));
        m_server.route("GET", QStringLiteral("/result"), FakeResponse::text("done"));
        HttpRequest request = get(url(QStringLiteral("/submit")));
        request.method = "POST";
        request.body = "form";
        request.setHeader("Content-Type", "text/plain");
        request.setHeader("X-Secret", "s3cret");

        HttpRequest seen;
        const RedirectPolicy stripSecret = [&seen](const HttpResponse &redirect, HttpRequest proposed) {
            // QCOMPARE cannot stand here: on failure it leaves its function with a bare return,
            // and this lambda has to return a request.
            Q_ASSERT(redirect.status == 303);
            // Copied before the header is removed, so seen holds the proposal as the session made
            // it.
            seen = proposed;
            proposed.removeHeader("X-Secret");
            return std::optional<HttpRequest>(proposed);
        };
        const HttpResponse response = awaitTask(m_session->send(request, stripSecret));
        QCOMPARE(response.body, QByteArray("done"));
        // 303 turns the POST into a GET without body; the relative target is resolved.
        QCOMPARE(seen.method, QByteArray("GET"));
        QVERIFY(seen.body.isEmpty());
        // Resolving "?id=7" against the address of /result gives /result?id=7 on the same server,
        // which is what the relative target must become.
        QCOMPARE(seen.url, url(QStringLiteral("/result")).resolved(QUrl(QStringLiteral("?id=7"))));
        const RecordedRequest followed = m_server.requests(QStringLiteral("/result")).constFirst();
        QCOMPARE(followed.method, QByteArray("GET"));
        QVERIFY(!followed.hasHeader("X-Secret"));
        // The policy took out only X-Secret, so Content-Type must have left the proposal together
        // with the body it described.
        QVERIFY(!followed.hasHeader("Content-Type"));
        QCOMPARE(followed.query.queryItemValue(QStringLiteral("id")), QStringLiteral("7"));
    }

    // The counterpart of the 303 case: after a 307 the same method and body have to be sent again.
    // /new is routed for POST alone, so a request turned into a GET would not meet this route.
    void temporaryRedirectKeepsMethodAndBody()
    {
        m_server.route("POST", QStringLiteral("/old"), FakeResponse::redirect(url(QStringLiteral("/new")), 307));
        m_server.route("POST", QStringLiteral("/new"), FakeResponse::text("kept"));
        HttpRequest request = get(url(QStringLiteral("/old")));
        request.method = "POST";
        request.body = "payload";
        request.setHeader("Content-Type", "text/plain");
        const HttpResponse response = awaitTask(m_session->send(request, RedirectPolicies::sameOrigin()));
        QCOMPARE(response.body, QByteArray("kept"));
        QCOMPARE(m_server.requests(QStringLiteral("/new")).constFirst().body, QByteArray("payload"));
    }

    void endlessRedirectsFail()
    {
        m_server.route("GET", QStringLiteral("/loop"), FakeResponse::redirect(url(QStringLiteral("/loop"))));
        QCOMPARE(failureText(m_session->send(get(url(QStringLiteral("/loop"))), RedirectPolicies::sameOrigin())),
                 QStringLiteral("Too many HTTP redirects."));
        // The first request comes on top of the redirects that were followed. If the maximum were
        // 5, the server would see 6 requests, and the sixth answer would raise the error.
        QCOMPARE(m_server.requests(QStringLiteral("/loop")).size(), HttpSession::maximumRedirects + 1);
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("time-out") << "/slow"
                                  << "The request timed out.";
        QTest::newRow("connection reset") << "/reset"
                                          << "The connection to 127.0.0.1 was lost before the whole answer arrived.";
    }

    void transportFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Both routes are set for every row and the path picks one. The 3 s delay is ten times the
        // timeout below, so the timeout surely comes first.
        m_server.route("GET", QStringLiteral("/slow"), FakeResponse::text("late").after(3s));
        m_server.route("GET", QStringLiteral("/reset"), FakeResponse::reset());
        HttpRequest request = get(url(path));
        request.timeout = 300ms;
        QCOMPARE(failureText(m_session->send(request, {})), expected);
    }

    // A server that reads a request and then drops the connection must see a paid request once:
    // Qt would otherwise send it again on a fresh connection.
    void requestSentAtMostOnce_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("expected");
        const QString lost = QStringLiteral("The connection to 127.0.0.1 was lost before the whole answer arrived.");
        QTest::newRow("closed at once") << FakeResponse::closeAfterRead() << lost;
        QTest::newRow("closed after a pause") << FakeResponse::closeAfterRead().after(400ms) << lost;
        QTest::newRow("reset") << FakeResponse::reset() << lost;
        // The control row: the same request, still limited to one sending, must succeed when the
        // server does answer.
        QTest::newRow("answered") << FakeResponse::text("done") << QStringLiteral("no failure");
    }

    void requestSentAtMostOnce()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, expected);
        m_server.route("POST", QStringLiteral("/paid"), answer);
        HttpRequest request = get(url(QStringLiteral("/paid")));
        request.method = "POST";
        request.body = QByteArray(200'000, 'p');
        request.setHeader("Content-Type", "application/octet-stream");
        request.sendAtMostOnce = true;
        QCOMPARE(failureText(m_session->send(request, {})), expected);
        // Anything Qt would still send has had time to arrive.
        QTest::qWait(300);
        QCOMPARE(m_server.requests(QStringLiteral("/paid")).size(), 1);
        // The whole 200,000 bytes must have arrived, so the one recorded request is a complete one
        // and not a cut-off attempt.
        QCOMPARE(m_server.requests(QStringLiteral("/paid")).constFirst().body, request.body);

        // The same session keeps working afterwards.
        m_server.route("GET", QStringLiteral("/after"), FakeResponse::text("fine"));
        QCOMPARE(awaitTask(m_session->send(get(url(QStringLiteral("/after"))), {})).body, QByteArray("fine"));
    }

    void oversizedAnswersAreAbandoned_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QByteArray>("head");
        // Announced as 10 MB but only partly sent and then held open: read whole, it would never end.
        const QByteArray big = QByteArray(10'000'000, 'x');
        FakeResponse announced = FakeResponse::text(big);
        announced.ending = FakeResponse::Ending::StallMidBody;
        // More than the limit of 65535 that the test sets, so the unannounced answer passes it
        // before the server stalls. With fewer bytes the request would just wait for its timeout.
        announced.sentBytes = 100'000;
        // The head is expected to be empty, as the announced length is reason enough to refuse the
        // answer before any of its body is kept.
        QTest::newRow("announced too large") << announced << QByteArray();
        FakeResponse streamed = announced;
        streamed.announceLength = false;
        // Without a length the session must read until the limit is passed, so the error can carry
        // the first headSize bytes of the body.
        QTest::newRow("passes the limit unannounced") << streamed << big.first(AnswerTooLargeError::headSize);
    }

    void oversizedAnswersAreAbandoned()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QByteArray, head);
        m_server.route("GET", QStringLiteral("/big"), answer);
        HttpRequest request = get(url(QStringLiteral("/big")));
        // One byte less than 64 KiB, which is 65536. The message below still says 64 KiB, so the
        // limit is rounded for display.
        request.largestBody = 65535;
        QElapsedTimer clock;
        clock.start();
        try {
            (void)awaitTask(m_session->send(request, {}));
            QFAIL("an oversized answer was accepted");
        } catch (const AnswerTooLargeError &error) {
            QCOMPARE(error.description(),
                     QStringLiteral("The answer from 127.0.0.1 was larger than the 64 KiB this program accepts."));
            QCOMPARE(error.head(), head);
        }
        // Half the 10 s timeout set by get(), so the session gave up because of the size and did
        // not wait for the stalled connection.
        QVERIFY(clock.elapsed() < 5000);

        // An answer of exactly the limit is whole.
        m_server.route("GET", QStringLiteral("/exact"), FakeResponse::text(QByteArray(65535, 'y')));
        QCOMPARE(awaitTask(m_session->send(get(url(QStringLiteral("/exact"))), {})).body.size(), 65535);
    }

    void successfulBodyStreamsIntoItsFile_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fileKept");
        const QByteArray video = QByteArray(3'000'000, 'v');
        QTest::newRow("whole") << FakeResponse::text(video, 200, "video/mp4") << QStringLiteral("no failure") << true;
        // A failed status is an answer and not a thrown error, so its body is returned in the
        // response and no file may be left behind.
        QTest::newRow("error stays in memory")
            << FakeResponse::error(404, QStringLiteral("gone")) << QStringLiteral("no failure") << false;
        // Here the file has been started when the connection breaks, so a partial download must be
        // removed again.
        QTest::newRow("reset mid-body") << FakeResponse::resetMidBody(FakeResponse::text(video, 200, "video/mp4"))
                                        << QStringLiteral(
                                               "The connection to 127.0.0.1 was lost before the whole answer "
                                               "arrived.")
                                        << false;
    }

    void successfulBodyStreamsIntoItsFile()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QString, expected);
        QFETCH(bool, fileKept);
        m_server.route("GET", QStringLiteral("/file"), answer);
        QTemporaryDir dir;
        HttpRequest request = get(url(QStringLiteral("/file")));
        request.bodyFile = dir.filePath(QStringLiteral("staged"));
        qint64 lastProgress = 0;
        // The callback refers to a local variable, which is declared before the task is awaited
        // and so outlives it.
        request.progress = [&lastProgress](qint64 received, qint64) { lastProgress = received; };
        // Stays empty when the task throws, which lets the checks below tell an answer from a
        // failure.
        std::optional<HttpResponse> response;
        try {
            response = awaitTask(m_session->send(request, {}));
        } catch (const Error &error) {
            // No error describes itself as "no failure", so an unexpected error in a row that
            // should succeed fails here.
            QCOMPARE(error.description(), expected);
        }
        // Catches the opposite case: a row that names an error but got an answer.
        QCOMPARE(response.has_value(), expected == u"no failure");
        QCOMPARE(QFile::exists(request.bodyFile), fileKept);
        if (fileKept) {
            QFile file(request.bodyFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), answer.body);
            QVERIFY(response->body.isEmpty());
            // The last report must cover the whole body: 3,000,000 bytes for the row that keeps
            // its file.
            QCOMPARE(lastProgress, answer.body.size());
        } else if (response) {
            QCOMPARE(response->body, answer.body);
        }
    }

    // The target exists before the request starts. The download has to fail and leave the old
    // content as it was, rather than overwrite it.
    void bodyFileNeverReplacesAFile()
    {
        m_server.route("GET", QStringLiteral("/file"), FakeResponse::text("new"));
        QTemporaryDir dir;
        HttpRequest request = get(url(QStringLiteral("/file")));
        request.bodyFile = dir.filePath(QStringLiteral("taken"));
        QFile taken(request.bodyFile);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("old");
        // Closing writes the buffered text to the file before the download is tried, and lets the
        // same object be opened again for reading.
        taken.close();
        const QString failure = failureText(m_session->send(request, {}));
        // Only the start is compared, as the reason after it may differ between systems.
        QVERIFY2(failure.startsWith(QLatin1String("Could not save the download: ")), qPrintable(failure));
        // The sentence may reach a user, so it must not contain the local directory.
        QVERIFY(!failure.contains(dir.path()));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("old"));
    }

    // The server is far faster than the disk: the answer must wait in the socket, not in memory.
    void slowDiskHoldsTheDownloadWithinItsBound_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("expected");
        QTest::newRow("complete") << "complete"
                                  << "no failure";
        QTest::newRow("disk full") << "disk full"
                                   << "Could not save the download: No space left on device.";
        QTest::newRow("cancelled") << "cancelled"
                                   << "cancelled";
    }

    void slowDiskHoldsTheDownloadWithinItsBound()
    {
        QFETCH(QString, ending);
        QFETCH(QString, expected);
        // 16 MiB, or 16,777,216 bytes, a multiple of 8 as countingBody needs.
        const QByteArray body = countingBody(16 << 20);
        m_server.route("GET", QStringLiteral("/installer"), FakeResponse::text(body, 200, "application/octet-stream"));
        QTemporaryDir dir;
        std::optional<TinyFilesystem> disk;
        if (ending == u"disk full") {
            // 6 MiB, less than the body, so the write is bound to run out of space partway.
            disk.emplace(6 << 20);
            if (!disk->isMounted())
                QSKIP(qPrintable(QStringLiteral("needs a small file system of its own: ") + disk->error()));
        }
        HttpRequest request = get(url(QStringLiteral("/installer")));
        // Exactly the size of the body, which is still accepted; a limit one byte lower would
        // refuse the download.
        request.largestBody = body.size();
        request.bodyFile = (disk ? disk->path() : dir.path()) + QStringLiteral("/staged");
        // About 8 MB/s.
        request.downloadProbe.beforeWrite = [](qint64 bytes) {
            // One microsecond for 8 bytes: a write of 65,536 bytes waits 8,192 microseconds. The
            // whole body takes at least 2.1 s, well within the 10 s timeout.
            std::this_thread::sleep_for(std::chrono::microseconds(bytes / 8));
        };
        CancellationToken token;
        qint64 peak = 0;
        request.downloadProbe.held = [&peak, &ending, token](qint64 held) {
            // True once at most: peak is raised only after this check and never falls, so the step
            // from at most half the bound to above it is seen a single time. The zero timer puts
            // the cancellation off until this callback has returned to the session.
            if (ending == u"cancelled" && peak <= HttpRequest::largestHeldDownload / 2
                && held > HttpRequest::largestHeldDownload / 2)
                QTimer::singleShot(0, [token] { token.cancel(); });
            peak = std::max(peak, held);
        };

        QCOMPARE(failureText(m_session->send(request, {}, token)), expected);
        QVERIFY2(peak <= HttpRequest::largestHeldDownload, qPrintable(QString::number(peak)));
        if (ending != u"complete") {
            // Neither a full disk nor a cancellation may leave part of a file.
            QVERIFY(!QFile::exists(request.bodyFile));
            return;
        }
        // The bound was reached, so reading did stop and start again.
        QVERIFY2(peak > HttpRequest::largestHeldDownload / 2, qPrintable(QString::number(peak)));
        QFile file(request.bodyFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == body);
    }

    void untrustedCertificateFails()
    {
        m_server.route("GET", QStringLiteral("/hello"), FakeResponse::text("hi"));
        const HttpSession stranger; // trusts only the system's authorities
        QVERIFY(failureText(stranger.send(get(url(QStringLiteral("/hello"))), {})).contains(QLatin1String("SSL")));
    }

    void cancellingAbortsTheRequestInFlight()
    {
        m_server.route("GET", QStringLiteral("/never"), FakeResponse::hang());
        CancellationToken token;
        // The copy of the token in the lambda shares its state with the one given to send(), so
        // cancelling the copy aborts the request.
        QTimer::singleShot(200ms, [token] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureText(m_session->send(get(url(QStringLiteral("/never"))), {}, token)),
                 QStringLiteral("cancelled"));
        QVERIFY(clock.elapsed() < 5000);
        // The request had reached the server, so it was cancelled in flight and not before it was
        // sent.
        QCOMPARE(m_server.requests(QStringLiteral("/never")).size(), 1);

        // A token cancelled beforehand sends nothing.
        QCOMPARE(failureText(m_session->send(get(url(QStringLiteral("/never"))), {}, token)),
                 QStringLiteral("cancelled"));
        QCOMPARE(m_server.requests(QStringLiteral("/never")).size(), 1);
    }
};

// Written out, as the usual Qt Test main macros would leave no place to act before the application
// object is made.
int main(int argc, char **argv)
{
    // Before Qt starts any thread: the namespace is per thread, and new threads inherit it.
    PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    HttpSessionTest test;
    // Returns the number of failed tests, so the exit status is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_httpsession.moc"
