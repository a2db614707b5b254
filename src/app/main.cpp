#include "AppInfo.h"
#include "AppLog.h"
#include "AppServices.h"
#include "DesktopNotifier.h"
#include "DisabledStateAccessible.h"
#include "KeyStore.h"
#include "LaunchTest.h"
#include "Library.h"
#include "QuitOnSignals.h"
#include "SessionLogout.h"
#include "ShutdownInhibitor.h"
#include "SingleInstance.h"
#include "Studio.h"
#include "VideoNotices.h"
#include "Endpoints.h"
#include "StudioTypes.h"
#include "UpdateServer.h"
#include "UpdateTypes.h"
#include "WindowControls.h"
#include "WindowMemory.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(VelumenPlugin)
Q_IMPORT_QML_PLUGIN(Velumen_AppPlugin)

using namespace std::chrono_literals;

namespace {

// Without a GPU every frame of the window is drawn by the processor. The software scene graph
// then repaints only what changed, the preview's picture at the video's rate, where OpenGL on a
// software rasteriser draws and copies the whole window for every frame. A user's own choice
// of renderer stands.
void chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    const bool softwareGl = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
    const QFileInfoList nodes =
        QDir(QStringLiteral("/dev/dri")).entryInfoList({QStringLiteral("renderD*")}, QDir::System);
    const bool gpu = std::any_of(nodes.cbegin(), nodes.cend(),
                                 [](const QFileInfo &node) { return node.isReadable() && node.isWritable(); });
    if (softwareGl || !gpu)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// The library folder by its canonical path, so that a link to it, or another way to write it,
// names the same library on the bus; made first if need be, since only a folder that exists
// has a canonical path.
QString canonicalLibraryRoot()
{
    const QString root = QDir::cleanPath(QFileInfo(Library::defaultRoot()).absoluteFilePath());
    QDir().mkpath(root);
    const QString canonical = QFileInfo(root).canonicalFilePath();
    return canonical.isEmpty() ? root : canonical;
}

// What happens once the window is up: the launch test, or window memory and the update schedule.
void finishLaunching()
{
    if (LaunchTest::enabled()) {
        QTimer::singleShot(2s, qApp, [] { QCoreApplication::exit(LaunchTest::report()); });
        return;
    }
    WindowMemory::shared().attachWhenReady(0);
    AppServices::shared().start();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QuitOnSignals quitOnSignals;
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::applicationName));
    QCoreApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::applicationId));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/velumen.svg")));
    if (applyVerboseOption(app.arguments()))
        qCDebug(lcApp).noquote() << AppInfo::applicationName << AppInfo::version() << "with debug output";
    // Fusion draws every control from the palette, which the windows set to the dark appearance.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    chooseRenderer();

    // A second start on this library only brings the first one's window forward.
    SingleInstance instance(canonicalLibraryRoot());
    if (instance.claim() == SingleInstance::Claim::HandedOver)
        return 0;

    // Only whether each key exists: the keyring is neither unlocked nor read at start-up.
    Studio studio(std::nullopt, [](const QString &service) { return KeyStore::contains(service); });
    StudioSingleton::setInstance(&studio);
    // A logout or SIGTERM while a paid still is on its way waits for it to be stored, well
    // within the 90 seconds a session manager or systemd allows before it kills.
    const auto paidStillInFlight = [&studio] { return studio.paidStillInFlight(); };
    constexpr std::chrono::seconds paidStillBound(45);
    quitOnSignals.setHold(paidStillInFlight, paidStillBound);
    // The session manager's logout asks, or waits, as quitting does; a shutdown through
    // logind waits behind a delay lock held just while the still is on its way.
    SessionLogout logout(paidStillInFlight, paidStillBound);
    logout.attach(app);
    ShutdownInhibitor inhibitor([] { return QDBusConnection::systemBus(); }, paidStillInFlight);
    QObject::connect(&studio, &Studio::paidStillInFlightChanged, &logout, &SessionLogout::recheck);
    QObject::connect(&studio, &Studio::paidStillInFlightChanged, &inhibitor, &ShutdownInhibitor::recheck);

    // No update request is made when the build names no update server.
    UpdateAlerts alerts;
    UpdateAlertsSingleton::setInstance(&alerts);
    UpdateCheck updates(AppInfo::version(), UpdateServer::configured(Endpoints::fromEnvironment()), &alerts);
    UpdatesSingleton::setInstance(&updates);
    // Partial installers of downloads that a kill ended; those of a running download stay.
    updates.removeStalePartialDownloads();
    AppServices::shared().setUpdateChecks([&updates] { updates.startPoll(); },
                                          [&updates] { updates.startManualCheck(); });

    // Before any item is made: one described while the window loads stays unwrapped for good.
    DisabledStateAccessible::install();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velumen/App/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    const auto mainWindow = [&engine] { return qobject_cast<QWindow *>(engine.rootObjects().constFirst()); };
    QObject::connect(&instance, &SingleInstance::activated, &engine,
                     [mainWindow] { WindowControls::bringForward(mainWindow()); });
    logout.setQuestion(SessionLogout::alertQuestion([mainWindow]() -> QObject * {
        QWindow *window = mainWindow();
        return window ? window->findChild<QObject *>(QStringLiteral("quitAlert")) : nullptr;
    }));

    // A moving background takes minutes: one that ends while the user is elsewhere says so.
    DesktopNotifier notifier;
    announceVideoJobs(studio, notifier, mainWindow);

    QTimer::singleShot(0, &app, finishLaunching);
    return QCoreApplication::exec();
}
