// Runs the fake providers on their own, so that the program can be tried without keys:
//
//   velumen-fake-providers [--port N] [--close-paid-requests] [--statuses queued,in_progress]
//                          [--final-status incomplete] [--delivery inline|uri|requested]
//                          [--foreground-hold SECONDS] [--job-seconds 20,60,40,10]
//                          [--restricted-openai-key] [--still-seconds SECONDS]
//
// prints the environment that points Velumen at it and answers until interrupted. On standard
// error it tells each video job's start and end and each job POST with the number of POSTs of
// its prompt so far, and when it stops, the POSTs of every prompt and the polls of every job.

#include "ClipFixtures.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "FakeUpdateServer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMap>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// The only state shared with the signal handler. The language guarantees that a handler may write
// this type, and volatile makes the timer read it afresh each time.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag: quitting the event loop from a signal handler is not allowed, so the timer
// in main does that.
void requestStop(int)
{
    stopRequested = 1;
}

// Standard error, as standard output is read as the environment.
void tell(const QString &line)
{
    QTextStream err(stderr);
    err << "velumen-fake-providers: " << line << '\n';
}

QString quoted(const QString &prompt)
{
    return u'"' + prompt.simplified().left(60) + u'"';
}

// Whether the program POSTed a job twice, and how often it polled each.
void tellCounts(const FakeProviderServer &server)
{
    const QHash<QString, int> counts = FakeGoogle::submissionsByPrompt(server);
    QMap<QString, int> byPrompt;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        byPrompt.insert(count.key(), count.value());
    tell(QStringLiteral("video job POSTs in all: %1").arg(FakeGoogle::submissions(server)));
    for (auto prompt = byPrompt.cbegin(); prompt != byPrompt.cend(); ++prompt)
        tell(QStringLiteral("  POSTs of %1: %2").arg(quoted(prompt.key()), QString::number(prompt.value())));
    QMap<int, QString> jobs;
    for (const RecordedRequest &request : server.requests()) {
        const QString id = request.path.section(u'/', 3);
        if (request.method == "GET" && request.path.startsWith(QLatin1String("/v1beta/interactions/fake-")))
            jobs.insert(id.mid(5).toInt(), id);
    }
    for (const QString &id : jobs)
        tell(QStringLiteral("  status requests of %1: %2").arg(id).arg(FakeGoogle::polls(server, id)));
}

} // namespace

