#include "AppInfo.h"
#include "AppServices.h"
#include "KeyStore.h"
#include "LaunchTest.h"
#include "Studio.h"
#include "Endpoints.h"
#include "StudioTypes.h"
#include "UpdateServer.h"
#include "UpdateTypes.h"
#include "WindowMemory.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VelumenPlugin)
Q_IMPORT_QML_PLUGIN(Velumen_AppPlugin)

using namespace std::chrono_literals;

namespace {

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
    QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
    QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    QCoreApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::applicationId));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.velumen.Velumen.svg")));
    // Fusion draws every control from the palette, which the windows set to the dark appearance.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    // Only whether each key exists: the keyring is neither unlocked nor read at start-up.
    Studio studio(std::nullopt, [](const QString &service) { return KeyStore::contains(service); });
    StudioSingleton::setInstance(&studio);

    // No update request is made when the build names no update server.
    UpdateAlerts alerts;
    UpdateAlertsSingleton::setInstance(&alerts);
    UpdateCheck updates(AppInfo::version(), UpdateServer::configured(Endpoints::fromEnvironment()), &alerts);
    UpdatesSingleton::setInstance(&updates);
    AppServices::shared().setUpdateChecks([&updates] { updates.startPoll(); },
                                          [&updates] { updates.startManualCheck(); });

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velumen/App/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    QTimer::singleShot(0, &app, finishLaunching);
    return QCoreApplication::exec();
}
