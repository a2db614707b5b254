// Runs the fake providers on their own, so that the program can be tried without keys:
//
//   velumen-fake-providers [--port N] [--close-paid-requests] [--statuses queued,in_progress]
//                          [--final-status incomplete] [--delivery inline|uri|requested]
//                          [--foreground-hold SECONDS] [--restricted-openai-key]
//
// prints the environment that points Velumen at it and answers until interrupted.

#include "ClipFixtures.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "FakeUpdateServer.h"

#include <QCommandLineParser>
#include <QGuiApplication>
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

} // namespace

// Reads the options into a script, starts the server, installs the routes, prints the environment
// and then runs the event loop until a signal. The order matters: the routes and the printed
// addresses need the port, which is known only after the start, and overriding routes must come
// after the ones they replace.
int main(int argc, char *argv[])
{
    // The default pictures are painted, which needs a GUI application but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the platform variable is set, because the constructor reads it to choose the
    // platform plugin.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local HTTPS stand-in for the OpenAI and Google APIs and the update server."));
    parser.addHelpOption();
    // The default 0 lets the server pick a free port, so several instances can run side by side.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption closePaidOption(
        QStringLiteral("close-paid-requests"),
        QStringLiteral("Read every image request and video job start, then close the connection without answering."));
    parser.addOption(closePaidOption);
    // Has no default value: whether it was given at all decides if the script's own waiting
    // statuses are replaced.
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
    const QCommandLineOption restrictedOption(
        QStringLiteral("restricted-openai-key"),
        QStringLiteral(
            "Treat every OpenAI key as restricted to images: the model list is refused for missing scopes."));
    parser.addOption(restrictedOption);
    // Exits by itself for --help and for unknown options, so the code below sees only options
    // declared above.
    parser.process(app);

    FakeGoogle::Script google{.runningPolls = 2};
    // Empty parts are dropped: "queued,,in_progress," gives two statuses.
    if (parser.isSet(statusesOption))
        google.waitingStatuses = parser.value(statusesOption).split(u',', Qt::SkipEmptyParts);
    // "failed" has an outcome of its own; every other word becomes a plain status and is passed on
    // unchecked, so that a word the program does not know can be tried too.
    if (parser.isSet(finalOption)) {
        const QString status = parser.value(finalOption);
        google.outcome = status == QLatin1String("failed") ? FakeGoogle::Outcome::Failed : FakeGoogle::Outcome::Status;
        google.finalStatus = status;
    }
    // "requested" matches no assignment and leaves the script's default in place. Any other
    // unknown word prints the help and ends the process with exit code 2; showHelp does not
    // return.
    const QString delivery = parser.value(deliveryOption);
    if (delivery == QLatin1String("inline"))
        google.delivery = FakeGoogle::Delivery::Inline;
    else if (delivery == QLatin1String("uri"))
        google.delivery = FakeGoogle::Delivery::Address;
    else if (delivery != QLatin1String("requested"))
        parser.showHelp(2);
    // Tells a real 0 from text that is no number: "0" is accepted, while "abc" and "-5" leave this
    // false and end in the help.
    bool holdRead = false;
    google.foregroundHold = std::chrono::seconds(parser.value(holdOption).toUInt(&holdRead));
    if (!holdRead)
        parser.showHelp(2);

    FakeProviderServer server;
    // Starting throws when the server cannot listen, for instance on a port already in use. Exit
    // code 1 keeps this apart from the 2 of a bad option.
    try {
        server.start(FakeProviderServer::defaultAddresses(), static_cast<quint16>(parser.value(portOption).toUInt()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velumen-fake-providers: %s\n", error.what());
        return 1;
    }
    FakeOpenAI::install(server);
    if (parser.isSet(restrictedOption))
        FakeOpenAI::restrictKeys(server);
    // A real clip, so that a moving background can be looped and played like a generated one.
    ClipSpec clip;
    // 640 by 360 pixels, 96 frames. The clip goes into the script before the script is handed to
    // the Google routes.
    clip.width = 640;
    clip.height = 360;
    clip.frames = 96;
    clip.paint = paintRamp;
    google.video = makeClip(clip);
    FakeGoogle::install(server, google);
    FakeUpdateServer::install(server);
    // Must stay after the installs: the newest matching route wins, so these POST routes take
    // precedence over earlier ones for the same paths. They name no host and therefore match on
    // both loopback addresses.
    if (parser.isSet(closePaidOption)) {
        for (const QString &path : {QStringLiteral("/v1/images/generations"), QStringLiteral("/v1/images/edits"),
                                    QStringLiteral("/v1beta/interactions")})
            server.route("POST", path, FakeResponse::closeAfterRead());
    }

    QTextStream out(stdout);
    // Shell export lines, so the output can be evaluated directly. The storage host is the second
    // default loopback address, which makes it a different host from the one in the URLs. The CA
    // file is needed because the certificate is self-signed and made at the start.
    out << "export VELUMEN_OPENAI_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_GEMINI_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_GEMINI_STORAGE_HOST=127.0.0.2\n"
        << "export VELUMEN_MAKER_URL=" << server.url().toString() << '\n'
        << "export VELUMEN_CA_FILE=" << server.caFile() << '\n';
    // The loop below blocks until the end, and without this the lines could sit in the stream's
    // buffer until then.
    out.flush();

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // Looks at the flag every 200 ms, so the process ends about that soon after a signal. Leaving
    // through the event loop lets main return and the server's destructor run.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    poll.start(200);
    return app.exec();
}