int main(int argc, char *argv[])
{
    // The default pictures are painted, which needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local HTTPS stand-in for the OpenAI and Google APIs and the update server."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption closePaidOption(
        QStringLiteral("close-paid-requests"),
        QStringLiteral("Read every image request and video job start, then close the connection without answering."));
    parser.addOption(closePaidOption);
    const QCommandLineOption statusesOption(
        QStringLiteral("statuses"),
        QStringLiteral("Comma-separated statuses a video job answers before it ends, e.g. queued,queued,in_progress."),
        QStringLiteral("list"));
    parser.addOption(statusesOption);
    const QCommandLineOption finalOption(
        QStringLiteral("final-status"),
        QStringLiteral("End every video job with this status and no video (failed, cancelled, requires_action, "
                       "incomplete, budget_exceeded, or a word the program does not know)."),
        QStringLiteral("status"));
    parser.addOption(finalOption);
    const QCommandLineOption deliveryOption(
        QStringLiteral("delivery"),
        QStringLiteral("How a finished video is delivered: inline, uri, or requested (by address when the job asks "
                       "for it, as the service does; the default)."),
        QStringLiteral("form"), QStringLiteral("requested"));
    parser.addOption(deliveryOption);
    const QCommandLineOption holdOption(
        QStringLiteral("foreground-hold"),
        QStringLiteral("Seconds a video job submitted without background execution is held before it is dropped."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOption(holdOption);
    const QCommandLineOption jobSecondsOption(
        QStringLiteral("job-seconds"),
        QStringLiteral("Comma-separated seconds each video job runs after its submission, in the order the jobs "
                       "start, e.g. 20,60,40,10; later jobs take the last. By default a job runs for two status "
                       "requests."),
        QStringLiteral("list"));
    parser.addOption(jobSecondsOption);
    const QCommandLineOption restrictedOption(
        QStringLiteral("restricted-openai-key"),
        QStringLiteral(
            "Treat every OpenAI key as restricted to images: the model list is refused for missing scopes."));
    parser.addOption(restrictedOption);
    const QCommandLineOption stillSecondsOption(
        QStringLiteral("still-seconds"), QStringLiteral("Seconds OpenAI takes over each picture before it answers."),
        QStringLiteral("seconds"));
    parser.addOption(stillSecondsOption);
    parser.process(app);

    FakeGoogle::Script google{.runningPolls = 2};
    if (parser.isSet(statusesOption))
        google.waitingStatuses = parser.value(statusesOption).split(u',', Qt::SkipEmptyParts);
    if (parser.isSet(finalOption)) {
        const QString status = parser.value(finalOption);
        google.outcome = status == QLatin1String("failed") ? FakeGoogle::Outcome::Failed : FakeGoogle::Outcome::Status;
        google.finalStatus = status;
    }
    const QString delivery = parser.value(deliveryOption);
    if (delivery == QLatin1String("inline"))
        google.delivery = FakeGoogle::Delivery::Inline;
    else if (delivery == QLatin1String("uri"))
        google.delivery = FakeGoogle::Delivery::Address;
    else if (delivery != QLatin1String("requested"))
        parser.showHelp(2);
    bool holdRead = false;
    google.foregroundHold = std::chrono::seconds(parser.value(holdOption).toUInt(&holdRead));
    if (!holdRead)
        parser.showHelp(2);
    if (parser.isSet(jobSecondsOption)) {
        for (const QString &value : parser.value(jobSecondsOption).split(u',')) {
            bool read = false;
            const double seconds = value.toDouble(&read);
            if (!read || seconds < 0)
                parser.showHelp(2);
            google.runningFor = std::chrono::milliseconds(qRound64(seconds * 1000));
            google.jobs.append({.waitingStatuses = google.waitingStatuses,
                                .runningFor = google.runningFor,
                                .outcome = google.outcome,
                                .finalStatus = google.finalStatus});
        }
    }
    google.report = tell;

    FakeProviderServer server;
    try {
        server.start(FakeProviderServer::defaultAddresses(), static_cast<quint16>(parser.value(portOption).toUInt()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velumen-fake-providers: %s\n", error.what());
        return 1;
    }
    // With a model of the gpt-image-2 family, so that a 4K still can be tried too.
    FakeOpenAI::install(server, FakeOpenAI::defaultModels + QStringList{QStringLiteral("gpt-image-2")});
    if (parser.isSet(restrictedOption))
        FakeOpenAI::restrictKeys(server);
    // A real clip, so that a moving background can be looped and played like a generated one.
    ClipSpec clip;
    clip.width = 640;
    clip.height = 360;
    clip.frames = 96;
    clip.paint = paintRamp;
    google.video = makeClip(clip);
    FakeGoogle::install(server, google);
    FakeUpdateServer::install(server);
    if (parser.isSet(stillSecondsOption)) {
        bool read = false;
        const double seconds = parser.value(stillSecondsOption).toDouble(&read);
        if (!read || seconds < 0)
            parser.showHelp(2);
        const FakeResponse slow = FakeResponse::text(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 1024))), 200,
                                                     "application/json")
                                      .after(std::chrono::milliseconds(qRound64(seconds * 1000)));
        for (const QString &path : {QStringLiteral("/v1/images/generations"), QStringLiteral("/v1/images/edits")})
            server.route("POST", path, slow);
    }
    if (parser.isSet(closePaidOption)) {
        for (const QString &path : {QStringLiteral("/v1/images/generations"), QStringLiteral("/v1/images/edits"),
                                    QStringLiteral("/v1beta/interactions")})
            server.route("POST", path, FakeResponse::closeAfterRead());
    }

    QObject::connect(&server, &FakeProviderServer::requestReceived, &app, [&server](const RecordedRequest &request) {
        if (request.method != "POST" || request.path != QLatin1String("/v1beta/interactions"))
            return;
        const QString prompt = FakeGoogle::promptOf(request);
        tell(QStringLiteral("video job POST %1 in all; POSTs of %2: %3")
                 .arg(QString::number(FakeGoogle::submissions(server)), quoted(prompt),
                      QString::number(FakeGoogle::submissionsByPrompt(server).value(prompt))));
    });

    QTextStream out(stdout);
    out << "export VELUMEN_OPENAI_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_GEMINI_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_GEMINI_STORAGE_HOST=127.0.0.2\n"
        << "export VELUMEN_MAKER_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_CA_FILE=" << server.caFile() << '\n';
    out.flush();

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    poll.start(200);
    const int status = app.exec();
    tellCounts(server);
    return status;
}
